/*
 * Keeps events in a map sorted by due time, then id, and a second map from id to due time, from
 * which cancel rebuilds the key. The two maps must change together. run_due takes events from the
 * front until the next one lies after now.
 */
#include "pc/cpu/scheduler.h"

namespace pc {

Scheduler::Id Scheduler::schedule(Time due, Callback cb, Party party) {
    Id id = next_id_++;
    events_.emplace(Key{due, id}, Event{std::move(cb), 0, party});
    due_of_[id] = due;
    return id;
}

Scheduler::Id Scheduler::schedule_periodic(Time first_due, Time period, Callback cb, Party party) {
    Id id = next_id_++;
    // A period below 1 becomes 1, since run_due reads 0 as one-shot.
    events_.emplace(Key{first_due, id}, Event{std::move(cb), period > 0 ? period : 1, party});
    due_of_[id] = first_due;
    return id;
}

void Scheduler::cancel(Id id) {
    auto it = due_of_.find(id);
    if (it == due_of_.end()) return;
    events_.erase(Key{it->second, id});
    due_of_.erase(it);
}

std::optional<Time> Scheduler::next_due() const {
    if (events_.empty()) return std::nullopt;
    return events_.begin()->first.first;
}

int Scheduler::run_due(Time now, bool* machine_ran) {
    int ran = 0;
    if (machine_ran) *machine_ran = false;
    // Late periodic events catch up: due 10, period 5, now 20 runs three times.
    while (!events_.empty() && events_.begin()->first.first <= now) {
        auto node = events_.extract(events_.begin());
        Key key = node.key();
        Event ev = std::move(node.mapped());
        if (machine_ran && ev.party == Party::machine) *machine_ran = true;
        if (ev.period > 0) {
            // Re-arm before running, so the callback may cancel itself.
            Key next{key.first + ev.period, key.second};
            due_of_[key.second] = next.first;
            // A copy, because cancelling inside the callback destroys the stored event.
            Callback cb = ev.cb;
            events_.emplace(next, std::move(ev));
            cb();
        } else {
            due_of_.erase(key.second);
            ev.cb();
        }
        ++ran;
    }
    return ran;
}

}  // namespace pc
