#include "pc/machine.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pc/bios/bios.h"
#include "pc/bios/disk_bios.h"
#include "pc/bios/keyboard_bios.h"
#include "pc/bios/video_bios.h"
#include "pc/dos/dos.h"
#include "pc/dos/far_heap.h"
#include "pc/drivers/mouse.h"
#include "pc/drivers/xms.h"
#include "pc/harness/trace.h"
#include "pc/hw/keyboard.h"
#include "pc/hw/mpu401.h"
#include "pc/hw/opl2_device.h"
#include "pc/hw/pic.h"
#include "pc/hw/pit.h"
#include "pc/hw/sb_dsp.h"
#include "pc/hw/speaker.h"
#include "pc/hw/vga.h"

namespace pc {

namespace {

Machine* g_current = nullptr;

// A run of this many polls with unchanged results and no work in between
// means the program is waiting. Short delay loops made of a few dozen
// status reads (FM register writes) stay below it.
constexpr int kIdlePolls = 64;

// Far entry points handed out by the machine live in a ROM segment of
// their own, 16 bytes apart.
constexpr std::uint16_t kFarEntrySegment = 0xF800;

}  // namespace

Machine* Machine::current() {
    return g_current;
}
void Machine::set_current(Machine* m) {
    g_current = m;
}

Machine& machine() {
    assert(g_current && "no machine installed");
    if (!g_current) std::abort();
    return *g_current;
}

Machine::Machine(MachineConfig config)
    : config_(std::move(config)), clock_(config_.clock, config_.host_clock) {
    trace_ = std::make_unique<Trace>(config_.trace_path);
    pic_ = std::make_unique<Pic>(bus_);
    pit_ = std::make_unique<Pit>(*this);
    sysctl_ = std::make_unique<SystemControl>(*this);
    kbc_ = std::make_unique<KeyboardController>(*this);
    kbios_ = std::make_unique<KeyboardBios>(*this);
    if (config_.mouse) mouse_ = std::make_unique<MouseDriver>(*this);
    install_bios(*this);
    far_heap_ =
        std::make_unique<FarHeap>(FarHeap::for_conventional_kb(memory_, config_.conventional_kb));
    if (config_.xms_kb > 0) {
        FarAddr entry = add_far_entry([this](Regs& r) { xms_->call(r); });
        xms_ = std::make_unique<XmsDriver>(memory_, config_.xms_kb, entry);
        set_service(0x2F, [this](Regs& r) { xms_->int2f(r); });
    }
    dos_ = std::make_unique<Dos>(*this);
    install_disk_bios(*this, [this](int drive) { return dos_->fs().ready(drive); });
    vga_ = std::make_unique<Vga>(*this);
    install_video_bios(*this, *vga_);
    speaker_ = std::make_unique<Speaker>(*this);
    speaker_->set_observer([this](Time t, std::uint32_t divisor, bool on) {
        trace_->speaker(t, static_cast<std::uint16_t>(divisor), on);
    });
    opl2_ = std::make_unique<Opl2Device>(*this);
    opl2_->set_write_observer(
        [this](Time t, std::uint8_t reg, std::uint8_t value) { trace_->opl(t, reg, value); });
    auto trace_midi = [this](Time t, std::uint8_t b) { trace_->midi(t, b); };
    if (config_.sb_base != 0) {
        sb_ = std::make_unique<SbDsp>(*this, config_.sb_base, config_.sb_irq);
        sb_->midi_out().connect(trace_midi);
    }
    if (config_.mpu_base != 0) {
        mpu_ = std::make_unique<Mpu401>(*this, config_.mpu_base, config_.mpu_irq);
        mpu_->midi_out().connect(trace_midi);
    }
    if (config_.timeout > 0) {
        scheduler_.schedule(config_.timeout, [this] {
            terminate(kExitTimeout, "stopped after ZELTAN_TIMEOUT seconds of machine time");
        });
    }
}

Machine::~Machine() {
    if (g_current == this) g_current = nullptr;
}

void Machine::point(Time cost) {
    clock_.tick(cost);
    // Most points find nothing to do: nothing posted, nothing due, no
    // interrupt to take. That is told from a few flags, before the work
    // service() does to find out.
    if (!in_service_ && !has_posted_ && !scheduler_.any_due(clock_.now()) &&
        (!iflag_ || (cascade_pending_.empty() && pic_->deliverable() < 0))) {
        return;
    }
    service();
}

bool Machine::service() {
    if (in_service_) return true;
    in_service_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{in_service_};
    bool posted = has_posted_;
    if (posted) take_posted();
    bool machine_ran = false;
    scheduler_.run_due(clock_.now(), &machine_ran);
    in_service_ = false;
    deliver();
    return posted || machine_ran;
}

void Machine::take_posted() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(post_mutex_);
        work.swap(posted_);
        has_posted_ = false;
    }
    for (auto& fn : work) fn();
}

