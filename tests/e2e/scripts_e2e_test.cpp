// The scripts a new user starts with: scripts/setup, scripts/build and
// scripts/run, run as the user runs them. Where a step would install
// packages or build for minutes, the commands it calls (dpkg-query, sudo,
// apt-get, cmake) are stand-ins put first on PATH that log how they were
// called; the songs a user names are played by the real player on the
// real, already built, build tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../unit/temp_dir.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_e2e::read_file;
using testing_e2e::run_program;
using testing_e2e::RunResult;
using testing_e2e::write_file;

const std::string kScripts = std::string(ZELTAN_SOURCE_DIR) + "/scripts/";

void write_program(const fs::path& p, const std::string& text) {
    write_file(p, "#!/bin/sh\n" + text);
    fs::permissions(p, fs::perms::owner_all);
}

// A folder of the test with stand-in commands in bin/ (first on PATH).
class ScriptsTest : public ::testing::Test {
  protected:
    ScriptsTest() : dir_(scratch_.path()) {
        fs::create_directories(dir_ / "bin");
        // Every package is installed unless named in not-installed.txt.
        write_program(dir_ / "bin/dpkg-query",
                      "for p; do :; done\n"
                      "grep -qx \"$p\" '" +
                          (dir_ / "not-installed.txt").string() +
                          "' 2>/dev/null && exit 1\n"
                          "printf 'install ok installed'\n");
        // scripts/test's format check finds every file laid out well.
        write_program(dir_ / "bin/clang-format", "exit 0\n");
    }
    RunResult run(const std::string& script, const std::vector<std::string>& args,
                  std::map<std::string, std::string> env = {},
                  const std::function<void(pid_t)>& while_running = {}) {
        env["PATH"] = (dir_ / "bin").string() + ":" + std::getenv("PATH");
        return run_program(scripts_ + script, args, env, dir_, while_running);
    }
    std::string log(const std::string& name) const { return read_file(dir_ / name); }
    testing_pc::TempDir scratch_;
    fs::path dir_;
    std::string scripts_ = kScripts;  // the scripts folder run() runs from
};

TEST_F(ScriptsTest, SetupNamesThePackagesItInstallsAndWhySudoAsks) {
    write_file(dir_ / "not-installed.txt", "cmake\nxdotool\n");
    const std::string calls = (dir_ / "calls.txt").string();
    write_program(dir_ / "bin/id", "echo 1000\n");
    // A sudo that would ask for a password: -n (never ask) fails.
    write_program(dir_ / "bin/sudo",
                  "[ \"$1\" = -n ] && exit 1\necho sudo >>'" + calls + "'\nexec \"$@\"\n");
    write_program(dir_ / "bin/apt-get", "echo apt-get \"$@\" >>'" + calls + "'\n");
    RunResult r = run("setup", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "setup: installing 2 packages: cmake xdotool\n"
              "setup: apt-get needs root to install them: sudo asks for your password\n"
              "setup: updating the package lists (apt-get update)\n"
              "setup: installed 2 packages\n");
    EXPECT_EQ(log("calls.txt"),
              "sudo\napt-get update -qq\n"
              "sudo\napt-get install -y -q --no-install-recommends cmake xdotool\n");

    // Everything there: not a word, nothing run.
    fs::remove(dir_ / "not-installed.txt");
    fs::remove(dir_ / "calls.txt");
    r = run("setup", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "calls.txt"));
}

