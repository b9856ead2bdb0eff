// Terminal input to PC keys: the bytes a terminal sends in raw mode,
// decoded into keystrokes given as scan code set 1 make and break bytes.
//
// Understood:
//   - printable ASCII as the US-layout key (with Shift where needed);
//   - Enter (CR or LF), Tab, Backspace (DEL or BS), Esc;
//   - Ctrl+letter (01h-1Ah other than the bytes above), Ctrl+\ and Ctrl+];
//     Ctrl+C is the Ctrl+C key, for the program's own break handling;
//   - CSI and SS3 forms of the cursor keys, Home, End, PgUp, PgDn, Ins,
//     Del and F1-F12 as xterm, VT220 and rxvt send them (CSI A-D, H, F,
//     CSI n ~, SS3 A-D, H, F, P-S), with xterm's modifier parameter
//     (CSI 1;5A is Ctrl+Up), the Linux console's CSI [ A-E for F1-F5, and
//     CSI Z for Shift+Tab;
//   - Esc before another key: Alt with that key.
// Other sequences are consumed and dropped; so are bytes of UTF-8 text,
// which the US keyboard cannot type.
//
// A lone Esc cannot be told from the start of a sequence until more bytes
// come or none do: the caller waits a short while (kEscTimeoutMs) and then
// calls flush().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr int kEscTimeoutMs = 50;

class TerminalKeyDecoder {
  public:
    // Takes more input; returns the bytes of every key completed by it.
    std::vector<std::uint8_t> feed(std::string_view bytes);
    // The input paused: what is still pending is taken as it stands (Esc,
    // or Alt with the byte after it).
    std::vector<std::uint8_t> flush();
    // Bytes wait for the rest of a sequence.
    bool pending() const { return !buffer_.empty(); }

  private:
    // Decodes one key or sequence at the start of buffer_; returns the
    // bytes used, 0 when more input is needed.
    std::size_t decode(std::vector<std::uint8_t>& out, bool final);

    std::string buffer_;
};

}  // namespace host
