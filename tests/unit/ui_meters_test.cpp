// Level meters and track indicators as the main window places them: meter
// A at (5, 322), the indicator of track 1 at (5, 110).
#include "ui/meters.h"
#include "ui_fixture.h"

namespace {

using testing_pc::Screen;
using testing_pc::UiTest;

class UiLevelMeter : public UiTest {
  protected:
    UiLevelMeter() {
        random_screen(6);
        level_meter_create(&meter_, 5, 322, 8);
        move_mouse(600, 20);  // away from the meter
    }
    // Columns of bar 0 lit, counted from the left edge x = 7.
    int lit(const Screen& s, int bar = 0) {
        int n = 0;
        while (n < 127 && s.pixel(7 + n, 325 + 8 * bar) != 0) ++n;
        return n;
    }
    level_meter meter_{};
};

TEST_F(UiLevelMeter, GeometryOfMeterA) {
    EXPECT_EQ(meter_.left, 7);
    EXPECT_EQ(meter_.red_threshold, 102);
    EXPECT_EQ(meter_.top[0], 325);
    EXPECT_EQ(meter_.bottom[0], 331);
    EXPECT_EQ(meter_.top[7], 381);
    EXPECT_EQ(meter_.bottom[7], 387);
    Screen s = screen();
    EXPECT_EQ(s.pixel(5, 322), 8) << "sunken double frame";
    EXPECT_EQ(s.pixel(6, 323), 8);
    EXPECT_EQ(s.pixel(137, 390), 15);
    EXPECT_EQ(s.pixel(70, 356), 0) << "black inside";
}

TEST_F(UiLevelMeter, FullLevelRisesIn16UpdatesWithItsLast31ColumnsRedAndFallsIn64) {
    level_meter_set(&meter_, 127, 0);
    for (int i = 1; i <= 16; ++i) {
        level_meter_update(&meter_);
        ASSERT_EQ(lit(screen()), i < 16 ? 8 * i : 127) << "update " << i;
    }
    Screen s = screen();
    for (int x = 7; x < 7 + 127; ++x)
        for (int y = 325; y <= 331; ++y) ASSERT_EQ(s.pixel(x, y), x > 102 ? 4 : 9) << x << "," << y;
    EXPECT_EQ(s.pixel(134, 328), 0) << "127 columns only";
    EXPECT_EQ(s.pixel(50, 332), 0) << "between the bars";
    EXPECT_EQ(lit(s, 1), 0) << "other bars untouched";

    // The same level again draws nothing.
    s.set_pixel(50, 326, 3);
    load(s);
    level_meter_set(&meter_, 127, 0);
    level_meter_update(&meter_);
    EXPECT_EQ(screen(), s);

    level_meter_set(&meter_, 0, 0);
    for (int i = 1; i <= 64; ++i) {
        level_meter_update(&meter_);
        ASSERT_EQ(lit(screen()), i < 64 ? 127 - 2 * i : 0) << "update " << i;
    }
}

TEST_F(UiLevelMeter, ClickSwitchesOffWithOffAndOnAgainClearing) {
    level_meter_set(&meter_, 60, 7);
    for (int i = 0; i < 8; ++i) level_meter_update(&meter_);
    // The border is outside: px must lie strictly between 7 and 134.
    move_mouse(7, 350);
    EXPECT_EQ(level_meter_click(&meter_), 1);
    move_mouse(8, 386);
    EXPECT_EQ(level_meter_click(&meter_), 0);
    EXPECT_EQ(meter_.enabled, 0);
    Screen off = screen();
    EXPECT_EQ(meter_.off_x, 58);
    EXPECT_EQ(meter_.off_y, 347);
    EXPECT_EQ(text_at(off, 58, 347, 3), "OFF");
    EXPECT_EQ(text_colour(off, 58, 347, 3), 10);
    EXPECT_EQ(lit(off, 7), 0) << "bars blanked";
    // Switched off: targets change, nothing moves.
    level_meter_set(&meter_, 127, 0);
    level_meter_update(&meter_);
    EXPECT_EQ(screen(), off);
    EXPECT_EQ(level_meter_click(&meter_), 0);
    EXPECT_EQ(meter_.enabled, 1);
    EXPECT_EQ(text_at(58, 347, 3), "   ") << "switching on clears it";
    level_meter_set(&meter_, 16, 0);
    level_meter_update(&meter_);
    EXPECT_EQ(lit(screen()), 8);
}

class UiTrackIndicator : public UiTest {
  protected:
    UiTrackIndicator() {
        random_screen(7);
        track_indicator_create(&ind_, 5, 110);
    }
    // The colour of both lamp lines, or -1 when they differ anywhere.
    int lamp() {
        Screen s = screen();
        int c = s.pixel(7, 112);
        for (int y : {112, 113})
            for (int x = 7; x <= 12; ++x)
                if (s.pixel(x, y) != c) return -1;
        return c;
    }
    track_indicator ind_{};
};

TEST_F(UiTrackIndicator, LitRelitAndDark) {
    EXPECT_EQ(lamp(), 0) << "dark at creation";
    EXPECT_EQ(pixel(5, 110), 8);
    EXPECT_EQ(pixel(14, 115), 15);
    track_indicator_set(&ind_, 64);
    EXPECT_EQ(lamp(), 5);
    // Another nonzero level redraws it (a changed pixel is covered again).
    Screen s = screen();
    s.set_pixel(9, 112, 3);
    load(s);
    track_indicator_set(&ind_, 100);
    EXPECT_EQ(lamp(), 5);
    track_indicator_set(&ind_, 0);
    EXPECT_EQ(lamp(), 0);
    s = screen();
    s.set_pixel(9, 112, 3);
    load(s);
    track_indicator_set(&ind_, 0);
    EXPECT_EQ(screen(), s) << "the same level drew";
}

}  // namespace
