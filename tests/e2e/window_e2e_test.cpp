// The window front end as a user meets it, on a virtual X server of the
// test's own: the window appears when the program sets a graphics mode and
// shows its picture, keys and clicks reach the program (quick clicks too),
// F11 and Alt+Enter switch full screen, Print Screen saves shots through
// the BIOS, the window hides on mode 03h, and closing it ends the program
// through its exit functions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "../unit/temp_dir.h"
#include "fake_window_manager.h"
#include "run_program.h"
#include "virtual_display.h"

namespace {

using testing_e2e::read_file;
using testing_e2e::run_program;
using testing_e2e::running_output_path;
using testing_e2e::RunResult;
using testing_e2e::VirtualDisplay;
using testing_e2e::WindowId;
using testing_e2e::write_file;

constexpr auto kWaitLimit = std::chrono::seconds(20);

bool wait_for(const std::function<bool()>& condition) {
    auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

bool on_path(const std::string& program) {
    return !testing_e2e::find_on_path(program).empty();
}

// The keys the test program reported ("key XXXX" lines), in order.
std::vector<std::string> keys_printed(const std::string& out) {
    std::vector<std::string> keys;
    std::istringstream lines(out);
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("key ", 0) == 0) keys.push_back(l.substr(4));
    }
    return keys;
}

class WindowE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        if (!on_path("xdotool"))
            GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
        std::string why;
        ASSERT_TRUE(x_.start(why)) << why;
    }

    // Starts the program in its window; the result comes when it ends.
    std::future<RunResult> start(const std::vector<std::string>& args) {
        return start(TESTPROG_PATH, args, {}, dir_.path());
    }
    std::future<RunResult> start(const std::string& program, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& more_env,
                                 const std::filesystem::path& cwd) {
        std::map<std::string, std::string> env{{"ZELTAN_DISPLAY", "window"},
                                               {"ZELTAN_CLOCK", "real"},
                                               {"ZELTAN_TIMEOUT", "60"},
                                               {"DISPLAY", x_.name()},
                                               // SDL's video with X11, D-Bus and Mesa
                                               // leaves allocations behind at exit that a
                                               // sanitizer build would fail the run for.
                                               {"ASAN_OPTIONS", "detect_leaks=0"}};
        for (const auto& [k, v] : more_env) env[k] = v;
        return std::async(std::launch::async, [program, args, env, cwd] {
            return run_program(program, args, env, cwd);
        });
    }

    std::string output() const { return read_file(running_output_path(dir_.path())); }
    bool printed(const std::string& line) const {
        return output().find(line + "\n") != std::string::npos;
    }
    bool wait_printed(const std::string& line) const {
        return wait_for([&] { return printed(line); });
    }

    WindowId wait_window(const std::string& title = "testprog") const {
        std::optional<WindowId> w;
        wait_for([&] { return (w = x_.find_window(title)).has_value(); });
        return w.value_or(0);
    }

    void xdotool(const std::string& args) const {
        std::string cmd = "DISPLAY=" + x_.name() + " xdotool " + args;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    VirtualDisplay x_;
    testing_pc::TempDir dir_;
};

