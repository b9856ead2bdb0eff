// The MIDI side of a run as the host main builds it: each back end that
// cannot open says so once and MIDI out goes nowhere; both cards' output
// reaches the back end, each card's bytes parsed on their own; closing
// finishes a recording; MIDI input reaches both cards.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/audio_source.h"
#include "host/midi/midi_in.h"
#include "host/midi/midi_port_out.h"
#include "host/midi/midi_setup.h"
#include "host/midi/midi_synth.h"
#include "machine_fixture.h"
#include "pc/hw/mpu401.h"
#include "pc/hw/sb_dsp.h"
#include "smf_reader.h"
#include "temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using host::MidiOutKind;

// The stream is a temporary, so the file is flushed and closed when the statement ends and a back
// end can open it straight away.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Sessions are locals of the tests, so they end before the scratch folder, the warnings and the
// machine they use. Keep it that way: the warn callback set in start() holds a pointer to this
// fixture.
class MidiSetupTest : public testing_pc::MachineTest {
  protected:
    std::unique_ptr<host::MidiSession> start(const host::Settings& s,
                                             std::vector<std::string> soundfonts = {}) {
        host::MidiSetupOptions opt;
        opt.soundfont_paths = std::move(soundfonts);
        opt.warn = [this](const std::string& text) { warnings_.push_back(text); };
        return host::start_midi(m(), s, opt);
    }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

    testing_pc::TempDir dir_;
    std::vector<std::string> warnings_;
};

