// The runtime library as the programs use it: streams on DOS paths, drives
// and directories, search through an ffblk, INT 13h on the floppies and the
// hardware-error hook on a drive without a disk.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "pc/dos/dos.h"
#include "pc/dos/rtl.h"
#include "temp_dir.h"

namespace {

using testing_pc::MachineTest;
using testing_pc::TempDir;

// The folders come first, so they exist when the machine is built on them.
struct Folders {
    TempDir root_;
    TempDir disk_;
};

// Base classes are built in the order of this list, whatever the initialiser says. With
// MachineTest first, config() would read root_ before it was constructed.
class DosRtlTest : protected Folders, public MachineTest {
  protected:
    DosRtlTest() : MachineTest(config(root_.path().string())) {}
    static pc::MachineConfig config(const std::string& root) {
        pc::MachineConfig c;
        c.drive_roots[3] = root;  // D:
        c.start_directory = root;
        return c;
    }
};

TEST_F(DosRtlTest, StreamsWriteReadSeekAndEndOfFile) {
    pc::File* f = pc::fopen("notes.txt", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pc::fwrite("abc", 1, 3, f), 3u);
    EXPECT_EQ(pc::fprintf(f, "%d", 42), 2);
    EXPECT_EQ(pc::fclose(f), 0);

    // The file was made as notes.txt in the start directory, so this also checks that the drive
    // root and the upper-case name lead to the same file.
    f = pc::fopen("D:\\NOTES.TXT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pc::fgetc(f), 'a');
    // The file holds the five bytes "abc42", so one back from the end is offset 4, the '2'.
    EXPECT_EQ(pc::fseek(f, -1, pc::kSeekEnd), 0);
    EXPECT_EQ(pc::ftell(f), 4);
    EXPECT_EQ(pc::fgetc(f), '2');
    // Reading the last byte does not set the end-of-file mark; only the read that finds nothing
    // more does.
    EXPECT_FALSE(pc::feof(f));
    EXPECT_EQ(pc::fgetc(f), pc::kEof);
    EXPECT_TRUE(pc::feof(f));
    EXPECT_EQ(pc::fclose(f), 0);
    EXPECT_EQ(pc::fclose(f), pc::kEof);  // not open any more

    EXPECT_EQ(pc::remove("notes.txt"), 0);
    EXPECT_EQ(pc::fopen("notes.txt", "rb"), nullptr);
    EXPECT_EQ(pc::dos_errno(), 2);
}

// An unbuffered stream puts each write on the disk at once: a file written
// so holds what the program wrote up to the moment the run is cut short.
TEST_F(DosRtlTest, UnbufferedStreamWritesEachCallAtOnce) {
    pc::File* f = pc::fopen("TRACK1", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pc::setvbuf(f, nullptr, pc::kIoNoBuffer, 0), 0);
    // Large enough for the bigger of the two writes, 400 records of 13 bytes.
    const std::vector<char> record(13 * 400, 'r');
    for (std::uintmax_t records : {1u, 400u}) {
        ASSERT_EQ(pc::fwrite(record.data(), 13, records, f), records);
    }
    // The size is taken while the stream is still open, so bytes held back in a buffer would be
    // missing from the 5213 expected.
    EXPECT_EQ(std::filesystem::file_size(root_.path() / "TRACK1"), 13u * 401u);
    EXPECT_NE(pc::setvbuf(f, nullptr, 7, 0), 0) << "a mode the library does not know";
    EXPECT_EQ(pc::fclose(f), 0);
    EXPECT_NE(pc::setvbuf(f, nullptr, pc::kIoNoBuffer, 0), 0) << "a stream not open";
}

TEST_F(DosRtlTest, DrivesDirectoriesAndSearch) {
    std::filesystem::create_directory(root_.path() / "music");
    {
        std::FILE* h = std::fopen((root_.path() / "music" / "a.mid").c_str(), "wb");
        std::fputs("MThd", h);
        std::fclose(h);
    }
    // Drives count from 0 for A:, so 3 is D:, the same index that config() gives to drive_roots.
    EXPECT_EQ(pc::getdisk(), 3);
    char cwd[80];
    ASSERT_NE(pc::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(cwd, "D:\\");
    EXPECT_EQ(pc::getcwd(cwd, 3), nullptr);  // too small for "D:\" and its NUL
    // The host folder is "music": the lookup ignores case, and getcwd then reports the name in
    // upper case.
    EXPECT_EQ(pc::chdir("Music"), 0);
    pc::getcwd(cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "D:\\MUSIC");
    EXPECT_EQ(pc::chdir("nowhere"), -1);
    // DOS error 3 is path not found, as against 2 for a missing file above.
    EXPECT_EQ(pc::dos_errno(), 3);

    pc::ffblk blk;
    std::vector<std::string> names;
    // The directory attribute adds directories to the ordinary files rather than choosing only
    // them, so A.MID is listed too. The current directory is now MUSIC, hence the dot entries.
    for (int rc = pc::findfirst("*.*", &blk, pc::kAttrDirectory); rc == 0;
         rc = pc::findnext(&blk)) {
        names.push_back(std::string(blk.ff_name) + (blk.ff_attrib & pc::kAttrDirectory ? "/" : ""));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"./", "../", "A.MID"}));
    ASSERT_EQ(pc::findfirst("*.MID", &blk, pc::kAttrArchive), 0);
    EXPECT_EQ(blk.ff_fsize, 4u);
    EXPECT_EQ(pc::findnext(&blk), -1);
    // Error 18, no more files, is how a search that has run out differs from one that failed
    // otherwise.
    EXPECT_EQ(pc::dos_errno(), 18);

    // setdisk gives the number of drives, not the drive chosen, so getdisk has to confirm the
    // change to 2, C:.
    EXPECT_GE(pc::setdisk(2), 5);
    EXPECT_EQ(pc::getdisk(), 2);
}

TEST_F(DosRtlTest, DiskBiosReportsTheFloppyFromWhatTheDriveHolds) {
    // Function number in AH, drive in DL and a count of one sector in AL. The registers are
    // returned whole so that the caller can check both carry and AH.
    auto probe = [](int drive, int fn) {
        pc::Regs r;
        r.set_ah(static_cast<std::uint8_t>(fn));
        r.set_dl(static_cast<std::uint8_t>(drive));
        r.set_al(1);
        pc::int86(0x13, r);
        return r;
    };
    // Function 0 resets the drive and 4 verifies sectors. Both must report 80h, drive not ready,
    // while the floppy is empty, and succeed once a folder is inserted.
    for (int fn : {0x00, 0x04}) {
        pc::Regs r = probe(0, fn);
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ah(), 0x80);
    }
    m().dos().fs().insert(0, disk_.path().string());
    for (int fn : {0x00, 0x04}) {
        pc::Regs r = probe(0, fn);
        EXPECT_FALSE(r.carry());
        EXPECT_EQ(r.ah(), 0x00);
    }
    m().dos().fs().eject(0);
    EXPECT_TRUE(probe(0, 0x04).carry());
    // From 80h up, DL names hard disks, so ejecting the floppy must not affect this one.
    EXPECT_FALSE(probe(0x80, 0x04).carry());
}

