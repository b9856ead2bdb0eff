#include "host/display/click_hold.h"

namespace host {

bool ClickHold::press(int button) {
    unsigned bit = 1u << button;
    bool release_first = held_ & bit;
    held_ &= ~bit;
    unseen_ |= bit;
    return release_first;
}

bool ClickHold::release(int button) {
    unsigned bit = 1u << button;
    if (!(unseen_ & bit)) return true;
    held_ |= bit;
    return false;
}

unsigned ClickHold::program_waited() {
    unsigned due = held_;
    unseen_ = held_ = 0;
    return due;
}

}  // namespace host
