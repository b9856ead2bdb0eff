#include "host/main/program_main.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_setup.h"
#include "host/display/front_end.h"
#include "host/display/screenshot.h"
#include "host/main/deferred_start.h"
#include "host/main/folder_lock.h"
#include "host/main/run_record.h"
#include "host/midi/midi_in.h"
#include "host/midi/midi_setup.h"
#include "host/settings/settings.h"
#include "pc/dos/dos.h"
#include "pc/dos/far_heap.h"
#include "pc/harness/script.h"
#include "pc/harness/script_player.h"
#include "pc/harness/trace.h"
#include "pc/machine.h"

namespace host {

namespace {

constexpr int kExitBadInput = 2;
constexpr int kExitSigint = 130;
constexpr int kExitSigterm = 143;
constexpr int kExitSighup = 129;
constexpr int kExitSigquit = 131;
// An output file the settings or the script asked for (trace, WAV, SMF,
// screenshot) could not be written: what a run that otherwise ended well
// ends with (EX_IOERR of sysexits.h).
constexpr int kExitOutputLost = 74;
// The start folder is in use by another run (EX_TEMPFAIL of sysexits.h).
constexpr int kExitFolderInUse = 75;

// The program's view of its command line: argv[0] is the program file in
// the DOS current directory; host paths become DOS paths.
std::vector<std::string> dos_arguments(pc::Machine& m, const ProgramInfo& info, int argc,
                                       char** argv) {
    pc::DosFs& fs = m.dos().fs();
    std::string cwd = fs.getcwd(fs.current_drive());
    if (!cwd.empty() && cwd.back() != '\\') cwd += '\\';
    std::vector<std::string> args{cwd + info.exe_name};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!a.empty() && a[0] == '/') {
            if (auto dos = fs.dos_path_of_host(a)) a = *dos;
        }
        args.push_back(a);
    }
    return args;
}

// Runs the program on the calling thread (the CPU thread): its entry, then
// its exit functions, whichever way it ended, unless the host's devices
// could not start (`start` failed): the program then has shown nothing and
// ends there.
int run_program(pc::Machine& m, const ProgramInfo& info, std::vector<std::string> args,
                const DeferredStart& start, std::string& message) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int status = 0;
    try {
        status = info.entry(static_cast<int>(args.size()), argv.data());
    } catch (const pc::MachineExit& e) {
        status = e.status;
        message = e.message;
    }
    // Returning from main is exit(status): the exit functions run, on a
    // machine put back into a usable state. A reset is not an exit: the PC
    // starts again and nothing of the program runs any more.
    if (status == pc::kExitReset && !message.empty()) return status;
    if (start.failed()) return status;
    // A program ended by a signal may finish its own shut-down in an exit
    // function and end it with exit(status): the run then has that status.
    const bool signalled = status == kExitSigint || status == kExitSigterm ||
                           status == kExitSighup || status == kExitSigquit;
    for (;;) {
        m.recover_after_exit();
        try {
            m.run_exit_functions();
            break;
        } catch (const pc::MachineExit& e) {
            if (e.status == pc::kExitReset || e.status == pc::kExitTimeout) {
                status = e.status;
                message = e.message;
            } else if (signalled && e.message.empty()) {
                status = e.status;
            }
        }
    }
    return status;
}

// Turns SIGINT, SIGTERM, SIGQUIT and SIGHUP (the terminal went away) into a
// close request of the machine. The signals are blocked in every thread and taken
// by this one.
class SignalWatcher {
  public:
    explicit SignalWatcher(pc::Machine& m) : m_(m) {
        thread_ = std::thread([this] { watch(); });
    }
    ~SignalWatcher() {
        stop_ = true;
        // A signal of its set, sent to the watching thread alone (where it
        // is blocked, so it only ends the wait): the run's end does not wait
        // out the rest of a slice.
        pthread_kill(thread_.native_handle(), SIGHUP);
        thread_.join();
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    static void block_in_this_thread() {
        sigset_t s = signals();
        pthread_sigmask(SIG_BLOCK, &s, nullptr);
    }

  private:
    static sigset_t signals() {
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGINT);
        sigaddset(&s, SIGTERM);
        sigaddset(&s, SIGHUP);
        // SIGQUIT ends the run as SIGTERM does, rather than dumping core with
        // the terminal left in the program's modes.
        sigaddset(&s, SIGQUIT);
        return s;
    }
    void watch() {
        sigset_t s = signals();
        timespec slice{0, 50'000'000};
        while (!stop_) {
            int sig = sigtimedwait(&s, nullptr, &slice);
            if (stop_) break;
            if (sig == SIGINT) m_.request_close(kExitSigint, "");
            if (sig == SIGTERM) m_.request_close(kExitSigterm, "");
            if (sig == SIGHUP) m_.request_close(kExitSighup, "");
            if (sig == SIGQUIT) m_.request_close(kExitSigquit, "");
        }
    }

