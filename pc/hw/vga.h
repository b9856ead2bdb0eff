// The VGA adapter: planar video memory at A000h with the graphics
// controller's latches and write modes, the sequencer, the attribute
// controller, the 256-entry DAC, the CRT controller's cursor and start
// address, and the input status register with a vertical retrace computed
// from machine time.
//
// Memory. The A000h window always reaches the four 64 KB planes as in
// mode 12h (no chain-4 or odd/even addressing: the programs use only the
// planar mode). Text modes keep their characters and attributes in
// conventional memory at B800h (B000h in the monochrome mode), where the
// programs poke them, and the renderer reads them from there.
//
// Ports: 3C0h-3CFh, and the CRT controller and input status 1 at 3D4h/3D5h
// and 3DAh, or at 3B4h/3B5h and 3BAh when the miscellaneous output register's
// bit 0 selects the monochrome addresses (the other set then reads FFh).
//
// Retrace. Input status 1 reads bit 3 set on the first read after each
// vertical retrace starts and clear on every other read, so a polling loop
// sees each refresh exactly once. Retrace k of the current mode starts at
// epoch + ceil(k * clock / rate), with 60 a second in the 480-line mode and
// 70 in the 400-line text modes; nothing ticks. Bit 0 (display disabled) is
// reported together with bit 3, as the vertical blank disables the display:
// a horizontal rhythm would change the value on nearly every read and keep
// the machine's idle detection from ever seeing a waiting loop. Each read
// arms a scheduler event at the next retrace start, so that an idle wait in
// a retrace-polling loop jumps (virtual clock) or sleeps (real clock) to
// exactly the moment the bit will read set. A port read through pc::inp is
// already reported to the machine as a poll (source = port number).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "pc/cpu/scheduler.h"
#include "pc/cpu/time.h"
#include "pc/hw/bus.h"

