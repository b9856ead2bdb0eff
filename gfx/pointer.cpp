/*
 * Draws a mouse pointer into planar screen memory and keeps it under the mouse as events arrive at
 * interrupt time. cursor_load turns an icon into plane-ordered image and mask bytes; box_at maps a
 * position to screen bytes and a bit shift, and the row routines save, paint and restore those
 * bytes. The foreground and the event handler share the record g, whose lock counter stops the
 * handler from drawing while the foreground is busy. pointer_init drops the hot spot, so
 * cursor_load must follow it before cursor_show can paint.
 */
#include "gfx/pointer.h"

#include <cstring>

#include "gfx/vga_primitives.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"

// Volatile because the handler changes it at interrupt time, so a foreground loop polling it has
// to read memory afresh.
volatile std::int16_t pointer_button_down = 0;

namespace {

constexpr int kMouseInt = 0x33;
constexpr std::uint16_t kMouseReset = 0x0000;  // AX = FFFFh when a driver is installed
constexpr std::uint16_t kMousePosition = 0x0003;
constexpr std::uint16_t kMouseLimitsX = 0x0007;
constexpr std::uint16_t kMouseLimitsY = 0x0008;
constexpr std::uint16_t kMouseSetHandler = 0x000C;
constexpr std::uint16_t kMousePresent = 0xFFFF;

// Icon file layout (see pointer.h).
constexpr int kIconHeaderBytes = 38;
constexpr int kIconTypeOffset = 2;
constexpr int kIconColourCountOffset = 8;
constexpr int kIconImageOffset = 18;
constexpr int kIconBitmapHeaderSize = 22;
constexpr std::uint16_t kIconTypeIcon = 1;
constexpr int kIconColourRowBytes = kPointerSize / 2;  // 4 bits a pixel
constexpr int kIconMaskRowBytes = kPointerSize / 8;
// 32 rows of 16 colour bytes and 4 mask bytes, 640 bytes in total.
constexpr long kIconBitmapBytes = kPointerSize * (kIconColourRowBytes + kIconMaskRowBytes);

// x and y follow the driver, while drawn_x and drawn_y say where the picture stands on the screen.
// The two pairs can differ, so erasing goes by the drawn pair.
struct Pointer {
    std::int16_t x = 0, y = 0;
    // Painting happens on the step from 0 to 1 and erasing on the step from 1 to 0. A hide that
    // comes first takes the count to -1, and its matching show just returns it to 0.
    std::int16_t show_count = 0;
    // A counter and not a flag, so that holders can nest.
    std::int16_t lock = 0;
    // kPointerNone in hot_x doubles as the mark that no image is loaded.
    std::int16_t hot_x = kPointerNone, hot_y = kPointerNone;
    std::int16_t drawn_x = kPointerNone, drawn_y = kPointerNone;
    bool present = false;
    // In a plane's five bytes the first four hold the 32 pixels; the fifth stays neutral here and
    // receives the bits pushed out by the shift.
    std::uint8_t image[kPointerBufferBytes];
    std::uint8_t mask[kPointerBufferBytes];
    std::uint8_t shifted_image[kPointerBufferBytes];
    std::uint8_t shifted_mask[kPointerBufferBytes];
    // Bytes outside the box's first..last range are neither saved here nor written back.
    std::uint8_t background[kPointerBufferBytes];
    // move gathers the new background here, because the old one is still being read for the rows
    // not yet restored.
    std::uint8_t temp_background[kPointerBufferBytes];
};
Pointer g;

// Painting computes (screen AND mask) OR image, so 1 bits in the mask and 0 bits in the image
// leave the screen as it is. The fifth byte of each plane group keeps these values, since
// read_bitmap does not write it.
void make_transparent() {
    std::memset(g.image, 0x00, sizeof g.image);
    std::memset(g.mask, 0xFF, sizeof g.mask);
}

// Rounds towards minus infinity, where plain division rounds towards zero: -3 gives -2 / 8 - 1 =
// -1, -8 gives -1 and -9 gives -2. That keeps the shift in box_at within 0..7 left of the screen
// edge too.
int floor_div8(int v) {
    return v >= 0 ? v / 8 : (v + 1) / 8 - 1;
}

// Where the pointer box lies for a position: its top row, the screen byte
// column of its byte 0, the range of its five bytes that are on the screen,
// and the shift of the image within the bytes.
struct Box {
    int y;
    int column;
    int first, last;
    int shift;
};

// With a hot spot of 0, px = 100 gives column 12 and shift 4. px = -3 gives column -1, shift 5 and
// first = 1, so the byte left of the screen is skipped. Far enough beyond a side edge first
// exceeds last, and the row loops do nothing.
Box box_at(int px, int py) {
    Box b;
    int x = px - g.hot_x;
    b.y = py - g.hot_y;
    b.column = floor_div8(x);
    b.shift = x - 8 * b.column;
    b.first = b.column < 0 ? -b.column : 0;
    // The last byte on the screen line. (A box at x = 608 has its 32 pixels
    // in bytes 0-3; byte 4 would be the first byte of the next line.)
    int last_on_line = kBytesPerRow - 1 - b.column;
    b.last = last_on_line < kPointerGroupBytes - 1 ? last_on_line : kPointerGroupBytes - 1;
    return b;
}

// Rows are not clipped: row -1 at column 0 wraps to offset 65456, beyond the 38400 bytes of 480
// visible lines. Such rows are saved, painted and restored there like the others.
std::uint16_t row_offset(const Box& b, int row) {
    return static_cast<std::uint16_t>((b.y + row) * kBytesPerRow + b.column);
}

// Shifts each 20-byte row right as one bit string: the image takes 0 bits
// from the left, the mask 1 bits; the neutral fifth byte of each plane group
// keeps the planes apart.
void shift_image(int shift) {
    for (int row = 0; row < kPointerSize; ++row) {
        const int base = row * kPointerRowBytes;
        std::uint8_t carry_image = 0x00, carry_mask = 0xFF;
        for (int i = 0; i < kPointerRowBytes; ++i) {
            std::uint8_t im = g.image[base + i], ma = g.mask[base + i];
            if (shift == 0) {
                g.shifted_image[base + i] = im;
                g.shifted_mask[base + i] = ma;
                continue;
            }
            // The low bits of the previous byte enter at the top: with shift 4 the bytes 0F 00
            // become 00 F0.
            g.shifted_image[base + i] =
                static_cast<std::uint8_t>((im >> shift) | (carry_image << (8 - shift)));
            g.shifted_mask[base + i] =
                static_cast<std::uint8_t>((ma >> shift) | (carry_mask << (8 - shift)));
            carry_image = im;
            carry_mask = ma;
        }
    }
}

// Needs read mode 0, in which the read map select register picks the plane that a read returns.
void save_row(const Box& b, int row, std::uint8_t* into) {
    std::uint16_t off = row_offset(b, row);
    for (int p = 0; p < 4; ++p) {
        vga_gc(GcReg::read_map_select, static_cast<std::uint8_t>(p));
        std::uint8_t* dst = into + row * kPointerRowBytes + p * kPointerGroupBytes;
        for (int k = b.first; k <= b.last; ++k)
            dst[k] = pc::vga_read(static_cast<std::uint16_t>(off + k));
    }
}

// Sends the saved bytes to one plane at a time. This needs write mode 0, the replace function and
// a full bit mask, as vga_restore_defaults leaves them.
void restore_row(const Box& b, int row) {
    std::uint16_t off = row_offset(b, row);
    for (int p = 0; p < 4; ++p) {
        vga_map_mask(static_cast<std::uint8_t>(1 << p));
        const std::uint8_t* src = g.background + row * kPointerRowBytes + p * kPointerGroupBytes;
        for (int k = b.first; k <= b.last; ++k)
            pc::vga_write(static_cast<std::uint16_t>(off + k), src[k]);
    }
}

// shift_image must have run for b.shift first. Reading and writing choose their plane through
// separate registers, so both are switched together; otherwise one plane's bits would be merged
// into another.
void paint_row(const Box& b, int row) {
    std::uint16_t off = row_offset(b, row);
    for (int p = 0; p < 4; ++p) {
        vga_gc(GcReg::read_map_select, static_cast<std::uint8_t>(p));
        vga_map_mask(static_cast<std::uint8_t>(1 << p));
        const int at = row * kPointerRowBytes + p * kPointerGroupBytes;
        for (int k = b.first; k <= b.last; ++k) {
            auto o = static_cast<std::uint16_t>(off + k);
            std::uint8_t v = pc::vga_read(o);
            pc::vga_write(o, static_cast<std::uint8_t>((v & g.shifted_mask[at + k]) |
                                                       g.shifted_image[at + k]));
        }
    }
}

// The drawing operations. Nothing is drawn while no image is loaded.
bool can_draw() {
    return g.hot_x != kPointerNone;
}

void save_at(int px, int py) {
    if (!can_draw()) return;
    Box b = box_at(px, py);
    for (int row = 0; row < kPointerSize; ++row) save_row(b, row, g.background);
    vga_map_mask(0x0F);
}

void restore_at(int px, int py) {
    if (!can_draw() || px == kPointerNone) return;
    Box b = box_at(px, py);
    for (int row = 0; row < kPointerSize; ++row) restore_row(b, row);
    // vga_line and vga_draw_char do not set the map mask themselves; left on plane 3, it would
    // confine their drawing to that plane.
    vga_map_mask(0x0F);
}

void paint_at(int px, int py) {
    if (!can_draw()) return;
    Box b = box_at(px, py);
    shift_image(b.shift);
    for (int row = 0; row < kPointerSize; ++row) paint_row(b, row);
    vga_map_mask(0x0F);
}

// Saving has to come first, or the background would contain the pointer itself.
void save_and_paint_at(int px, int py) {
    save_at(px, py);
    paint_at(px, py);
}

int abs_int(int v) {
    return v < 0 ? -v : v;
}

// Moves the pointer. Overlapping boxes are done in one pass over the screen
// lines, in the direction of the motion: on each line the old row is put
// back before the new row is saved and painted, so the screen ends as
// restore, save and paint would leave it.
void move(int old_x, int old_y, int new_x, int new_y) {
    if (!can_draw()) return;
    Box ob = box_at(old_x, old_y);
    Box nb = box_at(new_x, new_y);
    int dx = (new_x - old_x), dy = (new_y - old_y);
    // At a distance of 32 or more on either axis the boxes cannot overlap, so a full erase
    // followed by a full paint is enough.
    if (abs_int(dx) >= kPointerSize || abs_int(dy) >= kPointerSize) {
        restore_at(old_x, old_y);
        save_and_paint_at(new_x, new_y);
        return;
    }
    shift_image(nb.shift);
    int top = ob.y < nb.y ? ob.y : nb.y;
    int bottom = (ob.y > nb.y ? ob.y : nb.y) + kPointerSize - 1;
    bool downwards = nb.y <= ob.y;
    for (int i = 0; i <= bottom - top; ++i) {
        int line = downwards ? top + i : bottom - i;
        int old_row = line - ob.y, new_row = line - nb.y;
        if (old_row >= 0 && old_row < kPointerSize) restore_row(ob, old_row);
        if (new_row >= 0 && new_row < kPointerSize) {
            save_row(nb, new_row, g.temp_background);
            paint_row(nb, new_row);
        }
    }
    vga_map_mask(0x0F);
    std::memcpy(g.background, g.temp_background, sizeof g.background);
}

std::uint32_t get_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t get_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Reads the colour bitmap and the mask at the file's position; false when
// the file ends first.
bool read_bitmap(pc::File* f) {
    for (int r = 0; r < kPointerSize; ++r) {
        std::uint8_t row[kIconColourRowBytes];
        if (pc::fread(row, 1, sizeof row, f) != sizeof row) return false;
        // File row 0 is the bottom one and lands in buffer row 31.
        std::uint8_t* dst = g.image + (kPointerSize - 1 - r) * kPointerRowBytes;
        for (int i = 0; i < 4; ++i) {
            for (int p = 0; p < 4; ++p) {
                std::uint8_t bits = 0;
                for (int px = 0; px < 8; ++px) {
                    // A first byte of 0x4A holds colours 4 and 10: the left pixel sets bit 7 of
                    // plane 2, the right one bit 6 of planes 1 and 3.
                    std::uint8_t b = row[4 * i + px / 2];
                    std::uint8_t colour = (px % 2 == 0) ? (b >> 4) : (b & 0x0F);
                    bits = static_cast<std::uint8_t>((bits << 1) | ((colour >> p) & 1));
                }
                dst[p * kPointerGroupBytes + i] = bits;
            }
        }
    }
    for (int r = 0; r < kPointerSize; ++r) {
        std::uint8_t row[kIconMaskRowBytes];
        if (pc::fread(row, 1, sizeof row, f) != sizeof row) return false;
        std::uint8_t* dst = g.mask + (kPointerSize - 1 - r) * kPointerRowBytes;
        // The mask is repeated for the four planes because paint_row applies it plane by plane.
        for (int i = 0; i < 4; ++i)
            for (int p = 0; p < 4; ++p) dst[p * kPointerGroupBytes + i] = row[i];
    }
    return true;
}

}  // namespace

