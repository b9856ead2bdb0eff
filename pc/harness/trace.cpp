/*
 * Formats output events as text lines in a memory buffer and writes them to a file in pieces. Each
 * event method returns at once when the trace is disabled; otherwise it starts a line, appends its
 * fields and ends it, which flushes once the buffer reaches kFlushAt. The first error stays in
 * error_, so close() can report a loss that happened long before it.
 */
#include "pc/harness/trace.h"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace pc {

namespace {
// Written out in pieces of about this size; a song traces a few hundred
// kilobytes a minute.
constexpr std::size_t kFlushAt = 64 * 1024;
constexpr char kHexDigits[] = "0123456789abcdef";
}  // namespace

Trace::Trace(const std::string& path) : path_(path) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) {
        error_ = "cannot write the trace " + path + " (" + std::strerror(errno) + ")";
        return;
    }
    // The buffer is below kFlushAt when a line starts, so a line of up to 256 bytes fits without a
    // reallocation.
    buffer_.reserve(kFlushAt + 256);
}

Trace::~Trace() {
    close();
}

void Trace::begin_line(Time t, std::string_view what) {
    char num[24];
    auto r = std::to_chars(num, num + sizeof num, us_from_time(t));
    buffer_.append(num, r.ptr);
    buffer_ += ' ';
    buffer_ += what;
}

void Trace::hex_field(std::uint8_t v) {
    buffer_ += ' ';
    // The high four bits come first: b8h gives 'b', then '8'.
    buffer_ += kHexDigits[v >> 4];
    buffer_ += kHexDigits[v & 0x0F];
}

void Trace::end_line() {
    buffer_ += '\n';
    if (buffer_.size() >= kFlushAt) flush();
}

void Trace::midi(Time t, std::uint8_t byte) {
    if (!enabled()) return;
    begin_line(t, "midi");
    hex_field(byte);
    end_line();
}

void Trace::opl(Time t, std::uint8_t reg, std::uint8_t value) {
    if (!enabled()) return;
    begin_line(t, "opl");
    hex_field(reg);
    hex_field(value);
    end_line();
}

void Trace::speaker(Time t, std::uint16_t divisor, bool on) {
    if (!enabled()) return;
    begin_line(t, "speaker");
    // A 16-bit divisor has at most five digits (65535).
    char num[8];
    auto r = std::to_chars(num, num + sizeof num, divisor);
    buffer_ += ' ';
    buffer_.append(num, r.ptr);
    buffer_ += on ? " on" : " off";
    end_line();
}

void Trace::event(Time t, std::string_view what, std::string_view fields) {
    if (!enabled()) return;
    begin_line(t, what);
    if (!fields.empty()) {
        buffer_ += ' ';
        buffer_ += fields;
    }
    end_line();
}

bool Trace::flush() {
    // With no file open the result still tells a failed trace (false) from a disabled or cleanly
    // closed one (true).
    if (!file_) return error_.empty();
    bool ok = true;
    if (!buffer_.empty()) {
        ok = std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size();
        // Emptied even when the write failed, so a full disk does not make the buffer grow for the
        // rest of the run.
        buffer_.clear();
    }
    ok = std::fflush(file_) == 0 && ok;
    if (!ok && error_.empty()) {
        error_ = "cannot write the trace " + path_ + " (" + std::strerror(errno) + ")";
    }
    return ok;
}

bool Trace::close() {
    if (!file_) return error_.empty();
    bool ok = flush();
    // fclose stands before ok so that it runs even after a failed flush.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok && error_.empty()) {
        error_ = "cannot write the trace " + path_ + " (" + std::strerror(errno) + ")";
    }
    // A flush that failed earlier lost lines even when this one succeeds.
    return error_.empty();
}

}  // namespace pc
