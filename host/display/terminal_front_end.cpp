/*
 * Shows a machine's text screens on an ANSI terminal and sends the terminal's keys to the machine.
 * The CPU thread leaves frames in pending_ through on_frame and writes console text through
 * on_console; run, on the main thread, polls the keyboard and a wake pipe and draws the newest
 * frame. Console text belongs on the main screen, other text modes and messages on the alternate
 * one. mutex_ covers screen state and output, child_mutex_ the hand-over to a child program. The
 * globals hold what signal handlers need to restore the terminal.
 */
#include "host/display/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/display/terminal_keys.h"
#include "pc/bios/bios_data.h"
#include "pc/bios/cp437.h"
#include "pc/bios/video_bios.h"
#include "pc/hw/keyboard.h"
#include "pc/hw/vga.h"
#include "pc/machine.h"

namespace host {

namespace {

// Switches to the alternate screen, resets the attributes, homes the cursor and clears.
constexpr const char* kEnterAlternate = "\x1b[?1049h\x1b[0m\x1b[H\x1b[2J";
// Attributes, cursor visibility and cursor shape are reset before the switch back to the main
// screen.
constexpr const char* kLeaveAlternate = "\x1b[0m\x1b[?25h\x1b[0 q\x1b[?1049l";
// The same resets without the switch, for the end of a run, when the main screen is already back.
constexpr const char* kSaneAttributes = "\x1b[0m\x1b[?25h\x1b[0 q";
constexpr std::uint8_t kModeColourText40 = 0x02;  // shown as 80 columns, as 03h
constexpr std::uint8_t kModeColourText = 0x03;
constexpr int kConsoleRows = 25;
// PC colour order to ANSI order.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// ---- Terminal state that a crash handler must be able to put back --------
// Process-wide because the terminal is: one front end runs at a time.
termios g_saved_termios;
// Kept so that resume_raw_mode can set the same mode again after a child program.
termios g_raw_termios;
// The flags are volatile sig_atomic_t because signal handlers read and write them too.
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_alternate = 0;
// -1 while no run is active: on_resize then writes nothing.
volatile sig_atomic_t g_wake_fd = -1;
volatile sig_atomic_t g_resized = 0;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// A write may take only part of the text, so it loops. An interrupted write is tried again; any
// other error drops the rest.
void write_all(int fd, std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(fd, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Async-signal-safe: tcsetattr and write only.
void restore_terminal_now() {
    // Each flag is cleared before its step, so a second call, from a crash handler or at exit,
    // does not repeat it.
    if (g_alternate) {
        g_alternate = 0;
        write_all(STDOUT_FILENO, kLeaveAlternate);
    }
    if (g_raw) {
        g_raw = 0;
        // TCSADRAIN lets the escape sequences written above go out before the mode changes.
        tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_termios);
    }
}

void on_crash(int sig) {
    restore_terminal_now();
    // The handler was installed with SA_RESETHAND: the default action now.
    raise(sig);
}

// Only sets the flag and pokes the pipe. The byte stays in the pipe, so a resize that arrives
// between run's look at g_resized and its poll still ends that poll.
void on_resize(int) {
    g_resized = 1;
    int fd = g_wake_fd;
    if (fd >= 0) {
        char b = 'w';
        [[maybe_unused]] ssize_t n = ::write(fd, &b, 1);
    }
}

// Raw mode again after a child program had the terminal.
void resume_raw_mode() {
    if (!g_raw && tcsetattr(STDIN_FILENO, TCSANOW, &g_raw_termios) == 0) g_raw = 1;
}

// std::exit does not destroy run's local guard, so the terminal is also put back from here.
void restore_at_exit() {
    restore_terminal_now();
}

// Raw mode and the signal handlers for the lifetime of a run.
class TerminalGuard {
  public:
    // The wake descriptor is set before the SIGWINCH handler that uses it is installed.
    TerminalGuard(bool raw, int wake_fd) {
        g_wake_fd = wake_fd;
        struct sigaction sa {};
        sa.sa_handler = on_resize;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGWINCH, &sa, &old_winch_);
        struct sigaction crash {};
        crash.sa_handler = on_crash;
        crash.sa_flags = SA_RESETHAND;
        sigemptyset(&crash.sa_mask);
        for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
            sigaction(kCrashSignals[i], &crash, &old_crash_[i]);
        // Static, so that several runs in one process register the exit handler once.
        static bool registered = false;
        if (!registered) registered = std::atexit(restore_at_exit) == 0;
        // The user's mode must be saved before g_raw is set, since restore_terminal_now puts back
        // g_saved_termios whenever g_raw is 1.
        if (raw && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) {
            termios t = g_saved_termios;
            // Without ISIG, Ctrl+C arrives as byte 3 instead of interrupting the process; without
            // ICRNL, Enter arrives as 13 and not 10; without IXON, Ctrl+S and Ctrl+Q are ordinary
            // keys.
            t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
            t.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT));
            // A read returns as soon as one byte is there, with no timer; run does its own timing
            // with poll.
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            g_raw_termios = t;
            if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) g_raw = 1;
        }
    }
    // The terminal is restored while the crash handlers are still in place, and the wake
    // descriptor is forgotten only after on_resize has been uninstalled.
    ~TerminalGuard() {
        restore_terminal_now();
        for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
            sigaction(kCrashSignals[i], &old_crash_[i], nullptr);
        sigaction(SIGWINCH, &old_winch_, nullptr);
        g_wake_fd = -1;
    }
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;

  private:
    struct sigaction old_winch_ {};
    struct sigaction old_crash_[std::size(kCrashSignals)]{};
};

