// Check boxes: the label frame and square, the pointer test on the square
// strictly inside, the X drawn and erased in colour 7, forced toggles.
#include <cstdint>

#include "ui/check_box.h"
#include "ui_fixture.h"

namespace {

using testing_pc::Screen;
using testing_pc::UiTest;

// The tests toggle one check box on a plain panel laid over a random screen, and compare the
// return value, the flag and the pixels. The box holds the corners of its square, while the flag
// belongs to the caller and is passed by pointer. The panel has to be filled before the box is
// created, because unmarking paints the X in the panel's colour instead of restoring saved pixels.
class UiCheckBox : public UiTest {
  protected:
    UiCheckBox() {
        random_screen(5);
        fill_box(470, 70, 600, 110, kColourPanel);
        check_box_create(&box_, 488, 79, "LOOP");
    }
    CheckBox box_{};
    std::uint8_t flag_ = 0;
};

TEST_F(UiCheckBox, CreateDrawsLabelFrameAndSquareWithoutAMark) {
    // "LOOP": frame (488, 79)-(523, 98), square (526, 79)-(545, 98).
    EXPECT_EQ(box_.x1, 526);
    // Four letters end the frame at 488 + 8 * 4 + 3 = 523. The square starts 3 pixels further on
    // and is 20 pixels wide, 526 to 545.
    EXPECT_EQ(box_.x2, 545);
    EXPECT_EQ(box_.y1, 79);
    EXPECT_EQ(box_.y2, 98);
    Screen s = screen();
    EXPECT_EQ(s.pixel(488, 79), 8);
    EXPECT_EQ(s.pixel(523, 98), 8);
    EXPECT_EQ(s.pixel(524, 90), 7) << "the frame ends at x + 8n + 3";
    EXPECT_EQ(s.pixel(526, 90), 8);
    EXPECT_EQ(s.pixel(545, 90), 8);
    EXPECT_EQ(s.pixel(546, 90), 7);
    EXPECT_EQ(text_at(s, 490, 81, 4), "LOOP");
    EXPECT_EQ(text_colour(s, 490, 81, 4), 0);
    EXPECT_EQ(s.pixel(527, 97), 7) << "no mark";
}

TEST_F(UiCheckBox, PointerOnTheSquaresBorderIsOutside) {
    const Screen before = screen();
    struct P {
        int x, y;
    };
    // One point on each side of the square, then one inside the label's frame: the label does not
    // react to the pointer.
    for (P p : {P{526, 88}, P{545, 88}, P{535, 79}, P{535, 98}, P{520, 88}}) {
        move_mouse(p.x, p.y);
        EXPECT_EQ(check_box_toggle(&box_, &flag_, 0), 0) << p.x << "," << p.y;
    }
    EXPECT_EQ(flag_, 0);
    EXPECT_EQ(screen(), before);
    move_mouse(527, 80);
    EXPECT_EQ(check_box_toggle(&box_, &flag_, 0), 1);
    EXPECT_EQ(flag_, 1);
    Screen s = screen();
    // The two diagonals, one pixel inside the square.
    EXPECT_EQ(s.pixel(527, 97), 0);
    EXPECT_EQ(s.pixel(544, 80), 0);
    EXPECT_EQ(s.pixel(544, 97), 0);
    EXPECT_EQ(s.pixel(527, 80), 0);
    EXPECT_EQ(s.pixel(535, 88), 0);
    EXPECT_EQ(s.pixel(526, 98), 8) << "the square's outline is kept";
}

TEST_F(UiCheckBox, TwoForcedTogglesRestoreFlagAndScreen) {
    move_mouse(10, 10);  // forced ignores the pointer
    const Screen before = screen();
    EXPECT_EQ(check_box_toggle(&box_, &flag_, 1), 1);
    EXPECT_EQ(flag_, 1);
    EXPECT_NE(screen(), before);
    // The result says that a toggle took place, not the new state: it is 1 again although the flag
    // goes back to 0.
    EXPECT_EQ(check_box_toggle(&box_, &flag_, 1), 1);
    EXPECT_EQ(flag_, 0);
    EXPECT_EQ(screen(), before);
}

TEST_F(UiCheckBox, EraseDrawsTheMarkInColour7WhateverWasInside) {
    fill_box(527, 80, 544, 97, 2);  // another colour inside the square
    // Set by hand with no X on the screen, so the toggle takes the erasing path over colour 2.
    flag_ = 1;
    EXPECT_EQ(check_box_toggle(&box_, &flag_, 1), 1);
    EXPECT_EQ(flag_, 0);
    Screen s = screen();
    EXPECT_EQ(s.pixel(527, 97), 7);
    EXPECT_EQ(s.pixel(535, 88), 7);
    EXPECT_EQ(s.pixel(544, 80), 7);
    EXPECT_EQ(s.pixel(530, 88), 2) << "only the X is drawn";
}

}  // namespace