// Clearing the record zeroes the masks, which would paint a black box, so the mask buffers are
// then filled with 1 bits.
void pointer_reset() {
    g = Pointer{};
    make_transparent();
    std::memset(g.shifted_image, 0, sizeof g.shifted_image);
    std::memset(g.shifted_mask, 0xFF, sizeof g.shifted_mask);
    std::memset(g.background, 0, sizeof g.background);
    std::memset(g.temp_background, 0, sizeof g.temp_background);
    pointer_button_down = 0;
}

// Returns 0 without a driver; g.present then turns cursor_show, cursor_hide and the lock calls
// into no-ops.
int pointer_init() {
    pc::Regs r;
    r.ax = kMouseReset;
    pc::int86(kMouseInt, r);
    if (r.ax != kMousePresent) {
        g.present = false;
        return 0;
    }
    g.show_count = 0;
    g.hot_x = g.hot_y = kPointerNone;
    r = pc::Regs{};
    r.ax = kMousePosition;
    pc::int86(kMouseInt, r);
    g.x = static_cast<std::int16_t>(r.cx);
    g.y = static_cast<std::int16_t>(r.dx);
    g.drawn_x = g.drawn_y = kPointerNone;
    g.lock = 0;
    g.present = true;
    // Installed last, so that the first event finds the state complete.
    pointer_set_handler(kMouseAllEvents, pointer_event_handler);
    return 1;
}

