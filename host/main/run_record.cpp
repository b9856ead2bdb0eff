/*
 * Keeps a text record of the files a run creates in its start folder and deletes what an earlier
 * run left there. clean_earlier_run reads the old record and must come before the first add,
 * because open_record creates the file with O_EXCL and fails while one exists. add opens the
 * record on first use and appends to it, and finish decides whether it can go. A file is
 * identified throughout by device and inode together with its name, so a newer file under an old
 * name is left in place.
 */
#include "host/main/run_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace host {

namespace {

constexpr const char* kHeader = "zeltan created files 1\n";

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The whole of a file; false when a read fails.
bool read_all(int fd, std::string& out) {
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// A short write continues from where it stopped, and EINTR is retried. A return of 0 counts as
// failure, so the loop cannot spin without progress.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A plain name of a folder entry: not empty, no '/', not "." or "..".
bool plain_name(const std::string& name) {
    // A newline is refused too, since it would split one record line into two.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\n') == std::string::npos;
}

// "DEVICE INODE NAME" (without its newline), as add() writes it.
bool parse_line(const std::string& text, std::uint64_t& device, std::uint64_t& inode,
                std::string& name) {
    const char* p = text.c_str();
    char* end = nullptr;
    auto number = [&](std::uint64_t& v) {
        // strtoull itself would accept leading blanks and a sign, so the first character must be a
        // digit. Overflow shows in errno, which is why it is cleared first.
        if (*p < '0' || *p > '9') return false;
        errno = 0;
        v = std::strtoull(p, &end, 10);
        if (errno != 0 || *end != ' ') return false;
        p = end + 1;
        return true;
    };
    if (!number(device) || !number(inode)) return false;
    // Everything after the second blank is the name, blanks included: "2049 131 MY FILE" gives
    // device 2049, inode 131 and "MY FILE".
    name = p;
    return plain_name(name);
}

}  // namespace

RunRecord::RunRecord(int folder_fd, std::string folder, Notice notice)
    : folder_fd_(folder_fd), folder_(std::move(folder)), notice_(std::move(notice)) {}

RunRecord::~RunRecord() {
    if (record_fd_ >= 0) ::close(record_fd_);
}

int RunRecord::clean_earlier_run() {
    const std::string where = folder_ + "/" + kFileName;
    // O_NONBLOCK keeps the open from hanging if the name is a FIFO, and O_NOFOLLOW makes a
    // symbolic link fail here, which is reported below.
    int fd = ::openat(folder_fd_, kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) notice_("left alone: " + where + ": " + std::strerror(errno));
        return 0;
    }
    struct stat st {};
    std::string text;
    // The checks run on the open descriptor, so they describe the very file that is read. st is
    // kept for the comparison before the record is removed.
    const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                         read_all(fd, text) && text.starts_with(kHeader);
    ::close(fd);
    if (!trusted) {
        notice_("left alone: " + where + " is no record of files this user's runs made");
        return 0;
    }
    int removed = 0;
    std::size_t start = std::strlen(kHeader);
    // Each pass needs a newline, so an unfinished last line ends the loop unread. A malformed line
    // in the middle is skipped without giving up the rest.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        Line line;
        if (!parse_line(text.substr(start, end - start), line.device, line.inode, line.name))
            continue;
        if (!still_there(line)) continue;
        if (::unlinkat(folder_fd_, line.name.c_str(), 0) == 0) {
            ++removed;
        } else if (errno != ENOENT) {
            // A file that cannot be removed is reported, but the loop goes on and the record is
            // still removed afterwards.
            notice_("cannot remove " + folder_ + "/" + line.name +
                    ", left by a run cut short: " + std::strerror(errno));
        }
    }
    struct stat now {};
    // The name is removed only if it still leads to the file that was read, not to one put there
    // since.
    if (::fstatat(folder_fd_, kFileName, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, st))
        ::unlinkat(folder_fd_, kFileName, 0);
    return removed;
}

// AT_SYMLINK_NOFOLLOW examines the entry itself, so a link that points to the recorded file does
// not count as that file. Any fstatat failure counts as gone.
bool RunRecord::still_there(const Line& line) const {
    struct stat st {};
    return ::fstatat(folder_fd_, line.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_dev) == line.device &&
           static_cast<std::uint64_t>(st.st_ino) == line.inode;
}

// Creates the record and writes its header. On failure failed_ is set, so later calls to add
// return at once and the notice appears only once.
bool RunRecord::open_record() {
    constexpr mode_t kRecordMode = 0600;
    record_fd_ =
        ::openat(folder_fd_, kFileName,
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, kRecordMode);
    if (record_fd_ >= 0 && write_all(record_fd_, kHeader)) return true;
    notice_("cannot keep the record of this run's files, " + folder_ + "/" + kFileName + ": " +
            std::strerror(errno) + "; a run cut short would leave them there");
    // Reached with an open descriptor only when the header write failed. The file is then this
    // run's own, while one that made O_EXCL fail is not touched.
    if (record_fd_ >= 0) {
        ::close(record_fd_);
        ::unlinkat(folder_fd_, kFileName, 0);
    }
    record_fd_ = -1;
    failed_ = true;
    return false;
}

void RunRecord::add(const pc::CreatedFile& file) {
    if (failed_ || !plain_name(file.name)) return;
    struct stat folder {
    }, start{};
    // Folders are compared by device and inode rather than by path text, so another spelling of
    // the start folder still matches.
    if (::stat(file.folder.c_str(), &folder) != 0 || ::fstat(folder_fd_, &start) != 0 ||
        !same_file(folder, start))
        return;
    if (record_fd_ < 0 && !open_record()) return;
    Line line{file.device, file.inode, file.name};
    if (!write_all(record_fd_, std::to_string(line.device) + " " + std::to_string(line.inode) +
                                   " " + line.name + "\n")) {
        notice_("cannot write the record of this run's files, " + folder_ + "/" + kFileName + ": " +
                std::strerror(errno) + "; a run cut short would leave them there");
        failed_ = true;
        return;
    }
    // lines_ gets only what was written in full; finish checks these entries.
    lines_.push_back(std::move(line));
}

// Does nothing if no record was opened. One file still in place is enough to keep the record for
// the next start.
void RunRecord::finish() {
    if (record_fd_ < 0) return;
    bool all_gone = true;
    for (const Line& line : lines_) all_gone = all_gone && !still_there(line);
    struct stat mine {
    }, now{};
    if (all_gone && ::fstat(record_fd_, &mine) == 0 &&
        ::fstatat(folder_fd_, kFileName, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(mine, now))
        ::unlinkat(folder_fd_, kFileName, 0);
    ::close(record_fd_);
    record_fd_ = -1;
}

}  // namespace host
