// Plays a parsed script into a machine: each command runs on the CPU
// thread, from the machine's scheduler, at its machine time.
//
// Keys go to the keyboard controller as their make and break bytes (press
// and release at once; the controller sends them at the keyboard's own
// pace). Pointer commands go to the mouse driver, when there is one. MIDI
// bytes, disk changes and screenshots go to hooks that the host wires; a
// missing hook makes its command do nothing. Every command counts as work
// for the machine's idle detection, so a waiting program sees it at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/cpu/scheduler.h"
#include "pc/harness/script.h"

namespace pc {

class Machine;

struct ScriptHooks {
    std::function<void(const std::vector<std::uint8_t>& bytes)> midi;
    // drive is 'A' or 'B'; an empty folder ejects the disk.
    std::function<void(char drive, const std::string& folder)> disk;
    std::function<void(const std::string& file)> shot;
};

class ScriptPlayer {
  public:
    // How long a click holds the button down: 50 ms, rounded up to a whole
    // clock as script times are.
    static constexpr Time kClickHold = (50 * kClockHz + 999) / 1000;

    ScriptPlayer(Machine& m, std::vector<ScriptCommand> commands, ScriptHooks hooks = {});
    ~ScriptPlayer();
    ScriptPlayer(const ScriptPlayer&) = delete;
    ScriptPlayer& operator=(const ScriptPlayer&) = delete;

    // True once every command (and the release of a last click) has run.
    bool finished() const { return next_ >= actions_.size(); }
    // Machine time of the script's last action (a click's release counts);
    // 0 for an empty script.
    Time last_time() const { return actions_.empty() ? 0 : actions_.back().at; }

  private:
    struct Action {
        Time at;
        const ScriptCommand* cmd;
        bool click_release;  // the button going up 50 ms after a click
    };

    void arm();
    void fire();
    void run(const Action& a);

    Machine& m_;
    std::vector<ScriptCommand> commands_;
    ScriptHooks hooks_;
    std::vector<Action> actions_;  // in time order
    std::size_t next_ = 0;
    Scheduler::Id event_ = 0;
    bool armed_ = false;
};

}  // namespace pc
