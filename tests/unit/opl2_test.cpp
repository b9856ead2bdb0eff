// The OPL2 core against the Nuked OPL3 reference in OPL2 mode (the same timed
// register streams into both, the nine-channel mix compared sample for
// sample), and the device on ports 388h/389h: timers, status, rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/audio/opl2_source.h"
#include "machine_fixture.h"
#include "nuked_reference.h"
#include "pc/hw/opl2.h"
#include "pc/hw/opl2_device.h"

namespace {

using pc::Opl2;
using testing_pc::MachineTest;
using testing_pc::NukedReference;

// A register write at a sample index.
struct Write {
    // The write is applied before the sample with this index is generated.
    int at;
    std::uint8_t reg;
    std::uint8_t value;
};

// One two-operator voice: register values for modulator and carrier.
struct Patch {
    std::uint8_t flags[2] = {0x01, 0x01};    // 20h: AM VIB EGT KSR MULT
    std::uint8_t level[2] = {0x10, 0x00};    // 40h: KSL TL
    std::uint8_t attack[2] = {0xF4, 0xF4};   // 60h: AR DR
    std::uint8_t sustain[2] = {0x24, 0x26};  // 80h: SL RR
    std::uint8_t wave[2] = {0, 0};           // E0h
    // 0x06 is feedback 3 with the modulator driving the carrier; bit 0 set would add both
    // operators to the output instead.
    std::uint8_t feedback = 0x06;            // C0h: FB CON
};

// Register offset of the modulator of channels 0 to 8; the carrier lies 3 higher. Channels come in
// groups of three, so channel 3 has its modulator at 0x08 and its carrier at 0x0B.
constexpr int kSlotOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

// Collects register writes through chained calls. They are kept in call order, which need not be
// time order; writes() sorts them when a renderer needs them.
class Stream {
  public:
    Stream& at(int sample, std::uint8_t reg, std::uint8_t value) {
        writes_.push_back({sample, reg, value});
        return *this;
    }
    Stream& patch(int ch, const Patch& p, int sample = 0) {
        for (int op = 0; op < 2; ++op) {
            // For channel 4 the carrier gives 0x09 + 3 = 0x0C, so its flags go to register 2Ch and
            // its level to 4Ch.
            auto o = static_cast<std::uint8_t>(kSlotOffset[ch] + op * 3);
            at(sample, static_cast<std::uint8_t>(0x20 + o), p.flags[op]);
            at(sample, static_cast<std::uint8_t>(0x40 + o), p.level[op]);
            at(sample, static_cast<std::uint8_t>(0x60 + o), p.attack[op]);
            at(sample, static_cast<std::uint8_t>(0x80 + o), p.sustain[op]);
            at(sample, static_cast<std::uint8_t>(0xE0 + o), p.wave[op]);
        }
        return at(sample, static_cast<std::uint8_t>(0xC0 + ch), p.feedback);
    }
    // Frequency without key.
    Stream& freq(int ch, int fnum, int block) {
        // The low eight bits of the F-number go to A0h, its top two bits and the block to B0h.
        // F-number 0x157 in block 2 gives 0x57 and 0x09. Values above 0x3FF would run into the
        // block bits.
        at(0, static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(fnum & 0xFF));
        return at(0, static_cast<std::uint8_t>(0xB0 + ch),
                  static_cast<std::uint8_t>((block << 2) | (fnum >> 8)));
    }
    // Key on at `on`, off at `off` (never when off < 0).
    Stream& note(int ch, int fnum, int block, int on, int off) {
        // F-number 0x244 in block 4 gives 0x12, so key on writes 0x32. Key off writes 0x12 again,
        // which keeps the pitch while the note is released.
        auto hi = static_cast<std::uint8_t>((block << 2) | (fnum >> 8));
        at(on, static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(fnum & 0xFF));
        at(on, static_cast<std::uint8_t>(0xB0 + ch), static_cast<std::uint8_t>(0x20 | hi));
        if (off >= 0) at(off, static_cast<std::uint8_t>(0xB0 + ch), hi);
        return *this;
    }
    std::vector<Write> writes(bool without_waveforms = false) const {
        std::vector<Write> w;
        for (const Write& x : writes_) {
            if (without_waveforms && x.reg >= 0xE0) continue;
            w.push_back(x);
        }
        // The sort must be stable: writes for the same sample have to stay in call order, so that
        // a patch comes before its key on and a later write to the same register still wins.
        std::stable_sort(w.begin(), w.end(),
                         [](const Write& a, const Write& b) { return a.at < b.at; });
        return w;
    }

  private:
    std::vector<Write> writes_;
};

// Alternates between applying the writes that are due and generating up to the next one. The list
// must be sorted by time. Writes at samples 0, 10 and 15000 with a length of 25000 give calls of
// 10, 14990 and 10000 samples; writes at or beyond the length are not applied.
std::vector<std::int16_t> render(pc::FmCore& core, const std::vector<Write>& writes, int length) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(length));
    int done = 0;
    std::size_t k = 0;
    while (done < length) {
        while (k < writes.size() && writes[k].at <= done) {
            core.write(writes[k].reg, writes[k].value);
            ++k;
        }
        // The loop above left the next write later than done, so this stretch has at least one
        // sample and the outer loop moves on.
        int until = k < writes.size() ? std::min(writes[k].at, length) : length;
        core.generate(out.data() + done, static_cast<std::size_t>(until - done));
        done = until;
    }
    return out;
}

