// A file size limit standing in for a full disk: while it is in force the
// host refuses to write any file of this process past `bytes` (EFBIG), and
// SIGXFSZ is ignored so that the write only fails. A program started
// meanwhile inherits both.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace testing_pc {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*saved_handler_)(int) = nullptr;
};

}  // namespace testing_pc
