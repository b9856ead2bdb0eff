/*
 * Screens each keyboard interrupt before the handler that owned the vector sees it. Installing
 * saves that handler; the filter then reads the scan code and the BIOS shift flags, and either
 * finishes the interrupt itself, which drops the key, or chains to the saved handler. Key input
 * goes through the BIOS and DOS services instead.
 */
#include "play/keyboard.h"

#include "pc/dos/rtl.h"

pc::Isr keyboard_saved_int9 = nullptr;

namespace {

constexpr int kKeyboardVector = 9;
constexpr std::uint16_t kKeyboardDataPort = 0x60;
constexpr std::uint16_t kSystemControlPort = 0x61;
constexpr std::uint8_t kKeyboardAcknowledge = 0x80;  // port 61h bit 7 pulse: clear the keyboard
constexpr std::uint16_t kPicCommandPort = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

constexpr std::uint16_t kBiosDataSegment = 0x40;
constexpr std::uint16_t kKeyboardFlagsOffset = 0x17;
constexpr std::uint8_t kFlagCtrl = 0x04;
constexpr std::uint8_t kFlagAlt = 0x08;

constexpr std::uint8_t kScanDel = 0x53;
constexpr std::uint8_t kScanC = 0x2E;
constexpr std::uint8_t kScanScrollLock = 0x46;
constexpr std::uint8_t kScanNumLock = 0x45;

constexpr int kBiosKeyboardInt = 0x16;
constexpr std::uint8_t kReadKey = 0x00;

// With Ctrl down (04h) code 2Eh is caught; with only Alt down (08h) it passes, but 53h is caught
// under either.
bool caught(std::uint8_t code, std::uint8_t flags) {
    if ((flags & (kFlagCtrl | kFlagAlt)) != 0 && code == kScanDel) return true;
    if ((flags & kFlagCtrl) != 0 && (code == kScanC || code == kScanScrollLock)) return true;
    return code == kScanNumLock;
}

}  // namespace

void keyboard_reset() {
    keyboard_saved_int9 = nullptr;
}

void keyboard_filter() {
    std::uint8_t code = pc::inp(kKeyboardDataPort);
    std::uint8_t flags = pc::peekb(kBiosDataSegment, kKeyboardFlagsOffset);
    // Without a saved handler there is nothing to chain to, so every code is dropped here.
    if (caught(code, flags) || keyboard_saved_int9 == nullptr) {
        std::uint8_t v = pc::inp(kSystemControlPort);
        pc::outp(kSystemControlPort, static_cast<std::uint8_t>(v | kKeyboardAcknowledge));
        pc::outp(kSystemControlPort, v);
        // The interrupt controller holds back this line and lower priorities until it gets this
        // command, so the dropping path must send it too.
        pc::outp(kPicCommandPort, kEndOfInterrupt);
        return;
    }
    pc::chain(keyboard_saved_int9);
}

void keyboard_filter_install() {
    pc::Isr current = pc::getvect(kKeyboardVector);
    // On a repeated install the vector already holds the filter; saving it would make the filter
    // chain to itself without end.
    if (current != keyboard_filter) keyboard_saved_int9 = current;
    pc::setvect(kKeyboardVector, keyboard_filter);
}

void keyboard_filter_remove() {
    if (keyboard_saved_int9 != nullptr) pc::setvect(kKeyboardVector, keyboard_saved_int9);
}

std::uint16_t key_read() {
    pc::Regs r;
    r.set_ah(kReadKey);
    pc::int86(kBiosKeyboardInt, r);
    return r.ax;
}

int key_waiting() {
    return pc::kbhit();
}
