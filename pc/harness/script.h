// Input scripts: timed keys, pointer moves, MIDI input, disk changes and
// screenshots fed to a run (tests, demos, bug reports).
//
// One command a line. A `#` at the start of a line or after a blank starts a
// comment (so `type a#b` types the `#`; `key Shift+3` is the `#` key on its
// own); blank lines are ignored. A line may start with a time: `@T` is
// machine seconds since the start, `+T` seconds after the previous line's
// time; without one a line is at the previous line's time. T is a decimal
// number with up to nine decimals (2, 1.25, .5); an `@T` before the previous
// line's time is an error. Times add up exactly (in nanoseconds) and each
// command's is the first machine clock at or after it.
//
//   key NAME            press and release (see key_names.h for NAME)
//   press NAME          press only
//   release NAME        release only
//   type TEXT           the keys of each character of the rest of the line
//   move X Y            pointer to screen pixel (X, Y) of 640x480
//   down / up           left mouse button
//   click X Y           move and down, up 50 ms later
//   midi HEX...         bytes arriving at the MIDI input (90 3c 7f)
//   disk A: insert DIR  a host folder becomes the disk in A: or B:
//   disk A: eject
//   shot FILE.png       screenshot of what the screen shows
//
// DIR and FILE are host paths, used as written (relative ones against the
// host's current directory); DIR is the rest of the line, so it may hold
// blanks. Errors name the script, the line and what is wrong:
// `demo.txt:3: unknown key "Foo"`.
//
// A script holds at most kScriptMaxBytes, and a line at most
// kScriptMaxLineBytes (not counting its newline); past either the whole
// script is refused. A file is read only up to the first limit it passes,
// so a device that never ends (/dev/zero) or a pipe that goes on for ever
// costs no more than the limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cpu/time.h"
#include "pc/harness/key_names.h"

namespace pc {

enum class ScriptKind { key, press, release, type, move, down, up, click, midi, disk, shot };

// An hour of MIDI input recorded as "+T midi ..." lines (50 000 messages)
// fits, and the most a script of this size can take once parsed is about
// 130 MB (every line a "type" of 4 KiB of capitals); a line holds any command.
inline constexpr std::size_t kScriptMaxBytes = 1u << 20;
inline constexpr std::size_t kScriptMaxLineBytes = 4096;

struct ScriptCommand {
    Time at = 0;
    ScriptKind kind = ScriptKind::key;
    int line = 0;                     // line number in the script, from 1
    std::vector<KeyChord> chords;     // key, press, release: one; type: one per character
    int x = 0, y = 0;                 // move, click
    std::vector<std::uint8_t> bytes;  // midi
    char drive = 0;                   // disk: 'A' or 'B'
    std::string path;                 // disk: the folder (empty: eject); shot: the file
};

struct ParsedScript {
    std::vector<ScriptCommand> commands;
    std::string error;  // empty when the script is good
    bool ok() const { return error.empty(); }
};

// Parses script text; `name` is what error messages call the script.
ParsedScript parse_script(std::string_view text, std::string_view name);
// Reads and parses a script file; an error names the file if it cannot be
// read, or says which limit it passes.
ParsedScript load_script(const std::string& path);

// Decimal seconds (digits, an optional point and up to nine decimals) as
// machine time, exactly: the first machine clock at or after that instant,
// so an event never comes early and whole microseconds come back unchanged
// from us_from_time.
std::optional<Time> parse_seconds(std::string_view text);

}  // namespace pc
