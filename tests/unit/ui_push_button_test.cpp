// Push buttons: the label's place, the raised and sunken looks, press only
// strictly inside, set state drawing only on a change, the click protocol's
// steps, and the label copy in the far heap.
#include <string>
#include <vector>

#include "pc/dos/rtl.h"
#include "ui/push_button.h"
#include "ui_fixture.h"

namespace {

using testing_pc::Screen;
using testing_pc::UiTest;

class UiPushButton : public UiTest {
  protected:
    // A button on a grey panel over a random screen, drawn for the first time.
    PushButton make(const char* label, int double_edge = 0) {
        random_screen(3);
        fill_box(80, 80, 200, 160, kColourPanel);
        PushButton b;
        push_button_init(&b);
        push_button_create(&b, 100, 100, 160, 130, label, kColourDarkEdge, kColourPanel,
                           kColourBlack, double_edge);
        push_button_first_draw(&b);
        return b;
    }
};

TEST_F(UiPushButton, LabelIsCentredWithDivisionsTruncatedTowardZero) {
    struct Case {
        int x1, y1, x2, y2;
        const char* label;
        int label_x, label_y;
    };
    const Case cases[] = {
        {100, 100, 160, 130, "OK", 100 + (60 - 16) / 2, 100 + 15 - 8},
        {489, 52, 532, 75, "LOAD", 489 + (43 - 32) / 2, 52 + 11 - 8},
        // (31 - 80) / 2 is -24 toward zero (not -25): the label starts left of x1.
        {10, 10, 41, 30, "ABCDEFGHIJ", 10 - 24, 10 + 10 - 8},
    };
    for (const Case& c : cases) {
        PushButton b;
        push_button_init(&b);
        push_button_create(&b, c.x1, c.y1, c.x2, c.y2, c.label, 8, 7, 0, 0);
        EXPECT_EQ(b.has_label, 1) << c.label;
        EXPECT_EQ(b.label_x, c.label_x) << c.label;
        EXPECT_EQ(b.label_y, c.label_y) << c.label;
        EXPECT_STREQ(b.label, c.label);
        EXPECT_EQ(b.state, kButtonUp) << "creation keeps the default state";
        push_button_destroy(&b, 0);
    }
}

TEST_F(UiPushButton, FirstDrawOutlinesOutsideAndDrawsTheRaisedLook) {
    Screen before = random_screen(1);
    fill_box(80, 80, 200, 160, kColourPanel);
    PushButton b;
    push_button_init(&b);
    push_button_create(&b, 100, 100, 160, 130, "OK", 8, 7, 0, 1);
    EXPECT_EQ(count_differences(screen(),
                                [&] {
                                    Screen s = before;
                                    for (int y = 80; y <= 160; ++y)
                                        for (int x = 80; x <= 200; ++x) s.set_pixel(x, y, 7);
                                    return s;
                                }()),
              0)
        << "creation drew";
    push_button_first_draw(&b);
    Screen s = screen();
    EXPECT_EQ(s.pixel(99, 99), 0);
    EXPECT_EQ(s.pixel(161, 131), 0);
    EXPECT_EQ(s.pixel(130, 99), 0);
    EXPECT_EQ(s.pixel(99, 115), 0);
    // Double raised frame: light top and left, dark bottom and right.
    EXPECT_EQ(s.pixel(100, 115), 15);
    EXPECT_EQ(s.pixel(101, 115), 15);
    EXPECT_EQ(s.pixel(130, 100), 15);
    EXPECT_EQ(s.pixel(160, 115), 8);
    EXPECT_EQ(s.pixel(159, 115), 8);
    EXPECT_EQ(s.pixel(130, 130), 8);
    EXPECT_EQ(s.pixel(130, 120), 7) << "the face is never filled";
    EXPECT_EQ(text_at(s, b.label_x, b.label_y, 2), "OK");
    EXPECT_EQ(push_button_state(&b), kButtonUp);
    EXPECT_TRUE(in_default_state());
    push_button_destroy(&b, 0);
}

TEST_F(UiPushButton, DownLookIsSunkenWithTheLabelOnePixelUpAndLeft) {
    PushButton b = make("OK");
    Screen up = screen();
    push_button_set_state(&b, kButtonDown);
    Screen down = screen();
    EXPECT_EQ(down.pixel(100, 115), 8);
    EXPECT_EQ(down.pixel(130, 100), 8);
    EXPECT_EQ(down.pixel(160, 115), 15);
    EXPECT_EQ(down.pixel(130, 130), 15);
    EXPECT_EQ(text_at(down, b.label_x - 1, b.label_y - 1, 2), "OK");
    for (int y = b.label_y; y < b.label_y + 16; ++y)
        for (int x = b.label_x; x < b.label_x + 16; ++x)
            ASSERT_EQ(down.pixel(x - 1, y - 1), up.pixel(x, y)) << x << "," << y;
    // Back up: the column left of the label is cleared, the label redrawn.
    push_button_set_state(&b, kButtonUp);
    EXPECT_EQ(count_differences(screen(), up), 0)
        << ::testing::PrintToString(differences(screen(), up));
    push_button_destroy(&b, 0);
}

TEST_F(UiPushButton, SetStateToTheCurrentStateDrawsNothing) {
    PushButton b = make("OK");
    // A pixel of each look's frame changed behind the button's back shows
    // any redraw.
    Screen s = screen();
    s.set_pixel(130, 100, 3);
    load(s);
    push_button_set_state(&b, kButtonUp);
    EXPECT_EQ(screen(), s);
    push_button_set_state(&b, kButtonDown);
    s = screen();
    s.set_pixel(130, 100, 3);
    load(s);
    push_button_set_state(&b, kButtonDown);
    EXPECT_EQ(screen(), s);
    EXPECT_EQ(push_button_state(&b), kButtonDown);
    push_button_destroy(&b, 0);
}

TEST_F(UiPushButton, PressActsOnlyStrictlyInsideAndFlipsTheState) {
    PushButton b = make("OK");
    const Screen up = screen();
    struct Case {
        int x, y;
    };
    for (Case c : {Case{100, 115}, Case{160, 115}, Case{130, 100}, Case{130, 130}, Case{99, 115},
                   Case{300, 300}}) {
        move_mouse(c.x, c.y);
        EXPECT_EQ(push_button_press(&b), 0) << c.x << "," << c.y;
    }
    EXPECT_EQ(screen(), up);
    EXPECT_EQ(push_button_state(&b), kButtonUp);

    // The click protocol: press down inside, release outside: the second
    // press misses and the owner puts the button back up without acting.
    move_mouse(101, 101);
    EXPECT_EQ(push_button_press(&b), 1);
    EXPECT_EQ(push_button_state(&b), kButtonDown);
    move_mouse(170, 115);
    EXPECT_EQ(push_button_press(&b), 0);
    EXPECT_EQ(push_button_state(&b), kButtonDown);
    push_button_set_state(&b, kButtonUp);
    EXPECT_EQ(screen(), up);
    // Released inside: the second press brings it back up and says act.
    move_mouse(159, 129);
    EXPECT_EQ(push_button_press(&b), 1);
    EXPECT_EQ(push_button_press(&b), 1);
    EXPECT_EQ(push_button_state(&b), kButtonUp);
    EXPECT_EQ(screen(), up);
    push_button_destroy(&b, 0);
}

TEST_F(UiPushButton, WithoutALabelOnlyTheFrameIsDrawn) {
    PushButton b = make("");
    EXPECT_EQ(b.has_label, 0);
    const Screen up = screen();
    push_button_set_state(&b, kButtonDown);
    Screen down = screen();
    // Only the one-pixel frame changed.
    int changed = 0;
    for (int y = 80; y <= 160; ++y)
        for (int x = 80; x <= 200; ++x) {
            if (up.pixel(x, y) == down.pixel(x, y)) continue;
            ++changed;
            bool on_frame = (x == 100 || x == 160 || y == 100 || y == 130) && x >= 100 &&
                            x <= 160 && y >= 100 && y <= 130;
            EXPECT_TRUE(on_frame) << x << "," << y;
        }
    EXPECT_GT(changed, 100);
    EXPECT_EQ(count_differences(up, down), changed);
    push_button_destroy(&b, 0);
}

TEST_F(UiPushButton, LabelCopyIsReleasedAndAMissingCopyLeavesAWorkingButton) {
    const std::uint32_t free_before = pc::farcoreleft();
    PushButton* buttons = push_button_array_create(32);
    ASSERT_NE(buttons, nullptr);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(buttons[i].state, kButtonUp);
        EXPECT_EQ(buttons[i].has_label, 0);
        push_button_create(&buttons[i], 10, 10 + 10 * i, 40, 18 + 10 * i, i % 2 ? "X" : "", 8, 7, 0,
                           0);
    }
    push_button_array_destroy(buttons, 32);
    EXPECT_EQ(pc::farcoreleft(), free_before) << "labels or array not released";

    // No room for the copy: no label, the button works.
    std::vector<void*> taken;
    for (std::uint32_t size = 0x10000; size >= 1; size /= 2)
        while (void* p = pc::farmalloc(size)) taken.push_back(p);
    PushButton b;
    push_button_init(&b);
    push_button_create(&b, 100, 100, 160, 130, "OK", 8, 7, 0, 0);
    EXPECT_EQ(b.has_label, 0);
    for (void* p : taken) pc::farfree(p);
    move_mouse(130, 115);
    EXPECT_EQ(push_button_press(&b), 1);
    EXPECT_EQ(push_button_state(&b), kButtonDown);
    push_button_destroy(&b, 0);
}

}  // namespace
