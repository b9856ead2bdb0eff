// The VGA: write and read modes through the latches, map mask, attribute
// controller, DAC ports, retrace timing on the virtual clock, rendering of
// the planar and text modes, and change tracking.
#include <array>
#include <string>
#include <vector>

#include "pc/bios/fonts.h"
#include "vga_fixture.h"

namespace {

using testing_pc::VgaTest;
using Planes = std::array<std::uint8_t, 4>;

constexpr std::uint16_t kLatchSource = 100;  // read first: loads the latches
// This is a different byte from kLatchSource so that the latched bits and the target's old bits
// can differ. Bits held back by the bit mask must come from the latches: with latches 0Fh, target
// 0 and mask F0h, the low four bits end as Fh, not 0.
constexpr std::uint16_t kTarget = 101;       // then written

// The initialisers below are positional, so the order of these fields matters. A case traced
// through: in Mode0XorUnderBitMask plane 1 has FFh latched, 3Ch xor FFh is C3h, and mask 0Fh takes
// the low digit from that and the high digit from the latch, which gives F3h.
struct WriteCase {
    // The name becomes the end of the test's name, so it must be unique within the suite and hold
    // only letters, digits or underscores.
    std::string name;
    std::uint8_t mode = 0;  // graphics mode register: write mode (and read mode)
    std::uint8_t map_mask = 0x0F;
    // Bit p belongs to plane p in both. In write mode 0 a set enable bit replaces the value by
    // eight copies of the set_reset bit; write mode 3 uses set_reset without looking at the enable
    // bits, as the Mode3 cases show with enable 0.
    std::uint8_t set_reset = 0, enable_set_reset = 0;
    std::uint8_t rotate = 0;  // data rotate: count | function << 3
    std::uint8_t bit_mask = 0xFF;
    Planes latch_source;
    Planes target_before;
    std::uint8_t value = 0;
    Planes expected;
};

class VgaWriteModeTest : public VgaTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(VgaWriteModeTest, PlanesAfterWrite) {
    const WriteCase& c = GetParam();
    // The mode set has to come first, because it loads the adapter's registers and would undo the
    // ones programmed below.
    set_mode(0x12);
    for (int p = 0; p < 4; ++p) {
        vga_.set_plane_byte(p, kLatchSource, c.latch_source[static_cast<std::size_t>(p)]);
        vga_.set_plane_byte(p, kTarget, c.target_before[static_cast<std::size_t>(p)]);
    }
    seq(2, c.map_mask);
    gc(0, c.set_reset);
    gc(1, c.enable_set_reset);
    gc(3, c.rotate);
    gc(5, c.mode);
    gc(8, c.bit_mask);
    // This read is made for its side effect: it loads all four latches, and its result is dropped.
    // It has to come directly before the write, which combines the value with whatever the last
    // read latched.
    vga_.read(kLatchSource);
    vga_.write(kTarget, c.value);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(vga_.plane_byte(p, kTarget), c.expected[static_cast<std::size_t>(p)])
            << "plane " << p;
        EXPECT_EQ(vga_.plane_byte(p, kLatchSource), c.latch_source[static_cast<std::size_t>(p)])
            << "a read must not change memory, plane " << p;
    }
}

