// The record of the files a run created in its start folder, so that the
// next start there removes what a run cut short (kill -9, a crash) left:
// all of it, and nothing else.
//
// The record is the hidden file kFileName in the start folder (a dot name:
// DOS shows it hidden, and the program's searches, which ask for no hidden
// entries, never list it). It is made, with O_EXCL | O_NOFOLLOW relative to
// the folder's descriptor that the folder lock holds, when the run creates
// its first file, and each created file is appended to it (one write())
// before the program's first write to that file. It is text:
//
//     zeltan created files 1
//     DEVICE INODE NAME
//     ...
//
// one line a file, device and inode in decimal, NAME the host name in the
// start folder (what is after the second blank, to the line's end). Files
// the run creates in other folders are not recorded. A line cut short (no
// newline) is left out.
//
// At the next start, before the program runs, every file the record names
// that is still that file (a regular file, the same device and inode under
// that name) is removed; a name that is gone, or that now holds another
// file, is skipped. The record goes with it. A record that is no regular
// file of this user, or not in this form, is left alone (and this run then
// keeps none). At a clean end the record is removed once every file it
// names is gone (the program removes its own); otherwise it stays for the
// next start. A kill between a file's creation and its line leaves that
// one (empty) file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/dos/dos_fs.h"

namespace host {

class RunRecord {
  public:
    static constexpr const char* kFileName = ".zeltan-files";

    using Notice = std::function<void(const std::string&)>;

    // folder_fd: the open start folder (the folder lock's), not owned;
    // folder: its host path, for messages; notice: a line for the user
    // when something cannot be done.
    RunRecord(int folder_fd, std::string folder, Notice notice);
    ~RunRecord();
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    // Removes what the record of an earlier run names, then that record.
    // The number of files removed.
    int clean_earlier_run();
    // Notes a file this run created; one outside the start folder is left out.
    void add(const pc::CreatedFile& file);
    // The run's clean end: the record is removed once its files are gone.
    void finish();

  private:
    struct Line {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::string name;
    };
    // The file `name` of the folder is still the one of the line.
    bool still_there(const Line& line) const;
    bool open_record();

    int folder_fd_;
    std::string folder_;
    Notice notice_;
    int record_fd_ = -1;
    bool failed_ = false;  // the record could not be made: the run keeps none
    std::vector<Line> lines_;
};

}  // namespace host
