#include "pc/hw/opl2.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

using namespace opl2_reg;

// Operator slot for each register offset 00h-1Fh (-1: no operator there).
constexpr std::array<int, 32> kSlotOfOffset = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,
                                               9,  10, 11, -1, -1, 12, 13, 14, 15, 16, 17,
                                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// The channel each slot belongs to.
constexpr std::array<int, 18> kChannelOfSlot = {0, 1, 2, 0, 1, 2, 3, 4, 5,
                                                3, 4, 5, 6, 7, 8, 6, 7, 8};

// Frequency multiple in halves: MULT 0 is x1/2, 11 and 13 repeat 10 and 12,
// 14 repeats 15 (application manual, register 20h).
constexpr std::array<std::uint8_t, 16> kMultX2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                  16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level at block 7 for the top four F-number bits, in 0.75 dB
// (the manual's 6 dB/octave curve; 3.0 and 1.5 dB/octave are this halved and
// quartered).
constexpr std::array<std::uint8_t, 16> kKslBase = {0,  32, 40, 45, 48, 51, 53, 55,
                                                   56, 58, 59, 60, 61, 62, 63, 64};

// Right shift of the key scale level for KSL 0-3: 0 is off (no level fits
// past 8 bits), 1 is 3 dB/oct, 2 is 1.5 dB/oct, 3 is 6 dB/oct.
constexpr std::array<std::uint8_t, 4> kKslShift = {8, 1, 2, 0};

// Envelope increments. Rates 4-51 step once every 2^(12 - rate/4) samples,
// and of each eight such steps 4, 5, 6 or 7 move by one (rate % 4 picks the
// pattern, the counter bits above the period pick the position). Rates 52-63
// move every sample, by this pattern's 1 or 2, doubled for 56-59 and
// quadrupled for 60 and above.
constexpr std::array<std::array<std::uint8_t, 8>, 4> kSlowPattern = {{
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
}};
constexpr std::array<std::array<std::uint8_t, 8>, 4> kFastPattern = {{
    {1, 1, 1, 1, 1, 1, 1, 1},
    {2, 2, 1, 1, 1, 1, 1, 1},
    {2, 2, 1, 1, 2, 2, 1, 1},
    {2, 2, 2, 2, 2, 2, 1, 1},
}};

// Effective rates stop at 60: four times 15 plus nothing (the chip's rate
// adder saturates there).
constexpr int kMaxRate = 60;

struct EgRate {
    std::uint16_t mask;  // counter bits that must be zero for a step
    std::uint8_t shift;  // where the pattern position starts in the counter
    std::array<std::uint8_t, 8> inc;
};

constexpr std::array<EgRate, 64> make_eg_rates() {
    std::array<EgRate, 64> t{};
    for (int r = 0; r < 64; ++r) {
        int hi = r >> 2, lo = r & 3;
        EgRate e{};
        if (hi == 0) {
            e.mask = 0;
            e.shift = 0;
            e.inc = {};
        } else if (hi <= 12) {
            e.shift = static_cast<std::uint8_t>(12 - hi);
            e.mask = static_cast<std::uint16_t>((1u << e.shift) - 1);
            e.inc = kSlowPattern[static_cast<std::size_t>(lo)];
        } else {
            e.mask = 0;
            e.shift = 0;
            for (int i = 0; i < 8; ++i) {
                e.inc[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
                    kFastPattern[static_cast<std::size_t>(lo)][static_cast<std::size_t>(i)]
                    << (hi - 13));
            }
        }
        t[static_cast<std::size_t>(r)] = e;
    }
    return t;
}
constexpr std::array<EgRate, 64> kEgRates = make_eg_rates();

// Tremolo: a triangle over 210 positions, one every 64 samples (3.7 Hz),
// peaking at 105 and shifted down by 2 (4.8 dB) or 4 (1 dB).
constexpr int kTremoloPositions = 210;
constexpr std::uint16_t kTremoloStepMask = 63;
// Vibrato: eight positions, one every 1024 samples (6.1 Hz).
constexpr std::uint16_t kVibratoStepMask = 1023;

