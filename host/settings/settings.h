// Host settings: the ZELTAN_* environment variables (the command line
// belongs to the programs). One table describes every variable: its
// accepted values, default and meaning, and how it is read, so the README's
// table (made by settings_markdown()) and the error messages cannot drift
// from what load_settings() accepts.
//
// An empty value is the same as an unset one. A value that is not accepted
// gives an error of one form: `ZELTAN_CLOCK=fast: accepted values are real,
// virtual`. Keywords are matched without regard to case.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/cpu/clock.h"
#include "pc/cpu/time.h"
#include "pc/machine_config.h"

namespace host {

enum class DisplayKind { window, terminal, none };
enum class AudioKind { device, wav, none };
enum class MidiOutKind { synth, port, smf, none };
enum class MidiInKind { port, none };

struct Settings {
    pc::ClockMode clock = pc::ClockMode::real;
    unsigned conv_kb = 640;
    unsigned xms_kb = 16384;  // 0: no XMS driver
    bool mouse = true;
    // Host folder of each drive letter; empty: none (for A: and B:, no disk).
    std::array<std::string, 26> drives{"", "", "/"};
    std::vector<std::string> data_path;         // default: the caller's
    DisplayKind display = DisplayKind::window;  // default: the caller's
    AudioKind audio = AudioKind::device;
    std::string audio_file;  // wav:FILE
    MidiOutKind midi_out = MidiOutKind::synth;
    std::string midi_out_target;  // port:NAME or smf:FILE
    std::string soundfont;        // empty: the system's General MIDI SoundFont
    MidiInKind midi_in = MidiInKind::none;
    std::string midi_in_port;
    std::uint16_t sb_base = 0x220;  // 0: no Sound Blaster
    int sb_irq = 7;
    std::uint16_t mpu_base = 0x330;  // 0: no MPU-401
    int mpu_irq = 2;
    std::string script;    // empty: no script
    std::string trace;     // empty: no trace
    pc::Time timeout = 0;  // machine time; 0: none

    // The part of the settings the emulated PC is built with.
    pc::MachineConfig machine_config() const;
};

struct LoadedSettings {
    Settings settings;
    std::vector<std::string> errors;  // one line per value not accepted
    bool ok() const { return errors.empty(); }
};

// Reads every variable through lookup (getenv in main; a map in tests;
// nullptr or "" for unset). Values not given keep those of defaults, which
// is where a caller puts its own (display, data path).
using Lookup = std::function<const char*(const char*)>;
LoadedSettings load_settings(const Lookup& lookup, const Settings& defaults = {});

struct SettingDoc {
    std::string name;
    std::string values;
    std::string default_value;
    std::string meaning;
};

std::vector<SettingDoc> setting_docs();
// The docs as a Markdown table, a header and one row a setting.
std::string settings_markdown(const std::vector<SettingDoc>& docs);
// One row of that table.
std::string settings_markdown_row(const SettingDoc& doc);

}  // namespace host
