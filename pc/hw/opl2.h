// Our emulation of the Yamaha YM3812 (OPL2) FM synthesis chip: nine
// two-operator channels, or six plus five rhythm sounds.
//
// Written from the public facts about the chip: the YM3812 application
// manual (register map, rate tables), the ROM contents read from a decapped
// die (a 256-entry quarter log-sin table and a 256-entry exponent table, both
// regenerated here from their published formulas), and the published
// observations of its envelope counter, LFOs and rhythm phase logic.
//
// The synthesis works in the chip's log domain: an operator's output is
// exp(logsin(phase + modulation) + attenuation), where the attenuation sums
// the envelope, total level, key scale level and tremolo, so no
// multiplication is needed.
//
// Speed: a channel whose operators are all silent (envelope at maximum
// attenuation, not keyed on) costs nothing but a test per sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/hw/fm_core.h"

namespace pc {

// Register indices and fields of the YM3812, as the application manual
// lays them out.
namespace opl2_reg {
inline constexpr std::uint8_t kTest = 0x01;
inline constexpr std::uint8_t kTimer1 = 0x02;
inline constexpr std::uint8_t kTimer2 = 0x03;
inline constexpr std::uint8_t kTimerControl = 0x04;
inline constexpr std::uint8_t kCsmNoteSelect = 0x08;
inline constexpr std::uint8_t kOpFlags = 0x20;   // + operator offset
inline constexpr std::uint8_t kOpLevel = 0x40;   // + operator offset
inline constexpr std::uint8_t kOpAttack = 0x60;  // + operator offset
inline constexpr std::uint8_t kOpSustain = 0x80; // + operator offset
inline constexpr std::uint8_t kFnumLow = 0xA0;   // + channel
inline constexpr std::uint8_t kKeyBlock = 0xB0;  // + channel
inline constexpr std::uint8_t kRhythm = 0xBD;
inline constexpr std::uint8_t kFeedback = 0xC0;  // + channel
inline constexpr std::uint8_t kWaveform = 0xE0;  // + operator offset

// 01h
inline constexpr std::uint8_t kWaveSelectEnable = 0x20;
// 04h
inline constexpr std::uint8_t kIrqReset = 0x80;
inline constexpr std::uint8_t kMaskTimer1 = 0x40;
inline constexpr std::uint8_t kMaskTimer2 = 0x20;
inline constexpr std::uint8_t kStartTimer2 = 0x02;
inline constexpr std::uint8_t kStartTimer1 = 0x01;
// 08h
inline constexpr std::uint8_t kCsm = 0x80;
inline constexpr std::uint8_t kNoteSelect = 0x40;
// 20h-35h
inline constexpr std::uint8_t kTremolo = 0x80;
inline constexpr std::uint8_t kVibrato = 0x40;
inline constexpr std::uint8_t kSustained = 0x20;
inline constexpr std::uint8_t kKeyScaleRate = 0x10;
inline constexpr std::uint8_t kMultiple = 0x0F;
// 40h-55h
inline constexpr std::uint8_t kKeyScaleLevelShift = 6;
inline constexpr std::uint8_t kTotalLevel = 0x3F;
// B0h-B8h
inline constexpr std::uint8_t kKeyOn = 0x20;
inline constexpr std::uint8_t kBlockShift = 2;
inline constexpr std::uint8_t kBlock = 0x1C;
inline constexpr std::uint8_t kFnumHigh = 0x03;
// BDh
inline constexpr std::uint8_t kTremoloDepth = 0x80;
inline constexpr std::uint8_t kVibratoDepth = 0x40;
inline constexpr std::uint8_t kRhythmMode = 0x20;
inline constexpr std::uint8_t kBassDrum = 0x10;
inline constexpr std::uint8_t kSnareDrum = 0x08;
inline constexpr std::uint8_t kTomTom = 0x04;
inline constexpr std::uint8_t kCymbal = 0x02;
inline constexpr std::uint8_t kHiHat = 0x01;
// C0h-C8h
inline constexpr std::uint8_t kFeedbackShift = 1;
inline constexpr std::uint8_t kFeedbackMask = 0x0E;
inline constexpr std::uint8_t kAdditive = 0x01;
// E0h-F5h
inline constexpr std::uint8_t kWaveformMask = 0x03;
}  // namespace opl2_reg

class Opl2 final : public FmCore {
public:
    Opl2();
    void reset() override;
    void write(std::uint8_t reg, std::uint8_t value) override;
    void generate(std::int32_t* out, std::size_t frames) override;

