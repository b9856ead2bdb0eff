// The message line of the main window (57 cells at (10, 79), black on light
// grey, inside the message box (5, 77)-(479, 96)), the free-memory report
// written to it, and the handler of critical DOS errors (INT 24h), which asks
// Retry, Ignore or Abort on the same line.
#pragma once

#include <cstdint>

inline constexpr int kMessageLineX = 10;
inline constexpr int kMessageLineY = 79;
inline constexpr int kMessageLineCells = 57;
inline constexpr int kMessageBufferBytes = 80;

// Text buffer shared by the parts of the player that build a message.
extern char message_buffer[kMessageBufferBytes];

// Puts the module's state back to its start values.
void message_line_reset();

// 1 (the start value) while the graphics screen shows the message line;
// with 0, message_line_show draws nothing (after the switch to text mode
// at the shut-down).
extern int message_line_enabled;

// Shows text cut or padded to exactly 57 cells; the pointer is hidden
// meanwhile.
void message_line_show(const char* text);

// What the line says when a confirmed playlist cannot be written (SONGS.LST
// does not open): the words of a song file that does not open.
inline constexpr const char* kPlaylistErrorText = "Error opening file";
// What the line says when the command interpreter of the DOS shell does not
// start (the host says why on its standard error).
inline constexpr const char* kShellErrorText = "Error: the DOS shell cannot start";

// Whether songs are kept in extended memory and, if so, the largest free
// XMS block in KB (XMS function 08h): nonzero when XMS is in use. The XMS
// store installs its query here at start-up; until then the stand-in
// reports no XMS.
extern int (*free_memory_xms_query)(std::uint16_t* largest_kb);
// "Free Memory : %8lu bytes XMS + %-8lu bytes" with XMS in use, else
// "Free Memory %7lu bytes", with the far heap left above its highest block.
void free_memory_show();

// The text of a DOS critical-error code ("unknown error" above 15).
const char* critical_error_text(int code);
// 1 retry, 0 ignore; does not return for Abort (throws AbortJump).
int critical_error_prompt(const char* text);
// Installed with pc::harderr. Disk errors are answered through hardresume
// (1 retry, 0 ignore); device errors return error 2 to the program.
int critical_error_handler(int errval, int ax, int bp, int si);