// The program's INT 24h hook, as the player installs one.
struct HookLog {
    std::vector<std::pair<int, int>> calls;  // (errval, ax)
    int answer = pc::kHardFail;
    // Chooses how the hook gives its answer: by returning it, or through hardresume.
    bool by_return = false;
    // Host folder to put into A: during the call; empty leaves the drive as it is.
    std::string insert_on_call;
};
// The hook is a plain function and can't carry a pointer to its test, so it finds the log here.
// SetUp and TearDown keep this in step with the fixture's life, and the hook must not run outside
// it.
HookLog* g_log = nullptr;

int hook(int errval, int ax, int, int) {
    g_log->calls.push_back({errval, ax});
    // The disk goes in before the answer is given, so that a retry finds it there.
    if (!g_log->insert_on_call.empty()) pc::machine().dos().fs().insert(0, g_log->insert_on_call);
    if (g_log->by_return) return g_log->answer;
    // hardresume does not come back here, which is why no return follows.
    pc::hardresume(g_log->answer);
}

class CriticalErrorTest : public DosRtlTest {
  protected:
    void SetUp() override { g_log = &log_; }
    void TearDown() override { g_log = nullptr; }
    HookLog log_;
};

TEST_F(CriticalErrorTest, OpenOnAnEmptyFloppyCallsTheHookWithDriveNotReady) {
    pc::harderr(hook);
    log_.answer = pc::kHardFail;
    EXPECT_EQ(pc::fopen("A:\\SONG.MID", "rb"), nullptr);
    ASSERT_EQ(log_.calls.size(), 1u);
    EXPECT_EQ(log_.calls[0].first, 2);            // drive not ready
    EXPECT_EQ(log_.calls[0].second & 0x8000, 0);  // a disk error
    EXPECT_EQ(log_.calls[0].second & 0xFF, 0);    // drive A:
    EXPECT_EQ(pc::dos_errno(), 83);               // fail on INT 24
}

TEST_F(CriticalErrorTest, RetryAfterTheDiskGoesInSucceeds) {
    {
        std::FILE* h = std::fopen((disk_.path() / "SONG.MID").c_str(), "wb");
        std::fputs("MThd", h);
        std::fclose(h);
    }
    pc::harderr(hook);
    log_.answer = pc::kHardRetry;
    log_.insert_on_call = disk_.path().string();
    pc::File* f = pc::fopen("A:\\SONG.MID", "rb");
    ASSERT_NE(f, nullptr);
    // One call only: the retried open found the disk and had no reason to ask again.
    EXPECT_EQ(log_.calls.size(), 1u);
    EXPECT_EQ(pc::fgetc(f), 'M');
    pc::fclose(f);
}

TEST_F(CriticalErrorTest, IgnoreFailAndNoHookAllReturnAnErrorToTheCaller) {
    struct Case {
        const char* what;
        bool install;
        int answer;
        bool by_return;
        std::size_t calls;
    };
    const Case cases[] = {
        {"ignore", true, pc::kHardIgnore, false, 1},
        {"fail", true, pc::kHardFail, false, 1},
        {"ignore by return", true, pc::kHardIgnore, true, 1},
        {"no hook", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        // Assigning in place clears the calls of the case before while g_log goes on pointing at
        // the same object.
        log_ = HookLog{};
        log_.answer = c.answer;
        log_.by_return = c.by_return;
        pc::harderr(c.install ? hook : nullptr);
        EXPECT_EQ(pc::fopen("A:\\X.MID", "rb"), nullptr) << c.what;
        // Counted before the chdir below, which goes to the same empty drive and may add calls of
        // its own.
        EXPECT_EQ(log_.calls.size(), c.calls) << c.what;
        EXPECT_NE(pc::dos_errno(), 0) << c.what;
        EXPECT_EQ(pc::chdir("A:\\"), -1) << c.what;
    }
}

TEST_F(CriticalErrorTest, AbortEndsTheProgram) {
    pc::harderr(hook);
    log_.answer = pc::kHardAbort;
    try {
        pc::fopen("A:\\X.MID", "rb");
        // Reached only if fopen returns; an abort has to leave through the MachineExit caught
        // below.
        FAIL() << "abort returned";
    } catch (const pc::MachineExit& e) {
        EXPECT_EQ(e.status, pc::Dos::kExitAbort);
    }
}

}  // namespace