// Silence in the log domain: past every shift of the exponent.
constexpr std::uint16_t kLevelSilent = 0x1000;
constexpr std::uint16_t kSign = 0x8000;

// The noise generator: a 23-bit Galois shift register (MAME's published
// YM3812 taps), and the state it starts from at reset in the Nuked OPL3
// reference, so that drum sounds can be compared sample for sample.
constexpr std::uint32_t kNoiseSeed = 0x306600;
constexpr std::uint32_t kNoiseTaps = 0x800302;

}  // namespace

Opl2::Opl2() {
    // The ROM formulas published from the decapped YM3812: a quarter sine in
    // -log2 units of 1/256 sampled at half-step centres, and the fraction of
    // 2^x in 1/1024 (the hidden bit 1024 is added here).
    std::array<std::uint16_t, 256> log_sin{};
    for (int i = 0; i < 256; ++i) {
        log_sin[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(
            std::lround(-std::log2(std::sin((i + 0.5) * M_PI / 512.0)) * 256.0));
        int frac = static_cast<int>(std::lround((std::exp2((255 - i) / 256.0) - 1.0) * 1024.0));
        exp_[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>((frac + 1024) << 1);
    }
    for (std::size_t level = 0; level < level_out_.size(); ++level) {
        level_out_[level] = static_cast<std::uint16_t>(
            level >= kLevelSilent ? 0 : exp_[level & 0xFF] >> (level >> 8));
    }
    // Waveforms 0-3: sine, half sine, absolute sine, pulsed (quarter) sine.
    for (std::uint32_t p = 0; p < 1024; ++p) {
        std::uint16_t quarter = log_sin[(p & 0x100) ? (~p & 0xFF) : (p & 0xFF)];
        bool second_half = (p & 0x200) != 0;
        waves_[0][p] = static_cast<std::uint16_t>(quarter | (second_half ? kSign : 0));
        waves_[1][p] = second_half ? kLevelSilent : quarter;
        waves_[2][p] = quarter;
        waves_[3][p] = (p & 0x100) ? kLevelSilent : log_sin[p & 0xFF];
    }
    reset();
}

void Opl2::reset() {
    regs_.fill(0);
    for (int s = 0; s < 18; ++s) {
        ops_[static_cast<std::size_t>(s)] = Operator{};
        ops_[static_cast<std::size_t>(s)].channel = kChannelOfSlot[static_cast<std::size_t>(s)];
        ops_[static_cast<std::size_t>(s)].wave = waves_[0].data();
    }
    for (int ch = 0; ch < 9; ++ch) {
        Channel c;
        c.op[0] = (ch % 3) + (ch / 3) * 6;
        c.op[1] = c.op[0] + 3;
        channels_[static_cast<std::size_t>(ch)] = c;
    }
    wave_select_ = note_select_ = rhythm_ = false;
    tremolo_shift_ = 4;
    vibrato_shift_ = 1;
    timer_ = 0;
    tremolo_pos_ = 0;
    tremolo_ = 0;
    vibrato_pos_ = 0;
    noise_ = kNoiseSeed;
    active_channels_ = 0;
}

void Opl2::write(std::uint8_t reg, std::uint8_t value) {
    regs_[reg] = value;
    if (reg >= kOpFlags && reg < kFnumLow) {
        int slot = kSlotOfOffset[reg & 0x1F];
        if (slot >= 0) write_op(slot, reg & 0xE0, value);
        return;
    }
    if (reg >= kWaveform && reg <= kWaveform + 0x15) {
        int slot = kSlotOfOffset[reg & 0x1F];
        if (slot >= 0) write_op(slot, kWaveform, value);
        return;
    }
    if (reg == kTest) {
        wave_select_ = (value & kWaveSelectEnable) != 0;
        for (Operator& op : ops_) update_wave(op);
        return;
    }
    if (reg == kCsmNoteSelect) {
        // The key scale value takes the new note select bit with the next
        // frequency write of each channel.
        note_select_ = (value & kNoteSelect) != 0;
        return;
    }
    if (reg == kRhythm) {
        tremolo_shift_ = (value & kTremoloDepth) ? 2 : 4;
        vibrato_shift_ = (value & kVibratoDepth) ? 0 : 1;
        update_rhythm(value);
        return;
    }
    if (reg >= kFnumLow && reg <= kFnumLow + 8) {
        Channel& c = channels_[reg - kFnumLow];
        c.fnum = static_cast<std::uint16_t>((c.fnum & 0x300) | value);
        update_channel(reg - kFnumLow);
        return;
    }
    if (reg >= kKeyBlock && reg <= kKeyBlock + 8) {
        int ch = reg - kKeyBlock;
        Channel& c = channels_[static_cast<std::size_t>(ch)];
        c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((value & kFnumHigh) << 8));
        c.block = static_cast<std::uint8_t>((value & kBlock) >> kBlockShift);
        update_channel(ch);
        for (int s : c.op) {
            if (value & kKeyOn) {
                key_on(ops_[static_cast<std::size_t>(s)], 1);
            } else {
                key_off(ops_[static_cast<std::size_t>(s)], 1);
            }
        }
        return;
    }
    if (reg >= kFeedback && reg <= kFeedback + 8) {
        Channel& c = channels_[reg - kFeedback];
        c.feedback = static_cast<std::uint8_t>((value & kFeedbackMask) >> kFeedbackShift);
        c.additive = (value & kAdditive) != 0;
        return;
    }
    // 02h-04h (timers) belong to the device; other indices hold no function.
}

void Opl2::write_op(int slot, std::uint8_t reg_base, std::uint8_t value) {
    Operator& op = ops_[static_cast<std::size_t>(slot)];
    switch (reg_base) {
        case kOpFlags:
            op.tremolo = (value & kTremolo) != 0;
            op.tremolo_mask = op.tremolo ? 0xFF : 0x00;
            op.vibrato = (value & kVibrato) != 0;
            op.sustained = (value & kSustained) != 0;
            op.key_scale_rate = (value & kKeyScaleRate) != 0;
            op.mult_x2 = kMultX2[value & kMultiple];
            update_rate(op);
            break;
        case kOpLevel:
            op.ksl_shift = kKslShift[value >> kKeyScaleLevelShift];
            op.total_level = value & kTotalLevel;
            update_att(op);
            break;
        case kOpAttack:
            op.attack = value >> 4;
            op.decay = value & 0x0F;
            update_rate(op);
            break;
        case kOpSustain: {
            std::uint8_t sl = value >> 4;
            // SL 15 is 93 dB, not 45: the field's top value stands for 31.
            op.sustain_level = sl == 15 ? 31 : sl;
            op.release = value & 0x0F;
            update_rate(op);
            break;
        }
        case kWaveform:
            op.waveform = value & kWaveformMask;
            update_wave(op);
            break;
        default:
            break;
    }
}

void Opl2::update_channel(int ch) {
    Channel& c = channels_[static_cast<std::size_t>(ch)];
    int ksl = kKslBase[c.fnum >> 6] * 4 - (8 - c.block) * 32;
    c.ksl = static_cast<std::uint16_t>(std::max(ksl, 0));
    // Key scale value: the block and one F-number bit (bit 9, or bit 8 with
    // note select).
    c.ksv = static_cast<std::uint8_t>((c.block << 1) | ((c.fnum >> (note_select_ ? 8 : 9)) & 1));
    for (int s : c.op) {
        update_att(ops_[static_cast<std::size_t>(s)]);
        update_rate(ops_[static_cast<std::size_t>(s)]);
    }
}

void Opl2::update_att(Operator& op) {
    const Channel& c = channels_[static_cast<std::size_t>(op.channel)];
    op.base_att = static_cast<std::uint16_t>((op.total_level << 2) + (c.ksl >> op.ksl_shift));
}

void Opl2::update_rate(Operator& op) {
    std::uint8_t reg_rate = 0;
    switch (op.state) {
        case EgState::kAttack:
            reg_rate = op.attack;
            break;
        case EgState::kDecay:
            reg_rate = op.decay;
            break;
        case EgState::kSustain:
        case EgState::kRelease:
            reg_rate = op.release;
            break;
    }
    if (reg_rate == 0) {
        op.rate = 0;
        return;
    }
    const Channel& c = channels_[static_cast<std::size_t>(op.channel)];
    int rate = reg_rate * 4 + (op.key_scale_rate ? c.ksv : c.ksv >> 2);
    op.rate = static_cast<std::uint8_t>(std::min(rate, kMaxRate));
}

void Opl2::update_wave(Operator& op) {
    op.wave = waves_[wave_select_ ? op.waveform : 0].data();
}

void Opl2::key_on(Operator& op, std::uint8_t source) {
    if (op.key == 0) {
        // The phase restarts and the attack begins; at the top rates the
        // attack is instant and the decay starts at once.
        op.state = EgState::kAttack;
        update_rate(op);
        if ((op.rate >> 2) == 15) {
            op.state = EgState::kDecay;
            update_rate(op);
            op.envelope = 0;
        }
        op.phase = 0;
    }
    op.key = static_cast<std::uint8_t>(op.key | source);
}

void Opl2::key_off(Operator& op, std::uint8_t source) {
    if (op.key == 0) return;
    op.key = static_cast<std::uint8_t>(op.key & ~source);
    if (op.key == 0) {
        op.state = EgState::kRelease;
        update_rate(op);
    }
}

void Opl2::update_rhythm(std::uint8_t value) {
    constexpr std::uint8_t kRhythmKey = 2;
    rhythm_ = (value & kRhythmMode) != 0;
    if (!rhythm_) {
        for (int slot = 12; slot < 18; ++slot)
            key_off(ops_[static_cast<std::size_t>(slot)], kRhythmKey);
        return;
    }
    // Bass drum: both operators of channel 6; hi-hat and snare: channel 7's
    // modulator and carrier; tom-tom and cymbal: channel 8's.
    const std::array<std::pair<int, std::uint8_t>, 6> keys = {{
        {12, kBassDrum},
        {15, kBassDrum},
        {13, kHiHat},
        {16, kSnareDrum},
        {14, kTomTom},
        {17, kCymbal},
    }};
    for (auto [slot, bit] : keys) {
        Operator& op = ops_[static_cast<std::size_t>(slot)];
        if (value & bit) {
            key_on(op, kRhythmKey);
        } else {
            key_off(op, kRhythmKey);
        }
    }
}

void Opl2::phase_steps(const Operator& op, const Channel& c, Steps& steps) const {
    for (std::uint32_t pos = 0; pos < 8; ++pos) {
        std::uint32_t fnum = c.fnum;
        if (op.vibrato) {
            // The F-number moves by its top three bits: none of that at
            // positions 0 and 4, all at 2 and 6, half in between, halved
            // again at the shallow depth, downwards in the second half.
            std::uint32_t range = (fnum >> 7) & 7;
            if ((pos & 3) == 0) {
                range = 0;
            } else if (pos & 1) {
                range >>= 1;
            }
            range >>= vibrato_shift_;
            fnum = (pos & 4) ? fnum - range : fnum + range;
        }
        steps[pos] = (((fnum << c.block) >> 1) * op.mult_x2) >> 1;
    }
}

[[gnu::always_inline]] inline std::int32_t Opl2::envelope_out(const Operator& op,
                                                              const Tick& tick) const {
    std::int32_t att = op.envelope + op.base_att + (tick.tremolo & op.tremolo_mask);
    return std::min(att, std::int32_t{0x1FF});
}

[[gnu::always_inline]] inline void Opl2::step_envelope(Operator& op, const Tick& tick) {
    const EgRate& r = kEgRates[op.rate];
    int inc = (tick.timer & r.mask) ? 0 : r.inc[(tick.timer >> r.shift) & 7];
    int env = op.envelope;
    switch (op.state) {
        case EgState::kAttack:
            if (env == 0) {
                op.state = EgState::kDecay;
                update_rate(op);
                return;
            }
            env += (~env * inc) >> 3;
            op.envelope = static_cast<std::int16_t>(std::max(env, 0));
            return;
        case EgState::kDecay:
            // The decay ends at the sustain level or below it, so a level
            // lowered during the decay ends it at once (as the reference
            // core behaves).
            if ((env >> 4) >= op.sustain_level) {
                op.state = EgState::kSustain;
                update_rate(op);
                return;
            }
            op.envelope = static_cast<std::int16_t>(env + inc);
            return;
        case EgState::kSustain:
            if (op.sustained) return;
            [[fallthrough]];
        case EgState::kRelease:
            op.envelope = static_cast<std::int16_t>(env >= 0x1FF ? 0x1FF : env + inc);
            return;
    }
}

[[gnu::always_inline]] inline std::int16_t Opl2::wave_out(const std::uint16_t* wave,
                                                          std::uint32_t phase10,
                                                          std::int32_t att) const {
    std::uint32_t w = wave[phase10 & 0x3FF];
    std::uint32_t level = (w & ~std::uint32_t{kSign}) + (static_cast<std::uint32_t>(att) << 3);
    std::int32_t v = level_out_[level];
    return static_cast<std::int16_t>((w & kSign) ? ~v : v);
}

[[gnu::always_inline]] inline std::int16_t Opl2::run_op(Operator& op, const Steps& steps,
                                                        const Tick& tick, std::int32_t mod) {
    op.phase += steps[tick.vibrato];
    std::int32_t att = envelope_out(op, tick);
    step_envelope(op, tick);
    op.out = wave_out(op.wave, (op.phase >> 9) + static_cast<std::uint32_t>(mod), att);
    return op.out;
}

[[gnu::always_inline]] inline std::int16_t Opl2::run_op_at(Operator& op, const Tick& tick,
                                                           std::uint32_t phase10) {
    std::int32_t att = envelope_out(op, tick);
    step_envelope(op, tick);
    op.out = wave_out(op.wave, phase10, att);
    return op.out;
}

void Opl2::envelope_block(Operator& op, const Tick* ticks, std::int32_t* att, std::size_t n) {
    // As envelope_out and step_envelope sample by sample, but a state at a
    // time: each state's own loop runs until the block ends or the state
    // changes (update_rate then gives the new state's rate), with the level
    // in a register. No register write falls within a block.
    //
    // A rate steps the level only at the samples whose counter has its low
    // bits (the rate's mask) all 0, and rates 0-3 never do; in between, the
    // level holds and so does every test of it, so those samples only take
    // their attenuation. The counter goes up by one a sample.
    std::int32_t env = op.envelope;
    const std::int32_t base = op.base_att;
    const std::uint8_t trem_mask = op.tremolo_mask;
    auto hold = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            att[i] = std::min(env + base + (ticks[i].tremolo & trem_mask), std::int32_t{0x1FF});
        }
    };
    std::size_t i = 0;
    while (i < n) {
        const EgRate& r = kEgRates[op.rate];
        const bool never = op.rate < 4;
        // The first sample at or after `at` where the level may step.
        auto next_step = [&](std::size_t at) {
            if (never) return n;
            const auto wait = static_cast<std::uint16_t>(0u - ticks[at].timer) & r.mask;
            return std::min(n, at + wait);
        };
        auto inc = [&](std::size_t at) -> int { return r.inc[(ticks[at].timer >> r.shift) & 7]; };
        auto enter = [&](EgState state) {
            hold(i, i + 1);
            op.state = state;
            update_rate(op);
            ++i;
        };
        switch (op.state) {
            case EgState::kAttack:
                while (i < n) {
                    if (env == 0) {
                        enter(EgState::kDecay);
                        break;
                    }
                    const std::size_t step = next_step(i);
                    hold(i, step);
                    if ((i = step) == n) break;
                    hold(i, i + 1);
                    env = std::max(env + ((~env * inc(i)) >> 3), 0);
                    ++i;
                }
                break;
            case EgState::kDecay: {
                const int sustain_level = op.sustain_level;
                while (i < n) {
                    if ((env >> 4) >= sustain_level) {
                        enter(EgState::kSustain);
                        break;
                    }
                    const std::size_t step = next_step(i);
                    hold(i, step);
                    if ((i = step) == n) break;
                    hold(i, i + 1);
                    env += inc(i);
                    ++i;
                }
                break;
            }
            case EgState::kSustain:
                if (op.sustained) {
                    // A held note: the level stays; only the tremolo moves.
                    hold(i, n);
                    i = n;
                    break;
                }
                [[fallthrough]];
            case EgState::kRelease:
                while (i < n) {
                    if (env >= 0x1FF) {
                        // At the bottom: full attenuation whatever the tremolo.
                        std::fill(att + i, att + n, std::int32_t{0x1FF});
                        env = 0x1FF;
                        i = n;
                        break;
                    }
                    const std::size_t step = next_step(i);
                    hold(i, step);
                    if ((i = step) == n) break;
                    hold(i, i + 1);
                    env += inc(i);
                    ++i;
                }
                break;
        }
    }
    op.envelope = static_cast<std::int16_t>(env);
}

