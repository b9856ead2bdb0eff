// Replacing an existing host file whole, so that the old content stays
// until the new one is complete on the disk.
//
// A program that opens an existing file to write it from the start ("wb",
// "w+b") writes a new file in the same folder instead: an unnamed one
// (Linux O_TMPFILE), or, where the file system has none, a hidden one
// (".NAME.<pid>.<n>"). It gets the old file's permission bits. The close
// flushes it, syncs it to the disk, gives it a name when it has none and
// renames it over the old one, which is therefore either the old file or the
// new one whole, whatever happens meanwhile: a kill leaves the old file and
// no unnamed new one. A name that is a symbolic link is replaced at its
// target, in the target's folder: the link stays a link. When a step
// fails, the new file is removed and the old one stays byte for byte.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

namespace pc {

class FileReplacement {
  public:
    using Done = std::function<void(const std::filesystem::path& host_path)>;

    // How the new file starts: unnamed where the file system has such
    // files, else hidden; or hidden in any case.
    enum class NewFile { unnamed_where_possible, hidden };

    // Starts the new file for `existing` (a regular file, or a link to one),
    // opened for writing, and for reading too with `update`. The stream, or
    // nullptr with host_errno set.
    static std::unique_ptr<FileReplacement> start(const std::filesystem::path& existing,
                                                  bool update, std::FILE*& stream, int& host_errno,
                                                  NewFile kind = NewFile::unnamed_where_possible);

    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    // A replacement never committed removes its new file.
    ~FileReplacement();

    // Called with the host path replaced once a commit succeeds.
    void on_done(Done done) { done_ = std::move(done); }
    // The file replaced: the target of a link at the name.
    const std::filesystem::path& target() const { return target_; }

    // Flushes `stream` (the one start gave), syncs it, and renames the new
    // file over the target; stream is closed either way. 0, or the host
    // errno of the step that failed, the new file then removed.
    int commit(std::FILE* stream);

  private:
    FileReplacement() = default;
    // Names the unnamed new file in the target's folder.
    int link_in(int fd);

    std::filesystem::path target_;
    std::filesystem::path temp_;  // the new file's name; empty while it has none
    Done done_;
};

}  // namespace pc
