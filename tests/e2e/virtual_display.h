// A virtual X server of the caller's own, and a connection to it that looks
// at its windows and closes them as a window manager would. Xlib stays out
// of this header (its macros clash with the rest); a window is its X id.
#pragma once

#include <optional>
#include <string>

#include "xvfb.h"

struct _XDisplay;

namespace testing_e2e {

using WindowId = unsigned long;  // Xlib's Window

class VirtualDisplay {
  public:
    VirtualDisplay() = default;
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    ~VirtualDisplay();

    // Starts the server and connects to it; false with the reason in why.
    bool start(std::string& why);
    const std::string& name() const { return server_.name(); }  // ":N", for DISPLAY
    const Xvfb& server() const { return server_; }

    // The viewable top-level window of that title.
    std::optional<WindowId> find_window(const std::string& title) const;

    struct Picture {
        int width = 0, height = 0;
        long white = 0, lit = 0;  // pixels white, pixels not black
    };
    Picture look_at(WindowId w) const;

    // What a window manager sends when the user closes the window
    // (WM_DELETE_WINDOW), sent and flushed when this returns.
    void send_close(WindowId w) const;

  private:
    Xvfb server_;
    _XDisplay* display_ = nullptr;
};

}  // namespace testing_e2e
