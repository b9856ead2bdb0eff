// One player a folder: the player keeps its playlist and its temporary
// track files in the folder it starts in, so a second one started there
// would truncate and delete what the first is using. The first holds an
// advisory lock on the folder itself (no file is made for it) for its whole
// run; the lock goes with the process, also when it is killed. The record
// of the files a run made there (run_record.h) is kept through the lock's
// descriptor of the folder.
#pragma once

#include <string>

namespace host {

class FolderLock {
  public:
    // Takes the lock on the host folder, unless another process holds it.
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // True when another process holds the folder's lock. A folder that
    // cannot be opened or locked (no read right, a file system without
    // locks) is not taken: the run goes on without the lock.
    bool taken_by_another() const { return taken_by_another_; }
    // The locked folder, open, while the lock is held; -1 without the lock.
    int folder_fd() const { return fd_; }

  private:
    int fd_ = -1;
    bool taken_by_another_ = false;
};

}  // namespace host
