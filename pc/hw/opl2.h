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
// Timing within a sample follows the chip's slot order: each operator first
// latches its feedback input, then advances its phase, then takes its
// attenuation from the envelope as it stood before this sample's envelope
// step, and outputs. The mix of a sample therefore holds every operator's
// output for the same sample.
//
// Speed: samples are rendered in blocks, channel by channel, with the
// chip-wide counters (envelope timer, LFO positions, noise bit) laid out for
// the block first. A channel whose operators are both silent (key off,
// envelope at full attenuation) only keeps its phases and the sign they give
// (a silent sine half reads -1); register fields are decoded at write time
// into the values the sample loop needs.
//
// Where this core follows the reference rather than a measured chip it says
// so: the noise register's start value and the decay ending at or below a
// sustain level lowered during the decay.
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
inline constexpr std::uint8_t kOpFlags = 0x20;    // + operator offset
inline constexpr std::uint8_t kOpLevel = 0x40;    // + operator offset
inline constexpr std::uint8_t kOpAttack = 0x60;   // + operator offset
inline constexpr std::uint8_t kOpSustain = 0x80;  // + operator offset
inline constexpr std::uint8_t kFnumLow = 0xA0;    // + channel
inline constexpr std::uint8_t kKeyBlock = 0xB0;   // + channel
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
    void generate(std::int16_t* out, std::size_t frames) override;
    bool at_rest() const override;

    // The register file as last written (for traces and the device).
    std::uint8_t reg(std::uint8_t index) const { return regs_[index]; }

    // Channels (rhythm sounds count as their channel) that rendered in the
    // last generate() call, averaged over its samples.
    int active_channels() const { return active_channels_; }

  private:
    enum class EgState : std::uint8_t { kAttack, kDecay, kSustain, kRelease };

    struct Operator {
        // Decoded register fields.
        bool tremolo = false;
        std::uint8_t tremolo_mask = 0;  // FFh with tremolo: selects the tremolo depth
        bool vibrato = false;
        bool sustained = false;
        bool key_scale_rate = false;
        std::uint8_t mult_x2 = 1;      // frequency multiple, in halves
        std::uint8_t ksl_shift = 8;    // right shift of the key scale level
        std::uint8_t total_level = 0;  // 0-63, 0.75 dB each
        std::uint8_t attack = 0, decay = 0, release = 0;
        std::uint8_t sustain_level = 0;  // in 3 dB units, 0-15 or 31
        std::uint8_t waveform = 0;       // as written, 0-3
        int channel = 0;

        // Derived.
        std::uint16_t base_att = 0;           // total level + key scale level, envelope units
        std::uint8_t rate = 0;                // effective envelope rate of the current state
        const std::uint16_t* wave = nullptr;  // waveform table in use

        // Running state.
        std::uint32_t phase = 0;        // the top ten of 19 bits address the waveform
        std::int16_t envelope = 0x1FF;  // attenuation, 0.1875 dB units
        EgState state = EgState::kRelease;
        std::uint8_t key = 0;       // bit 0 channel key, bit 1 rhythm key
        std::int16_t out = 0;       // last output
        std::int16_t prev_out = 0;  // the one before (feedback averages both)
    };

    struct Channel {
        std::uint16_t fnum = 0;
        std::uint8_t block = 0;
        std::uint8_t feedback = 0;  // 0 off, else the 1-7 field
        bool additive = false;
        std::uint8_t ksv = 0;   // key scale value: block and one F-number bit
        std::uint16_t ksl = 0;  // key scale level before the operator's shift
        int op[2] = {0, 0};     // modulator, carrier slot
    };

    void write_op(int slot, std::uint8_t reg_base, std::uint8_t value);
    void update_channel(int ch);
    void update_att(Operator& op);
    void update_rate(Operator& op);
    void update_wave(Operator& op);
    void key_on(Operator& op, std::uint8_t source);
    void key_off(Operator& op, std::uint8_t source);
    void update_rhythm(std::uint8_t value);

    static bool silent(const Operator& op) { return op.key == 0 && op.envelope >= 0x1FF; }

    // The chip-wide counters as one sample's slots see them.
    struct Tick {
        std::uint16_t timer;
        std::uint8_t tremolo;
        std::uint8_t vibrato;  // vibrato position 0-7
        std::uint8_t noise;    // noise bit
    };
    // An operator's phase step at each vibrato position.
    using Steps = std::array<std::uint32_t, 8>;
    // Samples rendered channel by channel at a time.
    static constexpr std::size_t kRenderBlock = 128;

    void phase_steps(const Operator& op, const Channel& c, Steps& steps) const;
    std::int32_t envelope_out(const Operator& op, const Tick& tick) const;
    void step_envelope(Operator& op, const Tick& tick);
    std::int16_t wave_out(const std::uint16_t* wave, std::uint32_t phase10, std::int32_t att) const;
    // One sample of an operator: phase step, envelope, output at its phase
    // plus the modulation, or (rhythm sounds) at a given phase.
    std::int16_t run_op(Operator& op, const Steps& steps, const Tick& tick, std::int32_t mod);
    std::int16_t run_op_at(Operator& op, const Tick& tick, std::uint32_t phase10);
    // An operator's attenuation for each sample of a block, its envelope
    // stepped on over the block.
    void envelope_block(Operator& op, const Tick* ticks, std::int32_t* att, std::size_t n);
    // N sounding channels over the same block, into the same mix.
    template <std::size_t N>
    void render_voices(Channel* const* channels, const Tick* ticks, std::int32_t* mix,
                       std::size_t n);
    void render_silent(Channel& c, const Tick* ticks, std::int32_t* mix, std::size_t n);
    void render_rhythm(const Tick* ticks, std::int32_t* mix, std::size_t n);
    void end_sample();

    // Waveform tables: for each of 1024 phases the log-domain level (the
    // log-sin ROM value, 0x1000 for silence) with the sign in bit 15.
    std::array<std::array<std::uint16_t, 1024>, 4> waves_{};
    // The exponent ROM with its hidden bit, doubled: 2^(1 - i/256) x 2048.
    std::array<std::uint16_t, 256> exp_{};
    // The exponent ROM's output for every level an operator can reach (a
    // waveform's magnitude, at most 1000h, plus the attenuation, at most
    // 1FFh, times 8): the mantissa shifted by the level's top bits, 0 from
    // 1000h on, in one read.
    std::array<std::uint16_t, 0x2000> level_out_{};

    std::array<std::uint8_t, 256> regs_{};
    std::array<Operator, 18> ops_{};
    std::array<Channel, 9> channels_{};

    bool wave_select_ = false;
    bool note_select_ = false;
    bool rhythm_ = false;
    std::uint8_t tremolo_shift_ = 4;
    std::uint8_t vibrato_shift_ = 1;

    std::uint16_t timer_ = 0;       // counts samples; drives envelopes and LFOs
    std::uint8_t tremolo_pos_ = 0;  // 0..209
    std::uint8_t tremolo_ = 0;      // current tremolo attenuation
    std::uint8_t vibrato_pos_ = 0;  // 0..7
    std::uint32_t noise_ = 0;       // 23-bit noise shift register
    int active_channels_ = 0;
};

}  // namespace pc