struct Comparison {
    double ser_db = 0;
    int offset = 0;
    // True just when the error is zero at offset 0; an exact match shifted by a sample does not
    // count.
    bool bit_exact = false;
    double signal = 0;
};

// Signal-to-error ratio of ours against the reference, at the best constant
// offset of at most two samples.
Comparison compare(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& ref) {
    // If the reference is silent and ours is not, the ratio is minus infinity and never beats this
    // start value, so signal stays 0 and the caller's check for sound fails.
    Comparison best{-1e9, 0, false, 0};
    for (int off = -2; off <= 2; ++off) {
        double sig = 0, err = 0;
        // Two samples are left out at both ends, so that i + off stays inside for the five offsets
        // and they are judged over the same samples. Adding 2 on the left avoids an unsigned wrap
        // for very short input.
        for (std::size_t i = 2; i + 2 < ref.size(); ++i) {
            double r = ref[i];
            double e = ours[static_cast<std::size_t>(static_cast<long>(i) + off)] - r;
            sig += r * r;
            err += e * e;
        }
        // 200 stands for a perfect match, where the division by the error would be by zero.
        double ser = err == 0 ? 200.0 : 10.0 * std::log10(sig / err);
        if (ser > best.ser_db) best = {ser, off, err == 0 && off == 0, sig};
    }
    return best;
}

struct Case {
    std::string name;
    Stream stream;
    int length = 25000;
    // The reference has no wave select enable: it is given the stream
    // without the waveform writes that ours must ignore.
    bool ref_ignores_waveforms = false;
};

Stream with_waves() {
    // Bit 5 of register 01h makes the E0h waveform writes count. The chained call returns a
    // reference to the temporary, and returning by value copies it before it is gone.
    return Stream().at(0, 0x01, 0x20);
}