// A first scripts/run configures, shows the build's progress lines (not its
// "Built target" lines) and says it starts the player; a second one, with
// everything built, prints only what the player prints. Only the player,
// instmap and their data files are built.
TEST_F(ScriptsTest, RunSaysEachStepThenIsQuietOnceBuilt) {
    const fs::path build = dir_ / "build";
    const std::string calls = (dir_ / "calls.txt").string();
    write_program(
        dir_ / "bin/cmake",
        "echo cmake \"$@\" >>'" + calls +
            "'\n"
            "if [ \"$1\" = -S ]; then echo '-- Configuring done'; touch \"$4/CMakeCache.txt\";"
            " exit 0; fi\n"
            "if [ ! -e '" +
            (dir_ / "built").string() +
            "' ]; then\n"
            "  echo 'Scanning dependencies of target zeltan'\n"
            "  echo '[ 50%] Building CXX object CMakeFiles/zeltan.dir/shell/main.cpp.o'\n"
            "  echo '[100%] Linking CXX executable zeltan'\n"
            "  touch '" +
            (dir_ / "built").string() +
            "'\n"
            "  printf '#!/bin/sh\\necho zeltan \"$@\" in \"$PWD\"\\n' >'" +
            (build / "zeltan").string() + "'; chmod +x '" + (build / "zeltan").string() +
            "'\n"
            "fi\n"
            "echo 'Consolidate compiler generated dependencies of target zeltan'\n"
            "echo '[100%] Built target zeltan'\n");
    std::map<std::string, std::string> env{{"ZELTAN_BUILD_DIR", build.string()},
                                           {"CMAKE_BUILD_PARALLEL_LEVEL", "3"}};
    const std::string songs = (build / "songs").string();
    RunResult first = run("run", {}, env);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err,
              "run: configuring " + build.string() +
                  "\n"
                  "run: [ 50%] Building CXX object CMakeFiles/zeltan.dir/shell/main.cpp.o\n"
                  "run: [100%] Linking CXX executable zeltan\n"
                  "run: built zeltan instmap in " +
                  build.string() + "\nrun: starting zeltan 3 1 in " + songs + "\n");
    EXPECT_EQ(first.out, "zeltan 3 1 in " + songs + "\n");
    EXPECT_EQ(log("calls.txt"), "cmake -S " + std::string(ZELTAN_SOURCE_DIR) + " -B " +
                                    build.string() + "\ncmake --build " + build.string() +
                                    " -j3 --target zeltan instmap\n");

    RunResult second = run("run", {"2", "0"}, env);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, "zeltan 2 0 in " + songs + "\n");
}

// scripts/test (and so the CI) makes warnings errors in every tree it
// configures, builds everything with the system's compiler and with clang
// and runs every test under both, builds the programs alone as a Release
// build with the test libraries out of reach, and the unit tests under the
// sanitizers. The trees lie beside the build folder.
TEST_F(ScriptsTest, TestBuildsEverythingWithBothCompilersWarningsBeingErrors) {
    const std::string b = (dir_ / "build").string();
    const std::string calls = (dir_ / "calls.txt").string();
    // Each call with the compilers it was given.
    const std::string log_call =
        "echo \"${CC:-cc} ${CXX:-c++}: $(basename \"$0\") $*\" >>'" + calls + "'\n";
    write_program(dir_ / "bin/cmake",
                  log_call + "[ \"$1\" = -S ] && touch \"$4/CMakeCache.txt\"\nexit 0\n");
    write_program(dir_ / "bin/ctest", log_call);
    RunResult r = run(
        "test", {},
        {{"ZELTAN_BUILD_DIR", b}, {"CMAKE_BUILD_PARALLEL_LEVEL", "2"}, {"CC", ""}, {"CXX", ""}});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string gcc = "cc c++: ", clang = "clang clang++: ";
    const std::string configure = "cmake -S " + std::string(ZELTAN_SOURCE_DIR) + " -B " + b;
    const std::string werror = " -DZELTAN_WERROR=ON";
    const std::vector<std::string> expected = {
        gcc + configure + werror,
        gcc + "cmake --build " + b + " -j2",
        gcc + "ctest --test-dir " + b + " --output-on-failure -j2",
        clang + configure + "-clang" + werror,
        gcc + "cmake --build " + b + "-clang -j2",
        gcc + "ctest --test-dir " + b + "-clang --output-on-failure -j2",
        gcc + configure + "-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF" + werror +
            " -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
            " -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON",
        gcc + "cmake --build " + b + "-release -j2",
        gcc + configure + "-san -DCMAKE_BUILD_TYPE=Debug -DZELTAN_SANITIZE=ON" + werror,
        gcc + "cmake --build " + b + "-san -j2 --target unit_tests",
        gcc + "ctest --test-dir " + b + "-san --output-on-failure -j2 -L unit",
    };
    std::vector<std::string> called;
    std::istringstream in(log("calls.txt"));
    for (std::string line; std::getline(in, line);) called.push_back(line);
    EXPECT_EQ(called, expected);
}

