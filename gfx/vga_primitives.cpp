/*
 * Draws lines, characters and single pixels and copies bit blocks by programming the VGA graphics
 * controller and sequencer. Most routines choose a write mode and function, narrow the bit mask to
 * the wanted pixels, and read each byte before writing it so that the latches preserve its other
 * pixels. The state lives in the card's registers, not in memory, so two routines must not
 * interleave. Lines, characters and block writes end in vga_restore_defaults, whose settings other
 * code builds on.
 */
#include "gfx/vga_primitives.h"

#include "pc/pc.h"

namespace {

constexpr std::uint8_t kAllPlanes = 0x0F;
constexpr std::uint16_t kFontVectorOffset = 0x43 * 4;  // INT 43h: graphics font far pointer
constexpr std::uint16_t kBiosDataSegment = 0x40;
constexpr std::uint16_t kCharHeightOffset = 0x85;  // word: character height in scan lines

std::uint8_t u8(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}
// Offsets wrap at 64 KB, like a real-mode segment offset; a negative row step therefore works as
// well.
std::uint16_t u16(int v) {
    return static_cast<std::uint16_t>(v & 0xFFFF);
}

// A read-modify-write of one byte: the read loads the latches, the write
// goes through the current bit mask and function.
void touch(std::uint16_t offset, std::uint8_t value) {
    pc::vga_read(offset);
    pc::vga_write(offset, value);
}

// Only the data register: the index port still selects the bit mask.
void bit_mask_only(std::uint8_t mask) {
    pc::outp(kGcDataPort, mask);
}

}  // namespace

// Leaves the index port on reg. The loops using bit_mask_only depend on this and select the bit
// mask last.
void vga_gc(GcReg reg, std::uint8_t value) {
    pc::outp(kGcIndexPort, static_cast<std::uint8_t>(reg));
    pc::outp(kGcDataPort, value);
}

void vga_map_mask(std::uint8_t planes) {
    pc::outp(kSeqIndexPort, kSeqMapMask);
    pc::outp(kSeqDataPort, planes);
}

// Afterwards a plain write stores its byte unchanged in the four planes. The bit mask comes last
// so that the index port ends on it. The read map select is not reset.
void vga_restore_defaults() {
    vga_gc(GcReg::set_reset, 0);
    vga_gc(GcReg::enable_set_reset, 0);
    vga_gc(GcReg::data_rotate, function_select(WriteOp::replace));
    vga_gc(GcReg::mode, kModeWrite0Read0);
    vga_gc(GcReg::colour_dont_care, kAllPlanes);
    vga_map_mask(kAllPlanes);
    vga_gc(GcReg::bit_mask, 0xFF);
}

// x = 13 gives byte 1 of the row, mask 0x04 and shift 2. x must not be negative, as the remainder
// would then give a negative shift.
PixelAddress vga_pixel_address(int x, int y) {
    int bit = x % 8;
    return {u16(y * kBytesPerRow + x / 8), u8(0x80 >> bit), u8(7 - bit)};
}