    // The register file as last written (for traces and the device).
    std::uint8_t reg(std::uint8_t index) const { return regs_[index]; }

    // Number of channels that rendered anything in the last generate() call
    // (the idle benchmark and tests look at it).
    int active_channels() const { return active_channels_; }

private:
    enum class EgState : std::uint8_t { kAttack, kDecay, kSustain, kRelease };

    struct Operator {
        // Register fields.
        bool tremolo = false;
        bool vibrato = false;
        bool sustained = false;
        bool key_scale_rate = false;
        std::uint8_t mult_x2 = 1;      // frequency multiple, in halves
        std::uint8_t ksl_shift = 31;   // right shift of the key scale level
        std::uint16_t total_level = 0; // in envelope units (0.1875 dB)
        std::uint8_t attack = 0, decay = 0, release = 0;
        std::uint16_t sustain_level = 0;  // in envelope units
        std::uint8_t waveform = 0;

        // Derived from the channel's frequency.
        std::uint16_t ksl = 0;        // key scale attenuation before the shift
        std::uint8_t rate_offset = 0; // key scale rate offset
        std::uint32_t phase_step = 0; // without vibrato

        // Running state.
        std::uint32_t phase = 0;      // 19 bits; the top 10 address the waveform
        std::uint16_t envelope = 511; // 9 bits of attenuation, 0.1875 dB each
        EgState state = EgState::kRelease;
        std::uint8_t key = 0;         // bit 0 channel key, bit 1 rhythm key
        std::int32_t out = 0;         // last output
        std::int32_t prev_out = 0;    // the one before (feedback uses both)
    };

    struct Channel {
        std::uint16_t fnum = 0;
        std::uint8_t block = 0;
        std::uint8_t feedback = 0;  // 0 off, else the 1-7 field
        bool additive = false;
        bool key = false;
        int op[2] = {0, 0};  // modulator, carrier slot
    };

    void write_op(int slot, std::uint8_t reg_base, std::uint8_t value);
    void update_frequency(int ch);
    void update_op_frequency(Operator& op, const Channel& c);
    void set_key(Operator& op, std::uint8_t source, bool on);
    void update_rhythm_keys(std::uint8_t value);

    bool silent(const Operator& op) const {
        return op.key == 0 && op.envelope >= kEnvelopeSilent;
    }
    void step_envelope(Operator& op);
    int effective_rate(const Operator& op, std::uint8_t rate) const;
    std::uint32_t step_with_vibrato(const Operator& op, const Channel& c) const;
    std::int32_t attenuation(const Operator& op) const;
    std::int32_t operator_out(std::uint32_t phase10, std::uint8_t waveform,
                              std::int32_t att) const;
    std::int32_t render_channel(Channel& c);
    void render_rhythm(std::int32_t& mix);
    void advance_globals();

    static constexpr std::uint16_t kEnvelopeSilent = 0x1FF;

    std::array<std::uint16_t, 256> log_sin_{};
    std::array<std::uint16_t, 256> exp_{};

    std::array<std::uint8_t, 256> regs_{};
    std::array<Operator, 18> ops_{};
    std::array<Channel, 9> channels_{};

    bool wave_select_ = false;
    bool note_select_ = false;
    bool rhythm_ = false;
    bool tremolo_deep_ = false;
    bool vibrato_deep_ = false;

    std::uint32_t eg_counter_ = 0;  // counts samples; drives envelope steps
    std::uint32_t lfo_counter_ = 0; // counts samples; drives both LFOs
    std::uint16_t tremolo_pos_ = 0; // 0..209
    std::uint8_t tremolo_ = 0;      // current tremolo attenuation
    std::uint8_t vibrato_pos_ = 0;  // 0..7
    std::uint32_t noise_ = 1;       // 23-bit noise shift register
    int active_channels_ = 0;
};

}  // namespace pc
