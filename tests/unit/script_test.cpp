// The script parser: commands, times, comments and its error messages,
// and the limits on what the reader takes from a file.
#include "pc/harness/script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
// One second in machine time, which counts clocks.
constexpr pc::Time kSecond = pc::kClockHz;

// Parses a script that should hold exactly one command. On failure it returns an empty command, so
// the caller's checks fail in turn instead of indexing an empty list.
pc::ScriptCommand parse_one(const std::string& line) {
    auto s = pc::parse_script(line, "t.txt");
    EXPECT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.commands.size(), 1u) << line;
    return s.commands.empty() ? pc::ScriptCommand{} : s.commands[0];
}

// The name must be one that parse_key knows, because the result is dereferenced without a check.
Bytes keystroke(const std::string& name) {
    return pc::stroke_bytes(*pc::parse_key(name));
}

TEST(Script, ParsesEachCommand) {
    auto c = parse_one("key Ctrl+Alt+Del");
    EXPECT_EQ(c.kind, pc::ScriptKind::key);
    ASSERT_EQ(c.chords.size(), 1u);
    EXPECT_EQ(c.chords[0], *pc::parse_key("Ctrl+Alt+Del"));

    EXPECT_EQ(parse_one("press Shift").kind, pc::ScriptKind::press);
    EXPECT_EQ(parse_one("release Z").chords[0], *pc::parse_key("Z"));

    c = parse_one("type Hello, world!");
    EXPECT_EQ(c.kind, pc::ScriptKind::type);
    EXPECT_EQ(c.chords, *pc::chords_for_text("Hello, world!"));
    // A "#" inside a word is text; the comments in the tests below have a space or the start of
    // the line before theirs.
    EXPECT_EQ(parse_one("type a#b").chords, *pc::chords_for_text("a#b"));

    c = parse_one("move 639 479");
    EXPECT_EQ(c.kind, pc::ScriptKind::move);
    EXPECT_EQ(c.x, 639);
    EXPECT_EQ(c.y, 479);
    c = parse_one("click 0 12");
    EXPECT_EQ(c.kind, pc::ScriptKind::click);
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.y, 12);
    EXPECT_EQ(parse_one("down").kind, pc::ScriptKind::down);
    // Command words are matched without regard to case.
    EXPECT_EQ(parse_one("UP").kind, pc::ScriptKind::up);

    c = parse_one("midi 90 3c 7F 0");
    EXPECT_EQ(c.kind, pc::ScriptKind::midi);
    // Bytes are hexadecimal in either case, and a single digit will do: "0" gives 0x00.
    EXPECT_EQ(c.bytes, (Bytes{0x90, 0x3C, 0x7F, 0x00}));

    c = parse_one("disk b: insert my disks/one  ");
    EXPECT_EQ(c.kind, pc::ScriptKind::disk);
    EXPECT_EQ(c.drive, 'B');
    // The folder keeps its inner space but loses the trailing ones, and the drive letter is raised
    // to upper case.
    EXPECT_EQ(c.path, "my disks/one");
    c = parse_one("disk A: eject");
    EXPECT_EQ(c.drive, 'A');
    EXPECT_EQ(c.path, "");

    c = parse_one("shot out/Panel.PNG");
    EXPECT_EQ(c.kind, pc::ScriptKind::shot);
    // The path keeps its case, and the .png ending is accepted in capitals too.
    EXPECT_EQ(c.path, "out/Panel.PNG");
}

// The first machine clock at or after s seconds plus ns nanoseconds.
pc::Time clock_at(std::int64_t s, std::int64_t ns = 0) {
    // Adding 999'999'999 before the division rounds any part of a clock up to a whole one, while
    // ns = 0 adds nothing. ns should stay below one second, which also keeps the product small.
    return s * kSecond + (ns * kSecond + 999'999'999) / 1'000'000'000;
}

TEST(Script, TimesAreAbsoluteRelativeOrInherited) {
    auto s = pc::parse_script(
        "key a\n"
        "@1.25 key b\n"
        "key c          # same time as b\n"
        "+0.5 key d\n"
        "+2 key e\n"
        "@4 key f\n"  // absolute again
        "@4.000000001 key g\n"
        "+.5 key h\n"
        "@4.500000001 key i\n",  // the same instant as h: not backwards
        "t.txt");
    ASSERT_TRUE(s.ok()) << s.error;
    std::vector<pc::Time> at;
    for (const auto& c : s.commands) at.push_back(c.at);
    // "+" counts from the command before, whether that one's time was absolute, relative or
    // inherited: d is 1.25 + 0.5 = 1.75 s, e is 3.75 s, and h is 4.000000001 + 0.5 s. A first
    // command with no time is at 0.
    EXPECT_EQ(at, (std::vector<pc::Time>{0, clock_at(1, 250'000'000), clock_at(1, 250'000'000),
                                         clock_at(1, 750'000'000), clock_at(3, 750'000'000),
                                         clock_at(4), clock_at(4, 1), clock_at(4, 500'000'001),
                                         clock_at(4, 500'000'001)}));
    EXPECT_EQ(s.commands[3].line, 4);
}

