// DOS drives, directories, files and file search on the host file system.
//
// Drives: each letter A-Z may have a host folder as its root. A: and B: are
// floppy drives: they always exist, and hold a disk only while a folder is
// inserted. C: is the host root "/" unless configured otherwise; C:-Z: exist
// only when they have a root, and a root that is not an existing folder
// leaves its drive out. Each drive keeps its own current directory, whose DOS
// path after the root (as getcwd gives it, without "X:\") is at most 63
// characters, the size of the field DOS keeps it in.
//
// Paths: "X:" selects a drive, "\" (or "/") at the start makes a path
// absolute, otherwise it starts at that drive's current directory. "." stays,
// ".." goes up; ".." at a drive's root stays at the root, as CD .. does
// there on DOS. Every component is looked up among the DOS names of its
// folder (see dos_names.h): case-insensitive, trailing blanks ignored. Empty
// components ("A\\B") are skipped.
//
// Containment: a path never reaches outside its drive's root. ".." cannot
// climb above it, and a symbolic link is followed only when its target lies
// inside the root: one that points outside (or nowhere) is left out of the
// DOS view of the folder, as are host entries that are neither folders nor
// regular files (pipes, sockets, devices), which a program could block on.
//
// Floppies: any disk operation on A: or B: without a disk first asks the
// critical-error handler (INT 24h) what to do, with error code 2 (drive not
// ready): retry looks again (the handler may have inserted a disk), ignore
// makes the operation fail with 21 (drive not ready), fail with 83 (fail on
// INT 24), and abort calls the abort handler and, if that returns, fails as
// fail does. Without a handler the answer is fail. Selecting a drive and
// reading its current directory do not touch the disk and never ask.
//
// Attributes: folders 10h, files 20h plus 01h when not writable, plus 02h
// (hidden) for entries whose host name starts with a dot. A file is
// read-only when none of its write permission bits is set or this process
// may not write it; DOS refuses to open such a file for writing or to
// delete it (5, access denied), whoever the host user is.
//
// Creating: a new file is made with O_CREAT | O_EXCL | O_NOFOLLOW, so it is
// never made through a symbolic link nor over an entry that appeared since
// the folder was listed. Every file made so is remembered by its identity:
// device and inode, under the canonical host path of its folder and its
// name (note_created() adds one made another way).
//
// Own files only (DosFsConfig::own_files_only, for a program whose files
// are all its own scratch files): every open for writing and every removal
// succeeds only on a file this run created, the same file still under the
// same name; anything else (a symbolic link, a user's file of any case, a
// file put in place of the run's own, a hard link to it under another
// name) fails with 5, access denied, and the notice handler gets one line
// a file and operation naming the host file and why. A file the run
// removed is no longer its own. Inode numbers are reused: a file the user
// makes under the name of one the run removed is not taken for the run's
// own, because the removal forgot it; one made after the run's own was
// removed from outside, by chance on the same inode, would be.
//
// Everything is called on one thread; nothing here locks.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/dos_names.h"
#include "pc/dos/safe_replace.h"

struct stat;

namespace pc {

// DOS error codes (INT 21h, AX on return with carry set).
namespace dos_err {
inline constexpr int kNone = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidAccess = 12;  // an open mode DOS does not know
inline constexpr int kInvalidDrive = 15;
inline constexpr int kNoMoreFiles = 18;
inline constexpr int kNotReady = 21;
inline constexpr int kFailOnInt24 = 83;
}  // namespace dos_err

// Critical-error (INT 24h) code for "drive not ready", the low byte of DI.
inline constexpr int kCriticalNotReady = 2;

// What a critical-error handler answers (AL on return from INT 24h: 0
// ignore, 1 retry, 2 abort, 3 fail).
enum class CriticalAnswer { ignore, retry, abort, fail };

// DOS file attributes.
inline constexpr std::uint8_t kDosAttrReadOnly = 0x01;
inline constexpr std::uint8_t kDosAttrHidden = 0x02;
inline constexpr std::uint8_t kDosAttrSystem = 0x04;
inline constexpr std::uint8_t kDosAttrLabel = 0x08;
inline constexpr std::uint8_t kDosAttrDirectory = 0x10;
inline constexpr std::uint8_t kDosAttrArchive = 0x20;

inline constexpr int kDosDrives = 26;
inline constexpr int kDriveA = 0;
inline constexpr int kDriveB = 1;
inline constexpr int kDriveC = 2;

struct DosFsConfig {
    // Host folder of each drive letter; empty: no drive (A: and B: still
    // exist, without a disk).
    std::array<std::string, kDosDrives> drive_roots{"", "", "/"};
    // Read-only host folders where a bare file name opened for reading is
    // looked up when the current directory does not have it.
    std::vector<std::string> data_path;
    // Host folder the program believes it was started from; empty: the host's
    // current directory. It becomes the current drive and directory of the
    // drive whose root is its longest prefix. When it lies outside every
    // drive, or its DOS path there would be longer than 63 characters, it
    // becomes the root of a drive of its own, as SUBST makes one: the lowest
    // letter from C: that has no root. A DOS program thus always starts in
    // the folder it was started from, and writes its files there.
    std::string start_directory;
    // Writes and removals only of the files this run created (see above).
    bool own_files_only = false;
};

// A host file this run created: its identity and where it is.
struct CreatedFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string folder;  // canonical host path of its folder
    std::string name;    // its host name there
};

