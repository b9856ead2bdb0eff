// The files of the player's start folder: it writes and removes only those
// it made (never through a link, never a user's file named like one of
// its own), and the next start removes exactly what a killed run left.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "run_program.h"
#include "zeltan_fixture.h"

namespace {

using namespace zeltan_e2e;

// Names the player uses held by what is not its own: a symbolic link TRACK1
// to a file elsewhere (C: is the host's /, so any link is inside the
// drive), the user's own track2 of 27 bytes, the user's songs.lst. A start
// and a load of a song of two tracks into XMS neither write nor remove
// them: the load (or the playlist) fails with the program's own message,
// and standard error names the file and why.
TEST_F(ZeltanE2eTest, LinksAndTheUsersFilesNamedAsThePlayersAreLeftAsTheyAre) {
    const std::filesystem::path& dir = dir_.path();
    song("TWO.MID", {kShortTrack, kShortTrack});
    std::filesystem::create_directories(dir / "elsewhere");
    const std::filesystem::path target = dir / "elsewhere" / "target.txt";
    const std::string folder = std::filesystem::canonical(dir).string() + "/";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* name;  // the host entry
        bool link;
        const char* message;
        std::string why;
    };
    const Case cases[] = {
        {"a link TRACK1 with the MPU-401",
         {"3", "1"},
         "TRACK1",
         true,
         "Error opening temporal file",
         "not writing " + folder + "TRACK1: a symbolic link, not a file this run made"},
        {"a link TRACK1 with the speaker",
         {"2", "1"},
         "TRACK1",
         true,
         "Error opening temporal file",
         "not writing " + folder + "TRACK1: a symbolic link, not a file this run made"},
        {"the user's track2",
         {"3", "1"},
         "track2",
         false,
         "Error opening temporal file",
         "not writing " + folder + "track2: a file this run did not make"},
        {"the user's songs.lst",
         {"3", "1"},
         "songs.lst",
         false,
         "Error opening file",
         "not writing " + folder + "songs.lst: a file this run did not make"},
    };
    const std::string text = "the user's own 27 bytes....";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / c.name);
        write_file(target, text);
        if (c.link) {
            std::filesystem::create_symlink(target, dir / c.name);
        } else {
            write_file(dir / c.name, text);
        }
        RunResult r = run(c.args, std::string(kPlayAll) + "@2.5 shot end.png\n@3 key Esc\n");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(message_line(read_png(dir / "end.png")), padded_to_57(c.message));
        EXPECT_EQ(std::filesystem::is_symlink(dir / c.name), c.link);
        EXPECT_EQ(read_file(dir / c.name), text);
        EXPECT_EQ(read_file(target), text);
        EXPECT_NE(r.err.find("zeltan: " + c.why + "\n"), std::string::npos) << r.err;
        EXPECT_TRUE(midi_bytes(trace()).empty());
        std::vector<std::string> left = leftovers();
        EXPECT_EQ(left, c.link ? std::vector<std::string>{c.name} : std::vector<std::string>{});
        std::filesystem::remove(dir / c.name);
    }
}

// Sixteen tracks of 6000 short notes each: some seconds of loading into
// XMS, through a temporary track file a track.
std::vector<Bytes> many_track_song() {
    std::vector<Bytes> tracks;
    for (int t = 0; t < 16; ++t) {
        Bytes track;
        auto status = static_cast<std::uint8_t>(0x90 | (t & 0x0F));
        for (int i = 0; i < 6000; ++i) {
            auto n = static_cast<std::uint8_t>(36 + (i + t) % 48);
            for (std::uint8_t b : {std::uint8_t{0x01}, status, n, std::uint8_t{0x40},
                                   std::uint8_t{0x01}, status, n, std::uint8_t{0x00}})
                track.push_back(b);
        }
        tracks.push_back(track);
    }
    return tracks;
}

// The entries made in a folder, watched (inotify) from before a run
// starts: a file made is seen however soon it goes again and however late
// the test looks.
class CreationWatch {
  public:
    explicit CreationWatch(const std::filesystem::path& dir)
        : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE);
    }
    ~CreationWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    // Waits until `name` has been made, up to timeout_ms; false if it was not.
    bool wait_for(const std::string& name, int timeout_ms) {
        for (int waited = 0; !made(name) && waited < timeout_ms; waited += kSliceMs) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, kSliceMs);
        }
        return made(name);
    }
    // Whether `name` was made, of what happened until now.
    bool made(const std::string& name) {
        alignas(inotify_event) char buf[16384];
        for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buf, sizeof buf)) > 0;) {
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                if (e->len > 0) made_.insert(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        }
        return made_.count(name) != 0;
    }

  private:
    static constexpr int kSliceMs = 100;
    int fd_;
    std::set<std::string> made_;
};

