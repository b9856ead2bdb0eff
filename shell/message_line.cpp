/*
 * Draws one line of text in the message box and, on a critical DOS error, uses that line to ask
 * the user what to do. The free-memory report and the error prompt both go through
 * message_line_show, the one place that checks message_line_enabled. The error handler words the
 * error and the prompt gets the answer, which goes back to DOS; Abort leaves by an exception
 * instead.
 */
#include "shell/message_line.h"

#include <cstdio>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "pc/dos/rtl.h"
#include "play/keyboard.h"
#include "shell/abort_jump.h"

char message_buffer[kMessageBufferBytes];

namespace {

int no_xms(std::uint16_t*) {
    return 0;
}

// Its own buffer: a critical error can strike while message_buffer is in use.
char critical_buffer[kMessageBufferBytes];

constexpr const char* kCriticalTexts[16] = {
    "write protect",        "unknown unit",       "drive not ready",
    "unknown command",      "data error (CRC)",   "bad request",
    "seek error",           "unknown media type", "sector not found",
    "printer out of paper", "write fault",        "read fault",
    "general failure",      "reserved",           "reserved",
    "invalid disk change",
};
constexpr const char* kUnknownError = "unknown error";
constexpr const char* kQuestion = "R(etry), I(gnore), A(bort) ?";
constexpr const char* kDeviceError = "Error in hardware device";

constexpr int kNotDiskError = 0x8000;  // AX bit 15: a character device
constexpr int kDeviceErrorCode = 2;    // what a failed device call returns to the program
constexpr std::uint8_t kLowerCase = 0x20;

}  // namespace

int (*free_memory_xms_query)(std::uint16_t* largest_kb) = no_xms;

int message_line_enabled = 1;

void message_line_reset() {
    message_line_enabled = 1;
    std::memset(message_buffer, 0, sizeof message_buffer);
    std::memset(critical_buffer, 0, sizeof critical_buffer);
    free_memory_xms_query = no_xms;
}

void message_line_show(const char* text) {
    if (!message_line_enabled) return;
    char line[kMessageLineCells + 1];
    std::size_t n = std::strlen(text);
    if (n > kMessageLineCells) n = kMessageLineCells;
    std::memcpy(line, text, n);
    // The padding wipes what is left of a longer earlier text, since the whole line is drawn with
    // WriteOp::replace.
    std::memset(line + n, ' ', kMessageLineCells - n);
    line[kMessageLineCells] = '\0';
    cursor_hide();
    draw_text(line, kMessageLineX, kMessageLineY, kColourBlack, kColourPanel, WriteOp::replace);
    cursor_show();
}

void free_memory_show() {
    unsigned long heap = pc::farcoreleft();
    std::uint16_t largest_kb = 0;
    if (free_memory_xms_query(&largest_kb) != 0) {
        // The report overwrites message_buffer, so text built there earlier is lost. A largest_kb
        // of 2048 prints as 2097152 bytes.
        std::snprintf(message_buffer, sizeof message_buffer,
                      "Free Memory : %8lu bytes XMS + %-8lu bytes",
                      static_cast<unsigned long>(largest_kb) * 1024ul, heap);
    } else {
        std::snprintf(message_buffer, sizeof message_buffer, "Free Memory %7lu bytes", heap);
    }
    message_line_show(message_buffer);
}

const char* critical_error_text(int code) {
    return code >= 0 && code < 16 ? kCriticalTexts[code] : kUnknownError;
}

int critical_error_prompt(const char* text) {
    message_line_show(text);
    // This key only acknowledges the error text; its value is dropped.
    key_read();
    for (;;) {
        message_line_show(kQuestion);
        std::uint16_t key = key_read();
        fill_box(6, 78, 478, 95, kColourPanel);
        // Only the low byte counts, and setting bit 5 folds capitals: R (52h) becomes r (72h).
        // Other keys leave the switch but not the loop, so the question comes up again.
        switch (static_cast<std::uint8_t>(key) | kLowerCase) {
            case 'r':
                return 1;
            case 'i':
                return 0;
            case 'a':
                abort_jump_take(1);
            default:
                break;
        }
    }
}

int critical_error_handler(int errval, int ax, int /*bp*/, int /*si*/) {
    if (ax & kNotDiskError) {
        // Retry and Ignore end alike here, because the answer is not used; only Abort differs.
        critical_error_prompt(kDeviceError);
        pc::hardretn(kDeviceErrorCode);
    }
    // The low byte of ax is the drive number counted from 0, so 2 gives C.
    std::snprintf(critical_buffer, sizeof critical_buffer, "Error: %s in drive %c",
                  critical_error_text(errval & 0xFF), 'A' + (ax & 0xFF));
    pc::hardresume(critical_error_prompt(critical_buffer));
}