// Takes positions counted from 0, while the terminal counts from 1: row 0, column 0 becomes 1;1.
void append_move(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// SGR of a cell attribute: bit 7 blinks, or brightens the background.
void append_sgr(std::string& out, std::uint8_t attr, bool blink) {
    // Attribute 1Eh has foreground 14 and background 1: 90 + 3 and 40 + 4 give "0;93;44". For 9Eh
    // the background is 104 without blink, or 44 followed by ";5" with it. The leading 0 clears
    // what the cell before had set.
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    bool high = attr & 0x80;
    out += "\x1b[0;";
    out += std::to_string((fg & 8 ? 90 : 30) + kAnsiColour[fg & 7]);
    out += ';';
    out += std::to_string((high && !blink ? 100 : 40) + kAnsiColour[bg]);
    if (high && blink) out += ";5";
    out += 'm';
}

// What the machine shows, as the terminal needs it.
enum class ScreenKind { console, text, graphics };
// A copy of the frame's fields, so that the main thread can draw later without touching the
// machine. Only the text kind fills in the fields after kind.
struct Screen {
    ScreenKind kind = ScreenKind::console;
    int columns = 0, rows = 0;
    std::vector<pc::TextCell> cells;
    bool cursor_visible = false;
    int cursor_column = 0, cursor_row = 0;
    bool cursor_block = false;
    bool blink = false;
};

// What the terminal shows now.
enum class Shown { console, text, graphics_message, too_small };

class TerminalFrontEnd : public FrontEnd {
  public:
    explicit TerminalFrontEnd(bool stdin_tty) : stdin_tty_(stdin_tty) {
        if (::pipe(wake_pipe_) == 0) {
            // Neither end may block: on_resize writes from a signal handler, and run reads until
            // the pipe is empty.
            for (int fd : wake_pipe_) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    ~TerminalFrontEnd() override {
        for (int fd : wake_pipe_)
            if (fd >= 0) ::close(fd);
    }
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    void run(pc::Machine& m, const std::atomic<bool>& done) override;
    void wake() override {
        // If the pipe is full the byte is lost without harm, as the bytes already there end the
        // poll.
        char b = 'w';
        [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &b, 1);
    }

  private:
    void on_frame(pc::Machine& m, const pc::Frame& f);
    void on_console(std::string_view text, bool console_mode);
    void show(const Screen& s);
    void show_text(const Screen& s, std::string& out);
    void show_message(std::string& out, const std::vector<std::string>& lines);
    void enter_alternate(std::string& out);
    void leave_alternate(std::string& out);
    void send_keys(pc::Machine& m, std::vector<std::uint8_t> bytes);
    void child_terminal(bool running);

    bool stdin_tty_;
    // A child program owns the terminal: the main loop stops reading keys
    // and the terminal is in the user's own mode until the child ends.
    std::mutex child_mutex_;
    std::condition_variable child_cv_;
    // Set by the CPU thread in child_terminal; the main loop answers by setting
    // child_has_terminal_ once the user's mode is back.
    bool child_running_ = false;
    bool child_has_terminal_ = false;
    int wake_pipe_[2] = {-1, -1};

    std::mutex mutex_;  // guards everything below and output to the terminal
    // Holds one frame only: a newer one replaces it, so a slow terminal skips frames instead of
    // falling behind.
    Screen pending_;
    bool has_pending_ = false;
    // The screen last taken from pending_, kept so that a resize can draw it again without a new
    // frame.
    Screen current_;
    Shown shown_ = Shown::console;
    std::vector<pc::TextCell> shown_cells_;  // valid while shown_ is text
    int term_columns_ = 0, term_rows_ = 0;
    bool redraw_all_ = false;
    std::string held_;  // console text written while another screen is shown
};

void TerminalFrontEnd::on_frame(pc::Machine& m, const pc::Frame& f) {
    Screen s;
    std::uint8_t mode = pc::bda::get8(m.memory(), pc::bda::kVideoMode);
    if (!f.text) {
        s.kind = ScreenKind::graphics;
    } else if ((mode == kModeColourText || mode == kModeColourText40) && f.rows == kConsoleRows) {
        s.kind = ScreenKind::console;
    } else {
        s.kind = ScreenKind::text;
        s.columns = f.columns;
        s.rows = f.rows;
        s.cells = f.cells;
        s.cursor_visible = f.cursor_visible;
        s.cursor_column = f.cursor_column;
        s.cursor_row = f.cursor_row;
        s.cursor_block = f.cursor_end - f.cursor_start + 1 > f.cell_height / 2;
        s.blink = f.blink;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = std::move(s);
        has_pending_ = true;
    }
    wake();
}

// On the CPU thread, in the program's order: in mode 03h the console text
// must reach the main screen, so the alternate screen is left now rather
// than at the next frame, and a frame of the mode before is dropped.
void TerminalFrontEnd::on_console(std::string_view text, bool console_mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!console_mode && shown_ != Shown::console) {
        // Not the terminal's screen: kept until the program's screen is left.
        held_ += text;
        return;
    }
    std::string out;
    if (console_mode) {
        if (has_pending_ && pending_.kind != ScreenKind::console) has_pending_ = false;
        // Otherwise a later resize would draw the old screen over the console text.
        current_ = Screen{};
        leave_alternate(out);
    }
    // In console mode leave_alternate has already moved held_ into out and emptied it, so nothing
    // is written twice.
    out += held_;
    held_.clear();
    out += text;
    // Text still in stdio's buffer must go out before this direct write, or the order would be
    // wrong.
    std::fflush(stdout);
    write_all(STDOUT_FILENO, out);
}

// Both branches end with a cleared screen and the cursor at home, so callers can draw on blank
// cells. The caller writes out, with mutex_ held.
void TerminalFrontEnd::enter_alternate(std::string& out) {
    if (!g_alternate) {
        out += kEnterAlternate;
        g_alternate = 1;
    } else {
        out += "\x1b[0m\x1b[H\x1b[2J";
    }
}

void TerminalFrontEnd::leave_alternate(std::string& out) {
    if (g_alternate) {
        out += kLeaveAlternate;
        g_alternate = 0;
    }
    shown_ = Shown::console;
    shown_cells_.clear();
    // After the leave sequence, so that the held text lands on the main screen.
    out += held_;
    held_.clear();
}

void TerminalFrontEnd::show_message(std::string& out, const std::vector<std::string>& lines) {
    enter_alternate(out);
    out += "\x1b[?25l";
    // Centres the lines: 3 lines on 24 rows start at row 10, counted from 0. On a terminal too
    // small for them the start stays at 0.
    int top = std::max(0, (term_rows_ - static_cast<int>(lines.size())) / 2);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int width = static_cast<int>(lines[i].size());
        append_move(out, top + static_cast<int>(i), std::max(0, (term_columns_ - width) / 2));
        out += lines[i];
    }
}

// Sends only the cells that differ from shown_cells_, and updates that copy as it goes. show has
// checked that the terminal is large enough; a smaller one would wrap or clip the rows and the
// copy would no longer match.
void TerminalFrontEnd::show_text(const Screen& s, std::string& out) {
    if (shown_ != Shown::text || shown_cells_.size() != s.cells.size()) {
        enter_alternate(out);
        shown_ = Shown::text;
        // A cleared terminal cell is a blank in the default colours, which
        // no attribute gives: every cell is written once.
        shown_cells_.assign(s.cells.size(), pc::TextCell{0xFF, 0xFF});
    }
    out += "\x1b[?25l";
    // -1 stands for unknown, which forces a move and an attribute before the first cell written.
    // After that, neighbouring changed cells follow without a move, and equal attributes are not
    // sent again.
    int at_row = -1, at_col = -1, attr = -1;
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.columns; ++c) {
            auto i = static_cast<std::size_t>(r * s.columns + c);
            const pc::TextCell& cell = s.cells[i];
            if (cell == shown_cells_[i]) continue;
            if (r != at_row || c != at_col) append_move(out, r, c);
            if (cell.attr != attr) {
                append_sgr(out, cell.attr, s.blink);
                attr = cell.attr;
            }
            pc::append_utf8(out, pc::cp437_to_unicode(cell.ch));
            shown_cells_[i] = cell;
            at_row = r;
            at_col = c + 1 < s.columns ? c + 1 : -1;  // the last column leaves the place unknown
        }
    }
    // The cursor was hidden while drawing and comes back only here. A position outside the screen
    // leaves it hidden.
    if (s.cursor_visible && s.cursor_column < s.columns && s.cursor_row < s.rows) {
        append_move(out, s.cursor_row, s.cursor_column);
        // Steady block, or steady underline.
        out += s.cursor_block ? "\x1b[2 q" : "\x1b[4 q";
        out += "\x1b[?25h";
    }
}

