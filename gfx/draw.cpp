/*
 * Draws boxes, frames, text, ellipses and border fills on the 640 x 480 screen through the vga_
 * primitives, and switches modes and colours through BIOS interrupt 10h. The shapes keep no state
 * between calls. The palette calls share saved_palette: palette_save fills it, palette_blank
 * leaves it alone, and palette_restore writes it back, so the save has to come before the restore.
 */
#include "gfx/draw.h"

#include <cstring>

#include "pc/dos/rtl.h"
#include "pc/pc.h"

// Three bytes per register in the order red, green, blue, so register 2 sits at bytes 6 to 8.
std::uint8_t saved_palette[kSavedPaletteBytes];

namespace {

constexpr int kVideoInt = 0x10;
constexpr std::uint16_t kSetMode = 0x0000;      // AH 00h: AL = mode
constexpr std::uint8_t kModeGraphics = 0x12;    // 640 x 480, 16 colours
constexpr std::uint8_t kModeText = 0x03;        // 80 x 25 colour text
constexpr std::uint16_t kSetOneDac = 0x1010;    // BX register, DH red, CH green, CL blue
constexpr std::uint16_t kSetDacBlock = 0x1012;  // BX first, CX count, ES:DX table
constexpr std::uint16_t kReadOneDac = 0x1015;   // BX register -> DH, CH, CL
constexpr int kCharWidth = 8;

void set_mode(std::uint8_t mode) {
    pc::Regs r;
    r.ax = static_cast<std::uint16_t>(kSetMode | mode);
    pc::int86(kVideoInt, r);
}

// A span of the border fill; returns its right end.
int span_fill(int x, int y, int dir, int prev_left, int prev_right, int fill, int border) {
    // The bounds test comes before the read, so a pixel off the screen counts as closed and is
    // never fetched.
    auto open = [&](int px, int py) {
        if (px < 0 || px >= kScreenWidth || py < 0 || py >= kScreenHeight) return false;
        int c = vga_read_pixel(px, py);
        return c != fill && c != border;
    };
    int xl = x, xr = x;
    while (open(xl - 1, y)) --xl;
    while (open(xr + 1, y)) ++xr;
    // The span is painted before the neighbouring rows are scanned: open knows finished pixels by
    // their fill colour, and without this the recursion would come back to them.
    vga_line(xl, y, xr, y, fill);
    // Go on in the same direction. The call returns the right end of the span it filled, so after
    // one that ends at column 40 the scan resumes at 41.
    for (int i = xl; i <= xr; ++i)
        if (open(i, y + dir)) i = span_fill(i, y + dir, dir, xl, xr, fill, border);
    // Turn back to the row the fill came from, but only where this span sticks out past the
    // parent's. With a parent starting at 10 and this span at 5, columns 5 to 9 are looked at
    // here.
    for (int i = xl; i < prev_left; ++i)
        if (open(i, y - dir)) i = span_fill(i, y - dir, -dir, xl, xr, fill, border);
    for (int i = prev_right; i < xr; ++i)
        if (open(i, y - dir)) i = span_fill(i, y - dir, -dir, xl, xr, fill, border);
    return xr;
}

// Mirrors one point into the four quadrants. Points on an axis coincide with their mirror images,
// and a second XOR would erase the first, so each is plotted once.
void plot4(int cx, int cy, int x, int y, int colour) {
    if (x == 0) {
        vga_xor_pixel(cx, cy + y, colour);
        if (y != 0) vga_xor_pixel(cx, cy - y, colour);
        return;
    }
    vga_xor_pixel(cx + x, cy + y, colour);
    vga_xor_pixel(cx - x, cy + y, colour);
    if (y != 0) {
        vga_xor_pixel(cx + x, cy - y, colour);
        vga_xor_pixel(cx - x, cy - y, colour);
    }
}

}  // namespace

void draw_reset() {
    std::memset(saved_palette, 0, sizeof saved_palette);
}

void screen_set_graphics_mode() {
    set_mode(kModeGraphics);
}
void screen_set_text_mode() {
    set_mode(kModeText);
}

void fill_box(int x1, int y1, int x2, int y2, int colour) {
    for (int y = y1; y <= y2; ++y) vga_line(x1, y, x2, y, colour);
}

// Both corners belong to the outline.
void draw_rect(int x1, int y1, int x2, int y2, int colour) {
    vga_line(x1, y1, x2, y1, colour);
    vga_line(x1, y2, x2, y2, colour);
    vga_line(x1, y1, x1, y2, colour);
    vga_line(x2, y1, x2, y2, colour);
}