// The function sits in bits 3 and 4 of the data rotate register and the count in bits 0 to 2, so
// the two can be or-ed together. Function 0 stores the data without combining it with the latches.
constexpr std::uint8_t kAnd = 1 << 3, kOr = 2 << 3, kXor = 3 << 3;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, VgaWriteModeTest, ::testing::Values(
    // Write mode 0: the value (rotated), or set/reset for planes enabled.
    WriteCase{"Mode0ReplaceAllPlanes", 0, 0x0F, 0, 0, 0, 0xFF,
              {0, 0, 0, 0}, {0x11, 0x22, 0x33, 0x44}, 0xA5, {0xA5, 0xA5, 0xA5, 0xA5}},
    WriteCase{"Mode0MapMaskLeavesOtherPlanes", 0, 0x05, 0, 0, 0, 0xFF,
              {0, 0, 0, 0}, {0x11, 0x22, 0x33, 0x44}, 0xA5, {0xA5, 0x22, 0xA5, 0x44}},
    WriteCase{"Mode0MapMaskZeroWritesNothing", 0, 0x00, 0, 0, 0, 0xFF,
              {0, 0, 0, 0}, {0x11, 0x22, 0x33, 0x44}, 0xA5, {0x11, 0x22, 0x33, 0x44}},
    WriteCase{"Mode0SetResetThroughBitMaskKeepsLatchedBits", 0, 0x0F, 0x0C, 0x0F, 0, 0xF0,
              {0x0F, 0x0F, 0x0F, 0x0F}, {0, 0, 0, 0}, 0x00, {0x0F, 0x0F, 0xFF, 0xFF}},
    WriteCase{"Mode0SetResetOnlyOnEnabledPlanes", 0, 0x0F, 0x00, 0x01, 0, 0xFF,
              {0, 0, 0, 0}, {0, 0, 0, 0}, 0x3C, {0x00, 0x3C, 0x3C, 0x3C}},
    WriteCase{"Mode0RotateRight", 0, 0x0F, 0, 0, 4, 0xFF,
              {0, 0, 0, 0}, {0, 0, 0, 0}, 0x12, {0x21, 0x21, 0x21, 0x21}},
    WriteCase{"Mode0And", 0, 0x0F, 0, 0, kAnd, 0xFF,
              {0xF0, 0xFF, 0x00, 0x0F}, {0, 0, 0, 0}, 0x3C, {0x30, 0x3C, 0x00, 0x0C}},
    WriteCase{"Mode0Or", 0, 0x0F, 0, 0, kOr, 0xFF,
              {0xF0, 0xFF, 0x00, 0x0F}, {0, 0, 0, 0}, 0x3C, {0xFC, 0xFF, 0x3C, 0x3F}},
    WriteCase{"Mode0XorUnderBitMask", 0, 0x0F, 0, 0, kXor, 0x0F,
              {0xF0, 0xFF, 0x00, 0x0F}, {0, 0, 0, 0}, 0x3C, {0xFC, 0xF3, 0x0C, 0x03}},
    WriteCase{"Mode0FunctionAppliesToSetReset", 0, 0x0F, 0x0F, 0x0F, kXor, 0xFF,
              {0xF0, 0xFF, 0x00, 0x0F}, {0, 0, 0, 0}, 0x00, {0x0F, 0x00, 0xFF, 0xF0}},
    // Write mode 1: the latches, as they are, to the planes in the map mask.
    WriteCase{"Mode1CopiesLatches", 1, 0x0F, 0x0F, 0x0F, kXor, 0x00,
              {0x11, 0x22, 0x33, 0x44}, {0, 0, 0, 0}, 0x99, {0x11, 0x22, 0x33, 0x44}},
    WriteCase{"Mode1MapMask", 1, 0x0A, 0, 0, 0, 0xFF,
              {0x11, 0x22, 0x33, 0x44}, {0xAA, 0xBB, 0xCC, 0xDD}, 0x00, {0xAA, 0x22, 0xCC, 0x44}},
    // Write mode 2: bit p of the value fills plane p, through the bit mask.
    WriteCase{"Mode2ColourThroughBitMask", 2, 0x0F, 0, 0, 0, 0x81,
              {0xFF, 0xFF, 0x00, 0x00}, {0, 0, 0, 0}, 0x05, {0xFF, 0x7E, 0x81, 0x00}},
    WriteCase{"Mode2Xor", 2, 0x0F, 0, 0, kXor, 0x80,
              {0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}, 0x03, {0x7F, 0x7F, 0xFF, 0xFF}},
    WriteCase{"Mode2IgnoresRotateAndSetReset", 2, 0x0F, 0x0F, 0x0F, 3, 0xFF,
              {0, 0, 0, 0}, {0, 0, 0, 0}, 0x06, {0x00, 0xFF, 0xFF, 0x00}},
    // Write mode 3: set/reset colour where rotated value AND bit mask is 1.
    WriteCase{"Mode3ValueSelectsPixels", 3, 0x0F, 0x06, 0x00, 0, 0x3C,
              {0, 0, 0, 0}, {0, 0, 0, 0}, 0xF0, {0x00, 0x30, 0x30, 0x00}},
    WriteCase{"Mode3RotatedValue", 3, 0x0F, 0x01, 0x00, 4, 0xFF,
              {0x0F, 0x0F, 0x0F, 0x0F}, {0, 0, 0, 0}, 0x0F, {0xFF, 0x0F, 0x0F, 0x0F}}),
    [](const auto& param_info) { return param_info.param.name; });
// clang-format on

struct ReadCase {
    std::string name;
    // The low bits still hold the write mode: 0Ah is read mode 1 together with write mode 2.
    std::uint8_t mode;  // read mode in bit 3
    // Read mode 0 returns the plane chosen here; read mode 1 looks at the colour compare instead
    // and ignores it.
    std::uint8_t read_map;
    std::uint8_t compare;
    // A set bit makes the plane take part in the comparison, and a clear bit leaves it out. With
    // compare 3 and value 03h, colours 7 and 3 both match on planes 0 and 1, so the two leftmost
    // pixels give C0h. With 0 there is nothing left to differ, and every pixel matches.
    std::uint8_t dont_care;
    std::uint8_t expected;
};

class VgaReadModeTest : public VgaTest, public ::testing::WithParamInterface<ReadCase> {};

