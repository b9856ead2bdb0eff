#include "pc/hw/keyboard.h"

#include "pc/hw/pic.h"
#include "pc/machine.h"

namespace pc {

namespace {
constexpr int kKeyboardLine = 1;
// An 11-bit frame at about 10 kHz.
constexpr Time kBytePace = time_from_us(1000);
// How often a byte held back by a keyboard interrupt still in service looks
// again whether it may load.
constexpr Time kHoldRecheck = time_from_us(100);
}  // namespace

KeyboardController::KeyboardController(Machine& m) : m_(m) {
    data_port_ = m_.bus().map(0x60, 1,
                              {[this](std::uint16_t) {
                                   std::uint8_t v = output_;
                                   if (full_) {
                                       full_ = false;
                                       arm();
                                   }
                                   return v;
                               },
                               nullptr});
    status_port_ = m_.bus().map(0x64, 1,
                                {[this](std::uint16_t) {
                                     // Bit 2: system flag (POST passed); bit 0: output full.
                                     return static_cast<std::uint8_t>(0x14 | (full_ ? 1 : 0));
                                 },
                                 nullptr});
}

KeyboardController::~KeyboardController() {
    if (load_armed_) m_.scheduler().cancel(load_event_);
}

void KeyboardController::send(const std::vector<std::uint8_t>& bytes) {
    queue_.insert(queue_.end(), bytes.begin(), bytes.end());
    arm();
}

void KeyboardController::arm() {
    if (full_ || queue_.empty() || load_armed_) return;
    Time due = last_load_ + kBytePace;
    if (due < m_.now()) due = m_.now();
    load_armed_ = true;
    load_event_ = m_.scheduler().schedule(due, [this] {
        load_armed_ = false;
        load_next();
    });
}

void KeyboardController::load_next() {
    if (full_ || queue_.empty()) return;
    // While the keyboard interrupt is in service no byte follows: the BIOS
    // holds the keyboard off until it is done, so a program's INT 9 routine
    // that reads port 60h and then chains to the BIOS finds the same code
    // there however long it took in between.
    if (m_.pic().in_service() & (1u << kKeyboardLine)) {
        load_armed_ = true;
        load_event_ = m_.scheduler().schedule(m_.now() + kHoldRecheck, [this] {
            load_armed_ = false;
            load_next();
        });
        return;
    }
    output_ = queue_.front();
    queue_.pop_front();
    full_ = true;
    last_load_ = m_.now();
    m_.pic().raise(kKeyboardLine);
}

}  // namespace pc