// Returns 0 just when the file cannot be opened. A file of the wrong kind still gives 1, with the
// hot spot set and a transparent pointer.
int cursor_load(const char* file, int hot_x, int hot_y) {
    pc::File* f = pc::fopen(file, "rb");
    if (f == nullptr) {
        g.hot_x = g.hot_y = kPointerNone;
        return 0;
    }
    make_transparent();
    std::uint8_t header[kIconHeaderBytes];
    bool ok = pc::fread(header, 1, sizeof header, f) == sizeof header &&
              get_u16(header + kIconTypeOffset) == kIconTypeIcon;
    if (ok) {
        // Where the bitmap starts; the whole of it must lie inside the file.
        std::uint64_t at = std::uint64_t{get_u32(header + kIconImageOffset)} +
                           get_u32(header + kIconBitmapHeaderSize) +
                           4u * get_u16(header + kIconColourCountOffset);
        // The sum is held in 64 bits so that large header fields cannot wrap it. Image offset 22,
        // header size 40 and 16 colours give 22 + 40 + 64 = 126, so the file needs at least 766
        // bytes.
        ok = pc::fseek(f, 0, pc::kSeekEnd) == 0;
        long length = ok ? pc::ftell(f) : -1;
        ok = ok && length >= 0 && at + kIconBitmapBytes <= static_cast<std::uint64_t>(length) &&
             pc::fseek(f, static_cast<long>(at), pc::kSeekSet) == 0 && read_bitmap(f);
        // A read that stopped halfway may have filled some rows, so they are wiped again.
        if (!ok) make_transparent();
    }
    pc::fclose(f);
    g.hot_x = static_cast<std::int16_t>(hot_x);
    g.hot_y = static_cast<std::int16_t>(hot_y);
    return 1;
}