// A host file opened through DOS, or the DOS error of the failed open.
// Closes the file when destroyed unless it was released. A file that
// replaces an existing one (see safe_replace.h) takes the old one's place
// when it is closed.
class DosFile {
  public:
    DosFile() = default;
    explicit DosFile(int error) : error_(error) {}
    explicit DosFile(std::FILE* f) : file_(f) {}
    DosFile(std::FILE* f, std::unique_ptr<FileReplacement> replacement)
        : file_(f), replacement_(std::move(replacement)) {}
    DosFile(DosFile&& other) noexcept;
    DosFile& operator=(DosFile&& other) noexcept;
    DosFile(const DosFile&) = delete;
    DosFile& operator=(const DosFile&) = delete;
    ~DosFile();

    bool ok() const { return file_ != nullptr; }
    // The DOS error code of a failed open, 0 when open.
    int error() const { return error_; }
    std::FILE* get() const { return file_; }
    // Hands the FILE* to the caller, who closes it from then on (a
    // replacement is given up: the old file stays).
    std::FILE* release();
    // Closes the file; 0, or EOF when the host close failed (for a
    // replacement: when the new file could not take the old one's place).
    int close();
    // The host's errno of the last close that failed.
    int host_error() const { return host_error_; }

  private:
    std::FILE* file_ = nullptr;
    std::unique_ptr<FileReplacement> replacement_;
    int error_ = 0;
    int host_error_ = 0;
};

// One entry found by find_first / find_next, as DOS fills the DTA.
struct FindRecord {
    std::string name;  // 8.3, upper case; "." and ".." for those entries
    std::uint8_t attrib = 0;
    std::uint32_t size = 0;  // bytes; 0 for folders, capped at 4 GiB - 1
    std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
    std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// The state of a search between find_first and find_next. The matches are
// taken when the search starts, so a search lists the folder as it was then.
struct FindState {
    std::vector<FindRecord> matches;
    std::size_t next = 0;
    FindRecord record;  // the entry the last successful call found
};

// Packs a host time (seconds since the epoch) as DOS stores times: local
// time, two-second steps, clamped to 1980-01-01 .. 2107-12-31 23:59:58.
void dos_pack_time(std::int64_t unix_seconds, std::uint16_t& time, std::uint16_t& date);

class DosFs {
  public:
    static constexpr std::size_t kMaxCwdLength = 63;
    // LASTDRIVE is never below E:, the DOS default.
    static constexpr int kMinLastDrive = 5;

    using CriticalHandler = std::function<CriticalAnswer(int drive, int error_code, bool writing)>;
    using AbortHandler = std::function<void()>;
    using CreatedHandler = std::function<void(const CreatedFile&)>;
    using NoticeHandler = std::function<void(const std::string&)>;

    explicit DosFs(const DosFsConfig& config);

    // How the start folder became the current directory: empty when it is
    // the current directory of a drive that holds it; otherwise one sentence
    // for the user saying which drive it is, or that no letter was free for
    // it (start_reached() is then false and the current directory is the
    // first hard drive's root).
    const std::string& start_notice() const { return start_notice_; }
    bool start_reached() const { return start_reached_; }

