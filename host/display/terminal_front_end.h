// The terminal front end: the machine's text screens drawn in the host
// terminal with ANSI sequences, and the terminal's keys typed on the PC's
// keyboard.
//
// Screen. Mode 03h with 25 rows is the terminal itself: the program's
// console output goes to standard output as it comes, and nothing else is
// drawn. Any other text mode (the 50-line mode, mode 07h) takes the
// terminal's alternate screen, where its cells are drawn in the 16 SGR
// colours of their attributes (bright backgrounds with 100-107, or blink,
// as the attribute controller says), code page 437 shown as UTF-8, only the
// cells that changed rewritten, and the cursor shown, hidden, placed and
// shaped (block or underline) as the CRT controller has it. Setting mode
// 03h again leaves the alternate screen, before the first console text of
// the program is written. A graphics mode shows a message saying that the
// program needs a window. A terminal smaller than the text mode shows a
// message saying so instead of a garbled picture, and everything is drawn
// again when the terminal is resized.
//
// Keys. While the program runs, a terminal on standard input is in raw mode
// (no echo, no line editing, no signals from the keyboard: Ctrl+C is the
// PC's Ctrl+C key, for DOS's break handling), with output processing kept
// so that the program's "\n" still starts a new line. Bytes are decoded by
// TerminalKeyDecoder (a lone Esc after 50 ms without more bytes) and each
// key is sent as make and break codes to the keyboard controller. The
// terminal is put back (modes, colours, cursor, main screen) when the run
// ends in any way: the program's end, an exception, SIGINT/SIGTERM (which
// the host main turns into a close request), and crashes (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT restore it and then take their default action).
// Standard input that is not a terminal is read as plain bytes until its
// end; nothing waits on it.
#pragma once

#include <memory>
#include <string>

#include "host/display/front_end.h"

namespace host {

// Needs a terminal on standard output; otherwise nullptr with the reason.
std::unique_ptr<FrontEnd> make_terminal_front_end(std::string& why);

}  // namespace host
