// A small DOS program for the whole-program tests: it does one thing per
// mode (argv[1]) through the same interfaces the real programs use, and
// prints what it saw.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/main/program_main.h"
#include "modes.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"

namespace {

std::uint16_t read_key() {
    pc::Regs r;
    r.set_ah(0x00);
    pc::int86(0x16, r);
    return r.ax;
}

std::uint32_t bios_ticks() {
    return static_cast<std::uint32_t>(pc::peek(0x40, 0x6C) | (pc::peek(0x40, 0x6E) << 16));
}

// Prints every key word until Esc.
int keys_mode() {
    for (;;) {
        std::uint16_t k = read_key();
        pc::printf("%04X %u\n", k, bios_ticks());
        if ((k >> 8) == 0x01) return 0;
    }
}

// Each key sets the speaker to a tone of its own, switched on, then off,
// and writes an FM register.
int speaker_mode() {
    for (;;) {
        std::uint16_t k = read_key();
        if ((k >> 8) == 0x01) break;
        std::uint16_t divisor = static_cast<std::uint16_t>(400 + (k >> 8) * 37);
        pc::outp(0x43, 0xB6);
        pc::outp(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
        pc::outp(0x42, static_cast<std::uint8_t>(divisor >> 8));
        std::uint8_t v = pc::inp(0x61);
        pc::outp(0x61, static_cast<std::uint8_t>(v | 0x03));
        pc::delay(20);
        pc::outp(0x61, static_cast<std::uint8_t>(v & ~0x03));
        // And an FM note register written as the FM driver does it.
        pc::outp(0x388, 0xA0);
        for (int i = 0; i < 5; ++i) pc::inp(0x388);
        pc::outp(0x389, static_cast<std::uint8_t>(k >> 8));
        for (int i = 0; i < 34; ++i) pc::inp(0x388);
        pc::printf("%04X %u\n", k, divisor);
    }
    return 0;
}

volatile std::uint32_t g_ticks = 0;
pc::Isr g_old_int8 = nullptr;
void counting_int8() {
    g_ticks = g_ticks + 1;
    pc::chain(g_old_int8);
}

// Runs a child program and counts the timer interrupts taken meanwhile.
int child_mode(int argc, char** argv) {
    g_old_int8 = pc::getvect(8);
    pc::setvect(8, counting_int8);
    std::vector<const char*> args;
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    int status = pc::spawnv(pc::kPWait, argv[2], args.data());
    std::uint32_t ticks = g_ticks;
    pc::setvect(8, g_old_int8);
    pc::printf("status %d ticks %u\n", status, ticks);
    return 0;
}

volatile int g_mouse_events = 0;
void mouse_handler(pc::Regs& r) {
    pc::printf("mouse %u %u %u %u\n", r.ax, r.bx, r.cx, r.dx);
    g_mouse_events = g_mouse_events + 1;
}

// Installs a mouse handler and prints events until `count` arrived.
int mouse_mode(int count) {
    pc::Regs r;
    r.ax = 0;
    pc::int86(0x33, r);
    if (r.ax != 0xFFFF) {
        pc::printf("no mouse\n");
        return 1;
    }
    pc::FarAddr h = pc::far_proc_address(mouse_handler);
    r = {};
    r.ax = 0x0C;
    r.cx = 0x1F;
    r.es = pc::far_seg(h);
    r.dx = pc::far_off(h);
    pc::int86(0x33, r);
    while (g_mouse_events < count) pc::relax();
    return 0;
}

void on_exit() {
    pc::printf("exit functions ran\n");
}

int testprog_main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (auto* extra = testprog::find_mode(mode)) return extra(argc, argv);
    if (mode == "args") {
        for (int i = 0; i < argc; ++i) pc::printf("%s\n", argv[i]);
        return 0;
    }
    if (mode == "keys") return keys_mode();
    if (mode == "speaker") return speaker_mode();
    if (mode == "child" && argc > 2) return child_mode(argc, argv);
    if (mode == "mouse") return mouse_mode(argc > 2 ? std::atoi(argv[2]) : 1);
    if (mode == "wait") {
        pc::atexit(on_exit);
        read_key();
        return 0;
    }
    if (mode == "exit") {
        pc::atexit(on_exit);
        pc::exit(argc > 2 ? std::atoi(argv[2]) : 0);
    }
    pc::printf("usage: testprog args|keys|speaker|child PROGRAM...|mouse N|wait|exit N\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    host::ProgramInfo info;
    info.name = "testprog";
    info.exe_name = "TESTPROG.EXE";
    info.entry = testprog_main;
    info.default_display = "none";
    return host::program_main(info, argc, argv);
}