void Machine::deliver() {
    while (iflag_) {
        int line = pic_->deliverable();
        bool cascade_ok = !cascade_pending_.empty() && !cascade_in_service_ &&
                          (pic_->in_service() & 0x07) == 0 && (line < 0 || line > 2);
        if (cascade_ok) {
            auto handler = std::move(cascade_pending_.front());
            cascade_pending_.erase(cascade_pending_.begin());
            note_work();
            ++interrupts_taken_;
            cascade_in_service_ = true;
            iflag_ = false;
            ++depth_;
            struct Restore {
                Machine& m;
                ~Restore() {
                    --m.depth_;
                    m.iflag_ = true;
                    m.cascade_in_service_ = false;
                }
            } restore{*this};
            handler();
            continue;
        }
        if (line < 0) return;
        pic_->acknowledge();
        note_work();
        ++interrupts_taken_;
        Isr h = vectors_[static_cast<std::size_t>(pic_->vector_base() + line)];
        iflag_ = false;
        ++depth_;
        struct Restore {
            Machine& m;
            ~Restore() {
                --m.depth_;
                m.iflag_ = true;  // IRET puts back the flags of the interrupted code
            }
        } restore{*this};
        if (h) h();
    }
}

void Machine::enable() {
    iflag_ = true;
    // STI: a pending interrupt is taken right after it.
    deliver();
}

