// Mouse buttons given to the PC so that no click is lost: a press and its
// release that reach the host together (a tap on a touchpad, a quick click
// read in one batch of window events) would both be handled before the
// program looks at the buttons again, and a program that reads the state
// the driver's handler recorded would never see the button down. The
// release of a press the program has not yet seen is held back until the
// program is next found waiting for input (it has gone round its loop since
// the press), and then given.
//
// CPU thread only.
#pragma once

namespace host {

class ClickHold {
  public:
    // The button went down: given at once, after the release of the
    // button's last press if that is still held (returns whether it is: the
    // caller gives it first, so the clicks keep their order).
    bool press(int button);
    // The button went up: whether to give the release now (false: it is
    // held and comes from program_waited).
    bool release(int button);
    // The program was found waiting: every press so far has been seen.
    // Returns the buttons (bit n: button n) whose held release is due now.
    unsigned program_waited();
    // Forgets everything (the buttons were let go of another way).
    void clear() { unseen_ = held_ = 0; }

  private:
    unsigned unseen_ = 0;  // pressed since the program last waited
    unsigned held_ = 0;    // released, the release not yet given
};

}  // namespace host