template <std::size_t N>
void Opl2::render_voices(Channel* const* channels, const Tick* ticks, std::int32_t* mix,
                         std::size_t n) {
    // Each channel's samples form a chain (the modulator's feedback takes
    // its last two outputs, each through two table reads), which is what a
    // block's time goes to; N channels a sample at a time let the processor
    // run their chains side by side (three measured at least as fast as two
    // or four). Their sum is what one channel after another would add to
    // the mix.
    struct Voice {
        Operator* m;
        Operator* k;
        Steps ms, ks;
        std::array<std::int32_t, kRenderBlock> m_att, k_att;
        // The running state in locals, which no store to the mix can change.
        const std::uint16_t* m_wave;
        const std::uint16_t* k_wave;
        std::uint32_t m_phase, k_phase;
        std::int32_t m_out, m_prev, k_out;
        int fb_shift;
        bool feedback, additive;
    };
    std::array<Voice, N> v;
    for (std::size_t j = 0; j < N; ++j) {
        Channel& c = *channels[j];
        Voice& x = v[j];
        x.m = &ops_[static_cast<std::size_t>(c.op[0])];
        x.k = &ops_[static_cast<std::size_t>(c.op[1])];
        phase_steps(*x.m, c, x.ms);
        phase_steps(*x.k, c, x.ks);
        // The envelopes depend on nothing the waves do: they run first, over
        // the block, and the waves then read their attenuations.
        envelope_block(*x.m, ticks, x.m_att.data(), n);
        envelope_block(*x.k, ticks, x.k_att.data(), n);
        x.m_wave = x.m->wave;
        x.k_wave = x.k->wave;
        x.m_phase = x.m->phase;
        x.k_phase = x.k->phase;
        x.m_out = x.m->out;
        x.m_prev = x.m->prev_out;
        x.k_out = x.k->out;
        x.fb_shift = 9 - c.feedback;
        x.feedback = c.feedback != 0;
        x.additive = c.additive;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t vib = ticks[i].vibrato;
        std::int32_t sum = 0;
        for (Voice& x : v) {
            const std::int32_t fb = x.feedback ? (x.m_prev + x.m_out) >> x.fb_shift : 0;
            x.m_prev = x.m_out;
            x.m_phase += x.ms[vib];
            x.m_out =
                wave_out(x.m_wave, (x.m_phase >> 9) + static_cast<std::uint32_t>(fb), x.m_att[i]);
            x.k_phase += x.ks[vib];
            x.k_out = wave_out(
                x.k_wave, (x.k_phase >> 9) + static_cast<std::uint32_t>(x.additive ? 0 : x.m_out),
                x.k_att[i]);
            sum += x.additive ? x.m_out + x.k_out : x.k_out;
        }
        mix[i] += sum;
    }
    for (Voice& x : v) {
        x.m->phase = x.m_phase;
        x.k->phase = x.k_phase;
        x.m->out = static_cast<std::int16_t>(x.m_out);
        x.m->prev_out = static_cast<std::int16_t>(x.m_prev);
        x.k->out = static_cast<std::int16_t>(x.k_out);
    }
}

