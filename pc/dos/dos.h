// DOS itself: the kernel state behind the runtime library. It owns the
// file system view of the host (drives, names, current directories), the
// open files, the environment, the program's INT 24h hook, DOS's Ctrl-C /
// Ctrl-Break handling and the EXEC of other programs.
//
// Break: the BIOS calls INT 1Bh on Ctrl-Break, where DOS notes it; Ctrl-C
// is the key 2E03h in the BIOS buffer. DOS acts on either at the program's
// next console call (the key-waiting test): it prints "^C" and issues
// INT 23h, whose default handler ends the program with exit status 130 (the
// status a host shell reports for a program ended by Ctrl-C). A program that
// installs its own INT 23h routine gets it called instead and goes on.
//
// Critical errors: a DOS call that finds a floppy drive without a disk
// raises INT 24h. With a hook installed (harderr) the hook gets the error
// code and AX as DOS gives it: bit 15 clear (a disk error), AH bit 0 set for
// a write, AH bits 3-5 set (fail, retry and ignore allowed, as DOS 3.1 and
// later give them), AL the drive (0 = A:). Its answer: retry tries the call
// again, ignore and fail make the call fail (DOS 3.1+ turns ignore on a
// missing disk into fail), abort ends the program as DOS's Abort does (exit
// status 1, after the program's exit functions). With no hook DOS asks
// "Abort, Retry, Fail?" and the answer is Fail.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cpu/regs.h"
#include "pc/dos/dos_fs.h"
#include "pc/dos/rtl.h"

namespace pc {

class Machine;

// An open stream of the runtime library.
struct File {
    DosFile file;
    std::string name;           // as the program named it, upper case
    bool failure_told = false;  // a failed write or close was explained
};

class Dos {
  public:
    static constexpr int kExitAbort = 1;

    explicit Dos(Machine& m);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    DosFs& fs() { return *fs_; }

    // INT 21h services the programs reach by register (0Bh key-waiting
    // test, 0Eh/19h drives, 25h/35h vectors).
    void int21(Regs& r);

    // The console check of DOS: acts on a pending Ctrl-C or Ctrl-Break.
    void check_break();
    void note_break() { break_pending_ = true; }

    // INT 24h.
    void set_hard_error_handler(HardErrHandler h) { hard_error_ = h; }
    CriticalAnswer critical_error(int drive, int code, bool writing);

    // The DOS environment.
    const char* getenv(const std::string& name) const;

    // EXEC with wait: COMMAND.COM (by its name, with any drive and folder)
    // starts the host shell; a host path (starting with '/') or a DOS path
    // runs that host program. Returns the exit status, or -1 with the DOS
    // error code in last_error().
    int spawn(const std::string& path, const std::vector<std::string>& args);

    // After an fopen that failed: a file of the machine's explained_files
    // opened for reading gets, the first time, a host notice naming where
    // it was looked for and what the program does without it.
    void explain_failed_open(std::string_view path, std::string_view mode);

    // After a write to f or its close failed on the host (a full disk, a
    // file too large): the first time for the stream, a host notice naming
    // the file and the host's reason.
    void explain_failed_write(File* f, int host_errno);

    int last_error() const { return last_error_; }
    void set_last_error(int e) { last_error_ = e; }

    // Open files of the runtime library.
    File* add_file(std::unique_ptr<File> f);
    bool close_file(File* f);
    bool is_open(File* f) const { return files_.count(f) != 0; }
    // The search state behind a program's ffblk (the DTA DOS keeps).
    FindState& find_state(const ffblk* blk) { return searches_[blk]; }

  private:
    Machine& m_;
    std::unique_ptr<DosFs> fs_;
    std::map<std::string, std::string> environment_;
    HardErrHandler hard_error_ = nullptr;
    bool break_pending_ = false;
    int last_error_ = 0;
    std::map<File*, std::unique_ptr<File>> files_;
    std::map<const ffblk*, FindState> searches_;
    std::set<std::string> explained_;
};

}  // namespace pc
