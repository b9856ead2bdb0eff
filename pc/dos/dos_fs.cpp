/*
 * Maps DOS drives, paths and 8.3 names onto host folders and carries out open, delete, chdir and
 * directory search there. A path is split by parse, its drive checked by ensure_ready, and its
 * folders followed by walk, which lists each host folder and looks the component up by DOS name;
 * the last component is left to the caller. Drives keep their current folder as two parallel
 * lists, host names and DOS names. Under the own-files policy, created_ remembers which files the
 * run made, and writes and deletes of others are refused. Failures come back as DOS error codes.
 */
#include "pc/dos/dos_fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <system_error>
#include <utility>

#include "pc/dos/dos_names.h"

namespace pc {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

std::string join(const std::vector<std::string>& parts, char sep) {
    std::string out;
    for (const std::string& p : parts) {
        if (!out.empty()) out += sep;
        out += p;
    }
    return out;
}

// True when p (canonical) is root (canonical) or lies below it.
bool inside(const fs::path& root, const fs::path& p) {
    // Compares whole components, not characters: /home/ab is not inside /home/a, though the text
    // of one begins with the other. Both paths must be canonical, or ".." and links would defeat
    // the test.
    auto r = root.begin();
    auto q = p.begin();
    for (; r != root.end(); ++r, ++q) {
        if (q == p.end() || *r != *q) return false;
    }
    return true;
}

// Number of path components of a canonical path ("/" counts one).
std::size_t depth(const fs::path& p) {
    // /home/user counts three: the root, home and user. Of two roots that hold the same path, the
    // deeper one is the closer match.
    return static_cast<std::size_t>(std::distance(p.begin(), p.end()));
}

// The DOS error for a failed host open or delete.
int dos_error_of_errno(int e) {
    // The default also covers ELOOP, which O_NOFOLLOW gives for a link, and EEXIST.
    switch (e) {
        case ENOENT:
            return dos_err::kFileNotFound;
        case ENOTDIR:
            return dos_err::kPathNotFound;
        case EMFILE:
        case ENFILE:
            return dos_err::kTooManyOpenFiles;
        default:
            return dos_err::kAccessDenied;
    }
}

// DOS has a single read-only flag per file: here it is set when the file has
// no write permission bit at all, or when this process may not write it.
// Checking the bits as well keeps the attribute meaningful for a superuser,
// whom access() always allows.
bool host_read_only(const fs::path& p) {
    struct stat st {};
    // A file that cannot be examined is not called read-only; the operation that follows then
    // reports its own error.
    if (::stat(p.c_str(), &st) != 0) return false;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return ::access(p.c_str(), W_OK) != 0;
}

// Why the own-files policy refuses a file that stands under the name of one
// the run made.
constexpr const char* kReplacedByAnother = "another file put in place of the one this run made";

// open(2) flags of an fopen mode ("wb", "r+b", "a+b" ...), without O_CREAT
// and O_TRUNC: those are the caller's.
int open_flags(const std::string& host_mode) {
    // For writing modes only: "r+b" gives O_RDWR and "ab" O_WRONLY with O_APPEND, but "rb" would
    // come out as O_WRONLY. O_NOFOLLOW makes the open fail when the last component is a link, and
    // O_CLOEXEC keeps the descriptor from programs started later.
    const bool update = host_mode.find('+') != std::string::npos;
    int flags = (update ? O_RDWR : O_WRONLY) | O_NOFOLLOW | O_CLOEXEC;
    if (host_mode.front() == 'a') flags |= O_APPEND;
    return flags;
}

bool is_dot_name(std::string_view s) {
    return s == "." || s == "..";
}

}  // namespace

// ---- DosFile -----------------------------------------------------------------

DosFile::DosFile(DosFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      replacement_(std::move(other.replacement_)),
      error_(other.error_),
      host_error_(other.host_error_) {}

// The stream held so far is closed first, which also commits its replacement if it has one. The
// outcome of that close is overwritten by the other's error fields, so close explicitly where it
// matters.
DosFile& DosFile::operator=(DosFile&& other) noexcept {
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, nullptr);
        replacement_ = std::move(other.replacement_);
        error_ = other.error_;
        host_error_ = other.host_error_;
    }
    return *this;
}

DosFile::~DosFile() {
    close();
}

// The caller takes over the stream and must close it. A pending replacement is dropped without
// commit, so this does not finish a file opened with "w".
std::FILE* DosFile::release() {
    replacement_.reset();
    return std::exchange(file_, nullptr);
}

// file_ is emptied before anything can fail, so a second close, or the destructor after a close,
// does nothing and returns 0. With a replacement the stream goes to commit, whose error number is
// kept in host_error_; otherwise a failed fclose leaves errno there.
int DosFile::close() {
    if (file_ == nullptr) return 0;
    std::FILE* f = std::exchange(file_, nullptr);
    if (replacement_ != nullptr) {
        host_error_ = std::exchange(replacement_, nullptr)->commit(f);
        return host_error_ == 0 ? 0 : EOF;
    }
    if (std::fclose(f) == 0) return 0;
    host_error_ = errno;
    return EOF;
}