// Builds the list of streams, most of them aimed at one feature of the chip, so that a failing
// name points to the part that differs.
std::vector<Case> make_cases() {
    std::vector<Case> cases;
    // The stream is taken by value because the chained builders hand over a reference to a
    // temporary, which lives just until the end of the calling statement.
    auto add = [&](std::string name, Stream s, int length = 25000, bool no_waves = false) {
        cases.push_back({std::move(name), std::move(s), length, no_waves});
    };
    for (int w = 0; w < 4; ++w) {
        Patch p;
        p.wave[0] = p.wave[1] = static_cast<std::uint8_t>(w);
        add("waveform" + std::to_string(w), with_waves().patch(0, p).note(0, 0x244, 4, 10, 15000));
        Patch a = p;
        // Feedback 0 with both operators added, so the modulator's waveform is heard directly too
        // and not just through its effect on the carrier.
        a.feedback = 0x01;
        add("waveform" + std::to_string(w) + "_additive",
            with_waves().patch(1, a).note(1, 0x1CA, 5, 10, 15000));
    }
    {
        Patch p;
        p.wave[0] = 2;
        p.wave[1] = 3;
        add("waveforms_ignored_without_enable", Stream().patch(0, p).note(0, 0x244, 4, 10, 15000),
            25000, true);
    }
    for (int fb = 0; fb < 8; ++fb) {
        Patch p;
        // The feedback amount sits in bits 1 to 3: amount 7 gives 0x0E, and 0x0F with the additive
        // bit.
        p.feedback = static_cast<std::uint8_t>(fb << 1);
        p.level[0] = 0x3F;  // modulator heard only through the additive case
        Patch a = p;
        a.feedback = static_cast<std::uint8_t>((fb << 1) | 1);
        a.level[0] = 0x00;
        add("feedback" + std::to_string(fb),
            Stream().patch(0, a).note(0, 0x200, 4, 10, 20000).patch(1, p));
    }
    for (int ksl = 0; ksl < 4; ++ksl) {
        Patch p;
        // Key scale level takes the top two bits and total level the lower six: ksl 3 gives 0xD0
        // here and 0xC0 for the carrier. The three notes lie far apart in pitch because this
        // attenuation grows with pitch.
        p.level[0] = static_cast<std::uint8_t>((ksl << 6) | 0x10);
        p.level[1] = static_cast<std::uint8_t>(ksl << 6);
        add("key_scale_level" + std::to_string(ksl), Stream()
                                                         .patch(0, p)
                                                         .note(0, 0x3FF, 6, 0, 8000)
                                                         .patch(1, p)
                                                         .note(1, 0x080, 2, 100, 8000)
                                                         .patch(2, p)
                                                         .note(2, 0x2AE, 7, 200, 8000));
    }
    for (int ksr = 0; ksr < 2; ++ksr) {
        Patch p;
        // Bit 4 makes the envelope rates depend on pitch: 0x01 without it, 0x11 with it. A very
        // high and a very low note then show different speeds.
        auto f = static_cast<std::uint8_t>(0x01 | (ksr << 4));
        p.flags[0] = p.flags[1] = f;
        p.attack[0] = p.attack[1] = 0x85;
        p.sustain[0] = p.sustain[1] = 0x57;
        std::string n = ksr ? "key_scale_rate_on" : "key_scale_rate_off";
        add(n,
            Stream().patch(0, p).note(0, 0x3FF, 7, 0, 6000).patch(1, p).note(1, 0x100, 1, 0, 6000));
        // Note select takes bit 8 of the F-number instead of bit 9 into the key scale number.
        // 0x1FF and 0x100 both have bit 8 set and bit 9 clear, so the choice changes the number
        // for both notes.
        add(n + "_note_select", Stream()
                                    .at(0, 0x08, 0x40)
                                    .patch(0, p)
                                    .note(0, 0x1FF, 7, 0, 6000)
                                    .patch(1, p)
                                    .note(1, 0x100, 3, 0, 6000));
    }
    {
        Patch fast;
        fast.attack[0] = fast.attack[1] = 0xFF;
        fast.sustain[0] = fast.sustain[1] = 0x0F;
        // The second note keys the same channel 2000 samples after the first was released, so the
        // attack is also tested as a restart.
        add("fast_envelope",
            Stream().patch(0, fast).note(0, 0x200, 4, 10, 3000).note(0, 0x200, 4, 5000, 9000),
            12000);
        Patch slow;
        slow.attack[0] = slow.attack[1] = 0x32;
        slow.sustain[0] = slow.sustain[1] = 0x43;
        // Attack rate 3 and decay rate 2 are slow, hence the key held for about 40000 samples and
        // the longer render to hear the release.
        add("slow_envelope", Stream().patch(0, slow).note(0, 0x200, 4, 10, 40000), 60000);
        Patch mid;
        for (int r = 0; r < 2; ++r) {
            // Attack rate 9 for both operators, with decay rate 10 for the modulator and 11 for
            // the carrier.
            mid.attack[r] = static_cast<std::uint8_t>(0x9A + r);
            mid.sustain[r] = 0x38;
        }
        add("attack_curve_rates",
            Stream()
                .patch(0, mid)
                .note(0, 0x155, 5, 10, 4000)
                .patch(1, mid)
                .note(1, 0x3A0, 7, 30, 4000),
            8000);
    }
    for (int egt = 0; egt < 2; ++egt) {
        Patch p;
        // Bit 5 set (0x21) holds the note at its sustain level until key off. Clear (0x01), the
        // level goes on falling at the release rate while the key is still down.
        p.flags[0] = p.flags[1] = static_cast<std::uint8_t>(0x01 | (egt << 5));
        p.attack[0] = p.attack[1] = 0xD6;
        p.sustain[0] = p.sustain[1] = 0x55;
        add(egt ? "sustained_then_released" : "percussive_decay",
            Stream().patch(0, p).note(0, 0x240, 4, 10, 20000), 35000);
    }
    {
        Patch p;
        p.sustain[0] = p.sustain[1] = 0xF3;  // SL 15 stands for 93 dB
        p.attack[0] = p.attack[1] = 0xF8;
        add("sustain_level_15", Stream().patch(0, p).note(0, 0x240, 4, 10, 8000), 15000);
        Patch m;
        for (int k = 0; k < 16; ++k) {
            // The two flag writes follow the patch at the same sample and so replace its values:
            // the modulator stays at multiple 1 while the carrier takes k from 0 to 15. Multiple 0
            // means half the frequency.
            add("multiple" + std::to_string(k),
                Stream()
                    .patch(0, m)
                    .at(0, 0x20, 0x01)
                    .at(0, 0x23, static_cast<std::uint8_t>(k))
                    .note(0, 0x150, 3, 0, 4000),
                5000);
        }
    }
    for (int depth = 0; depth < 2; ++depth) {
        // Bit 7 of BDh deepens the tremolo and bit 6 the vibrato; 0xC0 sets both.
        auto bd = static_cast<std::uint8_t>(depth ? 0xC0 : 0x00);
        Patch t;
        // 0xA1 is tremolo, held sustain and multiple 1. The hold matters: the note must last for
        // the whole second or so in which the slow LFO goes through several cycles.
        t.flags[0] = t.flags[1] = 0xA1;
        add(std::string("tremolo_") + (depth ? "deep" : "shallow"),
            Stream().at(0, 0xBD, bd).patch(0, t).note(0, 0x2B0, 4, 0, -1), 50000);
        Patch v;
        v.flags[0] = v.flags[1] = 0x61;
        add(std::string("vibrato_") + (depth ? "deep" : "shallow"),
            Stream()
                .at(0, 0xBD, bd)
                .patch(0, v)
                .note(0, 0x3F0, 5, 0, -1)
                .patch(1, v)
                .note(1, 0x0C0, 2, 0, -1),
            50000);
    }
    // Rhythm mode: each sound on its own, then a pattern of all five.
    Patch drum;
    drum.attack[0] = drum.attack[1] = 0xF6;
    drum.sustain[0] = drum.sustain[1] = 0x37;
    // Gives the three rhythm channels a patch and a pitch but no key, since the drums are keyed
    // through BDh. A fresh stream is returned on each call, so the cases do not share writes.
    auto rhythm_setup = [&]() {
        Stream s;
        for (int ch = 6; ch < 9; ++ch) s.patch(ch, drum);
        s.freq(6, 0x157, 2).freq(7, 0x200, 3).freq(8, 0x1C0, 4);
        return s;
    };
    const std::pair<const char*, std::uint8_t> kDrums[] = {{"bass_drum", 0x10},
                                                           {"snare", 0x08},
                                                           {"tom_tom", 0x04},
                                                           {"cymbal", 0x02},
                                                           {"hi_hat", 0x01}};
    for (auto [name, bit] : kDrums) {
        // Bit 5 of BDh turns rhythm mode on and the low five bits are the drum keys. The bass drum
        // is hit with 0x30, and 0x20 then releases it without leaving the mode.
        add(std::string("rhythm_") + name,
            rhythm_setup()
                .at(100, 0xBD, static_cast<std::uint8_t>(0x20 | bit))
                .at(6000, 0xBD, 0x20),
            12000);
    }
    {
        Stream s = rhythm_setup();
        for (int i = 0; i < 16; ++i) {
            // The keys are dropped for one sample before the next set, because a drum that stays
            // keyed would not start again.
            s.at(100 + i * 2500, 0xBD, 0x20);
            // The sets vary with i: 0 gives 3, hi-hat and cymbal; 1 gives 10, snare and cymbal; 4
            // gives 31, all five at once.
            s.at(101 + i * 2500, 0xBD, static_cast<std::uint8_t>(0x20 | ((i * 7 + 3) & 0x1F)));
        }
        // A melodic voice sounds beside the drums, to show that channel 0 is left alone by rhythm
        // mode.
        s.patch(0, Patch{}).note(0, 0x2AE, 4, 0, 30000);
        s.at(42000, 0xBD, 0x00).note(7, 0x2AE, 4, 42000, -1);  // channel 7 melodic again
        add("rhythm_pattern_and_back", s, 50000);
    }
    {
        // Nine voices of a short song: chords, overlapping notes, releases.
        Stream s;
        const int fnums[9] = {0x157, 0x16B, 0x181, 0x198, 0x1B0, 0x1CA, 0x1E5, 0x202, 0x220};
        for (int ch = 0; ch < 9; ++ch) {
            Patch p;
            p.flags[1] = static_cast<std::uint8_t>(0x01 + (ch & 1) * 0x20);
            // Feedback runs from 0 to 7 and wraps to 0 for channel 8. The shift binds before the
            // or, so channel 4, the one additive voice, gets 0x09.
            p.feedback = static_cast<std::uint8_t>((ch % 8) << 1 | (ch == 4));
            p.level[1] = 0x08;
            s.patch(ch, p);
            for (int n = 0; n < 4; ++n) {
                // Entries are 300 samples apart and a channel plays a new note every 12000. The
                // last note starts at 2400 + 36000 = 38400 and ends at 47400, inside the 50000
                // rendered.
                int on = ch * 300 + n * 12000;
                s.note(ch, fnums[(ch + n * 2) % 9], 3 + (n + ch) % 3, on, on + 9000);
            }
        }
        add("nine_voice_song", s, 50000);
    }
    return cases;
}

