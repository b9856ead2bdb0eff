// The trace file: line format, buffering, disabled and failing traces.
#include "pc/harness/trace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pc/harness/script.h"
#include "temp_dir.h"

namespace {

// Each test writes events through a trace on a path in its own scratch folder, then compares the
// file's whole text with the expected lines. SetUp takes the path from temp_, which deletes the
// folder when the fixture is destroyed. contents() reads the file afresh on each call and sees
// only what has left the trace's buffer, so a test must flush, close or destroy the trace before
// it looks for its lines.
class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = temp_.path();
        path_ = (dir_ / "out.trace").string();
    }
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    testing_pc::TempDir temp_;
    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(TraceTest, WritesOneLinePerEventInTheDocumentedForm) {
    {
        pc::Trace t(path_);
        ASSERT_TRUE(t.enabled()) << t.error();
        const pc::Time at = *pc::parse_seconds("0.123456");
        t.midi(at, 0x90);
        t.midi(0, 0x05);
        t.opl(at, 0xB8, 0x35);
        t.opl(at, 0x0A, 0xFF);
        t.speaker(at, 807, true);
        t.speaker(at, 65535, false);
        t.event(at + 5, "sb", "reset aa");  // part of a microsecond is dropped
        // One clock short of a microsecond: cut to 0, where rounding would print 1.
        t.event(*pc::parse_seconds("0.000001") - 1, "mode");
        // One hour is 3 600 000 000 microseconds, more than a signed 32-bit number holds.
        t.event(3'600 * pc::kClockHz, "opl", "bd 20");
    }  // destruction flushes
    EXPECT_EQ(contents(),
              "123456 midi 90\n"
              "0 midi 05\n"
              "123456 opl b8 35\n"
              "123456 opl 0a ff\n"
              "123456 speaker 807 on\n"
              "123456 speaker 65535 off\n"
              "123456 sb reset aa\n"
              "0 mode\n"
              "3600000000 opl bd 20\n");
}

TEST_F(TraceTest, BuffersUntilFlushedAndKeepsEveryLineInOrder) {
    pc::Trace t(path_);
    t.midi(0, 0xF8);
    EXPECT_EQ(contents(), "");
    EXPECT_TRUE(t.flush());
    EXPECT_EQ(contents(), "0 midi f8\n");

    // Enough lines to pass the buffer's size several times.
    std::string want = "0 midi f8\n";
    for (int i = 0; i < 20000; ++i) {
        // The casts keep the low eight bits, as the masks below do: i = 300 gives "300000000 opl
        // 2c 01".
        t.opl(i * pc::kClockHz, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8));
        char line[40];
        std::snprintf(line, sizeof line, "%lld opl %02x %02x\n", i * 1'000'000LL, i & 0xFF,
                      (i >> 8) & 0xFF);
        want += line;
    }
    EXPECT_TRUE(t.close());
    EXPECT_FALSE(t.enabled());
    std::string got = contents();
    EXPECT_EQ(got.size(), want.size());
    // Compared as a plain condition, so a mismatch does not print both texts of several hundred
    // kilobytes.
    EXPECT_TRUE(got == want);
}

TEST_F(TraceTest, DisabledTraceWritesNothing) {
    pc::Trace off;
    // An empty path means no trace was asked for: it disables the trace without an error, and
    // closing it succeeds.
    pc::Trace empty_path("");
    for (pc::Trace* t : {&off, &empty_path}) {
        EXPECT_FALSE(t->enabled());
        t->midi(0, 1);
        t->event(0, "x");
        EXPECT_TRUE(t->close());
        EXPECT_EQ(t->error(), "");
    }
}

TEST_F(TraceTest, UnwritablePathsAreReportedByName) {
    std::string bad = (dir_ / "no" / "such" / "dir.trace").string();
    pc::Trace t(bad);
    EXPECT_FALSE(t.enabled());
    EXPECT_EQ(t.error(), "cannot write the trace " + bad + " (No such file or directory)");

    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device";
    pc::Trace full("/dev/full");
    // This device opens normally and refuses every write, so the error appears only when close()
    // writes out the buffered line.
    ASSERT_TRUE(full.enabled());
    full.midi(0, 0x90);
    EXPECT_FALSE(full.close());
    EXPECT_EQ(full.error(), "cannot write the trace /dev/full (No space left on device)");
}

}  // namespace