// ---- Times -----------------------------------------------------------------

void dos_pack_time(std::int64_t unix_seconds, std::uint16_t& time, std::uint16_t& date) {
    // The DOS date field counts years from 1980 in 7 bits.
    constexpr int kFirstYear = 1980;
    constexpr int kLastYear = kFirstYear + 127;
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    // A time that cannot be converted, or one before 1980, becomes the first moment DOS can
    // express.
    if (::localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < kFirstYear) {
        time = 0;
        date = (1 << 5) | 1;  // 1980-01-01
        return;
    }
    if (tm.tm_year + 1900 > kLastYear) {
        // The last moment the fields can hold, 2107-12-31 23:59:58; seconds are stored halved, so
        // 29 stands for 58.
        time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
        date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    // tm_sec may be 60 on a leap second; DOS has no room for it.
    int sec = std::min(tm.tm_sec, 59);
    // Hours take bits 11-15, minutes 5-10 and half seconds 0-4: 13:45:30 gives 6DAFh, and an odd
    // second is rounded down.
    time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (sec / 2));
    // Years since 1980 take bits 9-15, the month 5-8 and the day 0-4: 2024-03-15 gives 586Fh.
    // tm_mon counts from 0, hence the added one.
    date = static_cast<std::uint16_t>(((tm.tm_year + 1900 - kFirstYear) << 9) |
                                      ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// ---- Set-up and drives -----------------------------------------------------------

DosFs::DosFs(const DosFsConfig& config) : own_files_only_(config.own_files_only) {
    // A configured root that is missing or is no folder is skipped without an error, so its drive
    // stays empty. Roots are stored canonical because inside and depth compare components.
    for (int d = 0; d < kDosDrives; ++d) {
        const std::string& root = config.drive_roots[static_cast<std::size_t>(d)];
        if (root.empty()) continue;
        std::error_code ec;
        fs::path canon = fs::canonical(root, ec);
        if (!ec && fs::is_directory(canon, ec)) drives_[static_cast<std::size_t>(d)].root = canon;
    }
    for (const std::string& dir : config.data_path) {
        std::error_code ec;
        fs::path canon = fs::canonical(dir, ec);
        if (!ec && fs::is_directory(canon, ec)) data_path_.push_back(canon);
    }

    // The first hard drive becomes current, or A: when there is none. This choice stands if the
    // start folder cannot be reached below.
    current_ = kDriveA;
    for (int d = kDriveC; d < kDosDrives; ++d) {
        if (drive_exists(d)) {
            current_ = d;
            break;
        }
    }

    std::error_code ec;
    fs::path start =
        config.start_directory.empty() ? fs::current_path(ec) : fs::path(config.start_directory);
    fs::path canon = fs::canonical(start, ec);
    if (ec || !fs::is_directory(canon, ec)) {
        start_reached_ = false;
        start_notice_ = "the start folder " + start.string() + " is not a folder DOS can reach";
        return;
    }
    enter_start_folder(canon);
}

// Picks the drive whose root holds the start folder most closely. With C: at /home/u and D: at
// /home/u/games, a start in /home/u/games/x lands on D:, whose root has four components against
// three. With equal roots the lower letter wins.
void DosFs::enter_start_folder(const fs::path& start) {
    int best = -1;
    for (int d = 0; d < kDosDrives; ++d) {
        const fs::path& root = drives_[static_cast<std::size_t>(d)].root;
        if (root.empty() || !inside(root, start)) continue;
        if (best < 0 || depth(root) > depth(drives_[static_cast<std::size_t>(best)].root)) {
            best = d;
        }
    }
    const char* why = "lies outside every drive";
    if (best >= 0) {
        Drive& drive = drives_[static_cast<std::size_t>(best)];
        Folder f;
        fs::path dir = drive.root;
        bool named = true;
        // Goes down from the drive's root one component at a time, skipping those that belong to
        // the root itself. Each folder is listed to learn the DOS name of the next one; a
        // component missing from the listing has no DOS name, and the walk stops.
        for (auto it = std::next(start.begin(), static_cast<std::ptrdiff_t>(depth(drive.root)));
             named && it != start.end(); ++it) {
            std::vector<Entry> entries = list(dir, drive.root);
            std::string name = it->string();
            auto e = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& x) { return x.host == name; });
            named = e != entries.end();
            if (named) {
                f.host.push_back(e->host);
                f.dos.push_back(e->dos);
                dir /= name;
            }
        }
        // The drive's current folder is set only once the whole path is known to be nameable and
        // short enough. The length leaves out the drive letter and the first backslash.
        if (named && join(f.dos, '\\').size() <= kMaxCwdLength) {
            current_ = best;
            drive.cwd_host = std::move(f.host);
            drive.cwd_dos = std::move(f.dos);
            return;
        }
        why = named ? "has a DOS path longer than 63 characters"
                    : "cannot be named in DOS from its drive";
    }
    // A drive of its own, as SUBST makes one, so that the program starts
    // (and writes its files) in the folder it was started from rather than
    // at some drive's root.
    for (int d = kDriveC; d < kDosDrives; ++d) {
        Drive& drive = drives_[static_cast<std::size_t>(d)];
        if (!drive.root.empty()) continue;
        // The start folder itself is the new drive's root, so the current folder is empty and no
        // DOS name is needed for the path leading to it.
        drive = Drive{start, {}, {}};
        current_ = d;
        start_notice_ = "the start folder " + start.string() + " " + why + "; it is drive " +
                        static_cast<char>('A' + d) + ":\\ for this run";
        return;
    }
    start_reached_ = false;
    start_notice_ =
        "the start folder " + start.string() + " " + why + " and no drive letter is free for it";
}