void pointer_set_limits(int x1, int y1, int x2, int y2) {
    pc::Regs r;
    r.ax = kMouseLimitsX;
    r.cx = static_cast<std::uint16_t>(x1);
    r.dx = static_cast<std::uint16_t>(x2);
    pc::int86(kMouseInt, r);
    // Cleared so that nothing returned by the first call is passed into the second.
    r = pc::Regs{};
    r.ax = kMouseLimitsY;
    r.cx = static_cast<std::uint16_t>(y1);
    r.dx = static_cast<std::uint16_t>(y2);
    pc::int86(kMouseInt, r);
}

void pointer_set_handler(std::uint16_t mask, void (*handler)(pc::Regs&)) {
    pc::FarAddr at = pc::far_proc_address(handler);
    pc::Regs r;
    r.ax = kMouseSetHandler;
    r.cx = mask;
    r.es = pc::far_seg(at);
    r.dx = pc::far_off(at);
    pc::int86(kMouseInt, r);
}

// Leaves g untouched: g.present stays set and the last recorded position remains.
void pointer_driver_reset() {
    pc::Regs r;
    r.ax = kMouseReset;
    pc::int86(kMouseInt, r);
}

// Runs in the mouse driver's interrupt, interrupts disabled.
void pointer_event_handler(pc::Regs& r) {
    std::uint16_t mask = r.ax;
    // Done before the lock test, so a click is recorded even while the foreground holds the lock.
    // Events without a left-button bit leave the value alone.
    if (mask & (kMouseLeftDown | kMouseLeftUp))
        pointer_button_down = static_cast<std::int16_t>(mask & kMouseLeftDown);
    // The result is 1 just when nobody else holds the lock; otherwise the event's position is
    // dropped.
    if (++g.lock == 1) {
        auto x = static_cast<std::int16_t>(r.cx), y = static_cast<std::int16_t>(r.dx);
        g.x = x;
        g.y = y;
        if ((mask & kMouseMoved) && g.show_count > 0 && g.hot_x != kPointerNone &&
            (x != g.drawn_x || y != g.drawn_y)) {
            // With nothing on the screen there is no old background to put back, so move would be
            // wrong here.
            if (g.drawn_x == kPointerNone)
                save_and_paint_at(x, y);
            else
                move(g.drawn_x, g.drawn_y, x, y);
            g.drawn_x = x;
            g.drawn_y = y;
        }
    }
    --g.lock;
}