namespace pc {

class Machine;

namespace vga {

inline constexpr std::uint16_t kSegmentGraphics = 0xA000;
inline constexpr std::uint16_t kSegmentColourText = 0xB800;
inline constexpr std::uint16_t kSegmentMonoText = 0xB000;
inline constexpr std::uint32_t kPlaneSize = 0x10000;
// A pixel row of the 16-colour mode is 80 bytes of each plane; the planes
// as lines of that length (the last one short).
inline constexpr int kPlaneLineBytes = 80;
inline constexpr int kPlaneLines = (kPlaneSize + kPlaneLineBytes - 1) / kPlaneLineBytes;

// Ports.
inline constexpr std::uint16_t kPortAttribute = 0x3C0;  // index / data write, index read
inline constexpr std::uint16_t kPortAttributeRead = 0x3C1;
inline constexpr std::uint16_t kPortMiscWrite = 0x3C2;
inline constexpr std::uint16_t kPortSequencerIndex = 0x3C4;
inline constexpr std::uint16_t kPortSequencerData = 0x3C5;
inline constexpr std::uint16_t kPortPelMask = 0x3C6;
inline constexpr std::uint16_t kPortDacReadIndex = 0x3C7;  // read: DAC state
inline constexpr std::uint16_t kPortDacWriteIndex = 0x3C8;
inline constexpr std::uint16_t kPortDacData = 0x3C9;
inline constexpr std::uint16_t kPortMiscRead = 0x3CC;
inline constexpr std::uint16_t kPortGraphicsIndex = 0x3CE;
inline constexpr std::uint16_t kPortGraphicsData = 0x3CF;
inline constexpr std::uint16_t kPortCrtcIndexColour = 0x3D4;
inline constexpr std::uint16_t kPortStatusColour = 0x3DA;
inline constexpr std::uint16_t kPortCrtcIndexMono = 0x3B4;
inline constexpr std::uint16_t kPortStatusMono = 0x3BA;

// Sequencer registers (3C4h/3C5h).
enum class SeqReg : std::uint8_t {
    reset = 0,
    clocking = 1,
    map_mask = 2,
    char_map = 3,
    memory_mode = 4
};
inline constexpr int kSeqRegs = 5;

// Graphics controller registers (3CEh/3CFh).
enum class GcReg : std::uint8_t {
    set_reset = 0,
    enable_set_reset = 1,
    colour_compare = 2,
    data_rotate = 3,
    read_map_select = 4,
    mode = 5,
    misc = 6,
    colour_dont_care = 7,
    bit_mask = 8,
};
inline constexpr int kGcRegs = 9;
// Data rotate register: rotate count in bits 0-2, function in bits 3-4.
inline constexpr std::uint8_t kRotateCountMask = 0x07;
inline constexpr int kFunctionShift = 3;
enum class Function : std::uint8_t { replace = 0, op_and = 1, op_or = 2, op_xor = 3 };
// Mode register: write mode in bits 0-1, read mode in bit 3.
inline constexpr std::uint8_t kWriteModeMask = 0x03;
inline constexpr std::uint8_t kReadMode1 = 0x08;
inline constexpr std::uint8_t kPlaneBits = 0x0F;

// Attribute controller (3C0h): index bits 0-4, bit 5 palette address source
// (set: the palette drives the display; clear: the screen shows the
// overscan colour while the palette is being loaded).
inline constexpr std::uint8_t kAttrIndexMask = 0x1F;
inline constexpr std::uint8_t kAttrPaletteSource = 0x20;
enum class AttrReg : std::uint8_t {
    mode_control = 0x10,
    overscan = 0x11,
    plane_enable = 0x12,
    panning = 0x13,
    colour_select = 0x14,
};
inline constexpr int kAttrRegs = 0x15;
inline constexpr int kPaletteRegs = 16;
// Mode control bits.
inline constexpr std::uint8_t kAttrGraphics = 0x01;
inline constexpr std::uint8_t kAttrMono = 0x02;
inline constexpr std::uint8_t kAttrLineGraphics = 0x04;  // 9th column of C0h-DFh repeats the 8th
inline constexpr std::uint8_t kAttrBlink = 0x08;         // attribute bit 7: blink, not bright bg
inline constexpr std::uint8_t kAttrPalette54 = 0x80;     // colour select supplies DAC bits 5-4

// CRT controller registers (3D4h/3D5h).
enum class CrtcReg : std::uint8_t {
    cursor_start = 0x0A,
    cursor_end = 0x0B,
    start_high = 0x0C,
    start_low = 0x0D,
    cursor_high = 0x0E,
    cursor_low = 0x0F,
};
inline constexpr int kCrtcRegs = 0x19;
inline constexpr std::uint8_t kCursorDisable = 0x20;  // in cursor start
inline constexpr std::uint8_t kCursorLineMask = 0x1F;

// Miscellaneous output: bit 0 selects the colour I/O addresses (3Dxh).
inline constexpr std::uint8_t kMiscColourIo = 0x01;

// Input status 1 bits.
inline constexpr std::uint8_t kStatusDisplayDisabled = 0x01;
inline constexpr std::uint8_t kStatusVerticalRetrace = 0x08;

// Refresh rates: 640x480 and 720x400 timings.
inline constexpr int kRefresh480Lines = 60;
inline constexpr int kRefresh400Lines = 70;

}  // namespace vga

// A DAC register: red, green, blue, 6 bits each (0..63).
struct DacEntry {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const DacEntry&) const = default;
};