bool DosFs::drive_exists(int drive) const {
    if (drive < 0 || drive >= kDosDrives) return false;
    // A floppy drive exists even with no folder behind it: that is a drive without a disk, which
    // leads to a critical error and not to an invalid drive.
    return is_floppy(drive) || !drives_[static_cast<std::size_t>(drive)].root.empty();
}

bool DosFs::ready(int drive) const {
    if (!drive_exists(drive)) return false;
    const fs::path& root = drives_[static_cast<std::size_t>(drive)].root;
    if (root.empty()) return false;
    // A floppy's folder vanishing on the host is the disk being pulled out.
    std::error_code ec;
    // Only floppies are looked at again on the host; a hard drive with a root counts as ready, and
    // a vanished folder shows up later as a path error.
    return !is_floppy(drive) || fs::is_directory(root, ec);
}

bool DosFs::set_drive(int drive) {
    if (!drive_exists(drive)) return false;
    current_ = drive;
    return true;
}

int DosFs::last_drive() const {
    int last = 0;
    for (int d = 0; d < kDosDrives; ++d) {
        // Counts up to the highest drive, gaps included: with C: as the highest, d is 2 and the
        // result 3, before the minimum is applied.
        if (drive_exists(d)) last = d + 1;
    }
    return std::max(last, kMinLastDrive);
}

bool DosFs::insert(int drive, const std::string& host_dir) {
    if (!is_floppy(drive)) return false;
    std::error_code ec;
    fs::path canon = fs::canonical(host_dir, ec);
    if (ec || !fs::is_directory(canon, ec)) return false;
    // A new disk starts at its root folder, since the old disk's current folder need not exist on
    // it. A failed insert returns earlier and leaves the old disk in place.
    drives_[static_cast<std::size_t>(drive)] = Drive{canon, {}, {}};
    return true;
}

void DosFs::eject(int drive) {
    if (is_floppy(drive)) drives_[static_cast<std::size_t>(drive)] = Drive{};
}

// Asks the critical handler until the drive is ready or the answer is something other than retry.
// Retry tests the drive again, so a disk inserted from within the handler lets the call go on. The
// drive must exist, which parse has checked, and without a handler the answer is fail.
int DosFs::ensure_ready(int drive, bool writing) {
    while (!ready(drive)) {
        CriticalAnswer answer =
            critical_ ? critical_(drive, kCriticalNotReady, writing) : CriticalAnswer::fail;
        switch (answer) {
            case CriticalAnswer::retry:
                continue;
            case CriticalAnswer::ignore:
                return dos_err::kNotReady;
            case CriticalAnswer::abort:
                // The abort handler is expected to end the program; the return below serves when
                // none is set or it comes back.
                if (on_abort_) on_abort_();
                return dos_err::kFailOnInt24;
            case CriticalAnswer::fail:
                return dos_err::kFailOnInt24;
        }
    }
    return dos_err::kNone;
}

// ---- Paths -------------------------------------------------------------------

int DosFs::parse(std::string_view path, Parsed& out) const {
    // Splits the text without touching the host. "c:..\GAMES\A.TXT" gives drive 2 with has_drive
    // set, absolute false and three components; without a drive letter the current drive is used.
    out = Parsed{};
    out.drive = current_;
    if (path.size() >= 2 && path[1] == ':') {
        char c = path[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return dos_err::kInvalidDrive;
        out.drive = c - 'A';
        out.has_drive = true;
        path.remove_prefix(2);
    }
    if (!drive_exists(out.drive)) return dos_err::kInvalidDrive;
    out.absolute = !path.empty() && is_separator(path.front());
    // A path of one separator sets both this and absolute, with no components.
    out.trailing_separator = !path.empty() && is_separator(path.back());
    std::size_t start = 0;
    // Runs once more when start equals the length, so an empty path or a trailing separator yields
    // an empty part. Empty parts are dropped below, which also makes doubled separators count as
    // one.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        std::string part = normalize_component(path.substr(start, end - start));
        if (!part.empty()) out.parts.push_back(std::move(part));
        start = end + 1;
    }
    return dos_err::kNone;
}

