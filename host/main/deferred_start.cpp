/*
 * The CPU thread sets wanted_ and sleeps until opened_; run(), asleep until wanted_ or woken_,
 * calls the opener, publishes the result under the shared mutex and runs it.
 */
#include "host/main/deferred_start.h"

#include "pc/machine.h"

namespace host {

DeferredStart::DeferredStart(pc::Machine& m, Opener open) : open_(std::move(open)) {
    m.set_first_hardware_use([this, &m] { open_from_cpu(m); });
}

DeferredStart::~DeferredStart() = default;

void DeferredStart::open_from_cpu(pc::Machine& m) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wanted_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return opened_; });
    }
    if (failed_) m.terminate(pc::kExitBadSetting, "");
}

void DeferredStart::run(pc::Machine& m, const std::atomic<bool>& done) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return wanted_ || woken_; });
        // Woken without a hardware use: the opener is not called and front_ stays null.
        if (!wanted_) return;
    }
    std::unique_ptr<FrontEnd> front = open_();
    FrontEnd* f = front.get();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        front_ = std::move(front);
        failed_ = f == nullptr;
        opened_ = true;
        cv_.notify_all();
    }
    // Outside the lock, since wake() must take mutex_ to reach front_ while this runs.
    if (f) f->run(m, done);
}

void DeferredStart::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    cv_.notify_all();
    if (front_) front_->wake();
}

}  // namespace host
