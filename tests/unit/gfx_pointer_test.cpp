// The software mouse pointer: the icon file, drawing with clipping at the
// screen's sides, show and hide counting, moves from the mouse driver's
// event handler, the pointer lock and the button flag.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gfx/pointer.h"
#include "gfx_fixture.h"
#include "pc/drivers/mouse.h"
#include "temp_dir.h"

namespace {

using testing_pc::GfxTest;
using testing_pc::Screen;
using testing_pc::TempDir;

// The tests run the pointer code on an emulated PC and judge it by whole screens: a random
// background is drawn, with_pointer() paints the expected pointer over a copy of it, and
// expect_screen() compares that with what the machine shows. start() has to run first in these
// tests, because it sets up the driver, loads the test icon and records the hot spot that
// with_pointer() subtracts. Mouse input goes to the emulated mouse, and machine time must then run
// for the event handler to act on it. Icon tests compare the decoded image and mask buffers as
// well.
constexpr int kTransparent = -1;
// A picture: colour of pixel (x, y) of the pointer, or kTransparent.
using Picture = std::function<int(int x, int y)>;

// Black and transparent must stay distinct, and the pattern has both: (0, 16) is opaque colour 0,
// while (3, 1) gives 5 % 5 == 0 and is transparent. Colours change along x and y, so a shifted or
// flipped picture shows up as a difference.
int pattern(int x, int y) {
    return (x + 2 * y) % 5 == 0 ? kTransparent : (x * 7 + y * 3) % 16;
}

// Low byte first; bits above 16 are dropped by the casts.
void put16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

// An icon file with one 32 x 32 16-colour image of the picture.
std::vector<std::uint8_t> icon_bytes(const Picture& pic) {
    std::vector<std::uint8_t> v;
    put16(v, 0), put16(v, 1), put16(v, 1);
    // Width, height, number of colours, and a zero byte.
    v.insert(v.end(), {32, 32, 16, 0});
    // The image size is 40 header bytes, 64 palette bytes and 640 pixel bytes (512 of colour, 128
    // of mask). The image starts at 22, after the 6-byte file header and this 16-byte entry.
    put16(v, 1), put16(v, 4), put32(v, 40 + 64 + 640), put32(v, 22);
    // The height is 64, twice the picture's, because the colour rows and the mask rows are counted
    // together.
    put32(v, 40), put32(v, 32), put32(v, 64), put16(v, 1), put16(v, 4);
    // Six zero words of 32 bits bring the 16 bytes above up to the 40 the header announces.
    for (int i = 0; i < 6; ++i) put32(v, 0);
    v.resize(v.size() + 64, 0x55);  // palette, skipped by the reader
    // Rows are stored bottom up, two pixels to a byte with the left one in the high half. A
    // transparent pixel gets colour 0 here and is told from black only by the mask.
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; x += 2) {
            int l = pic(x, y), r = pic(x + 1, y);
            v.push_back(static_cast<std::uint8_t>((l < 0 ? 0 : l) << 4 | (r < 0 ? 0 : r)));
        }
    // Mask rows are bottom up too, one bit a pixel with the leftmost in bit 7; a 1 means
    // transparent. Four bytes a row need no padding.
    for (int y = 31; y >= 0; --y)
        for (int x = 0; x < 32; x += 8) {
            std::uint8_t b = 0;
            for (int i = 0; i < 8; ++i) b = static_cast<std::uint8_t>(b << 1 | (pic(x + i, y) < 0));
            v.push_back(b);
        }
    return v;
}

// A base class and not a member of the fixture: bases are built in the order they are listed, so
// the folder exists by the time GfxTest receives its path.
struct Folder {
    TempDir dir_;
};