// Set/reset supplies the colour to the four planes, so the 0xFF written by touch is ignored and
// the bit mask alone decides which pixels change. Both end points are drawn.
void vga_line(int x1, int y1, int x2, int y2, int colour) {
    vga_gc(GcReg::set_reset, u8(colour));
    vga_gc(GcReg::enable_set_reset, kAllPlanes);
    vga_gc(GcReg::data_rotate, function_select(WriteOp::replace));
    vga_gc(GcReg::bit_mask, 0xFF);  // leaves the index at the bit mask for the loops

    if (x1 == x2) {
        int top = y1 < y2 ? y1 : y2;
        int n = (y1 < y2 ? y2 - y1 : y1 - y2) + 1;
        PixelAddress a = vga_pixel_address(x1, top);
        bit_mask_only(a.mask);
        std::uint16_t off = a.offset;
        for (int i = 0; i < n; ++i, off = u16(off + kBytesPerRow)) touch(off, 0xFF);
    } else {
        // Exchanging the ends lets the code below step to the right without a second case.
        if (x2 < x1) {
            int t = x1;
            x1 = x2;
            x2 = t;
            t = y1;
            y1 = y2;
            y2 = t;
        }
        if (y1 == y2) {
            // x1 = 13 and x2 = 18 give left = 0x07 for pixels 13 to 15 and right = 0xE0 for 16 to
            // 18, in neighbouring bytes.
            std::uint8_t left = u8(0xFF >> (x1 % 8));
            std::uint8_t right = u8(0xFF << (7 - x2 % 8));
            int n = x2 / 8 - x1 / 8;
            std::uint16_t off = vga_pixel_address(x1, y1).offset;
            if (n == 0) {
                // Both ends lie in one byte, so the masks are intersected: pixels 2 to 4 give 0x3F
                // & 0xF8 = 0x38.
                bit_mask_only(left & right);
                touch(off, 0xFF);
            } else {
                bit_mask_only(left);
                touch(off, 0xFF);
                bit_mask_only(0xFF);
                for (int i = 1; i < n; ++i) touch(u16(off + i), 0xFF);
                bit_mask_only(right);
                touch(u16(off + n), 0xFF);
            }
        } else {
            // Bresenham, left to right.
            int dx = x2 - x1;
            int dy = y2 > y1 ? y2 - y1 : y1 - y2;
            int row_step = y2 > y1 ? kBytesPerRow : -kBytesPerRow;
            bool x_major = dy <= dx;
            int dmaj = x_major ? dx : dy;
            int dmin = x_major ? dy : dx;
            // From (0, 0) to (4, 2), d starts at 0 with steps of +4 and -4. The pixels are (0, 0),
            // (1, 1), (2, 1), (3, 2), (4, 2), gathered into three writes.
            int d = 2 * dmin - dmaj;
            int incr1 = 2 * dmin;
            int incr2 = 2 * (dmin - dmaj);
            PixelAddress a = vga_pixel_address(x1, y1);
            std::uint16_t off = a.offset;
            std::uint8_t bit = a.mask;
            if (x_major) {
                // Pixels that share a byte and a row are gathered into one write.
                std::uint8_t gathered = 0;
                for (int i = 0; i <= dmaj; ++i) {
                    gathered |= bit;
                    bool row_change = d >= 0;
                    bool last = i == dmaj;
                    bool byte_change = bit == 0x01;
                    // The gathered pixels must go out before the offset changes, and at the end of
                    // the line.
                    if (row_change || last || byte_change) {
                        bit_mask_only(gathered);
                        touch(off, 0xFF);
                        gathered = 0;
                    }
                    bit = u8(bit >> 1);
                    if (bit == 0) {
                        bit = 0x80;
                        off = u16(off + 1);
                    }
                    if (d >= 0) {
                        off = u16(off + row_step);
                        d += incr2;
                    } else {
                        d += incr1;
                    }
                }
            } else {
                // A steep line changes row after each pixel, so there is nothing to gather.
                for (int i = 0; i <= dmaj; ++i) {
                    bit_mask_only(bit);
                    touch(off, 0xFF);
                    off = u16(off + row_step);
                    if (d >= 0) {
                        bit = u8(bit >> 1);
                        if (bit == 0) {
                            bit = 0x80;
                            off = u16(off + 1);
                        }
                        d += incr2;
                    } else {
                        d += incr1;
                    }
                }
            }
        }
    }
    vga_restore_defaults();
}

