// Replacing an existing file whole: the new content takes the old one's
// place only at a close that wrote it all, with the old file's mode, at a
// link's target; any failure, or a kill before the close, leaves the old file
// as it was, and nothing else in its folder.
#include "pc/dos/safe_replace.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "pc/dos/dos_fs.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pc::FileReplacement;
using NewFile = FileReplacement::NewFile;

const std::string kOld = "the old map, byte for byte";
const std::string kNew(128, 'n');

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Every entry of a folder, hidden ones too, sorted.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

class SafeReplaceTest : public ::testing::TestWithParam<NewFile> {
  protected:
    SafeReplaceTest() {
        write(file_, kOld);
        ::chmod(file_.c_str(), 0666);
        // A umask that would take bits off a new file.
        saved_umask_ = ::umask(077);
    }
    ~SafeReplaceTest() override { ::umask(saved_umask_); }

    std::unique_ptr<FileReplacement> start(const fs::path& existing, std::FILE*& stream) {
        int host_errno = 0;
        auto r = FileReplacement::start(existing, false, stream, host_errno, GetParam());
        EXPECT_NE(r, nullptr) << std::strerror(host_errno);
        return r;
    }

    testing_pc::TempDir dir_;
    fs::path file_ = dir_.path() / "INST.DAT";
    mode_t saved_umask_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Kinds, SafeReplaceTest,
                         ::testing::Values(NewFile::unnamed_where_possible, NewFile::hidden),
                         [](const auto& p) {
                             return p.param == NewFile::hidden ? "Hidden" : "Unnamed";
                         });

TEST_P(SafeReplaceTest, NewContentTakesThePlaceAtTheCloseWithTheOldMode) {
    std::FILE* stream = nullptr;
    auto r = start(file_, stream);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), stream), kNew.size());
    ASSERT_EQ(std::fflush(stream), 0);
    EXPECT_EQ(contents(file_), kOld);  // until the close
    fs::path done;
    r->on_done([&](const fs::path& p) { done = p; });
    EXPECT_EQ(r->commit(stream), 0);
    r.reset();
    EXPECT_EQ(contents(file_), kNew);
    EXPECT_EQ(mode_of(file_), 0666u);
    EXPECT_EQ(done, file_);
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"INST.DAT"});
}

TEST_P(SafeReplaceTest, FailedWriteLeavesTheOldFileAndNothingElse) {
    std::FILE* stream = nullptr;
    auto r = start(file_, stream);
    ASSERT_NE(r, nullptr);
    bool done = false;
    r->on_done([&](const fs::path&) { done = true; });
    {
        testing_pc::FileSizeLimit full(64);
        // Buffered: the write fails at the close's flush.
        ASSERT_EQ(std::fwrite(kNew.data(), 1, kNew.size(), stream), kNew.size());
        EXPECT_EQ(r->commit(stream), EFBIG);
        r.reset();
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(contents(file_), kOld);
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"INST.DAT"});
}

// A replacement given up before its close (the stream closed without a
// commit) leaves the old file too.
TEST_P(SafeReplaceTest, ReplacementGivenUpLeavesTheOldFileAndNothingElse) {
    std::FILE* stream = nullptr;
    auto r = start(file_, stream);
    ASSERT_NE(r, nullptr);
    std::fwrite(kNew.data(), 1, kNew.size(), stream);
    std::fclose(stream);
    r.reset();
    EXPECT_EQ(contents(file_), kOld);
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"INST.DAT"});
}

TEST_P(SafeReplaceTest, LinkTargetIsReplacedInItsFolderAndTheLinkStays) {
    fs::create_directory(dir_.path() / "maps");
    const fs::path real = dir_.path() / "maps" / "REAL.DAT";
    fs::rename(file_, real);
    fs::create_symlink(fs::path("maps") / "REAL.DAT", file_);
    std::FILE* stream = nullptr;
    auto r = start(file_, stream);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->target(), fs::canonical(real));
    std::fwrite(kNew.data(), 1, kNew.size(), stream);
    ASSERT_EQ(r->commit(stream), 0);
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(fs::read_symlink(file_), fs::path("maps") / "REAL.DAT");
    EXPECT_EQ(contents(real), kNew);
    EXPECT_EQ(mode_of(real), 0666u);
    EXPECT_EQ(entries(dir_.path() / "maps"), std::vector<std::string>{"REAL.DAT"});
}

// Through DOS: "wb" and "w+b" of an existing file replace it at the close;
// a program killed before it leaves the old file and, with an unnamed new
// file, nothing else.
class DosReplaceTest : public ::testing::Test {
  protected:
    DosReplaceTest() {
        write(file_, kOld);
        config_.drive_roots[pc::kDriveC] = dir_.path().string();
        config_.start_directory = dir_.path().string();
    }
    testing_pc::TempDir dir_;
    fs::path file_ = dir_.path() / "INST.DAT";
    pc::DosFsConfig config_;
};

TEST_F(DosReplaceTest, UpdateModeReadsBackWhatItWroteBeforeTheClose) {
    pc::DosFs dos(config_);
    pc::DosFile f = dos.open("INST.DAT", "w+b");
    ASSERT_TRUE(f.ok()) << f.error();
    std::fputs("fresh", f.get());
    std::rewind(f.get());
    char back[8] = {};
    EXPECT_EQ(std::fread(back, 1, 5, f.get()), 5u);
    EXPECT_EQ(std::string(back), "fresh");
    EXPECT_EQ(contents(file_), kOld);
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(contents(file_), "fresh");
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"INST.DAT"});
}

TEST_F(DosReplaceTest, FailedCloseReturnsEofWithTheHostReason) {
    pc::DosFs dos(config_);
    pc::DosFile f = dos.open("inst.dat", "wb");
    ASSERT_TRUE(f.ok()) << f.error();
    std::fwrite(kNew.data(), 1, kNew.size(), f.get());
    {
        testing_pc::FileSizeLimit full(64);
        EXPECT_EQ(f.close(), EOF);
    }
    EXPECT_EQ(f.host_error(), EFBIG);
    EXPECT_EQ(contents(file_), kOld);
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"INST.DAT"});
}

TEST_F(DosReplaceTest, KillBeforeTheCloseLeavesTheOldFile) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pc::DosFs dos(config_);
        pc::DosFile f = dos.open("INST.DAT", "wb");
        if (!f.ok()) ::_exit(1);
        std::fwrite(kNew.data(), 1, kNew.size(), f.get());
        std::fflush(f.get());
        ::kill(::getpid(), SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(contents(file_), kOld);
    // Where the file system has no unnamed files the hidden one stays.
    std::vector<std::string> left = entries(dir_.path());
    EXPECT_EQ(left.front(), "INST.DAT");
    for (std::size_t i = 1; i < left.size(); ++i) EXPECT_EQ(left[i].rfind(".INST.DAT.", 0), 0u);
}

// A folder that takes no new file has a file that may be written written in
// place, as before.
TEST_F(DosReplaceTest, FileOfAReadOnlyFolderIsWrittenInPlace) {
    ::chmod(file_.c_str(), 0666);
    pc::DosFs dos(config_);
    ::chmod(dir_.path().c_str(), 0555);
    pc::DosFile f = dos.open("INST.DAT", "wb");
    const bool opened = f.ok();
    if (opened) std::fputs("in place", f.get());
    const int closed = f.close();
    ::chmod(dir_.path().c_str(), 0755);
    ASSERT_TRUE(opened) << f.error();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(contents(file_), "in place");
    EXPECT_EQ(entries(dir_.path()), std::vector<std::string>{"INST.DAT"});
}

}  // namespace