TEST(Opl2VersusNuked, EveryCaseMatchesAtFiftyDecibels) {
    for (const Case& c : make_cases()) {
        SCOPED_TRACE(c.name);
        Opl2 ours;
        NukedReference ref;
        // Both cores are new for each case, so no phase, envelope or LFO state carries over from
        // the one before.
        auto a = render(ours, c.stream.writes(), c.length);
        auto b = render(ref, c.stream.writes(c.ref_ignores_waveforms), c.length);
        Comparison r = compare(a, b);
        std::printf("  %-34s SER %6.1f dB offset %d%s\n", c.name.c_str(), r.ser_db, r.offset,
                    r.bit_exact ? " (bit-exact)" : "");
        // Needed beside the ratio: two silent outputs have no error and would score 200 dB.
        EXPECT_GT(r.signal, 0) << "the case makes no sound";
        // 50 dB means an error power of at most 1/100000 of the signal's, or about 1/316 in
        // amplitude.
        EXPECT_GE(r.ser_db, 50.0);
    }
}

TEST(Opl2Core, SilentChipCostsNoChannels) {
    Opl2 chip;
    std::vector<std::int16_t> out(1000);
    chip.generate(out.data(), out.size());
    EXPECT_EQ(chip.active_channels(), 0);
    for (std::int16_t v : out) ASSERT_EQ(v, 0);
    // Just the carrier of channel 0 is set up: full level, fastest attack, then key on with
    // F-number 0x244 in block 4. One keyed channel must be counted as active and the other eight
    // must not.
    chip.write(0x43, 0x00);
    chip.write(0x63, 0xF0);
    chip.write(0xA0, 0x44);
    chip.write(0xB0, 0x32);
    chip.generate(out.data(), out.size());
    EXPECT_EQ(chip.active_channels(), 1);
}