// A failed back end must not stop the run: start_midi still returns a session, but one whose
// output kind has become none and which offers no sound source.
TEST_F(MidiSetupTest, BackEndThatCannotOpenSaysWhyOnceAndMidiOutGoesNowhere) {
    write_file(path("not.sf2"), "not a SoundFont");
    struct Case {
        const char* what;
        MidiOutKind kind;
        std::string target;
        std::string soundfont;                // ZELTAN_SOUNDFONT
        std::vector<std::string> soundfonts;  // the system's, searched without it
        std::vector<std::string> said;        // parts of the message
    };
    // The failures come at different stages. gone.sf2 is never created, so the search finds
    // nothing; not.sf2 exists but holds plain text, so loading it fails; the folder named no is
    // never made, so the recording cannot be created.
    std::vector<Case> cases = {
        {"no SoundFont installed",
         MidiOutKind::synth,
         "",
         "",
         {path("gone.sf2")},
         {"MIDI out synth: no SoundFont found", path("gone.sf2"), "ZELTAN_SOUNDFONT",
          "goes nowhere"}},
        {"not a SoundFont",
         MidiOutKind::synth,
         "",
         path("not.sf2"),
         {},
         {"MIDI out synth: cannot load the SoundFont " + path("not.sf2"), "goes nowhere"}},
        {"recording in a missing folder",
         MidiOutKind::smf,
         path("no/out.mid"),
         "",
         {},
         {"MIDI out smf:" + path("no/out.mid") + ": cannot create", "goes nowhere"}},
        {"no such port",
         MidiOutKind::port,
         "zeltan-no-such-port",
         "",
         {},
         {"MIDI out port:zeltan-no-such-port: ", "goes nowhere"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All the cases share the fixture's list, so it is emptied for the count of one below to
        // cover this case alone.
        warnings_.clear();
        host::Settings s;
        s.midi_out = c.kind;
        s.midi_out_target = c.target;
        s.soundfont = c.soundfont;
        auto session = start(s, c.soundfonts);
        EXPECT_EQ(session->out_kind(), MidiOutKind::none);
        EXPECT_EQ(session->audio_source(), nullptr);
        ASSERT_EQ(warnings_.size(), 1u);
        for (const std::string& part : c.said) {
            EXPECT_NE(warnings_[0].find(part), std::string::npos) << warnings_[0];
        }
        // The cards still send (to the trace and any other listener).
        m().mpu401()->midi_out().send(m().now(), 0x90);
        // Closing is part of the check: neither the byte just sent nor the end of the session may
        // add a second message.
        session.reset();
        EXPECT_EQ(warnings_.size(), 1u) << "nothing more at the end";
    }
}

TEST_F(MidiSetupTest, BothCardsAreRecordedEachParsedOnItsOwnAndTheFileEndsAtClose) {
    host::Settings s;
    s.midi_out = MidiOutKind::smf;
    s.midi_out_target = path("both.mid");
    auto session = start(s);
    ASSERT_EQ(session->out_kind(), MidiOutKind::smf);
    EXPECT_TRUE(warnings_.empty());
    pc::MidiOut& mpu = m().mpu401()->midi_out();
    pc::MidiOut& sb = m().sb_dsp()->midi_out();
    // Interleaved byte by byte: a shared parser would mix the two messages.
    auto at = [](int ms) { return pc::time_from_ms(ms); };
    // The bytes of two messages alternate. The DSP's C1 05 is complete at 13 ms and the MPU-401's
    // 90 3C 7F at 14 ms, so the recording holds the DSP's message first although the other one
    // started earlier.
    mpu.send(at(10), 0x90);
    sb.send(at(11), 0xC1);
    mpu.send(at(12), 0x3C);
    sb.send(at(13), 0x05);
    mpu.send(at(14), 0x7F);
    sb.send(at(15), 0x91);  // cut off by the end of the run
    // The file is read only after this, since closing the session writes out the unfinished 0x91
    // and the end of the track.
    session.reset();

    testing_pc::SmfFile f = testing_pc::read_smf(path("both.mid"));
    ASSERT_EQ(f.error, "");
    EXPECT_TRUE(f.ended);
    ASSERT_EQ(f.events.size(), 5u);  // tempo, 3 messages, end of track
    EXPECT_EQ(f.events[1].data, (Bytes{0xC1, 0x05}));
    // A message is stamped with the time of its last byte, at two ticks per millisecond: 13 ms
    // gives 26, and 14 ms gives 28 for the next one.
    EXPECT_EQ(f.events[1].tick, 26);
    EXPECT_EQ(f.events[2].data, (Bytes{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(f.events[2].tick, 28);
    // A lone status byte is not a whole MIDI message, so it is kept as an F7 event, the standard
    // MIDI file's form for raw bytes.
    EXPECT_EQ(f.events[3].kind, 0xF7);
    EXPECT_EQ(f.events[3].data, (Bytes{0x91}));
}

TEST_F(MidiSetupTest, SynthIsTheSoundSourceOfBothCards) {
    // Without a SoundFont the synth cannot open and the kind would fall back to none, so a PC that
    // has none skips the test instead of failing it.
    if (host::find_soundfont(host::default_soundfont_paths()).empty()) {
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
    host::Settings s;  // synth is the default
    auto session = start(s);
    ASSERT_EQ(session->out_kind(), MidiOutKind::synth) << testing::PrintToString(warnings_);
    host::AudioSource* src = session->audio_source();
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->rate(), 48000);
    for (pc::MidiOut* out : {&m().mpu401()->midi_out(), &m().sb_dsp()->midi_out()}) {
        std::vector<std::int16_t> samples;
        // Renders up to the present first, so that with the clear() below the peak is measured
        // only on sound made after the note starts.
        src->render_until(m().now(), samples);
        for (std::uint8_t b : {0x90, 0x40, 0x7F}) out->send(m().now(), b);
        run_for(seconds(0.2));
        samples.clear();
        src->render_until(m().now(), samples);
        int peak = 0;
        // Widening to int first keeps the absolute value of -32768 in range.
        for (std::int16_t v : samples) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 500);  // -36 dBFS: sounding, with any GM SoundFont
        // Releases the key so that the first card's note is not still held while the second card
        // is measured.
        for (std::uint8_t b : {0x80, 0x40, 0x00}) out->send(m().now(), b);
    }
}

// The synth starts loading when the program first looks for a MIDI card,
// and not before: a program on the FM chip never loads the SoundFont.
TEST_F(MidiSetupTest, SynthLoadsAheadWhenTheProgramFirstTouchesAMidiCard) {
    if (host::find_soundfont(host::default_soundfont_paths()).empty()) {
        GTEST_SKIP() << "no General MIDI SoundFont installed";
    }
    struct Case {
        const char* name;
        std::uint16_t port;
    };
    // Loading starts only once per session, so each port gets a new machine and session; otherwise
    // the second case would find the load already started by the first.
    for (Case c : {Case{"MPU-401 status", 0x331}, Case{"DSP write status", 0x22C}}) {
        SCOPED_TRACE(c.name);
        pc::Machine machine;
        // inp and outp take no machine argument and act on the current one, so this machine has to
        // replace the fixture's before the ports are used.
        pc::CurrentMachine current(machine);
        auto session = host::start_midi(machine, host::Settings{});
        auto* synth = dynamic_cast<host::MidiSynth*>(session->audio_source());
        ASSERT_NE(synth, nullptr);
        pc::outp(0x388, 0x20);  // the FM chip's ports
        pc::inp(0x388);
        EXPECT_FALSE(synth->load_started());
        // A single read is enough to count as looking for the card; nothing has to be written or
        // sent.
        pc::inp(c.port);
        EXPECT_TRUE(synth->load_started());
        session.reset();  // waits for the worker
    }
}

TEST_F(MidiSetupTest, MidiInputReachesBothCardsInTheirInputModes) {
    // The acknowledge has to be read off the data port before any input arrives, or it would stand
    // in front of 90 3C 7F in the bytes collected below.
    pc::outp(0x331, 0x3F);                            // MPU-401: UART mode
    while (!(pc::inp(0x331) & 0x80)) pc::inp(0x330);  // its acknowledge
    pc::outp(0x22C, 0x34);                            // DSP: MIDI UART, polling
    host::deliver_midi_input(m(), {0x90, 0x3C, 0x7F});
    // At the MIDI rate of 31250 baud a byte takes 320 microseconds, so three need about 1 ms of
    // machine time and 10 ms leaves ample room.
    run_for(seconds(0.01));
    Bytes mpu, sb;
    while (!(pc::inp(0x331) & 0x80)) mpu.push_back(pc::inp(0x330));
    while (pc::inp(0x22E) & 0x80) sb.push_back(pc::inp(0x22A));
    // Both cards get the full message, not a share of it. The loops above test bit 7 in opposite
    // senses: on the MPU-401 a set bit means nothing to read, on the DSP it means a byte is
    // waiting.
    EXPECT_EQ(mpu, (Bytes{0x90, 0x3C, 0x7F}));
    EXPECT_EQ(sb, (Bytes{0x90, 0x3C, 0x7F}));
}

TEST_F(MidiSetupTest, MidiInPortThatCannotOpenSaysWhyAndTheRunGoesOn) {
    host::Settings s;
    // With output switched off, the one warning expected below can only come from the input side.
    s.midi_out = MidiOutKind::none;
    s.midi_in = host::MidiInKind::port;
    s.midi_in_port = "zeltan-no-such-port";
    auto session = start(s);
    EXPECT_FALSE(session->has_midi_in());
    ASSERT_EQ(warnings_.size(), 1u);
    // rfind with position 0 matches only at the start, so the message has to begin with the port
    // asked for.
    EXPECT_EQ(warnings_[0].rfind("MIDI in port:zeltan-no-such-port: ", 0), 0u) << warnings_[0];
    EXPECT_NE(warnings_[0].find("no MIDI input"), std::string::npos) << warnings_[0];
}

TEST(MidiPortNamesTest, FirstPortContainingTheNameWithoutRegardToCase) {
    std::vector<std::string> ports = {"Midi Through:Midi Through Port-0 14:0",
                                      "FLUID Synth (123):Synth input port 128:0",
                                      "USB Midi:USB Midi MIDI 1 20:0"};
    struct Case {
        std::string wanted;
        int index;
    };
    // Where several ports match, the lowest index wins: midi is in both 0 and 2 and gives 0. The
    // match may fall anywhere in the name, even in the numbers at its end, as 20:0 does, and an
    // empty name matches the first port.
    for (Case c : {Case{"through", 0}, Case{"fluid", 1}, Case{"MIDI 1", 2}, Case{"midi", 0},
                   Case{"20:0", 2}, Case{"", 0}, Case{"yamaha", -1}}) {
        EXPECT_EQ(host::find_midi_port(ports, c.wanted), c.index) << c.wanted;
    }
    // With no ports even the empty name finds nothing, so the result must be checked for -1 before
    // it is used as an index.
    EXPECT_EQ(host::find_midi_port({}, ""), -1);
    std::string none = host::no_midi_port_message({}, "usb");
    EXPECT_NE(none.find("there are none"), std::string::npos) << none;
    std::string listed = host::no_midi_port_message(ports, "yamaha");
    for (const std::string& p : ports) EXPECT_NE(listed.find(p), std::string::npos) << listed;
}

}  // namespace
