// The host's devices opened when the program first needs them, not before
// it runs: a program that only prints (zeltan's usage text, an error
// message before the screen is set up) opens no sound card, loads no
// SoundFont and shows no window, and so says nothing on their behalf.
//
// The moment is the machine's first hardware use (Machine::
// set_first_hardware_use: a port, a BIOS screen, keyboard or mouse
// service). The CPU thread stops there while the main thread opens
// everything (SDL wants its video on the main thread, and the cards' MIDI
// connections must not change under a running program), then goes on. In
// virtual time no machine time passes meanwhile and the moment depends only
// on the program, so recordings stay the same from run to run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "host/display/front_end.h"

namespace host {

class DeferredStart : public FrontEnd {
  public:
    // Opens the devices and returns the front end to run from then on, or
    // nullptr when it could not start: the run then ends at once with
    // kExitBadSetting, before anything more of the program runs (see
    // failed()). Runs on the main thread, at most once.
    using Opener = std::function<std::unique_ptr<FrontEnd>()>;

    // Installs the hook on m; call it before the program starts.
    DeferredStart(pc::Machine& m, Opener open);
    ~DeferredStart() override;
    DeferredStart(const DeferredStart&) = delete;
    DeferredStart& operator=(const DeferredStart&) = delete;

    // Waits for the program's first hardware use (or its end), opens, and
    // runs the front end the opener gave until `done`.
    void run(pc::Machine& m, const std::atomic<bool>& done) override;
    void wake() override;
    // The front end could not start (the program's exit functions are then
    // not run: nothing of the program is shown).
    bool failed() const { return failed_; }

  private:
    // CPU thread: asks the main thread to open and waits until it has.
    void open_from_cpu(pc::Machine& m);

    Opener open_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool wanted_ = false;
    bool opened_ = false;
    bool woken_ = false;
    std::atomic<bool> failed_{false};
    std::unique_ptr<FrontEnd> front_;
};

}  // namespace host
