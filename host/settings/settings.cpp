/*
 * Turns named text variables, read through the caller's lookup function, into a Settings, and
 * describes the same variables as a Markdown table. Both come from one static table, whose rows
 * join the texts for the reader with the function that checks and stores a value. load_settings()
 * copies the defaults and runs the rows over them in order. A refused value leaves its setting as
 * it was and adds a line to the errors, and the remaining variables are still read.
 */
#include "host/settings/settings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "pc/harness/script.h"

namespace host {

namespace {

// The cast to unsigned char matters: tolower() is undefined for a negative char, which a byte
// above 7Fh can be.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Takes plain decimal digits, with no sign, space or prefix. The limit of nine digits keeps v at
// 999999999 or less, which fits 32 bits, so the loop needs no overflow check. Leading zeros pass:
// 0640 is 640.
std::optional<unsigned> parse_uint(std::string_view s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

// The error_code overload reports a missing or unreadable path as false instead of throwing.
bool is_folder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Symbolic links are followed, while folders, pipes and devices give false.
bool is_file(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// `kind:REST` with a non-empty REST.
std::optional<std::string> after_prefix(std::string_view v, std::string_view kind) {
    // The size test comes first, so that v[kind.size()] is within the text and REST has at least
    // one character: "wav:" is refused. kind must be given in lower case. The prefix matches in
    // any case but REST keeps its own: "WAV:Out.wav" gives "Out.wav".
    if (v.size() <= kind.size() + 1 || lower(v.substr(0, kind.size())) != kind ||
        v[kind.size()] != ':') {
        return std::nullopt;
    }
    return std::string(v.substr(kind.size() + 1));
}

// Both bounds are accepted. out is written on success alone, so a caller may pass the setting
// itself and keep its old value on a refusal.
bool parse_uint_range(std::string_view v, unsigned lo, unsigned hi, unsigned& out) {
    auto n = parse_uint(v);
    if (!n || *n < lo || *n > hi) return false;
    out = *n;
    return true;
}

// Applies a non-empty value to the settings; false when it is not accepted.
// drive is the letter's index for the per-drive variables.
using Apply = bool (*)(std::string_view value, Settings& s, int drive);

// values is text for the error message and the documentation, and nothing compares it with what
// apply accepts. Whoever changes one must change the other. default_value is likewise text: the
// defaults in force are those passed to load_settings().
struct Variable {
    const char* name;
    const char* values;
    const char* default_value;
    const char* meaning;
    Apply apply;
    bool per_drive = false;
};

// A label for the documentation. load_settings() builds the names it looks up for this row itself.
constexpr const char* kDriveVariables = "ZELTAN_DRIVE_A .. ZELTAN_DRIVE_Z";

// Built at the first call and shared from then on. The order of the rows is the order of the
// errors and of the documentation. The lambdas must capture nothing, or they would not convert to
// the plain function pointer in Apply.
const std::vector<Variable>& variables() {
    static const std::vector<Variable> table = {
        {"ZELTAN_CLOCK", "real, virtual", "real",
         "Machine time: the host's clock (after a stall of the host, at most a few microseconds "
         "a machine access until it has caught up or the CPU idles, so that no wait for a card "
         "gives up over it), or a virtual clock that advances by a fixed cost per machine access "
         "and jumps ahead when the CPU idles (same inputs, same outputs)",
         [](std::string_view v, Settings& s, int) {
             std::string k = lower(v);
             if (k == "real")
                 s.clock = pc::ClockMode::real;
             else if (k == "virtual")
                 s.clock = pc::ClockMode::virtual_time;
             else
                 return false;
             return true;
         }},
        {"ZELTAN_CONV_KB", "64..640", "640",
         "Conventional memory in KB; the far heap is what is left of it above the program",
         [](std::string_view v, Settings& s, int) {
             return parse_uint_range(v, 64, 640, s.conv_kb);
         }},
        {"ZELTAN_XMS_KB", "0..65535", "16384",
         "Extended memory of the XMS driver in KB; 0: no XMS driver",
         [](std::string_view v, Settings& s, int) {
             return parse_uint_range(v, 0, 65535, s.xms_kb);
         }},
        {"ZELTAN_MOUSE", "on, none", "on", "The INT 33h mouse driver; none: no driver",
         [](std::string_view v, Settings& s, int) {
             std::string k = lower(v);
             if (k != "on" && k != "none") return false;
             s.mouse = k == "on";
             return true;
         }},
        {kDriveVariables, "an existing folder, none", "C: is /, the others none",
         "The host folder a drive letter stands for (none: no drive); for the floppy drives A: "
         "and B:, the disk in the drive (none: no disk)",
         [](std::string_view v, Settings& s, int drive) {
             // An empty path stands for no drive. The word none is tested before the folder, so a
             // folder of that name has to be given as ./none.
             std::string path(v);
             if (lower(v) == "none") {
                 path.clear();
             } else if (!is_folder(path)) {
                 return false;
             }
             s.drives[static_cast<std::size_t>(drive)] = path;
             return true;
         },
         true},
        {"ZELTAN_DATA", "existing folders separated by :", "the installed data folder",
         "Where data files opened by bare name are looked up when the current directory lacks "
         "them",
         [](std::string_view v, Settings& s, int) {
             // The list is gathered apart and stored once complete, so one missing folder refuses
             // the whole value and keeps the former list. An accepted list replaces the former one
             // rather than adding to it.
             std::vector<std::string> folders;
             while (!v.empty()) {
                 std::size_t colon = v.find(':');
                 std::string part(v.substr(0, colon));
                 // After the last part v becomes empty, which ends the loop. Empty parts are
                 // skipped: /a::/b gives two folders if both exist, and a lone colon gives an
                 // empty list.
                 v = colon == std::string_view::npos ? std::string_view{} : v.substr(colon + 1);
                 if (part.empty()) continue;
                 if (!is_folder(part)) return false;
                 folders.push_back(part);
             }
             s.data_path = std::move(folders);
             return true;
         }},
        {"ZELTAN_DISPLAY", "window, terminal, none",
         "window for zeltan when a display exists, else terminal",
         "Where the screen is shown: an SDL2 window, the terminal (text modes in ANSI colours), "
         "or nowhere",
         [](std::string_view v, Settings& s, int) {
             std::string k = lower(v);
             if (k == "window")
                 s.display = DisplayKind::window;
             else if (k == "terminal")
                 s.display = DisplayKind::terminal;
             else if (k == "none")
                 s.display = DisplayKind::none;
             else
                 return false;
             return true;
         }},
        {"ZELTAN_AUDIO", "device, wav:FILE, none", "device",
         "Where the sound of the OPL2, the speaker and the built-in synth goes: the sound card, "
         "a WAV file (a recording of all three), or nowhere",
         [](std::string_view v, Settings& s, int) {
             std::string k = lower(v);
             if (k == "device" || k == "none") {
                 s.audio = k == "device" ? AudioKind::device : AudioKind::none;
                 // Clears a file name that the defaults may have brought, so that none stays
                 // beside a kind that has no use for it.
                 s.audio_file.clear();
                 return true;
             }
             // Takes the original v, not the lowered k, to keep the case of the file name. Whether
             // the file can be written is not checked here.
             auto file = after_prefix(v, "wav");
             if (!file) return false;
             s.audio = AudioKind::wav;
             s.audio_file = *file;
             return true;
         }},
        {"ZELTAN_MIDI_OUT", "synth, port:NAME, smf:FILE, none", "synth",
         "Where MIDI output goes: the built-in General MIDI synth, a system MIDI port, a "
         "Standard MIDI File recording, or nowhere",
         [](std::string_view v, Settings& s, int) {
             std::string k = lower(v);
             // k is the whole value in lower case, so these two words match only when nothing
             // follows them. The forms with a target are tried next, on v, and the target keeps
             // its case.
             if (k == "synth" || k == "none") {
                 s.midi_out = k == "synth" ? MidiOutKind::synth : MidiOutKind::none;
                 s.midi_out_target.clear();
                 return true;
             }
             if (auto port = after_prefix(v, "port")) {
                 s.midi_out = MidiOutKind::port;
                 s.midi_out_target = *port;
                 return true;
             }
             if (auto file = after_prefix(v, "smf")) {
                 s.midi_out = MidiOutKind::smf;
                 s.midi_out_target = *file;
                 return true;
             }
             return false;
         }},
        {"ZELTAN_SOUNDFONT", "an existing file", "the system's General MIDI SoundFont",
         "The SoundFont of the built-in synth",
         [](std::string_view v, Settings& s, int) {
             std::string path(v);
             // Checks that a regular file is there, not that its contents are a SoundFont.
             if (!is_file(path)) return false;
             s.soundfont = path;
             return true;
         }},
        {"ZELTAN_MIDI_IN", "port:NAME, none", "none",
         "The system MIDI port whose input the Sound Blaster and the MPU-401 receive",
         [](std::string_view v, Settings& s, int) {
             if (lower(v) == "none") {
                 s.midi_in = MidiInKind::none;
                 s.midi_in_port.clear();
                 return true;
             }
             auto port = after_prefix(v, "port");
             if (!port) return false;
             s.midi_in = MidiInKind::port;
             s.midi_in_port = *port;
             return true;
         }},
        {"ZELTAN_SB", "210, 220, 230, 240, 250, 260, none", "220",
         "Base port of the Sound Blaster DSP, in hex; none: no Sound Blaster",
         [](std::string_view v, Settings& s, int) {
             if (lower(v) == "none") {
                 // Base 0 stands for no card.
                 s.sb_base = 0;
                 return true;
             }
             // The base addresses the card's jumpers offer.
             static constexpr std::pair<std::string_view, std::uint16_t> kBases[] = {
                 {"210", 0x210}, {"220", 0x220}, {"230", 0x230},
                 {"240", 0x240}, {"250", 0x250}, {"260", 0x260}};
             // Compares the text itself, since the digits are hex: read by parse_uint(), 220 would
             // give DCh instead of 220h. Forms such as 0x220 are refused.
             for (auto [text, base] : kBases) {
                 if (v == text) {
                     s.sb_base = base;
                     return true;
                 }
             }
             return false;
         }},
        {"ZELTAN_SB_IRQ", "2, 3, 5, 7", "7", "Interrupt line of the Sound Blaster",
         [](std::string_view v, Settings& s, int) {
             auto n = parse_uint(v);
             // The accepted lines have gaps, so a range test would let 4 and 6 through.
             if (!n || (*n != 2 && *n != 3 && *n != 5 && *n != 7)) return false;
             s.sb_irq = static_cast<int>(*n);
             return true;
         }},
        {"ZELTAN_MPU", "330, none", "330",
         "Base port of the MPU-401, in hex; none: no MPU-401 (its status port reads FFh)",
         [](std::string_view v, Settings& s, int) {
             std::string k = lower(v);
             if (k != "330" && k != "none") return false;
             s.mpu_base = k == "330" ? 0x330 : 0;
             return true;
         }},
        {"ZELTAN_MPU_IRQ", "2..7", "2", "Interrupt line of the MPU-401",
         [](std::string_view v, Settings& s, int) {
             // Goes through a local because parse_uint_range() writes to an unsigned, while the
             // setting is stored as an int.
             unsigned n = 0;
             if (!parse_uint_range(v, 2, 7, n)) return false;
             s.mpu_irq = static_cast<int>(n);
             return true;
         }},
        {"ZELTAN_SCRIPT", "a script file", "none",
         "Timed input fed to the run (keys, pointer, "
         "MIDI input, disk changes, screenshots); at most 1 MiB, a line at most 4096 bytes, "
         "read no further (a device or pipe without end too)",
         [](std::string_view v, Settings& s, int) {
             // The name is taken as it is; a missing file is not noticed at this point.
             s.script = std::string(v);
             return true;
         }},
        {"ZELTAN_TRACE", "a file to write", "none",
         "Records every MIDI byte, OPL2 register write and speaker change with its machine time",
         [](std::string_view v, Settings& s, int) {
             s.trace = std::string(v);
             return true;
         }},
        {"ZELTAN_TIMEOUT", "positive seconds, decimals allowed", "none",
         "Ends a run still going after that much machine time, with exit status 124",
         [](std::string_view v, Settings& s, int) {
             auto t = pc::parse_seconds(v);
             // The value is tested as well as the parse, so a timeout of zero is refused.
             if (!t || *t <= 0) return false;
             s.timeout = *t;
             return true;
         }},
    };
    return table;
}

// name is passed beside var because the row for the drives carries a label, not a real variable
// name. The text returned by lookup is used in place, so it must stay valid until this function
// returns.
void apply_one(const Lookup& lookup, const Variable& var, const std::string& name, int drive,
               LoadedSettings& out) {
    const char* raw = lookup(name.c_str());
    // An empty value counts as unset and keeps the default. The functions in the table therefore
    // get at least one character.
    if (!raw || !*raw) return;
    std::string_view value(raw);
    if (!var.apply(value, out.settings, drive)) {
        // For example, 9 for the MPU-401 line gives "ZELTAN_MPU_IRQ=9: accepted values are 2..7".
        out.errors.push_back(name + "=" + std::string(value) + ": accepted values are " +
                             var.values);
    }
}

// A bare | would end the table cell early, so a|b becomes a\|b.
std::string escape_cell(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// Copies the settings the machine itself needs; display, audio, MIDI routing, SoundFont and script
// are left out. A new machine setting has no effect on the machine until it is copied here too.
pc::MachineConfig Settings::machine_config() const {
    pc::MachineConfig c;
    c.clock = clock;
    c.conventional_kb = conv_kb;
    c.xms_kb = xms_kb;
    c.mouse = mouse;
    c.drive_roots = drives;
    c.data_path = data_path;
    c.trace_path = trace;
    c.timeout = timeout;
    c.sb_base = sb_base;
    c.sb_irq = sb_irq;
    c.mpu_base = mpu_base;
    c.mpu_irq = mpu_irq;
    return c;
}

// Returns usable settings even when some values were refused, so the caller has to look at errors
// to learn of it.
LoadedSettings load_settings(const Lookup& lookup, const Settings& defaults) {
    LoadedSettings out;
    out.settings = defaults;
    for (const Variable& var : variables()) {
        if (!var.per_drive) {
            apply_one(lookup, var, var.name, 0, out);
            continue;
        }
        // Looks up one name per letter and passes its index: 2 gives ZELTAN_DRIVE_C and sets
        // drives[2]. The drives container must hold 26 entries.
        for (int d = 0; d < 26; ++d) {
            apply_one(lookup, var, std::string("ZELTAN_DRIVE_") + static_cast<char>('A' + d), d,
                      out);
        }
    }
    return out;
}

// One entry per row of the table, so the 26 drive variables share a single one.
std::vector<SettingDoc> setting_docs() {
    std::vector<SettingDoc> docs;
    for (const Variable& s : variables())
        docs.push_back({s.name, s.values, s.default_value, s.meaning});
    return docs;
}

// Returns the row without a line end, which settings_markdown() adds. All four cells are escaped,
// as any of the texts may hold a |.
std::string settings_markdown_row(const SettingDoc& d) {
    return "| `" + escape_cell(d.name) + "` | " + escape_cell(d.values) + " | " +
           escape_cell(d.default_value) + " | " + escape_cell(d.meaning) + " |";
}

std::string settings_markdown(const std::vector<SettingDoc>& docs) {
    std::string out = "| Variable | Values | Default | Meaning |\n|---|---|---|---|\n";
    for (const auto& d : docs) out += settings_markdown_row(d) + "\n";
    return out;
}

}  // namespace host