// In write mode 2 the low four bits written are the colour of the pixels the mask lets through.
// The foreground and background masks do not overlap, so each pixel of the cell is changed once,
// which matters for XOR; there a bg of 0 leaves the background as it was.
void vga_draw_char(int code, int x, int y, int fg, int bg, WriteOp op) {
    std::uint16_t font_off = pc::peek(0, kFontVectorOffset);
    std::uint16_t font_seg = pc::peek(0, static_cast<std::uint16_t>(kFontVectorOffset + 2));
    int height = pc::peek(kBiosDataSegment, kCharHeightOffset);
    std::uint16_t glyph = u16(font_off + (code & 0xFF) * height);

    vga_gc(GcReg::mode, kModeWrite2Read1);
    vga_gc(GcReg::data_rotate, function_select(op));
    // With no plane compared, reads in mode 1 serve just to load the latches.
    vga_gc(GcReg::colour_dont_care, 0);
    vga_gc(GcReg::bit_mask, 0xFF);

    int s = x % 8;
    std::uint16_t off = vga_pixel_address(x, y).offset;
    std::uint8_t fgc = u8(fg), bgc = u8(bg);
    for (int row = 0; row < height; ++row, off = u16(off + kBytesPerRow)) {
        std::uint8_t g = pc::peekb(font_seg, u16(glyph + row));
        if (s == 0) {
            bit_mask_only(g);
            touch(off, fgc);
            bit_mask_only(u8(~g));
            touch(off, bgc);
        } else {
            // The cell spans two screen bytes. For s = 3 and glyph row 0xF0, cell1 = 0x1F, cell2 =
            // 0xE0, g1 = 0x1E and g2 = 0, so the background masks are 0x01 and 0xE0.
            std::uint8_t cell1 = u8(0xFF >> s), cell2 = u8(0xFF << (8 - s));
            std::uint8_t g1 = u8(g >> s), g2 = u8(g << (8 - s));
            bit_mask_only(g1);
            touch(off, fgc);
            bit_mask_only(u8(cell1 & ~g1));
            touch(off, bgc);
            std::uint16_t next = u16(off + 1);
            bit_mask_only(g2);
            touch(next, fgc);
            bit_mask_only(u8(cell2 & ~g2));
            touch(next, bgc);
        }
    }
    vga_restore_defaults();
}

int vga_read_pixel(int x, int y) {
    PixelAddress a = vga_pixel_address(x, y);
    vga_gc(GcReg::mode, kModeWrite0Read0);
    int colour = 0;
    // Going from plane 3 down makes plane 3 the highest bit of the colour. The read map select
    // stays on plane 0 afterwards.
    for (int plane = 3; plane >= 0; --plane) {
        vga_gc(GcReg::read_map_select, u8(plane));
        colour = (colour << 1) | ((pc::vga_read(a.offset) >> a.shift) & 1);
    }
    return colour;
}

// Calling it twice with the same colour gives the pixel its old value back. It ends with the index
// port on the function register, so bit_mask_only cannot follow directly.
void vga_xor_pixel(int x, int y, int colour) {
    PixelAddress a = vga_pixel_address(x, y);
    vga_gc(GcReg::bit_mask, a.mask);
    vga_gc(GcReg::mode, kModeWrite2);
    vga_gc(GcReg::data_rotate, function_select(WriteOp::op_xor));
    touch(a.offset, u8(colour));
    vga_gc(GcReg::bit_mask, 0xFF);
    vga_gc(GcReg::mode, kModeWrite0Read0);
    vga_gc(GcReg::data_rotate, function_select(WriteOp::replace));
}

// dest must have room for vga_block_size bytes. The pixels are stored shifted to a byte boundary,
// so the block can be put back at a different alignment. The result is the size cut to 16 bits.
std::uint16_t vga_get_block(int x1, int y1, int x2, int y2, std::uint8_t* dest) {
    int rows = y2 - y1 + 1;
    int bytes_per_row = (x2 - x1) / 8 + 1;
    // x1 = 10 and x2 = 20 are 11 pixels: two bytes a row, the second with mask 0xE0.
    std::uint8_t last_mask = u8(0xFF << (7 - (x2 - x1) % 8));
    dest[kBlockRowsOffset] = u8(rows);
    dest[kBlockRowsOffset + 1] = u8(rows >> 8);
    dest[kBlockBytesPerRowOffset] = u8(bytes_per_row);
    dest[kBlockBytesPerRowOffset + 1] = u8(bytes_per_row >> 8);
    dest[kBlockLastMaskOffset] = last_mask;

    int s = x1 % 8;
    std::uint8_t* out = dest + kBlockHeaderSize;
    std::uint16_t start = vga_pixel_address(x1, y1).offset;
    vga_gc(GcReg::mode, kModeWrite0Read0);
    for (int plane = 3; plane >= 0; --plane) {
        vga_gc(GcReg::read_map_select, u8(plane));
        std::uint16_t row_off = start;
        for (int r = 0; r < rows; ++r, row_off = u16(row_off + kBytesPerRow)) {
            std::uint8_t low = pc::vga_read(row_off);
            for (int j = 0; j < bytes_per_row; ++j) {
                // The two screen bytes as a word, first byte low, rotated left
                // by the alignment: its low byte holds the block's 8 pixels.
                std::uint8_t high = pc::vga_read(u16(row_off + j + 1));
                unsigned word = static_cast<unsigned>(low | (high << 8));
                // With s = 3, screen bytes 0x1F and 0xE0 give 0xFF: the low five bits of the first
                // followed by the top three of the second.
                word = ((word << s) | (word >> (16 - s))) & 0xFFFF;
                *out++ = u8(static_cast<int>(word));
                low = high;
            }
            // Clears the pixels to the right of x2.
            out[-1] = u8(out[-1] & last_mask);
        }
    }
    return u16(kBlockHeaderSize + 4 * rows * bytes_per_row);
}