void Opl2::render_silent(Channel& c, const Tick* ticks, std::int32_t* mix, std::size_t n) {
    // Both envelopes are at full attenuation, so every output is 0, or -1
    // (the sine's negative half is the one's complement of the positive)
    // where the phase is in a signed half. Only the phases and those signs
    // are kept up.
    Operator& m = ops_[static_cast<std::size_t>(c.op[0])];
    Operator& k = ops_[static_cast<std::size_t>(c.op[1])];
    Steps ms, ks;
    phase_steps(m, c, ms);
    phase_steps(k, c, ks);
    // Phases that stand still (an F-number of 0, as a chip is left at rest)
    // leave the outputs, after a sample or two, as they were: from a sample
    // that changed none of them on, every sample is that one again.
    const auto zero = [](const Steps& steps) {
        return std::all_of(steps.begin(), steps.end(), [](std::uint32_t v) { return v == 0; });
    };
    const bool still = zero(ms) && zero(ks);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int16_t was_prev = m.prev_out, was_m = m.out, was_k = k.out;
        std::int32_t fb = c.feedback ? (m.prev_out + m.out) >> (9 - c.feedback) : 0;
        m.prev_out = m.out;
        m.phase += ms[ticks[i].vibrato];
        m.out = static_cast<std::int16_t>(
            -(m.wave[((m.phase >> 9) + static_cast<std::uint32_t>(fb)) & 0x3FF] >> 15));
        std::int32_t mod = c.additive ? 0 : m.out;
        k.phase += ks[ticks[i].vibrato];
        k.out = static_cast<std::int16_t>(
            -(k.wave[((k.phase >> 9) + static_cast<std::uint32_t>(mod)) & 0x3FF] >> 15));
        const std::int32_t v = c.additive ? m.out + k.out : k.out;
        mix[i] += v;
        if (still && was_prev == m.prev_out && was_m == m.out && was_k == k.out) {
            if (v != 0) std::for_each(mix + i + 1, mix + n, [v](std::int32_t& x) { x += v; });
            return;
        }
    }
}

