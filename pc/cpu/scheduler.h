// Timed events of the machine, run in order of their due time (ties in the
// order they were scheduled). Callbacks run on the CPU thread at interrupt
// points; they change device state and raise interrupt lines, never call
// the program.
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

    Id schedule(Time due, Callback cb);
    // A periodic event: fires at first_due, first_due + period, ... The next
    // due time is always the previous due time plus the period, so it keeps
    // its phase however late it is run.
    Id schedule_periodic(Time first_due, Time period, Callback cb);
    void cancel(Id id);
    bool pending(Id id) const { return due_of_.count(id) != 0; }

    std::optional<Time> next_due() const;
    // Runs every event due at or before `now`, in order. Returns how many ran.
    int run_due(Time now);
    // Whether an event is due at `now` (what run_due would run first).
    bool any_due(Time now) const { return !events_.empty() && events_.begin()->first.first <= now; }
    bool empty() const { return events_.empty(); }

  private:
    struct Event {
        Callback cb;
        Time period = 0;
    };
    using Key = std::pair<Time, Id>;
    std::map<Key, Event> events_;
    std::unordered_map<Id, Time> due_of_;
    Id next_id_ = 1;
};

}  // namespace pc
