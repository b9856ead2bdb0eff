// Mouse buttons given to the PC so that no click is lost: a press and its
// release that reach the host together (a tap on a touchpad, a quick click
// read in one batch of window events) would both be handled before the
// program looks at the buttons again, and a program that reads the state
// the driver's handler recorded would never see the button down. A change
// of a button comes at once when the program has looked since the last
// one; otherwise it waits in a queue, and each time the program is found
// waiting for input (it has gone round its loop) the next one comes.
//
// The program is found waiting in the middle of a BIOS call, and a change
// taken from the host at the start of that same call has not been looked
// at yet: a change the host gave counts as seen at the second wait after
// it, one given at a wait (the program returns at once to look) at the
// next.
//
// CPU thread only.
#pragma once

#include <array>

namespace host {

class ClickHold {
  public:
    static constexpr int kButtons = 3;
    // At most this many changes of a button wait; in a longer burst the
    // newest press and release cancel out.
    static constexpr int kMostWaiting = 8;

    // The button went down or up: whether to give that now (false: it
    // waits, or changes nothing once the waiting ones are given).
    bool change(int button, bool down);
    // The program was found waiting: it has seen every change given so
    // far. Returns the changes due now, one a button at the most.
    struct Due {
        unsigned pressed = 0, released = 0;  // bit n: button n
        bool any() const { return pressed != 0 || released != 0; }
    };
    Due program_waited();
    // Forgets the waiting changes (the buttons are let go of another way);
    // returns the buttons the PC was given as down.
    unsigned let_go();

  private:
    // Waits after a change given from the host before it counts as seen.
    static constexpr int kSeenAfter = 2;
    struct Button {
        bool down = false;       // as the PC was given it
        int waits = kSeenAfter;  // the program's waits since that was given
        int waiting = 0;         // changes after it, each the opposite of the one before
        bool seen() const { return waits >= kSeenAfter; }
    };
    std::array<Button, kButtons> buttons_{};
};

}  // namespace host