TEST_F(WindowE2eTest, GraphicsModeShowsTheWindowThatTakesKeysClicksAndShotsAndHidesOnTextMode) {
    write_file(dir_.path() / "ZELTAN01.PNG", "keep");
    auto run = start({"gfx"});
    WindowId w = wait_window();
    ASSERT_NE(w, 0u) << "no window appeared; output:\n" << output();
    std::string win = std::to_string(w);

    // The program's white box, 80x100 pixels, at the window's integer scale
    // and nothing else lit. A frame shown while the program is still drawing
    // the box holds part of it, so the test waits for the whole box.
    VirtualDisplay::Picture p;
    long scale = 0;
    auto whole_box = [&] {
        p = x_.look_at(w);
        scale = std::min(p.width / 640, p.height / 480);
        return scale >= 1 && p.white == 80 * 100 * scale * scale;
    };
    ASSERT_TRUE(wait_for(whole_box))
        << "the window shows " << p.white << " white pixels at " << p.width << "x" << p.height;
    EXPECT_EQ(p.lit, p.white);

    ASSERT_TRUE(wait_printed("ready"));
    xdotool("mousemove --window " + win + " 320 240");
    struct KeyCase {
        const char* keys;  // xdotool's names
        const char* word;  // INT 16h's scan code and character
    };
    for (const KeyCase& k :
         {KeyCase{"a", "1E61"}, KeyCase{"shift+z", "2C5A"}, KeyCase{"Up", "4800"},
          KeyCase{"F10", "4400"}, KeyCase{"KP_Enter", "1C0D"}}) {
        xdotool(std::string("key ") + k.keys);
        EXPECT_TRUE(wait_printed(std::string("key ") + k.word)) << k.keys << "\n" << output();
    }

    // Clicks at window pixels: at scale 1 they are screen pixels.
    if (scale == 1) {
        xdotool("mousemove --window " + win + " 100 50 click 1");
        EXPECT_TRUE(wait_printed("mouse 2 1 100 50")) << output();
        EXPECT_TRUE(wait_printed("mouse 4 0 100 50")) << output();
        xdotool("mousemove --window " + win + " 200 300 click 3");
        EXPECT_TRUE(wait_printed("mouse 8 2 200 300")) << output();
        EXPECT_TRUE(wait_printed("mouse 16 0 200 300")) << output();
    }
    // A wider window: the picture sits between bars, and a click on a bar
    // is the nearest screen edge.
    xdotool("windowmove " + win + " 0 0 windowsize " + win + " 1000 600");
    ASSERT_TRUE(wait_for([&] { return x_.look_at(w).width == 1000; }));
    xdotool("mousemove --window " + win + " 280 110 click 1");  // (180, 60) + (100, 50)
    EXPECT_TRUE(wait_printed("mouse 2 1 100 50")) << output();
    xdotool("mousemove --window " + win + " 990 5 click 1");
    EXPECT_TRUE(wait_printed("mouse 2 1 639 0")) << output();

    // Print Screen goes to the PC, whose BIOS has the host save the screen
    // under a fresh name; the program gets no key for it.
    xdotool("key Print");
    EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(dir_.path() / "ZELTAN02.PNG"); }));
    EXPECT_EQ(read_file(dir_.path() / "ZELTAN01.PNG"), "keep");
    EXPECT_TRUE(wait_for([&] {
        return read_file(dir_.path() / "ZELTAN02.PNG").substr(0, 8) == "\x89PNG\r\n\x1a\n";
    }));

    xdotool("key Escape");
    ASSERT_TRUE(wait_printed("text mode")) << output();
    EXPECT_TRUE(wait_for([&] { return !x_.find_window("testprog"); }))
        << "the window stays on mode 03h";
    RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    // Every key but Print Screen reached the program, once.
    EXPECT_EQ(keys_printed(r.out),
              (std::vector<std::string>{"1E61", "2C5A", "4800", "4400", "1C0D", "011B"}));
    EXPECT_NE(r.out.find("exit functions ran\n"), std::string::npos) << r.out;
}

// F11 and Alt+Enter switch full screen and back: the picture at an
// integer scale between black bars; neither key reaches the program.
TEST_F(WindowE2eTest, FullScreenKeysSwitchTheWindowAndKeepThePictureWhole) {
    testing_e2e::FakeWindowManager manager;
    std::string why;
    ASSERT_TRUE(manager.start(x_.name(), why)) << why;
    auto run = start({"gfx"});
    WindowId w = wait_window();
    ASSERT_NE(w, 0u) << "no window appeared; output:\n" << output();
    ASSERT_TRUE(wait_printed("ready"));
    std::string win = std::to_string(w);
    VirtualDisplay::Picture windowed;
    ASSERT_TRUE(wait_for([&] { return (windowed = x_.look_at(w)).white > 0; }));
    xdotool("mousemove --window " + win + " 10 10");
    for (const char* keys : {"F11", "alt+Return", "alt+KP_Enter", "F11"}) {
        SCOPED_TRACE(keys);
        bool to_full = x_.look_at(w).width != 1024;
        xdotool(std::string("key ") + keys);
        VirtualDisplay::Picture p;
        ASSERT_TRUE(wait_for([&] {
            p = x_.look_at(w);
            return to_full ? p.width == 1024 && p.height == 768
                           : p.width == windowed.width && p.height == windowed.height;
        })) << p.width
            << "x" << p.height;
        // The screen is 1024x768: scale 1, the box whole, the bars black.
        ASSERT_TRUE(wait_for([&] { return (p = x_.look_at(w)).white == 80 * 100; })) << p.white;
        EXPECT_EQ(p.lit, p.white);
    }
    xdotool("key Escape");
    RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(keys_printed(r.out), (std::vector<std::string>{"011B"}));
}

