/*
 * Parses an input script into a list of timed commands, or into an error message that says where
 * it failed. load_script reads the file only as far as the size limits allow and passes the text
 * to parse_script, which goes line by line: it strips the comment, moves a running clock by an
 * optional leading time and gives the rest to a LineParser. The clock counts whole nanoseconds and
 * is converted to ticks for each command. The first error ends the parse and drops the commands
 * gathered so far, so a caller gets the whole script or none of it.
 */
#include "pc/harness/script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace pc {

namespace {

// Both bounds are exclusive, so the last point a script can name is (639, 479). The error text in
// LineParser spells out the size itself and has to change along with these.
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// Nine decimals are exactly nanoseconds; this and kNsPerSecond must stay in step.
constexpr int kMaxDecimals = 9;
// Scripts last seconds to hours; this keeps whole seconds times the clock
// rate far from overflowing 64 bits.
constexpr std::int64_t kMaxSeconds = 1'000'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// The carriage return counts as blank so that lines ending in CR LF trim clean. Newline is absent
// because parse_script has already split on it.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the same characters, so it lives only as long as they do. Text made of
// blanks alone becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// A `#` at the start or after a blank begins a comment.
std::string_view strip_comment(std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        // "type a#b" keeps its sign, while "type a #b" is cut to "type a ". Testing i == 0 first
        // keeps line[i - 1] from reading before the start.
        if (line[i] == '#' && (i == 0 || is_blank(line[i - 1]))) return line.substr(0, i);
    }
    return line;
}

// Reads blank-separated words off the front of a line.
class Words {
  public:
    // rest_ is kept trimmed at both ends, here and in next(). That is why empty() means no word is
    // left, and why next() can assume that a word starts at once.
    explicit Words(std::string_view s) : rest_(trim(s)) {}
    bool empty() const { return rest_.empty(); }
    // Gives an empty view when no word is left; parse_disk relies on this for a missing action.
    std::string_view next() {
        std::size_t end = 0;
        while (end < rest_.size() && !is_blank(rest_[end])) ++end;
        std::string_view w = rest_.substr(0, end);
        rest_ = trim(rest_.substr(end));
        return w;
    }
    std::string_view rest() const { return rest_; }
    // Walks a copy, so counting consumes nothing and the caller can still read the words.
    std::size_t count() const {
        Words copy = *this;
        std::size_t n = 0;
        while (!copy.empty()) {
            copy.next();
            ++n;
        }
        return n;
    }

  private:
    std::string_view rest_;
};

std::string in_quotes(std::string_view s) {
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "literal" + std::string&&.
    std::string out(1, '"');
    out += s;
    out += '"';
    return out;
}

