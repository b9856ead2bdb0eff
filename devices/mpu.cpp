/*
 * Talks to the interface by polling its two ports. mpu_init holds the start-up conversation
 * (reset, version, UART command) and takes each answer through mpu_wait_data, whose tick count is
 * the one variable shared here. It has to succeed before mpu_write is used for MIDI bytes, on
 * which mpu_all_notes_off builds its messages.
 */
#include "devices/mpu.h"

#include "devices/port_wait.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"
#include "shell/message_line.h"

std::uint16_t mpu_timeout_counter = 0;

namespace {

constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kAllNotesOff = 0x7B;  // controller 123
constexpr int kChannels = 16;

constexpr const char* kNoResponse = "MPU does not respond !!";

}  // namespace

void mpu_reset_state() {
    mpu_timeout_counter = 0;
}

int mpu_wait_data() {
    mpu_timeout_counter = 0;
    for (;;) {
        // The tick passes before the status is looked at, so even a ready byte costs 55 ms. The
        // status is read after ticks 1, 2 and 3; tick 4 ends the wait without another read.
        ++mpu_timeout_counter;
        pc::delay(kMpuTickMs);
        if (mpu_timeout_counter == kMpuTimeoutTicks) return 0;
        if ((pc::inp(kMpuStatusPort) & kMpuInputEmpty) == 0) return 1;
    }
}

int mpu_reset() {
    pc::outp(kMpuStatusPort, kMpuCommandReset);
    mpu_wait_data();
    if (pc::inp(kMpuDataPort) == kMpuAck) return 1;
    message_line_show("MPU does not acknowledge Reset !!");
    return 0;
}

int mpu_init() {
    message_line_show("Initializing MPU-compatible midi interface...");
    if (mpu_reset() == 0) return 0;
    if ((pc::inp(kMpuStatusPort) & kMpuOutputNotReady) != 0) {
        message_line_show(kNoResponse);
        return 0;
    }
    pc::outp(kMpuStatusPort, kMpuCommandVersion);
    std::uint8_t version;
    // Skips acknowledge bytes ahead of the version: for FEh, 15h the first pass loops and the
    // second leaves with 15h. Each pass gets a fresh wait.
    do {
        if (mpu_wait_data() == 0) {
            message_line_show(kNoResponse);
            return 0;
        }
        version = pc::inp(kMpuDataPort);
    } while (version == kMpuAck);
    pc::outp(kMpuStatusPort, kMpuCommandUart);
    if (mpu_wait_data() == 0 || pc::inp(kMpuDataPort) != kMpuAck) {
        message_line_show(kNoResponse);
        return 0;
    }
    message_line_show("MPU-interface initialized OK.");
    return version;
}

void mpu_write(std::uint8_t value) {
    if (port_wait_clear(kMpuStatusPort, kMpuOutputNotReady, kPortWaitByteLimit) == 0) return;
    pc::outp(kMpuDataPort, value);
}

void mpu_drain_input() {
    while ((pc::inp(kMpuStatusPort) & kMpuInputEmpty) == 0) pc::inp(kMpuDataPort);
}

std::uint8_t mpu_in_byte() {
    return pc::inp(kMpuDataPort);
}

void mpu_all_notes_off() {
    for (int channel = 0; channel < kChannels; ++channel) {
        // Channel 9, for example, gets B9h, 7Bh, 00h.
        mpu_write(static_cast<std::uint8_t>(kControlChange + channel));
        mpu_write(kAllNotesOff);
        mpu_write(0x00);
    }
}