// Silent channels whose phases stand still (F-numbers set to 0 once their
// notes died away, at odd phases, with feedback and both algorithms) give
// a steady level, the same whether the chip renders sample by sample or in
// long calls, and the notes after them start the same.
TEST(Opl2Core, StillSilentChannelsRenderAsSampleBySample) {
    constexpr std::uint8_t kMod[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
    struct TimedWrite {
        std::size_t at;  // sample
        std::uint8_t reg, value;
    };
    // The list has to be filled in time order, since the render lambda below does not sort it.
    std::vector<TimedWrite> writes{{0, 0x01, 0x20}};
    // Writes pitch and key for the nine channels. Channel 0 sounding gets 0x50 and 0x25: F-number
    // 0x150, block 1, key on. With still set, F-number and block are 0, so the phase no longer
    // advances.
    auto keys = [&](std::size_t at, bool on, bool still) {
        for (std::uint8_t ch = 0; ch < 9; ++ch) {
            const auto fnum = static_cast<std::uint16_t>(still ? 0 : 0x150 + 97 * ch);
            writes.push_back(
                {at, static_cast<std::uint8_t>(0xA0 + ch), static_cast<std::uint8_t>(fnum & 0xFF)});
            writes.push_back(
                {at, static_cast<std::uint8_t>(0xB0 + ch),
                 static_cast<std::uint8_t>((on ? 0x20 : 0) | (still ? 0 : (ch % 6 + 1) << 2) |
                                           (fnum >> 8))});
        }
    };
    for (std::uint8_t ch = 0; ch < 9; ++ch) {
        for (std::uint8_t op : {kMod[ch], static_cast<std::uint8_t>(kMod[ch] + 3)}) {
            // Fastest attack with no decay and fastest release, so notes speak and die quickly.
            // Multiples and waveforms differ between channels to leave the phases in different
            // places.
            for (auto [reg, value] : {std::pair<int, int>{0x20, ch % 4 + 1},
                                      {0x40, 0x00},
                                      {0x60, 0xF0},
                                      {0x80, 0x0F},
                                      {0xE0, (ch + op) % 4}}) {
                writes.push_back(
                    {0, static_cast<std::uint8_t>(reg + op), static_cast<std::uint8_t>(value)});
            }
        }
        // Odd channels add their operators, even ones modulate, and the feedback amount differs up
        // to channel 7.
        writes.push_back({0, static_cast<std::uint8_t>(0xC0 + ch),
                          static_cast<std::uint8_t>((ch % 8) << 1 | (ch % 2))});
    }
    keys(0, true, false);
    keys(1000, false, false);  // released: silent within a few ms
    keys(6000, false, true);   // the phases stand still
    keys(16000, true, false);  // and sound again
    constexpr std::size_t kEnd = 17500;
    auto render = [&](std::size_t call) {
        Opl2 chip;
        std::vector<std::int16_t> out(kEnd);
        std::size_t at = 0, w = 0;
        while (at < kEnd) {
            for (; w < writes.size() && writes[w].at <= at; ++w)
                chip.write(writes[w].reg, writes[w].value);
            const std::size_t next = w < writes.size() ? writes[w].at : kEnd;
            // A call must not run past the next write or the end, whatever its limit. With kEnd as
            // the limit the calls are 1000, 5000, 10000 and 1500 samples long; with 1 the chip
            // goes sample by sample.
            const std::size_t n = std::min({call, next - at, kEnd - at});
            chip.generate(out.data() + at, n);
            at += n;
        }
        return out;
    };
    const std::vector<std::int16_t> each = render(1), long_calls = render(kEnd);
    EXPECT_TRUE(each == long_calls);
    // The still stretch holds a level of the silent channels' -1s.
    EXPECT_NE(long_calls[15999], 0);
    // Starts 2000 samples after the phases were stopped, to leave out what still changes just
    // after the pitch writes.
    EXPECT_TRUE(std::all_of(long_calls.begin() + 8000, long_calls.begin() + 16000,
                            [&](std::int16_t v) { return v == long_calls[15999]; }));
    // The channels must come back at full strength, which a chip that kept skipping them as silent
    // would fail.
    EXPECT_GT(*std::max_element(long_calls.begin() + 16000, long_calls.end()), 1000);
}

TEST(Opl2Core, ResetSilencesAndClearsRegisters) {
    Opl2 chip;
    Stream s;
    s.patch(0, Patch{}).note(0, 0x244, 4, 0, -1);
    auto a = render(chip, s.writes(), 2000);
    chip.reset();
    // It plays the same again from the start (counters and LFOs included).
    EXPECT_EQ(render(chip, s.writes(), 2000), a);
    chip.reset();
    EXPECT_EQ(chip.reg(0xB0), 0);
    std::vector<std::int16_t> out(100);
    chip.generate(out.data(), out.size());
    for (std::int16_t v : out) ASSERT_EQ(v, 0);
}

TEST(Opl2Core, LoudMixSaturatesInsteadOfWrapping) {
    Opl2 chip;
    Stream s;
    Patch p;
    p.feedback = 0x01;  // additive: two full-scale operators per channel
    p.level[0] = 0;
    // The channels share pitch, patch and key-on sample, so their waves run in step and the peaks
    // add up far beyond 16 bits. The output has to reach both limits exactly.
    for (int ch = 0; ch < 9; ++ch) s.patch(ch, p).note(ch, 0x200, 4, 0, -1);
    auto out = render(chip, s.writes(), 2000);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
}

// The device on the bus.
class Opl2DeviceTest : public MachineTest {
  protected:
    void write(std::uint8_t reg, std::uint8_t value) {
        // The address port selects the register that the next write to the data port goes to, so
        // this order is required.
        pc::outp(0x388, reg);
        pc::outp(0x389, value);
    }
    std::uint8_t status() { return pc::inp(0x388); }
    void jump(pc::Time t) { m().clock().jump_to(t); }
};

TEST_F(Opl2DeviceTest, TimerFlagsFallDueAfterTheirCounts) {
    struct TimerCase {
        const char* name;
        std::uint8_t reg, value, start;
        // One count lasts 80 us for timer 1 and 320 us for timer 2, and a timer counts 256 - value
        // of them: F0h on timer 2 is 16 x 320 = 5120 us, 00h on timer 1 is 20480 us.
        std::int64_t step_us;
        // Bit 7 says that some timer has expired, bit 6 names timer 1 and bit 5 timer 2, hence C0h
        // and A0h.
        std::uint8_t flag;
    };
    const TimerCase cases[] = {
        {"timer1 FFh", 0x02, 0xFF, 0x01, 80, 0xC0},
        {"timer1 00h", 0x02, 0x00, 0x01, 80, 0xC0},
        {"timer2 F0h", 0x03, 0xF0, 0x02, 320, 0xA0},
        {"timer2 00h", 0x03, 0x00, 0x02, 320, 0xA0},
    };
    for (const TimerCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Opl2Device dev(m());
        pc::Time started = 0, reset = 0;
        dev.set_write_observer([&](pc::Time t, std::uint8_t reg, std::uint8_t v) {
            // The observer supplies the device's own time of the write, which the due times must
            // be counted from. A value with bit 7 is the flag reset; the other one is the start.
            if (reg == 0x04) (v & 0x80 ? reset : started) = t;
        });
        write(c.reg, c.value);
        write(0x04, c.start);
        pc::Time period = pc::time_from_us(c.step_us * (256 - c.value));
        pc::Time due = started + period;
        // This is 11.5 periods after the start. The half period keeps the port writes of the reset
        // clear of an overflow, even with the 80 us period.
        pc::Time late = due + period * 10 + period / 2;  // between two overflows
        EXPECT_EQ(dev.status(due - 1) & 0xE0, 0);
        EXPECT_EQ(dev.status(due) & 0xE0, c.flag);
        EXPECT_EQ(dev.status(late) & 0xE0, c.flag);  // stays set
        jump(late);
        write(0x04, 0x80);
        EXPECT_EQ(status() & 0xE0, 0);  // reset by 80h
        // Still running: the next overflow sets it again.
        pc::Time next = started + ((reset - started) / period + 1) * period;
        // The division rounds 11.5 down to the 11 overflows already past, so next is the twelfth:
        // 960 us after the start for FFh on timer 1. The reset has not shifted the timer's beat.
        EXPECT_EQ(dev.status(next - 1) & 0xE0, 0);
        EXPECT_EQ(dev.status(next) & 0xE0, c.flag);
    }
}

TEST_F(Opl2DeviceTest, MaskedTimerSetsNoFlagAndStoppedTimerNeverFires) {
    pc::Opl2Device dev(m());
    write(0x02, 0xF0);
    write(0x03, 0xF0);
    write(0x04, 0x43);  // both started, timer 1 masked
    pc::Time t = m().now();
    // In these 5120 us timer 1, at 1280 us a round, would have expired four times, yet just the
    // flag of timer 2 may show.
    EXPECT_EQ(dev.status(t + pc::time_from_us(320 * 16)) & 0xE0, 0xA0);
    // A write with bit 7 clears the flags and leaves the timers running, so stopping them takes
    // the second write.
    write(0x04, 0x80);
    write(0x04, 0x00);  // both stopped
    EXPECT_EQ(dev.status(m().now() + pc::time_from_ms(1000)) & 0xE0, 0);
    EXPECT_EQ(status() & 0x1F, pc::opl2_status::kOpl2Id);
}

TEST_F(Opl2DeviceTest, NewTimerValueTakesEffectAfterTheCountUnderWay) {
    pc::Opl2Device dev(m());
    pc::Time started = 0;
    dev.set_write_observer([&](pc::Time t, std::uint8_t reg, std::uint8_t) {
        if (reg == 0x04) started = t;
    });
    write(0x02, 0x00);  // 256 x 80 us
    write(0x04, 0x01);
    write(0x02, 0xFF);  // 1 x 80 us, from the first reload on
    pc::Time first = started + pc::time_from_us(80 * 256);
    EXPECT_EQ(dev.status(first - 1) & 0x40, 0);
    EXPECT_EQ(dev.status(first) & 0x40, 0x40);
    jump(first + 1);
    // Clears the flag of the first, long count, so that the one seen 80 us after it can come from
    // nothing but the reloaded short count.
    write(0x04, 0x80);
    EXPECT_EQ(dev.status(first + pc::time_from_us(80)) & 0x40, 0x40);
}

TEST_F(Opl2DeviceTest, AdlibDetectionSequenceSeesTimer1) {
    pc::Opl2Device dev(m());
    // Both timers are masked first and then the flags cleared, which gives a known state whatever
    // ran before.
    write(0x04, 0x60);
    write(0x04, 0x80);
    EXPECT_EQ(status() & 0xE0, 0x00);
    write(0x02, 0xFF);
    // Starts timer 1 with timer 2 masked. At FFh it expires after 80 us, within the time the reads
    // below take.
    write(0x04, 0x21);
    for (int i = 0; i < 100; ++i) status();  // about 100 us of port reads
    EXPECT_EQ(status() & 0xE0, 0xC0);
    write(0x04, 0x60);
    write(0x04, 0x80);
    EXPECT_EQ(status() & 0xE0, 0x00);
}

TEST_F(Opl2DeviceTest, PollingTheStatusIdlesForwardToTheOverflow) {
    pc::Opl2Device dev(m());
    write(0x02, 0x00);
    write(0x04, 0x01);  // 20.48 ms
    pc::Time started = m().now();
    // The loop ends because status reads move the machine's time on. Waiting out 20480 us this way
    // must count as idling, and the overflow may be noticed at most 200 us late.
    while ((status() & 0x40) == 0) {
    }
    pc::Time waited = m().now() - started;
    EXPECT_GE(waited, pc::time_from_us(80 * 256));
    EXPECT_LT(waited, pc::time_from_us(80 * 256 + 200));
    EXPECT_GT(m().idle_waits(), 0u);
}

TEST_F(Opl2DeviceTest, WritesAreHeardFromTheirOwnSampleAndObserved) {
    pc::Opl2Device dev(m());
    std::vector<std::pair<pc::Time, std::uint8_t>> seen;
    dev.set_write_observer([&](pc::Time t, std::uint8_t reg, std::uint8_t) {
        seen.push_back({t, reg});
    });
    write(0x43, 0x00);
    write(0x63, 0xF0);
    write(0xA0, 0x44);
    jump(pc::time_from_ms(10));
    write(0xB0, 0x32);  // key on
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].second, 0xB0);
    std::int64_t key_sample = pc::sample_at(seen[3].first, pc::kOplNativeRate);
    // A write first renders the samples before it with the old register values, so the next one to
    // be made is the first that hears the key on.
    EXPECT_EQ(dev.next_sample(), key_sample);  // rendered up to the write
    jump(pc::time_from_ms(20));
    dev.render_to(m().now());
    std::vector<std::int16_t> out(dev.pending());
    ASSERT_EQ(dev.pull(out.data(), out.size()), out.size());
    EXPECT_EQ(dev.pending(), 0u);
    ASSERT_GT(out.size(), static_cast<std::size_t>(key_sample + 10));
    for (std::int64_t i = 0; i < key_sample; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0) << i;
    // No delay is allowed: the very sample in which the key was written must already differ from
    // silence.
    EXPECT_NE(out[static_cast<std::size_t>(key_sample)], 0);
}