    void set_critical_handler(CriticalHandler handler) { critical_ = std::move(handler); }
    void set_abort_handler(AbortHandler handler) { on_abort_ = std::move(handler); }
    // Called with each file this run creates, before open() returns it (so
    // before the program's first write to it).
    void set_created_handler(CreatedHandler handler) { on_created_ = std::move(handler); }
    // Gets the line for the user when the own-files policy refuses.
    void set_notice_handler(NoticeHandler handler) { notice_ = std::move(handler); }

    // ---- Drives --------------------------------------------------------
    int current_drive() const { return current_; }
    // Selects a drive that exists (a floppy drive need not hold a disk).
    bool set_drive(int drive);
    // Number of drive letters DOS knows (what setdisk returns): the highest
    // existing drive, and at least kMinLastDrive.
    int last_drive() const;
    bool drive_exists(int drive) const;
    // A disk is in the drive (always true for an existing hard drive).
    bool ready(int drive) const;
    // Puts a host folder in floppy drive A: or B: as its disk; the drive's
    // current directory becomes its root. False when drive is not a floppy
    // drive or host_dir is not a folder.
    bool insert(int drive, const std::string& host_dir);
    void eject(int drive);

    // ---- Directories ---------------------------------------------------
    // "C:\MUSIC\MIDI" (DOS names, upper case), "C:\" at the root; empty for
    // a drive that does not exist.
    std::string getcwd(int drive) const;
    // Changes the current directory of the path's drive (not the current
    // drive). 0, or 3 when the folder does not exist or its DOS path would
    // be longer than kMaxCwdLength, 15, 21 or 83.
    int chdir(std::string_view path);

    // ---- Paths ---------------------------------------------------------
    struct Resolved {
        int error = 0;
        std::string host_path;  // the existing host entry the path names
    };
    // The host file or folder a DOS path names: 2 when its last part does
    // not exist, 3 when a folder on the way does not, 15, 21 or 83.
    Resolved resolve(std::string_view path, bool writing = false);
    // The DOS path of a host path (relative ones start at the host's current
    // directory): "C:\MUSIC\SONG.MID". A last part that does not exist yet
    // keeps its own name when that is a valid 8.3 name. nullopt when the
    // path is outside every drive or cannot be named in DOS.
    std::optional<std::string> dos_path_of_host(const std::string& host_path) const;

    // ---- Files ---------------------------------------------------------
    // Opens a file as C's fopen does with mode "rb", "r+b", "wb", "w+b",
    // "ab" or "a+b" ('t' accepted as 'b'). A bare name opened "rb" that the
    // current directory lacks is looked up along the data path. Creating a
    // file needs a valid 8.3 name (else 3) and creates it under its upper-case
    // name; a name that already exists (or is an alias) writes the host file
    // behind it (under the own-files policy, only a file this run created):
    // "wb" and "w+b" through a new file that replaces it whole at the close
    // (see safe_replace.h).
    // A new name whose host spelling would clash, regardless of case, with
    // an existing entry is refused with 5: it would rename both.
    DosFile open(std::string_view path, std::string_view mode);
    // The data folders that exist, in search order.
    const std::vector<std::filesystem::path>& data_path() const { return data_path_; }
    // Deletes a file: 0, 2, 3, 5 (folder or read-only), 15, 21 or 83.
    int remove(std::string_view path);
    // Takes the regular host file at host_path as one this run created, as
    // after a replace by rename that put a new file in place of its own;
    // the created handler hears of it too. False (nothing noted) when it
    // is no regular file.
    bool note_created(const std::string& host_path);

    // ---- Search --------------------------------------------------------
    // Starts a search: the last part of pattern may hold '*' and '?'.
    // Regular files always match; folders only when attrib has 10h, hidden
    // entries only when it has 02h. A subfolder also gives "." and ".." when
    // folders are asked for, a drive root never. Entries come in the sorted
    // order of their host names, after "." and "..". 0 with state.record
    // filled, 18 when nothing matches, 3, 15, 21 or 83.
    int find_first(std::string_view pattern, std::uint8_t attrib, FindState& state);
    // 0 with state.record filled, or 18 when the search has no more entries.
    int find_next(FindState& state);

