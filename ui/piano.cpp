/*
 * Draws a piano keyboard and shows notes by switching single keys between a raised and a sunken
 * look. piano_create allocates the octaves, computes each key's corner points once and draws it;
 * piano_show_note then maps a note to an octave slot and a key, and only edge lines or highlights
 * are redrawn. Each key's released_shown records the look on the screen, so a repeated request
 * draws nothing. White and black keys share some columns, which makes the drawing order matter.
 */
#include "ui/piano.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "gfx/draw.h"
#include "pc/dos/rtl.h"

namespace {

void line(const piano_key& k, int colour, int from, int to) {
    vga_line(k.vx[from], k.vy[from], k.vx[to], k.vy[to], colour);
}

// The black key's highlight: top, w, t and the two line sets.
struct BlackGeometry {
    int a, b, top, w, t;
};

// Relies on the corner order key_create gives a black key: 0 bottom left, 1 top left, 2 top right.
// For d = 12 this yields w = 8 and t = 4.
BlackGeometry black_geometry(const piano_key& k) {
    BlackGeometry g;
    g.a = k.vx[0];
    g.b = k.vy[0];
    g.top = k.vy[1];
    g.w = k.vx[2] - k.vx[0];
    g.t = k.d / 3;
    return g;
}

// The released highlight. Its front ridge lies at b - t - 3, three pixels above that of
// highlight_b, and its left line one pixel further left, so a press seems to push the key down.
void highlight_a(const BlackGeometry& g, int colour) {
    int a = g.a, b = g.b, w = g.w, t = g.t, top = g.top;
    vga_line(a + 3, b - t - 3, a + 3, top + 3, colour);
    vga_line(a + w - 4, b - t - 3, a + 3, b - t - 3, colour);
    vga_line(a + 2, b - 2, a + 3, b - t - 3, colour);
    vga_line(a + w - 2, top + 3, a + w - 2, b - t - 3, colour);
}

// The pressed highlight. It crosses the lines of highlight_a, for instance at x = a + w - 2, y =
// top + 6, so one set has to be erased before the other is drawn.
void highlight_b(const BlackGeometry& g, int colour) {
    int a = g.a, b = g.b, w = g.w, t = g.t, top = g.top;
    vga_line(a + 4, top + 6, a + w - 1, top + 6, colour);
    vga_line(a + 4, b - t, a + 4, top + 6, colour);
    vga_line(a + w - 3, b - t, a + 4, b - t, colour);
    vga_line(a + 3, b - 2, a + 4, b - t, colour);
    vga_line(a + w - 1, top + 6, a + w - 1, b - t, colour);
}

// The black key as it stands: its rectangle filled and the highlight of its
// state, as when the keyboard was made (no white key's line crosses it).
void draw_black(const piano_key& k) {
    BlackGeometry g = black_geometry(k);
    // The fill wipes whatever a neighbour drew across the key; the highlight then follows
    // released_shown, so a black key still held down stays pressed.
    fill_box(k.vx[0], k.vy[1], k.vx[2], k.vy[0], kColourBlack);
    if (k.released_shown != 0) {
        highlight_a(g, kColourPanel);
    } else {
        highlight_b(g, kColourPanel);
    }
}

// 1 when the look was drawn, 0 when the key showed it already.
int show_released(piano_key& k) {
    if (k.released_shown != 0) return 0;
    k.released_shown = 1;
    // White outlines run from the bottom left corner up, across and back down. The segment along
    // the top edge (1 to 2 for notch_right, 3 to 4 for the others) is left undrawn.
    switch (k.shape) {
        case PianoShape::notch_right:
            line(k, kColourLightEdge, 0, 1);
            line(k, kColourDarkEdge, 2, 3), line(k, kColourDarkEdge, 3, 4);
            line(k, kColourDarkEdge, 4, 5), line(k, kColourDarkEdge, 5, 0);
            break;
        case PianoShape::notch_both:
        case PianoShape::notch_g:
        case PianoShape::notch_a:
            line(k, kColourLightEdge, 0, 1), line(k, kColourLightEdge, 1, 2);
            line(k, kColourLightEdge, 2, 3);
            line(k, kColourDarkEdge, 4, 5), line(k, kColourDarkEdge, 5, 6);
            line(k, kColourDarkEdge, 6, 7), line(k, kColourDarkEdge, 7, 0);
            break;
        case PianoShape::notch_left:
            line(k, kColourLightEdge, 0, 1), line(k, kColourLightEdge, 1, 2);
            line(k, kColourLightEdge, 2, 3);
            line(k, kColourDarkEdge, 4, 5), line(k, kColourDarkEdge, 5, 0);
            break;
        case PianoShape::black: {
            BlackGeometry g = black_geometry(k);
            // Erase first, then draw: the other order would leave black gaps where the two
            // highlights cross.
            highlight_b(g, kColourBlack);
            highlight_a(g, kColourPanel);
            break;
        }
    }
    return 1;
}

// Swaps the edge colours so that the key looks sunken. The notch lines are drawn in black here,
// the body colour of the black keys, so unlike a release this needs no redraw of the neighbours.
void show_pressed(piano_key& k) {
    if (k.released_shown == 0) return;
    k.released_shown = 0;
    switch (k.shape) {
        case PianoShape::notch_right:
            line(k, kColourDarkEdge, 0, 1);
            line(k, kColourBlack, 2, 3), line(k, kColourBlack, 3, 4);
            line(k, kColourLightEdge, 4, 5), line(k, kColourLightEdge, 5, 0);
            break;
        case PianoShape::notch_both:
        case PianoShape::notch_g:
        case PianoShape::notch_a:
            line(k, kColourDarkEdge, 0, 1);
            line(k, kColourBlack, 1, 2), line(k, kColourBlack, 2, 3);
            line(k, kColourBlack, 4, 5), line(k, kColourBlack, 5, 6);
            line(k, kColourLightEdge, 6, 7), line(k, kColourLightEdge, 7, 0);
            break;
        case PianoShape::notch_left:
            line(k, kColourDarkEdge, 0, 1);
            line(k, kColourBlack, 1, 2), line(k, kColourBlack, 2, 3);
            line(k, kColourLightEdge, 4, 5), line(k, kColourLightEdge, 5, 0);
            break;
        case PianoShape::black: {
            BlackGeometry g = black_geometry(k);
            highlight_a(g, kColourBlack);
            highlight_b(g, kColourPanel);
            break;
        }
    }
}

// The order of the points is the contract with the drawing code, which addresses corners by index.
// A shape has four, six or eight points; key_create has zeroed the rest.
void set_vertices(piano_key& k, std::initializer_list<std::pair<int, int>> points) {
    int i = 0;
    for (auto [x, y] : points) {
        k.vx[i] = static_cast<std::int16_t>(x);
        k.vy[i] = static_cast<std::int16_t>(y);
        ++i;
    }
}

// A white key with notches of l (left) and r (right) pixels at its top.
void notched(piano_key& k, int a, int b, int d, int l, int r) {
    // The key is d wide at the front, up to 2d above b, and narrower from there to 6d. With d = 12
    // the notch_g key has l = 2 and r = 4, so its upper part spans a + 2 to a + 8.
    set_vertices(k, {{a, b},
                     {a, b - 2 * d},
                     {a + l, b - 2 * d},
                     {a + l, b - 6 * d},
                     {a + d - r, b - 6 * d},
                     {a + d - r, b - 2 * d},
                     {a + d, b - 2 * d},
                     {a + d, b}});
}

void key_create(piano_key& k, PianoShape shape, int a, int b, int d) {
    std::memset(&k, 0, sizeof k);
    k.shape = shape;
    // Zero means not yet shown as released, which makes the show_released call at the end draw the
    // key instead of returning early.
    k.released_shown = 0;
    k.d = static_cast<std::int16_t>(d);
    switch (shape) {
        case PianoShape::notch_right:
            set_vertices(k, {{a, b},
                             {a, b - 6 * d},
                             {a + d / 2, b - 6 * d},
                             {a + d / 2, b - 2 * d},
                             {a + d, b - 2 * d},
                             {a + d, b}});
            break;
        case PianoShape::notch_both:
            notched(k, a, b, d, d / 6, d / 6);
            break;
        case PianoShape::notch_g:
            notched(k, a, b, d, d / 6, d / 3);
            break;
        case PianoShape::notch_a:
            notched(k, a, b, d, d / 3, d / 6);
            break;
        case PianoShape::notch_left:
            set_vertices(k, {{a, b},
                             {a, b - 2 * d},
                             {a + d / 2, b - 2 * d},
                             {a + d / 2, b - 6 * d},
                             {a + d, b - 6 * d},
                             {a + d, b}});
            break;
        case PianoShape::black: {
            // b is y - 2d - 1 for a black key, so top comes out at y - 6d, level with the top of
            // the white keys.
            int w = 2 * d / 3, top = b - 4 * d + 1;
            set_vertices(k, {{a, b}, {a, top}, {a + w, top}, {a + w, b}});
            fill_box(a, top, a + w, b, kColourBlack);
            break;
        }
    }
    show_released(k);
}

// Releases key i of an octave. A white key's notch line runs down the edge
// of the black key beside it (C's is C#'s left column), which that black key
// covered when the keyboard was made; the released look draws it over the
// black key in the shadow colour, so the black keys beside a released white
// key are drawn again and the keyboard at rest keeps its start-up look.
void release_key(piano_key* keys, int i) {
    // Nothing was drawn over the neighbours if the key was already up, and a black key draws only
    // within its own rectangle, so both cases stop here.
    if (show_released(keys[i]) == 0 || keys[i].shape == PianoShape::black) return;
    for (int j : {i - 1, i + 1}) {
        // The range test matters for C, which has no key i - 1 in its octave, and for B, which has
        // no i + 1.
        if (j >= 0 && j < kPianoKeysPerOctave && keys[j].shape == PianoShape::black)
            draw_black(keys[j]);
    }
}

struct KeyPlace {
    PianoShape shape;
    int white;     // white keys to the left (the key starts at white x (d + 1))
    int num, den;  // black keys: offset num x d / den from there
};

// Note order C, C#, D, D#, E, F, F#, G, G#, A, A#, B.
constexpr KeyPlace kPlaces[kPianoKeysPerOctave] = {
    {PianoShape::notch_right, 0, 0, 1}, {PianoShape::black, 0, 1, 2},
    {PianoShape::notch_both, 1, 0, 1},  {PianoShape::black, 1, 5, 6},
    {PianoShape::notch_left, 2, 0, 1},  {PianoShape::notch_right, 3, 0, 1},
    {PianoShape::black, 3, 1, 2},       {PianoShape::notch_g, 4, 0, 1},
    {PianoShape::black, 4, 2, 3},       {PianoShape::notch_a, 5, 0, 1},
    {PianoShape::black, 5, 5, 6},       {PianoShape::notch_left, 6, 0, 1},
};

int octave_create(piano_octave& o, int x, int y, int d) {
    // The block arrives uninitialised; key_create clears each record before using it.
    o.keys = static_cast<piano_key*>(pc::farmalloc(kPianoKeysPerOctave * sizeof(piano_key)));
    if (o.keys == nullptr) return 1;
    o.x = static_cast<std::int16_t>(x);
    o.y = static_cast<std::int16_t>(y);
    o.d = static_cast<std::int16_t>(d);
    for (int i = 0; i < kPianoKeysPerOctave; ++i) {
        const KeyPlace& p = kPlaces[i];
        // For d = 12, C# starts at x + 6 and D# at x + 13 + 10 = x + 23, exactly the right notch
        // columns of C and D. Multiplying before dividing keeps the fraction: 5 * 12 / 6 is 10,
        // while 5 / 6 alone would be 0.
        int a = x + p.white * (d + 1) + p.num * d / p.den;
        // A black key ends one pixel above the shoulder of the white keys at y - 2d, so it leaves
        // that line visible.
        int b = p.shape == PianoShape::black ? y - 2 * d - 1 : y;
        key_create(o.keys[i], p.shape, a, b, d);
    }
    return 0;
}

}  // namespace

