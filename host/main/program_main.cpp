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
#include "host/midi/midi_in.h"
#include "host/midi/midi_setup.h"
#include "host/display/screenshot.h"
#include "host/settings/settings.h"
#include "pc/dos/dos.h"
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
// its exit functions, whichever way it ended.
int run_program(pc::Machine& m, const ProgramInfo& info, std::vector<std::string> args,
                std::string& message) {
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
    // A program ended by a signal may finish its own shut-down in an exit
    // function and end it with exit(status): the run then has that status.
    const bool signalled = status == kExitSigint || status == kExitSigterm || status == kExitSighup;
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

// Turns SIGINT, SIGTERM and SIGHUP (the terminal went away) into a close
// request of the machine. The signals are blocked in every thread and taken
// by this one.
class SignalWatcher {
public:
    explicit SignalWatcher(pc::Machine& m) : m_(m) {
        thread_ = std::thread([this] { watch(); });
    }
    ~SignalWatcher() {
        stop_ = true;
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
        return s;
    }
    void watch() {
        sigset_t s = signals();
        timespec slice{0, 50'000'000};
        while (!stop_) {
            int sig = sigtimedwait(&s, nullptr, &slice);
            if (sig == SIGINT) m_.request_close(kExitSigint, "");
            if (sig == SIGTERM) m_.request_close(kExitSigterm, "");
            if (sig == SIGHUP) m_.request_close(kExitSighup, "");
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

void print_error(const ProgramInfo& info, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", info.name, text.c_str());
}

}  // namespace

int program_main(const ProgramInfo& info, int argc, char** argv) {
    Settings defaults;
    defaults.display = default_display(info.default_display);
    defaults.data_path = default_data_path();
    LoadedSettings loaded = load_settings([](const char* name) { return std::getenv(name); }, defaults);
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
    if (config.start_directory.empty()) config.start_directory = std::filesystem::current_path(ec).string();
    config.console_is_terminal = ::isatty(STDOUT_FILENO) != 0;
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
    pc::CurrentMachine current(m);

    // MIDI out to the chosen back end, MIDI in from a port and from the
    // script. The session is closed after the program's exit functions ran.
    MidiSetupOptions midi_options;
    midi_options.warn = [&info](const std::string& text) { print_error(info, text); };
    std::unique_ptr<MidiSession> midi = start_midi(m, settings, midi_options);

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
    hooks.shot = [&m, &info](const std::string& file) {
        std::string error;
        if (!save_screenshot(m, file, error)) print_error(info, error);
    };
    m.set_print_screen([&m, &info] {
        std::error_code cwd_error;
        std::filesystem::path p = next_screenshot_path(std::filesystem::current_path(cwd_error));
        std::string error;
        if (p.empty()) {
            print_error(info, "no free screenshot name (ZELTAN01.PNG .. ZELTAN99.PNG)");
        } else if (!save_screenshot(m, p.string(), error)) {
            print_error(info, error);
        }
    });
    std::unique_ptr<pc::ScriptPlayer> player;
    if (!script.commands.empty()) {
        player = std::make_unique<pc::ScriptPlayer>(m, script.commands, hooks);
    }

    // A front end the user asked for must start; one chosen by default
    // gives way to the next (window, terminal, none), saying why.
    std::string why;
    std::unique_ptr<FrontEnd> front = make_front_end(settings.display, why);
    const char* asked = std::getenv("ZELTAN_DISPLAY");
    bool chosen_by_default = !asked || !*asked;
    std::vector<DisplayKind> fallbacks;
    if (settings.display == DisplayKind::window) fallbacks = {DisplayKind::terminal, DisplayKind::none};
    if (settings.display == DisplayKind::terminal) fallbacks = {DisplayKind::none};
    for (DisplayKind next : fallbacks) {
        if (front || !chosen_by_default) break;
        print_error(info, why);
        why.clear();
        front = make_front_end(next, why);
    }
    if (!front) {
        print_error(info, why);
        return kExitBadInput;
    }

    AudioSetup audio(m, settings, info.name);
    // The embedded synth sounds through the same mixer.
    if (AudioSource* synth = midi->audio_source()) audio.mix(*synth);
    SignalWatcher signals(m);
    std::vector<std::string> args = dos_arguments(m, info, argc, argv);
    std::string message;
    std::atomic<bool> done{false};
    int status = 0;
    std::thread cpu([&] {
        status = run_program(m, info, args, message);
        done = true;
        front->wake();
    });
    front->run(m, done);
    cpu.join();
    audio.finish();
    midi.reset();
    m.trace().close();
    std::fflush(stdout);
    if (!message.empty()) print_error(info, message);
    return status;
}

}  // namespace host
