// The real instmap run headless on the virtual clock with scripted keys:
// its start-up errors and exit status, the map file it saves (or does not),
// the moves and edits of its keys as the saved bytes show them, and its
// screen as screenshots show it.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../unit/file_size_limit.h"
#include "../unit/temp_dir.h"
#include "run_program.h"

namespace {

using testing_e2e::read_file;
using testing_e2e::run_program;
using testing_e2e::RunResult;
using testing_e2e::write_file;

using Rgb = std::vector<int>;

struct Image {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Rgb at(unsigned x, unsigned y) const {
        const unsigned char* p = &rgb[(y * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // The colours of the 8x8 cell at (column, row), from 1, of the 50-line mode.
    std::set<Rgb> cell(int column, int row) const {
        std::set<Rgb> colours;
        for (unsigned y = 0; y < 8; ++y) {
            for (unsigned x = 0; x < 8; ++x) {
                colours.insert(at((column - 1) * 8 + x, (row - 1) * 8 + y));
            }
        }
        return colours;
    }
    // The pixels of `cells` cells from (column, row) on.
    std::vector<unsigned char> cells(int column, int row, int count) const {
        std::vector<unsigned char> out;
        for (unsigned y = 0; y < 8; ++y) {
            const unsigned char* p = &rgb[(((row - 1) * 8 + y) * width + (column - 1) * 8) * 3];
            out.insert(out.end(), p, p + count * 8 * 3);
        }
        return out;
    }
};

Image read_png(const std::filesystem::path& path) {
    Image img;
    testing_e2e::read_png_rgb(path, img.width, img.height, img.rgb);
    return img;
}

// The text colours as the screen shows them (EGA palette).
const Rgb kBlack{0, 0, 0}, kBlue{0, 0, 170}, kCyan{0, 170, 170}, kLightCyan{85, 255, 255};
const Rgb kLightRed{255, 85, 85}, kYellow{255, 255, 85}, kWhite{255, 255, 255};

class InstmapE2eTest : public ::testing::Test {
  protected:
    // Runs instmap in the scratch folder with `keys` (script key names,
    // 50 ms apart from half a second on; "shot:NAME.png" takes a screenshot).
    RunResult run(const std::vector<std::string>& args, const std::string& keys,
                  std::map<std::string, std::string> env = {}) {
        std::istringstream in(keys);
        std::string script, key;
        const char* when = "@0.5 ";
        while (in >> key) {
            if (key.rfind("shot:", 0) == 0) {
                script += when + ("shot " + (dir_.path() / key.substr(5)).string()) + "\n";
            } else {
                script += when + ("key " + key) + "\n";
            }
            when = "+0.05 ";
        }
        write_file(script_path(), script);
        env["ZELTAN_SCRIPT"] = script_path().string();
        env["ZELTAN_TIMEOUT"] = "30";
        return run_program(INSTMAP_PATH, args, env, dir_.path());
    }
    std::filesystem::path script_path() const { return dir_.path() / "keys.scr"; }
    std::filesystem::path at(const std::string& name) const { return dir_.path() / name; }
    std::string map_bytes(const std::string& name = "INST.DAT") const {
        return read_file(at(name));
    }

    testing_pc::TempDir dir_;
};

// Bytes of a map file: `fill` everywhere but the entries (1-128) given.
std::string map_of(unsigned char fill, const std::map<int, unsigned char>& entries = {}) {
    std::string bytes(128, static_cast<char>(fill));
    for (auto [entry, value] : entries) bytes[entry - 1] = static_cast<char>(value);
    return bytes;
}

TEST_F(InstmapE2eTest, StartUpErrorsPrintTheirMessageAndEndWithStatus1) {
    std::filesystem::create_directory(at("nodata"));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* message;
        // How the host's line on standard error naming the cause ends (after
        // the folder it looked in); empty: no line.
        std::string cause = "";
    };
    const Case cases[] = {
        {"a name of two characters", {"AB"}, {}, "\nFile name too short !\n"},
        {"an empty name", {""}, {}, "\nFile name too short !\n"},
        {"a name of 80 characters",
         {std::string(76, 'A') + ".DAT"},
         {},
         "\nFile name too long !\n"},
        {"no INST.TXT here or on the data path",
         {},
         {{"ZELTAN_DATA", at("nodata").string()}},
         "Error opening file",
         "nor in the data folder " + at("nodata").string() +
             ": the program names cannot be shown, so instmap ends\n"},
        {"a map file that cannot be created", {"NOWHERE\\MAP.DAT"}, {}, "Error opening file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = run(c.args, "", c.env);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        if (c.cause.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind("instmap: INST.TXT not found in C:\\", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(" (" + dir_.path().string()), std::string::npos) << r.err;
            ASSERT_GE(r.err.size(), c.cause.size());
            EXPECT_EQ(r.err.substr(r.err.size() - c.cause.size()), c.cause);
        }
        EXPECT_FALSE(std::filesystem::exists(at("INST.DAT")));
    }
}

TEST_F(InstmapE2eTest, NoArgumentSavesInstDatAndALongerDosPathIsTaken) {
    RunResult r = run({}, "5 F10");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(map_bytes(), map_of(0, {{1, 5}}));

    // A path longer than 15 characters, into a folder of the current one.
    std::filesystem::create_directory(at("MAPFILES"));
    const std::string name = "MAPFILES\\MY_MAP01.DAT";
    r = run({name}, "7 F10");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(map_bytes("MAPFILES/MY_MAP01.DAT"), map_of(0, {{1, 7}}));
}

TEST_F(InstmapE2eTest, NewMapFileWantsAValidFirstValueAndSavesUnvisitedEntriesAsZero) {
    // On the empty first field Down, Esc, Tab and F10 do nothing.
    RunResult r = run({"NEW.DAT"}, "Down Esc Tab F10 5 Enter 9 F10");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(map_bytes("NEW.DAT"), map_of(0, {{1, 5}, {2, 9}}));
}

TEST_F(InstmapE2eTest, ShortMapFileSavesFFForTheMissingEntries) {
    write_file(at("INST.DAT"), std::string("\x0A\x14\x1E", 3));
    RunResult r = run({}, "F10");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(map_bytes(), map_of(0xFF, {{1, 10}, {2, 20}, {3, 30}}));
}

TEST_F(InstmapE2eTest, KeysMoveBetweenEntriesAndEditTheField) {
    // Entry 1 holds 100 (a full field), every other entry 1.
    const std::string start = map_of(1, {{1, 100}});
    std::string to_100 = "PgUp";  // 1 -> 87, then down 13 rows
    for (int i = 0; i < 13; ++i) to_100 += " Down";
    struct Case {
        const char* what;
        std::string keys;
        std::map<int, unsigned char> changed;
    };
    const Case cases[] = {
        {"three digits move on", "1 2 0 4 F10", {{1, 120}, {2, 4}}},
        {"2 0 0 is refused", "2 0 0 Del Del Del 4 Enter 4 F10", {{1, 4}, {2, 4}}},
        {"Up on 1 goes to 128", "Up 4 F10", {{128, 4}}},
        {"Down on 128 goes to 1", "Up 4 Down Right Right 5 F10", {{128, 4}, {1, 105}}},
        {"Tab on 100 goes to 14", to_100 + " 4 Tab 4 F10", {{100, 4}, {14, 4}}},
        {"PgDn on 100 goes to 14", to_100 + " PgDn 4 F10", {{14, 4}}},
        {"PgUp on 43 goes to 86", "PgDn Up PgUp 4 F10", {{86, 4}}},
        {"Left and Right stay inside the field",
         "Right Right Left Left Left Left Right 2 Enter Right Right Right 2 Enter F10",
         {{1, 120}, {2, 12}}},
        {"Right past the last character of a full field completes it",
         "Right Right Right 4 F10",
         {{2, 4}}},
        {"End on a full field completes it", "End 4 F10", {{2, 4}}},
        {"insert mode", "Down Ins 2 Enter F10", {{2, 21}}},
        {"Delete", "Right Del Enter F10", {{1, 10}}},
        {"Backspace", "Right Backspace 5 Enter F10", {{1, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(at("INST.DAT"), start);
        RunResult r = run({}, c.keys);
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<int, unsigned char> want = {{1, 100}};
        for (auto [entry, value] : c.changed) want[entry] = value;
        EXPECT_EQ(map_bytes(), map_of(1, want));
    }
}

TEST_F(InstmapE2eTest, EscWritesNothing) {
    const std::string start = map_of(3);
    write_file(at("INST.DAT"), start);
    RunResult r = run({}, "5 Down 6 Esc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(map_bytes(), start);

    // A new map file stays as start-up created it: empty.
    r = run({"EMPTY.DAT"}, "5 Esc");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(at("EMPTY.DAT")));
    EXPECT_EQ(map_bytes("EMPTY.DAT"), "");
}

TEST_F(InstmapE2eTest, MapFileThatCannotBeWrittenIsReportedAndLeftAlone) {
    const std::string start = map_of(2);
    write_file(at("INST.DAT"), start);
    ::chmod(at("INST.DAT").c_str(), 0444);
    RunResult r = run({}, "5 F10");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Error opening file"), std::string::npos) << r.out;
    EXPECT_EQ(map_bytes(), start);
}

// The save truncated INST.DAT before writing it: on a full disk (a file size
// limit stands in for one) it left an empty map. The old map now stays as it
// was, the message line is the program's own and stderr names the cause; a
// save with room writes the new map, and neither leaves another file.
TEST_F(InstmapE2eTest, SaveThatTheDiskDoesNotTakeLeavesTheOldMap) {
    const std::string start = map_of(2);
    write_file(at("INST.DAT"), start);
    RunResult r;
    {
        testing_pc::FileSizeLimit full(100);
        r = run({}, "5 F10");
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Error opening file"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, std::string("instmap: INST.DAT: ") + std::strerror(EFBIG) + "\n");
    EXPECT_EQ(map_bytes(), start);

    r = run({}, "5 F10");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(map_bytes(), map_of(2, {{1, 5}}));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"INST.DAT", "keys.scr"}));
}

TEST_F(InstmapE2eTest, FewerLabelsThanProgramsRepeatTheLastOne) {
    write_file(at("INST.TXT"), "Flute\nOboe\nHarp\n");
    write_file(at("INST.DAT"), map_of(1));
    RunResult r = run({}, "shot:labels.png Esc");
    ASSERT_EQ(r.status, 0) << r.err;
    Image img = read_png(at("labels.png"));
    ASSERT_EQ(img.width, 640u);
    const auto harp = img.cells(5, 4, 18);   // entry 3
    EXPECT_EQ(img.cells(5, 5, 18), harp);    // entry 4
    EXPECT_EQ(img.cells(31, 2, 18), harp);   // entry 44
    EXPECT_EQ(img.cells(58, 43, 18), harp);  // entry 128
    EXPECT_NE(img.cells(5, 3, 18), harp);    // entry 2: Oboe
}

TEST_F(InstmapE2eTest, ScreenShowsColumnsColoursTitleBoxAndShadow) {
    write_file(at("INST.DAT"), map_of(1));
    RunResult r = run({}, "shot:screen.png Esc");
    ASSERT_EQ(r.status, 0) << r.err;
    Image img = read_png(at("screen.png"));
    ASSERT_EQ(img.width, 640u);
    ASSERT_EQ(img.height, 400u);
    using Colours = std::set<Rgb>;
    struct Case {
        const char* what;
        int column, row;
        Colours colours;
    };
    const Case cases[] = {
        {"background", 1, 1, {kBlue}},
        {"entry 1's number", 3, 2, {kBlue, kWhite}},
        {"entry 1's label", 5, 2, {kBlue, kYellow}},
        {"entry 1's value while edited", 24, 2, {kBlue, kLightCyan}},
        {"entry 1's free field cell", 25, 2, {kBlue, kLightCyan}},
        {"entry 2's value", 24, 3, {kBlue, kCyan}},
        {"entry 2's free field cell", 26, 3, {kBlue, kCyan}},
        {"first separator", 27, 3, {kBlue, kLightRed}},
        {"entry 44's number", 28, 2, {kBlue, kWhite}},
        {"second column's field", 50, 3, {kBlue, kCyan}},
        {"second separator", 53, 44, {kBlue, kLightRed}},
        {"entry 100's number", 54, 15, {kBlue, kWhite}},
        {"third separator", 80, 2, {kBlue, kLightRed}},
        {"no entry 129", 77, 44, {kBlue}},
        {"box corner", 3, 46, {kBlue, kWhite}},
        {"box edge", 40, 48, {kBlue, kWhite}},
        {"box inside", 70, 47, {kBlue}},
        {"title", 5, 47, {kBlue, kYellow}},
        {"shadow right of the box", 78, 47, {kBlack}},
        {"shadow corner", 79, 49, {kBlack}},
        {"shadow below the box", 5, 49, {kBlack}},
        {"left of the shadow", 4, 49, {kBlue}},
        {"above the right shadow", 78, 46, {kBlue}},
        {"right of the shadow", 80, 48, {kBlue}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(img.cell(c.column, c.row), c.colours) << c.what;
    }
}

// By default instmap takes the terminal it was started from (a tmux pane
// here): its screen on the alternate screen, keys typed there, the
// terminal's own screen back at the end.
using testing_e2e::shell_output;

TEST_F(InstmapE2eTest, RunsInTheTerminalItWasStartedFrom) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
    }
    write_file(at("INST.DAT"), map_of(1));
    // The server and what it runs see the fixed environment of the tests'
    // programs, not the machine's (its SHELL among them).
    const std::string tmux =
        testing_e2e::in_fixed_environment("tmux -L instmap-e2e-" + std::to_string(::getpid())) +
        " ";
    const std::string command =
        "cd '" + dir_.path().string() +
        "' && env -u ZELTAN_DISPLAY ZELTAN_AUDIO=none ZELTAN_MIDI_OUT=none " + INSTMAP_PATH +
        "; echo STATUS=$?; sleep 60";
    shell_output(tmux + "-f /dev/null start-server \\; set -g default-shell /bin/sh \\; " +
                 "new-session -d -x 80 -y 50 \"" + command + "\" 2>&1");
    auto wait_for = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (shell_output(tmux + "capture-pane -p -J").find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    auto alternate_on = [&] {
        return shell_output(tmux + "display -p '#{alternate_on}'").rfind("1", 0) == 0;
    };
    EXPECT_TRUE(wait_for("INSTRUMENTS MAPPING PROGRAM")) << shell_output(tmux + "capture-pane -p");
    EXPECT_TRUE(wait_for("128-"));
    EXPECT_TRUE(alternate_on());
    shell_output(tmux + "send-keys 4");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shell_output(tmux + "send-keys F10");
    EXPECT_TRUE(wait_for("STATUS=0")) << shell_output(tmux + "capture-pane -p");
    EXPECT_FALSE(alternate_on());
    shell_output(tmux + "kill-server 2>/dev/null");
    EXPECT_EQ(map_bytes(), map_of(1, {{1, 4}}));
}

}  // namespace
