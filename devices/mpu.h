// Output device 3: a Roland MPU-401 compatible interface in UART mode at the
// fixed ports 330h (data) and 331h (status on read, commands on write).
// Status bits: 40h set while the interface cannot take a byte, 80h set while
// there is nothing to read. Commands: FFh reset, ACh version, 3Fh UART mode;
// the interface answers FEh (acknowledge) at the data port.
//
// The waits for an answer count ticks of 55 ms (the standard timer period)
// and give up at the fourth; the wait for output-ready in mpu_write gives up
// after 2 ms of machine time (port_wait.h) and drops the byte.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kMpuDataPort = 0x330;
inline constexpr std::uint16_t kMpuStatusPort = 0x331;
inline constexpr std::uint8_t kMpuOutputNotReady = 0x40;
inline constexpr std::uint8_t kMpuInputEmpty = 0x80;
inline constexpr std::uint8_t kMpuAck = 0xFE;
inline constexpr std::uint8_t kMpuCommandReset = 0xFF;
inline constexpr std::uint8_t kMpuCommandVersion = 0xAC;
inline constexpr std::uint8_t kMpuCommandUart = 0x3F;
inline constexpr unsigned kMpuTickMs = 55;
inline constexpr std::uint16_t kMpuTimeoutTicks = 4;

// Ticks of the current bounded wait.
extern std::uint16_t mpu_timeout_counter;

// Puts the module's state back to its start values.
void mpu_reset_state();

// 1 when a byte is available, 0 when the wait ran out (about 220 ms).
int mpu_wait_data();
// 1 when the interface acknowledged the reset, else 0 after showing
// "MPU does not acknowledge Reset !!".
int mpu_reset();
// Reset, version request, UART mode: the version byte, or 0 on failure,
// with its progress and failures on the message line.
int mpu_init();
// One byte out of MIDI OUT.
void mpu_write(std::uint8_t value);
// Reads and discards bytes while the interface says one is available.
void mpu_drain_input();
// One read of the data port (the MIDI input interrupt's device access).
std::uint8_t mpu_in_byte();
// All Notes Off (controller 123) on channels 0..15.
void mpu_all_notes_off();
