// The terminal front end in a real pseudo-terminal (tmux): the 50-line
// screen with its box characters and colours, keys typed in the terminal
// arriving as the PC's keys, a terminal too small, and the terminal put back
// after every way the run can end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"

namespace {

bool have_tmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

using testing_e2e::shell_output;
const auto& run_output = shell_output;

using testing_e2e::shell_quoted;

// A cell of a captured pane: its character (UTF-8) and SGR colours (39 and
// 49 for the terminal's defaults).
struct Cell {
    std::string ch;
    int fg = 39, bg = 49;
};

// Parses `capture-pane -p -e` output, where colours carry over lines.
std::vector<std::vector<Cell>> parse_capture(const std::string& text) {
    std::vector<std::vector<Cell>> rows(1);
    int fg = 39, bg = 49;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            rows.emplace_back();
            ++i;
        } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = text.find_first_of("ABCDEFGHJKSTfmhlnsu", i + 2);
            if (end == std::string::npos) break;
            if (text[end] == 'm') {
                std::string params = text.substr(i + 2, end - i - 2);
                if (params.empty()) params = "0";
                std::size_t at = 0;
                while (at <= params.size()) {
                    std::size_t semi = params.find(';', at);
                    if (semi == std::string::npos) semi = params.size();
                    int p = std::atoi(params.substr(at, semi - at).c_str());
                    if (p == 0) fg = 39, bg = 49;
                    if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97) || p == 39) fg = p;
                    if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107) || p == 49) bg = p;
                    at = semi + 1;
                }
            }
            i = end + 1;
        } else {
            std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            rows.back().push_back({text.substr(i, len), fg, bg});
            i += len;
        }
    }
    return rows;
}

// A tmux server of its own running one command in a pane.
class Tmux {
  public:
    Tmux(const std::string& command, int width, int height)
        : socket_("zeltan-term-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)) {
        // /bin/sh runs the command: a shell that leaves the terminal's modes
        // as the program left them, whatever ended it.
        tmux("-f /dev/null start-server \\; set -g default-shell /bin/sh \\; new-session -d -x " +
             std::to_string(width) + " -y " + std::to_string(height) + " " + shell_quoted(command));
    }
    ~Tmux() { tmux("kill-server"); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // The server and what it runs see the fixed environment of the tests'
    // programs, not the machine's.
    std::string tmux(const std::string& args) {
        return run_output(testing_e2e::in_fixed_environment("tmux -L " + socket_ + " " + args) +
                          " 2>/dev/null");
    }
    std::string capture(bool escapes = false) {
        // Plain: wrapped lines joined; with escapes: one line per row.
        return tmux(std::string("capture-pane -p -N") + (escapes ? " -e" : " -J"));
    }
    void send(const std::string& keys) { tmux("send-keys " + keys); }
    bool alternate_on() { return tmux("display -p '#{alternate_on}'").rfind("1", 0) == 0; }
    // Waits up to 10 s for the pane to show `text`.
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    static inline int counter_ = 0;
    std::string socket_;
};

// The test program in conio mode, then what the shell sees of the terminal.
std::string conio_command(const std::string& pid_file = "") {
    std::string run =
        "exec env ZELTAN_DISPLAY=terminal ZELTAN_CLOCK=real ZELTAN_AUDIO=none "
        "ZELTAN_MIDI_OUT=none " TESTPROG_PATH " conio";
    std::string inner = pid_file.empty() ? run : "echo $$ > " + pid_file + "; " + run;
    return "sh -c " + shell_quoted(inner) + "; stty -a; echo DONE; sleep 60";
}

// `word` stands alone in text (so "-icanon" is not "icanon").
bool has_word(const std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool starts = at == 0 || text[at - 1] == ' ' || text[at - 1] == '\n';
        std::size_t end = at + word.size();
        bool ends = end == text.size() || text[end] == ' ' || text[end] == '\n';
        if (starts && ends) return true;
    }
    return false;
}