    pc::Machine& m_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The installed data folder, found from where the program file is: data/
// beside it in the build tree, ../share/zeltan when installed.
std::vector<std::string> default_data_path() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::vector<std::string> path;
    for (auto dir : {exe.parent_path() / "data", exe.parent_path() / ".." / "share" / "zeltan"}) {
        if (std::filesystem::is_directory(dir, ec)) path.push_back(dir.lexically_normal().string());
    }
    return path;
}

// Whether standard output is a terminal, where the programs' console output
// is drawn as on a screen. A browser's console only takes lines (and its
// isatty says yes for every handle).
bool console_is_terminal() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return ::isatty(STDOUT_FILENO) != 0;
#endif
}

// The own-files policy keeps the player off the user's files on this
// machine's disk. The page's C: is an in-memory folder of the page's own:
// everything in it the page put there (the dropped songs, and the files it
// keeps for the programs, a SONGS.LST the player wrote before a reload among
// them), so there the player removes and rewrites its files as it always did.
bool own_files_only(const ProgramInfo& info) {
#ifdef __EMSCRIPTEN__
    static_cast<void>(info);
    return false;
#else
    return info.own_files_only;
#endif
}

void print_error(const ProgramInfo& info, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", info.name, text.c_str());
}

// A front end the user asked for must start; one chosen by default gives
// way to the next (window, terminal, none), saying why. nullptr when none
// starts (the reason printed).
std::unique_ptr<FrontEnd> open_front_end(const ProgramInfo& info, const Settings& settings) {
    std::string why;
    std::unique_ptr<FrontEnd> front = make_front_end(settings.display, why);
    const char* asked = std::getenv("ZELTAN_DISPLAY");
    bool chosen_by_default = !asked || !*asked;
    std::vector<DisplayKind> fallbacks;
    if (settings.display == DisplayKind::window)
        fallbacks = {DisplayKind::terminal, DisplayKind::none};
    if (settings.display == DisplayKind::terminal) fallbacks = {DisplayKind::none};
    for (DisplayKind next : fallbacks) {
        if (front || !chosen_by_default) break;
        print_error(info, why);
        why.clear();
        front = make_front_end(next, why);
    }
    if (!front) print_error(info, why);
    return front;
}

// Why a run that found no room in conventional memory ended so: the
// request, the heap ZELTAN_CONV_KB left after DOS and the program.
std::string memory_note(pc::Machine& m, const Settings& settings) {
    const pc::FarHeap& heap = m.far_heap();
    return "not enough conventional memory: a request of " + std::to_string(heap.first_refused()) +
           " bytes found no room in the " + std::to_string(heap.total() / 1024) +
           " KB of heap that ZELTAN_CONV_KB=" + std::to_string(settings.conv_kb) +
           " leaves above the first " +
           std::to_string(pc::FarHeap::kDefaultFirstSegment * pc::FarHeap::kParagraph / 1024) +
           " KB (DOS and the program)";
}

}  // namespace