int DosFs::prepare(std::string_view path, bool writing, Parsed& out) {
    // The letter is checked first, so an unknown drive gives an error code at once and never
    // raises a critical error.
    int e = parse(path, out);
    return e != dos_err::kNone ? e : ensure_ready(out.drive, writing);
}

// Expects host names as walk returns them, not the DOS names the program used.
fs::path DosFs::host_path(int drive, const std::vector<std::string>& host) const {
    fs::path p = drives_[static_cast<std::size_t>(drive)].root;
    for (const std::string& h : host) p /= h;
    return p;
}

// The view DOS has of one host folder: subfolders and regular files, each with its DOS name. Other
// kinds of entry, such as sockets and devices, are left out, as are broken links and links that
// lead outside root. They are dropped before naming, so they take no DOS name. A folder that
// cannot be read gives an empty or partial list.
std::vector<DosFs::Entry> DosFs::list(const fs::path& dir, const fs::path& root) const {
    // A sorted map, so names reach the name table in the same order whatever order the host lists
    // them in.
    std::map<std::string, bool> visible;  // host name -> is a folder
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (is_dot_name(name)) continue;
        std::error_code sec;
        // The listing's own entry type serves for all but links, which are
        // followed (and must stay inside the drive): no stat of each entry.
        if (it->is_symlink(sec)) {
            fs::path target = fs::canonical(it->path(), sec);
            if (sec || !inside(root, target)) continue;
        }
        bool directory = it->is_directory(sec);
        if (sec) continue;
        if (directory) {
            visible[name] = true;
        } else if (it->is_regular_file(sec) && !sec) {
            visible[name] = false;
        }
    }
    std::vector<std::string> names;
    names.reserve(visible.size());
    for (const auto& [name, dir_flag] : visible) names.push_back(name);
    std::vector<Entry> out;
    out.reserve(names.size());
    std::error_code cec;
    fs::path key = fs::canonical(dir, cec);
    // One table per folder is kept between calls. The canonical path is its key, so a folder
    // reached through a link shares the table with the folder itself.
    DosNameTable& table = names_[cec ? dir.string() : key.string()];
    for (DosName& n : table.name(std::move(names))) {
        // Looked up before n.host is moved away in the next statement.
        bool directory = visible[n.host];
        out.push_back(Entry{std::move(n.host), std::move(n.dos), directory});
    }
    return out;
}

// The result points into entries and is valid only while that vector lives; null means no such
// name.
const DosFs::Entry* DosFs::lookup(const std::vector<Entry>& entries, std::string_view dos_name) {
    for (const Entry& e : entries) {
        if (dos_names_equal(e.dos, dos_name)) return &e;
    }
    return nullptr;
}

// Follows the first count components; callers pass one fewer than the total when the last names a
// file. A relative path starts from the current folder of its own drive, which need not be the
// current drive. With C:\A\B current, "..\C" pops B and then looks for C in A.
int DosFs::walk(const Parsed& p, std::size_t count, Folder& out) const {
    const Drive& drive = drives_[static_cast<std::size_t>(p.drive)];
    // Host and DOS names are pushed and popped together from here on, so the two lists keep the
    // same length. On failure out holds the part already walked.
    out = p.absolute ? Folder{} : Folder{drive.cwd_host, drive.cwd_dos};
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& part = p.parts[i];
        if (part == ".") continue;
        if (part == "..") {
            // At the root, ".." stays there.
            if (!out.host.empty()) {
                out.host.pop_back();
                out.dos.pop_back();
            }
            continue;
        }
        std::vector<Entry> entries = list(host_path(p.drive, out.host), drive.root);
        const Entry* e = lookup(entries, part);
        if (e == nullptr || !e->directory) return dos_err::kPathNotFound;
        out.host.push_back(e->host);
        out.dos.push_back(e->dos);
    }
    return dos_err::kNone;
}

// Changes the current folder of the path's drive but not the current drive. The walk fills a local
// Folder, so a failure leaves the old folder in force.
int DosFs::chdir(std::string_view path) {
    Parsed p;
    int e = prepare(path, false, p);
    if (e != dos_err::kNone) return e;
    if (p.parts.empty() && !p.absolute) {
        // "C:" names the drive's current directory; "" names nothing.
        return p.has_drive ? dos_err::kNone : dos_err::kPathNotFound;
    }
    Folder f;
    if (walk(p, p.parts.size(), f) != dos_err::kNone) return dos_err::kPathNotFound;
    if (join(f.dos, '\\').size() > kMaxCwdLength) return dos_err::kPathNotFound;
    Drive& drive = drives_[static_cast<std::size_t>(p.drive)];
    drive.cwd_host = std::move(f.host);
    drive.cwd_dos = std::move(f.dos);
    return dos_err::kNone;
}