void Opl2::render_rhythm(const Tick* ticks, std::int32_t* mix, std::size_t n) {
    // Bass drum: channel 6 as a two-operator channel whose carrier alone is
    // heard. Every rhythm sound weighs twice a melodic channel.
    Channel& bd = channels_[6];
    Operator& bm = ops_[12];
    Operator& bc = ops_[15];
    Operator& hh = ops_[13];
    Operator& tt = ops_[14];
    Operator& sd = ops_[16];
    Operator& tc = ops_[17];
    std::array<Steps, 6> st;
    phase_steps(bm, bd, st[0]);
    phase_steps(bc, bd, st[1]);
    phase_steps(hh, channels_[7], st[2]);
    phase_steps(sd, channels_[7], st[3]);
    phase_steps(tt, channels_[8], st[4]);
    phase_steps(tc, channels_[8], st[5]);
    // The hi-hat, snare and cymbal sound at phases made of bits of the
    // hi-hat's and cymbal's oscillators and of the noise bit; the tom-tom
    // is a plain unmodulated operator. Every rhythm oscillator runs even
    // when its sound is silent, since the others read it.
    auto ring_bit = [&] {
        std::uint32_t h = hh.phase >> 9, t = tc.phase >> 9;
        return (((h >> 2) ^ (h >> 7)) | (h >> 3) | ((t >> 3) ^ (t >> 5))) & 1;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const Tick& tick = ticks[i];
        std::int32_t sum = 0;
        std::int32_t fb = bd.feedback ? (bm.prev_out + bm.out) >> (9 - bd.feedback) : 0;
        bm.prev_out = bm.out;
        std::int32_t bmo = run_op(bm, st[0], tick, fb);

        hh.phase += st[2][tick.vibrato];
        std::uint32_t bit = ring_bit();
        // The feedback history runs on, for when rhythm mode ends.
        hh.prev_out = hh.out;
        sum += run_op_at(hh, tick, (bit << 9) | ((bit ^ tick.noise) ? 0xD0u : 0x34u));

        tt.prev_out = tt.out;
        sum += run_op(tt, st[4], tick, 0);

        sum += run_op(bc, st[1], tick, bd.additive ? 0 : bmo);

        sd.phase += st[3][tick.vibrato];
        std::uint32_t b8 = (hh.phase >> 17) & 1;
        sum += run_op_at(sd, tick, (b8 << 9) | ((b8 ^ tick.noise ^ 1) << 8));

        tc.phase += st[5][tick.vibrato];
        bit = ring_bit();
        sum += run_op_at(tc, tick, (bit << 9) | 0x100);
        mix[i] += 2 * sum;
    }
}

