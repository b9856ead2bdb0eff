// The emulated PC: one object owning all machine state, so that a test can
// make a fresh PC. The free functions the programs call (pc/pc.h) act on the
// current machine, which the host's main or a test fixture installs.
//
// CPU model: the program runs on one host thread, the CPU thread, and so do
// interrupt routines, the mouse driver's event handler and the BIOS. Interrupts
// are taken only at interrupt points: every call into the machine and
// relax(). Other threads post work into the machine with post(); the CPU
// thread runs it at its next interrupt point.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pc/cpu/clock.h"
#include "pc/cpu/cpu_state.h"
#include "pc/cpu/memory.h"
#include "pc/cpu/regs.h"
#include "pc/cpu/scheduler.h"
#include "pc/hw/bus.h"
#include "pc/machine_config.h"

namespace pc {

using Isr = void (*)();           // an interrupt routine in a vector
using FarProc = void (*)(Regs&);  // a far-called procedure of the program
using Service = std::function<void(Regs&)>;

class Pic;
class Pit;
class SystemControl;
class KeyboardController;
class KeyboardBios;
class MouseDriver;
class FarHeap;
class XmsDriver;
class Trace;
class ScriptPlayer;
class DosFs;
class DosStdio;
class Dos;
class Vga;
struct Frame;
class Speaker;
class SbDsp;
class Mpu401;
class Opl2Device;

class Machine {
  public:
    explicit Machine(MachineConfig config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    static Machine* current();
    static void set_current(Machine* m);

    const MachineConfig& config() const { return config_; }

    // Time.
    Time now() const { return clock_.now(); }
    Clock& clock() { return clock_; }
    Scheduler& scheduler() { return scheduler_; }

    // Interrupt points. point() charges the cost, runs due events and takes
    // pending interrupts when they are enabled.
    void point(Time cost);
    // A poll: a read whose result the program is waiting on to change.
    // Many polls in a row with unchanged results and no work between them
    // make the CPU idle: the clock jumps (virtual) or the thread sleeps
    // (real) until the next due event or host input.
    void poll(std::uint32_t source, std::uint32_t result);
    void note_work() { idle_polls_ = 0; }
    // Called on the CPU thread when the program is found waiting (its polls
    // keep reading the same), before the CPU idles: a front end gives it
    // the input it held back until the program had looked. Returns whether
    // it gave any, in which case the CPU does not idle this time.
    void set_idle_hook(std::function<bool()> fn) { idle_hook_ = std::move(fn); }
    void relax();
    // Waits until machine time t with interrupts going on (delay, the DOS
    // waits): the clock jumps there in virtual time, the thread sleeps in
    // real time.
    void wait_until(Time t);
    // Waits for something outside the machine (a child process), taking
    // interrupts meanwhile; returns after at most `most` of machine time or
    // when work is posted. Machine time follows the host clock from
    // `host_anchor` (the host instant at which machine time was
    // `machine_anchor`), in both clock modes: what happens outside runs in
    // real time. A virtual clock that fell behind catches up without
    // sleeping, so a loaded host does not slow the machine down.
    void wait_host(Time most, Time machine_anchor,
                   std::chrono::steady_clock::time_point host_anchor);

    // CPU interrupt flag.
    bool interrupts_enabled() const { return iflag_; }
    void disable() { iflag_ = false; }
    void enable();
    int interrupt_depth() const { return depth_; }

    // Vectors hold host functions; getvect/setvect are INT 21h 35h/25h.
    Isr getvect(int n) const { return vectors_[static_cast<std::uint8_t>(n)]; }
    void setvect(int n, Isr h) { vectors_[static_cast<std::uint8_t>(n)] = h; }
    // Calls a handler "as an interrupt" (pushf; call far): the flags it
    // runs with are the caller's, and they are put back when it returns.
    void chain(Isr h);
    // Software interrupt n through the service table (INT 10h, 13h, 16h,
    // 1Ah, 21h, 2Fh, 33h). A service for which nothing is installed leaves
    // the registers alone.
    void int86(int n, Regs& r);
    void set_service(int n, Service s) { services_[static_cast<std::uint8_t>(n)] = std::move(s); }
    // Far entry points (XMS driver, program procedures handed to a driver).
    FarAddr add_far_entry(Service s);
    FarAddr far_proc_address(FarProc p);
    void far_call(FarAddr entry, Regs& r);

    // An extra interrupt source outside the master controller's eight lines
    // (the mouse, as a PS/2 mouse on the slave controller, which cascades
    // through line 2). It is taken when interrupts are enabled and no line
    // of priority 0-2 is in service.
    void request_cascade_interrupt(std::function<void()> handler);

    // From any thread: run fn on the CPU thread at its next interrupt point,
    // and wake the CPU if it sleeps.
    void post(std::function<void()> fn);

    // The program's console output (standard output of DOS). The host main
    // sends it to the host's standard output; tests capture it.
    void set_console(std::function<void(std::string_view)> sink) { console_ = std::move(sink); }
    void console_write(std::string_view text);

    // From any thread: ask the program to end (window closed, SIGINT,
    // SIGTERM). It ends at its next interrupt point with `status`, and its
    // exit functions run.
    void request_close(int status, std::string message);

    // Ends the run: throws MachineExit from the current interrupt point.
    [[noreturn]] void terminate(int status, std::string message);
    // Puts the CPU state back after a MachineExit unwound the program, so the
    // program's exit functions can still use the machine.
    void recover_after_exit();
    // Functions the program registered to run at its end (atexit).
    void add_exit_function(void (*fn)());
    void run_exit_functions();

    // Parts of the machine.
    Memory& memory() { return memory_; }
    IoBus& bus() { return bus_; }
    Pic& pic() { return *pic_; }
    Pit& pit() { return *pit_; }
    SystemControl& system_control() { return *sysctl_; }
    KeyboardController& keyboard() { return *kbc_; }
    KeyboardBios& keyboard_bios() { return *kbios_; }
    MouseDriver* mouse() { return mouse_.get(); }
    FarHeap& far_heap() { return *far_heap_; }
    XmsDriver* xms() { return xms_.get(); }
    Dos& dos() { return *dos_; }
    Vga& vga() { return *vga_; }
    Speaker& speaker() { return *speaker_; }
    SbDsp* sb_dsp() { return sb_.get(); }
    Mpu401* mpu401() { return mpu_.get(); }
    Opl2Device& opl2() { return *opl2_; }
    // Front ends see the screen through this: on the CPU thread, at each
    // vertical retrace after the picture changed (and once when the sink is
    // set), the sink gets the VGA's frame, brought up to date, with the rows
    // that changed since the frame before marked (all of them in the first
    // frame a sink gets). No sink: nothing is rendered.
    void set_display_sink(std::function<void(const Frame&)> sink);
    // Called on the CPU thread just before a child program starts (true) and
    // after it ended (false): a front end that reads the host terminal gives
    // it to the child meanwhile.
    void set_child_terminal_hook(std::function<void(bool child_running)> fn) {
        child_terminal_ = std::move(fn);
    }
    void child_terminal(bool child_running) {
        if (child_terminal_) child_terminal_(child_running);
    }
    // Called once, on the CPU thread, when the program first reaches for
    // the hardware: a port, or a BIOS video service other than those that
    // printing text uses (cursor, scroll, characters), the keyboard BIOS,
    // the mouse driver, DOS's key-waiting test. The host opens its
    // devices (sound card, synth, window) then and not before, so a program
    // that only prints (a usage text) opens nothing. In virtual time the
    // machine time of that moment depends only on the program, so what the
    // devices record stays the same from run to run.
    void set_first_hardware_use(std::function<void()> fn) { first_hardware_use_ = std::move(fn); }
    void note_hardware_use() {
        if (!first_hardware_use_) return;
        auto fn = std::move(first_hardware_use_);
        first_hardware_use_ = nullptr;
        fn();
    }
    // A line for the user on the host's standard error, naming a cause that
    // the program's own messages leave out (a data file not found, a
    // command interpreter that cannot start). Without a sink it goes to
    // stderr as it is.
    void set_host_notice(std::function<void(const std::string&)> fn) {
        host_notice_ = std::move(fn);
    }
    void host_notice(const std::string& text);
    // What INT 5 (print screen) does: the host saves a screenshot.
    void set_print_screen(std::function<void()> fn) { print_screen_ = std::move(fn); }
    void print_screen() {
        if (print_screen_) print_screen_();
    }
    // What the devices record (disabled unless the config names a file).
    Trace& trace() { return *trace_; }

    // Statistics for tests and benchmarks.
    std::uint64_t interrupts_taken() const { return interrupts_taken_; }
    std::uint64_t idle_waits() const { return idle_waits_; }

  private:
    // Runs posted work and the events due, then delivers interrupts; false
    // when only the host's events ran (nothing the program can see).
    bool service();
    void deliver();
    void take_posted();
    void idle_wait();

    MachineConfig config_;
    Clock clock_;
    Scheduler scheduler_;
    Memory memory_;
    IoBus bus_;

    bool iflag_ = true;
    int depth_ = 0;
    bool in_service_ = false;
    std::array<Isr, 256> vectors_{};
    std::array<Service, 256> services_{};
    std::unordered_map<FarAddr, Service> far_entries_;
    std::unordered_map<FarProc, FarAddr> far_procs_;
    std::uint16_t next_far_entry_ = 0;

    std::vector<std::function<void()>> cascade_pending_;
    bool cascade_in_service_ = false;

    std::unordered_map<std::uint32_t, std::uint32_t> poll_results_;
    int idle_polls_ = 0;

    std::mutex post_mutex_;
    std::condition_variable post_cv_;
    std::vector<std::function<void()>> posted_;
    std::atomic<bool> has_posted_{false};  // written under post_mutex_; read outside it as a hint

    std::vector<void (*)()> exit_functions_;
    std::function<void(std::string_view)> console_;
    std::function<void(const Frame&)> display_sink_;
    std::function<void()> print_screen_;
    std::function<void(bool)> child_terminal_;
    std::function<void()> first_hardware_use_;
    std::function<void(const std::string&)> host_notice_;
    std::function<bool()> idle_hook_;
    Scheduler::Id display_event_ = 0;
    std::uint64_t shown_generation_ = ~0ull;
    void show_frame();

    std::uint64_t interrupts_taken_ = 0;
    std::uint64_t idle_waits_ = 0;

    std::unique_ptr<Pic> pic_;
    std::unique_ptr<Pit> pit_;
    std::unique_ptr<SystemControl> sysctl_;
    std::unique_ptr<KeyboardController> kbc_;
    std::unique_ptr<KeyboardBios> kbios_;
    std::unique_ptr<MouseDriver> mouse_;
    std::unique_ptr<FarHeap> far_heap_;
    std::unique_ptr<XmsDriver> xms_;
    std::unique_ptr<Dos> dos_;
    std::unique_ptr<Trace> trace_;
    std::unique_ptr<Vga> vga_;
    std::unique_ptr<Speaker> speaker_;
    std::unique_ptr<SbDsp> sb_;
    std::unique_ptr<Mpu401> mpu_;
    std::unique_ptr<Opl2Device> opl2_;
};

// The current machine, for the free functions. Asserts that one is installed.
Machine& machine();

// Installs a machine as current for the lifetime of the guard.
class CurrentMachine {
  public:
    explicit CurrentMachine(Machine& m) : prev_(Machine::current()) { Machine::set_current(&m); }
    ~CurrentMachine() { Machine::set_current(prev_); }
    CurrentMachine(const CurrentMachine&) = delete;
    CurrentMachine& operator=(const CurrentMachine&) = delete;

  private:
    Machine* prev_;
};

}  // namespace pc
