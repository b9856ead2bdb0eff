// The player's command line and title.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/zeltan.h"

namespace {

// The map name is a copy, since the parsed pointer may lead into argument strings that are gone
// once parse returns.
struct Parsed {
    int ok;
    int device, xms, irq;
    std::string map;  // "-" for none
};

// Adds the program's path as argv[0], so {"3", "1"} is passed with a count of 3.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "C:\\ZELTAN.EXE");
    std::vector<char*> argv;
    // Pointers are taken only after the insertion, which could have moved the strings.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    CommandLine cl{};
    int ok = command_line_parse(static_cast<int>(args.size()), argv.data(), &cl);
    // A refused line gives fixed zeros, so the test does not depend on what was left in cl.
    if (!ok) return {0, 0, 0, 0, ""};
    return {1, cl.device, cl.xms, cl.irq, cl.map_file ? cl.map_file : "-"};
}

TEST(ShellZeltanTest, CommandLineCases) {
    struct Case {
        std::vector<std::string> args;
        Parsed want;
    };
    // "257" keeps its low byte, 257 - 256 = 1. As a third argument, 5 is an IRQ, 8 refuses the
    // line and 16 is taken as the map's file name.
    const Case cases[] = {
        {{}, {0, 0, 0, 0, ""}},
        {{"1"}, {0, 0, 0, 0, ""}},
        {{"3", "1"}, {1, 3, 1, kNoIrqArgument, "-"}},
        {{"1x", "257"}, {1, 1, 1, kNoIrqArgument, "-"}},  // leading digits; low byte
        {{"abc", "0"}, {1, 0, 0, kNoIrqArgument, "-"}},
        {{"0", "1", "5"}, {1, 0, 1, 5, "INST.DAT"}},
        {{"0", "1", "MYMAP.DAT", "5"}, {1, 0, 1, 5, "MYMAP.DAT"}},
        {{"0", "1", "5", "MYMAP.DAT"}, {1, 0, 1, 5, "MYMAP.DAT"}},
        {{"0", "1", "16"}, {1, 0, 1, kNoIrqArgument, "16"}},
        {{"0", "1", "0"}, {1, 0, 1, 0, "INST.DAT"}},
        {{"0", "1", "5", "A.DAT", "X"}, {1, 0, 1, 5, "INST.DAT"}},  // five: the fifth ignored
        {{"4", "0"}, {0, 0, 0, 0, ""}},
        {{"9", "0"}, {0, 0, 0, 0, ""}},
        {{"0", "0", "8"}, {0, 0, 0, 0, ""}},
        {{"3", "0", "MAP.DAT", "12"}, {0, 0, 0, 0, ""}},
    };
    for (const Case& c : cases) {
        Parsed got = parse(c.args);
        std::string what = std::to_string(c.args.size()) + (c.args.empty() ? "" : " " + c.args[0]);
        EXPECT_EQ(got.ok, c.want.ok) << what;
        EXPECT_EQ(got.device, c.want.device) << what;
        EXPECT_EQ(got.xms, c.want.xms) << what;
        EXPECT_EQ(got.irq, c.want.irq) << what;
        EXPECT_EQ(got.map, c.want.map) << what;
    }
}

TEST(ShellZeltanTest, TitleIs45PrintableCharacters) {
    char title[kTitleLength + 1];
    title_decode(title);
    // The buffer starts uninitialised, so this also checks that the decoder writes the closing
    // zero, and that none comes earlier.
    EXPECT_EQ(std::strlen(title), 45u);
    for (int i = 0; i < kTitleLength; ++i) {
        EXPECT_GE(title[i], 32) << i;
        EXPECT_LE(title[i], 126) << i;
    }
}

}  // namespace
