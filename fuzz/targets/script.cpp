// Script files as parse_script reads them: either an error that names the
// script and a line, or commands in time order, each with what its kind
// needs.
#include <string>
#include <string_view>

#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "pc/harness/script.h"

namespace fuzz {

void script(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const pc::ParsedScript parsed = pc::parse_script(text, "fuzz.txt");
    if (!parsed.ok()) {
        check(parsed.error.rfind("fuzz.txt:", 0) == 0, "an error names the script");
        return;
    }
    pc::Time last = 0;
    int line = 0;
    for (const pc::ScriptCommand& c : parsed.commands) {
        check(c.at >= last, "commands are in time order");
        check(c.line > line, "commands are in line order");
        last = c.at;
        line = c.line;
        switch (c.kind) {
            case pc::ScriptKind::key:
            case pc::ScriptKind::press:
            case pc::ScriptKind::release:
                check(c.chords.size() == 1, "a key command has one key");
                break;
            case pc::ScriptKind::midi:
                check(!c.bytes.empty(), "a midi command has bytes");
                break;
            case pc::ScriptKind::disk:
                check(c.drive == 'A' || c.drive == 'B', "a disk command names A: or B:");
                break;
            case pc::ScriptKind::move:
            case pc::ScriptKind::click:
                check(c.x >= 0 && c.x < 640 && c.y >= 0 && c.y < 480,
                      "a position lies on the screen");
                break;
            default:
                break;
        }
    }
    // The first word as a time.
    (void)pc::parse_seconds(text.substr(0, text.find_first_of(" \n")));
}

}  // namespace fuzz