// After the run: canonical mode, echo and signals back, the main screen shown.
void expect_terminal_restored(Tmux& t) {
    ASSERT_TRUE(t.wait_for("DONE")) << t.capture();
    std::string pane = t.capture();
    for (const char* flag : {"icanon", "echo", "isig", "icrnl", "opost"})
        EXPECT_TRUE(has_word(pane, flag)) << flag << "\n" << pane;
    EXPECT_FALSE(t.alternate_on());
}

#define SKIP_WITHOUT_TMUX() \
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)"

TEST(TerminalE2eTest, FiftyLineScreenShowsBoxCharactersInTheirColours) {
    SKIP_WITHOUT_TMUX();
    Tmux t(conio_command(), 80, 50);
    ASSERT_TRUE(t.wait_for("READY")) << t.capture();
    EXPECT_TRUE(t.alternate_on());
    auto rows = parse_capture(t.capture(true));
    ASSERT_GE(rows.size(), 50u);
    struct Expect {
        int row, col;
        const char* ch;
        int fg, bg;
    };
    const Expect cells[] = {
        {2, 4, "\u250C", 93, 44},  {2, 5, "\u2500", 93, 44},   {2, 43, "\u2510", 93, 44},
        {11, 4, "\u2514", 93, 44}, {11, 43, "\u2518", 93, 44}, {5, 4, "\u2502", 91, 44},
        {5, 43, "\u2502", 91, 44}, {3, 6, "K", 97, 41},        {3, 11, " ", 37, 44},
        {49, 0, "R", 93, 44},      {20, 60, " ", 37, 44},
    };
    for (const Expect& e : cells) {
        ASSERT_GT(rows[static_cast<std::size_t>(e.row)].size(), static_cast<std::size_t>(e.col));
        const Cell& c = rows[static_cast<std::size_t>(e.row)][static_cast<std::size_t>(e.col)];
        EXPECT_EQ(c.ch, e.ch) << e.row << "," << e.col;
        EXPECT_EQ(c.fg, e.fg) << e.row << "," << e.col;
        EXPECT_EQ(c.bg, e.bg) << e.row << "," << e.col;
    }
    t.send("Escape");
    expect_terminal_restored(t);
}

TEST(TerminalE2eTest, TerminalKeysArriveAsPcKeys) {
    SKIP_WITHOUT_TMUX();
    Tmux t(conio_command(), 80, 50);
    ASSERT_TRUE(t.wait_for("READY")) << t.capture();
    t.send("Up Down Left Right Home End PPage NPage IC DC");
    t.send("F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12");
    t.send("Tab BTab Enter BSpace C-a C-c M-x a Z");
    ASSERT_TRUE(t.wait_for("2C5A")) << t.capture();  // all in: the lone Esc comes after
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    t.send("Escape");
    ASSERT_TRUE(t.wait_for("keys ")) << t.capture();
    std::string pane = t.capture();
    EXPECT_NE(pane.find("keys 4800 5000 4B00 4D00 4700 4F00 4900 5100 5200 5300 "
                        "3B00 3C00 3D00 3E00 3F00 4000 4100 4200 4300 4400 8500 8600 "
                        "0F09 0F00 1C0D 0E08 1E01 2E03 2D00 1E61 2C5A 011B"),
              std::string::npos)
        << pane;
    expect_terminal_restored(t);
}

TEST(TerminalE2eTest, SmallTerminalSaysSoAndTheScreenComesOnResize) {
    SKIP_WITHOUT_TMUX();
    Tmux t(conio_command(), 70, 30);
    ASSERT_TRUE(t.wait_for("80 x 50")) << t.capture();
    EXPECT_EQ(t.capture().find("KEYS"), std::string::npos);
    t.tmux("resize-window -x 80 -y 50");
    ASSERT_TRUE(t.wait_for("READY")) << t.capture();
    EXPECT_NE(t.capture().find("\u250C\u2500\u2500"), std::string::npos);
    t.send("Escape");
    expect_terminal_restored(t);
}