std::string DosFs::getcwd(int drive) const {
    if (!drive_exists(drive)) return {};
    std::string out(1, static_cast<char>('A' + drive));
    out += ":\\";
    // At the root the list is empty and the result is just "C:\".
    out += join(drives_[static_cast<std::size_t>(drive)].cwd_dos, '\\');
    return out;
}

// Gives the host path of an existing file or folder. A name not there yet gives kFileNotFound, so
// this cannot be used to place a new file. An unready drive goes through the critical handler
// first.
DosFs::Resolved DosFs::resolve(std::string_view path, bool writing) {
    Parsed p;
    int e = prepare(path, writing, p);
    if (e != dos_err::kNone) return {e, {}};
    if (p.parts.empty() && !p.absolute && !p.has_drive) return {dos_err::kFileNotFound, {}};
    Folder f;
    // These forms name a folder as a whole, so each component must be a folder: "C:" is that
    // drive's current folder, and "GAMES\" fails if GAMES is a file.
    bool whole = p.parts.empty() || is_dot_name(p.parts.back()) || p.trailing_separator;
    if (whole) {
        if (walk(p, p.parts.size(), f) != dos_err::kNone) return {dos_err::kPathNotFound, {}};
        return {dos_err::kNone, host_path(p.drive, f.host).string()};
    }
    if (walk(p, p.parts.size() - 1, f) != dos_err::kNone) return {dos_err::kPathNotFound, {}};
    fs::path dir = host_path(p.drive, f.host);
    std::vector<Entry> entries = list(dir, drives_[static_cast<std::size_t>(p.drive)].root);
    const Entry* entry = lookup(entries, p.parts.back());
    if (entry == nullptr) return {dos_err::kFileNotFound, {}};
    return {dos_err::kNone, (dir / entry->host).string()};
}

// The way back, from a host path to a DOS path on the drive with the closest root. Existing
// components take the DOS names that list gives them; the result is empty when the path lies
// outside the drives or some part has no DOS name.
std::optional<std::string> DosFs::dos_path_of_host(const std::string& host_path_text) const {
    std::error_code ec;
    // Accepts a path whose tail does not exist, so that a file still to be created can be named.
    fs::path p = fs::weakly_canonical(fs::absolute(host_path_text, ec), ec);
    if (ec) return std::nullopt;
    int best = -1;
    for (int d = 0; d < kDosDrives; ++d) {
        const fs::path& root = drives_[static_cast<std::size_t>(d)].root;
        if (root.empty() || !inside(root, p)) continue;
        if (best < 0 || depth(root) > depth(drives_[static_cast<std::size_t>(best)].root)) {
            best = d;
        }
    }
    if (best < 0) return std::nullopt;
    const fs::path& root = drives_[static_cast<std::size_t>(best)].root;
    std::vector<std::string> dos;
    fs::path dir = root;
    for (auto it = std::next(p.begin(), static_cast<std::ptrdiff_t>(depth(root))); it != p.end();
         ++it) {
        std::string name = it->string();
        if (name.empty()) continue;  // a trailing separator
        std::vector<Entry> entries = list(dir, root);
        auto e = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& x) { return x.host == name; });
        if (e != entries.end()) {
            dos.push_back(e->dos);
        } else if (std::next(it) == p.end() && !fs::exists(dir / name, ec) && is_valid_83(name)) {
            // Only the last component may be missing on the host, and only with a valid 8.3 name.
            // One that exists but is not listed falls through to the refusal below.
            dos.push_back(dos_upper(name));
        } else {
            return std::nullopt;
        }
        dir /= name;
    }
    std::string out(1, static_cast<char>('A' + best));
    out += ":\\";
    out += join(dos, '\\');
    return out;
}

// ---- Files -------------------------------------------------------------------

DosFile DosFs::open_from_data_path(const std::string& name) const {
    // The folders are tried in order and the first file that opens wins; one that cannot be opened
    // does not end the search. Each folder is its own root for list, so links leading out of it
    // are not seen.
    for (const fs::path& dir : data_path_) {
        std::vector<Entry> entries = list(dir, dir);
        const Entry* e = lookup(entries, name);
        if (e == nullptr || e->directory) continue;
        if (std::FILE* f = std::fopen((dir / e->host).c_str(), "rb")) return DosFile(f);
    }
    return DosFile(dos_err::kFileNotFound);
}