// Planes F0h, CCh, AAh, 00h give the eight pixels colours 7, 3, 5, 1, 6, 2, 4, 0.
TEST_P(VgaReadModeTest, ReadResultAndLatches) {
    const ReadCase& c = GetParam();
    set_mode(0x12);
    const Planes planes = {0xF0, 0xCC, 0xAA, 0x00};
    for (int p = 0; p < 4; ++p) vga_.set_plane_byte(p, 7, planes[static_cast<std::size_t>(p)]);
    gc(4, c.read_map);
    gc(5, c.mode);
    gc(2, c.compare);
    gc(7, c.dont_care);
    EXPECT_EQ(vga_.read(7), c.expected);
    // The latches receive all four planes in either read mode, whichever plane or comparison
    // result was returned.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(vga_.latch(p), planes[static_cast<std::size_t>(p)]);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, VgaReadModeTest, ::testing::Values(
    ReadCase{"Mode0Plane0", 0x00, 0, 0, 0x0F, 0xF0},
    ReadCase{"Mode0Plane2", 0x00, 2, 0, 0x0F, 0xAA},
    ReadCase{"Mode0Plane3", 0x00, 3, 0x0F, 0x00, 0x00},
    ReadCase{"Mode1Colour7", 0x08, 0, 7, 0x0F, 0x80},
    ReadCase{"Mode1Colour3", 0x08, 0, 3, 0x0F, 0x40},
    ReadCase{"Mode1Colour0", 0x08, 0, 0, 0x0F, 0x01},
    ReadCase{"Mode1NoMatch", 0x08, 0, 8, 0x0F, 0x00},
    ReadCase{"Mode1DontCareIgnoresPlanes2And3", 0x08, 0, 3, 0x03, 0xC0},
    ReadCase{"Mode1DontCareIgnoresPlane3", 0x08, 0, 0x0F, 0x07, 0x80},
    ReadCase{"Mode1DontCareZeroReadsFF", 0x08, 0, 5, 0x00, 0xFF},
    ReadCase{"WriteMode2ReadMode1DontCareZeroReadsFF", 0x0A, 1, 9, 0x00, 0xFF}),
    [](const auto& param_info) { return param_info.param.name; });
// clang-format on

// The character drawing technique of the programs: write mode 2, read mode
// 1, colour don't care 0; a read-modify-write of each byte writes the
// colour through the bit mask, whatever was there.
TEST_F(VgaTest, ReadModifyWriteInWriteMode2DrawsGlyphRowInTwoColours) {
    set_mode(0x12);
    // 5Ah in every plane makes the old pixels a mix of colours 0 and 15, so any pixel that the two
    // writes fail to cover shows up in the result.
    for (int p = 0; p < 4; ++p) vga_.set_plane_byte(p, 0, 0x5A);  // colour 15 / 0 pattern
    gc(5, 0x0A);
    gc(7, 0x00);
    gc(8, 0x3C);                    // glyph bits
    EXPECT_EQ(vga_.read(0), 0xFF);  // loads the latches
    // In write mode 2 the value is a colour: 12 puts ones in planes 2 and 3 and zeros in planes 0
    // and 1, at the four middle pixels. The outer four are written back from the latches.
    vga_.write(0, 12);
    gc(8, 0xC3);  // the rest of the cell
    // The second read is needed to latch the pixels just drawn. Without it the write of colour 1
    // would put the old pattern back into the middle pixels, since its mask C3h takes those from
    // the latches.
    EXPECT_EQ(vga_.read(0), 0xFF);
    vga_.write(0, 1);
    const std::array<int, 8> expected = {1, 1, 12, 12, 12, 12, 1, 1};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(pixel_colour(x, 0), expected[static_cast<std::size_t>(x)]) << x;
}

// An index stays selected after its data write, and each index port has its own selection.
// Programming the sequencer in between therefore does not disturb which graphics register 3CFh
// returns.
TEST_F(VgaTest, RegistersReadBackThroughPorts) {
    gc(8, 0x42);
    seq(2, 0x09);
    EXPECT_EQ(pc::inp(0x3CF), 0x42);
    EXPECT_EQ(pc::inp(0x3C5), 0x09);
    EXPECT_EQ(vga_.graphics(pc::vga::GcReg::bit_mask), 0x42);
    EXPECT_EQ(vga_.sequencer(pc::vga::SeqReg::map_mask), 0x09);
}

TEST_F(VgaTest, AttributeFlipFlopIsResetByInputStatusRead) {
    set_mode(0x12);
    pc::outp(0x3C0, 0x05);  // leaves the flip-flop expecting data
    pc::inp(0x3DA);         // back to index
    // Port 3C0h takes an index and a data byte in turn. Had the status read not reset that turn,
    // 23h would have gone into register 5 as data. Bit 5 (20h) keeps the picture coming from the
    // palette while the index is 3.
    pc::outp(0x3C0, 0x20 | 0x03);
    pc::outp(0x3C0, 0x2A);
    EXPECT_EQ(vga_.attribute(3), 0x2A);
    EXPECT_EQ(vga_.attribute(5), 0x05) << "the abandoned index must not have been written";
    pc::inp(0x3DA);
    // This writes the index alone, as 3C1h reads the selected register without needing a data
    // write.
    pc::outp(0x3C0, 0x20 | 0x03);
    EXPECT_EQ(pc::inp(0x3C1), 0x2A);
}

