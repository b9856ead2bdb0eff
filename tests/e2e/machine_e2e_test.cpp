// The emulated PC as a program meets it through the host main: its command
// line, scripted keys and mouse, the timer during a child program, exits
// (reset, time limit, signals), bad settings and scripts, and determinism.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>

#include "../unit/temp_dir.h"
#include "run_program.h"

namespace {

using testing_e2e::read_file;
using testing_e2e::run_program;
using testing_e2e::RunResult;
using testing_e2e::write_file;

// getline drops the newline and reports no line after a final one, so text ending in a newline
// gives no empty last element, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Without a space, find gives npos and substr then returns the whole line.
std::string first_word(const std::string& line) {
    return line.substr(0, line.find(' '));
}

class MachineE2eTest : public ::testing::Test {
  protected:
    // Runs the test program with the fixture's temporary directory as the last argument. env is
    // taken by value, so the entries added here stay out of the caller's map, such as the const
    // cases of the tables below.
    RunResult run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {},
                  const std::string& script = "") {
        if (!script.empty()) {
            write_file(dir_.path() / "script.txt", script);
            env["ZELTAN_SCRIPT"] = (dir_.path() / "script.txt").string();
        }
        // Only a default: a test that sets its own limit keeps it.
        if (!env.count("ZELTAN_TIMEOUT")) env["ZELTAN_TIMEOUT"] = "120";
        return run_program(TESTPROG_PATH, args, env, dir_.path());
    }
    testing_pc::TempDir dir_;
};

TEST_F(MachineE2eTest, ProgramSeesItsFileInTheDosCurrentDirectoryAndDosPaths) {
    write_file(dir_.path() / "song.mid", "x");
    std::string host_song = (dir_.path() / "song.mid").string();
    RunResult r = run({"args", host_song, "plain"}, {{"ZELTAN_DRIVE_D", dir_.path().string()}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{"D:\\TESTPROG.EXE", "args", "D:\\SONG.MID", "plain"}));
}

TEST_F(MachineE2eTest, ScriptedKeysReachTheBiosAsScanAndAsciiPairs) {
    // Each word has the scan code in the high byte and the ASCII code in the low one: a is 1E61,
    // Up has no ASCII and gives 4800. Typing 1! gives 0231 and 0221, one key with two characters.
    // Esc must come last, since keys mode reads until it.
    RunResult r = run({"keys"}, {},
                      "@0.5 key a\nkey Z\n+0.1 key Up\nkey F10\nkey Ctrl+a\ntype 1!\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> words;
    // The second column is the BIOS tick count, which is left out of the comparison.
    for (const std::string& l : lines(r.out)) words.push_back(first_word(l));
    EXPECT_EQ(words, (std::vector<std::string>{"1E61", "2C5A", "4800", "4400", "1E01", "0231",
                                               "0221", "011B"}));
}

TEST_F(MachineE2eTest, SameScriptTwiceGivesTheSameTraceByteForByte) {
    std::string script = "@0.2 key a\n+0.3 key s\n+0.05 type hello\n@2 key Esc\n";
    std::string traces[2], outs[2];
    for (int i = 0; i < 2; ++i) {
        // A trace file for each run, so that the second run cannot overwrite the first.
        std::string trace = (dir_.path() / ("trace" + std::to_string(i))).string();
        RunResult r = run({"speaker"}, {{"ZELTAN_TRACE", trace}}, script);
        ASSERT_EQ(r.status, 0) << r.err;
        traces[i] = read_file(trace);
        outs[i] = r.out;
    }
    // One line for each of a, s and the five letters of hello; Esc leaves the loop before
    // printing.
    EXPECT_EQ(lines(outs[0]).size(), 7u);
    EXPECT_NE(traces[0].find(" speaker "), std::string::npos) << traces[0];
    // Speaker mode writes the key's scan code to FM register A0h, and the first key, a, has scan
    // code 1Eh.
    EXPECT_NE(traces[0].find(" opl a0 1e"), std::string::npos) << traces[0];
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_EQ(outs[0], outs[1]);
}

TEST_F(MachineE2eTest, BadInputStopsTheRunBeforeItStarts) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"bad setting",
         {{"ZELTAN_CLOCK", "fast"}},
         "",
         "ZELTAN_CLOCK=fast: accepted values are real, virtual"},
        {"bad script line", {}, "key a\n@1 key Foo\n", "script.txt:2: unknown key \"Foo\""},
    };
    for (const Case& c : cases) {
        RunResult r = run({"args"}, c.env, c.script);
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;  // the program never ran
    }
}

TEST_F(MachineE2eTest, HowARunEnds) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string script;
        int status;
        std::string err;
        // Whether the line printed by the function registered with atexit must appear in the
        // output; a reset must end the run without it.
        bool exit_functions;
    };
    const Case cases[] = {
        {"exit", {"exit", "5"}, {}, "", 5, "", true},
        {"Ctrl-Alt-Del resets the PC", {"wait"}, {}, "@1 key Ctrl+Alt+Del\n", 3, "reset", false},
        {"time limit", {"wait"}, {{"ZELTAN_TIMEOUT", "2"}}, "", 124, "ZELTAN_TIMEOUT", true},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args, c.env, c.script);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        // An empty err is found at position 0 of any text, so the plain exit case checks nothing
        // here.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out.find("exit functions ran") != std::string::npos, c.exit_functions)
            << c.what;
    }
}

TEST_F(MachineE2eTest, SignalsEndTheProgramThroughItsExitFunctions) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        RunResult r =
            run_program(TESTPROG_PATH, {"wait"}, {{"ZELTAN_CLOCK", "real"}}, dir_.path(), sig, 300);
        // The shell's convention for death by a signal: SIGINT, 2, gives 130.
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_NE(r.out.find("exit functions ran"), std::string::npos) << sig;
    }
}

TEST_F(MachineE2eTest, TimerKeepsInterruptingWhileAChildRuns) {
    RunResult r = run({"child", "/bin/sleep", "0.3"});
    ASSERT_EQ(r.status, 0) << r.err;
    unsigned status = 99, ticks = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "status %u ticks %u", &status, &ticks), 2) << r.out;
    EXPECT_EQ(status, 0u);
    // 0.3 * 18.2 is 5.46, so at least five whole ticks; the upper bound leaves room for a slow
    // child start.
    EXPECT_GE(ticks, 5u);  // 0.3 s at 18.2 a second
    EXPECT_LE(ticks, 30u);
}

TEST_F(MachineE2eTest, ScriptedClickReachesTheMouseHandler) {
    // One click makes three handler calls: move (event 1), left press (2, button state 1) and left
    // release (4). Mouse mode returns after the third; if one is missing, the short limit ends the
    // wait.
    RunResult r = run({"mouse", "3"}, {{"ZELTAN_TIMEOUT", "5"}}, "@0.5 click 100 200\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"mouse 1 0 100 200", "mouse 2 1 100 200",
                                                      "mouse 4 0 100 200"}));
}

TEST_F(MachineE2eTest, NoMouseDriverWhenTheSettingSaysNone) {
    // Mouse mode returns 1 when the INT 33h reset does not answer FFFFh.
    RunResult r = run({"mouse", "1"}, {{"ZELTAN_MOUSE", "none"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "no mouse\n");
}

}  // namespace