// Quick clicks, each press and release sent together: the program, which
// reads the button as its handler recorded it, sees every one.
TEST_F(WindowE2eTest, QuickClicksAreNotLost) {
    auto run = start({"clicks"});
    WindowId w = wait_window();
    ASSERT_NE(w, 0u) << "no window appeared; output:\n" << output();
    ASSERT_TRUE(wait_printed("ready"));
    std::string win = std::to_string(w);
    constexpr int kClicks = 20;
    xdotool("mousemove --window " + win + " 320 240 click --repeat " + std::to_string(kClicks) +
            " --delay 60 1");
    EXPECT_TRUE(wait_printed("click " + std::to_string(kClicks))) << output();
    xdotool("key Escape");
    RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("click " + std::to_string(kClicks + 1)), std::string::npos) << r.out;
}

TEST_F(WindowE2eTest, ClosingTheWindowEndsTheProgramThroughItsExitFunctions) {
    auto run = start({"gfx"});
    WindowId w = wait_window();
    ASSERT_NE(w, 0u) << "no window appeared; output:\n" << output();
    ASSERT_TRUE(wait_printed("ready"));
    x_.send_close(w);
    ASSERT_EQ(run.wait_for(kWaitLimit), std::future_status::ready) << "still running after close";
    RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("exit functions ran\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("text mode"), std::string::npos) << r.out;
}

TEST_F(WindowE2eTest, WindowHidesWhileAChildProgramHasTheTerminal) {
    auto run = start({"gfx", "/bin/sleep", "1.5"});
    WindowId w = wait_window();
    ASSERT_NE(w, 0u) << "no window appeared; output:\n" << output();
    ASSERT_TRUE(wait_printed("ready"));
    xdotool("mousemove --window " + std::to_string(w) + " 320 240 key c");
    EXPECT_TRUE(wait_for([&] { return !x_.find_window("testprog") || printed("child 0"); }));
    EXPECT_FALSE(printed("child 0")) << "the window stayed while the child ran";
    ASSERT_TRUE(wait_printed("child 0")) << output();
    std::optional<WindowId> back;
    ASSERT_TRUE(wait_for([&] { return (back = x_.find_window("testprog")).has_value(); }))
        << "no window after the child ended";
    x_.send_close(*back);
    RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
}

// The player's window closed while idle and while a song plays: its own
// shut-down, status 0, the closing line, no playlist or track file left.
TEST_F(WindowE2eTest, ClosingThePlayersWindowEndsItCleanly) {
    // A folder DOS names as it is (no alias that a folder made beside it
    // could take over): the playlist keeps its DOS path.
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("W" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // One note of ten seconds, on channel 1.
    const std::string song = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) +
                             std::string(
                                 "MTrk\0\0\0\x0d\0\x90\x3c\x40\x8f\0\x80\x3c\0"
                                 "\0\xff\x2f\0",
                                 21);
    write_file(dir / "LONG.MID", song);
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "idle");
        std::filesystem::remove(dir / "trace.txt");
        write_file(dir / "script.txt",
                   playing ? "@0.5 key l\n+0.3 key s\n+0.3 key Enter\n@60 key x\n" : "@60 key x\n");
        auto run = start(ZELTAN_PATH, {"3", "1"},
                         {{"ZELTAN_SCRIPT", (dir / "script.txt").string()},
                          {"ZELTAN_TRACE", (dir / "trace.txt").string()}},
                         dir);
        WindowId w = wait_window("zeltan");
        ASSERT_NE(w, 0u) << "no window appeared";
        ASSERT_TRUE(wait_for([&] { return x_.look_at(w).lit > 0; })) << "the window stays black";
        // The song starts about a second after the start (the trace, written
        // in blocks, tells only at the end).
        if (playing) std::this_thread::sleep_for(std::chrono::seconds(3));
        x_.send_close(w);
        ASSERT_EQ(run.wait_for(kWaitLimit), std::future_status::ready) << "still running";
        RunResult r = run.get();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "\n\rThank you for using Zeltan  Standard MIDI File Player  for the PC\n");
        // Playing: the note-on went out, its note-off (ten seconds on) did not.
        std::string trace = read_file(dir / "trace.txt");
        EXPECT_EQ(trace.find(" midi 90") != std::string::npos, playing) << trace;
        EXPECT_EQ(trace.find(" midi 80"), std::string::npos) << trace;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            std::string n = e.path().filename().string();
            EXPECT_FALSE(n == "SONGS.LST" || n.rfind("TRACK", 0) == 0) << n;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST(WindowE2eNoDisplayTest, WithoutADisplayTheRunStopsNamingTheOtherFrontEnds) {
    testing_pc::TempDir dir;
    RunResult r = run_program(
        TESTPROG_PATH, {"gfx"},
        {{"ZELTAN_DISPLAY", "window"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ZELTAN_DISPLAY=terminal"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
