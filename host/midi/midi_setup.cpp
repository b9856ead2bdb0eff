/*
 * Turns the MIDI settings of a run into a live session. An opener from the back end table fills an
 * OpenedOut, and start_midi moves its parts into the session or falls back to `none`. From then on
 * each card's bytes go through a MidiStream of their own into the one shared sink. Closing takes
 * this apart in a fixed order: the input, the card hooks, the parsers, then the back end itself.
 */
#include "host/midi/midi_setup.h"

#include <cstdio>

#include "host/audio/audio_source.h"
#include "host/midi/midi_in.h"
#include "host/midi/midi_port_out.h"
#include "host/midi/midi_stream.h"
#include "host/midi/midi_synth.h"
#include "host/midi/smf_recorder.h"
#include "pc/hw/mpu401.h"
#include "pc/hw/sb_dsp.h"
#include "pc/machine.h"

namespace host {

namespace {

// What opening a back end gives: the sink the cards' messages go to, the
// sound source when it makes sound, and how to finish it at the end.
struct OpenedOut {
    std::unique_ptr<MidiMessageSink> sink;
    AudioSource* audio = nullptr;
    // The synth's and the recorder's functions hold a raw pointer to the sink, so they may be
    // called only while the sink is alive.
    std::function<std::string()> finish;
    // Gets the back end ready when the program first looks for its card.
    std::function<void()> prepare;
};

struct OutRequest {
    const Settings& settings;
    const MidiSetupOptions& options;
};

using OutOpener = bool (*)(const OutRequest& request, OpenedOut& opened, std::string& why);

bool open_synth(const OutRequest& r, OpenedOut& opened, std::string& why) {
    std::vector<std::string> candidates;
    // A SoundFont named in the settings is the sole candidate: if it is no regular file the open
    // fails, and the other lists are not tried.
    if (!r.settings.soundfont.empty()) {
        candidates = {r.settings.soundfont};
    } else if (!r.options.soundfont_paths.empty()) {
        candidates = r.options.soundfont_paths;
    } else {
        candidates = default_soundfont_paths();
    }
    std::string soundfont = find_soundfont(candidates);
    if (soundfont.empty()) {
        why = "no SoundFont found (looked for";
        // Puts a space before the first name and a comma before the others: a.sf2 and b.sf2 give
        // "looked for a.sf2, b.sf2".
        for (std::size_t i = 0; i < candidates.size(); ++i) why += (i ? ", " : " ") + candidates[i];
        why += "; ZELTAN_SOUNDFONT names another)";
        return false;
    }
    auto synth = MidiSynth::open(soundfont, r.options.synth_rate, why);
    if (!synth) return false;
    // The SoundFont loads with the first message; a load that failed is
    // reported at the end.
    MidiSynth* raw = synth.get();
    opened.finish = [raw] { return raw->error(); };
    opened.prepare = [raw] { raw->prepare(); };
    // Must come before the move, which leaves synth null; sink then owns the object that audio
    // points to.
    opened.audio = synth.get();
    opened.sink = std::move(synth);
    return true;
}

bool open_port(const OutRequest& r, OpenedOut& opened, std::string& why) {
    auto port = MidiPortOut::open(r.settings.midi_out_target, why);
    if (!port) return false;
    opened.sink = std::move(port);
    return true;
}

bool open_smf(const OutRequest& r, OpenedOut& opened, std::string& why) {
    auto rec = std::make_unique<SmfRecorder>(r.settings.midi_out_target);
    if (!rec->ok()) {
        why = rec->error();
        return false;
    }
    SmfRecorder* raw = rec.get();
    opened.finish = [raw] { return raw->close() ? std::string() : raw->error(); };
    opened.sink = std::move(rec);
    return true;
}

// Leaves sink empty, which keeps start_midi from connecting the cards.
bool open_none(const OutRequest&, OpenedOut&, std::string&) {
    return true;
}

struct OutBackend {
    MidiOutKind kind;
    const char* name;
    OutOpener open;
};

// The MIDI out back ends by name; one that cannot open falls back to the
// last, which always opens.
constexpr OutBackend kOutBackends[] = {
    {MidiOutKind::synth, "synth", open_synth},
    {MidiOutKind::port, "port", open_port},
    {MidiOutKind::smf, "smf", open_smf},
    {MidiOutKind::none, "none", open_none},
};

const OutBackend& backend(MidiOutKind kind) {
    for (const OutBackend& b : kOutBackends) {
        if (b.kind == kind) return b;
    }
    // A kind with no entry in the table gets the last one too, so `none` must stay at the end.
    return kOutBackends[std::size(kOutBackends) - 1];
}

std::string label(MidiOutKind kind, const std::string& target) {
    std::string l = midi_out_name(kind);
    if (kind == MidiOutKind::port || kind == MidiOutKind::smf) l += ":" + target;
    return l;
}

}  // namespace

const char* midi_out_name(MidiOutKind kind) {
    return backend(kind).name;
}

std::unique_ptr<MidiSession> start_midi(pc::Machine& m, const Settings& settings,
                                        const MidiSetupOptions& options) {
    std::unique_ptr<MidiSession> s(new MidiSession(m));
    s->warn_ = options.warn ? options.warn : [](const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
    };

    OutRequest request{settings, options};
    OpenedOut opened;
    std::string why;
    MidiOutKind kind = settings.midi_out;
    if (!backend(kind).open(request, opened, why)) {
        s->warn_("MIDI out " + label(kind, settings.midi_out_target) + ": " + why +
                 "; MIDI out goes nowhere");
        // Must come before kind is overwritten, as it tests the back end that was asked for.
        s->recording_failed_ = kind == MidiOutKind::smf;
        kind = MidiOutKind::none;
        opened = {};
    }
    s->out_kind_ = kind;
    s->out_label_ = label(kind, settings.midi_out_target);
    s->sink_ = std::move(opened.sink);
    s->audio_ = opened.audio;
    s->finish_ = std::move(opened.finish);
    s->prepare_ = std::move(opened.prepare);
    // connect_cards() uses sink_ and prepare_, so both are set first.
    if (s->sink_) s->connect_cards();

    if (settings.midi_in == MidiInKind::port) {
        s->in_ = MidiIn::open(m, settings.midi_in_port, why);
        if (!s->in_)
            s->warn_("MIDI in port:" + settings.midi_in_port + ": " + why + "; no MIDI input");
    }
    return s;
}

void MidiSession::connect_cards() {
    auto connect = [this](pc::MidiOut& out) {
        MidiMessageSink* sink = sink_.get();
        auto stream = std::make_unique<MidiStream>(
            [sink](const MidiMessage& msg) { sink->midi_message(msg); });
        // Still good after the move into streams_: the vector owns the parser by pointer, so its
        // growth does not move the parser itself.
        MidiStream* raw = stream.get();
        streams_.push_back(std::move(stream));
        pc::MidiOut::Id id = out.connect([raw](pc::Time t, std::uint8_t b) { raw->feed(t, b); });
        // Holds a reference to the card's output, so the machine must outlive the session.
        disconnect_.push_back([&out, id] { out.disconnect(id); });
    };
    for (pc::MidiPort* card :
         {static_cast<pc::MidiPort*>(m_.sb_dsp()), static_cast<pc::MidiPort*>(m_.mpu401())}) {
        if (!card) continue;
        connect(card->midi_out());
        if (!prepare_) continue;
        // With both cards present prepare_ may run twice; MidiSynth::prepare() returns at once the
        // second time.
        card->on_first_access(prepare_);
        disconnect_.push_back([card] { card->on_first_access(nullptr); });
    }
}

void MidiSession::close() {
    if (closed_) return;
    closed_ = true;
    in_.reset();
    // Cards are cut off before the parsers are flushed, so none of their bytes can follow the
    // flush; finish_ comes last because the flush may still write to the sink.
    for (auto& d : disconnect_) d();
    disconnect_.clear();
    // A message cut off by the end of the run still reaches a recording.
    for (auto& stream : streams_) stream->finish();
    if (finish_) {
        std::string error = finish_();
        if (!error.empty()) {
            warn_("MIDI out " + out_label_ + ": " + error);
            recording_failed_ = true;
        }
    }
}

MidiSession::MidiSession(pc::Machine& m) : m_(m) {}

// Closing here, before the members are destroyed, keeps sink_ and streams_ alive for the functions
// that hold raw pointers to them.
MidiSession::~MidiSession() {
    close();
}

}  // namespace host