// If each step were rounded up to a clock before being added, the sum could pass @1, and the last
// command would then be refused as going backwards.
TEST(Script, RelativeTimesAddUpExactly) {
    // Ten steps of 0.1 s land on the clock of @1, not ten roundings away.
    std::string text;
    for (int i = 0; i < 10; ++i) text += "+0.1 key a\n";
    text += "@1 key b\n";
    auto s = pc::parse_script(text, "t.txt");
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.commands[9].at, s.commands[10].at);
    EXPECT_EQ(s.commands[10].at, kSecond);
}

TEST(Script, SecondsParseExactlyToMachineTime) {
    EXPECT_EQ(pc::parse_seconds("0"), 0);
    EXPECT_EQ(pc::parse_seconds("3"), 3 * kSecond);
    EXPECT_EQ(pc::parse_seconds("0.1"), clock_at(0, 100'000'000));
    // Nine decimals are the most that parse; the list of bad times below has one with ten.
    EXPECT_EQ(pc::parse_seconds("86400.123456789"), clock_at(86400, 123'456'789));
    // Rounded up to a clock, so whole microseconds and milliseconds survive.
    for (const char* t : {"0.1", "0.05", "0.000001", "1.234567", "12.999999"}) {
        auto v = pc::parse_seconds(t);
        ASSERT_TRUE(v) << t;
        std::string us = std::to_string(pc::us_from_time(*v));
        // The product in floating point may fall just short of a whole number, and the cast
        // truncates, so 0.5 is added to round to the nearest microsecond.
        std::string want = std::to_string(static_cast<std::int64_t>(std::stod(t) * 1e6 + 0.5));
        EXPECT_EQ(us, want) << t;
    }
    // Digits are required after a point, though not before it, as "+.5" above shows. Signs,
    // exponents, decimal commas and spaces are refused, and so is a count of seconds that is too
    // large.
    for (const char* bad :
         {"", ".", "1.", "-1", "1e3", "1.2.3", "0.1234567891", "1,5", " 1", "99999999999"}) {
        EXPECT_FALSE(pc::parse_seconds(bad)) << '"' << bad << '"';
    }
}

TEST(Script, CommentsAndBlankLinesAreSkipped) {
    auto s = pc::parse_script(
        "# a demo\n"
        "\n"
        "   \t\r\n"
        "key Esc # leave\r\n"
        "  # indented comment\n"
        "key Enter",  // no newline at the end
        "t.txt");
    ASSERT_TRUE(s.ok()) << s.error;
    // Only the two key lines yield commands. The line of blanks ending in a carriage return counts
    // as empty, and the last line needs no newline.
    ASSERT_EQ(s.commands.size(), 2u);
    EXPECT_EQ(pc::stroke_bytes(s.commands[0].chords[0]), keystroke("Esc"));
    // Skipped lines still count, so a command's line number matches what an editor shows.
    EXPECT_EQ(s.commands[0].line, 4);
    EXPECT_EQ(s.commands[1].line, 6);
    EXPECT_TRUE(pc::parse_script("", "t.txt").commands.empty());
}

// A script and the full message it must produce, file name and line included.
struct BadCase {
    const char* text;
    const char* error;
};

class ScriptErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(ScriptErrors, NameTheFileLineAndFault) {
    auto s = pc::parse_script(GetParam().text, "demo.txt");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.error, GetParam().error);
    // One bad line discards the whole script: the first case has a good "key a" before its fault
    // and still gives no commands.
    EXPECT_TRUE(s.commands.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptErrors,
    ::testing::Values(
        BadCase{"key a\n\nkey Foo\n", "demo.txt:3: unknown key \"Foo\""},
        BadCase{"key\n", "demo.txt:1: usage: key NAME"},
        BadCase{"press a b\n", "demo.txt:1: usage: press NAME"},
        BadCase{"release Ctrl+\n", "demo.txt:1: unknown key \"Ctrl+\""},
        BadCase{"jump 1 2\n", "demo.txt:1: unknown command \"jump\""},
        BadCase{"@1 key a\n@2 key b\n+1 key c\n\n@2.5 key d\n", "demo.txt:5: time goes backwards"},
        BadCase{"@x key a\n", "demo.txt:1: bad time \"@x\""},
        BadCase{"+-1 key a\n", "demo.txt:1: bad time \"+-1\""},
        BadCase{"@1\n", "demo.txt:1: missing command after \"@1\""},
        BadCase{"type\n", "demo.txt:1: usage: type TEXT"},
        BadCase{"type caf\xC3\xA9!\n", "demo.txt:1: cannot type \"\xC3\xA9\" on a US keyboard"},
        BadCase{"move 10\n", "demo.txt:1: usage: move X Y"},
        BadCase{"click 1 2 3\n", "demo.txt:1: usage: click X Y"},
        BadCase{"move -1 5\n", "demo.txt:1: bad coordinate \"-1\""},
        BadCase{"move 5 y\n", "demo.txt:1: bad coordinate \"y\""},
        BadCase{"click 640 10\n", "demo.txt:1: point (640, 10) is off the 640x480 screen"},
        BadCase{"move 0 480\n", "demo.txt:1: point (0, 480) is off the 640x480 screen"},
        BadCase{"down 1\n", "demo.txt:1: usage: down"},
        BadCase{"midi\n", "demo.txt:1: usage: midi HEX..."},
        BadCase{"midi 90 1ff\n", "demo.txt:1: bad byte \"1ff\""},
        BadCase{"midi 0x90\n", "demo.txt:1: bad byte \"0x90\""},
        BadCase{"disk C: eject\n", "demo.txt:1: bad drive \"C:\" (A: or B:)"},
        BadCase{"disk A: insert\n", "demo.txt:1: usage: disk A: insert DIR | disk A: eject"},
        BadCase{"disk A: eject now\n", "demo.txt:1: usage: disk A: insert DIR | disk A: eject"},
        BadCase{"disk A eject\n", "demo.txt:1: usage: disk A: insert DIR | disk A: eject"},
        BadCase{"shot screen.bmp\n", "demo.txt:1: usage: shot FILE.png"},
        BadCase{"shot\n", "demo.txt:1: usage: shot FILE.png"}),
    [](const auto& p) { return "case" + std::to_string(p.index); });

TEST(Script, LoadReadsAFileAndNamesItInErrors) {
    testing_pc::TempDir temp;
    const auto& dir = temp.path();
    auto good = (dir / "good.txt").string();
    auto bad = (dir / "bad.txt").string();
    // Each stream is a temporary, so its file is flushed and closed at the end of the statement,
    // before load_script opens it.
    std::ofstream(good) << "@0.5 key a\n";
    std::ofstream(bad) << "key a\nkey Foo\n";

    auto g = pc::load_script(good);
    ASSERT_TRUE(g.ok()) << g.error;
    ASSERT_EQ(g.commands.size(), 1u);
    EXPECT_EQ(g.commands[0].at, kSecond / 2);

    // Messages carry the path exactly as it was passed in, not just the file's name.
    EXPECT_EQ(pc::load_script(bad).error, bad + ":2: unknown key \"Foo\"");

    auto missing = (dir / "missing.txt").string();
    EXPECT_EQ(pc::load_script(missing).error,
              missing + ": cannot read the script (No such file or directory)");
    EXPECT_EQ(pc::load_script(dir.string()).error,
              dir.string() + ": cannot read the script (it is a folder)");
}

// Where a script comes from in a case of the limits' table: a file, a
// device, or a named pipe fed by a writer thread.
enum class Source { file, device, pipe, endless_pipe };

// One row of the limits' table. The text is a function, so a script of a megabyte is built only
// when its case runs. For a device it returns the path to open instead of any contents.
struct LimitCase {
    const char* what;
    Source source;
    std::function<std::string()> text;  // the file's or pipe's text (an endless pipe's: repeated)
    std::string error;                  // after the script's name; empty: the script is good
    std::size_t commands = 0;
};

// GoogleTest finds this by its name and argument type and prints the case's label in place of the
// struct's raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.what;
}

class ScriptLimits : public ::testing::TestWithParam<LimitCase> {};

// A line of `bytes` bytes before its newline: the command, then a comment.
std::string line_of(std::size_t bytes, const std::string& command) {
    // The resize pads the comment with "x", or cuts the line short if bytes is less than the
    // command and " #" need. The result is one byte longer than asked, for the newline.
    std::string line = command + " #";
    line.resize(bytes, 'x');
    return line + "\n";
}

// kScriptMaxBytes exactly: lines of the longest length, one shorter line,
// and a command last.
std::string largest_script() {
    const std::string last = "key a\n";
    // With the limits at 1048576 and 4096 bytes, 1048570 bytes remain to fill before the last
    // command. That takes 255 lines of 4097 bytes and one of 3835, newlines included.
    const std::size_t fill = pc::kScriptMaxBytes - last.size();
    const std::size_t longest = pc::kScriptMaxLineBytes + 1;  // with its newline
    std::string text;
    text.reserve(pc::kScriptMaxBytes + 1);
    for (std::size_t i = 0; i < fill / longest; ++i) text += line_of(longest - 1, "");
    // The remainder includes the newline, hence the 1 taken off. A remainder of 1 gives an empty
    // line, and a remainder of 0 must be skipped or the subtraction would wrap.
    if (fill % longest != 0) text += line_of(fill % longest - 1, "");
    return text + last;
}