// Ending from outside while a song of many tracks loads into XMS, through
// its temporary track files: the same clean shut-down, no file left. The
// signal goes once TRACK1 has been made, which the watch set up before the
// start sees however briefly the file lives. The other fifteen tracks take
// tens of milliseconds more, and a loaded machine may deliver the signal
// later than that: what must hold for any delay (a clean end, no file left)
// is asserted always, and that nothing played only when the load never made
// its last track file, the sure sign that it was cut short before the song
// started (so it was in every run seen, also under load).
TEST_F(ZeltanE2eTest, SigtermWhileLoadingIntoXmsEndsCleanly) {
    song("BIG.MID", many_track_song());
    std::map<std::string, std::string> env =
        scripted("@0.2 key l\n+0.2 key s\n+0.2 key Enter\n@60 key x\n",
                 {{"ZELTAN_CLOCK", "real"}, {"ZELTAN_TIMEOUT", "90"}});
    CreationWatch watch(dir_.path());
    bool mid_load = false;
    RunResult r = run_program(ZELTAN_PATH, {"3", "1"}, env, dir_.path(), [&](pid_t pid) {
        mid_load = watch.wait_for("TRACK1", 80'000);
        kill(pid, SIGTERM);
    });
    EXPECT_TRUE(mid_load) << "no temporary file made";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kClosingLine);
    EXPECT_TRUE(leftovers().empty());
    if (!watch.made("TRACK16")) {
        EXPECT_EQ(midi_bytes(trace()).size(), 0u) << "ended before it played";
    }
}

// A run killed in a load leaves its playlist and temporary track files, and
// the record of them; the next start removes every file the killed run
// made, and nothing else: not the user's files that only look like them
// (of whole records or not), not a recorded name that now holds another
// file. The kill is exact: under a file size limit of 64 KiB the write of
// TRACK9 past it ends the run with SIGXFSZ at that point, as kill -9 would,
// with TRACK1..TRACK8 whole and TRACK9 cut at the limit.
TEST_F(ZeltanE2eTest, NextStartRemovesTheFilesOfAKilledLoadAndNothingElse) {
    constexpr rlim_t kLimit = 64 * 1024;
    constexpr int kSmallNotes = 1000;  // 2000 records: 26000 bytes
    auto track = [](int notes, int channel) {
        Bytes t;
        auto on = static_cast<std::uint8_t>(0x90 | channel);
        for (int i = 0; i < notes; ++i) {
            auto n = static_cast<std::uint8_t>(36 + i % 48);
            for (std::uint8_t b : {std::uint8_t{0x01}, on, n, std::uint8_t{0x40},
                                   std::uint8_t{0x01}, on, n, std::uint8_t{0x00}})
                t.push_back(b);
        }
        return t;
    };
    std::vector<Bytes> tracks;
    for (int t = 1; t <= 10; ++t) tracks.push_back(track(t == 9 ? 6000 : kSmallNotes, t));
    song("BIG.MID", tracks);
    const std::string record(13, 'r');
    const std::map<std::string, std::string> users = {
        {"TRACK20", record + "x"},     // not whole records
        {"TRACK18", record + record},  // whole records
        {"TRACK020", record},          // a number the player does not write so
        {"TRACK3.MID", record},        // an extension
        {"TRACKS", record + record}};  // no number
    for (const auto& [name, text] : users) write_file(dir_.path() / name, text);
    write_file(dir_.path() / "script.txt", std::string(kPlayAll) + "@60 key Esc\n");
    testing_e2e::Limits limits = {{RLIMIT_FSIZE, kLimit}, {RLIMIT_CORE, 0}};
    RunResult killed = run_program(
        ZELTAN_PATH, {"3", "1"},
        {{"ZELTAN_SCRIPT", (dir_.path() / "script.txt").string()}, {"ZELTAN_TIMEOUT", "120"}},
        dir_.path(), limits);
    ASSERT_EQ(killed.status, 128 + SIGXFSZ) << killed.err;
    for (int t = 1; t <= 8; ++t) {
        EXPECT_EQ(std::filesystem::file_size(dir_.path() / ("TRACK" + std::to_string(t))),
                  2u * kSmallNotes * 13)
            << t;
    }
    EXPECT_EQ(std::filesystem::file_size(dir_.path() / "TRACK9"), kLimit);
    EXPECT_FALSE(exists("TRACK10"));
    EXPECT_TRUE(exists("SONGS.LST"));
    ASSERT_TRUE(exists(kRecord));

    // After the kill: a recorded file gone, one replaced by the user's
    // (made beside it and renamed over it: another inode), a user's
    // playlist beside the killed run's.
    std::filesystem::remove(dir_.path() / "TRACK2");
    write_file(dir_.path() / "mine.tmp", "the user's TRACK3");
    std::filesystem::rename(dir_.path() / "mine.tmp", dir_.path() / "TRACK3");
    write_file(dir_.path() / "songs.lst", "the user's playlist");

    RunResult r = run({"2", "0"}, "@0.5 key Esc\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(leftovers(), (std::vector<std::string>{"TRACK020", "TRACK18", "TRACK20", "TRACK3",
                                                     "TRACK3.MID", "TRACKS"}));
    for (const auto& [name, text] : users) EXPECT_EQ(read_file(dir_.path() / name), text) << name;
    EXPECT_EQ(read_file(dir_.path() / "TRACK3"), "the user's TRACK3");
    EXPECT_EQ(read_file(dir_.path() / "songs.lst"), "the user's playlist");
    // The player's own removals of SONGS.LST, at its start and its end, are
    // refused for the user's: one line says so.
    EXPECT_EQ(r.err, "zeltan: not removing " +
                         (std::filesystem::canonical(dir_.path()) / "songs.lst").string() +
                         ": a file this run did not make\n");
}