void draw_frame3d(int x1, int y1, int x2, int y2, int light, int dark, int double_ring) {
    // The inner ring lies one pixel inside the outer one.
    if (double_ring != 0) {
        vga_line(x1 + 1, y1, x1 + 1, y2 - 1, light);
        vga_line(x1, y1 + 1, x2 - 1, y1 + 1, light);
        vga_line(x2 - 1, y1 + 1, x2 - 1, y2, dark);
        vga_line(x2, y2 - 1, x1 + 1, y2 - 1, dark);
    }
    vga_line(x1, y1, x1, y2, light);
    vga_line(x1, y1, x2, y1, light);
    // The dark sides come after the light ones and so take the shared top right and bottom left
    // corners.
    vga_line(x2, y1, x2, y2, dark);
    vga_line(x2, y2, x1, y2, dark);
}

void draw_text(const char* text, int x, int y, int fg, int bg, WriteOp op) {
    // The cast keeps character codes 128 to 255 from turning negative where char is signed.
    for (; *text != '\0'; ++text, x += kCharWidth)
        vga_draw_char(static_cast<unsigned char>(*text), x, y, fg, bg, op);
}

// Midpoint method in integers: d decides whether the next point also steps along the other axis,
// while dx and dy hold 2*ry*ry*x and 2*rx*rx*y. Radii 4 and 2 give the quadrant points (0,2),
// (1,2), (2,2), (3,1) and (4,0). XOR plotting means that drawing the same ellipse again removes
// it.
void draw_ellipse(int cx, int cy, int rx, int ry, int colour) {
    std::int32_t a = rx, b = ry;
    std::int32_t a2 = a * a, b2 = b * b;
    std::int32_t two_a2 = 2 * a2, two_b2 = 2 * b2;
    std::int32_t x = 0, y = b;
    std::int32_t d = b2 - a2 * b + a2 / 4;
    std::int32_t dx = 0, dy = two_a2 * b;
    while (dx < dy) {
        plot4(cx, cy, x, y, colour);
        if (d > 0) {
            --y;
            dy -= two_a2;
            d -= dy;
        }
        ++x;
        dx += two_b2;
        d += b2 + dx;
    }
    // From here the curve is steep, so y steps every time and x only when d is negative. d is
    // first moved to the midpoint that this half tests.
    d += (3 * (a2 - b2) / 2 - (dx + dy)) / 2;
    while (y >= 0) {
        plot4(cx, cy, x, y, colour);
        if (d < 0) {
            ++x;
            dx += two_b2;
            d += dx;
        }
        --y;
        dy -= two_a2;
        d += a2 - dy;
    }
}

// The fill stops at the screen's edges: a region that reaches them is filled
// up to them, never into the memory beyond.
void flood_fill(int x, int y, int fill, int border) {
    span_fill(x, y, 1, x, x, fill, border);
}

void palette_save() {
    for (int i = 0; i < kPaletteRegisters; ++i) {
        pc::Regs r;
        r.ax = kReadOneDac;
        r.bx = static_cast<std::uint16_t>(i);
        pc::int86(kVideoInt, r);
        saved_palette[3 * i] = r.dh();
        saved_palette[3 * i + 1] = r.ch();
        saved_palette[3 * i + 2] = r.cl();
    }
}

void palette_blank() {
    static const std::uint8_t kBlack[kSavedPaletteBytes] = {};
    palette_set(0, kPaletteRegisters, kBlack);
}

// Without an earlier palette_save, or after draw_reset, the table is all zeros and the screen goes
// black.
void palette_restore() {
    palette_set(0, kPaletteRegisters, saved_palette);
}

void palette_set(int first, int count, const std::uint8_t* rgb) {
    // A negative count would become a huge unsigned size below.
    if (count <= 0) return;
    auto bytes = static_cast<std::uint32_t>(count) * 3;
    // The BIOS reads the table at ES:DX, so it goes through a far buffer.
    auto* table = static_cast<std::uint8_t*>(pc::farmalloc(bytes));
    if (table != nullptr) {
        std::memcpy(table, rgb, bytes);
        pc::FarAddr at = pc::far_address(table);
        pc::Regs r;
        r.ax = kSetDacBlock;
        r.bx = static_cast<std::uint16_t>(first);
        r.cx = static_cast<std::uint16_t>(count);
        r.es = pc::far_seg(at);
        r.dx = pc::far_off(at);
        pc::int86(kVideoInt, r);
        // The BIOS has loaded the registers by the time the call returns, so the table can go.
        pc::farfree(table);
        return;
    }
    // No memory for the table: one register at a time, by register.
    for (int i = 0; i < count; ++i) {
        pc::Regs r;
        r.ax = kSetOneDac;
        r.bx = static_cast<std::uint16_t>(first + i);
        r.set_dh(rgb[3 * i]);
        r.set_ch(rgb[3 * i + 1]);
        r.set_cl(rgb[3 * i + 2]);
        pc::int86(kVideoInt, r);
    }
}