TEST_F(VgaTest, DefaultAttributePaletteShowsColours12To14ThroughDac60To62) {
    set_mode(0x12);
    // Entry c is the DAC register that colour c passes through. The palette is not the identity:
    // colour 6 goes to 20, and colours 8 to 15 go to 56 to 63.
    const std::array<int, 16> dac = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(vga_.attribute_colour(static_cast<std::uint8_t>(c)),
                  dac_rgb(dac[static_cast<std::size_t>(c)]))
            << "colour " << c;
    }
}

TEST_F(VgaTest, DacPortsAutoIncrementAndPelMask) {
    // Three data writes, red, green and blue, fill one entry, and the index then steps by itself,
    // so six writes fill entries 60 and 61.
    pc::outp(0x3C8, 60);
    for (std::uint8_t v : {10, 20, 30, 40, 50, 63}) pc::outp(0x3C9, v);
    EXPECT_EQ(vga_.dac(60), (pc::DacEntry{10, 20, 30}));
    EXPECT_EQ(vga_.dac(61), (pc::DacEntry{40, 50, 63}));
    pc::outp(0x3C8, 255);  // wraps to 0 after the last entry
    for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) pc::outp(0x3C9, v);
    EXPECT_EQ(vga_.dac(255), (pc::DacEntry{1, 2, 3}));
    EXPECT_EQ(vga_.dac(0), (pc::DacEntry{4, 5, 6}));

    // Reading starts from its own index port, 3C7h. Three reads finish entry 61, so the fourth
    // must already return the red of entry 62.
    pc::outp(0x3C7, 61);
    EXPECT_EQ(pc::inp(0x3C9), 40);
    EXPECT_EQ(pc::inp(0x3C9), 50);
    EXPECT_EQ(pc::inp(0x3C9), 63);
    EXPECT_EQ(pc::inp(0x3C9), vga_.dac(62).red);

    set_mode(0x12);
    pc::outp(0x3C6, 0x0F);  // colour 12 -> DAC 60 & 0Fh = 12
    EXPECT_EQ(vga_.attribute_colour(12), dac_rgb(12));
}

TEST_F(VgaTest, DacWidensSixBitsToEight) {
    for (int v : {0, 1, 21, 42, 63}) {
        // The top two bits are repeated at the bottom so that the full range is reached: 63 gives
        // 252 + 3 = 255, and 21 gives 84 + 1 = 85. A plain shift would stop at 252.
        EXPECT_EQ(pc::dac_to_8bit(static_cast<std::uint8_t>(v)), (v << 2) | (v >> 4));
    }
    EXPECT_EQ(pc::dac_to_8bit(63), 255);
}

// ---------------------------------------------------------------- retrace

struct RetraceCase {
    std::uint8_t mode;
    int per_second;
};

class VgaRetraceTest : public VgaTest, public ::testing::WithParamInterface<RetraceCase> {};