// However many files a killed run left, one start removes them all.
TEST_F(ZeltanE2eTest, NextStartRemovesAThousandLeftoversAtOnce) {
    for (int n = 1; n <= 1000; ++n)
        left_by_a_killed_run("TRACK" + std::to_string(n), std::string(13, 'r'));
    RunResult r = run({"2", "0"}, "@0.5 key Esc\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// A second player started in the folder of a running one says so and ends
// before it touches the first one's playlist or any other file there; the
// folder is free again once the first has gone, even killed, and the next
// start removes the playlist the killed one made, not the user's TRACK1.
TEST_F(ZeltanE2eTest, SecondPlayerInTheFolderOfARunningOneEndsBeforeTouchingItsFiles) {
    const std::filesystem::path& dir = dir_.path();
    song("FIRST.MID", {kShortTrack});
    write_file(dir / "first.txt", std::string(kPlayAll) + "@60 key Esc\n");
    write_file(dir / "second.txt", "@0.5 key Esc\n");
    const std::string records(26, 'r');
    std::string playlist;
    RunResult second;
    RunResult first = run_program(
        ZELTAN_PATH, {"2", "0"},
        {{"ZELTAN_SCRIPT", (dir / "first.txt").string()}, {"ZELTAN_CLOCK", "real"}}, dir,
        [&](pid_t pid) {
            // Its playlist of one 13-byte entry, once written, stays until it ends.
            for (int i = 0; i < 3000 && playlist.size() != 13; ++i) {
                playlist = read_file(dir / "SONGS.LST");
                if (playlist.size() != 13) usleep(10'000);
            }
            write_file(dir / "TRACK1", records);  // the user's
            second = run_program(ZELTAN_PATH, {"2", "1"},
                                 {{"ZELTAN_SCRIPT", (dir / "second.txt").string()}}, dir);
            kill(pid, SIGKILL);
        });
    ASSERT_EQ(playlist.size(), 13u) << "no playlist in 30 s";
    EXPECT_EQ(first.status, 128 + SIGKILL);
    EXPECT_EQ(second.status, 75);
    EXPECT_EQ(second.out, "");
    EXPECT_NE(second.err.find("another zeltan runs in " + dir.string()), std::string::npos)
        << second.err;
    EXPECT_EQ(read_file(dir / "SONGS.LST"), playlist);
    EXPECT_EQ(read_file(dir / "TRACK1"), records);

    RunResult after = run({"2", "0"}, "@0.5 key Esc\n");
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{"TRACK1"});
    EXPECT_EQ(read_file(dir / "TRACK1"), records);
}

}  // namespace
