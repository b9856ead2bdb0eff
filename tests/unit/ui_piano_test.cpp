// The piano keyboard as the main window makes it (x 1, bottom 479, seven
// octaves of unit 12 from octave 2): the keys under each note, the pressed
// and released looks of every shape, notes outside the shown octaves,
// set octave, wrap, and that a key's look is drawn only on a change.
#include <vector>

#include "pc/dos/rtl.h"
#include "ui/piano.h"
#include "ui_fixture.h"

namespace {

using testing_pc::Screen;
using testing_pc::UiTest;

// Left x of key k (0..11) of octave o, bottom 479 (white) or 454 (black).
int key_left(int octave, int k) {
    static const int kOffsets[12] = {0, 6, 13, 23, 26, 39, 45, 52, 60, 65, 75, 78};
    return 1 + 91 * octave + kOffsets[k];
}
bool black(int k) {
    return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}
// A pixel whose colour tells the look: a white key's left edge (15
// released, 8 pressed); a black key's released highlight (7, 0).
struct Probe {
    int x, y, released, pressed;
};
Probe probe(int octave, int k) {
    int a = key_left(octave, k);
    if (black(k)) return {a + 3, 440, 7, 0};
    return {a, 470, 15, 8};
}

class UiPiano : public UiTest {
  protected:
    UiPiano() {
        random_screen(2);
        EXPECT_EQ(piano_create(&kb_, 1, 479, 7, 12, 2, 0), 0);
    }
    ~UiPiano() override { piano_destroy(&kb_, 0); }
    piano_keyboard kb_{};
};

TEST_F(UiPiano, CoversTheBottomOfTheScreenWithKeysAtTheirPlaces) {
    Screen s = screen();
    EXPECT_NE(s.pixel(0, 440), 7) << "left of the keyboard";
    EXPECT_EQ(s.pixel(2, 408), 7) << "grey background top row";
    EXPECT_EQ(s.pixel(637, 479), 8) << "the rightmost B's shadow edge";
    EXPECT_NE(s.pixel(638, 440), 7) << "right of the keyboard";
    EXPECT_NE(s.pixel(300, 406), 7) << "above the keyboard";
    for (int o = 0; o < 7; ++o)
        for (int k = 0; k < 12; ++k) {
            Probe p = probe(o, k);
            EXPECT_EQ(s.pixel(p.x, p.y), p.released) << o << " " << k;
        }
    // Black keys: 8 wide (a..a + 8) from 407 to 454, filled black.
    EXPECT_EQ(s.pixel(7, 407), 0);
    EXPECT_EQ(s.pixel(15, 454), 0);
    EXPECT_EQ(s.pixel(16, 430), 15) << "D's left edge, beside C#";
    EXPECT_EQ(s.pixel(7, 455), 8) << "C's notch edge, below C#";
}

TEST_F(UiPiano, EveryShownNotePressesItsKeyAndReleasingShowsItReleasedAgain) {
    for (int note = 24; note <= 107; ++note) {
        int o = note / 12 - 2, k = note % 12;
        Probe p = probe(o, k);
        const Screen before = screen();
        piano_show_note(&kb_, note, 100);
        Screen pressed = screen();
        ASSERT_EQ(pressed.pixel(p.x, p.y), p.pressed) << note;
        if (!black(k)) {
            // The sunken look: light bottom edge.
            ASSERT_EQ(pressed.pixel(p.x + 5, 479), 15) << note;
        }
        piano_show_note(&kb_, note, 0);
        Screen released = screen();
        ASSERT_EQ(released.pixel(p.x, p.y), p.released) << note;
        if (black(k)) {
            // The highlights lie inside the key: nothing else changes.
            ASSERT_EQ(released, before) << note;
        }
        // A second press and release gives the same screens again.
        piano_show_note(&kb_, note, 100);
        ASSERT_EQ(screen(), pressed) << note;
        piano_show_note(&kb_, note, 0);
        ASSERT_EQ(screen(), released) << note;
    }
    // The outermost keys: the rightmost B's right edge lights when pressed.
    piano_show_note(&kb_, 107, 1);
    EXPECT_EQ(pixel(637, 450), 15);
    EXPECT_EQ(pixel(625, 470), 8);
    piano_show_note(&kb_, 24, 1);
    EXPECT_EQ(pixel(1, 470), 8);
}

// A released white key's notch line was left in dark grey down the edge of
// the black key beside it (C's notch is C#'s left column): a keyboard at rest
// must look as it did when it was made, whatever was pressed before.
TEST_F(UiPiano, ReleasedWhiteKeysLeaveNoLineOnTheBlackKeysBeside) {
    const Screen start = screen();
    for (int note = 24; note <= 107; ++note) {
        if (black(note % 12)) continue;
        piano_show_note(&kb_, note, 100);
        piano_show_note(&kb_, note, 0);
        ASSERT_EQ(screen(), start) << note;
    }
    // Every key down, with the black keys pressed before and after their
    // neighbours, then released by note-offs or by clearing.
    for (bool by_clear : {false, true}) {
        for (int note = 24; note <= 107; ++note) piano_show_note(&kb_, note, 100);
        for (int note = 107; note >= 24; --note) piano_show_note(&kb_, note, 0);
        if (by_clear) {
            for (int note = 24; note <= 107; ++note) piano_show_note(&kb_, note, 100);
            piano_clear(&kb_);
        }
        EXPECT_EQ(screen(), start) << by_clear;
    }
    // A white key released beside a black key held down leaves that black
    // key's pressed look as it was.
    piano_show_note(&kb_, 61, 100);  // C#
    const Screen held = screen();
    piano_show_note(&kb_, 60, 100);
    piano_show_note(&kb_, 60, 0);
    piano_show_note(&kb_, 62, 100);
    piano_show_note(&kb_, 62, 0);
    EXPECT_EQ(screen(), held);
}

TEST_F(UiPiano, NotesOutsideTheShownOctavesChangeNothing) {
    const Screen before = screen();
    for (int note = 0; note < 24; ++note) piano_show_note(&kb_, note, 127);
    for (int note = 108; note < 128; ++note) piano_show_note(&kb_, note, 127);
    EXPECT_EQ(screen(), before);
}

TEST_F(UiPiano, SetOctaveThenClearMovesTheNotes) {
    piano_show_note(&kb_, 30, 90);  // F#2, pressed before the change
    piano_set_octave(&kb_, 3);
    piano_clear(&kb_);
    EXPECT_EQ(pixel(probe(0, 6).x, probe(0, 6).y), 7) << "cleared";
    const Screen before = screen();
    piano_show_note(&kb_, 24, 90);
    EXPECT_EQ(screen(), before) << "octave 2 no longer shown";
    piano_show_note(&kb_, 36, 90);
    EXPECT_EQ(pixel(1, 470), 8) << "note 36 is the leftmost C";
}

TEST_F(UiPiano, RepeatedPressesAndReleasesDrawNothing) {
    Probe p = probe(3, 0);  // note 60
    piano_show_note(&kb_, 60, 64);
    Screen s = screen();
    s.set_pixel(p.x, p.y, 3);  // a mark any redraw would cover
    load(s);
    piano_show_note(&kb_, 60, 127);
    EXPECT_EQ(screen(), s);
    // Two note-ons and one note-off leave the key released.
    piano_show_note(&kb_, 60, 0);
    EXPECT_EQ(pixel(p.x, p.y), p.released);
    s = screen();
    s.set_pixel(p.x, p.y, 3);
    load(s);
    piano_show_note(&kb_, 60, 0);
    piano_clear(&kb_);
    EXPECT_EQ(screen(), s);
}

TEST_F(UiPiano, WrapFoldsHigherOctavesIntoTheShownOnes) {
    piano_destroy(&kb_, 0);
    ASSERT_EQ(piano_create(&kb_, 1, 479, 7, 12, 0, 1), 0);
    piano_show_note(&kb_, 84, 1);  // octave 7 on a keyboard of 0..6
    EXPECT_EQ(pixel(1, 470), 8);
    piano_show_note(&kb_, 127, 1);  // G of octave 10 -> octave 3
    Probe g = probe(3, 7);
    EXPECT_EQ(pixel(g.x, g.y), g.pressed);
}

TEST_F(UiPiano, CreateWithoutMemoryReportsItAndDestroyReleasesEverything) {
    piano_destroy(&kb_, 0);
    const std::uint32_t before = pc::farcoreleft();
    ASSERT_EQ(piano_create(&kb_, 1, 479, 7, 12, 2, 0), 0);
    piano_destroy(&kb_, 0);
    EXPECT_EQ(pc::farcoreleft(), before);

    // A hole in a full heap with room for the octave array (80 bytes) and
    // one octave's keys (464 bytes), not for a second.
    void* hole = pc::farmalloc(600);
    std::vector<void*> taken;
    for (std::uint32_t size = 0x10000; size >= 1; size /= 2)
        while (void* p = pc::farmalloc(size)) taken.push_back(p);
    pc::farfree(hole);
    EXPECT_EQ(piano_create(&kb_, 1, 479, 7, 12, 2, 0), 1);
    piano_show_note(&kb_, 100, 1);  // an octave without keys is ignored
    piano_destroy(&kb_, 0);
    for (void* p : taken) pc::farfree(p);
    EXPECT_EQ(pc::farcoreleft(), before);
    EXPECT_EQ(piano_create(&kb_, 1, 479, 7, 12, 2, 0), 0);
}

}  // namespace
