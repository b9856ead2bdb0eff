// Front ends: what shows the machine's screen and takes the host's keyboard
// and pointer. Picked by name from a table; one that cannot start says why.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "host/settings/settings.h"

namespace pc {
class Machine;
}

namespace host {

class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    // Runs on the main thread until `done` is set (the program ended).
    virtual void run(pc::Machine& m, const std::atomic<bool>& done) = 0;
    // From any thread: `done` changed, stop waiting.
    virtual void wake() = 0;
};

// The front end of that kind, or nullptr with the reason in why.
std::unique_ptr<FrontEnd> make_front_end(DisplayKind kind, std::string& why);

// The front end used when ZELTAN_DISPLAY is unset, for a program that
// prefers "window", "terminal" or "none": a window when there is a display,
// else the terminal when standard input and output are one, else none.
DisplayKind default_display(const std::string& preferred);

}  // namespace host
