// MIDI through the MPU-401 as a DOS program drives it: reset, UART mode, an
// interrupt routine that takes each received byte, bytes sent by polling the
// status port.
//
//   testprog midi N HEX...   sends the bytes, then waits for N received
//                            bytes, printing each ("in 90 irq") and sending
//                            it back out; resets the interface at its exit.
#include <cstdint>
#include <cstdlib>

#include "modes.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"

namespace {

constexpr std::uint16_t kData = 0x330;
constexpr std::uint16_t kStatus = 0x331;
constexpr std::uint8_t kOutputNotReady = 0x40;
constexpr std::uint8_t kInputEmpty = 0x80;
constexpr int kIrq = 2;

volatile std::uint8_t g_received[64];
volatile int g_count = 0;
pc::Isr g_old_vector = nullptr;

void mpu_isr() {
    std::uint8_t b = pc::inp(kData);
    if (g_count < 64) g_received[g_count] = b;
    g_count = g_count + 1;
    pc::outp(0x20, 0x20);
}

// Reads the answer to a command, skipping nothing; false when none came.
bool acknowledged() {
    for (int i = 0; i < 100000; ++i) {
        if (!(pc::inp(kStatus) & kInputEmpty)) return pc::inp(kData) == 0xFE;
    }
    return false;
}

void send(std::uint8_t b) {
    while (pc::inp(kStatus) & kOutputNotReady) {
    }
    pc::outp(kData, b);
}

void restore() {
    pc::outp(0x21, static_cast<std::uint8_t>(pc::inp(0x21) | (1u << kIrq)));
    pc::setvect(8 + kIrq, g_old_vector);
    pc::outp(kStatus, 0xFF);
    pc::printf("reset %s\n", acknowledged() ? "acknowledged" : "not acknowledged");
}

int midi_mode(int argc, char** argv) {
    int want = argc > 2 ? std::atoi(argv[2]) : 0;
    pc::outp(kStatus, 0xFF);
    if (!acknowledged()) {
        pc::printf("no MPU-401\n");
        return 1;
    }
    pc::outp(kStatus, 0x3F);
    if (!acknowledged()) {
        pc::printf("no UART mode\n");
        return 1;
    }
    g_old_vector = pc::getvect(8 + kIrq);
    pc::setvect(8 + kIrq, mpu_isr);
    pc::atexit(restore);
    pc::outp(0x21, static_cast<std::uint8_t>(pc::inp(0x21) & ~(1u << kIrq)));
    for (int i = 3; i < argc; ++i) {
        send(static_cast<std::uint8_t>(std::strtoul(argv[i], nullptr, 16)));
    }
    int shown = 0;
    while (shown < want) {
        if (shown == g_count) {
            pc::relax();
            continue;
        }
        std::uint8_t b = g_received[shown++];
        pc::printf("in %02X irq\n", b);
        send(b);
    }
    return 0;
}

TESTPROG_MODE("midi", midi_mode);

}  // namespace
