/*
 * Gives the runtime library its DOS kernel state and connects it to the machine and the host. The
 * constructor builds the file system view, hands it callbacks for notices, missing disks and
 * aborts, and hooks INT 1Bh, 23h and 21h. A break travels in two steps: the INT 1Bh routine only
 * sets a flag, and check_break later turns it into INT 23h. A missing disk comes back from DosFs
 * as critical_error, which asks the program's hook. Failures of spawn, of an open or of a write
 * reach the user as host notices.
 */
#include "pc/dos/dos.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "pc/bios/bios_data.h"
#include "pc/bios/keyboard_bios.h"
#include "pc/dos/dos_fs.h"
#include "pc/dos/process.h"
#include "pc/dos/shell_command.h"
#include "pc/machine.h"

namespace pc {

namespace {

// The BIOS key word of Ctrl-C: scan code 2Eh in the high byte, character 03h in the low byte.
constexpr std::uint16_t kCtrlCKey = 0x2E03;
constexpr int kExitBreak = 130;

// DOS's INT 1Bh routine: the BIOS calls it on Ctrl-Break.
void dos_break_isr() {
    machine().dos().note_break();
}

// DOS's own INT 23h routine: ends the program.
void dos_ctrl_c_isr() {
    machine().terminate(kExitBreak, "");
}

// Answers of the hook as INT 24h returns them in AL.
CriticalAnswer answer_of(int code) {
    // Any value outside the three named ones counts as fail, so a hook that returns garbage makes
    // the DOS call fail instead of looping.
    switch (code) {
        case kHardIgnore:
            return CriticalAnswer::ignore;
        case kHardRetry:
            return CriticalAnswer::retry;
        case kHardAbort:
            return CriticalAnswer::abort;
        default:
            return CriticalAnswer::fail;
    }
}

// The hook's two exits, thrown through the program's handler back to DOS.
struct HardResume {
    int answer;
};
struct HardReturn {
    int error;
};

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The last part of a DOS or host path.
std::string base_name(const std::string& path) {
    // The colon counts as a cut too, so "C:COMMAND" gives "COMMAND" just as "C:\DOS\COMMAND" does.
    auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

Dos::Dos(Machine& m) : m_(m), environment_(m.config().environment) {
    const MachineConfig& c = m.config();
    DosFsConfig fc;
    fc.drive_roots = c.drive_roots;
    fc.data_path = c.data_path;
    fc.start_directory = c.start_directory;
    fc.own_files_only = c.own_files_only;
    fs_ = std::make_unique<DosFs>(fc);
    fs_->set_notice_handler([this](const std::string& text) { m_.host_notice(text); });
    fs_->set_critical_handler(
        [this](int drive, int code, bool writing) { return critical_error(drive, code, writing); });
    fs_->set_abort_handler([this] { m_.terminate(kExitAbort, ""); });
    m.setvect(0x1B, dos_break_isr);
    m.setvect(0x23, dos_ctrl_c_isr);
    m.set_service(0x21, [this](Regs& r) { int21(r); });
}

Dos::~Dos() = default;

// The flag set by INT 1Bh has priority; only without it is the next key tested for Ctrl-C, and
// that key is taken so that it is not seen twice. The flag is cleared before INT 23h is issued,
// because a program's own handler may return or make another console call, which would otherwise
// act on the same break again.
void Dos::check_break() {
    KeyboardBios& kb = m_.keyboard_bios();
    bool brk = break_pending_;
    if (!brk && kb.peek_key() == kCtrlCKey) {
        kb.take_key();
        brk = true;
    }
    if (!brk) return;
    break_pending_ = false;
    // Ctrl-Break leaves the word 0000h in the buffer; DOS eats it.
    if (kb.peek_key() == 0x0000 && !kb.buffer_empty()) kb.take_key();
    m_.note_work();
    m_.console_write("^C\r\n");
    m_.chain(m_.getvect(0x23));
}

CriticalAnswer Dos::critical_error(int drive, int code, bool writing) {
    if (!hard_error_) return CriticalAnswer::fail;
    // AH is 38h for a read and 39h for a write, and AL is the drive: a write to A: gives 3900h, a
    // read from B: 3801h.
    int ax = (drive & 0xFF) | ((writing ? 0x01 : 0x00) | 0x38) << 8;
    m_.note_work();
    try {
        // The hook may return its answer or leave through hardresume or hardretn, which unwind to
        // the catches below. hardretn also sets the DOS error the program will see.
        return answer_of(hard_error_(code, ax, 0, 0));
    } catch (const HardResume& r) {
        return answer_of(r.answer);
    } catch (const HardReturn& r) {
        last_error_ = r.error;
        return CriticalAnswer::fail;
    }
}

// Only the name asked for is put in upper case, so a variable is found only if its key in the
// environment is upper case. The pointer refers to the stored string.
const char* Dos::getenv(const std::string& name) const {
    auto it = environment_.find(upper(name));
    return it == environment_.end() ? nullptr : it->second.c_str();
}

int Dos::spawn(const std::string& path, const std::vector<std::string>& args) {
    std::string name = upper(base_name(path));
    std::string program;
    std::vector<std::string> argv;
    if (name == "COMMAND.COM" || name == "COMMAND") {
        ShellCommand shell = host_shell_command(
            args, [](const char* var) { return std::getenv(var); }, ::isatty(STDIN_FILENO) != 0,
            executable_on_path);
        if (shell.argv.empty()) {
            m_.host_notice(shell.error);
            last_error_ = 2;  // file not found
            return -1;
        }
        program = shell.argv[0];
        argv = shell.argv;
    } else {
        if (!path.empty() && path[0] == '/') {
            program = path;
        } else {
            DosFs::Resolved r = fs_->resolve(path);
            if (r.error != 0) {
                m_.host_notice("cannot run " + path + ": " +
                               (r.error == 3 ? "path not found" : "file not found"));
                last_error_ = r.error;
                return -1;
            }
            program = r.host_path;
        }
        argv.push_back(program);
        // args[0] is the program's own idea of its name; the host path pushed above takes its
        // place.
        for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i]);
    }
    m_.note_work();
    std::string why;
    int status = run_host_program(m_, program, argv, &why);
    if (status < 0) {
        m_.host_notice("cannot run " + path + " (" + why + ")");
        last_error_ = 2;  // file not found
    }
    return status;
}

void Dos::explain_failed_open(std::string_view path, std::string_view mode) {
    if (mode.empty() || mode.front() != 'r') return;
    std::string name = upper(std::string(path));
    const auto& explained = m_.config().explained_files;
    auto it = explained.find(name);
    // insert comes last, so only listed files enter the set, and its result is true only the first
    // time for a name.
    if (it == explained.end() || !explained_.insert(name).second) return;
    std::string where = fs_->getcwd(fs_->current_drive());
    DosFs::Resolved here = fs_->resolve(where);
    if (here.error == 0) where += " (" + here.host_path + ")";
    std::string text = name + " not found in " + where;
    const auto& data = fs_->data_path();
    if (data.empty()) {
        text += " and there is no data folder";
    } else {
        text += " nor in the data folder";
        text += data.size() > 1 ? "s " : " ";
        for (std::size_t i = 0; i < data.size(); ++i) text += (i ? ", " : "") + data[i].string();
    }
    m_.host_notice(text + ": " + it->second);
}

void Dos::explain_failed_write(File* f, int host_errno) {
    if (f->failure_told) return;
    f->failure_told = true;
    // An errno of 0 would print as success, so EIO stands in for it.
    m_.host_notice(f->name + ": " + std::strerror(host_errno != 0 ? host_errno : EIO));
}

void Dos::int21(Regs& r) {
    switch (r.ah()) {
        case 0x0B:  // check standard input status
            check_break();
            // Read after check_break, which may have taken a Ctrl-C out of the buffer.
            r.set_al(m_.keyboard_bios().buffer_empty() ? 0x00 : 0xFF);
            m_.poll(0x2100'0B00u, r.al());
            break;
        case 0x0E: {  // select disk
            // A drive that does not exist leaves the current one selected; AL gets the drive count
            // either way.
            fs_->set_drive(r.dl());
            r.set_al(static_cast<std::uint8_t>(fs_->last_drive()));
            m_.note_work();
            break;
        }
        case 0x19:  // current disk
            r.set_al(static_cast<std::uint8_t>(fs_->current_drive()));
            break;
        default:
            break;
    }
}

File* Dos::add_file(std::unique_ptr<File> f) {
    File* p = f.get();
    files_[p] = std::move(f);
    return p;
}

// Erasing the entry destroys the File, and with it DosFile closes the stream. Its result is lost
// there, so a caller that needs it closes f->file first. False means f was not open.
bool Dos::close_file(File* f) {
    return files_.erase(f) != 0;
}

// Must be called from within the hook: critical_error holds the matching catch.
[[noreturn]] void hardresume(int answer) {
    throw HardResume{answer};
}
[[noreturn]] void hardretn(int error) {
    throw HardReturn{error};
}

}  // namespace pc
