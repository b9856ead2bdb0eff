// Timed events of the machine, run in order of their due time (ties in the
// order they were scheduled). Callbacks run on the CPU thread at interrupt
// points; they change device state and raise interrupt lines, never call
// the program.
//
// An event is the machine's (a device's: what it does, the program can
// see) or the host's alone (the mixer's pulls, frames for the front end),
// which changes nothing the program can see: an idle CPU woken by the
// host's events only stays idle (Machine::idle_wait), so the program's
// times do not depend on whether its sound or picture go anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include "pc/cpu/time.h"

namespace pc {

class Scheduler {
  public:
    using Id = std::uint64_t;
    using Callback = std::function<void()>;

    enum class Party { machine, host };

    Id schedule(Time due, Callback cb, Party party = Party::machine);
    // A periodic event: fires at first_due, first_due + period, ... The next
    // due time is always the previous due time plus the period, so it keeps
    // its phase however late it is run.
    Id schedule_periodic(Time first_due, Time period, Callback cb, Party party = Party::machine);
    void cancel(Id id);
    bool pending(Id id) const { return due_of_.count(id) != 0; }

    std::optional<Time> next_due() const;
    // Runs every event due at or before `now`, in order. Returns how many
    // ran; `machine_ran`, when given, says whether one of them was the
    // machine's.
    int run_due(Time now, bool* machine_ran = nullptr);
    // Whether an event is due at `now` (what run_due would run first).
    bool any_due(Time now) const { return !events_.empty() && events_.begin()->first.first <= now; }
    bool empty() const { return events_.empty(); }

  private:
    struct Event {
        Callback cb;
        Time period = 0;
        Party party = Party::machine;
    };
    using Key = std::pair<Time, Id>;
    std::map<Key, Event> events_;
    std::unordered_map<Id, Time> due_of_;
    Id next_id_ = 1;
};

}  // namespace pc