// An event can arrive between a call of this and one of pointer_y; pointer_get_position returns a
// matching pair.
int pointer_x() {
    return g.x;
}
int pointer_y() {
    return g.y;
}

void pointer_get_position(int* x, int* y) {
    // The handler cannot change the position between the two reads.
    ++g.lock;
    *x = g.x;
    *y = g.y;
    --g.lock;
}

void cursor_show() {
    if (!g.present) return;
    ++g.lock;
    if (g.show_count == 0) {
        // The position is fixed under the lock, so the later erase uses the same coordinates as
        // this paint.
        g.drawn_x = g.x;
        g.drawn_y = g.y;
        pc::disable();
        save_and_paint_at(g.drawn_x, g.drawn_y);
        pc::enable();
    }
    ++g.show_count;
    --g.lock;
}

void cursor_hide() {
    if (!g.present) return;
    ++g.lock;
    if (--g.show_count == 0) {
        pc::disable();
        restore_at(g.drawn_x, g.drawn_y);
        pc::enable();
        // Marks that nothing is on the screen, which the handler checks before it moves the
        // pointer.
        g.drawn_x = g.drawn_y = kPointerNone;
    }
    --g.lock;
}

int cursor_show_count() {
    return g.show_count;
}

// Calls must be paired with pointer_unlock, or the handler stops following the mouse. pointer_init
// sets the counter to 0, so it must not run while the lock is held.
void pointer_lock() {
    if (g.present) ++g.lock;
}

void pointer_unlock() {
    if (g.present) --g.lock;
}

const std::uint8_t* pointer_image() {
    return g.image;
}
const std::uint8_t* pointer_mask() {
    return g.mask;
}
