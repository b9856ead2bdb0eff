#include "pc/hw/opl2.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {

using namespace opl2_reg;

// Operator slot for each register offset 00h-15h (-1: no operator there).
constexpr std::array<int, 32> kSlotOfOffset = {0,  1,  2,  3,  4,  5,  -1, -1, 6,  7,  8,
                                               9,  10, 11, -1, -1, 12, 13, 14, 15, 16, 17,
                                               -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Frequency multiple in halves: MULT 0 is x1/2, 11 and 13 repeat 10 and 12,
// 14 repeats 15 (application manual, register 20h).
constexpr std::array<std::uint8_t, 16> kMultX2 = {1,  2,  4,  6,  8,  10, 12, 14,
                                                  16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level at block 7 for the top four F-number bits, in 0.75 dB
// (the manual's 6 dB/octave curve; 3.0 and 1.5 dB/octave are this halved and
// quartered).
constexpr std::array<std::uint8_t, 16> kKslBase = {0,  32, 40, 45, 48, 51, 53, 55,
                                                   56, 58, 59, 60, 61, 62, 63, 64};

// Right shift of the key scale level for KSL 0-3: 0 is off, 1 is 3 dB/oct,
// 2 is 1.5 dB/oct, 3 is 6 dB/oct.
constexpr std::array<std::uint8_t, 4> kKslShift = {31, 1, 2, 0};

// Envelope steps for rates below 52: when a step falls due, this decides, by
// the next three counter bits, whether it moves (4, 5, 6 or 7 of 8).
constexpr std::array<std::array<std::uint8_t, 8>, 4> kStepPattern = {{
    {0, 1, 0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 1, 0, 1},
    {0, 1, 1, 1, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1},
}};
// Rates 52-55 step every sample by 1 or 2; rates 56-59 by twice that.
constexpr std::array<std::array<std::uint8_t, 8>, 4> kFastPattern = {{
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2},
    {1, 2, 1, 2, 1, 2, 1, 2},
    {1, 2, 2, 2, 1, 2, 2, 2},
}};

// Tremolo: a triangle of 210 steps, one every 64 samples (3.7 Hz), peak 105
// quarter-units shifted to 26 (4.8 dB) or 6 (1 dB) envelope units.
constexpr int kTremoloSteps = 210;
constexpr int kTremoloStepSamples = 64;
// Vibrato: eight positions, one every 1024 samples (6.1 Hz).
constexpr int kVibratoStepSamples = 1024;

}  // namespace

