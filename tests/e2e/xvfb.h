// A virtual X server of the caller's own, on a free display number that
// it picks itself; it ends with this object, or with the caller's process.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_e2e {

class Xvfb {
  public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb();

    // Starts the server (1024x768, 24-bit) and waits until it accepts
    // connections; false with the reason in why.
    bool start(std::string& why);
    const std::string& name() const { return name_; }  // ":N", for DISPLAY
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = 0;
    std::string name_;
};

}  // namespace testing_e2e
