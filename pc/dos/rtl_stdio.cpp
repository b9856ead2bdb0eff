// Streams, drives, directories and file search of the runtime library, on
// the DOS of the current machine.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/dos/dos.h"
#include "pc/dos/dos_fs.h"
#include "pc/dos/rtl.h"
#include "pc/machine.h"

namespace pc {

namespace {

// Every runtime call is a DOS service: an interrupt point that does work.
Dos& dos_call() {
    Machine& m = machine();
    m.point(kCostService);
    m.note_work();
    return m.dos();
}

// A stream the program passes in, or nullptr when it is not an open one.
std::FILE* host_stream(File* f) {
    Dos& d = dos_call();
    // The interrupt point comes first and the check after it. f->file is read only once is_open()
    // has accepted the pointer, so a null or closed stream gives nullptr and each caller returns
    // its own failure value.
    return (f && d.is_open(f)) ? f->file.get() : nullptr;
}

// A write that the host refused: stderr says why, once for the stream.
void check_write(File* f, bool failed) {
    // errno is still that of the host call, so callers must come here directly after it, with no
    // other library call between.
    if (failed) machine().dos().explain_failed_write(f, errno);
}

void fill(ffblk* blk, const FindRecord& r) {
    // The search state is not kept in these bytes: findnext() gets it from find_state().
    std::memset(blk->ff_reserved, 0, sizeof blk->ff_reserved);
    blk->ff_attrib = r.attrib;
    blk->ff_ftime = r.time;
    blk->ff_fdate = r.date;
    blk->ff_fsize = r.size;
    std::memset(blk->ff_name, 0, sizeof blk->ff_name);
    // A full 8.3 name is 8 + 1 + 3 = 12 characters, which leaves the last of the 13 bytes as the
    // zero set above.
    std::strncpy(blk->ff_name, r.name.c_str(), sizeof blk->ff_name - 1);
}

}  // namespace

int dos_errno() {
    return machine().dos().last_error();
}

File* fopen(const char* path, const char* mode) {
    Dos& d = dos_call();
    DosFile f = d.fs().open(path, mode);
    if (!f.ok()) {
        // The code is stored before the explanation, and no File has been made yet, so there is
        // nothing to undo.
        d.set_last_error(f.error());
        d.explain_failed_open(path, mode);
        return nullptr;
    }
    auto file = std::make_unique<File>();
    file->file = std::move(f);
    file->name = path;
    // The name is kept in upper case. toupper() is undefined for negative values, hence the cast
    // for characters from 80h up.
    for (char& c : file->name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Ownership passes to the DOS object; the program gets a plain pointer that stays valid until
    // fclose().
    return d.add_file(std::move(file));
}

int fclose(File* f) {
    Dos& d = dos_call();
    // A second fclose() of the same stream ends here with kEof.
    if (!f || !d.is_open(f)) return kEof;
    int rc = f->file.close();
    // Buffered data may reach the host only at the close, so a full disk can first show here. The
    // message needs f, so it comes before close_file(), after which f must not be used.
    if (rc != 0) d.explain_failed_write(f, f->file.host_error());
    d.close_file(f);
    return rc == 0 ? 0 : kEof;
}

std::size_t fread(void* buf, std::size_t size, std::size_t n, File* f) {
    std::FILE* h = host_stream(f);
    return h ? std::fread(buf, size, n, h) : 0;
}

std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, File* f) {
    std::FILE* h = host_stream(f);
    if (!h) return 0;
    std::size_t written = std::fwrite(buf, size, n, h);
    // With size 0 fwrite() returns 0 although nothing failed, so that case must not be reported:
    // size 0 and n 5 would otherwise look like a short write.
    check_write(f, size != 0 && written < n);
    return written;
}

int fgetc(File* f) {
    std::FILE* h = host_stream(f);
    return h ? std::fgetc(h) : kEof;
}

int fputc(int c, File* f) {
    std::FILE* h = host_stream(f);
    if (!h) return kEof;
    int r = std::fputc(c, h);
    check_write(f, r == EOF);
    return r;
}

char* fgets(char* buf, int n, File* f) {
    std::FILE* h = host_stream(f);
    return h ? std::fgets(buf, n, h) : nullptr;
}

int fputs(const char* s, File* f) {
    std::FILE* h = host_stream(f);
    if (!h) return kEof;
    int r = std::fputs(s, h);
    check_write(f, r == EOF);
    return r;
}

int fprintf(File* f, const char* format, ...) {
    std::FILE* h = host_stream(f);
    if (!h) return -1;
    std::va_list args;
    va_start(args, format);
    int n = std::vfprintf(h, format, args);
    va_end(args);
    check_write(f, n < 0);
    return n;
}

int feof(File* f) {
    std::FILE* h = host_stream(f);
    // A stream that is not open counts as at its end, so a loop that reads until feof() stops.
    return h ? std::feof(h) : 1;
}

int fseek(File* f, long offset, int whence) {
    std::FILE* h = host_stream(f);
    if (!h) return -1;
    // A whence that is neither kSeekCur nor kSeekEnd counts from the start of the file.
    int w = whence == kSeekCur ? SEEK_CUR : whence == kSeekEnd ? SEEK_END : SEEK_SET;
    return std::fseek(h, offset, w) == 0 ? 0 : -1;
}

long ftell(File* f) {
    std::FILE* h = host_stream(f);
    return h ? std::ftell(h) : -1L;
}

int setvbuf(File* f, char* buf, int mode, std::size_t size) {
    std::FILE* h = host_stream(f);
    if (!h) return -1;
    switch (mode) {
        case kIoFullBuffer:
            return std::setvbuf(h, buf, _IOFBF, size);
        case kIoLineBuffer:
            return std::setvbuf(h, buf, _IOLBF, size);
        case kIoNoBuffer:
            // The caller's buffer and size are ignored, as an unbuffered stream uses neither.
            return std::setvbuf(h, nullptr, _IONBF, 0);
        default:
            return -1;
    }
}

int remove(const char* path) {
    Dos& d = dos_call();
    int e = d.fs().remove(path);
    // Only a failure changes the stored code; after a success dos_errno() still gives the older
    // one.
    if (e != 0) d.set_last_error(e);
    return e == 0 ? 0 : -1;
}

int getdisk() {
    return dos_call().fs().current_drive();
}

int setdisk(int drive) {
    Dos& d = dos_call();
    d.fs().set_drive(drive);
    // The count is returned whether or not the drive was accepted, so a program finds out with
    // getdisk().
    return d.fs().last_drive();
}

char* getcwd(char* buf, int len) {
    Dos& d = dos_call();
    std::string cwd = d.fs().getcwd(d.fs().current_drive());
    // The terminating zero needs a byte too: "C:\DOS" has 6 characters and needs len 7. A buffer
    // that is too small is left untouched.
    if (!buf || len <= 0 || cwd.size() + 1 > static_cast<std::size_t>(len)) return nullptr;
    std::memcpy(buf, cwd.c_str(), cwd.size() + 1);
    return buf;
}

int chdir(const char* path) {
    Dos& d = dos_call();
    int e = d.fs().chdir(path);
    if (e != 0) d.set_last_error(e);
    return e == 0 ? 0 : -1;
}

int findfirst(const char* pattern, ffblk* blk, int attrib) {
    Dos& d = dos_call();
    FindState& st = d.find_state(blk);
    // Clears what an earlier search with the same block left. st is a reference, so find_first()
    // fills the stored state from which findnext() goes on.
    st = FindState{};
    int e = d.fs().find_first(pattern, static_cast<std::uint8_t>(attrib), st);
    if (e != 0) {
        d.set_last_error(e);
        return -1;
    }
    fill(blk, st.record);
    return 0;
}

int findnext(ffblk* blk) {
    Dos& d = dos_call();
    FindState& st = d.find_state(blk);
    int e = d.fs().find_next(st);
    // When no entry is left, blk still holds the last one found, so the program must go by the
    // return value.
    if (e != 0) {
        d.set_last_error(e);
        return -1;
    }
    fill(blk, st.record);
    return 0;
}

}  // namespace pc