// A colour as shown: 8 bits a component.
struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A 6-bit DAC value widened to 8 bits, (v << 2) | (v >> 4): 0 -> 0, 63 -> 255.
constexpr std::uint8_t dac_to_8bit(std::uint8_t v) {
    v &= 0x3F;
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

enum class DisplayKind : std::uint8_t { text, planar16 };

// The geometry and timing of the current mode, set by the video BIOS.
struct DisplayMode {
    DisplayKind kind = DisplayKind::text;
    int width = 720, height = 400;  // pixels
    int columns = 80, rows = 25;    // character cells
    int cell_width = 9, cell_height = 16;
    int refresh_hz = vga::kRefresh400Lines;
    bool mono = false;
    std::uint16_t text_segment = vga::kSegmentColourText;
};

// 80 x 25 text with the 8x16 font in 9-pixel cells (mode 03h; mode 07h mono).
DisplayMode text_mode_80x25(bool mono = false);
// 80 x 50 text with the 8x8 font in 8-pixel cells (mode 03h after 1112h).
DisplayMode text_mode_80x50(bool mono = false);
// 640 x 480, 16 colours in four planes (mode 12h).
DisplayMode graphics_mode_640x480();

struct TextCell {
    std::uint8_t ch = 0x20;
    std::uint8_t attr = 0x07;
    bool operator==(const TextCell&) const = default;
};

// A snapshot of the screen for front ends and screenshots.
//
// Pixels are a steady picture: text with the blink attribute is shown in
// its visible phase and the cursor is drawn. A front end that wants
// blinking uses `blink`, the cells and the cursor fields and blinks them
// itself (a terminal with its own blink and cursor).
struct Frame {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // RGB888, rows top to bottom, 3 bytes a pixel

    bool text = false;
    int columns = 0, rows = 0;
    int cell_width = 0, cell_height = 0;
    std::vector<TextCell> cells;  // rows x columns, text modes only
    bool cursor_visible = false;
    int cursor_column = 0, cursor_row = 0;
    int cursor_start = 0, cursor_end = 0;  // scan lines within the cell
    // Attribute bit 7: blink (true) or bright background (false).
    bool blink = false;
    // The 16 attribute colours as shown through the palette and the DAC.
    std::array<Rgb, 16> colours{};

    std::uint64_t generation = 0;

    // Which pixel rows differ from the frame before it (one byte a row,
    // nonzero: changed); empty means every row is new. A front end that
    // keeps its copy of the picture copies and converts only those rows.
    std::vector<std::uint8_t> changed_rows;
    bool row_changed(int y) const {
        return changed_rows.empty() || changed_rows[static_cast<std::size_t>(y)] != 0;
    }
    // Brings this copy of an earlier frame up to `newer`: every field, and of
    // the pixels only newer's changed rows when the size is the same (all of
    // them otherwise). changed_rows becomes the union of both, so a consumer
    // that takes several frames at once still sees every row that changed.
    void take_changes(const Frame& newer);
    // Marks every row as handled (none changed).
    void clear_changes() { changed_rows.assign(static_cast<std::size_t>(height), 0); }

    Rgb pixel(int x, int y) const {
        auto i = static_cast<std::size_t>((y * width + x) * 3);
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
    const TextCell& cell(int column, int row) const {
        return cells[static_cast<std::size_t>(row * columns + column)];
    }
};

class Vga {
  public:
    explicit Vga(Machine& m);
    ~Vga();
    Vga(const Vga&) = delete;
    Vga& operator=(const Vga&) = delete;

    // Video memory at A000h:offset, through the latches and write modes.
    std::uint8_t read(std::uint16_t offset);
    void write(std::uint16_t offset, std::uint8_t value);

    // Sets the mode's geometry and timing and puts the sequencer, graphics
    // controller, attribute mode and CRT controller in the mode's default
    // state. The palette and DAC are the BIOS's business.
    void set_mode(const DisplayMode& mode);
    // Changes only the geometry (a font load in text mode: 25 <-> 50 rows).
    void set_geometry(const DisplayMode& mode);
    const DisplayMode& mode() const { return mode_; }

    // Direct access for the BIOS and tests, bypassing the latches.
    std::uint8_t plane_byte(int plane, std::uint16_t offset) const {
        return planes_[static_cast<std::size_t>(plane) * vga::kPlaneSize + offset];
    }
    void set_plane_byte(int plane, std::uint16_t offset, std::uint8_t v);
    void clear_planes();
    std::uint8_t latch(int plane) const { return latch_[static_cast<std::size_t>(plane)]; }

    std::uint8_t sequencer(vga::SeqReg r) const { return seq_[static_cast<std::size_t>(r)]; }
    std::uint8_t graphics(vga::GcReg r) const { return gc_[static_cast<std::size_t>(r)]; }
    std::uint8_t attribute(int index) const { return attr_[static_cast<std::size_t>(index)]; }
    void set_attribute(int index, std::uint8_t v);
    std::uint8_t crtc(vga::CrtcReg r) const { return crtc_[static_cast<std::size_t>(r)]; }
    void set_crtc(vga::CrtcReg r, std::uint8_t v);
    DacEntry dac(int index) const { return dac_[static_cast<std::size_t>(index & 0xFF)]; }
    void set_dac(int index, DacEntry e);
    std::uint8_t pel_mask() const { return pel_mask_; }

    // Word address of the first displayed character or byte, and of the cursor.
    std::uint16_t start_address() const;
    std::uint16_t cursor_address() const;

    // Vertical retraces started since the machine began (in the current
    // mode's rhythm), and the time the next one starts after `now`.
    std::int64_t retrace_count(Time now) const;
    Time next_retrace(Time now) const;

    // The colour attribute index c (0..15) is shown in, through the
    // palette, colour select, pel mask and DAC.
    Rgb attribute_colour(std::uint8_t c) const;

    // A full picture of the screen, drawn anew.
    Frame render();
    // The VGA's own frame brought up to date and returned: in the 16-colour
    // mode only the rows that may differ from the last call are drawn again
    // (rows whose video memory was written, rows showing a colour whose
    // palette entry or DAC value changed) and `changed_rows` names them;
    // everything is drawn after a mode change, a new start address or
    // invalidate_frame(), and in text modes. The pixels are those render()
    // gives. The frame stays valid until the next call.
    const Frame& update_frame();
    // The next update_frame() draws and reports every row (a new consumer).
    void invalidate_frame() { frame_valid_ = false; }
    // Increases whenever what the screen shows may have changed: video
    // memory or register writes, and text memory found changed since the
    // last call.
    std::uint64_t frame_generation();
    // Whether every change is seen as it is made, which holds outside the
    // text modes: text memory is written without the VGA knowing, and is
    // compared at frame_generation() instead.
    bool sees_changes() const;
    // fn is called at the next change the VGA sees (a video memory or
    // register write), once; nullptr: none.
    void call_at_change(std::function<void()> fn) { at_change_ = std::move(fn); }

  private:
    std::uint8_t in(std::uint16_t port);
    void out(std::uint16_t port, std::uint8_t v);
    std::uint8_t read_status();
    void arm_retrace_wake(Time now);
    void rebase_retrace(int rate_hz);
    bool crtc_port_active(std::uint16_t port) const;
    std::uint8_t dac_index_for(std::uint8_t c) const;
    void render_planar(Frame& f) const;
    // Draws pixel row y of the 16-colour mode; returns the attribute colours
    // it shows, bit c for colour c.
    std::uint16_t render_planar_row(Frame& f, int y, std::uint16_t start) const;
    void update_planar_frame();
    void mark_written(std::uint16_t offset) { lines_written_[offset / vga::kPlaneLineBytes] = 1; }
    void render_text(Frame& f) const;
    std::uint32_t text_bytes_offset() const;
    void touch() {
        ++generation_;
        if (at_change_) [[unlikely]]
            changed();
    }
    void changed();

    Machine& m_;
    DisplayMode mode_;
    std::vector<std::uint8_t> planes_;  // plane p at p * 64 KB
    std::array<std::uint8_t, 4> latch_{};

    std::array<std::uint8_t, vga::kSeqRegs> seq_{};
    std::uint8_t seq_index_ = 0;
    std::array<std::uint8_t, vga::kGcRegs> gc_{};
    std::uint8_t gc_index_ = 0;
    std::array<std::uint8_t, vga::kAttrRegs> attr_{};
    std::uint8_t attr_index_ = vga::kAttrPaletteSource;
    bool attr_data_next_ = false;  // the 3C0h flip-flop; reading 3DAh resets it
    std::array<std::uint8_t, vga::kCrtcRegs> crtc_{};
    std::uint8_t crtc_index_ = 0;
    std::uint8_t misc_ = 0x63;  // colour I/O, RAM enabled, 25 MHz clock, 480 lines

    std::array<DacEntry, 256> dac_{};
    std::uint8_t pel_mask_ = 0xFF;
    std::uint8_t dac_read_index_ = 0, dac_write_index_ = 0;
    std::uint8_t dac_read_component_ = 0, dac_write_component_ = 0;
    bool dac_reading_ = false;
    DacEntry dac_pending_{};

    // Retrace rhythm: count = base + floor((t - epoch) * rate / clock).
    Time retrace_epoch_ = 0;
    std::int64_t retrace_base_ = 0;
    int retrace_rate_ = vga::kRefresh400Lines;
    std::int64_t retrace_seen_ = 0;
    Scheduler::Id wake_event_ = 0;
    Time wake_due_ = -1;

    std::uint64_t generation_ = 1;
    std::vector<std::uint8_t> text_shadow_;
    std::function<void()> at_change_;

    // update_frame's state: its frame, whether that frame is a complete
    // picture of the current mode, the start address it was drawn from, the
    // colours each of its rows shows, and the 80-byte lines of video memory
    // written since (one flag a line, set by every write: a store).
    Frame frame_;
    bool frame_valid_ = false;
    std::uint16_t frame_start_ = 0;
    std::vector<std::uint16_t> row_colours_;
    std::array<std::uint8_t, vga::kPlaneLines> lines_written_{};

    PortHandle attr_ports_, colour_ports_, mono_ports_;
};

}  // namespace pc