int program_main(const ProgramInfo& info, int argc, char** argv) {
    Settings defaults;
    defaults.display = default_display(info.default_display);
    defaults.data_path = default_data_path();
    LoadedSettings loaded =
        load_settings([](const char* name) { return std::getenv(name); }, defaults);
    if (!loaded.ok()) {
        for (const std::string& e : loaded.errors) print_error(info, e);
        return kExitBadInput;
    }
    const Settings& settings = loaded.settings;

    pc::ParsedScript script;
    if (!settings.script.empty()) {
        script = pc::load_script(settings.script);
        if (!script.ok()) {
            print_error(info, script.error);
            return kExitBadInput;
        }
    }

    pc::MachineConfig config = settings.machine_config();
    std::error_code ec;
    if (config.start_directory.empty())
        config.start_directory = std::filesystem::current_path(ec).string();
    config.console_is_terminal = console_is_terminal();
    config.explained_files = info.explained_files;
    config.own_files_only = own_files_only(info);
    if (const char* comspec = std::getenv("COMSPEC")) {
        config.environment["COMSPEC"] = comspec;
    } else {
        config.environment["COMSPEC"] = "C:\\COMMAND.COM";
    }

    SignalWatcher::block_in_this_thread();
    auto machine = std::make_unique<pc::Machine>(config);
    pc::Machine& m = *machine;
    if (!m.trace().error().empty()) {
        print_error(info, m.trace().error());
        return kExitBadInput;
    }
    // The program starts in the folder it was started from, or not at all.
    const pc::DosFs& dos_fs = m.dos().fs();
    if (!dos_fs.start_notice().empty()) print_error(info, dos_fs.start_notice());
    if (!dos_fs.start_reached()) return kExitBadInput;
    // Before the program runs, that is before it touches a file of its own.
    std::unique_ptr<FolderLock> folder_lock;
    if (info.one_run_a_folder) {
        folder_lock = std::make_unique<FolderLock>(config.start_directory);
        if (folder_lock->taken_by_another()) {
            print_error(info, "another " + std::string(info.name) + " runs in " +
                                  config.start_directory +
                                  " and keeps its files there; start this one in another folder");
            return kExitFolderInUse;
        }
    }
    pc::CurrentMachine current(m);
    m.set_host_notice([&info](const std::string& text) { print_error(info, text); });
    // What a run cut short left in the folder goes before this one starts;
    // what this one creates there is recorded before the program writes it.
    std::unique_ptr<RunRecord> record;
    if (config.own_files_only && folder_lock && folder_lock->folder_fd() >= 0) {
        record = std::make_unique<RunRecord>(
            folder_lock->folder_fd(), config.start_directory,
            [&info](const std::string& text) { print_error(info, text); });
        record->clean_earlier_run();
        m.dos().fs().set_created_handler(
            [&record](const pc::CreatedFile& file) { record->add(file); });
    }

    pc::ScriptHooks hooks;
    hooks.midi = [&m](const std::vector<std::uint8_t>& bytes) { deliver_midi_input(m, bytes); };
    hooks.disk = [&m](char drive, const std::string& folder) {
        int d = drive - 'A';
        if (folder.empty()) {
            m.dos().fs().eject(d);
        } else {
            m.dos().fs().insert(d, folder);
        }
    };
    // Screenshots: a script's `shot FILE.png`, and Print Screen (INT 5) into
    // the host's current directory, where a PC printed its screen.
    bool output_lost = false;  // set on the CPU thread, read after it ended
    hooks.shot = [&m, &info, &output_lost](const std::string& file) {
        std::string error;
        if (!save_screenshot(m, file, error)) {
            print_error(info, error);
            output_lost = true;
        }
    };
    m.set_print_screen([&m, &info, &output_lost] {
        std::error_code cwd_error;
        std::filesystem::path p = next_screenshot_path(std::filesystem::current_path(cwd_error));
        std::string error;
        if (p.empty()) {
            print_error(info, "no free screenshot name (ZELTAN01.PNG .. ZELTAN99.PNG)");
            output_lost = true;
        } else if (!save_screenshot(m, p.string(), error)) {
            print_error(info, error);
            output_lost = true;
        }
    });
    std::unique_ptr<pc::ScriptPlayer> player;
    if (!script.commands.empty()) {
        player = std::make_unique<pc::ScriptPlayer>(m, script.commands, hooks);
    }

    // The sound card, the MIDI back ends and the front end open at the
    // program's first hardware use (see DeferredStart), in that order, the
    // card last so that the time the others take is not a gap in its sound.
    // The MIDI session is closed after the program's exit functions ran.
    AudioSetup audio(m, settings, info.name);
    std::unique_ptr<MidiSession> midi;
    auto open_devices = [&]() -> std::unique_ptr<FrontEnd> {
        MidiSetupOptions midi_options;
        midi_options.warn = [&info](const std::string& text) { print_error(info, text); };
        midi = start_midi(m, settings, midi_options);
        // The embedded synth sounds through the same mixer.
        if (AudioSource* synth = midi->audio_source()) audio.mix(*synth);
        std::unique_ptr<FrontEnd> front = open_front_end(info, settings);
        if (front) audio.open_device();
        return front;
    };
    auto front = std::make_unique<DeferredStart>(m, open_devices);
#ifndef __EMSCRIPTEN__
    SignalWatcher signals(m);
#endif
    std::vector<std::string> args = dos_arguments(m, info, argc, argv);
    std::string message;
    std::atomic<bool> done{false};
    int status = 0;
    std::thread cpu([&] {
        status = run_program(m, info, args, *front, message);
        done = true;
        front->wake();
    });
    front->run(m, done);
    cpu.join();
    if (record) record->finish();
    // The sound up to the end goes to the sink; from there on the mixer no
    // longer pulls the synth. The MIDI session then closes, and is freed
    // (the synth's SoundFont, tens of milliseconds for a General MIDI set)
    // while the sound card plays out what it holds, rather than after it:
    // that is time between the program's end and the shell's prompt.
    audio.flush();
    // No MIDI session when the program never used the hardware.
    std::thread free_midi;
    if (midi) {
        midi->close();
        output_lost = output_lost || midi->recording_failed();
#ifdef __EMSCRIPTEN__
        // The page's synth is left to the worker that made it: nothing to wait for.
        midi.reset();
#else
        free_midi = std::thread([&midi] { midi.reset(); });
#endif
    }
    audio.finish();
    if (free_midi.joinable()) free_midi.join();
    output_lost = output_lost || audio.file_failed();
    if (!m.trace().close()) {
        print_error(info, m.trace().error());
        output_lost = true;
    }
    std::fflush(stdout);
    if (!message.empty()) print_error(info, message);
    if (output_lost && status == 0) status = kExitOutputLost;
    if (status != 0 && m.far_heap().first_refused() != 0)
        print_error(info, memory_note(m, settings));
    return status;
}

}  // namespace host