// Brings the terminal from what shown_ says to the wanted screen, in one write. Called with mutex_
// held.
void TerminalFrontEnd::show(const Screen& s) {
    std::string out;
    // After a resize the terminal's contents cannot be relied on. Forgetting them makes the
    // branches below draw everything; g_alternate keeps its value, so the alternate screen is
    // cleared and not entered twice.
    if (redraw_all_) {
        redraw_all_ = false;
        shown_ = Shown::console;
        shown_cells_.clear();
    }
    switch (s.kind) {
        case ScreenKind::console:
            leave_alternate(out);
            break;
        case ScreenKind::graphics:
            // Drawn once, not again for each graphics frame.
            if (shown_ != Shown::graphics_message) {
                show_message(out, {"This screen is a graphics mode, which a terminal cannot show.",
                                   "Run the program in a window: ZELTAN_DISPLAY=window,",
                                   "with a graphical display (X11 or Wayland) at hand."});
                shown_ = Shown::graphics_message;
            }
            break;
        case ScreenKind::text:
            // Checked for each text frame, so a 50-row screen on a 24-row terminal gives the
            // message, and a larger terminal brings the text back on the redraw.
            if (term_columns_ < s.columns || term_rows_ < s.rows) {
                if (shown_ != Shown::too_small) {
                    show_message(out,
                                 {"This screen needs a terminal of " + std::to_string(s.columns) +
                                      " x " + std::to_string(s.rows) + " characters;",
                                  "this one has " + std::to_string(term_columns_) + " x " +
                                      std::to_string(term_rows_) + ". Please make it larger."});
                    shown_ = Shown::too_small;
                }
            } else {
                show_text(s, out);
            }
            break;
    }
    std::fflush(stdout);
    write_all(STDOUT_FILENO, out);
}

