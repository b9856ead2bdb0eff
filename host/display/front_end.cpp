#include "host/display/front_end.h"

#include "host/display/terminal_front_end.h"
#include "host/display/window_front_end.h"

#include <condition_variable>
#include <mutex>

#include <unistd.h>

#include <cstdlib>

namespace host {

namespace {

// Headless: nothing shown, no host input; the run is driven by its script.
class NoFrontEnd : public FrontEnd {
  public:
    void run(pc::Machine&, const std::atomic<bool>& done) override {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return done.load(); });
    }
    void wake() override {
        std::lock_guard<std::mutex> lock(mutex_);
        cv_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
};

}  // namespace

std::unique_ptr<FrontEnd> make_front_end(DisplayKind kind, std::string& why) {
    switch (kind) {
        case DisplayKind::none:
            return std::make_unique<NoFrontEnd>();
        case DisplayKind::terminal:
            if (auto f = make_terminal_front_end(why)) return f;
            // Not on a terminal (output into a pipe or file): headless.
            return std::make_unique<NoFrontEnd>();
        case DisplayKind::window:
            return make_window_front_end(why);
    }
    why = "no such front end";
    return nullptr;
}

DisplayKind default_display(const std::string& preferred) {
    auto has = [](const char* var) {
        const char* v = std::getenv(var);
        return v && *v;
    };
#ifdef __EMSCRIPTEN__
    // The page names its front end; run anywhere else (node), headless.
    const bool terminal = false;
#else
    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
#endif
    if (preferred == "window" && (has("DISPLAY") || has("WAYLAND_DISPLAY")))
        return DisplayKind::window;
    if ((preferred == "window" || preferred == "terminal") && terminal)
        return DisplayKind::terminal;
    return DisplayKind::none;
}

}  // namespace host
