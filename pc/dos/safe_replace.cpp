#include "pc/dos/safe_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace pc {

namespace fs = std::filesystem;

namespace {

// Names tried for a hidden new file before giving up on a folder where each
// is taken.
constexpr int kNameAttempts = 100;

// The unnamed files of O_TMPFILE need a way to be linked in: /proc's view
// of the process's descriptors. The web build's file system has neither.
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
constexpr bool kHasUnnamedFiles = true;
constexpr int kUnnamedFlag = O_TMPFILE;
#else
constexpr bool kHasUnnamedFiles = false;
constexpr int kUnnamedFlag = 0;
#endif

// Gives the unnamed file behind fd the name path, through /proc's link to
// it: 0 or errno.
int link_unnamed(int fd, const fs::path& path) {
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                            : errno;
#else
    static_cast<void>(fd);
    static_cast<void>(path);
    return EOPNOTSUPP;
#endif
}

// A hidden name in dir for a new version of `name`, distinct for each call
// in the process and from other processes.
fs::path hidden_name(const fs::path& dir, const std::string& name) {
    static unsigned made = 0;
    return dir / ("." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++made));
}

// Creates a new hidden file beside target: its descriptor (path set), or -1.
int open_hidden(const fs::path& target, int flags, mode_t mode, fs::path& path) {
    for (int i = 0; i < kNameAttempts; ++i) {
        fs::path tried = hidden_name(target.parent_path(), target.filename().string());
        int fd = ::open(tried.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) path = std::move(tried);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// An unnamed new file in target's folder, or -1 with errno set; errno
// EOPNOTSUPP when the folder's file system (or the kernel) has none.
int open_unnamed(const fs::path& target, int flags, mode_t mode) {
    if (!kHasUnnamedFiles || ::access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int fd = ::open(target.parent_path().c_str(), flags | kUnnamedFlag, mode);
    // Kernels without O_TMPFILE take it for a folder opened for writing.
    if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
    return fd;
}

// Syncs the folder, so that the rename is on the disk too. Best effort: the
// file is replaced already when this runs.
void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::unique_ptr<FileReplacement> FileReplacement::start(const fs::path& existing, bool update,
                                                        std::FILE*& stream, int& host_errno,
                                                        NewFile kind) {
    stream = nullptr;
    std::unique_ptr<FileReplacement> r(new FileReplacement());
    std::error_code ec;
    r->target_ = fs::is_symlink(existing, ec) ? fs::canonical(existing, ec) : existing;
    struct stat st {};
    if (ec || ::stat(r->target_.c_str(), &st) != 0) {
        host_errno = ec ? ec.value() : errno;
        return nullptr;
    }
    const mode_t mode = st.st_mode & 07777;
    const int flags = (update ? O_RDWR : O_WRONLY) | O_CLOEXEC;
    int fd = -1;
    errno = EOPNOTSUPP;
    if (kind == NewFile::unnamed_where_possible) fd = open_unnamed(r->target_, flags, mode);
    if (fd < 0 && errno == EOPNOTSUPP) fd = open_hidden(r->target_, flags, mode, r->temp_);
    // The old file's bits, whatever the umask took off the new one's.
    if (fd < 0 || ::fchmod(fd, mode) != 0 ||
        (stream = ::fdopen(fd, update ? "w+b" : "wb")) == nullptr) {
        host_errno = errno;
        if (fd >= 0) ::close(fd);
        return nullptr;  // the destructor removes a named new file
    }
    return r;
}

FileReplacement::~FileReplacement() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

int FileReplacement::link_in(int fd) {
    for (int i = 0; i < kNameAttempts; ++i) {
        fs::path path = hidden_name(target_.parent_path(), target_.filename().string());
        const int error = link_unnamed(fd, path);
        if (error == 0) temp_ = std::move(path);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

int FileReplacement::commit(std::FILE* stream) {
    int error = 0;
    if (std::fflush(stream) != 0) {
        error = errno;
    } else if (::fsync(::fileno(stream)) != 0) {
        error = errno;
    } else if (temp_.empty()) {
        error = link_in(::fileno(stream));
    }
    if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
    std::fclose(stream);
    if (error != 0) return error;  // the destructor removes the new file
    temp_.clear();
    sync_folder(target_.parent_path());
    if (done_) done_(target_);
    return 0;
}

}  // namespace pc
