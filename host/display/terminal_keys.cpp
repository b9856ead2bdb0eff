#include "host/display/terminal_keys.h"

#include <optional>

#include "pc/harness/key_names.h"

namespace host {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kDel = 0x7F;

void add_stroke(std::vector<std::uint8_t>& out, const pc::KeyChord& chord) {
    auto bytes = pc::stroke_bytes(chord);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void add_named(std::vector<std::uint8_t>& out, const std::string& name) {
    if (auto chord = pc::parse_key(name)) add_stroke(out, *chord);
}

// Largest value a parameter is read as: longer digit strings saturate here
// rather than overflow. No key a terminal sends has a parameter this large.
constexpr int kMaxParameter = 65535;
// xterm's modifier parameters run from 2 (Shift) to 16 (all four).
constexpr int kMaxModifier = 16;

// Appends a decimal digit to a parameter, saturating at kMaxParameter.
int add_digit(int value, char digit) {
    if (value > (kMaxParameter - (digit - '0')) / 10) return kMaxParameter;
    return value * 10 + (digit - '0');
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta as Alt).
// A value outside 2..16 names no modifier.
std::string modifier_prefix(int param) {
    int bits = param > 1 && param <= kMaxModifier ? param - 1 : 0;
    std::string s;
    if (bits & 4) s += "Ctrl+";
    if (bits & (2 | 8)) s += "Alt+";
    if (bits & 1) s += "Shift+";
    return s;
}

// A plain byte (not Esc) as a key; Alt held when `alt`.
void add_byte(std::vector<std::uint8_t>& out, unsigned char b, bool alt) {
    std::string alt_prefix = alt ? "Alt+" : "";
    switch (b) {
        case '\r':
        case '\n':
            return add_named(out, alt_prefix + "Enter");
        case '\t':
            return add_named(out, alt_prefix + "Tab");
        case kDel:
        case '\b':
            return add_named(out, alt_prefix + "Backspace");
        case 0x1C:
            return add_named(out, alt_prefix + "Ctrl+\\");
        case 0x1D:
            return add_named(out, alt_prefix + "Ctrl+]");
        default:
            break;
    }
    if (b >= 0x01 && b <= 0x1A) {
        return add_named(out, alt_prefix + "Ctrl+" + static_cast<char>('a' + b - 1));
    }
    if (b < 0x20 || b > 0x7E) return;  // UTF-8 and the remaining controls
    std::optional<pc::KeyChord> chord = pc::chord_for_char(static_cast<char>(b));
    if (!chord) return;
    if (alt) chord->modifiers.insert(chord->modifiers.begin(), pc::kKeyLeftAlt);
    add_stroke(out, *chord);
}

const char* final_key(char f) {
    switch (f) {
        case 'A':
            return "Up";
        case 'B':
            return "Down";
        case 'C':
            return "Right";
        case 'D':
            return "Left";
        case 'H':
            return "Home";
        case 'F':
            return "End";
        case 'P':
            return "F1";
        case 'Q':
            return "F2";
        case 'R':
            return "F3";
        case 'S':
            return "F4";
        case 'M':
            return "Enter";  // SS3 M: keypad Enter in application mode
        default:
            return nullptr;
    }
}

const char* tilde_key(int n) {
    switch (n) {
        case 1:
        case 7:
            return "Home";
        case 2:
            return "Ins";
        case 3:
            return "Del";
        case 4:
        case 8:
            return "End";
        case 5:
            return "PgUp";
        case 6:
            return "PgDn";
        case 11:
            return "F1";
        case 12:
            return "F2";
        case 13:
            return "F3";
        case 14:
            return "F4";
        case 15:
            return "F5";
        case 17:
            return "F6";
        case 18:
            return "F7";
        case 19:
            return "F8";
        case 20:
            return "F9";
        case 21:
            return "F10";
        case 23:
            return "F11";
        case 24:
            return "F12";
        default:
            return nullptr;
    }
}

// CSI parameters: numbers separated by ';' (missing ones are 0), each at
// most kMaxParameter.
std::vector<int> parameters(std::string_view p) {
    std::vector<int> v{0};
    for (char c : p) {
        if (c == ';') {
            v.push_back(0);
        } else if (c >= '0' && c <= '9') {
            v.back() = add_digit(v.back(), c);
        }
    }
    return v;
}

}  // namespace

std::vector<std::uint8_t> TerminalKeyDecoder::feed(std::string_view bytes) {
    buffer_ += bytes;
    std::vector<std::uint8_t> out;
    while (!buffer_.empty()) {
        std::size_t used = decode(out, false);
        if (used == 0) break;
        buffer_.erase(0, used);
    }
    return out;
}

std::vector<std::uint8_t> TerminalKeyDecoder::flush() {
    std::vector<std::uint8_t> out;
    while (!buffer_.empty()) buffer_.erase(0, decode(out, true));
    return out;
}

std::size_t TerminalKeyDecoder::decode(std::vector<std::uint8_t>& out, bool final) {
    const std::string& b = buffer_;
    if (b[0] != kEsc) {
        add_byte(out, static_cast<unsigned char>(b[0]), false);
        return 1;
    }
    if (b.size() == 1) {
        if (!final) return 0;
        add_named(out, "Esc");
        return 1;
    }
    char second = b[1];
    if (second == '[' || second == 'O') {
        if (b.size() == 2) {
            if (!final) return 0;
            add_byte(out, static_cast<unsigned char>(second), true);
            return 2;
        }
        if (second == 'O') {  // SS3: one final byte, perhaps after a modifier digit
            std::size_t i = 2;
            int mod = 0;
            while (i < b.size() && b[i] >= '0' && b[i] <= '9') mod = add_digit(mod, b[i++]);
            if (i == b.size()) {
                if (!final) return 0;
                add_named(out, "Esc");
                return 1;
            }
            if (const char* k = final_key(b[i])) add_named(out, modifier_prefix(mod) + k);
            return i + 1;
        }
        // CSI: parameter bytes 30h-3Fh, intermediates 20h-2Fh, a final 40h-7Eh.
        std::size_t i = 2;
        if (b[i] == '[') {  // Linux console F1-F5: CSI [ A..E
            if (b.size() == 3) {
                if (!final) return 0;
                add_named(out, "Esc");
                return 1;
            }
            char f = b[3];
            if (f >= 'A' && f <= 'E')
                add_named(out, std::string("F") + static_cast<char>('1' + f - 'A'));
            return 4;
        }
        while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
        std::size_t params_end = i;
        while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
        if (i == b.size()) {
            if (!final) return 0;
            add_named(out, "Esc");  // cut short: what follows is read as typed
            return 1;
        }
        char f = b[i];
        if (f < 0x40 || f > 0x7E) {  // not a sequence after all
            add_named(out, "Esc");
            return 1;
        }
        std::vector<int> p = parameters(std::string_view(b).substr(2, params_end - 2));
        int mod = p.size() > 1 ? p[1] : 0;
        if (f == '~') {
            if (const char* k = tilde_key(p[0])) add_named(out, modifier_prefix(mod) + k);
        } else if (f == 'Z') {
            add_named(out, "Shift+Tab");
        } else if (const char* k = final_key(f)) {
            add_named(out, modifier_prefix(mod) + k);
        }
        return i + 1;
    }
    if (second == kEsc) {  // Esc Esc: the first is a key of its own
        add_named(out, "Esc");
        return 1;
    }
    add_byte(out, static_cast<unsigned char>(second), true);
    return 2;
}

}  // namespace host
