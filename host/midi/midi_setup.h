// The MIDI side of a run: the MIDI out back end chosen by the settings,
// connected to the MIDI OUT of the machine's cards, and the MIDI input port.
//
// MIDI out back ends are picked by name from a table (synth, port, smf,
// none). One that cannot open says why, once, and the run goes on with
// `none` (the cards still send, and the trace still records every byte).
// Each card's bytes go through a parser of their own, so that the two
// cards' messages never mix inside one message; the back end gets whole
// messages from both in machine-time order.
//
// The session is closed (the back end finished: a recording completed, the
// port closed) when it is destroyed, which the host main does after the
// program's exit functions ran, so what they send on the way out is kept.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/settings/settings.h"

namespace pc {
class Machine;
}

namespace host {

class AudioSource;
class MidiMessageSink;
class MidiStream;
class MidiIn;

struct MidiSetupOptions {
    // Tried in order when the settings name no SoundFont.
    std::vector<std::string> soundfont_paths;  // empty: default_soundfont_paths()
    int synth_rate = 48000;
    // Where "cannot open" messages go (one line each, no program name);
    // unset: standard error.
    std::function<void(const std::string&)> warn;
};

class MidiSession {
  public:
    ~MidiSession();
    MidiSession(const MidiSession&) = delete;
    MidiSession& operator=(const MidiSession&) = delete;

    // The back end that is in use (after any fallback).
    MidiOutKind out_kind() const { return out_kind_; }
    // The embedded synth as a sound source for the mixer, or nullptr when
    // MIDI out goes elsewhere. It stays valid until the session is destroyed.
    AudioSource* audio_source() const { return audio_; }
    bool has_midi_in() const { return in_ != nullptr; }
    // Finishes the back end (idempotent; the destructor calls it).
    void close();
    // The recording the settings asked for (smf:FILE) could not be created,
    // or not completely written by close().
    bool recording_failed() const { return recording_failed_; }

  private:
    friend std::unique_ptr<MidiSession> start_midi(pc::Machine&, const Settings&,
                                                   const MidiSetupOptions&);
    explicit MidiSession(pc::Machine& m);
    void connect_cards();

    pc::Machine& m_;
    MidiOutKind out_kind_ = MidiOutKind::none;
    std::unique_ptr<MidiMessageSink> sink_;
    AudioSource* audio_ = nullptr;
    std::string out_label_;                // "smf:FILE", for messages
    std::function<std::string()> finish_;  // finishes the back end; an error or ""
    std::function<void()> prepare_;        // at the first access to a card

    std::function<void(const std::string&)> warn_;
    std::vector<std::unique_ptr<MidiStream>> streams_;
    std::vector<std::function<void()>> disconnect_;
    std::unique_ptr<MidiIn> in_;
    bool closed_ = false;
    bool recording_failed_ = false;
};

// Builds the MIDI out back end and the MIDI input from the settings and
// connects them to the machine's cards. Call it after making the machine,
// on the thread that will run it, before the program starts.
std::unique_ptr<MidiSession> start_midi(pc::Machine& m, const Settings& settings,
                                        const MidiSetupOptions& options = {});

// The names of the MIDI out table, for messages.
const char* midi_out_name(MidiOutKind kind);

}  // namespace host
