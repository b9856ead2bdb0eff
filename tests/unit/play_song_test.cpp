// A real song end to end below the panel: one of Debian's openttd-openmsx
// files loaded with song_load, in conventional and in extended memory, and
// played by the sequencer through each of the four output devices on a fresh
// PC in virtual time. What reaches the device is compared, tick by tick, with
// what the loaded event list says: the first event goes out on the first fast
// tick, and event i at the tick of event i - 1 plus its delay[0].
//   - MIDI (Sound Blaster DSP, MPU-401): exactly the bytes of the events of
//     each tick, in list order.
//   - FM: a key-on for every note-on of channels 0..8 at its tick, at the
//     note's pitch; key-offs and patch loads only at ticks of the notes that
//     cause them; no register write at any other tick.
//   - Speaker: each change of tone or gate at the tick of the selected
//     channel's note that causes it, at that note's pitch.
// Every timer interrupt is counted by a wrapper around the device's routine,
// so each output is placed in its tick; the ticks themselves must fall one
// fast period apart in machine time.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "pc/hw/mpu401.h"
#include "pc/hw/opl2_device.h"
#include "pc/hw/speaker.h"
#include "play_sequencer_fixture.h"
#include "song/smf_reader.h"
#include "song/song_loader.h"
#include "song/xms_store.h"
#include "song_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOpenMsx = "/usr/share/games/openttd/baseset/openmsx";
// Eight channels busy from the start, and small enough for conventional
// memory.
constexpr const char* kPreferredSong = "modern_motion.mid";

fs::path real_song() {
    fs::path preferred = fs::path(kOpenMsx) / kPreferredSong;
    if (fs::exists(preferred)) return preferred;
    std::vector<fs::path> all;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kOpenMsx, ec))
        if (e.path().extension() == ".mid") all.push_back(e.path());
    std::sort(all.begin(), all.end());
    return all.empty() ? fs::path() : all.front();
}

// One event of the loaded list with the tick it is due at (1 = first tick).
struct Due {
    std::int64_t tick;
    song_event event;
};

// Output seen at a device: the tick it fell in and its machine time.
struct Seen {
    std::int64_t tick;
    pc::Time t;
    std::uint32_t a, b;  // MIDI: byte; OPL: register, value; speaker: divisor, on
};

// The tick count and times of the timer interrupts, kept by the wrapper.
std::int64_t g_ticks = 0;
std::vector<pc::Time>* g_tick_times = nullptr;
pc::Isr g_routine = nullptr;

void counting_isr() {
    ++g_ticks;
    g_tick_times->push_back(pc::Machine::current()->now());
    g_routine();
}

