// Console output, environment, processes, delay, the key-waiting test and
// the hardware-error hook of the runtime library.
#include <cstdio>
#include <string>
#include <vector>

#include "pc/dos/conio.h"
#include "pc/dos/dos.h"
#include "pc/dos/rtl.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

// Prints to the console and passes environment, process, delay, key and hardware-error calls on to
// the current machine and its DOS. Printed text takes two steps: conio_track_console() brings the
// emulated screen and cursor up to date, then console_write() sends the same bytes to the host.
// printf() and puts() end in vprintf(), and spawnl() in spawnv(), so each pair of steps is written
// once.
int vprintf(const char* format, std::va_list args) {
    Machine& m = machine();
    m.point(kCostService);
    m.note_work();
    std::va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return n;
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    conio_track_console(text);
    m.console_write(text);
    return n;
}

int printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}

int puts(const char* s) {
    return printf("%s\n", s) < 0 ? kEof : 0;
}

int putchar(int c) {
    char ch = static_cast<char>(c);
    Machine& m = machine();
    m.point(kCostService);
    m.note_work();
    conio_track_console(std::string_view(&ch, 1));
    m.console_write(std::string_view(&ch, 1));
    return c & 0xFF;
}

int isatty(int handle) {
    Machine& m = machine();
    m.point(kCostService);
    // Handles other than the three console ones count as no terminal, whatever the host's console
    // is.
    if (handle < 0 || handle > 2) return 0;
    return m.config().console_is_terminal ? 1 : 0;
}

const char* getenv(const char* name) {
    Machine& m = machine();
    m.point(kCostService);
    return m.dos().getenv(name);
}

int spawnv(int mode, const char* path, const char* const* argv) {
    Machine& m = machine();
    m.point(kCostService);
    if (mode != kPWait) {
        m.dos().set_last_error(1);  // invalid function: only P_WAIT exists on DOS
        return -1;
    }
    std::vector<std::string> args;
    // A null argv gives an empty list; otherwise the null pointer at its end stops the copy.
    for (const char* const* a = argv; a && *a; ++a) args.emplace_back(*a);
    return m.dos().spawn(path, args);
}

int spawnl(int mode, const char* path, const char* arg0, ...) {
    std::vector<const char*> argv{arg0};
    std::va_list args;
    va_start(args, arg0);
    // A null arg0 already ends the list, so nothing may be read after it.
    if (arg0) {
        while (const char* a = va_arg(args, const char*)) argv.push_back(a);
    }
    va_end(args);
    argv.push_back(nullptr);
    return spawnv(mode, path, argv.data());
}

void delay(unsigned ms) {
    Machine& m = machine();
    // The end is a fixed point in machine time, worked out once, so interrupts served meanwhile do
    // not lengthen the wait.
    m.wait_until(m.now() + time_from_ms(ms));
}

int kbhit() {
    Regs r;
    r.set_ah(0x0B);
    int86(0x21, r);
    return r.al() != 0;
}

void harderr(HardErrHandler handler) {
    Machine& m = machine();
    m.point(kCostService);
    m.dos().set_hard_error_handler(handler);
}

}  // namespace pc
