// The mouse and the software pointer. The DOS mouse driver (INT 33h) calls
// pointer_event_handler at interrupt time on every mouse event; the handler
// records the left button and the position and moves a 32 x 32, 16-colour
// pointer of the program's own (from PUNTERO.ICO) over the planar screen.
// The driver's own cursor is never shown.
//
// The foreground hides the pointer (cursor_hide / cursor_show, which nest)
// around drawing that may overlap it, or holds the pointer lock
// (pointer_lock / pointer_unlock) around drawing that cannot overlap it but
// must not interleave with the handler's register programming. The handler
// backs off while the lock is held: that event's position is not recorded.
//
// PUNTERO.ICO, read by cursor_load: a Windows icon file with one 32 x 32,
// 16-colour image. Little-endian fields read from its first 38 bytes:
//   offset 2   u16  type; the image is read only when it is 1
//   offset 8   u16  the entry's colour count and reserved byte: the palette
//                   skipped is this value x 4 bytes
//   offset 18  u32  file offset of the image
//   offset 22  u32  size of the image's bitmap header
// At image offset + header size + palette size: 32 rows of 16 bytes, 4 bits
// a pixel (high nibble = left pixel, the value is the screen colour index),
// bottom row first; then 32 rows of 4 bytes of AND mask (1 = transparent,
// bit 7 leftmost), bottom row first. A file whose image does not lie wholly
// inside it, or of another type, gives a fully transparent pointer.
#pragma once

#include <cstdint>

#include "pc/cpu/regs.h"

inline constexpr std::int16_t kPointerNone = static_cast<std::int16_t>(0x8001);
inline constexpr int kPointerSize = 32;
inline constexpr int kPointerGroupBytes = 5;                     // one plane of one row
inline constexpr int kPointerRowBytes = 4 * kPointerGroupBytes;  // the four planes of a row
inline constexpr int kPointerBufferBytes = kPointerSize * kPointerRowBytes;  // 640

// INT 33h 0Ch event mask bits.
inline constexpr std::uint16_t kMouseMoved = 0x01;
inline constexpr std::uint16_t kMouseLeftDown = 0x02;
inline constexpr std::uint16_t kMouseLeftUp = 0x04;
inline constexpr std::uint16_t kMouseAllEvents = 0xFFFF;

// 2 after a left-button press, 0 after its release.
extern volatile std::int16_t pointer_button_down;

// Puts the pointer state back to its start values (no driver, no image).
void pointer_reset();

int pointer_init();
int cursor_load(const char* file, int hot_x, int hot_y);
void pointer_set_limits(int x1, int y1, int x2, int y2);
void pointer_set_handler(std::uint16_t mask, void (*handler)(pc::Regs&));
void pointer_driver_reset();
void pointer_event_handler(pc::Regs& r);

int pointer_x();
int pointer_y();
void pointer_get_position(int* x, int* y);

void cursor_show();
void cursor_hide();
int cursor_show_count();
void pointer_lock();
void pointer_unlock();

// The loaded image for tests and tools: colour bits and mask, row after
// row, plane 0's five bytes first (kPointerBufferBytes each).
const std::uint8_t* pointer_image();
const std::uint8_t* pointer_mask();