void TerminalFrontEnd::send_keys(pc::Machine& m, std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    // The closure owns the bytes, so it does not depend on the caller's vector when it runs.
    m.post([&m, bytes = std::move(bytes)] { m.keyboard().send(bytes); });
}

void query_size(int& columns, int& rows) {
    winsize ws{};
    // With no usable answer, such as a width of 0, the size is taken as 80 x 25.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        columns = ws.ws_col;
        rows = ws.ws_row;
    } else {
        columns = 80;
        rows = 25;
    }
}

// CPU thread: hands the terminal to a child program and takes it back.
void TerminalFrontEnd::child_terminal(bool running) {
    std::unique_lock<std::mutex> lock(child_mutex_);
    child_running_ = running;
    if (!running) {
        child_has_terminal_ = false;
        // Raw mode is back before the wake lets the main loop read keys again.
        if (stdin_tty_) resume_raw_mode();
        lock.unlock();
        wake();
        return;
    }
    // The main loop needs child_mutex_ to answer. If it does so before the lock is taken again,
    // the predicate is already true and the wait ends at once.
    lock.unlock();
    wake();
    lock.lock();
    // The main loop answers at once; the bound only guards against a loop
    // that is gone.
    child_cv_.wait_for(lock, std::chrono::seconds(1), [this] { return child_has_terminal_; });
}

