// Terminal input bytes as the terminal front end decodes them: the input is
// fed in pieces (byte 0 gives their size, 1..16) and flushed at the end,
// as after a pause. Nothing may stay pending after the flush, and the
// strokes made are whole: as many break codes as make codes.
#include <string_view>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "host/display/terminal_keys.h"

namespace fuzz {
namespace {

constexpr std::uint8_t kExtendedPrefix = 0xE0;
constexpr std::uint8_t kPausePrefix = 0xE1;
constexpr std::uint8_t kBreakBit = 0x80;

}  // namespace

void terminal_keys(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const std::size_t piece = 1 + data[0] % 16;
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    host::TerminalKeyDecoder decoder;
    std::vector<std::uint8_t> out;
    while (!in.empty()) {
        std::vector<std::uint8_t> got = decoder.feed(in.substr(0, piece));
        out.insert(out.end(), got.begin(), got.end());
        in.remove_prefix(in.size() < piece ? in.size() : piece);
    }
    std::vector<std::uint8_t> rest = decoder.flush();
    out.insert(out.end(), rest.begin(), rest.end());
    check(!decoder.pending(), "nothing is pending after a flush");
    long balance = 0;
    for (std::uint8_t b : out) {
        if (b == kExtendedPrefix || b == kPausePrefix) continue;
        balance += (b & kBreakBit) ? -1 : 1;
    }
    check(balance == 0, "every key pressed is released");
}

}  // namespace fuzz