  private:
    struct Drive {
        std::filesystem::path root;         // canonical; empty: no drive / no disk
        std::vector<std::string> cwd_host;  // components below the root
        std::vector<std::string> cwd_dos;
    };
    // A folder reached by a walk: host components below the root and their
    // DOS names.
    struct Folder {
        std::vector<std::string> host;
        std::vector<std::string> dos;
    };
    struct Parsed {
        int drive = 0;
        bool has_drive = false;  // the path started with "X:"
        bool absolute = false;
        std::vector<std::string> parts;  // normalised, empty ones dropped
        bool trailing_separator = false;
    };
    // One visible entry of a host folder.
    struct Entry {
        std::string host;
        std::string dos;
        bool directory = false;
    };

    static bool is_floppy(int drive) { return drive == kDriveA || drive == kDriveB; }
    // Parses the drive and parts; 15 for a drive that does not exist.
    int parse(std::string_view path, Parsed& out) const;
    // Asks the critical-error handler until the drive is ready or the answer
    // gives up; 0 or the DOS error to fail with.
    int ensure_ready(int drive, bool writing);
    // Parses the path and waits for its drive.
    int prepare(std::string_view path, bool writing, Parsed& out);
    // Walks parts [0, count) from the path's start folder; 0 or 3.
    int walk(const Parsed& p, std::size_t count, Folder& out) const;
    std::filesystem::path host_path(int drive, const std::vector<std::string>& host) const;
    // Visible entries of a host folder, with their DOS names, sorted by host
    // name. Symbolic links are followed only to targets inside root. The
    // names come from the folder's table, so they hold for the whole run.
    std::vector<Entry> list(const std::filesystem::path& dir,
                            const std::filesystem::path& root) const;
    static const Entry* lookup(const std::vector<Entry>& entries, std::string_view dos_name);
    // Bare-name fallback for reads along the data path.
    DosFile open_from_data_path(const std::string& name) const;
    // "wb" or "w+b" of an existing host file: a new file that replaces it
    // at its close. A folder that refuses a new file has the old one
    // written in place.
    DosFile open_replacement(const std::filesystem::path& existing, bool update,
                             const std::string& host_mode);
    // After a file was replaced: host_path (the link's target for a link)
    // is a new file of this run.
    void note_replaced(const std::filesystem::path& host_path);
    // Makes the start folder the current directory: of the drive holding
    // it, else of a drive of its own.
    void enter_start_folder(const std::filesystem::path& start);
    static FindRecord make_record(const std::string& name, const std::filesystem::path& host,
                                  bool directory, bool hidden);

    // ---- The files this run created (the own-files policy) ----------------
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const Identity&) const = default;
        static Identity of(const struct ::stat& st);
    };
    // The key a created file is remembered under: its folder's canonical
    // host path and its name.
    static std::string created_key(const std::filesystem::path& p);
    // Why the policy refuses to write or remove the host file p; empty when
    // it is the run's own (or the policy is off).
    std::string not_own_reason(const std::filesystem::path& p) const;
    // The policy's refusal: its notice (once a file and operation) and 5.
    int refuse(const std::filesystem::path& p, const char* operation, const std::string& why);
    // Makes a new host file for a "w" or "a" open and remembers it.
    DosFile create_new(const std::filesystem::path& target, const std::string& host_mode);
    // Opens the run's own file for writing, as the same file it remembers.
    DosFile open_own(const std::filesystem::path& target, const std::string& host_mode);
    void remember(const std::filesystem::path& p, const Identity& id);
    void forget(const std::filesystem::path& p);

    std::array<Drive, kDosDrives> drives_;
    // The DOS names of every host folder listed so far, by canonical path:
    // a folder reached through several drives or links has one set of names.
    mutable std::map<std::string, DosNameTable> names_;
    std::vector<std::filesystem::path> data_path_;
    int current_ = kDriveC;
    std::string start_notice_;
    bool start_reached_ = true;
    CriticalHandler critical_;
    AbortHandler on_abort_;
    bool own_files_only_ = false;
    std::map<std::string, Identity> created_;  // by created_key()
    std::set<std::string> noticed_;            // refusals already told
    CreatedHandler on_created_;
    NoticeHandler notice_;
};

}  // namespace pc