void Opl2::end_sample() {
    if ((timer_ & kTremoloStepMask) == kTremoloStepMask) {
        tremolo_pos_ = static_cast<std::uint8_t>((tremolo_pos_ + 1) % kTremoloPositions);
    }
    int half =
        tremolo_pos_ < kTremoloPositions / 2 ? tremolo_pos_ : kTremoloPositions - tremolo_pos_;
    tremolo_ = static_cast<std::uint8_t>(half >> tremolo_shift_);
    if ((timer_ & kVibratoStepMask) == kVibratoStepMask) {
        vibrato_pos_ = static_cast<std::uint8_t>((vibrato_pos_ + 1) & 7);
    }
    ++timer_;
    // The noise register: a Galois shift register whose output bit toggles
    // the taps.
    if (noise_ & 1) noise_ ^= kNoiseTaps;
    noise_ >>= 1;
}

bool Opl2::at_rest() const {
    return std::all_of(ops_.begin(), ops_.end(), [](const Operator& op) { return silent(op); });
}

void Opl2::generate(std::int16_t* out, std::size_t frames) {
    std::array<Tick, kRenderBlock> ticks;
    std::array<std::int32_t, kRenderBlock> mix;
    std::size_t active = 0;
    for (std::size_t done = 0; done < frames;) {
        std::size_t n = std::min(frames - done, kRenderBlock);
        // The chip-wide counters for each sample of the block, as they stand
        // while its slots run.
        for (std::size_t i = 0; i < n; ++i) {
            ticks[i] = Tick{timer_, tremolo_, vibrato_pos_, static_cast<std::uint8_t>(noise_ & 1)};
            end_sample();
        }
        std::fill_n(mix.begin(), n, 0);
        int melodic = rhythm_ ? 6 : 9;
        std::array<Channel*, 9> sounding;
        std::size_t count = 0;
        for (int ch = 0; ch < melodic; ++ch) {
            Channel& c = channels_[static_cast<std::size_t>(ch)];
            if (silent(ops_[static_cast<std::size_t>(c.op[0])]) &&
                silent(ops_[static_cast<std::size_t>(c.op[1])])) {
                render_silent(c, ticks.data(), mix.data(), n);
            } else {
                sounding[count++] = &c;
                active += n;
            }
        }
        // The sounding channels three at a time, then the one or two left.
        std::size_t at = 0;
        for (; at + 3 <= count; at += 3) {
            render_voices<3>(&sounding[at], ticks.data(), mix.data(), n);
        }
        if (count - at == 2) render_voices<2>(&sounding[at], ticks.data(), mix.data(), n);
        if (count - at == 1) render_voices<1>(&sounding[at], ticks.data(), mix.data(), n);
        if (rhythm_) {
            render_rhythm(ticks.data(), mix.data(), n);
            active += 3 * n;
        }
        for (std::size_t i = 0; i < n; ++i) {
            out[done + i] = static_cast<std::int16_t>(std::clamp(mix[i], -32768, 32767));
        }
        done += n;
    }
    active_channels_ = frames ? static_cast<int>(active / frames) : 0;
}

}  // namespace pc