// The loop body does nothing but read the status port, so the virtual clock has to advance through
// those reads or the loop would never end.
TEST_P(VgaRetraceTest, PollingLoopSeesEachRetraceOnceAndLetsClockJump) {
    set_mode(GetParam().mode);
    // Sync to a retrace first, then count for exactly one machine second.
    while (!(pc::inp(0x3DA) & 0x08)) {
    }
    const pc::Time start = m().now();
    const auto idle_before = m().idle_waits();
    int seen = 0;
    std::vector<pc::Time> at;
    while (m().now() < start + seconds(1)) {
        // Each read with the bit set is counted, with no wait for the bit to clear. The count can
        // equal the frame rate only if a retrace is reported by a single read.
        if (pc::inp(0x3DA) & 0x08) {
            ++seen;
            at.push_back(m().now());
        }
    }
    EXPECT_EQ(seen, GetParam().per_second);
    EXPECT_GT(m().idle_waits() - idle_before, static_cast<std::uint64_t>(seen / 2))
        << "waiting for retrace should be idle time";
    // This is a whole-number division, so the spacing is compared with a tolerance of 100 clock
    // ticks and not for equality.
    const pc::Time frame = pc::kClockHz / GetParam().per_second;
    for (std::size_t i = 1; i < at.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(at[i] - at[i - 1]), static_cast<double>(frame), 100.0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, VgaRetraceTest,
                         ::testing::Values(RetraceCase{0x12, 60}, RetraceCase{0x03, 70}),
                         [](const auto& param_info) {
                             // The mode is printed in decimal: 12h becomes Mode18.
                             return "Mode" + std::to_string(param_info.param.mode);
                         });

// The returned time is strictly after the one given, and the count already includes the retrace at
// that very tick but not one tick earlier. The extra tick in the upper bound allows for rounding
// of the frame length.
TEST_F(VgaTest, NextRetraceIsWhereTheCountAdvances) {
    set_mode(0x12);
    pc::Time now = m().now();
    pc::Time next = vga_.next_retrace(now);
    EXPECT_GT(next, now);
    EXPECT_LE(next - now, pc::kClockHz / 60 + 1);
    EXPECT_EQ(vga_.retrace_count(next), vga_.retrace_count(now) + 1);
    EXPECT_EQ(vga_.retrace_count(next - 1), vga_.retrace_count(now));
}

TEST_F(VgaTest, StatusReadsWithoutRetraceAreClear) {
    set_mode(0x12);
    // The result is dropped, so a retrace that this first read may report does not disturb the ten
    // reads after it. Those must show bit 0 (display disabled) and bit 3 (retrace) clear.
    pc::inp(0x3DA);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(pc::inp(0x3DA) & 0x09, 0) << i;
}

TEST_F(VgaTest, MonochromeModeMovesStatusAndCrtcTo3Bx) {
    set_mode(0x07);
    // In a monochrome mode nothing answers at 3DAh, and such a read gives FFh. Back in mode 3 the
    // same holds for 3BAh.
    EXPECT_EQ(pc::inp(0x3DA), 0xFF);
    // 50 ms is longer than two frames, so at least one retrace has started by the time of the next
    // status read.
    run_for(seconds(0.05));
    EXPECT_EQ(pc::inp(0x3BA) & 0x08, 0x08);
    pc::outp(0x3B4, 0x0E);
    EXPECT_EQ(pc::inp(0x3B5), vga_.crtc(pc::vga::CrtcReg::cursor_high));
    set_mode(0x03);
    EXPECT_EQ(pc::inp(0x3BA), 0xFF);
}

// ---------------------------------------------------------------- rendering

TEST_F(VgaTest, GraphicsPixelShowsItsDacColourAndFollowsDacChanges) {
    set_mode(0x12);
    // Set/reset supplies colour 12 on all four planes, so the 0 written below has no effect on the
    // colour. The mask picks bit 4, the fourth pixel of the byte: 37 * 8 + 3 = 299.
    gc(0, 12);
    gc(1, 0x0F);
    gc(8, 0x80 >> 3);
    const std::uint16_t off = 200 * 80 + 37;  // pixel (299, 200)
    // Loads the latches, from which the byte's other seven pixels are written back.
    vga_.read(off);
    vga_.write(off, 0);
    ASSERT_EQ(pixel_colour(299, 200), 12);
    pc::Frame f = vga_.render();
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    EXPECT_FALSE(f.text);
    EXPECT_EQ(f.pixel(299, 200), dac_rgb(60));
    EXPECT_EQ(f.pixel(298, 200), dac_rgb(0));
    EXPECT_EQ(f.pixel(299, 200), (pc::Rgb{0xFF, 0x55, 0x55})) << "light red";

    // A DAC change must alter the picture alone; the planes are kept here to show that video
    // memory stays as it was.
    Planes before;
    for (int p = 0; p < 4; ++p) before[static_cast<std::size_t>(p)] = vga_.plane_byte(p, off);
    pc::outp(0x3C8, 60);
    for (std::uint8_t v : {0, 63, 0}) pc::outp(0x3C9, v);
    f = vga_.render();
    EXPECT_EQ(f.pixel(299, 200), (pc::Rgb{0, 255, 0}));
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(vga_.plane_byte(p, off), before[static_cast<std::size_t>(p)]);
}

TEST_F(VgaTest, PaletteSourceClearShowsOverscanColour) {
    set_mode(0x12);
    for (int p = 0; p < 4; ++p) vga_.set_plane_byte(p, 0, 0xFF);
    pc::inp(0x3DA);
    // Index 11h is sent without bit 5, which takes the palette off the screen, so pixel 0 shows
    // overscan register 11h instead of its own colour 15.
    pc::outp(0x3C0, 0x11);  // overscan, palette source cleared
    pc::outp(0x3C0, 0x01);
    EXPECT_EQ(vga_.render().pixel(0, 0), dac_rgb(1));
    // The data write above left the port expecting an index again, so 20h is taken as one and puts
    // the palette back: colour 15 shows through DAC 63.
    pc::outp(0x3C0, 0x20);
    EXPECT_EQ(vga_.render().pixel(0, 0), dac_rgb(63));
}

TEST_F(VgaTest, TextModeRendersCellsWithFontAndNinthColumn) {
    set_mode(0x03);
    // A cell is two bytes, the character at the even address and its attribute after it, with 80
    // cells to a row.
    auto put = [](int col, int row, std::uint8_t ch, std::uint8_t attr) {
        pc::pokeb(0xB800, static_cast<std::uint16_t>((row * 80 + col) * 2), ch);
        pc::pokeb(0xB800, static_cast<std::uint16_t>((row * 80 + col) * 2 + 1), attr);
    };
    put(0, 0, 'A', 0x1E);   // yellow on blue
    put(1, 0, 0xC4, 0x1E);  // horizontal line: joins across the ninth column
    put(2, 0, 0xB3, 0x1E);  // vertical line: ninth column stays background
    pc::Regs r;
    r.ax = 0x0100;
    // Bit 5 of CH switches the cursor off.
    r.cx = 0x2000;  // no cursor over the cells looked at
    int10(r);
    pc::Frame f = vga_.render();
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    ASSERT_TRUE(f.text);
    EXPECT_EQ(f.columns, 80);
    EXPECT_EQ(f.rows, 25);
    EXPECT_EQ(f.cell_width, 9);
    EXPECT_EQ(f.cell(0, 0), (pc::TextCell{'A', 0x1E}));
    EXPECT_EQ(f.cell(79, 24), (pc::TextCell{0x20, 0x07}));

    const pc::Rgb yellow = dac_rgb(62), blue = dac_rgb(1);
    auto font = pc::font_8x16();
    for (int line = 0; line < 16; ++line) {
        std::uint8_t bits = font[static_cast<std::size_t>('A' * 16 + line)];
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(f.pixel(x, line), (bits >> (7 - x)) & 1 ? yellow : blue) << x << "," << line;
        }
        // The glyph has eight columns, and the ninth is filled with background for an ordinary
        // character.
        EXPECT_EQ(f.pixel(8, line), blue);
    }
    // The scan line holding the stroke is searched for in the font, so the test does not depend on
    // the height at which the font places it.
    int hline = -1;
    for (int line = 0; line < 16; ++line)
        if (font[static_cast<std::size_t>(0xC4 * 16 + line)] == 0xFF) hline = line;
    ASSERT_GE(hline, 0);
    // Cell 1 covers x 9 to 17, so x = 17 is the ninth column, where the line has to continue. In
    // cell 2, x 18 to 26, it is x = 26 that must stay blue.
    for (int x = 9; x < 18; ++x) EXPECT_EQ(f.pixel(x, hline), yellow) << x;
    for (int line = 0; line < 16; ++line) EXPECT_EQ(f.pixel(26, line), blue) << line;
}