// Takes the planes in the order vga_get_block stored them, 3 down to 0. The size comes from the
// block's own header, so only the corner is passed.
void vga_put_block(const std::uint8_t* block, int x, int y) {
    int rows = block[kBlockRowsOffset] | (block[kBlockRowsOffset + 1] << 8);
    int bytes_per_row = block[kBlockBytesPerRowOffset] | (block[kBlockBytesPerRowOffset + 1] << 8);
    std::uint8_t last_mask = block[kBlockLastMaskOffset];
    const std::uint8_t* in = block + kBlockHeaderSize;

    vga_gc(GcReg::data_rotate, function_select(WriteOp::replace));
    vga_gc(GcReg::mode, kModeWrite0Read1);
    vga_gc(GcReg::colour_dont_care, 0);
    vga_gc(GcReg::bit_mask, 0xFF);

    int s = x % 8;
    // Whole bytes can be copied under the full bit mask set above; this holds for the whole call.
    bool aligned = s == 0 && last_mask == 0xFF;
    std::uint16_t start = vga_pixel_address(x, y).offset;
    for (int plane = 3; plane >= 0; --plane) {
        vga_map_mask(u8(1 << plane));
        pc::outp(kGcIndexPort, static_cast<std::uint8_t>(GcReg::bit_mask));
        std::uint16_t row_off = start;
        for (int r = 0; r < rows; ++r, row_off = u16(row_off + kBytesPerRow)) {
            if (aligned) {
                for (int j = 0; j < bytes_per_row; ++j) touch(u16(row_off + j), *in++);
                continue;
            }
            for (int j = 0; j < bytes_per_row; ++j) {
                std::uint8_t b = *in++;
                std::uint8_t keep = j == bytes_per_row - 1 ? last_mask : 0xFF;
                // First part: the high 8 - s bits of the screen byte.
                bit_mask_only(u8((0xFF >> s) & (keep >> s)));
                touch(u16(row_off + j), u8(b >> s));
                // Second part: the low s bits of the next screen byte.
                if (s != 0) {
                    std::uint8_t m2 = u8((0xFF << (8 - s)) & (keep << (8 - s)));
                    // The last byte may not reach the next screen byte: s = 2 with last_mask 0xE0
                    // gives 0, and that byte is left untouched.
                    if (m2 != 0) {
                        bit_mask_only(m2);
                        touch(u16(row_off + j + 1), u8(b << (8 - s)));
                    }
                }
            }
        }
    }
    vga_restore_defaults();
}

// An upper bound for what vga_get_block writes. Rows but the last are counted by the screen bytes
// they touch, which may be one more than the block stores: x1 = 7, x2 = 8 touches two and stores
// one. The last row takes 4 * ((x2 - x1) / 8) + 4 bytes, and the other 5 are the two header words
// and the mask byte. y2 must not be less than y1, as the difference is taken as unsigned.
std::uint32_t vga_block_size(int x1, int y1, int x2, int y2) {
    std::uint32_t columns = static_cast<std::uint32_t>(x2 / 8 - x1 / 8 + 1);
    return 4u * columns * static_cast<std::uint32_t>(y2 - y1) +
           4u * static_cast<std::uint32_t>((x2 - x1) / 8) + 9u;
}