int piano_create(piano_keyboard* kb, int x, int y, int octave_count, int d, int first_octave,
                 int wrap) {
    // Only the low byte of the count is kept, giving 0 to 255 octaves.
    kb->octave_count = static_cast<std::int16_t>(static_cast<std::uint8_t>(octave_count));
    kb->octaves = pc::farmalloc_records<piano_octave>(static_cast<std::uint32_t>(kb->octave_count),
                                                      kPianoOctaveDosBytes);
    if (kb->octaves == nullptr) return 1;
    // Octaves not yet made hold no keys, so a failed create destroys cleanly.
    for (int i = 0; i < kb->octave_count; ++i) kb->octaves[i].keys = nullptr;
    kb->first_octave = static_cast<std::int16_t>(first_octave);
    kb->wrap = static_cast<std::int16_t>(wrap);
    kb->x = static_cast<std::int16_t>(x);
    kb->y = static_cast<std::int16_t>(y);
    kb->d = static_cast<std::int16_t>(d);
    // Seven white keys of d + 1 columns make an octave 7d + 7 wide: 91 pixels for d = 12, so two
    // octaves fill x to x + 181.
    fill_box(x, y - 6 * d, x + (7 * d + 7) * kb->octave_count - 1, y, kColourPanel);
    for (int i = 0; i < kb->octave_count; ++i) {
        if (octave_create(kb->octaves[i], kb->x, y, d) != 0) return 1;
        // kb->x serves as the running position and ends just right of the last octave, no longer
        // at the x passed in.
        kb->x = static_cast<std::int16_t>(kb->x + 7 * d + 7);
    }
    return 0;
}

