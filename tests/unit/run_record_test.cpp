#include "host/main/run_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::RunRecord;

// A start folder, open as the folder lock holds it, and the files of runs
// made in it.
class RunRecordTest : public ::testing::Test {
  protected:
    RunRecordTest() : fd_(::open(dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~RunRecordTest() override { ::close(fd_); }

    const fs::path& dir() const { return temp_.path(); }
    RunRecord record() {
        return RunRecord(fd_, dir().string(),
                         [this](const std::string& line) { notices_.push_back(line); });
    }
    static void write(const fs::path& p, const std::string& text) {
        testing_pc::write_text(p, text);
    }
    static std::string contents(const fs::path& p) { return testing_pc::text_of(p); }
    // A file a run creates, as DOS tells of it.
    pc::CreatedFile create(const std::string& name, const fs::path& folder = {}) {
        const fs::path where = folder.empty() ? dir() : folder;
        write(where / name, "made by the run");
        struct stat st {};
        EXPECT_EQ(::stat((where / name).c_str(), &st), 0);
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                fs::canonical(where).string(), name};
    }
    // Another file under the name: made beside it and renamed over it, so
    // that it cannot reuse the inode.
    void replace(const std::string& name, const std::string& text) {
        write(dir() / "replacement.tmp", text);
        fs::rename(dir() / "replacement.tmp", dir() / name);
    }
    std::set<std::string> entries() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir())) out.insert(e.path().filename());
        return out;
    }

    testing_pc::TempDir temp_;
    int fd_;
    std::vector<std::string> notices_;
};

// A run cut short (its record never finished): the next start removes each
// file it made that is still that file, and the record; a name that is
// gone or that holds another file now is skipped, as is a line cut short.
TEST_F(RunRecordTest, NextStartRemovesExactlyWhatARunCutShortLeft) {
    write(dir() / "TRACK20", std::string(14, 'u'));
    write(dir() / "songs.lst", "the user's list");
    {
        RunRecord killed = record();
        for (const char* name : {"SONGS.LST", "TRACK1", "TRACK2", "TRACK3"})
            killed.add(create(name));
        // A file of another folder is not the start folder's to clean.
        fs::create_directory(dir() / "SUB");
        killed.add(create("TRACK9", dir() / "SUB"));
    }
    EXPECT_TRUE(fs::exists(dir() / RunRecord::kFileName));
    fs::remove(dir() / "TRACK2");
    replace("TRACK3", "the user's TRACK3");
    pc::CreatedFile cut = create("TRACK4");
    std::ofstream(dir() / RunRecord::kFileName, std::ios::app)
        << cut.device << " " << cut.inode << " TRACK4";

    RunRecord next = record();
    EXPECT_EQ(next.clean_earlier_run(), 2);
    EXPECT_EQ(entries(),
              (std::set<std::string>{"SUB", "TRACK20", "TRACK3", "TRACK4", "songs.lst"}));
    EXPECT_EQ(contents(dir() / "TRACK3"), "the user's TRACK3");
    EXPECT_EQ(contents(dir() / "TRACK20"), std::string(14, 'u'));
    EXPECT_TRUE(fs::exists(dir() / "SUB" / "TRACK9"));
    EXPECT_EQ(notices_, std::vector<std::string>{});
    EXPECT_EQ(next.clean_earlier_run(), 0) << "nothing left to clean";
}

// However many files a run left, one start removes them all.
TEST_F(RunRecordTest, ThousandLeftoversGoInOneStart) {
    {
        RunRecord killed = record();
        for (int i = 1; i <= 1000; ++i) killed.add(create("TRACK" + std::to_string(i)));
    }
    EXPECT_EQ(entries().size(), 1001u);
    EXPECT_EQ(record().clean_earlier_run(), 1000);
    EXPECT_EQ(entries(), std::set<std::string>{});
}

// At a clean end the record goes once the files it names are gone; one the
// run left stays recorded for the next start.
TEST_F(RunRecordTest, CleanEndRemovesTheRecordOnceItsFilesAreGone) {
    {
        RunRecord run = record();
        run.add(create("SONGS.LST"));
        run.add(create("TRACK1"));
        fs::remove(dir() / "TRACK1");
        fs::remove(dir() / "SONGS.LST");
        run.finish();
    }
    EXPECT_EQ(entries(), std::set<std::string>{});
    {
        RunRecord run = record();
        run.finish();  // made nothing: no record
        EXPECT_EQ(entries(), std::set<std::string>{});
        RunRecord left = record();
        left.add(create("SONGS.LST"));
        left.finish();
    }
    EXPECT_EQ(entries(), (std::set<std::string>{RunRecord::kFileName, "SONGS.LST"}));
    EXPECT_EQ(record().clean_earlier_run(), 1);
    EXPECT_EQ(entries(), std::set<std::string>{});
    EXPECT_EQ(notices_, std::vector<std::string>{});
}

// Only a regular file of this user in the record's form is taken for one:
// anything else in its place is left alone, said once, and the run then
// keeps no record (said once more when it first creates a file).
TEST_F(RunRecordTest, SomethingElseInTheRecordsPlaceIsLeftAlone) {
    const fs::path elsewhere = dir() / "SUB";
    fs::create_directory(elsewhere);
    const int elsewhere_fd = ::open(elsewhere.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    {
        RunRecord made_there(elsewhere_fd, elsewhere.string(), [](const std::string&) {});
        made_there.add(create("TRACK1", elsewhere));
    }
    ::close(elsewhere_fd);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a link to a record",
         [&] {
             fs::create_symlink(elsewhere / RunRecord::kFileName, dir() / RunRecord::kFileName);
         }},
        {"a file of another form", [&] { write(dir() / RunRecord::kFileName, "TRACK1\n"); }},
        {"a folder", [&] { fs::create_directory(dir() / RunRecord::kFileName); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir() / RunRecord::kFileName);
        write(dir() / "TRACK1", "the user's");
        notices_.clear();
        c.make();
        RunRecord run = record();
        EXPECT_EQ(run.clean_earlier_run(), 0);
        EXPECT_EQ(contents(dir() / "TRACK1"), "the user's");
        EXPECT_TRUE(fs::exists(elsewhere / "TRACK1"));
        EXPECT_EQ(notices_.size(), 1u);
        run.add(create("TRACK2"));
        run.add(create("TRACK3"));
        run.finish();
        ASSERT_EQ(notices_.size(), 2u);
        EXPECT_NE(notices_[1].find("cannot keep the record of this run's files"), std::string::npos)
            << notices_[1];
        fs::remove(dir() / "TRACK2");
        fs::remove(dir() / "TRACK3");
    }
}

}  // namespace