class GfxPointer : protected Folder, public GfxTest {
  protected:
    GfxPointer() : GfxTest(config(dir_.path().string())) {}
    // Static because it runs before the fixture's own members exist.
    static pc::MachineConfig config(const std::string& dir) {
        pc::MachineConfig c;
        c.drive_roots[3] = dir;  // D:
        c.start_directory = dir;
        // The built icon's folder is searched as well, so PUNTERO.ICO can be loaded without being
        // copied to the temporary folder.
        c.data_path = {std::filesystem::path(ZELTAN_POINTER_ICO).parent_path().string()};
        return c;
    }
    void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // Binary mode keeps bytes equal to a newline from being translated. The stream closes on
        // return, so the file is complete before cursor_load() reads it.
        std::ofstream out(dir_.path() / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // Driver reset, the test icon loaded with the hot spot given.
    void start(int hot_x = 0, int hot_y = 0) {
        ASSERT_EQ(pointer_init(), 1);
        write_file("TEST.ICO", icon_bytes(pattern));
        ASSERT_EQ(cursor_load("TEST.ICO", hot_x, hot_y), 1);
        hot_x_ = hot_x;
        hot_y_ = hot_y;
    }
    // The millisecond of machine time lets the driver call the event handler; without it the
    // checks would see the state before the move.
    void move_mouse(int x, int y) {
        m().mouse()->host_move(x, y);
        run_for(seconds(0.001));
    }
    void button(bool down, int which = 0) {
        m().mouse()->host_button(which, down);
        run_for(seconds(0.001));
    }
    // The background with the pointer of the picture at position (px, py).
    Screen with_pointer(Screen s, int px, int py, const Picture& pic = pattern) const {
        // The screen is taken by value, so the caller's background stays as it was and can be used
        // again for the next position.
        for (int r = 0; r < 32; ++r)
            for (int c = 0; c < 32; ++c) {
                // The hot spot lies on the mouse position, so the box starts up and left of it:
                // hot spot (3, 2) at (300, 200) puts the corner at (297, 198). Only x is clipped;
                // the positions used keep all 32 rows on the screen.
                int x = px - hot_x_ + c, y = py - hot_y_ + r, colour = pic(c, r);
                if (x >= 0 && x < 640 && colour != kTransparent) s.set_pixel(x, y, colour);
            }
        return s;
    }
    void expect_screen(const Screen& want, const std::string& what) {
        Screen got = screen();
        EXPECT_EQ(count_differences(got, want), 0)
            << what << " " << ::testing::PrintToString(differences(got, want));
    }
    // Stays (0, 0) in tests that load an icon without start(), which matches the hot spot they
    // pass.
    int hot_x_ = 0, hot_y_ = 0;
};

TEST_F(GfxPointer, IconFromTheBuildIsItsPictureFoundOnTheDataPath) {
    std::vector<std::string> rows;
    std::ifstream in(ZELTAN_POINTER_PICTURE);
    // Lines starting with '#' are comments in the picture file; a '.' is a transparent pixel and a
    // hex digit is a colour.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    ASSERT_EQ(rows.size(), 32u);
    // The arrow: the tip at the hot spot, a black outline, a white body.
    EXPECT_EQ(rows[0][0], '0');
    EXPECT_EQ(rows[2].substr(0, 3), "0F0");
    EXPECT_EQ(rows[0][31], '.');

    ASSERT_EQ(pointer_init(), 1);
    ASSERT_EQ(cursor_load("PUNTERO.ICO", 0, 0), 1);
    const std::uint8_t* image = pointer_image();
    const std::uint8_t* mask = pointer_mask();
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            char ch = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            int colour = ch == '.' ? 0 : std::stoi(std::string(1, ch), nullptr, 16);
            int bit = 7 - x % 8;
            for (int p = 0; p < 4; ++p) {
                // Each row takes 20 bytes, five for each of four planes. Pixel (10, 2) in plane 1
                // is byte 2 * 20 + 5 + 1 = 46, bit 5.
                int at = y * 20 + p * 5 + x / 8;
                // The mask bit is repeated in all four planes, while the image holds bit p of the
                // colour in plane p.
                EXPECT_EQ((mask[at] >> bit) & 1, ch == '.' ? 1 : 0) << x << "," << y;
                EXPECT_EQ((image[at] >> bit) & 1, (colour >> p) & 1) << x << "," << y;
            }
        }
        // The fifth byte of each plane row lies beyond the 32 pixels, which reach into five screen
        // bytes when x is not a multiple of 8. Image 0 with mask 0xFF makes it transparent.
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(image[y * 20 + p * 5 + 4], 0);
            EXPECT_EQ(mask[y * 20 + p * 5 + 4], 0xFF);
        }
    }
}

struct DrawCase {
    const char* name;
    int x, hot_x;  // box x = x - hot_x
};

class GfxPointerDraw : public GfxPointer, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(GfxPointerDraw, ShowsThePointerClippedAtTheSidesAndHideRestores) {
    const DrawCase& c = GetParam();
    start(c.hot_x, 0);
    Screen background = random_screen(11);
    move_mouse(c.x, 100);
    // The move alone must draw nothing, since the show count is still 0.
    EXPECT_EQ(screen(), background) << "drawn while hidden";
    cursor_show();
    EXPECT_EQ(cursor_show_count(), 1);
    expect_screen(with_pointer(background, c.x, 100), "shown");
    EXPECT_TRUE(in_default_state());
    cursor_hide();
    expect_screen(background, "hidden");
}