void piano_show_note(piano_keyboard* kb, int note, int velocity) {
    if (kb->octaves == nullptr) return;
    // With first_octave 3 and two octaves, note 60 gives slot 5 - 3 = 2, which wraps to 0 or is
    // ignored without wrap. Notes below the first octave are dropped in either case. The note must
    // not be negative, as note % 12 indexes the keys.
    int slot = note / 12 - kb->first_octave;
    if (slot >= kb->octave_count) {
        if (kb->wrap == 0) return;
        slot %= kb->octave_count;
    }
    if (slot < 0) return;
    piano_key* keys = kb->octaves[slot].keys;
    if (keys == nullptr) return;
    // Presses are not counted: after two presses of the same key a single velocity of 0 releases
    // it.
    if (velocity != 0)
        show_pressed(keys[note % 12]);
    else
        release_key(keys, note % 12);
}

// Works on the keys themselves and not on notes, so it also releases keys pressed under an earlier
// first_octave.
void piano_clear(piano_keyboard* kb) {
    if (kb->octaves == nullptr) return;
    for (int i = 0; i < kb->octave_count; ++i)
        if (kb->octaves[i].keys != nullptr)
            for (int k = 0; k < kPianoKeysPerOctave; ++k) release_key(kb->octaves[i].keys, k);
}

// Redraws and releases nothing. A key held across the change keeps its pressed look, because the
// later release of its note maps to another slot; piano_clear lifts it.
void piano_set_octave(piano_keyboard* kb, int octave) {
    kb->first_octave = static_cast<std::int16_t>(octave);
}

void piano_destroy(piano_keyboard* kb, int flags) {
    if (kb == nullptr) return;
    if (kb->octaves != nullptr) {
        for (int i = 0; i < kb->octave_count; ++i) pc::farfree(kb->octaves[i].keys);
        pc::farfree(kb->octaves);
        // With the pointer cleared, a second destroy frees nothing twice, and piano_show_note and
        // piano_clear return at once.
        kb->octaves = nullptr;
    }
    // The flag may be passed only for a record that itself came from the far heap, and kb must not
    // be used afterwards.
    if (flags & kPianoFreeObject) pc::farfree(kb);
}
