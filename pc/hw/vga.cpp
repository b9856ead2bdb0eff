/*
 * Emulates a VGA adapter's registers, four-plane memory and vertical retrace timing. Port accesses
 * arrive at in() and out(), which keep the sequencer, graphics, attribute, CRT controller and DAC
 * state; read() and write() then use the sequencer and graphics registers to route CPU bytes to
 * and from the planes. The two share the latches: a read() fills them and later writes blend with
 * them, so a read has to come first wherever old pixels must survive. Most registers are reached
 * by writing an index and then the data. Retrace is never ticked by an event but worked out from
 * machine time whenever the status port is read.
 */
#include "pc/hw/vga.h"

#include "pc/machine.h"

namespace pc {

using namespace vga;

namespace {

// The count is taken modulo 8 and the cast drops what the left shift pushes past bit 7: 0x01
// rotated by 3 gives 0x00 | 0x20 = 0x20.
constexpr std::uint8_t rotate_right(std::uint8_t v, int n) {
    n &= 7;
    return n == 0 ? v : static_cast<std::uint8_t>((v >> n) | (v << (8 - n)));
}

constexpr std::uint8_t apply_function(Function f, std::uint8_t data, std::uint8_t latch) {
    switch (f) {
        case Function::op_and:
            return data & latch;
        case Function::op_or:
            return data | latch;
        case Function::op_xor:
            return data ^ latch;
        case Function::replace:
            break;
    }
    return data;
}

// Turns one plane's bit of a four-bit colour into a byte covering eight pixels. For colour 0x05,
// planes 0 and 2 give 0xFF, planes 1 and 3 give 0x00.
constexpr std::uint8_t expand_bit(std::uint8_t bits, int plane) {
    return (bits >> plane) & 1 ? 0xFF : 0x00;
}

// Offsets of the CRT controller, status and other ports within the 3B4h or
// 3D4h group.
constexpr std::uint16_t kCrtcIndexOffset = 0;
constexpr std::uint16_t kCrtcDataOffset = 1;
constexpr std::uint16_t kStatusOffset = 6;
// Offsets 0 to 6, so the status port is the last one mapped in each group.
constexpr std::uint16_t kCrtcGroupPorts = 7;

}  // namespace

DisplayMode text_mode_80x25(bool mono) {
    DisplayMode m;
    m.mono = mono;
    m.text_segment = mono ? kSegmentMonoText : kSegmentColourText;
    return m;
}

// Width 640 over 8-pixel cells keeps 80 columns, and 50 rows of 8 lines make 400 scan lines. The
// 8-pixel cell width also makes set_mode() leave kAttrLineGraphics off.
DisplayMode text_mode_80x50(bool mono) {
    DisplayMode m = text_mode_80x25(mono);
    m.width = 640;
    m.rows = 50;
    m.cell_width = 8;
    m.cell_height = 8;
    return m;
}

DisplayMode graphics_mode_640x480() {
    DisplayMode m;
    m.kind = DisplayKind::planar16;
    m.width = 640;
    m.height = 480;
    m.columns = 80;
    m.rows = 30;
    m.cell_width = 8;
    m.cell_height = 16;
    m.refresh_hz = kRefresh480Lines;
    return m;
}

// The planes lie one after another in a single vector: byte o of plane p is at p * kPlaneSize + o.
Vga::Vga(Machine& m) : m_(m), planes_(4 * kPlaneSize, 0) {
    PortHandlers h{[this](std::uint16_t p) { return in(p); },
                   [this](std::uint16_t p, std::uint8_t v) { out(p, v); }};
    attr_ports_ = m_.bus().map(kPortAttribute, 16, h);
    colour_ports_ = m_.bus().map(kPortCrtcIndexColour, kCrtcGroupPorts, h);
    mono_ports_ = m_.bus().map(kPortCrtcIndexMono, kCrtcGroupPorts, h);
    // Has to come before set_mode(), which ends in rebase_retrace(): with the epoch at now, the
    // elapsed time is zero and machine time from before this point adds no retraces.
    retrace_epoch_ = m_.now();
    set_mode(text_mode_80x25());
}

Vga::~Vga() {
    // The scheduled callback captures this, so it must not stay queued once the object is gone. An
    // id of 0 means no event is waiting.
    if (wake_event_) m_.scheduler().cancel(wake_event_);
}

// Resets the registers for a mode but leaves the planes, the DAC and the attribute palette entries
// as they were; a caller wanting a blank screen also needs clear_planes().
void Vga::set_mode(const DisplayMode& mode) {
    bool graphics = mode.kind == DisplayKind::planar16;
    seq_ = {};
    seq_[static_cast<std::size_t>(SeqReg::reset)] = 0x03;
    seq_[static_cast<std::size_t>(SeqReg::clocking)] = mode.cell_width == 9 ? 0x00 : 0x01;
    seq_[static_cast<std::size_t>(SeqReg::map_mask)] = kPlaneBits;
    // Memory mode: extended memory; graphics: sequential (no odd/even).
    seq_[static_cast<std::size_t>(SeqReg::memory_mode)] = graphics ? 0x06 : 0x02;
    // Zeroing selects read mode 0 and write mode 0 and turns set/reset off. The bit mask is then
    // opened to 0xFF, since a zero mask would make every mode 0 write put the latches back
    // unchanged.
    gc_ = {};
    gc_[static_cast<std::size_t>(GcReg::misc)] = graphics ? 0x05 : 0x0E;
    gc_[static_cast<std::size_t>(GcReg::colour_dont_care)] = kPlaneBits;
    gc_[static_cast<std::size_t>(GcReg::bit_mask)] = 0xFF;
    std::uint8_t attr_mode = graphics ? kAttrGraphics : kAttrBlink;
    if (!graphics && mode.cell_width == 9) attr_mode |= kAttrLineGraphics;
    if (mode.mono) attr_mode |= kAttrMono;
    attr_[static_cast<std::size_t>(AttrReg::mode_control)] = attr_mode;
    attr_[static_cast<std::size_t>(AttrReg::overscan)] = 0;
    attr_[static_cast<std::size_t>(AttrReg::plane_enable)] = kPlaneBits;
    attr_[static_cast<std::size_t>(AttrReg::panning)] = 0;
    attr_[static_cast<std::size_t>(AttrReg::colour_select)] = 0;
    attr_index_ = kAttrPaletteSource;
    // The next write to the attribute port is taken as an index, even if a program had stopped
    // between index and data.
    attr_data_next_ = false;
    crtc_ = {};
    // Only the colour I/O bit changes, which decides whether the 3Dxh or the 3Bxh group answers;
    // the other bits keep their last written value.
    misc_ =
        static_cast<std::uint8_t>(mode.mono ? (misc_ & ~kMiscColourIo) : (misc_ | kMiscColourIo));
    pel_mask_ = 0xFF;
    // Must follow the clearing of crtc_, because it stores the cursor shape there.
    set_geometry(mode);
}

void Vga::set_geometry(const DisplayMode& mode) {
    mode_ = mode;
    if (mode.kind == DisplayKind::text) {
        // The BIOS cursor: the two scan lines above the cell's last.
        int h = mode.cell_height;
        crtc_[static_cast<std::size_t>(CrtcReg::cursor_start)] =
            static_cast<std::uint8_t>(h > 8 ? h - 3 : h - 2);
        crtc_[static_cast<std::size_t>(CrtcReg::cursor_end)] =
            static_cast<std::uint8_t>(h > 8 ? h - 2 : h - 1);
    } else {
        crtc_[static_cast<std::size_t>(CrtcReg::cursor_start)] = kCursorDisable;
    }
    rebase_retrace(mode.refresh_hz);
    text_shadow_.clear();
    frame_valid_ = false;
    touch();
}

// ---------------------------------------------------------------- memory

std::uint8_t Vga::read(std::uint16_t offset) {
    // All four latches load on every read, whatever the read mode or selected plane, because
    // write() depends on them.
    for (std::size_t p = 0; p < 4; ++p) latch_[p] = planes_[p * kPlaneSize + offset];
    std::uint8_t mode = gc_[static_cast<std::size_t>(GcReg::mode)];
    if (mode & kReadMode1) {
        // Colour compare: a bit is set where the pixel's colour, in the
        // planes that "don't care" does not exclude, equals colour compare.
        std::uint8_t care = gc_[static_cast<std::size_t>(GcReg::colour_dont_care)];
        std::uint8_t compare = gc_[static_cast<std::size_t>(GcReg::colour_compare)];
        // Collects the pixels that mismatch in at least one compared plane; the inverse is the
        // result. With colour compare 0x05, a pixel of colour 5 gives 1 and one of colour 4 gives
        // 0, unless plane 0 is excluded. With no plane compared, every bit reads as 1.
        std::uint8_t differ = 0;
        for (int p = 0; p < 4; ++p) {
            if ((care >> p) & 1)
                differ |= latch_[static_cast<std::size_t>(p)] ^ expand_bit(compare, p);
        }
        return static_cast<std::uint8_t>(~differ);
    }
    return latch_[gc_[static_cast<std::size_t>(GcReg::read_map_select)] & 3];
}

// For each plane enabled in the map mask, the write mode picks a data byte and a pixel mask, the
// function combines the data with the latch, and the mask chooses between that result and the
// latch. The old pixels come from the latches, not from memory at this offset, so they are those
// of the last read().
void Vga::write(std::uint16_t offset, std::uint8_t value) {
    std::uint8_t map_mask = seq_[static_cast<std::size_t>(SeqReg::map_mask)] & kPlaneBits;
    if (map_mask == 0) return;
    mark_written(offset);
    std::uint8_t mode = gc_[static_cast<std::size_t>(GcReg::mode)] & kWriteModeMask;
    std::uint8_t rotate = gc_[static_cast<std::size_t>(GcReg::data_rotate)];
    auto function = static_cast<Function>((rotate >> kFunctionShift) & 3);
    std::uint8_t rotated = rotate_right(value, rotate & kRotateCountMask);
    std::uint8_t set_reset = gc_[static_cast<std::size_t>(GcReg::set_reset)];
    std::uint8_t enable_sr = gc_[static_cast<std::size_t>(GcReg::enable_set_reset)];
    std::uint8_t bit_mask = gc_[static_cast<std::size_t>(GcReg::bit_mask)];
    for (int p = 0; p < 4; ++p) {
        if (!((map_mask >> p) & 1)) continue;
        auto pi = static_cast<std::size_t>(p);
        std::uint8_t latch = latch_[pi];
        std::uint8_t data = 0, mask = bit_mask;
        switch (mode) {
            case 0:
                data = (enable_sr >> p) & 1 ? expand_bit(set_reset, p) : rotated;
                break;
            case 1:
                planes_[pi * kPlaneSize + offset] = latch;
                // Write mode 1 copies the latch whole, bypassing the function and the bit mask;
                // continue goes on to the next plane. A read() followed by such a write moves four
                // plane bytes at once.
                continue;
            case 2:
                data = expand_bit(value, p);
                break;
            default:  // 3: the rotated value ANDed with the bit mask selects set/reset pixels
                // Set/reset applies here to every enabled plane, without looking at
                // enable_set_reset. A bit mask of 0xF0 and a rotated value of 0x3C leave mask
                // 0x30, so two pixels change.
                data = expand_bit(set_reset, p);
                mask = bit_mask & rotated;
                break;
        }
        data = apply_function(function, data, latch);
        // With data 0xFF, mask 0x0F and latch 0xA0 this stores 0x0F | 0xA0 = 0xAF.
        planes_[pi * kPlaneSize + offset] =
            static_cast<std::uint8_t>((data & mask) | (latch & static_cast<std::uint8_t>(~mask)));
    }
    if (mode_.kind == DisplayKind::planar16) touch();
}

// Bypasses the latches, map mask and write modes. Neither plane nor offset is checked, so plane
// must be 0 to 3.
void Vga::set_plane_byte(int plane, std::uint16_t offset, std::uint8_t v) {
    planes_[static_cast<std::size_t>(plane) * kPlaneSize + offset] = v;
    mark_written(offset);
    touch();
}

void Vga::clear_planes() {
    std::fill(planes_.begin(), planes_.end(), 0);
    // The fill does not go through mark_written(), so every line is flagged here. The latches keep
    // their old bytes until the next read().
    lines_written_.fill(1);
    touch();
}

// ---------------------------------------------------------------- registers

void Vga::set_attribute(int index, std::uint8_t v) {
    // The port's index field can name registers that do not exist; writes to those are dropped.
    // Palette entries keep six bits, the other registers all eight.
    if (index < 0 || index >= kAttrRegs) return;
    attr_[static_cast<std::size_t>(index)] = index < kPaletteRegs ? (v & 0x3F) : v;
    touch();
}

// Does no range check: out() compares the index with kCrtcRegs before calling.
void Vga::set_crtc(CrtcReg r, std::uint8_t v) {
    crtc_[static_cast<std::size_t>(r)] = v;
    touch();
}

void Vga::set_dac(int index, DacEntry e) {
    dac_[static_cast<std::size_t>(index & 0xFF)] = {static_cast<std::uint8_t>(e.red & 0x3F),
                                                    static_cast<std::uint8_t>(e.green & 0x3F),
                                                    static_cast<std::uint8_t>(e.blue & 0x3F)};
    touch();
}

std::uint16_t Vga::start_address() const {
    return static_cast<std::uint16_t>((crtc_[static_cast<std::size_t>(CrtcReg::start_high)] << 8) |
                                      crtc_[static_cast<std::size_t>(CrtcReg::start_low)]);
}

std::uint16_t Vga::cursor_address() const {
    return static_cast<std::uint16_t>((crtc_[static_cast<std::size_t>(CrtcReg::cursor_high)] << 8) |
                                      crtc_[static_cast<std::size_t>(CrtcReg::cursor_low)]);
}

// Exactly one of the two groups answers at a time. Port 3D4h is active while the colour I/O bit is
// set, 3B4h while it is clear; the other group reads 0xFF and ignores writes.
bool Vga::crtc_port_active(std::uint16_t port) const {
    bool colour_port = (port & 0xFFF0) == 0x3D0;
    return colour_port == ((misc_ & kMiscColourIo) != 0);
}

// Some reads change state: the status port clears the attribute index/data toggle and marks the
// retrace as seen, and the DAC data port steps through its components.
std::uint8_t Vga::in(std::uint16_t port) {
    if ((port & 0xFFF0) != 0x3C0) {
        if (!crtc_port_active(port)) return 0xFF;
        std::uint16_t group = (port & 0xFFF0) == 0x3D0 ? kPortCrtcIndexColour : kPortCrtcIndexMono;
        switch (port - group) {
            case kCrtcIndexOffset:
                return crtc_index_;
            case kCrtcDataOffset:
                return crtc_index_ < kCrtcRegs ? crtc_[crtc_index_] : 0xFF;
            case kStatusOffset:
                return read_status();
            default:
                return 0xFF;
        }
    }
    switch (port) {
        case kPortAttribute:
            return attr_index_;
        case kPortAttributeRead: {
            std::uint8_t i = attr_index_ & kAttrIndexMask;
            return i < kAttrRegs ? attr_[i] : 0;
        }
        case kPortMiscWrite:
            return 0x00;  // input status 0: no switch sense, no interrupt
        case kPortSequencerIndex:
            return seq_index_;
        case kPortSequencerData:
            return seq_index_ < kSeqRegs ? seq_[seq_index_] : 0xFF;
        case kPortPelMask:
            return pel_mask_;
        case kPortDacReadIndex:
            return dac_reading_ ? 0x03 : 0x00;
        case kPortDacWriteIndex:
            return dac_write_index_;
        case kPortDacData: {
            const DacEntry& e = dac_[dac_read_index_];
            // Three reads give red, green and blue, then the index moves to the next entry. The
            // value is picked before the counters advance.
            std::uint8_t v = dac_read_component_ == 0   ? e.red
                             : dac_read_component_ == 1 ? e.green
                                                        : e.blue;
            if (++dac_read_component_ == 3) {
                dac_read_component_ = 0;
                ++dac_read_index_;
            }
            return v;
        }
        case kPortMiscRead:
            return misc_;
        case kPortGraphicsIndex:
            return gc_index_;
        case kPortGraphicsData:
            return gc_index_ < kGcRegs ? gc_[gc_index_] : 0xFF;
        default:
            return 0xFF;
    }
}

void Vga::out(std::uint16_t port, std::uint8_t v) {
    if ((port & 0xFFF0) != 0x3C0) {
        if (!crtc_port_active(port)) return;
        std::uint16_t group = (port & 0xFFF0) == 0x3D0 ? kPortCrtcIndexColour : kPortCrtcIndexMono;
        switch (port - group) {
            case kCrtcIndexOffset:
                crtc_index_ = v;
                break;
            case kCrtcDataOffset:
                if (crtc_index_ < kCrtcRegs) set_crtc(static_cast<CrtcReg>(crtc_index_), v);
                break;
            default:
                break;  // feature control and the rest: nothing to do
        }
        return;
    }
    switch (port) {
        case kPortAttribute:
            if (!attr_data_next_) {
                attr_index_ = v & (kAttrIndexMask | kAttrPaletteSource);
                touch();
            } else {
                set_attribute(attr_index_ & kAttrIndexMask, v);
            }
            // Flips even when set_attribute() dropped the value, so index and data writes stay in
            // step. A status read forces the toggle back to index.
            attr_data_next_ = !attr_data_next_;
            break;
        case kPortMiscWrite:
            // A change of the colour I/O bit moves the CRT controller ports to the other group
            // from the very next access.
            misc_ = v;
            touch();
            break;
        case kPortSequencerIndex:
            seq_index_ = v;
            break;
        case kPortSequencerData:
            if (seq_index_ < kSeqRegs) seq_[seq_index_] = v;
            break;
        case kPortPelMask:
            pel_mask_ = v;
            touch();
            break;
        case kPortDacReadIndex:
            dac_read_index_ = v;
            dac_read_component_ = 0;
            dac_reading_ = true;
            break;
        case kPortDacWriteIndex:
            dac_write_index_ = v;
            // Restarts at red, so a triple left incomplete never reaches the table. Reads have
            // their own index and component and do not disturb one being gathered.
            dac_write_component_ = 0;
            dac_reading_ = false;
            break;
        case kPortDacData: {
            // The three components are gathered and the entry changes when
            // the third arrives, as the DAC does.
            std::uint8_t c = v & 0x3F;
            if (dac_write_component_ == 0) dac_pending_.red = c;
            if (dac_write_component_ == 1) dac_pending_.green = c;
            if (dac_write_component_ == 2) {
                dac_pending_.blue = c;
                set_dac(dac_write_index_, dac_pending_);
                ++dac_write_index_;
                dac_write_component_ = 0;
            } else {
                ++dac_write_component_;
            }
            break;
        }
        case kPortGraphicsIndex:
            gc_index_ = v;
            break;
        case kPortGraphicsData:
            if (gc_index_ < kGcRegs) gc_[gc_index_] = v;
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- retrace

std::int64_t Vga::retrace_count(Time now) const {
    Time since = now - retrace_epoch_;
    if (since < 0) return retrace_base_;
    // since * rate stays far inside 64 bits for any plausible run (years).
    return retrace_base_ + since * retrace_rate_ / kClockHz;
}

// Rounds up to the first tick at which retrace_count() reaches the next value, so the result is
// always later than now. With a clock of 10 and a rate of 3, retraces fall at ticks 4, 7 and 10;
// rounding down would give 3, where the count is still 0.
Time Vga::next_retrace(Time now) const {
    std::int64_t k = retrace_count(now) - retrace_base_ + 1;
    return retrace_epoch_ + (k * kClockHz + retrace_rate_ - 1) / retrace_rate_;
}

void Vga::rebase_retrace(int rate_hz) {
    Time now = m_.now();
    // The count must be taken while the old epoch and rate still hold. It therefore never jumps at
    // a mode change, but the part of a period already elapsed is dropped and the next retrace
    // comes a full new period later.
    retrace_base_ = retrace_count(now);
    retrace_epoch_ = now;
    retrace_rate_ = rate_hz;
}

std::uint8_t Vga::read_status() {
    attr_data_next_ = false;
    Time now = m_.now();
    std::int64_t count = retrace_count(now);
    std::uint8_t v = 0;
    // Each retrace is reported to one read only: the first read after the count moves returns both
    // bits, later ones 0 until it moves again. If the count went from 3 to 5 between reads, that
    // is still a single report.
    if (count != retrace_seen_) {
        retrace_seen_ = count;
        v |= kStatusVerticalRetrace | kStatusDisplayDisabled;
    }
    arm_retrace_wake(now);
    return v;
}

void Vga::arm_retrace_wake(Time now) {
    Time due = next_retrace(now);
    Scheduler& s = m_.scheduler();
    // A polling loop reads the status many times per frame, so an event already waiting for the
    // same time is kept. The due time can shift after rebase_retrace(), and then the old event is
    // replaced.
    if (wake_event_ && due == wake_due_ && s.pending(wake_event_)) return;
    if (wake_event_) s.cancel(wake_event_);
    wake_due_ = due;
    // Nothing to do at the retrace itself: the event only marks the moment
    // for an idle wait; the status is computed from time when read.
    wake_event_ = s.schedule(due, [this] { wake_event_ = 0; });
}

}  // namespace pc