// Six digits at most keep the value at 999999 or below, far from overflowing int. No sign is
// accepted, so a result is never negative and callers need only check the upper bound.
std::optional<int> parse_int(std::string_view s) {
    if (s.empty() || s.size() > 6) return std::nullopt;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// One or two digits without a prefix: "7" is 07h and "7f" is 127, while "0x7f" is refused for its
// length.
std::optional<std::uint8_t> parse_hex_byte(std::string_view s) {
    if (s.empty() || s.size() > 2) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                            : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return static_cast<std::uint8_t>(v);
}

// The character (a whole UTF-8 sequence) at the front of s.
std::string_view first_char(std::string_view s) {
    std::size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return s.substr(0, n);
}

bool ends_with_png(std::string_view s) {
    // The length test refuses a bare ".png" and also keeps size() - 4 from wrapping round for
    // shorter names.
    return s.size() > 4 && lower(s.substr(s.size() - 4)) == ".png";
}

// Made afresh for each line. It keeps only a view of the script's name, which must outlive it.
// After a failed parse the command may be partly filled in, so the caller must discard it.
class LineParser {
  public:
    LineParser(std::string_view name, int line) : name_(name), line_(line) {}

    // Parses one command line (no time, no comment) into cmd; false with
    // error() set when it is wrong.
    bool parse(std::string_view text, ScriptCommand& cmd) {
        Words w(text);
        std::string word = lower(w.next());
        if (word == "key" || word == "press" || word == "release") {
            cmd.kind = word == "key"     ? ScriptKind::key
                       : word == "press" ? ScriptKind::press
                                         : ScriptKind::release;
            // The command word has been taken by now, so count() sees the arguments alone.
            if (w.count() != 1) return fail("usage: " + word + " NAME");
            std::string_view name = w.next();
            auto chord = parse_key(name);
            if (!chord) return fail("unknown key " + in_quotes(name));
            cmd.chords.push_back(std::move(*chord));
            return true;
        }
        if (word == "type") {
            cmd.kind = ScriptKind::type;
            // Takes the rest of the line as it stands, blanks between words included, but not
            // those at either end. A newline cannot occur in it, so Enter has to be sent with a
            // key command.
            std::string_view t = w.rest();
            if (t.empty()) return fail("usage: type TEXT");
            for (std::size_t i = 0; i < t.size(); ++i) {
                // Going character by character, not through chords_for_text, leaves i at the
                // failing one so that the message can quote it.
                auto chord = chord_for_char(t[i]);
                if (!chord) {
                    return fail("cannot type " + in_quotes(first_char(t.substr(i))) +
                                " on a US keyboard");
                }
                cmd.chords.push_back(std::move(*chord));
            }
            return true;
        }
        if (word == "move" || word == "click") {
            cmd.kind = word == "move" ? ScriptKind::move : ScriptKind::click;
            if (w.count() != 2) return fail("usage: " + word + " X Y");
            // Declarators are initialised from left to right, so the first word is surely X and
            // the second Y.
            std::string_view xs = w.next(), ys = w.next();
            auto x = parse_int(xs), y = parse_int(ys);
            if (!x) return fail("bad coordinate " + in_quotes(xs));
            if (!y) return fail("bad coordinate " + in_quotes(ys));
            if (*x >= kScreenWidth || *y >= kScreenHeight) {
                return fail("point (" + std::to_string(*x) + ", " + std::to_string(*y) +
                            ") is off the 640x480 screen");
            }
            cmd.x = *x;
            cmd.y = *y;
            return true;
        }
        if (word == "down" || word == "up") {
            cmd.kind = word == "down" ? ScriptKind::down : ScriptKind::up;
            if (!w.empty()) return fail("usage: " + word);
            return true;
        }
        if (word == "midi") {
            cmd.kind = ScriptKind::midi;
            if (w.empty()) return fail("usage: midi HEX...");
            // Digits are read in pairs at most, each word one byte: "90 3c 7f" gives 144, 60, 127.
            while (!w.empty()) {
                std::string_view b = w.next();
                auto v = parse_hex_byte(b);
                if (!v) return fail("bad byte " + in_quotes(b));
                cmd.bytes.push_back(*v);
            }
            return true;
        }
        if (word == "disk") return parse_disk(w, cmd);
        if (word == "shot") {
            cmd.kind = ScriptKind::shot;
            if (w.count() != 1) return fail("usage: shot FILE.png");
            std::string_view f = w.next();
            if (!ends_with_png(f)) return fail("usage: shot FILE.png");
            cmd.path = std::string(f);
            return true;
        }
        return fail("unknown command " + in_quotes(word));
    }

    // Returns false whatever the message, so that a parser can record its error and leave in one
    // statement.
    bool fail(const std::string& what) {
        error_ = std::string(name_) + ":" + std::to_string(line_) + ": " + what;
        return false;
    }
    const std::string& error() const { return error_; }

  private:
    bool parse_disk(Words& w, ScriptCommand& cmd) {
        static constexpr const char* kUsage = "usage: disk A: insert DIR | disk A: eject";
        cmd.kind = ScriptKind::disk;
        if (w.empty()) return fail(kUsage);
        std::string_view drive = w.next();
        std::string d = lower(drive);
        // Something not shaped like a drive gets the usage line, while a well-formed "c:" passes
        // here and is named as a bad drive by the next test.
        if (d.size() != 2 || d[1] != ':' || !std::isalpha(static_cast<unsigned char>(d[0]))) {
            return fail(kUsage);
        }
        if (d != "a:" && d != "b:") return fail("bad drive " + in_quotes(drive) + " (A: or B:)");
        cmd.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])));
        std::string action = lower(w.next());
        if (action == "eject" && w.empty()) return true;
        if (action == "insert" && !w.empty()) {
            // Taking the rest, not one word, lets a folder name contain blanks. Its case is kept;
            // only the action and the drive letter are normalised.
            cmd.path = std::string(w.rest());
            return true;
        }
        return fail(kUsage);
    }

    std::string_view name_;
    int line_;
    std::string error_;
};

}  // namespace

namespace {

std::optional<std::int64_t> parse_ns(std::string_view text) {
    std::size_t dot = text.find('.');
    // Without a dot the position is npos, and substr(0, npos) is the whole text.
    std::string_view whole = text.substr(0, dot);
    std::string_view frac =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // ".5" passes as half a second, but an empty text and a lone "." do not.
    if (whole.empty() && frac.empty()) return std::nullopt;
    if (frac.size() > static_cast<std::size_t>(kMaxDecimals)) return std::nullopt;
    if (dot != std::string_view::npos && frac.empty()) return std::nullopt;  // "1."
    std::int64_t secs = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        secs = secs * 10 + (c - '0');
        // Checking after every digit bounds secs before the next multiplication, so a long run of
        // digits cannot overflow it.
        if (secs > kMaxSeconds) return std::nullopt;
    }
    std::int64_t ns = 0;
    // Missing decimals count as zeros, so "0.25" becomes 250000000. Since frac has nine characters
    // at most, this loop also checks every one of them.
    for (std::size_t i = 0; i < static_cast<std::size_t>(kMaxDecimals); ++i) {
        char c = i < frac.size() ? frac[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        ns = ns * 10 + (c - '0');
    }
    return secs * kNsPerSecond + ns;
}

// Rounds up, so a command never falls before the time asked for. Whole seconds are converted apart
// from the remainder because multiplying all of ns by the clock rate could overflow 64 bits.
Time time_at_or_after_ns(std::int64_t ns) {
    std::int64_t secs = ns / kNsPerSecond, rest = ns % kNsPerSecond;
    return secs * kClockHz + (rest * kClockHz + kNsPerSecond - 1) / kNsPerSecond;
}

}  // namespace