TEST_F(Opl2DeviceTest, ReferenceCoreSwappedInGivesTheSameSamples) {
    // The same port traffic through the device with either core.
    auto run = [&](std::unique_ptr<pc::FmCore> core) {
        pc::Machine machine;
        // Makes the local machine the one that port writes reach; otherwise write() would address
        // the fixture's own machine.
        pc::CurrentMachine current(machine);
        pc::Opl2Device dev(machine, std::move(core));
        Stream s;
        s.patch(0, Patch{}).patch(3, Patch{});
        // The sample times of this stream are not used. The writes go out one after another and
        // take their times from the machine's clock.
        for (const Write& w : s.writes()) write(w.reg, w.value);
        for (int n = 0; n < 8; ++n) {
            machine.clock().jump_to(pc::time_from_us(3000 + n * 7013));
            write(static_cast<std::uint8_t>(0xA0 + (n & 3)),
                  static_cast<std::uint8_t>(0x40 + n * 9));
            write(static_cast<std::uint8_t>(0xB0 + (n & 3)),
                  static_cast<std::uint8_t>((n & 1) ? 0x11 : 0x31));
        }
        dev.render_to(pc::time_from_ms(70));
        std::vector<std::int16_t> out(dev.pending());
        dev.pull(out.data(), out.size());
        return out;
    };
    // With no core handed in, the device uses its own. The comparison that follows allows no
    // error, unlike the 50 dB of the cases above.
    auto ours = run(nullptr);
    auto ref = run(std::make_unique<NukedReference>());
    ASSERT_EQ(ours.size(), ref.size());
    EXPECT_EQ(ours, ref);
}