// Checks the mode, finds the folder and then chooses one of several ways to open. An existing file
// is read directly, replaced for "w", or opened in place for "r+" and "a"; a missing one is sought
// in the data folders for reading, or created. Errors travel inside the returned DosFile.
DosFile DosFs::open(std::string_view path, std::string_view mode) {
    if (mode.empty() || mode.find_first_not_of("rwab+t") != std::string_view::npos) {
        return DosFile(dos_err::kInvalidAccess);
    }
    char kind = mode.front();
    bool update = mode.find('+') != std::string_view::npos;
    if ((kind != 'r' && kind != 'w' && kind != 'a') ||
        mode.find_first_of("rwa", 1) != std::string_view::npos) {
        return DosFile(dos_err::kInvalidAccess);
    }
    // The host stream is binary whatever the program asked for: "rt+" becomes "r+b" and "wt"
    // becomes "wb".
    const std::string host_mode = std::string(1, kind) + (update ? "+b" : "b");
    const bool writing = kind != 'r' || update;

    Parsed p;
    int e = prepare(path, writing, p);
    if (e != dos_err::kNone) return DosFile(e);
    if (p.parts.empty()) {
        // "C:" and "\" name folders and are denied, while an empty path names nothing.
        return DosFile(p.absolute || p.has_drive ? dos_err::kAccessDenied : dos_err::kFileNotFound);
    }
    Folder f;
    if (p.trailing_separator || is_dot_name(p.parts.back())) {
        // The path names a folder, which cannot be opened as a file.
        return DosFile(walk(p, p.parts.size(), f) == dos_err::kNone ? dos_err::kAccessDenied
                                                                    : dos_err::kPathNotFound);
    }
    if (walk(p, p.parts.size() - 1, f) != dos_err::kNone) return DosFile(dos_err::kPathNotFound);
    const fs::path dir = host_path(p.drive, f.host);
    const std::string& name = p.parts.back();
    std::vector<Entry> entries = list(dir, drives_[static_cast<std::size_t>(p.drive)].root);

    fs::path target;
    if (const Entry* entry = lookup(entries, name)) {
        if (entry->directory) return DosFile(dos_err::kAccessDenied);
        target = dir / entry->host;
        if (writing) {
            // Tested before the read-only flag, so that a refusal by the policy is explained in a
            // notice and not just returned as access denied.
            if (std::string why = not_own_reason(target); !why.empty())
                return DosFile(refuse(target, "writing", why));
            if (host_read_only(target)) return DosFile(dos_err::kAccessDenied);
            if (kind == 'w') return open_replacement(target, update, host_mode);
            if (own_files_only_) return open_own(target, host_mode);
        }
    } else if (kind == 'r') {
        // Only a plain name such as LEVEL.DAT goes on to the data folders, and only after the
        // current folder lacked it. C:LEVEL.DAT or a path with a separator says where the file
        // must be.
        bool bare = !p.has_drive && !p.absolute && p.parts.size() == 1 &&
                    path.find_first_of("\\/") == std::string_view::npos;
        if (bare && !update) return open_from_data_path(name);
        return DosFile(dos_err::kFileNotFound);
    } else {
        // "NAME." is NAME without an extension, as DOS reads it.
        std::string create = name;
        if (create.ends_with('.')) create.pop_back();
        if (!is_valid_83(create)) return DosFile(dos_err::kPathNotFound);
        // Any host entry spelled like the new name, even one DOS does not
        // see, would share its DOS name and push both to aliases.
        std::error_code ec;
        // Reads the raw folder, because list hides some entries: a dangling link save.dat is
        // missing from entries yet blocks the creation of SAVE.DAT here.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string existing = it->path().filename().string();
            if (dos_upper(existing) != create) continue;
            if (!own_files_only_) return DosFile(dos_err::kAccessDenied);
            return DosFile(refuse(dir / create, "writing", "the folder already holds " + existing));
        }
        return create_new(dir / create, host_mode);
    }
    // Reached for plain reading, and for "r+" and "a" when the own-files policy is off.
    std::FILE* file = std::fopen(target.c_str(), host_mode.c_str());
    if (file == nullptr) return DosFile(dos_error_of_errno(errno));
    return DosFile(file);
}

DosFile DosFs::open_replacement(const fs::path& existing, bool update,
                                const std::string& host_mode) {
    std::FILE* stream = nullptr;
    int host_errno = 0;
    std::unique_ptr<FileReplacement> r =
        FileReplacement::start(existing, update, stream, host_errno);
    if (r != nullptr) {
        // The callback holds this, so the DosFs must outlive the stream. Dos declares fs_ before
        // files_, and members are destroyed in reverse order, so its streams go first.
        r->on_done([this](const fs::path& replaced) { note_replaced(replaced); });
        return DosFile(stream, std::move(r));
    }
    // The file may be writable where its folder is not: it is written in
    // place, as it can be, rather than refused.
    if (host_errno == EACCES || host_errno == EPERM) {
        // Here the old contents are truncated as soon as the open succeeds.
        if (std::FILE* file = std::fopen(existing.c_str(), host_mode.c_str())) return DosFile(file);
        host_errno = errno;
    }
    return DosFile(dos_error_of_errno(host_errno));
}

void DosFs::note_replaced(const fs::path& host_path) {
    // The new file stands where the run's own stood: it is the run's own in
    // its place (and a file of the user's replaced in an edit stays theirs:
    // without the policy nothing is remembered).
    if (own_files_only_) note_created(host_path.string());
}