TEST_F(VgaTest, BlinkBitIsBlinkOrBrightBackground) {
    set_mode(0x03);
    // A space has no foreground pixels, so pixel (0, 0) shows the cell's background.
    pc::pokeb(0xB800, 0, ' ');
    pc::pokeb(0xB800, 1, 0x9F);  // blink (or bright blue background), white
    pc::Frame f = vga_.render();
    EXPECT_TRUE(f.blink);
    EXPECT_EQ(f.pixel(0, 0), dac_rgb(1)) << "blinking: background 1 in the visible phase";
    pc::Regs r;
    r.ax = 0x1003;
    // BL = 0 turns blinking off. Bit 7 of the attribute then belongs to the background, and 9Fh
    // changes from background 1 to background 9, which goes through DAC 57.
    r.bx = 0x0000;
    int10(r);
    f = vga_.render();
    EXPECT_FALSE(f.blink);
    EXPECT_EQ(f.pixel(0, 0), dac_rgb(57)) << "intensity: background 9 (light blue)";
}

TEST_F(VgaTest, FiftyLineModeRenders640x400With8x8Cells) {
    set_mode(0x03);
    pc::Regs r;
    // Loads the 8x8 font, which makes 400 / 8 = 50 rows.
    r.ax = 0x1112;
    int10(r);
    pc::pokeb(0xB800, (49 * 80 + 79) * 2, 0xDB);  // full block, last cell
    pc::pokeb(0xB800, (49 * 80 + 79) * 2 + 1, 0x0F);
    pc::Frame f = vga_.render();
    EXPECT_EQ(f.width, 640);
    EXPECT_EQ(f.height, 400);
    EXPECT_EQ(f.rows, 50);
    EXPECT_EQ(f.cell_width, 8);
    EXPECT_EQ(f.cell_height, 8);
    EXPECT_EQ(f.cell(79, 49).ch, 0xDB);
    // The last cell covers x 632 to 639 and y 392 to 399. Two opposite corners must be lit, and x
    // = 631, in the cell before it, must stay black.
    EXPECT_EQ(f.pixel(639, 399), dac_rgb(63));
    EXPECT_EQ(f.pixel(632, 392), dac_rgb(63));
    EXPECT_EQ(f.pixel(631, 399), dac_rgb(0));
}