// Before it configures anything, scripts/test checks with clang-format
// (--dry-run --Werror) that every C++ file of the checkout is laid out as
// .clang-format says: the sources, not the build trees (build* at the top,
// or any folder with a CMakeCache.txt), hidden folders or node_modules. A
// file that differs stops it, naming the files and the command that fixes
// them. The checkout is a small one of the test's own, with the scripts.
TEST_F(ScriptsTest, TestChecksTheLayoutOfEveryCppFileBeforeBuilding) {
    const fs::path checkout = dir_ / "checkout";
    fs::create_directories(checkout / "scripts");
    for (const char* s : {"test", "lib.sh", "setup"})
        fs::copy_file(kScripts + s, checkout / "scripts" / s);
    scripts_ = (checkout / "scripts").string() + "/";
    const std::vector<std::string> sources = {"host/a b.cpp", "pc/pc.h", "tests/unit/x_test.cpp",
                                              "web/test/unit_main.cpp"};
    auto make = [&](const std::string& f) {
        fs::create_directories((checkout / f).parent_path());
        write_file(checkout / f, "");
    };
    for (const std::string& f : sources) make(f);
    for (const char* other : {"build/generated/font_8x16.cpp", "build-web/x.h",
                              "tree/CMakeCache.txt", "tree/generated/font_8x8.cpp", ".cache/c.h",
                              "web/node_modules/pkg/lib.h", "web/page.js", "tools/notes.txt"})
        make(other);
    const std::string calls = (dir_ / "calls.txt").string();
    write_program(dir_ / "bin/clang-format", "for f; do :; done\necho clang-format \"$*\" >>'" +
                                                 calls + "'\n! grep -qxF \"$f\" '" +
                                                 (dir_ / "differ.txt").string() + "'\n");
    write_program(
        dir_ / "bin/cmake",
        "echo cmake >>'" + calls + "'\n[ \"$1\" = -S ] && touch \"$4/CMakeCache.txt\"\nexit 0\n");
    write_program(dir_ / "bin/ctest", "echo ctest >>'" + calls + "'\n");
    struct Case {
        const char* what;
        std::string differ;  // the files clang-format would change
        int status;
        std::string err_ends;
    };
    const Case cases[] = {
        {"every file laid out well", "", 0,
         "test: testing in " + (dir_ / "build-san").string() + " (-L unit)\n"},
        {"two files differ", "pc/pc.h\nhost/a b.cpp\n", 1,
         "test: 2 files are not laid out as clang-format lays them out:\n"
         "  host/a b.cpp\n  pc/pc.h\n"
         "test: to fix: cd " +
             checkout.string() + " && clang-format -i host/a\\ b.cpp pc/pc.h\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(calls);
        write_file(dir_ / "differ.txt", c.differ);
        RunResult r = run(
            "test", {},
            {{"ZELTAN_BUILD_DIR", (dir_ / "build").string()}, {"CMAKE_BUILD_PARALLEL_LEVEL", "2"}});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find("test: checking the format of 4 C++ files (clang-format)\n"),
                  std::string::npos)
            << r.err;
        ASSERT_GE(r.err.size(), c.err_ends.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.err_ends.size()), c.err_ends) << r.err;
        // Each source once, all of them before the first build step; none
        // at all after a file that differs.
        std::vector<std::string> checked, after;
        std::istringstream in(log("calls.txt"));
        for (std::string line; std::getline(in, line);)
            (line.rfind("clang-format ", 0) == 0 && after.empty() ? checked : after)
                .push_back(line);
        std::sort(checked.begin(), checked.end());
        std::vector<std::string> expected;
        for (const std::string& f : sources)
            expected.push_back("clang-format --dry-run --Werror " + f);
        EXPECT_EQ(checked, expected);
        EXPECT_EQ(after.empty(), c.status != 0);
        EXPECT_EQ(std::count(after.begin(), after.end(), "ctest"), c.status == 0 ? 3 : 0);
    }
}

