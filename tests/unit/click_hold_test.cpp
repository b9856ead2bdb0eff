// The releases held back until the program has seen their press.
#include "host/display/click_hold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each step: a press (+b), a release (-b) or the program found waiting
// (w); what the PC gets after it, as the same marks.
TEST(ClickHoldTest, AReleaseWaitsForTheProgramToHaveSeenItsPress) {
    struct Case {
        const char* what;
        std::vector<std::string> steps;
        std::string given;
    };
    const Case cases[] = {
        {"press and release together", {"+0", "-0", "w"}, "+0 w -0"},
        {"the program waited between", {"+0", "w", "-0"}, "+0 w -0"},
        {"a second wait gives nothing more", {"+0", "-0", "w", "w"}, "+0 w -0 w"},
        {"buttons each their own", {"+0", "w", "+1", "-0", "-1", "w"}, "+0 w +1 -0 w -1"},
        {"a new press after a held release: that release first",
         {"+0", "-0", "+0", "-0", "w"},
         "+0 -0 +0 w -0"},
        {"a release with no press passes", {"-2"}, "-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::ClickHold hold;
        std::string given;
        auto give = [&](const std::string& mark) { given += (given.empty() ? "" : " ") + mark; };
        for (const std::string& s : c.steps) {
            if (s == "w") {
                give("w");
                unsigned due = hold.program_waited();
                for (int b = 0; b < 3; ++b) {
                    if (due & (1u << b)) give("-" + std::to_string(b));
                }
                continue;
            }
            int b = s[1] - '0';
            if (s[0] == '+') {
                if (hold.press(b)) give("-" + std::to_string(b));
                give(s);
            } else if (hold.release(b)) {
                give(s);
            }
        }
        EXPECT_EQ(given, c.given);
    }
}

TEST(ClickHoldTest, ClearForgetsHeldReleases) {
    host::ClickHold hold;
    EXPECT_FALSE(hold.press(0));
    EXPECT_FALSE(hold.release(0));
    hold.clear();
    EXPECT_EQ(hold.program_waited(), 0u);
    EXPECT_FALSE(hold.press(0));
}

}  // namespace
