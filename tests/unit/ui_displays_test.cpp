// The needle dial, the lamp display and the position bar as the main
// window places them: dial at (180, 381) radius 40, lamps at (486, 5), bar
// (228, 323)-(368, 336).
#include "pc/hw/vga.h"
#include "ui/displays.h"
#include "ui_fixture.h"

namespace {

using testing_pc::Screen;
using testing_pc::UiTest;

// The displays are drawn on a random screen and checked by pixel, and for the lamps also by DAC
// entry. Dial and bar work in two stages: a setter stores the new value, and a later step or
// advance call draws the change. The lamps keep their pixels and change brightness by rewriting
// DAC entries 60 to 62, one step per animate call. Toggling the lamps and seeking in the bar
// depend on the mouse position, so those tests move the pointer first.
class UiDisplays : public UiTest {
  protected:
    UiDisplays() {
        random_screen(8);
        move_mouse(600, 460);  // away from every display
    }
    pc::DacEntry dac(int i) { return vga().dac(i); }
};

TEST_F(UiDisplays, DialPanelScaleAndNeedle) {
    NeedleDial dial;
    dial_create(&dial, 180, 381, 40, 2);
    // The scale's ends agree with a needle 45 degrees to either side: 40 * 0.707 = 28.28, so 151.7
    // and 208.3 across and 352.7 down, cut to whole pixels.
    EXPECT_EQ(dial.points[0].x, 151);
    EXPECT_EQ(dial.points[127].x, 208);
    EXPECT_EQ(dial.points[0].y, 352);
    Screen s = screen();
    EXPECT_EQ(s.pixel(141, 321), 15) << "panel (141, 321)-(223, 392), raised";
    EXPECT_EQ(s.pixel(223, 392), 8);
    EXPECT_EQ(s.pixel(140, 330), pixel(140, 330));
    EXPECT_EQ(s.pixel(146, 326), 8) << "sunken inner frame";
    // Marks: blue up to position 95, red from 96; the last is 7 pixels long.
    EXPECT_EQ(s.pixel(dial.points[0].x, dial.points[0].y - 2), 1);
    EXPECT_EQ(s.pixel(dial.points[127].x, dial.points[127].y - 2), 4);
    EXPECT_EQ(s.pixel(dial.points[96].x, dial.points[96].y - 2), 4);
    EXPECT_EQ(s.pixel(dial.points[88].x, dial.points[88].y - 2), 1);
    // The needle at 0 from the pivot.
    EXPECT_EQ(s.pixel(180, 381), 0);
    EXPECT_EQ(s.pixel(dial.points[0].x, dial.points[0].y), 0);
    EXPECT_EQ(s.pixel(180, 350), 7) << "no needle straight up";
}

TEST_F(UiDisplays, DialStepZeroBecomesOneAndTheApproachClampsAtTheTarget) {
    NeedleDial dial;
    dial_create(&dial, 180, 381, 40, 256);  // low byte 0
    // A step of 0 would never bring the needle to its target.
    EXPECT_EQ(dial.step, 1);
    dial_create(&dial, 180, 381, 40, 2);
    // With a step of 2 the needle goes from 0 to 2, and then to 3 instead of 4.
    dial_set_target(&dial, 3);
    dial_step(&dial);
    EXPECT_EQ(dial.current, 2);
    EXPECT_EQ(dial.drawn, 2);
    dial_step(&dial);
    EXPECT_EQ(dial.current, 3);
    const Screen at3 = screen();
    EXPECT_EQ(at3.pixel(dial.points[3].x, dial.points[3].y), 0);
    dial_step(&dial);
    EXPECT_EQ(screen(), at3) << "at the target nothing is drawn";
    dial_set_target(&dial, 200);  // beyond the scale: stops at its end
    // From 3, 62 steps of 2 reach 127; the remaining calls show that it stays there.
    for (int i = 0; i < 100; ++i) dial_step(&dial);
    EXPECT_EQ(dial.current, 127);
    EXPECT_EQ(pixel(dial.points[127].x, dial.points[127].y), 0);
    // Reset sets both current and target to 0 and draws the needle there at once, without a
    // dial_step.
    dial_reset(&dial);
    EXPECT_EQ(dial.current, 0);
    EXPECT_EQ(dial.target, 0);
    EXPECT_EQ(pixel(dial.points[0].x, dial.points[0].y), 0);
    EXPECT_EQ(pixel(190, 350), 7) << "old needle erased";
}

TEST_F(UiDisplays, LampsFollowVelocitiesThroughTheDacAndSwitchOffWithOff) {
    LampDisplay lamps;
    lamp_display_construct(&lamps, 10);
    lamp_display_create(&lamps, 486, 5);
    lamp_display_reset(&lamps);
    Screen s = screen();
    // Colours 12, 13 and 14 are the three lamps, shown through DAC entries 60, 61 and 62.
    EXPECT_EQ(s.pixel(514, 26), 12);
    EXPECT_EQ(s.pixel(557, 10), 13) << "filled to the rim";
    EXPECT_EQ(s.pixel(601, 44), 14);
    EXPECT_EQ(s.pixel(490, 26), 0);
    EXPECT_EQ(s.pixel(486, 5), 8);
    EXPECT_EQ(dac(60), (pc::DacEntry{10, 0, 0}));
    EXPECT_EQ(dac(61), (pc::DacEntry{0, 10, 0}));
    EXPECT_EQ(dac(62), (pc::DacEntry{0, 0, 10}));

    struct Case {
        int velocity, level;
    };
    // The level is half the velocity, rounded down and at least 10: 19 gives 9, raised to 10,
    // while 22 gives 11. Velocity 127 gives 63, the most a six-bit DAC component holds.
    for (Case c : {Case{0, 10}, Case{19, 10}, Case{22, 11}, Case{100, 50}, Case{127, 63}}) {
        lamp_display_set_level(&lamps, 0, c.velocity);
        // Each case starts from the level of the one before. The longest way, 11 to 50, takes four
        // calls: 21, 31, 41, 50.
        for (int i = 0; i < 10; ++i) lamp_display_animate(&lamps);
        EXPECT_EQ(dac(60).red, c.level) << c.velocity;
    }
    lamp_display_set_level(&lamps, 2, 127);
    lamp_display_animate(&lamps);
    EXPECT_EQ(dac(62).blue, 20) << "one step of 10";

    // Off: dim colours, "OFF" in 10 on the middle lamp, no animation.
    move_mouse(486, 20);
    // Here 1 means the pointer missed and 0 that the lamps were switched, on or off, the reverse
    // of check_box_toggle.
    EXPECT_EQ(lamp_display_toggle(&lamps), 1) << "the border is outside";
    move_mouse(560, 20);
    EXPECT_EQ(lamp_display_toggle(&lamps), 0);
    EXPECT_EQ(dac(60), (pc::DacEntry{10, 0, 0}));
    // Entry 62 stood at 20: switching off dims it at once, without an animate call.
    EXPECT_EQ(dac(62), (pc::DacEntry{0, 0, 10}));
    EXPECT_EQ(text_at(546, 18, 3), "OFF");
    EXPECT_EQ(text_colour(screen(), 546, 18, 3), 10);
    lamp_display_set_level(&lamps, 1, 127);
    lamp_display_animate(&lamps);
    EXPECT_EQ(dac(61), (pc::DacEntry{0, 10, 0}));
    // On again: "OFF" hidden (13 on 13), animation resumes.
    EXPECT_EQ(lamp_display_toggle(&lamps), 0);
    // The cell of three letters, each 8 pixels wide and 16 high.
    for (int y = 18; y < 34; ++y)
        for (int x = 546; x < 570; ++x) ASSERT_EQ(pixel(x, y), 13) << x << "," << y;
    lamp_display_set_level(&lamps, 1, 127);
    lamp_display_animate(&lamps);
    EXPECT_EQ(dac(61).green, 20);
}

class UiPositionBar : public UiDisplays {
  protected:
    UiPositionBar() { position_bar_create(&bar_, 228, 323, 368, 336); }
    // Last filled column on row 330, or 227 when none.
    int filled() {
        Screen s = screen();
        // Starting one column left of the interior lets an empty bar give 227. The scan stops at
        // the first gap, so the result is the end of an unbroken fill.
        int x = 227;
        while (x < 368 && s.pixel(x + 1, 330) == 3) ++x;
        return x;
    }
    PositionBar bar_{};
};

TEST_F(UiPositionBar, AdvanceFillsOnlyNewColumnsAndClearEmpties) {
    Screen s = screen();
    EXPECT_EQ(s.pixel(226, 321), 8) << "sunken double frame around the interior";
    EXPECT_EQ(s.pixel(370, 338), 15);
    EXPECT_EQ(s.pixel(300, 330), 0);
    position_bar_set_total(&bar_, 1400);  // width 140: 10 a column
    position_bar_set_position(&bar_, 700);
    position_bar_advance(&bar_);
    // 700 / 10 = 70 columns after 228. Position 0 still fills column 228, and the full total
    // reaches 368.
    EXPECT_EQ(filled(), 298);
    EXPECT_EQ(pixel(299, 330), 0);
    EXPECT_EQ(pixel(250, 323), 3);
    EXPECT_EQ(pixel(250, 336), 3);
    // Nothing new: nothing drawn.
    s = screen();
    // A spot of another colour in the filled part: repainting old columns would wipe it out.
    s.set_pixel(250, 330, 5);
    load(s);
    position_bar_advance(&bar_);
    EXPECT_EQ(screen(), s);
    // Clearing also drops the stored position, so advance draws nothing until a position is set
    // again, even if that is 0.
    position_bar_clear(&bar_);
    EXPECT_EQ(filled(), 227);
    EXPECT_EQ(pixel(250, 330), 0);
    s = screen();
    position_bar_advance(&bar_);
    EXPECT_EQ(screen(), s) << "cleared: nothing to advance to";
    position_bar_set_position(&bar_, 0);
    position_bar_advance(&bar_);
    EXPECT_EQ(filled(), 228);
    position_bar_set_position(&bar_, 1400);
    position_bar_redraw(&bar_);
    EXPECT_EQ(filled(), 368);
}

TEST_F(UiPositionBar, SeekStrictlyInsideReportsThePositionUnderThePointer) {
    position_bar_set_total(&bar_, 1000);
    // A value no seek here produces, to show that a miss leaves the caller's variable alone.
    std::uint32_t position = 12345;
    for (int x : {228, 368}) {
        move_mouse(x, 330);
        EXPECT_EQ(position_bar_seek(&bar_, &position), 0) << x;
    }
    // The column is inside, so the top border row alone rejects this one.
    move_mouse(300, 323);
    EXPECT_EQ(position_bar_seek(&bar_, &position), 0);
    EXPECT_EQ(position, 12345u);
    move_mouse(229, 330);
    EXPECT_EQ(position_bar_seek(&bar_, &position), 1);
    // One column in from 228 gives 1000 * 1 / 140 = 7. The seek itself fills the bar up to the
    // pointer's column, with no advance call.
    EXPECT_EQ(position, 1000u / 140u);
    EXPECT_EQ(filled(), 229);
    move_mouse(298, 324);
    EXPECT_EQ(position_bar_seek(&bar_, &position), 1);
    // Multiplying first gives 500; dividing first would give 7 * 70 = 490.
    EXPECT_EQ(position, 1000u * 70u / 140u);
    EXPECT_EQ(filled(), 298);
    // The seek also records the last filled column, from which a later advance goes on.
    EXPECT_EQ(bar_.drawn_end, 298);
}

TEST_F(UiPositionBar, TotalOfZeroDrawsNothingAndSeeksNowhere) {
    const Screen before = screen();
    // The total divides in the column calculation, so 0 has to be caught before drawing. A seek
    // then counts as a miss even with the pointer inside.
    position_bar_set_total(&bar_, 0);
    position_bar_set_position(&bar_, 10);
    position_bar_advance(&bar_);
    position_bar_redraw(&bar_);
    move_mouse(300, 330);
    std::uint32_t position = 7;
    EXPECT_EQ(position_bar_seek(&bar_, &position), 0);
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(screen(), before);
}

}  // namespace