void Machine::relax() {
    point(kCostPort);
    poll(0xFFFF'0000u, 0);
}

void Machine::wait_until(Time t) {
    if (now() >= t) {
        point(kCostService);
        return;
    }
    // An event at t gives the idle logic somewhere to jump to.
    Scheduler::Id wake = scheduler_.schedule(t, [] {});
    struct Cancel {
        Scheduler& s;
        Scheduler::Id id;
        ~Cancel() { s.cancel(id); }
    } cancel{scheduler_, wake};
    while (now() < t) relax();
}

void Machine::wait_host(Time most, Time machine_anchor,
                        std::chrono::steady_clock::time_point host_anchor) {
    auto host_target = [&] {
        auto d = std::chrono::steady_clock::now() - host_anchor;
        return machine_anchor +
               time_from_ns(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    };
    Time start = now();
    Time limit = start + most;
    if (auto next = scheduler_.next_due(); next && *next < limit) limit = std::max(*next, start);
    if (clock_.is_virtual()) {
        Time behind = host_target();
        if (behind < limit) {
            std::unique_lock<std::mutex> lock(post_mutex_);
            post_cv_.wait_for(lock, std::chrono::nanoseconds(ns_from_time(limit - behind)),
                              [this] { return has_posted_.load(); });
        }
        clock_.jump_to(std::min(host_target(), limit));
    } else {
        std::unique_lock<std::mutex> lock(post_mutex_);
        post_cv_.wait_until(lock, clock_.host_instant(limit),
                            [this] { return has_posted_.load(); });
        lock.unlock();
        clock_.sync();
    }
    note_work();
    service();
}

void Machine::console_write(std::string_view text) {
    if (console_) {
        console_(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

void Machine::set_display_sink(std::function<void(const Frame&)> sink) {
    if (display_event_) scheduler_.cancel(display_event_);
    display_event_ = 0;
    vga_->call_at_change(nullptr);
    display_sink_ = std::move(sink);
    shown_generation_ = ~0ull;
    vga_->invalidate_frame();  // a new sink gets the whole picture
    if (display_sink_) show_frame();
}

void Machine::show_frame() {
    std::uint64_t g = vga_->frame_generation();
    if (g != shown_generation_) {
        shown_generation_ = g;
        display_sink_(vga_->update_frame());
    }
    // The retrace time follows the mode, so each is computed from the last.
    // On the real clock a still picture whose every change the VGA sees
    // waits for the next change instead of being looked at every retrace:
    // it is shown at the same retrace either way, and the idle CPU thread
    // is not woken at the others. The virtual clock, which jumps to the
    // next event rather than sleeping, keeps the event at every retrace, so
    // that a program idling with nothing else scheduled still waits on.
    auto arm = [this] {
        display_event_ = scheduler_.schedule(
            vga_->next_retrace(now() + 1), [this] { show_frame(); }, Scheduler::Party::host);
    };
    if (!clock_.is_virtual() && vga_->sees_changes() &&
        vga_->frame_generation() == shown_generation_) {
        display_event_ = 0;
        vga_->call_at_change(arm);
    } else {
        arm();
    }
}

void Machine::host_notice(const std::string& text) {
    if (host_notice_) {
        host_notice_(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

void Machine::request_close(int status, std::string message) {
    post([this, status, message = std::move(message)] { terminate(status, message); });
}

void Machine::poll(std::uint32_t source, std::uint32_t result) {
    auto [it, inserted] = poll_results_.try_emplace(source, result);
    if (inserted || it->second != result) {
        it->second = result;
        idle_polls_ = 0;
        return;
    }
    if (++idle_polls_ >= kIdlePolls) idle_wait();
}

void Machine::idle_wait() {
    idle_polls_ = 0;
    if (idle_hook_ && idle_hook_()) return;
    ++idle_waits_;
    // Woken by the host's events alone (the mixer, the front end's frames),
    // the CPU waits on: the program polls on from the machine event that
    // wakes it, at the same time whatever the host's events are.
    do {
        auto next = scheduler_.next_due();
        if (clock_.is_virtual()) {
            if (!next) {
                if (has_posted_) break;
                terminate(kExitTimeout,
                          "the program waits for input that can never come (virtual clock, nothing "
                          "scheduled)");
            }
            clock_.jump_to(*next);
        } else {
            std::unique_lock<std::mutex> lock(post_mutex_);
            if (next) {
                post_cv_.wait_until(lock, clock_.host_instant(*next),
                                    [this] { return has_posted_.load(); });
            } else {
                post_cv_.wait(lock, [this] { return has_posted_.load(); });
            }
            lock.unlock();
            clock_.sync();
        }
    } while (!service());
}

void Machine::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(post_mutex_);
        posted_.push_back(std::move(fn));
        has_posted_ = true;
    }
    post_cv_.notify_one();
}

void Machine::chain(Isr h) {
    if (!h) return;
    bool saved = iflag_;
    h();
    iflag_ = saved;
}

namespace {

// The services after which a program is more than a printer of lines:
// the video BIOS beyond the cursor and teletype calls that printing text
// makes (cursor, scroll, read and write characters, mode query), the
// keyboard BIOS, the mouse driver and DOS's key-waiting test.
bool reaches_for_hardware(int n, std::uint8_t ah) {
    if (n == 0x10) {
        switch (ah) {
            case 0x02:
            case 0x03:
            case 0x06:
            case 0x07:
            case 0x08:
            case 0x09:
            case 0x0A:
            case 0x0E:
            case 0x0F:
                return false;
            default:
                return true;
        }
    }
    return n == 0x16 || n == 0x33 || (n == 0x21 && ah == 0x0B);
}

}  // namespace

void Machine::int86(int n, Regs& r) {
    point(kCostService);
    if (reaches_for_hardware(n, r.ah())) note_hardware_use();
    auto& s = services_[static_cast<std::uint8_t>(n)];
    if (s) s(r);
}

FarAddr Machine::add_far_entry(Service s) {
    FarAddr a = make_far(kFarEntrySegment, static_cast<std::uint16_t>(next_far_entry_ * 16));
    ++next_far_entry_;
    far_entries_[a] = std::move(s);
    return a;
}

FarAddr Machine::far_proc_address(FarProc p) {
    auto it = far_procs_.find(p);
    if (it != far_procs_.end()) return it->second;
    FarAddr a = add_far_entry([p](Regs& r) { p(r); });
    far_procs_[p] = a;
    return a;
}

void Machine::far_call(FarAddr entry, Regs& r) {
    point(kCostService);
    auto it = far_entries_.find(entry);
    if (it != far_entries_.end()) {
        Service s = it->second;  // the callee may register entries meanwhile
        s(r);
    }
}

void Machine::request_cascade_interrupt(std::function<void()> handler) {
    cascade_pending_.push_back(std::move(handler));
}

void Machine::terminate(int status, std::string message) {
    throw MachineExit{status, std::move(message)};
}

void Machine::recover_after_exit() {
    iflag_ = true;
    depth_ = 0;
    in_service_ = false;
    cascade_in_service_ = false;
    while (pic_->in_service()) pic_->eoi();
}

void Machine::add_exit_function(void (*fn)()) {
    exit_functions_.push_back(fn);
}

void Machine::run_exit_functions() {
    // Last registered runs first, as atexit does; each runs once.
    while (!exit_functions_.empty()) {
        auto fn = exit_functions_.back();
        exit_functions_.pop_back();
        fn();
    }
}

}  // namespace pc