TEST_F(VgaTest, CursorFollowsCrtcAndHides) {
    set_mode(0x03);
    pc::Regs r;
    r.ax = 0x0200;
    r.dx = (5 << 8) | 10;  // row 5, column 10
    int10(r);
    r.ax = 0x0100;
    // CH and CL give the first and last cursor lines, 5 and 7. The frame must report them as
    // given, not scaled to the 16-line cell.
    r.cx = 0x0507;
    int10(r);
    pc::Frame f = vga_.render();
    ASSERT_TRUE(f.cursor_visible);
    EXPECT_EQ(f.cursor_column, 10);
    EXPECT_EQ(f.cursor_row, 5);
    EXPECT_EQ(f.cursor_start, 5);
    EXPECT_EQ(f.cursor_end, 7);
    const pc::Rgb grey = dac_rgb(7), black = dac_rgb(0);
    EXPECT_EQ(f.pixel(90 + 3, 80 + 6), grey) << "cursor line in the attribute's foreground";
    EXPECT_EQ(f.pixel(90 + 3, 80 + 8), black);

    r.ax = 0x0100;
    r.cx = 0x2000;
    int10(r);
    f = vga_.render();
    EXPECT_FALSE(f.cursor_visible);
    EXPECT_EQ(f.pixel(90 + 3, 80 + 6), black);
}

TEST_F(VgaTest, FrameGenerationChangesOnlyWhenScreenMayHaveChanged) {
    set_mode(0x03);
    auto g0 = vga_.frame_generation();
    EXPECT_EQ(vga_.frame_generation(), g0) << "nothing changed";
    pc::pokeb(0xB800, 160, 'x');
    auto g1 = vga_.frame_generation();
    EXPECT_GT(g1, g0) << "text memory written";
    // The visible page is 80 * 25 * 2 = 4000 bytes long, and 7000h lies far past it, so this write
    // must not count as a change.
    pc::pokeb(0xB800, 0x7000, 'x');  // beyond the visible page
    EXPECT_EQ(vga_.frame_generation(), g1);
    pc::outp(0x3C8, 7);
    for (std::uint8_t v : {1, 2, 3}) pc::outp(0x3C9, v);
    auto g2 = vga_.frame_generation();
    EXPECT_GT(g2, g1) << "DAC written";
    EXPECT_EQ(vga_.render().generation, g2);

    set_mode(0x12);
    // Taken after the mode set, so that the rise checked below can come from the memory write
    // alone.
    auto g3 = vga_.frame_generation();
    vga_.write(0, 0xFF);
    EXPECT_GT(vga_.frame_generation(), g3) << "video memory written";
}

// update_frame's picture, pixel by pixel, against the planes read back
// through the palette and the DAC; and the rows it reported as changed.
struct FrameCheck {
    // Turns false at the first wrong pixel and stays false; the changed rows are still collected
    // to the end.
    bool pixels_ok = true;
    std::vector<int> changed;
};

class VgaUpdateFrameTest : public VgaTest {
  protected:
    // Every row's pixels are compared, not just those of the rows reported as changed, so a
    // changed row that update_frame missed shows up as stale pixels. Each call also uses up the
    // changes so far, which is why a test calls it once to reach a state at rest.
    FrameCheck update() {
        const pc::Frame& f = vga_.update_frame();
        FrameCheck c;
        std::uint16_t start = vga_.start_address();
        for (int y = 0; y < f.height; ++y) {
            if (f.row_changed(y)) c.changed.push_back(y);
            for (int x = 0; x < f.width && c.pixels_ok; ++x) {
                // The offset wraps at 64 KB, as the start address may move the picture anywhere in
                // a plane.
                auto off = static_cast<std::uint16_t>(start + y * 80 + x / 8);
                int bit = 7 - x % 8, colour = 0;
                for (int p = 0; p < 4; ++p) colour |= ((vga_.plane_byte(p, off) >> bit) & 1) << p;
                c.pixels_ok =
                    f.pixel(x, y) == vga_.attribute_colour(static_cast<std::uint8_t>(colour));
            }
        }
        return c;
    }
    static std::vector<int> all_rows() {
        std::vector<int> rows(480);
        for (int y = 0; y < 480; ++y) rows[static_cast<std::size_t>(y)] = y;
        return rows;
    }
};

