#include "host/display/click_hold.h"

namespace host {

bool ClickHold::change(int button, bool down) {
    if (button < 0 || button >= kButtons) return false;
    Button& b = buttons_[static_cast<std::size_t>(button)];
    bool last = b.down != (b.waiting % 2 == 1);  // once the waiting ones are given
    if (down == last) return false;
    if (b.waiting == 0 && b.seen()) {
        b.down = down;
        b.waits = 0;
        return true;
    }
    // At the limit the change undoes the newest waiting one instead.
    b.waiting += b.waiting < kMostWaiting ? 1 : -1;
    return false;
}

ClickHold::Due ClickHold::program_waited() {
    Due due;
    for (unsigned n = 0; n < buttons_.size(); ++n) {
        Button& b = buttons_[n];
        if (!b.seen()) ++b.waits;
        if (!b.seen() || b.waiting == 0) continue;
        --b.waiting;
        b.down = !b.down;
        b.waits = kSeenAfter - 1;  // the program looks before it waits again
        (b.down ? due.pressed : due.released) |= 1u << n;
    }
    return due;
}

unsigned ClickHold::let_go() {
    unsigned down = 0;
    for (unsigned n = 0; n < buttons_.size(); ++n) {
        if (buttons_[n].down) down |= 1u << n;
        buttons_[n] = Button{};
    }
    return down;
}

}  // namespace host