// --repeat N runs each tree's tests N times, every round even after one
// fails, and names the rounds that failed; --load (or ZELTAN_TEST_LOAD=1)
// keeps two busy loops a processor running while the tests run, and none
// is left however the script ends (here also by a TERM while testing).
TEST_F(ScriptsTest, TestRepeatsTheTestsAndLoadsTheMachineWhileTheyRun) {
    const std::string b = (dir_ / "build").string();
    write_program(dir_ / "bin/cmake", "[ \"$1\" = -S ] && touch \"$4/CMakeCache.txt\"\nexit 0\n");
    write_program(dir_ / "bin/nproc", "echo 3\n");
    // Each call logs its tree and how many other children the script has
    // (the busy loops), whose ids go to loops.txt; the call numbered in
    // fail.txt fails, the one in term.txt sends the script a TERM.
    write_program(dir_ / "bin/ctest", "d='" + dir_.string() + "'\n" + R"sh(n=0
for f in /proc/[0-9]*/stat; do
  read -r pid comm state ppid rest 2>/dev/null <"$f" || continue
  if [ "$ppid" = "$PPID" ] && [ "$pid" != "$$" ]; then echo "$pid" >>"$d/loops.txt"; n=$((n + 1)); fi
done
echo "$(basename "$2") $n" >>"$d/calls.txt"
call=$(wc -l <"$d/calls.txt")
[ "$call" = "$(cat "$d/term.txt")" ] && kill -TERM "$PPID"
[ "$call" != "$(cat "$d/fail.txt")" ]
)sh");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* fail;  // the number of the ctest call that fails
        const char* term;  // and of the one that sends a TERM
        int status;
        std::vector<std::string> calls;
        std::string err_ends;
    };
    const Case cases[] = {
        {"two rounds under load, the fourth call failing",
         {"--repeat", "2", "--load"},
         {},
         "4",
         "",
         1,
         {"build 6", "build 6", "build-clang 6", "build-clang 6", "build-san 6", "build-san 6"},
         "test: failed rounds:\n  " + b + "-clang round 2\n"},
        {"two rounds without load",
         {"--repeat=2"},
         {},
         "",
         "",
         0,
         {"build 0", "build 0", "build-clang 0", "build-clang 0", "build-san 0", "build-san 0"},
         "test: every test passed in each of the 2 rounds\n"},
        {"ZELTAN_TEST_LOAD=1, a TERM while testing",
         {},
         {{"ZELTAN_TEST_LOAD", "1"}},
         "",
         "1",
         143,
         {"build 6"},
         "test: loading the machine: 6 busy loops\n"},
        {"one round failing: the script stops there",
         {"--load"},
         {},
         "1",
         "",
         1,
         {"build 6"},
         "test: loading the machine: 6 busy loops\n"},
    };
    auto calls = [&] {
        std::vector<std::string> called;
        std::istringstream in(log("calls.txt"));
        for (std::string line; std::getline(in, line);) called.push_back(line);
        return called;
    };
    const std::map<std::string, std::string> trees{{"ZELTAN_BUILD_DIR", b},
                                                   {"CMAKE_BUILD_PARALLEL_LEVEL", "2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir_ / "calls.txt");
        fs::remove(dir_ / "loops.txt");
        write_file(dir_ / "fail.txt", c.fail);
        write_file(dir_ / "term.txt", c.term);
        std::map<std::string, std::string> env = c.env;
        env.insert(trees.begin(), trees.end());
        RunResult r = run("test", c.args, env);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(calls(), c.calls);
        ASSERT_GE(r.err.size(), c.err_ends.size()) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.err_ends.size()), c.err_ends) << r.err;
        // Every busy loop has ended with the script.
        std::istringstream ids(log("loops.txt"));
        for (pid_t pid; ids >> pid;) EXPECT_NE(::kill(pid, 0), 0) << "loop " << pid << " runs on";
    }
    fs::remove(dir_ / "calls.txt");
    for (std::vector<std::string> args : {std::vector<std::string>{"--repeat"},
                                          {"--repeat", "0"},
                                          {"--repeat", "2x"},
                                          {"--fast"}}) {
        SCOPED_TRACE(args.back());
        RunResult r = run("test", args, trees);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "usage: scripts/test [--repeat N] [--load]\n");
        EXPECT_TRUE(calls().empty());
    }
}