TEST_F(VgaUpdateFrameTest, RedrawsTheRowsThatChangedAndMatchesThePlanes) {
    set_mode(0x12);
    // Colour 12 on row 200 only, colour 9 on rows 300 and 301.
    for (int p : {2, 3}) vga_.set_plane_byte(p, 200 * 80 + 5, 0x81);
    for (int y : {300, 301})
        for (int p : {0, 3}) vga_.set_plane_byte(p, static_cast<std::uint16_t>(y * 80 + 79), 0xFF);
    struct Step {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything; they use the
        // adapter passed in and the fixture's static helpers.
        void (*change)(pc::Vga&);
        std::vector<int> changed;  // empty: every row
    };
    // The steps run in this order on one adapter, and each builds on the memory left by those
    // before. Rows 200, 300 and 301 must still be the only ones with colours 12 and 9 when the DAC
    // and palette steps are reached.
    const Step steps[] = {
        {"the first frame", [](pc::Vga&) {}, {}},
        {"nothing", [](pc::Vga&) {}, {-1}},
        {"a write through the latches on row 7",
         [](pc::Vga& v) {
             // With all bits unmasked the latches contribute nothing, so the write needs no read
             // before it.
             gc(8, 0xFF);
             v.write(7 * 80 + 40, 0x3C);
         },
         {7}},
        {"bytes at both ends of the screen",
         [](pc::Vga& v) {
             // Offset 0 is the first byte of row 0, and 479 * 80 + 79 = 38399 the last byte of row
             // 479.
             v.set_plane_byte(1, 0, 0x80);
             v.set_plane_byte(0, 479 * 80 + 79, 0x01);
         },
         {0, 479}},
        {"a byte below the screen",
         [](pc::Vga& v) { v.set_plane_byte(0, 480 * 80 + 3, 0xFF); },
         {-1}},
        {"the DAC of colour 12 (register 60)",
         [](pc::Vga&) {
             pc::outp(0x3C8, 60);
             for (std::uint8_t c : {20, 0, 0}) pc::outp(0x3C9, c);
         },
         {200}},
        {"palette register 9",
         [](pc::Vga&) {
             pc::inp(0x3DA);
             // Index 9 without bit 5 takes the palette off the screen until 20h restores it below.
             // Both happen between two updates, so only the rows with colour 9 count as changed.
             pc::outp(0x3C0, 0x09);
             pc::outp(0x3C0, 0x05);
             pc::outp(0x3C0, 0x20);
         },
         {300, 301}},
        {"the start address", [](pc::Vga& v) { v.set_crtc(pc::vga::CrtcReg::start_low, 80); }, {}},
        {"cleared planes", [](pc::Vga& v) { v.clear_planes(); }, {}},
        {"a mode set", [](pc::Vga&) { set_mode(0x12); }, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(vga_);
        FrameCheck c = update();
        EXPECT_TRUE(c.pixels_ok);
        std::vector<int> want = s.changed;
        if (want.empty()) want = all_rows();
        // This has to follow the test for an empty list: done first, it would empty the list for
        // "no row" and the other line would then fill it with every row.
        if (want == std::vector<int>{-1}) want.clear();
        EXPECT_EQ(c.changed, want);
    }
}

TEST_F(VgaUpdateFrameTest, InvalidateReportsEveryRowAgain) {
    set_mode(0x12);
    // Uses up the first frame, which reports every row anyway; without it the check below would
    // not show that invalidate_frame had any effect.
    update();
    vga_.invalidate_frame();
    FrameCheck c = update();
    EXPECT_TRUE(c.pixels_ok);
    EXPECT_EQ(c.changed, all_rows());
}

// What a front end keeps: a copy brought up to date from frames that only
// carry their changed rows, several taken at once, ends as the last frame.
TEST_F(VgaUpdateFrameTest, ACopyTakingTheChangesEndsAsTheLastFrame) {
    set_mode(0x12);
    pc::Frame copy;
    copy.take_changes(vga_.update_frame());
    EXPECT_TRUE(copy.changed_rows.empty()) << "the first frame is whole";
    // Marks the whole first frame as dealt with, so that the rows taken from here on are listed
    // one by one.
    copy.clear_changes();
    vga_.set_plane_byte(0, 10 * 80, 0xFF);
    copy.take_changes(vga_.update_frame());
    vga_.set_plane_byte(3, 20 * 80 + 1, 0x0F);
    // The second frame reports row 20 alone. The copy is not cleared between the two, so it must
    // add this row to row 10 and not replace it.
    copy.take_changes(vga_.update_frame());
    std::vector<int> changed;
    for (int y = 0; y < copy.height; ++y)
        if (copy.row_changed(y)) changed.push_back(y);
    EXPECT_EQ(changed, (std::vector<int>{10, 20}));
    // render supplies a full picture to compare with, so a row that the copy failed to take would
    // show here.
    EXPECT_EQ(copy.pixels, vga_.render().pixels);

    set_mode(0x03);  // another size: taken whole
    copy.take_changes(vga_.update_frame());
    EXPECT_TRUE(copy.changed_rows.empty());
    EXPECT_EQ(copy.pixels, vga_.render().pixels);
    EXPECT_TRUE(copy.text);
}

}  // namespace