// Runs the test program in conio mode in a pane of its own, sends it `sig`
// once its screen is up, and checks the terminal is put back.
void signal_conio_program(int sig) {
    std::filesystem::path pid_file =
        std::filesystem::temp_directory_path() / ("zeltan-term-pid-" + std::to_string(::getpid()));
    std::filesystem::remove(pid_file);
    Tmux t(conio_command(pid_file.string()), 80, 50);
    ASSERT_TRUE(t.wait_for("READY")) << t.capture();
    int pid = 0;
    std::ifstream(pid_file) >> pid;
    std::filesystem::remove(pid_file);
    ASSERT_GT(pid, 0);
    ::kill(pid, sig);
    expect_terminal_restored(t);
    EXPECT_EQ(t.tmux("display -p '#{cursor_flag}'").substr(0, 1), "1") << "cursor hidden";
}

// A close request (SIGTERM, SIGINT from outside) ends the program through
// its exit path; a crash restores the terminal in its handler.
TEST(TerminalE2eTest, TerminalRestoredWhenSignalsEndTheRun) {
    SKIP_WITHOUT_TMUX();
    for (int sig : {SIGTERM, SIGINT, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(sig);
        signal_conio_program(sig);
    }
}

// SIGQUIT once took the default action: a core dump, with the terminal left
// in the alternate screen, its cursor hidden and its modes raw. It ends the
// run as SIGTERM does.
TEST(TerminalE2eTest, SigquitLeavesNoAlternateScreenNorHiddenCursor) {
    SKIP_WITHOUT_TMUX();
    signal_conio_program(SIGQUIT);
}

}  // namespace

namespace {

// A child program started by the player owns the terminal: it sees the
// user's own modes and gets what is typed, and the player gets its keys
// back afterwards.
TEST(TerminalE2eTest, ChildProgramGetsTheTerminalInTheUsersModes) {
    SKIP_WITHOUT_TMUX();
    std::string child =
        "stty -a | tr ' ' '\\n' | grep -x -e icanon -e -icanon; echo TYPE; read line; echo GOT "
        "$line";
    std::string run = "exec env ZELTAN_DISPLAY=terminal ZELTAN_CLOCK=real " TESTPROG_PATH
                      " child /bin/sh -c " +
                      shell_quoted(child);
    Tmux t("sh -c " + shell_quoted(run) + "; echo DONE; sleep 60", 80, 25);
    ASSERT_TRUE(t.wait_for("TYPE")) << t.capture();
    t.send("hello Enter");
    ASSERT_TRUE(t.wait_for("DONE")) << t.capture();
    std::string pane = t.capture();
    EXPECT_TRUE(has_word(pane, "icanon")) << pane;
    EXPECT_NE(pane.find("GOT hello"), std::string::npos) << pane;
    EXPECT_NE(pane.find("status 0 ticks"), std::string::npos) << pane;
}

}  // namespace