// One note of a format 0 song at 120 a minute, a quarter note long.
std::string one_note_song(int note) {
    const unsigned char n = static_cast<unsigned char>(note);
    const unsigned char bytes[] = {
        'M', 'T', 'h', 'd', 0,  0,    0,    6, 0,    0,    0,    1, 0,    96,   'M',  'T',  'r',
        'k', 0,   0,   0,   12, 0x00, 0x90, n, 0x40, 0x60, 0x80, n, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The notes started on the MIDI devices, in order, from a trace.
std::vector<int> notes_played(const fs::path& trace) {
    std::vector<int> bytes;
    std::istringstream in(read_file(trace));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string us, what, hex;
        if (s >> us >> what >> hex && what == "midi") bytes.push_back(std::stoi(hex, nullptr, 16));
    }
    std::vector<int> notes;
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0x90 && bytes[i + 2] != 0) notes.push_back(bytes[i + 1]);
    }
    return notes;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The songs a user names, by relative paths with blanks, or a folder of
// them, are what the playlist plays from the start: the songs folder of the
// run has links to them and nothing else (two songs of one name both
// play). An input script the user set still runs after the keys that make
// the playlist. With everything built, the run prints nothing but the
// player's own output.
TEST_F(ScriptsTest, RunPlaysTheSongsItIsGiven) {
    fs::create_directories(dir_ / "my songs");
    fs::create_directories(dir_ / "other");
    write_file(dir_ / "my songs/First Song.mid", one_note_song(60));
    write_file(dir_ / "my songs/notes.txt", "not a song");
    write_file(dir_ / "other/First Song.mid", one_note_song(62));
    write_file(dir_ / "two.MID", one_note_song(64));
    write_file(dir_ / "end.txt", "@8 key Esc\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<int> notes;  // in the order of the DOS names
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {{"my songs/First Song.mid", "two.MID"}, {60, 64}, {"First Song.mid", "two.MID"}},
        {{"3", "0", "my songs"}, {60}, {"First Song.mid"}},
        {{"two.MID", "other", "my songs", "two.MID"},
         {60, 62, 64},
         {"First Song 2.mid", "First Song.mid", "two.MID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        fs::remove(dir_ / "trace.txt");
        fs::path run_folder;
        RunResult r = run("run", c.args,
                          {{"ZELTAN_BUILD_DIR", ZELTAN_BUILD_DIR},
                           {"ZELTAN_TRACE", (dir_ / "trace.txt").string()},
                           {"ZELTAN_SCRIPT", "end.txt"},
                           {"ZELTAN_TIMEOUT", "60"}},
                          [&](pid_t pid) {
                              run_folder =
                                  fs::path(ZELTAN_BUILD_DIR) / "runs" / std::to_string(pid);
                          });
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<int> notes = notes_played(dir_ / "trace.txt");
        // Which of two aliased look-alikes comes first is the aliases' business.
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(notes, c.notes);
        // The player has removed its SONGS.LST on leaving.
        EXPECT_EQ(names_in(run_folder), c.links);
        std::error_code ec;
        fs::remove_all(run_folder, ec);
        fs::remove(run_folder.string() + ".keys", ec);
    }
}

TEST_F(ScriptsTest, RunRefusesASongThatIsNotThere) {
    RunResult r = run("run", {"3", "1", "gone.mid"}, {{"ZELTAN_BUILD_DIR", ZELTAN_BUILD_DIR}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "run: no such song: gone.mid\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