std::optional<Time> parse_seconds(std::string_view text) {
    auto ns = parse_ns(text);
    if (!ns) return std::nullopt;
    return time_at_or_after_ns(*ns);
}

ParsedScript parse_script(std::string_view text, std::string_view name) {
    ParsedScript out;
    if (text.size() > kScriptMaxBytes) {
        out.error = std::string(name) + ": larger than " + std::to_string(kScriptMaxBytes) +
                    " bytes, the most a script may hold";
        return out;
    }
    std::int64_t now_ns = 0;  // exact, so @1.25 and @1 then +0.25 are the same time
    int line_no = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        // The last line needs no newline. If the text does end in one, pos then equals the size
        // and no extra empty line is counted.
        if (nl == std::string_view::npos) nl = text.size();
        const std::size_t length = nl - pos;
        // The comment goes before the trim so that the blanks in front of its sign go too.
        std::string_view body = trim(strip_comment(text.substr(pos, length)));
        pos = nl + 1;
        ++line_no;

        LineParser lp(name, line_no);
        auto failed = [&](const std::string& what) {
            lp.fail(what);
            out.error = lp.error();
            out.commands.clear();
            return out;
        };
        // This measures the raw line, with comment and carriage return but without the newline,
        // and comes before empty lines are skipped. An overlong comment is therefore an error as
        // well.
        if (length > kScriptMaxLineBytes) {
            return failed("longer than " + std::to_string(kScriptMaxLineBytes) +
                          " bytes, the most a script line may hold");
        }
        if (body.empty()) continue;
        if (body[0] == '@' || body[0] == '+') {
            Words w(body);
            // The sign and the number are one word: "@ 5" leaves an empty time and is refused.
            std::string_view stamp = w.next();
            auto t = parse_ns(stamp.substr(1));
            if (!t) return failed("bad time " + in_quotes(stamp));
            if (stamp[0] == '@') {
                // Equal times are allowed, so several commands can share a moment; they stay in
                // script order.
                if (*t < now_ns) return failed("time goes backwards");
                now_ns = *t;
            } else {
                // Both terms are near 10^18 at most, so the sum fits in 64 bits before it is
                // checked.
                now_ns += *t;
                if (now_ns > kMaxSeconds * kNsPerSecond)
                    return failed("bad time " + in_quotes(stamp));
            }
            body = w.rest();
            if (body.empty()) return failed("missing command after " + in_quotes(stamp));
        }
        ScriptCommand cmd;
        // Converting the exact running total each time keeps rounding from adding up over many
        // relative steps. A line without a time gets that of the command before it, or 0 at the
        // start.
        cmd.at = time_at_or_after_ns(now_ns);
        cmd.line = line_no;
        if (!lp.parse(body, cmd)) {
            out.error = lp.error();
            out.commands.clear();
            return out;
        }
        out.commands.push_back(std::move(cmd));
    }
    return out;
}

ParsedScript load_script(const std::string& path) {
    ParsedScript out;
    std::error_code ec;
    // Checked first because some platforms let a folder be opened as a stream and fail only on
    // reading. The error_code form does not throw; a missing path gives false and is reported by
    // the open below.
    if (std::filesystem::is_directory(path, ec)) {
        out.error = path + ": cannot read the script (it is a folder)";
        return out;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out.error = path + ": cannot read the script (" + std::strerror(errno) + ")";
        return out;
    }
    // Read up to the first limit the text passes, and no further: one byte
    // past the largest script, or a line that is already too long. What
    // was read then passes the same limit in parse_script, which says so.
    std::string text;
    std::size_t line_start = 0;  // where the line being read starts
    std::vector<char> chunk(std::size_t{1} << 16);
    while (text.size() <= kScriptMaxBytes && text.size() - line_start <= kScriptMaxLineBytes) {
        // At least 1 inside the loop, since the condition holds text.size() to the limit.
        const std::size_t room = kScriptMaxBytes + 1 - text.size();
        in.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), room)));
        const auto got = static_cast<std::size_t>(in.gcount());
        // A short final read still delivers its bytes, and the next one gives 0. A read error can
        // end the loop here too, which is why bad() is checked afterwards.
        if (got == 0) break;
        const std::string_view piece(chunk.data(), got);
        // Only the last newline matters for the line still being read. The offset needs the size
        // before the append: with 100 bytes held and a newline at 20, the next line starts at 121.
        if (std::size_t nl = piece.rfind('\n'); nl != std::string_view::npos) {
            line_start = text.size() + nl + 1;
        }
        text.append(piece);
    }
    // Reaching the end of the file sets failbit too, so testing the stream itself would reject
    // good files.
    if (in.bad()) {
        out.error = path + ": cannot read the script";
        return out;
    }
    return parse_script(text, path);
}

}  // namespace pc