// Writes text into the named pipe once, or again and again until the reader
// has gone (the write fails: SIGPIPE is blocked in this thread, and its
// pending one goes with the thread).
void feed_pipe(const std::string& path, const std::string& text, bool endless) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // Opening a pipe for writing waits until a reader opens the other end, which is why this runs
    // in a thread of its own beside load_script.
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    // An endless text is repeated to at least 64 KiB so that each write carries many copies. Only
    // whole copies are added, which keeps the lines intact where blocks meet: "key a\n" is taken
    // 10923 times, 65538 bytes.
    std::string block = text;
    while (endless && block.size() < (std::size_t{1} << 16)) block += text;
    do {
        std::size_t done = 0;
        while (done < block.size()) {
            // A write may take only part of the block, so the loop goes on from the bytes already
            // done.
            ssize_t n = ::write(fd, block.data() + done, block.size() - done);
            if (n <= 0) {
                // The break leaves only the inner loop; clearing the flag ends the outer one too.
                endless = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    } while (endless);
    ::close(fd);
}

TEST_P(ScriptLimits, AreEnforcedWhileReading) {
    const LimitCase& c = GetParam();
    testing_pc::TempDir temp;
    std::string path = (temp.path() / "limits.txt").string();
    std::thread writer;
    switch (c.source) {
        case Source::file:
            std::ofstream(path, std::ios::binary) << c.text();
            break;
        case Source::device:
            // A device is opened under its own path, and the file name in the temporary folder
            // goes unused.
            path = c.text();
            break;
        case Source::pipe:
        case Source::endless_pipe:
            // The pipe must exist before either side opens it. A skip here returns before the
            // writer has started, so there is no thread left to join.
            if (::mkfifo(path.c_str(), 0600) != 0) GTEST_SKIP() << "no named pipes here";
            writer = std::thread(feed_pipe, path, c.text(), c.source == Source::endless_pipe);
            break;
    }
    pc::ParsedScript s = pc::load_script(path);
    // The writer must be joined before its thread object is destroyed. An endless one stops only
    // when its write fails, so this returns only if load_script has closed its end of the pipe,
    // even after an error.
    if (writer.joinable()) writer.join();
    if (c.error.empty()) {
        EXPECT_TRUE(s.ok()) << s.error;
        EXPECT_EQ(s.commands.size(), c.commands);
    } else {
        // The expected text starts right after the path, with ":2" and the like where the message
        // names a line.
        EXPECT_EQ(s.error, path + c.error);
        EXPECT_TRUE(s.commands.empty());
    }
}

// The limits are written out as numbers here, so a change to either constant needs the same change
// in these texts. A line that is too long is reported with its number, which the cases put in
// front; a script that is too large has none.
const std::string kLineTooLong = ": longer than 4096 bytes, the most a script line may hold";
const std::string kTooLarge = ": larger than 1048576 bytes, the most a script may hold";

INSTANTIATE_TEST_SUITE_P(
    Bounds, ScriptLimits,
    ::testing::Values(
        LimitCase{"longest_line", Source::file,
                  [] { return "key a\n" + line_of(pc::kScriptMaxLineBytes, "key b"); }, "", 2},
        LimitCase{"line_one_byte_too_long", Source::file,
                  [] { return "key a\n" + line_of(pc::kScriptMaxLineBytes + 1, "key b"); },
                  ":2" + kLineTooLong},
        LimitCase{"last_line_too_long_without_newline", Source::file,
                  [] { return "key a\n" + std::string(pc::kScriptMaxLineBytes + 1, ' '); },
                  ":2" + kLineTooLong},
        LimitCase{"largest_script", Source::file, largest_script, "", 1},
        LimitCase{"one_byte_too_many", Source::file, [] { return largest_script() + "\n"; },
                  kTooLarge},
        LimitCase{"device_without_end", Source::device, [] { return std::string("/dev/zero"); },
                  ":1" + kLineTooLong},
        LimitCase{"pipe", Source::pipe, [] { return std::string("@0.5 key a\nkey b\n"); }, "", 2},
        LimitCase{"pipe_without_end", Source::endless_pipe, [] { return std::string("key a\n"); },
                  kTooLarge},
        LimitCase{"pipe_with_a_line_without_end", Source::endless_pipe,
                  [] { return std::string(1000, ' '); }, ":1" + kLineTooLong}),
    [](const auto& p) { return std::string(p.param.what); });

}  // namespace