// Each turn hands the terminal over if a child wants it, waits for a wake, a key or the Esc
// deadline, sends keys, and then draws if there is a new frame or a new size.
void TerminalFrontEnd::run(pc::Machine& m, const std::atomic<bool>& done) {
    // Declared first and so destroyed last: raw mode and the handlers stay until the final output
    // below is written.
    TerminalGuard guard(stdin_tty_, wake_pipe_[1]);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        query_size(term_columns_, term_rows_);
    }
    // Posted, so that the hooks are set in turn with the machine's own work and not from this
    // thread.
    m.post([this, &m] {
        m.set_console([this, &m](std::string_view text) {
            std::uint8_t mode = pc::bda::get8(m.memory(), pc::bda::kVideoMode);
            int rows = pc::bda::get8(m.memory(), pc::bda::kRowsMinusOne) + 1;
            // The same test for the console screen as in on_frame, but the rows come from the BIOS
            // data area because there is no frame here.
            on_console(text, (mode == kModeColourText || mode == kModeColourText40) &&
                                 rows == kConsoleRows);
        });
        m.set_display_sink([this, &m](const pc::Frame& f) { on_frame(m, f); });
        m.set_child_terminal_hook([this](bool running) { child_terminal(running); });
    });

    TerminalKeyDecoder decoder;
    bool reading = true;
    using Clock = std::chrono::steady_clock;
    // An Esc byte may be the Esc key or the start of a longer key sequence. The decoder holds such
    // bytes until more arrive or this time passes.
    Clock::time_point esc_deadline{};
    while (!done) {
        bool child;
        {
            std::lock_guard<std::mutex> lock(child_mutex_);
            child = child_running_;
            if (child && !child_has_terminal_) {
                // The user's mode comes back before the child is told it has the terminal. Leaving
                // the alternate screen here also clears g_alternate.
                restore_terminal_now();
                child_has_terminal_ = true;
                child_cv_.notify_all();
            }
        }
        pollfd fds[2] = {{wake_pipe_[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // -1 waits without limit; only bytes held in the decoder need a timeout.
        int timeout = -1;
        if (decoder.pending()) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(esc_deadline - Clock::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        // While a child runs, or after end of input, the count of 1 leaves standard input out, so
        // the child's keys are not taken. The wake pipe stands first for that reason.
        int n = ::poll(fds, (reading && !child) ? 2 : 1, timeout);
        // An interrupted poll goes on to the resize check below; the reads are skipped, since n is
        // not above 0.
        if (n < 0 && errno != EINTR) break;
        if (n > 0 && (fds[0].revents & POLLIN)) {
            char buf[64];
            // Emptied completely, so that many wakes cost one turn; the non-blocking read ends the
            // loop.
            while (::read(wake_pipe_[0], buf, sizeof buf) > 0) {
            }
        }
        // A hang-up is read as well, so that the end of input is found and polling of it stops.
        if (reading && !child && n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
            if (got > 0) {
                send_keys(m, decoder.feed(std::string_view(buf, static_cast<std::size_t>(got))));
                if (decoder.pending())
                    esc_deadline = Clock::now() + std::chrono::milliseconds(kEscTimeoutMs);
            } else if (got == 0 || errno != EINTR) {
                reading = false;  // end of input: the program sees no more keys
                send_keys(m, decoder.flush());
            }
        }
        // After the read, so that bytes which have just arrived can still complete a sequence.
        if (decoder.pending() && Clock::now() >= esc_deadline) send_keys(m, decoder.flush());

        std::lock_guard<std::mutex> lock(mutex_);
        bool resized = g_resized != 0;
        if (resized) {
            // Cleared before the size is asked for: a resize after the question sets it again for
            // the next turn.
            g_resized = 0;
            query_size(term_columns_, term_rows_);
            redraw_all_ = true;
        }
        if (has_pending_) {
            current_ = std::move(pending_);
            has_pending_ = false;
            show(current_);
        } else if (resized) {
            // No new frame came with the resize, so the last one is drawn again at the new size.
            show(current_);
        }
    }

    // The CPU thread is done with the machine: the sinks can go.
    m.set_child_terminal_hook(nullptr);
    m.set_display_sink(nullptr);
    m.set_console(nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    // Also writes out any console text still held, so the program's last words reach the main
    // screen.
    leave_alternate(out);
    if (isatty(STDOUT_FILENO)) out += kSaneAttributes;
    std::fflush(stdout);
    write_all(STDOUT_FILENO, out);
}

}  // namespace

// Only standard output must be a terminal. With standard input from a pipe or file the front end
// still runs and reads keys from it, but leaves its mode alone.
std::unique_ptr<FrontEnd> make_terminal_front_end(std::string& why) {
    if (!isatty(STDOUT_FILENO)) {
        why = "standard output is not a terminal";
        return nullptr;
    }
    return std::make_unique<TerminalFrontEnd>(isatty(STDIN_FILENO) != 0);
}

}  // namespace host