Opl2::Opl2() {
    // The ROM formulas published from the decapped YM3812: a quarter sine in
    // -log2 units of 1/256 sampled at half-step centres, and the fractional
    // part of 2^x in 1/1024 (the hidden bit 1024 is added when used).
    for (int i = 0; i < 256; ++i) {
        log_sin_[i] = static_cast<std::uint16_t>(
            std::lround(-std::log2(std::sin((i + 0.5) * M_PI / 512.0)) * 256.0));
        exp_[i] = static_cast<std::uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    reset();
}

void Opl2::reset() {
    regs_.fill(0);
    ops_.fill(Operator{});
    for (int ch = 0; ch < 9; ++ch) {
        Channel c;
        c.op[0] = (ch % 3) + (ch / 3) * 6;
        c.op[1] = c.op[0] + 3;
        channels_[ch] = c;
    }
    wave_select_ = note_select_ = rhythm_ = tremolo_deep_ = vibrato_deep_ = false;
    eg_counter_ = 0;
    lfo_counter_ = 0;
    tremolo_pos_ = 0;
    tremolo_ = 0;
    vibrato_pos_ = 0;
    noise_ = 1;
    active_channels_ = 0;
}

void Opl2::write(std::uint8_t reg, std::uint8_t value) {
    regs_[reg] = value;
    if (reg >= 0x20 && reg < 0xA0) {
        int slot = kSlotOfOffset[reg & 0x1F];
        if (slot >= 0) write_op(slot, reg & 0xE0, value);
        return;
    }
    if (reg >= kWaveform && reg <= kWaveform + 0x15) {
        int slot = kSlotOfOffset[reg & 0x1F];
        if (slot >= 0) ops_[slot].waveform = value & kWaveformMask;
        return;
    }
    if (reg == kTest) {
        wave_select_ = (value & kWaveSelectEnable) != 0;
        return;
    }
    if (reg == kCsmNoteSelect) {
        note_select_ = (value & kNoteSelect) != 0;
        for (int ch = 0; ch < 9; ++ch) update_frequency(ch);
        return;
    }
    if (reg == kRhythm) {
        tremolo_deep_ = (value & kTremoloDepth) != 0;
        vibrato_deep_ = (value & kVibratoDepth) != 0;
        tremolo_ = static_cast<std::uint8_t>(
            (tremolo_pos_ < 105 ? tremolo_pos_ : kTremoloSteps - tremolo_pos_) >>
            (tremolo_deep_ ? 2 : 4));
        update_rhythm_keys(value);
        return;
    }
    if (reg >= kFnumLow && reg <= kFnumLow + 8) {
        int ch = reg - kFnumLow;
        channels_[ch].fnum = static_cast<std::uint16_t>((channels_[ch].fnum & 0x300) | value);
        update_frequency(ch);
        return;
    }
    if (reg >= kKeyBlock && reg <= kKeyBlock + 8) {
        int ch = reg - kKeyBlock;
        Channel& c = channels_[ch];
        c.fnum = static_cast<std::uint16_t>((c.fnum & 0xFF) | ((value & kFnumHigh) << 8));
        c.block = static_cast<std::uint8_t>((value & kBlock) >> kBlockShift);
        c.key = (value & kKeyOn) != 0;
        update_frequency(ch);
        set_key(ops_[c.op[0]], 1, c.key);
        set_key(ops_[c.op[1]], 1, c.key);
        return;
    }
    if (reg >= kFeedback && reg <= kFeedback + 8) {
        Channel& c = channels_[reg - kFeedback];
        c.feedback = static_cast<std::uint8_t>((value & kFeedbackMask) >> kFeedbackShift);
        c.additive = (value & kAdditive) != 0;
        return;
    }
    // 02h-04h (timers) live in the device; other indices hold no function.
}

void Opl2::write_op(int slot, std::uint8_t reg_base, std::uint8_t value) {
    Operator& op = ops_[slot];
    switch (reg_base) {
        case kOpFlags:
            op.tremolo = (value & kTremolo) != 0;
            op.vibrato = (value & kVibrato) != 0;
            op.sustained = (value & kSustained) != 0;
            op.key_scale_rate = (value & kKeyScaleRate) != 0;
            op.mult_x2 = kMultX2[value & kMultiple];
            break;
        case kOpLevel:
            op.ksl_shift = kKslShift[value >> kKeyScaleLevelShift];
            op.total_level = static_cast<std::uint16_t>((value & kTotalLevel) << 2);
            return;
        case kOpAttack:
            op.attack = value >> 4;
            op.decay = value & 0x0F;
            return;
        case kOpSustain: {
            int sl = value >> 4;
            // SL 15 is 93 dB, not 45: the field's top value stands for 31.
            op.sustain_level = static_cast<std::uint16_t>((sl == 15 ? 31 : sl) << 4);
            op.release = value & 0x0F;
            return;
        }
        default:
            return;
    }
    // MULT or KSR changed: rederive from the channel of this slot.
    for (const Channel& c : channels_) {
        if (c.op[0] == slot || c.op[1] == slot) update_op_frequency(op, c);
    }
}

void Opl2::update_frequency(int ch) {
    const Channel& c = channels_[ch];
    update_op_frequency(ops_[c.op[0]], c);
    update_op_frequency(ops_[c.op[1]], c);
}

void Opl2::update_op_frequency(Operator& op, const Channel& c) {
    op.phase_step = ((static_cast<std::uint32_t>(c.fnum) << c.block) >> 1) * op.mult_x2 >> 1;
    int ksl = kKslBase[c.fnum >> 6] * 4 - (8 - c.block) * 32;
    op.ksl = static_cast<std::uint16_t>(std::max(ksl, 0));
    // Key scale rate: block and one F-number bit (bit 9, or bit 8 with NTS).
    int note = (c.block << 1) | ((c.fnum >> (note_select_ ? 8 : 9)) & 1);
    op.rate_offset = static_cast<std::uint8_t>(op.key_scale_rate ? note : note >> 2);
}

void Opl2::set_key(Operator& op, std::uint8_t source, bool on) {
    std::uint8_t before = op.key;
    op.key = on ? static_cast<std::uint8_t>(op.key | source)
                : static_cast<std::uint8_t>(op.key & ~source);
    if (before == 0 && op.key != 0) {
        // Key on: the phase restarts and the attack begins.
        op.phase = 0;
        op.state = EgState::kAttack;
        if (effective_rate(op, op.attack) >= 60) {
            op.envelope = 0;
            op.state = EgState::kDecay;
        }
    } else if (before != 0 && op.key == 0) {
        op.state = EgState::kRelease;
    }
}

void Opl2::update_rhythm_keys(std::uint8_t value) {
    bool was = rhythm_;
    rhythm_ = (value & kRhythmMode) != 0;
    if (!rhythm_) {
        if (was) {
            for (int slot : {12, 13, 14, 15, 16, 17}) set_key(ops_[slot], 2, false);
        }
        return;
    }
    set_key(ops_[12], 2, value & kBassDrum);
    set_key(ops_[15], 2, value & kBassDrum);
    set_key(ops_[13], 2, value & kHiHat);
    set_key(ops_[16], 2, value & kSnareDrum);
    set_key(ops_[14], 2, value & kTomTom);
    set_key(ops_[17], 2, value & kCymbal);
}

int Opl2::effective_rate(const Operator& op, std::uint8_t rate) const {
    if (rate == 0) return 0;
    return std::min(63, rate * 4 + op.rate_offset);
}

void Opl2::step_envelope(Operator& op) {
    std::uint8_t reg_rate = 0;
    switch (op.state) {
        case EgState::kAttack: reg_rate = op.attack; break;
        case EgState::kDecay: reg_rate = op.decay; break;
        case EgState::kSustain:
            if (op.sustained) return;
            reg_rate = op.release;
            break;
        case EgState::kRelease: reg_rate = op.release; break;
    }
    if (op.state == EgState::kDecay && (op.envelope >> 4) == (op.sustain_level >> 4)) {
        op.state = EgState::kSustain;
        if (op.sustained) return;
        reg_rate = op.release;
    }
    int rate = effective_rate(op, reg_rate);
    if (rate == 0) return;
    int hi = rate >> 2, lo = rate & 3;
    int inc;
    if (hi < 13) {
        int shift = 12 - hi;
        if (eg_counter_ & ((1u << shift) - 1)) return;
        inc = kStepPattern[lo][(eg_counter_ >> shift) & 7];
    } else if (hi < 15) {
        inc = kFastPattern[lo][eg_counter_ & 7] << (hi - 13);
    } else {
        inc = 4;
    }
    if (inc == 0) return;
    int env = op.envelope;
    if (op.state == EgState::kAttack) {
        if (rate >= 60) {
            env = 0;
        } else {
            env += (~env * inc) >> 3;
        }
        if (env <= 0) {
            env = 0;
            op.state = EgState::kDecay;
        }
    } else {
        env = std::min(env + inc, int{kEnvelopeSilent});
    }
    op.envelope = static_cast<std::uint16_t>(env);
}

std::uint32_t Opl2::step_with_vibrato(const Operator& op, const Channel& c) const {
    if (!op.vibrato) return op.phase_step;
    // The F-number moves by its top three bits: a quarter, a half or none of
    // that at each of the eight positions, half again at the shallow depth.
    int range = c.fnum >> 7;
    if ((vibrato_pos_ & 3) == 0) return op.phase_step;
    if (vibrato_pos_ & 1) range >>= 1;
    if (!vibrato_deep_) range >>= 1;
    int fnum = c.fnum + ((vibrato_pos_ & 4) ? -range : range);
    return ((static_cast<std::uint32_t>(fnum & 0x3FF) << c.block) >> 1) * op.mult_x2 >> 1;
}

std::int32_t Opl2::attenuation(const Operator& op) const {
    int att = op.envelope + op.total_level + (op.ksl >> op.ksl_shift);
    if (op.tremolo) att += tremolo_;
    return std::min(att, int{kEnvelopeSilent});
}

std::int32_t Opl2::operator_out(std::uint32_t phase10, std::uint8_t waveform,
                                std::int32_t att) const {
    // Log-sin lookup by waveform, then exponent; `level` is in 1/256 of a
    // factor 2 (the envelope's 0.1875 dB units are 8 of them).
    bool negative = false;
    std::uint32_t level;
    std::uint32_t quarter = (phase10 & 0x100) ? (~phase10 & 0xFF) : (phase10 & 0xFF);
    switch (wave_select_ ? waveform : 0) {
        case 0:
            negative = (phase10 & 0x200) != 0;
            level = log_sin_[quarter];
            break;
        case 1:
            if (phase10 & 0x200) return 0;
            level = log_sin_[quarter];
            break;
        case 2:
            level = log_sin_[quarter];
            break;
        default:
            if (phase10 & 0x100) return 0;
            level = log_sin_[phase10 & 0xFF];
            break;
    }
    level += static_cast<std::uint32_t>(att) << 3;
    std::int32_t v = 0;
    if (level < 0x1000) {
        v = static_cast<std::int32_t>(((exp_[(level & 0xFF) ^ 0xFF] | 0x400) << 1) >> (level >> 8));
    }
    return negative ? ~v : v;
}

std::int32_t Opl2::render_channel(Channel& c) {
    Operator& m = ops_[c.op[0]];
    Operator& k = ops_[c.op[1]];
    std::int32_t fb = c.feedback ? (m.out + m.prev_out) >> (9 - c.feedback) : 0;
    std::int32_t mo = operator_out(((m.phase >> 9) + fb) & 0x3FF, m.waveform, attenuation(m));
    m.prev_out = m.out;
    m.out = mo;
    std::int32_t mod = c.additive ? 0 : mo;
    std::int32_t co = operator_out(((k.phase >> 9) + mod) & 0x3FF, k.waveform, attenuation(k));
    k.out = co;
    return c.additive ? mo + co : co;
}

void Opl2::render_rhythm(std::int32_t& mix) {
    // Bass drum: channel 6 as a normal two-operator channel, twice as loud.
    Channel& bd = channels_[6];
    Operator& bm = ops_[bd.op[0]];
    Operator& bc = ops_[bd.op[1]];
    if (!silent(bm) || !silent(bc)) {
        std::int32_t fb = bd.feedback ? (bm.out + bm.prev_out) >> (9 - bd.feedback) : 0;
        std::int32_t mo =
            operator_out(((bm.phase >> 9) + fb) & 0x3FF, bm.waveform, attenuation(bm));
        bm.prev_out = bm.out;
        bm.out = mo;
        std::int32_t mod = bd.additive ? 0 : mo;
        mix += 2 * operator_out(((bc.phase >> 9) + mod) & 0x3FF, bc.waveform, attenuation(bc));
    }

    // Hi-hat (slot 13), snare (16), tom (14), cymbal (17): the hi-hat and
    // cymbal phases mix bits of both oscillators with the noise bit.
    Operator& hh = ops_[13];
    Operator& sd = ops_[16];
    Operator& tt = ops_[14];
    Operator& tc = ops_[17];
    std::uint32_t p_hh = hh.phase >> 9, p_tc = tc.phase >> 9;
    std::uint32_t noise = noise_ & 1;
    std::uint32_t b2 = (p_hh >> 2) & 1, b3 = (p_hh >> 3) & 1, b7 = (p_hh >> 7) & 1;
    std::uint32_t t3 = (p_tc >> 3) & 1, t5 = (p_tc >> 5) & 1;
    std::uint32_t bit = ((b2 ^ b7) | (b3 ^ t5) | (t3 ^ t5)) & 1;
    if (!silent(hh)) {
        std::uint32_t phase = (bit << 9) | ((bit ^ noise) ? 0xD0 : 0x34);
        mix += 2 * operator_out(phase, hh.waveform, attenuation(hh));
    }
    if (!silent(sd)) {
        std::uint32_t b8 = (p_hh >> 8) & 1;
        std::uint32_t phase = (b8 << 9) | ((b8 ^ noise) << 8);
        mix += 2 * operator_out(phase, sd.waveform, attenuation(sd));
    }
    if (!silent(tt)) {
        mix += 2 * operator_out(tt.phase >> 9, tt.waveform, attenuation(tt));
    }
    if (!silent(tc)) {
        std::uint32_t phase = (bit << 9) | 0x80;
        mix += 2 * operator_out(phase, tc.waveform, attenuation(tc));
    }
}

void Opl2::advance_globals() {
    ++eg_counter_;
    ++lfo_counter_;
    if ((lfo_counter_ & (kTremoloStepSamples - 1)) == 0) {
        tremolo_pos_ = static_cast<std::uint16_t>((tremolo_pos_ + 1) % kTremoloSteps);
        tremolo_ = static_cast<std::uint8_t>(
            (tremolo_pos_ < 105 ? tremolo_pos_ : kTremoloSteps - tremolo_pos_) >>
            (tremolo_deep_ ? 2 : 4));
    }
    if ((lfo_counter_ & (kVibratoStepSamples - 1)) == 0) {
        vibrato_pos_ = static_cast<std::uint8_t>((vibrato_pos_ + 1) & 7);
    }
    // 23-bit noise register, taps at bits 0 and 14 fed back into bit 22.
    std::uint32_t fb = (noise_ ^ (noise_ >> 14)) & 1;
    noise_ = (noise_ >> 1) | (fb << 22);
}

void Opl2::generate(std::int32_t* out, std::size_t frames) {
    int active = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        std::int32_t mix = 0;
        int melodic = rhythm_ ? 6 : 9;
        for (int ch = 0; ch < melodic; ++ch) {
            Channel& c = channels_[ch];
            Operator& m = ops_[c.op[0]];
            Operator& k = ops_[c.op[1]];
            if (silent(m) && silent(k)) continue;
            ++active;
            mix += render_channel(c);
            m.phase = (m.phase + step_with_vibrato(m, c)) & 0x7FFFF;
            k.phase = (k.phase + step_with_vibrato(k, c)) & 0x7FFFF;
            step_envelope(m);
            step_envelope(k);
        }
        if (rhythm_) {
            render_rhythm(mix);
            // The rhythm channels' oscillators always run: the snare and
            // cymbal read the hi-hat's and cymbal's phase bits.
            for (int ch = 6; ch < 9; ++ch) {
                Channel& c = channels_[ch];
                for (int s : c.op) {
                    Operator& op = ops_[s];
                    op.phase = (op.phase + step_with_vibrato(op, c)) & 0x7FFFF;
                    step_envelope(op);
                }
            }
            active += 3;
        }
        out[i] = mix;
        advance_globals();
    }
    active_channels_ = frames ? static_cast<int>(active / static_cast<int>(frames)) : 0;
}

}  // namespace pc