// Makes the same checks as an open for writing, in the same order. A folder is denied, not
// removed.
int DosFs::remove(std::string_view path) {
    Parsed p;
    int e = prepare(path, true, p);
    if (e != dos_err::kNone) return e;
    if (p.parts.empty()) return dos_err::kFileNotFound;
    Folder f;
    if (p.trailing_separator || is_dot_name(p.parts.back())) {
        return walk(p, p.parts.size(), f) == dos_err::kNone ? dos_err::kAccessDenied
                                                            : dos_err::kPathNotFound;
    }
    if (walk(p, p.parts.size() - 1, f) != dos_err::kNone) return dos_err::kPathNotFound;
    const fs::path dir = host_path(p.drive, f.host);
    std::vector<Entry> entries = list(dir, drives_[static_cast<std::size_t>(p.drive)].root);
    const Entry* entry = lookup(entries, p.parts.back());
    if (entry == nullptr) return dos_err::kFileNotFound;
    if (entry->directory) return dos_err::kAccessDenied;
    const fs::path target = dir / entry->host;
    if (std::string why = not_own_reason(target); !why.empty())
        return refuse(target, "removing", why);
    // On the host, deleting depends on the folder's permissions, so unlink could succeed on a
    // read-only file; DOS refuses it.
    if (host_read_only(target)) return dos_err::kAccessDenied;
    if (::unlink(target.c_str()) != 0) return dos_error_of_errno(errno);
    // Only after the unlink succeeded. A record left behind could match a later file of that name
    // if the host gives it the same inode number.
    forget(target);
    return dos_err::kNone;
}

// ---- The files this run created -----------------------------------------------

DosFs::Identity DosFs::Identity::of(const struct ::stat& st) {
    // Device and inode together identify a file on the host whatever its name, so a different file
    // under a remembered path can be told apart.
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string DosFs::created_key(const fs::path& p) {
    std::error_code ec;
    // Only the folder is resolved, so one file reached through different links to its folder has
    // one key. Resolving the last component would follow a link and yield the key of its target.
    fs::path folder = fs::canonical(p.parent_path(), ec);
    return ((ec ? p.parent_path() : folder) / p.filename()).string();
}

// An empty result means the operation may go on, otherwise it is the text for refuse. lstat looks
// at the link itself, so a link is turned down even when it leads to a file the run made.
std::string DosFs::not_own_reason(const fs::path& p) const {
    if (!own_files_only_) return {};
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return {};  // gone: the operation says so
    if (S_ISLNK(st.st_mode)) return "a symbolic link, not a file this run made";
    auto it = created_.find(created_key(p));
    if (it == created_.end()) return "a file this run did not make";
    if (it->second != Identity::of(st)) return kReplacedByAnother;
    return {};
}

// Returns access denied in each case, so callers can pass it on directly, but tells the user a
// given line only once. While no notice handler is set the line is not marked as told.
int DosFs::refuse(const fs::path& p, const char* operation, const std::string& why) {
    std::string line = std::string("not ") + operation + " " + p.string() + ": " + why;
    if (notice_ && noticed_.insert(line).second) notice_(line);
    return dos_err::kAccessDenied;
}

DosFile DosFs::create_new(const fs::path& target, const std::string& host_mode) {
    constexpr mode_t kNewFileMode = 0666;  // less the umask, as fopen makes files
    // O_EXCL makes the check for an existing entry and the creation one step: an entry that
    // appeared since the folder was read, even a dangling link, makes the open fail and is not
    // written.
    int fd = ::open(target.c_str(), open_flags(host_mode) | O_CREAT | O_EXCL, kNewFileMode);
    if (fd < 0) {
        if (errno == EEXIST && own_files_only_) {
            return DosFile(refuse(target, "writing", "an entry of that name appeared"));
        }
        return DosFile(dos_error_of_errno(errno));
    }
    struct stat st {};
    std::FILE* file = ::fstat(fd, &st) == 0 ? ::fdopen(fd, host_mode.c_str()) : nullptr;
    if (file == nullptr) {
        // Kept before close and unlink, which may change errno. The file just made is removed, so
        // a failed open leaves no empty file behind.
        int e = errno;
        ::close(fd);
        ::unlink(target.c_str());
        return DosFile(dos_error_of_errno(e));
    }
    remember(target, Identity::of(st));
    return DosFile(file);
}

DosFile DosFs::open_own(const fs::path& target, const std::string& host_mode) {
    // "r+b" and "ab" only ("wb" and "w+b" write a replacement): opened, then
    // checked to be the file remembered, so that a file swapped in between
    // the check by name and the open is not written.
    int fd = ::open(target.c_str(), open_flags(host_mode));
    if (fd < 0) return DosFile(dos_error_of_errno(errno));
    struct stat st {};
    auto it = created_.find(created_key(target));
    // fstat asks about the descriptor already open, not the name, so the file checked is the file
    // that will be written. The open does not truncate, so a file refused here keeps its contents.
    if (::fstat(fd, &st) != 0 || it == created_.end() || it->second != Identity::of(st)) {
        ::close(fd);
        return DosFile(refuse(target, "writing", kReplacedByAnother));
    }
    std::FILE* file = ::fdopen(fd, host_mode.c_str());
    if (file == nullptr) {
        int e = errno;
        ::close(fd);
        return DosFile(dos_error_of_errno(e));
    }
    return DosFile(file);
}

// A second file made under the same path takes over the entry. on_created_ is called for each one,
// with the identity and the canonical path split into folder and name.
void DosFs::remember(const fs::path& p, const Identity& id) {
    std::string key = created_key(p);
    created_[key] = id;
    if (on_created_) {
        fs::path k(key);
        on_created_(
            CreatedFile{id.device, id.inode, k.parent_path().string(), k.filename().string()});
    }
}

void DosFs::forget(const fs::path& p) {
    created_.erase(created_key(p));
}

bool DosFs::note_created(const std::string& host_path) {
    struct stat st {};
    // lstat does not follow links, so a link is turned down along with folders and missing files.
    if (::lstat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    remember(host_path, Identity::of(st));
    return true;
}

// ---- Search ------------------------------------------------------------------

FindRecord DosFs::make_record(const std::string& name, const fs::path& host, bool directory,
                              bool hidden) {
    FindRecord r;
    r.name = name;
    r.attrib = directory ? kDosAttrDirectory : kDosAttrArchive;
    if (hidden) r.attrib |= kDosAttrHidden;
    struct stat st {};
    // If the file vanished after the listing, the record keeps its name and the attributes set so
    // far, and size and times stay as they began.
    if (::stat(host.c_str(), &st) == 0) {
        if (!directory) {
            constexpr std::uint64_t kMaxSize = 0xFFFFFFFFu;  // the DTA's size field is 32 bits
            // A larger file reports the limit instead of the low 32 bits: 5 GiB shows as
            // 4294967295 bytes and not as 1 GiB.
            r.size = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), kMaxSize));
            if (host_read_only(host)) r.attrib |= kDosAttrReadOnly;
        }
        dos_pack_time(static_cast<std::int64_t>(st.st_mtime), r.time, r.date);
    }
    return r;
}