TEST_F(Opl2DeviceTest, UnpulledSamplesAreCappedAndCounted) {
    pc::Opl2Device dev(m());
    // A chip never written is silent: nothing is rendered, the count runs on.
    jump(pc::time_from_ms(500));
    dev.render_to(m().now());
    EXPECT_EQ(dev.pending(), 0u);
    EXPECT_EQ(dev.next_sample(), pc::sample_at(m().now(), pc::kOplNativeRate));
    // This first write ends the untouched state, so samples are made from here on and first is
    // where their count begins.
    write(0x20, 0x01);
    const std::int64_t first = dev.next_sample();
    jump(pc::time_from_ms(3000));
    dev.render_to(m().now());
    EXPECT_EQ(dev.pending(), pc::Opl2Device::kMaxPending);
    // The samples made since first are either still waiting or dropped, so taking off the full
    // buffer leaves the number dropped.
    EXPECT_EQ(dev.dropped(),
              static_cast<std::uint64_t>(dev.next_sample() - first) - pc::Opl2Device::kMaxPending);
    EXPECT_EQ(pc::inp(0x389), 0xFF);  // the data port is write-only
}

// Unheard, the chip keeps its timers and its count but renders nothing.
TEST_F(Opl2DeviceTest, UnheardChipRendersNothingAndKeepsItsTimers) {
    pc::Opl2Device dev(m());
    dev.set_heard(false);
    write(0x02, 0x00);
    write(0x04, 0x01);  // start timer 1
    write(0xB0, 0x32);  // key on
    jump(pc::time_from_ms(100));
    dev.render_to(m().now());
    // A key is on, so it is being unheard that keeps the buffer empty here, not a silent chip.
    EXPECT_EQ(dev.pending(), 0u);
    EXPECT_EQ(dev.next_sample(), pc::sample_at(m().now(), pc::kOplNativeRate));
    EXPECT_EQ(status() & 0xE0, 0xC0);  // timer 1 overflowed
    // Heard again with no render since, it goes on from the sample for now:
    // the stretch it was not heard is not rendered late.
    jump(pc::time_from_ms(300));
    dev.set_heard(true);
    EXPECT_EQ(dev.next_sample(), pc::sample_at(m().now(), pc::kOplNativeRate));
    dev.render_to(m().now() + pc::time_from_ms(10));
    // The count is a difference of two positions because 10 ms is about 497.16 samples: depending
    // on where the stretch starts it holds 497 or 498.
    EXPECT_EQ(dev.pending(),
              static_cast<std::size_t>(
                  pc::sample_at(m().now() + pc::time_from_ms(10), pc::kOplNativeRate) -
                  pc::sample_at(m().now(), pc::kOplNativeRate)));
}

}  // namespace

