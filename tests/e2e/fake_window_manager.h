// The least of a window manager, for a virtual X server that has none: it
// maps and places the windows as their clients ask, and carries out the
// full-screen requests of the extended window manager hints (a window in
// full screen covers the screen; back out, it gets its old place again).
// Without one, a client's request for full screen goes unanswered.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testing_e2e {

class FakeWindowManager {
  public:
    FakeWindowManager() = default;
    FakeWindowManager(const FakeWindowManager&) = delete;
    FakeWindowManager& operator=(const FakeWindowManager&) = delete;
    ~FakeWindowManager();

    // Takes the display's root window (another manager there: false, with
    // the reason in why) and serves it on a thread of its own until this
    // object ends.
    bool start(const std::string& display, std::string& why);

  private:
    void serve(void* display);
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testing_e2e