// Collects all the matches at once and hands out the first through find_next, so files made or
// deleted during the search do not disturb it. The old state is cleared first, so after an error
// there is nothing left to continue.
int DosFs::find_first(std::string_view pattern, std::uint8_t attrib, FindState& state) {
    state = FindState{};
    Parsed p;
    int e = prepare(pattern, false, p);
    if (e != dos_err::kNone) return e;
    Folder f;
    if (p.parts.empty() || p.trailing_separator) {
        // No name to look for: the folder must exist, and then nothing matches.
        return walk(p, p.parts.size(), f) == dos_err::kNone ? dos_err::kNoMoreFiles
                                                            : dos_err::kPathNotFound;
    }
    if (walk(p, p.parts.size() - 1, f) != dos_err::kNone) return dos_err::kPathNotFound;
    const std::string& wanted = p.parts.back();
    // The attributes only add to the result: without these bits folders and hidden files are left
    // out, while ordinary files are found with any value.
    const bool want_dirs = (attrib & kDosAttrDirectory) != 0;
    const bool want_hidden = (attrib & kDosAttrHidden) != 0;
    const fs::path dir = host_path(p.drive, f.host);

    // The root folder has no "." or ".." entries. Elsewhere f.host is not empty, so the parent can
    // be formed by leaving out its last name.
    if (!f.host.empty() && want_dirs) {
        std::vector<std::string> parent(f.host.begin(), f.host.end() - 1);
        if (dos_pattern_matches(wanted, ".")) {
            state.matches.push_back(make_record(".", dir, true, false));
        }
        if (dos_pattern_matches(wanted, "..")) {
            state.matches.push_back(make_record("..", host_path(p.drive, parent), true, false));
        }
    }
    for (const Entry& entry : list(dir, drives_[static_cast<std::size_t>(p.drive)].root)) {
        // Hidden here means a host name that begins with a dot.
        bool hidden = entry.host.front() == '.';
        if ((entry.directory && !want_dirs) || (hidden && !want_hidden)) continue;
        // The pattern is held against the DOS name, so a long host name is found by its alias.
        if (!dos_pattern_matches(wanted, entry.dos)) continue;
        state.matches.push_back(make_record(entry.dos, dir / entry.host, entry.directory, hidden));
    }
    return find_next(state);
}

int DosFs::find_next(FindState& state) {
    // At the end the record is left as it was, holding the last match, and further calls give the
    // same error.
    if (state.next >= state.matches.size()) return dos_err::kNoMoreFiles;
    state.record = state.matches[state.next++];
    return dos_err::kNone;
}

}  // namespace pc