// Box positions -9 and -1 cut columns off at the left: at 4 - 13 = -9, columns 9 to 31 remain. At
// 608 the box just fits, at 620 only 20 columns do, and at 639 a single one.
INSTANTIATE_TEST_SUITE_P(Positions, GfxPointerDraw,
                         ::testing::Values(DrawCase{"aligned", 0, 0}, DrawCase{"x4", 4, 0},
                                           DrawCase{"minus9", 4, 13}, DrawCase{"minus1", 0, 1},
                                           DrawCase{"x620", 620, 0}, DrawCase{"x608", 608, 0},
                                           DrawCase{"x639", 639, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(GfxPointer, ShowsAndHidesNestAndCountBelowZero) {
    start();
    Screen background = random_screen(12);
    move_mouse(200, 150);
    Screen shown = with_pointer(background, 200, 150);
    cursor_show();
    expect_screen(shown, "first show");
    cursor_hide();
    cursor_hide();
    EXPECT_EQ(cursor_show_count(), -1);
    expect_screen(background, "hidden twice");
    // From -1 one show only reaches 0, and the pointer is drawn only above 0.
    cursor_show();
    EXPECT_EQ(cursor_show_count(), 0);
    expect_screen(background, "count back at 0");
    move_mouse(210, 150);
    expect_screen(background, "moved while hidden");
    // The move made while hidden was recorded though not drawn, so the pointer comes up at 210 and
    // not at 200.
    cursor_show();
    expect_screen(with_pointer(background, 210, 150), "shown again");
}

struct MoveCase {
    const char* name;
    int dx, dy;
};

class GfxPointerMove : public GfxPointer, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(GfxPointerMove, LeavesTheScreenAsRestoreSaveAndPaint) {
    const MoveCase& c = GetParam();
    start(3, 2);
    Screen background = random_screen(13);
    move_mouse(300, 200);
    cursor_show();
    move_mouse(300 + c.dx, 200 + c.dy);
    EXPECT_EQ(pointer_x(), 300 + c.dx);
    EXPECT_EQ(pointer_y(), 200 + c.dy);
    expect_screen(with_pointer(background, 300 + c.dx, 200 + c.dy), "after the move");
    EXPECT_TRUE(in_default_state());
    // The second move puts back what the first one saved, so a wrong byte in the saved background
    // would appear here even if the first picture was right.
    move_mouse(300 + c.dx + 2, 200 + c.dy - 1);  // and on from there
    expect_screen(with_pointer(background, 300 + c.dx + 2, 200 + c.dy - 1), "second move");
    cursor_hide();
    expect_screen(background, "hidden");
}

// A shift of 31 leaves one row or column shared by the old and new boxes; 32 down and 40 across
// leave none. With the box starting at x = 297, a shift of 8 keeps the same bit offset and moves
// on one whole byte.
INSTANTIATE_TEST_SUITE_P(Moves, GfxPointerMove,
                         ::testing::Values(MoveCase{"one_pixel", 1, 0}, MoveCase{"jump_40", 40, 0},
                                           MoveCase{"up_left", -3, -5},
                                           MoveCase{"down_right", 5, 7}, MoveCase{"up_31", 0, -31},
                                           MoveCase{"diagonal_31", 31, 31},
                                           MoveCase{"left_31", -31, 0}, MoveCase{"down_32", 0, 32},
                                           MoveCase{"down_one_byte", 8, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(GfxPointer, MovesWhileTheLockIsHeldAreNotRecorded) {
    start();
    Screen background = random_screen(14);
    move_mouse(300, 200);
    cursor_show();
    Screen at_300 = screen();
    pointer_lock();
    move_mouse(310, 200);
    EXPECT_EQ(pointer_x(), 300);
    EXPECT_EQ(screen(), at_300);
    button(true);  // the button is recorded all the same
    EXPECT_EQ(pointer_button_down, 2);
    pointer_unlock();
    int x = 0, y = 0;
    // Releasing the lock does not catch up on the dropped move; the position changes only with the
    // next mouse event.
    pointer_get_position(&x, &y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    move_mouse(311, 200);
    EXPECT_EQ(pointer_x(), 311);
    expect_screen(with_pointer(background, 311, 200), "after the lock");
}

TEST_F(GfxPointer, ButtonFlagFollowsTheLeftButtonOnly) {
    start();
    button(true);
    EXPECT_EQ(pointer_button_down, 2);
    // The second button is pressed and released while the first is held, and neither event may
    // change the flag.
    button(true, 1);
    button(false, 1);
    EXPECT_EQ(pointer_button_down, 2);
    button(false);
    EXPECT_EQ(pointer_button_down, 0);
    button(true, 1);
    EXPECT_EQ(pointer_button_down, 0);
}

// A box at x = 608 holds its 32 pixels in four bytes; the fifth would be the
// first byte of the next screen line, which the foreground may draw on while
// the pointer is up.
TEST_F(GfxPointer, PointerAtTheRightEdgeNeverTouchesTheNextLine) {
    start();
    random_screen(15);
    move_mouse(608, 100);
    cursor_show();
    pointer_lock();
    vga_line(0, 110, 7, 110, 9);
    pointer_unlock();
    move_mouse(600, 100);
    cursor_hide();
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(x, 110), 9) << x;
}

TEST_F(GfxPointer, WithoutADriverNothingIsDrawnOrCounted) {
    pc::MachineConfig c;
    c.mouse = false;
    pc::Machine other(c);
    pc::CurrentMachine current(other);
    pointer_reset();
    screen_set_graphics_mode();
    EXPECT_EQ(pointer_init(), 0);
    cursor_show();
    EXPECT_EQ(cursor_show_count(), 0);
    // 80 bytes a line by 480 lines is the visible part of each plane. ASSERT stops at the first
    // byte drawn instead of reporting thousands.
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 80 * 480; ++i)
            ASSERT_EQ(other.vga().plane_byte(p, static_cast<std::uint16_t>(i)), 0);
}

using Bytes = std::vector<std::uint8_t>;

// Each case damages a well-formed icon in place, so just one thing is wrong with the file.
struct BadIcon {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
};

class GfxPointerBadIcon : public GfxPointer, public ::testing::WithParamInterface<BadIcon> {};

TEST_P(GfxPointerBadIcon, GivesATransparentPointer) {
    ASSERT_EQ(pointer_init(), 1);
    std::vector<std::uint8_t> bytes = icon_bytes(pattern);
    GetParam().spoil(bytes);
    write_file("BAD.ICO", bytes);
    // A damaged file still counts as loaded and gives 1, unlike a missing one, which gives 0. The
    // buffers must be wholly transparent, with nothing left from a partial read.
    EXPECT_EQ(cursor_load("BAD.ICO", 0, 0), 1);
    for (int i = 0; i < kPointerBufferBytes; ++i) {
        ASSERT_EQ(pointer_image()[i], 0) << i;
        ASSERT_EQ(pointer_mask()[i], 0xFF) << i;
    }
    Screen background = random_screen(16);
    move_mouse(100, 100);
    cursor_show();
    EXPECT_EQ(screen(), background);
}

// Writes v low byte first at offset at: set32(18, 5000) stores 0x88, 0x13, 0, 0. The four bytes
// must already exist in the vector.
auto set32(std::size_t at, std::uint32_t v) {
    return [at, v](std::vector<std::uint8_t>& b) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
}

// Offsets follow icon_bytes(): type at 2, colour count at 8, image offset at 18, image header size
// at 22. Erasing from 20 cuts the image offset field in half, and pop_back() drops only the last
// mask byte.
INSTANTIATE_TEST_SUITE_P(
    Files, GfxPointerBadIcon,
    ::testing::Values(BadIcon{"cursor_type", [](Bytes& b) { b[2] = 2; }},
                      BadIcon{"cut_in_the_mask", [](Bytes& b) { b.pop_back(); }},
                      BadIcon{"cut_in_the_header",
                              [](Bytes& b) { b.erase(b.begin() + 20, b.end()); }},
                      BadIcon{"empty", [](Bytes& b) { b.clear(); }},
                      BadIcon{"image_offset_past_the_end", set32(18, 5000)},
                      BadIcon{"huge_header_size", set32(22, 0xFFFFFFF0u)},
                      BadIcon{"huge_palette", [](Bytes& b) { b[8] = 0xFF, b[9] = 0xFF; }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(GfxPointer, MissingIconMeansNoPointerIsEverDrawn) {
    ASSERT_EQ(pointer_init(), 1);
    EXPECT_EQ(cursor_load("NONE.ICO", 0, 0), 0);
    Screen background = random_screen(17);
    move_mouse(100, 100);
    cursor_show();
    move_mouse(120, 110);
    cursor_hide();
    EXPECT_EQ(screen(), background);
}

}  // namespace