struct Case {
    const char* name;
    unsigned device;
    bool xms;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class PlaySong : protected testing_song::Folders,
                 public testing_pc::SequencerTest,
                 public ::testing::WithParamInterface<Case> {
  protected:
    PlaySong() : SequencerTest(testing_song::song_config(root_.path().string())) {
        smf_reset();
        song_loader_reset();
        xms_store_reset();
        g_ticks = 0;
        g_tick_times = &tick_times_;
    }
    ~PlaySong() override {
        song_free();
        g_tick_times = nullptr;
        g_routine = nullptr;
    }

    // Loads the song in the case's memory mode; the events with their ticks.
    std::vector<Due> load_song(const fs::path& song, bool xms_mode) {
        fs::copy_file(song, root_.path() / "SONG.MID", fs::copy_options::overwrite_existing);
        xms_setup(xms_mode ? 1 : 0);
        EXPECT_EQ(xms_in_use, xms_mode ? 1 : 0);
        std::uint16_t rows = 0;
        std::uint8_t channels = 0;
        EXPECT_EQ(song_load("SONG.MID", &rows, &channels, 0), kSongLoaded) << song;
        std::vector<Due> out;
        std::int64_t tick = 1;
        auto add = [&](const song_event& e) {
            if (!out.empty()) tick += e.delay[0];
            out.push_back({tick, e});
        };
        if (xms_in_use != 0) {
            song_event e{};
            for (std::uint32_t i = 0; i < event_count; ++i) {
                EXPECT_EQ(xms_read_record(i, &e), 0);
                add(e);
            }
        } else {
            for (event_node* n = event_list_head; n != nullptr; n = event_node_next(n))
                add(n->event);
        }
        EXPECT_EQ(out.size(), event_count);
        return out;
    }

    // Installs the sequencer with the counting wrapper on INT 8, plays for
    // dt of machine time and removes it.
    void play(pc::Time dt) {
        sequencer_install();
        g_routine = timer_isr_for_device(device_number);
        pc::setvect(8, counting_isr);
        seen_.clear();
        recording_ = true;
        run_for(dt);
        ticks_played_ = g_ticks;
        // The speaker reports a change once its burst of writes is over.
        run_for(pc::time_from_ms(1));
        recording_ = false;
        playing = 0;
        sequencer_remove();
        tick_times_.resize(static_cast<std::size_t>(ticks_played_));
        std::erase_if(seen_, [&](const Seen& s) { return s.tick > ticks_played_; });
    }

    void note(pc::Time t, std::uint32_t a, std::uint32_t b) {
        if (recording_) seen_.push_back({g_ticks, t, a, b});
    }

    // The events due within the ticks played.
    std::vector<Due> due_played(const std::vector<Due>& all) const {
        std::vector<Due> out;
        for (const Due& d : all)
            if (d.tick <= ticks_played_) out.push_back(d);
        return out;
    }

    // Timer interrupts on a grid one fast period apart: each taken within
    // 100 us of its place, unless the tick before still had output going
    // out at that time (a tick's events all go out in its interrupt, so a
    // busy tick delays the next one); and no output before its tick.
    void check_tick_times() {
        ASSERT_EQ(static_cast<std::int64_t>(tick_times_.size()), ticks_played_);
        ASSERT_GT(ticks_played_, 1000);
        const pc::Time period = fast_period();
        const pc::Time slack = pc::time_from_us(100);
        std::vector<pc::Time> last_output(tick_times_.size() + 1, 0);
        for (const Seen& s : seen_) {
            ASSERT_GE(s.tick, 1);
            ASSERT_GE(s.t, tick_times_[static_cast<std::size_t>(s.tick - 1)]) << "tick " << s.tick;
            last_output[static_cast<std::size_t>(s.tick)] = s.t;
        }
        pc::Time base = tick_times_[0];
        for (std::size_t n = 0; n < tick_times_.size(); ++n)
            base = std::min(base, tick_times_[n] - static_cast<pc::Time>(n) * period);
        int held = 0;
        for (std::size_t n = 0; n < tick_times_.size(); ++n) {
            pc::Time grid = base + static_cast<pc::Time>(n) * period;
            pc::Time late = tick_times_[n] - grid;
            if (late <= slack) continue;
            ++held;
            ASSERT_GT(last_output[n] + slack, grid) << "tick " << n + 1 << " late by " << late;
        }
        // Held ticks are the exception.
        EXPECT_LT(held, ticks_played_ / 20);
    }

    std::vector<pc::Time> tick_times_;
    std::int64_t ticks_played_ = 0;
    std::vector<Seen> seen_;
    bool recording_ = false;
};

// The MIDI note a frequency is, as a real number (69 = 440 Hz).
double midi_pitch(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

bool is_note_on(const song_event& e) {
    return (song_event_status(e) & 0xF0) == 0x90 && song_event_data2(e) != 0;
}
bool is_note_off(const song_event& e) {
    std::uint8_t kind = song_event_status(e) & 0xF0;
    return kind == 0x80 || (kind == 0x90 && song_event_data2(e) == 0);
}
int channel_of(const song_event& e) {
    return song_event_status(e) & 0x0F;
}

void check_midi(const std::vector<Due>& due, const std::vector<Seen>& seen) {
    std::vector<std::pair<std::int64_t, std::uint32_t>> want, got;
    for (const Due& d : due)
        for (int i = d.event.length - 1; i >= 0; --i) want.emplace_back(d.tick, d.event.message[i]);
    for (const Seen& s : seen) got.emplace_back(s.tick, s.a);
    ASSERT_GT(want.size(), 1000u);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "byte " << i << " (tick, byte)";
}

void check_fm(const std::vector<Due>& due, const std::vector<Seen>& seen) {
    struct Tick {
        std::vector<int> notes_on;  // in list order
        int notes_off = 0;
    };
    std::map<std::int64_t, Tick> want;
    for (const Due& d : due) {
        if (channel_of(d.event) >= kFmVoices) continue;
        if (is_note_on(d.event)) want[d.tick].notes_on.push_back(song_event_data1(d.event));
        if (is_note_off(d.event)) ++want[d.tick].notes_off;
    }
    struct Got {
        std::vector<double> key_on_pitches;
        int key_offs = 0;
        int writes = 0;
    };
    std::map<std::int64_t, Got> got;
    std::uint8_t fnumber_low[kFmVoices] = {};
    for (const Seen& s : seen) {
        Got& g = got[s.tick];
        ++g.writes;
        if (s.a >= 0xA0 && s.a <= 0xA8) fnumber_low[s.a - 0xA0] = static_cast<std::uint8_t>(s.b);
        if (s.a < 0xB0 || s.a > 0xB8) continue;
        if ((s.b & 0x20) == 0) {
            ++g.key_offs;
            continue;
        }
        // F-number and block to hertz on the chip's 49 716 Hz clock.
        int fnumber = fnumber_low[s.a - 0xB0] | ((s.b & 0x03) << 8);
        int block = (s.b >> 2) & 0x07;
        g.key_on_pitches.push_back(midi_pitch(fnumber * 49716.0 / std::ldexp(1.0, 20 - block)));
    }
    int key_ons = 0;
    // The bank's F-number table puts every note the same distance from its
    // MIDI pitch; that distance is taken from the first key-on.
    double offset = NAN;
    for (const auto& [tick, g] : got) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        auto w = want.find(tick);
        ASSERT_NE(w, want.end()) << g.writes << " OPL writes at a tick without FM notes";
        const Tick& t = w->second;
        ASSERT_EQ(g.key_on_pitches.size(), t.notes_on.size());
        EXPECT_LE(g.key_offs, t.notes_off + static_cast<int>(t.notes_on.size()));
        if (g.key_offs > 0) {
            EXPECT_TRUE(t.notes_off > 0 || !t.notes_on.empty());
        }
        for (std::size_t i = 0; i < t.notes_on.size(); ++i) {
            ++key_ons;
            if (t.notes_on[i] >= 96) continue;  // the block wraps above the top octave
            double d = g.key_on_pitches[i] - t.notes_on[i];
            if (std::isnan(offset)) offset = d;
            EXPECT_NEAR(d, offset, 0.1) << "note " << t.notes_on[i];
        }
    }
    // Every tick with a note-on did write its key-on.
    for (const auto& [tick, t] : want)
        if (!t.notes_on.empty()) {
            EXPECT_TRUE(got.count(tick)) << "tick " << tick;
        }
    EXPECT_GT(key_ons, 500);
}

void check_speaker(const std::vector<Due>& due, const std::vector<Seen>& seen, int channel) {
    // The speaker's state after each tick of the selected channel's notes:
    // the last note event of the tick decides (note-off of any note: off).
    std::map<std::int64_t, std::pair<int, bool>> after;  // tick -> (note, on)
    int note = -1;
    bool on = false;
    for (const Due& d : due) {
        if (channel_of(d.event) != channel) continue;
        if (is_note_on(d.event)) {
            note = song_event_data1(d.event);
            on = true;
        } else if (is_note_off(d.event)) {
            on = false;
        } else {
            continue;
        }
        after[d.tick] = {note, on};
    }
    // Each tick whose end state differs from the state reported last must
    // show one report of that state.
    std::vector<std::tuple<std::int64_t, int, bool>> want;
    int reported_note = -1;
    bool reported_on = false;
    for (const auto& [tick, state] : after) {
        auto [n, o] = state;
        if (o == reported_on && (!o || n == reported_note)) continue;
        want.emplace_back(tick, n, o);
        reported_on = o;
        if (o) reported_note = n;
    }
    ASSERT_GT(want.size(), 100u);
    ASSERT_EQ(seen.size(), want.size());
    double offset = NAN;
    for (std::size_t i = 0; i < want.size(); ++i) {
        auto [tick, n, o] = want[i];
        SCOPED_TRACE("change " + std::to_string(i) + " at tick " + std::to_string(tick));
        ASSERT_EQ(seen[i].tick, tick);
        ASSERT_EQ(seen[i].b != 0, o);
        if (!o || n > 100) continue;  // divisors of the top notes are too coarse
        // Every note at the same distance from its MIDI pitch, within the
        // truncation of frequency and divisor.
        double d = midi_pitch(static_cast<double>(kSpeakerPitHz) / seen[i].a) - n;
        if (std::isnan(offset)) offset = d;
        EXPECT_NEAR(d, offset, 0.25) << "note " << n << " divisor " << seen[i].a;
    }
}

TEST_P(PlaySong, RealSongReachesTheDeviceAtTheTicksOfItsEvents) {
    const Case& c = GetParam();
    fs::path song = real_song();
    if (song.empty()) GTEST_SKIP() << "openttd-openmsx missing";
    std::vector<Due> all = load_song(song, c.xms);
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(all.size(), 2000u);

    device_number = static_cast<std::uint16_t>(c.device);
    switch (c.device) {
        case 0:
            ASSERT_EQ(sb_detect(), 1);
            m().sb_dsp()->midi_out().connect([this](pc::Time t, std::uint8_t b) { note(t, b, 0); });
            break;
        case 1:
            fm_init();
            fm_reset_voices();
            m().opl2().set_write_observer(
                [this](pc::Time t, std::uint8_t r, std::uint8_t v) { note(t, r, v); });
            break;
        case 2: {
            // The channel with the most note-ons.
            int count[16] = {};
            for (const Due& d : all)
                if (is_note_on(d.event)) ++count[channel_of(d.event)];
            selected_channel =
                static_cast<std::uint16_t>(std::max_element(count, count + 16) - count);
            m().speaker().set_observer(
                [this](pc::Time t, std::uint32_t div, bool on) { note(t, div, on ? 1 : 0); });
            break;
        }
        case 3:
            ASSERT_NE(mpu_init(), 0);
            m().mpu401()->midi_out().connect([this](pc::Time t, std::uint8_t b) { note(t, b, 0); });
            break;
    }
    // A minute of music; in extended memory that crosses the first window
    // boundary of the store (record 1260).
    play(seconds(60));
    std::vector<Due> due = due_played(all);
    if (c.xms) {
        EXPECT_GT(due.size(), std::size_t{kXmsRecordsPerWindow});
    }
    EXPECT_LT(due.size(), all.size());
    check_tick_times();
    switch (c.device) {
        case 0:
        case 3:
            check_midi(due, seen_);
            break;
        case 1:
            check_fm(due, seen_);
            break;
        case 2:
            check_speaker(due, seen_, selected_channel);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FourDevicesTwoMemories, PlaySong,
    ::testing::Values(Case{"SbMidiConventional", 0, false}, Case{"SbMidiXms", 0, true},
                      Case{"FmConventional", 1, false}, Case{"FmXms", 1, true},
                      Case{"SpeakerConventional", 2, false}, Case{"SpeakerXms", 2, true},
                      Case{"MpuConventional", 3, false}, Case{"MpuXms", 3, true}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