// The card's output is AC-coupled: a one-sided waveform (half-sine, abs-sine)
// gives the chip's samples a steady offset, which the source no longer
// carries once the coupling settled, while the tone itself passes.
TEST_F(Opl2DeviceTest, SourceTakesTheOffsetOfOneSidedWaveformsOut) {
    for (std::uint8_t wave : {1, 2}) {
        SCOPED_TRACE(int(wave));
        pc::Machine machine;
        pc::CurrentMachine current(machine);
        pc::Opl2Device dev(machine);
        host::Opl2Source source(dev);
        Patch p;
        p.wave[0] = p.wave[1] = wave;
        p.attack[0] = p.attack[1] = 0xF0;  // no decay: a steady tone
        Stream s;
        s.at(0, 0x01, 0x20).patch(0, p).note(0, 0x244, 4, 0, -1);
        for (const Write& w : s.writes()) write(w.reg, w.value);
        std::vector<std::int16_t> out;
        // Rendering goes on in 300 steps of 5 ms that append to the same vector; the size check
        // after it shows that none is lost or doubled at the joins.
        for (int ms = 5; ms <= 1500; ms += 5) source.render_until(pc::time_from_ms(ms), out);
        ASSERT_EQ(static_cast<std::int64_t>(out.size()),
                  pc::sample_at(pc::time_from_ms(1500), pc::kOplNativeRate));
        // The last half second, a whole number of the tone's periods or near.
        const std::size_t from = out.size() / 3 * 2;
        // The mean over the last third measures the remaining offset. The first second is left out
        // because the coupling needs time to settle.
        double sum = 0;
        int peak = 0;
        for (std::size_t i = from; i < out.size(); ++i) {
            sum += out[i];
            peak = std::max(peak, std::abs(int(out[i])));
        }
        // Guards the next check: a source that removed the tone along with the offset would have a
        // mean of zero too.
        EXPECT_GT(peak, 2000);
        // The mean may be at most 1 % of the peak, so below 20 for a peak of 2000. Some remainder
        // is allowed because the stretch need not hold a whole number of periods.
        EXPECT_LT(std::fabs(sum / static_cast<double>(out.size() - from)), 0.01 * peak);
    }
}
