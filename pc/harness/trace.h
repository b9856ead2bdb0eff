// The trace: one line per output event, written by the emulated device that
// made it, whatever the host does with the output:
//
//   123456 midi 90          a byte sent out of a MIDI port
//   123456 opl b8 35        an OPL2 register write: register, value
//   123456 speaker 807 on   the speaker's PIT divisor and whether it sounds
//
// The first field is machine time in whole microseconds (rounded down);
// bytes are two lower-case hex digits. Lines are buffered and written on
// flush(), close() or destruction, and depend on machine time only, so a
// run on the virtual clock traces the same bytes every time. A trace is
// used on the CPU thread only. Devices test enabled() before they format
// anything, so a run without a trace pays nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "pc/cpu/time.h"

namespace pc {

class Trace {
  public:
    // A disabled trace.
    Trace() = default;
    // Writes to path (created or truncated); an empty path disables it. If
    // the file cannot be opened the trace is disabled and error() says why.
    explicit Trace(const std::string& path);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    bool enabled() const { return file_ != nullptr; }
    // Empty, or why the file could not be opened or written.
    const std::string& error() const { return error_; }

    void midi(Time t, std::uint8_t byte);
    void opl(Time t, std::uint8_t reg, std::uint8_t value);
    void speaker(Time t, std::uint16_t divisor, bool on);
    // Any other event: `<us> <what> <fields>` (no fields: `<us> <what>`).
    void event(Time t, std::string_view what, std::string_view fields = {});

    // Writes buffered lines out; false (and error() set) if writing failed.
    bool flush();
    // Flushes and closes; the trace is disabled afterwards. False when any
    // write or the close failed, at any time since the trace was opened
    // (error() says why): the trace on disk is then incomplete.
    bool close();

  private:
    void begin_line(Time t, std::string_view what);
    void hex_field(std::uint8_t v);
    void end_line();

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string buffer_;
    std::string error_;
};

}  // namespace pc