namespace {

// The player run in the terminal, ended by a signal while it plays a song:
// its own shut-down prints the closing line, and the terminal is as the
// user had it.
TEST(TerminalE2eTest, PlayerEndedByASignalLeavesTheTerminalSane) {
    SKIP_WITHOUT_TMUX();
    // A folder DOS names as it is, for the playlist's path.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("T" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // One note of ten seconds, on channel 1.
    std::ofstream(dir / "LONG.MID", std::ios::binary)
        << std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14)
        << std::string("MTrk\0\0\0\x0d\0\x90\x3c\x40\x8f\0\x80\x3c\0\0\xff\x2f\0", 21);
    std::ofstream(dir / "script.txt") << "@0.5 key l\n+0.3 key s\n+0.3 key Enter\n@60 key x\n";
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        std::filesystem::path pid_file = dir / "pid";
        std::filesystem::remove(pid_file);
        std::string run = "cd " + shell_quoted(dir.string()) + "; echo $$ > pid; " +
                          "exec env ZELTAN_DISPLAY=terminal ZELTAN_CLOCK=real ZELTAN_AUDIO=none "
                          "ZELTAN_MIDI_OUT=none ZELTAN_SCRIPT=script.txt ZELTAN_TIMEOUT=60 " +
                          ZELTAN_PATH + " 3 1";
        Tmux t("sh -c " + shell_quoted(run) + "; stty -a; echo DONE; sleep 60", 80, 25);
        ASSERT_TRUE(t.wait_for("graphics mode")) << t.capture();
        int pid = 0;
        std::ifstream(pid_file) >> pid;
        ASSERT_GT(pid, 0);
        // The song plays from about 1.2 s (later in a sanitizer build, whose
        // start-up in the terminal takes some seconds of real time).
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ::kill(pid, sig);
        expect_terminal_restored(t);
        EXPECT_NE(t.capture().find("Thank you for using Zeltan"), std::string::npos) << t.capture();
        EXPECT_FALSE(std::filesystem::exists(dir / "SONGS.LST"));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

const char* const kClosingTitle =
    "Thank you for using Zeltan  Standard MIDI File Player  for the PC";

// The player quit with Esc in a terminal, on the virtual clock: the title
// of the closing line rolls up 10 ms a step (some 25 s of machine time),
// and a key pressed meanwhile shows the rest at once. The run may take
// only 0.3 s of machine time after that key; without one, the time limit
// (a close request) ends the roll.
TEST(TerminalE2eTest, KeyDuringTheClosingRollEndsItAtOnce) {
    SKIP_WITHOUT_TMUX();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("R" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* what;
        const char* script;
        const char* status;  // what the shell saw
    };
    const Case cases[] = {
        {"a key during the roll", "@0.5 key Esc\n@1.0 key x\n", "STATUS 0"},
        {"no key: the roll goes on", "@0.5 key Esc\n", "STATUS 124"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir / "script.txt") << c.script;
        std::string run = "cd " + shell_quoted(dir.string()) +
                          "; env ZELTAN_DISPLAY=none ZELTAN_CLOCK=virtual ZELTAN_AUDIO=none "
                          "ZELTAN_MIDI_OUT=none ZELTAN_SCRIPT=script.txt ZELTAN_TIMEOUT=1.3 " +
                          ZELTAN_PATH + " 2 0; echo STATUS $?";
        Tmux t("sh -c " + shell_quoted(run) + "; sleep 60", 80, 25);
        ASSERT_TRUE(t.wait_for("STATUS")) << t.capture();
        std::string pane = t.capture();
        EXPECT_NE(pane.find(c.status), std::string::npos) << pane;
        EXPECT_NE(pane.find(std::string(kClosingTitle) + "\n"), std::string::npos) << pane;
    }
    std::filesystem::remove_all(dir);
}

// A close request (SIGTERM here, as from a window closed) during the roll
// ends it too: the whole title, then the shell's prompt, long before the
// roll would have ended (some 25 s after Esc).
TEST(TerminalE2eTest, CloseRequestDuringTheClosingRollEndsItAtOnce) {
    SKIP_WITHOUT_TMUX();
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("Q" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "script.txt") << "@0.5 key Esc\n";
    std::string run = "cd " + shell_quoted(dir.string()) + "; echo $$ > pid; " +
                      "exec env ZELTAN_DISPLAY=none ZELTAN_CLOCK=real ZELTAN_AUDIO=none "
                      "ZELTAN_MIDI_OUT=none ZELTAN_SCRIPT=script.txt ZELTAN_TIMEOUT=60 " +
                      ZELTAN_PATH + " 2 0";
    Tmux t("sh -c " + shell_quoted(run) + "; echo STATUS $?; sleep 60", 80, 25);
    ASSERT_TRUE(t.wait_for("Thank you for using ")) << t.capture();
    int pid = 0;
    std::ifstream(dir / "pid") >> pid;
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(t.wait_for("STATUS")) << t.capture();
    std::string pane = t.capture();
    EXPECT_NE(pane.find(std::string(kClosingTitle) + "\n"), std::string::npos) << pane;
    EXPECT_NE(pane.find("STATUS 0"), std::string::npos) << pane;
    std::filesystem::remove_all(dir);
}

}  // namespace
