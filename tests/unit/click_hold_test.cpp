// The button changes held back until the program has seen the one before.
#include "host/display/click_hold.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Steps, space-separated: a press (+b), a release (-b), the program found
// waiting (w); what the PC gets, as the same marks.
std::string give(host::ClickHold& hold, const std::string& steps) {
    std::string given;
    auto mark = [&](const std::string& m) { given += (given.empty() ? "" : " ") + m; };
    std::istringstream in(steps);
    for (std::string s; in >> s;) {
        if (s == "w") {
            mark("w");
            host::ClickHold::Due due = hold.program_waited();
            for (int b = 0; b < host::ClickHold::kButtons; ++b) {
                auto digit = static_cast<char>('0' + b);
                if (due.pressed & (1u << b)) mark({'+', digit});
                if (due.released & (1u << b)) mark({'-', digit});
            }
        } else if (hold.change(s[1] - '0', s[0] == '+')) {
            mark(s);
        }
    }
    return given;
}

TEST(ClickHoldTest, EachChangeWaitsUntilTheProgramHasSeenTheOneBefore) {
    struct Case {
        const char* what;
        const char* steps;
        const char* given;
    };
    const Case cases[] = {
        {"press and release together", "+0 -0 w w", "+0 w w -0"},
        {"the program waited between", "+0 w w -0", "+0 w w -0"},
        {"a wait in the call that took the press does not count", "+0 w -0 w", "+0 w w -0"},
        {"a second wait gives nothing more", "+0 -0 w w w", "+0 w w -0 w"},
        {"buttons each their own", "+0 w w +1 -0 -1 w w", "+0 w w +1 -0 w w -1"},
        {"two clicks together: one change a wait", "+0 -0 +0 -0 w w w w w",
         "+0 w w -0 w +0 w -0 w"},
        {"a new press right after a given release waits", "+0 w w -0 +0 w w", "+0 w w -0 w w +0"},
        {"a release of a button that is up changes nothing", "-2 w", "w"},
        {"a press of a button held down changes nothing", "+1 w +1 w", "+1 w w"},
        {"a button number out of range is ignored", "+3 w", "w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::ClickHold hold;
        EXPECT_EQ(give(hold, c.steps), c.given);
    }
}

// A burst longer than the queue: the oldest changes kept, and the button
// ends up as the burst left it.
TEST(ClickHoldTest, ALongBurstKeepsTheFirstChangesAndEndsUp) {
    host::ClickHold hold;
    std::string burst;
    for (int i = 0; i < 20; ++i) burst += "+0 -0 ";
    give(hold, burst);
    hold.program_waited();  // the wait in the call that took the first press
    int presses = 1, waits = 0;
    for (host::ClickHold::Due due; (due = hold.program_waited()).any(); ++waits) {
        if (due.pressed) ++presses;
    }
    EXPECT_GE(waits, host::ClickHold::kMostWaiting - 1);
    EXPECT_LE(waits, host::ClickHold::kMostWaiting);
    EXPECT_EQ(presses, 1 + waits / 2);
    EXPECT_FALSE(hold.change(0, false)) << "the last change given was a release";
}

TEST(ClickHoldTest, LetGoNamesTheButtonsGivenAsDownAndForgetsTheRest) {
    host::ClickHold hold;
    EXPECT_EQ(give(hold, "+0 +1 -1 +2 w w -2"), "+0 +1 +2 w w -1 -2");
    EXPECT_FALSE(hold.change(1, true)) << "waits: the program has not seen the release";
    EXPECT_EQ(hold.let_go(), 0b001u);
    EXPECT_FALSE(hold.program_waited().any());
    EXPECT_TRUE(hold.change(1, true)) << "everything up and seen after let_go";
}

}  // namespace
