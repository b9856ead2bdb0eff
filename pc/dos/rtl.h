// The C runtime library of the DOS compiler, as the programs call it: far
// heap, stdio on DOS paths, directories and drives, file search,
// environment, running a program and waiting for it, delay, the
// key-waiting test and the hardware-error hook. Every call is a DOS or BIOS
// service of the current machine and so an interrupt point.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "pc/cpu/memory.h"

namespace pc {

// ---- Far heap ------------------------------------------------------------
void* farmalloc(std::uint32_t bytes);
void farfree(void* p);
// Bytes left above the highest allocated block.
std::uint32_t farcoreleft();
// Far address of a heap pointer (segment:offset) and back.
FarAddr far_address(const void* p);
void* far_pointer(FarAddr a);
// A record of the program, costing the heap dos_bytes (its size as the DOS
// program lays it out: 16-bit ints, 4-byte far pointers, byte packing)
// whatever the host's layout of it takes; freed with farfree. One whose host
// layout does not fit in the block is kept on the host side and has no far
// address (far_heap.h).
void* farmalloc_record(std::uint32_t dos_bytes, std::size_t host_bytes, std::size_t host_align);
// An array of count records of type T of dos_bytes each, or nullptr.
template <class T>
T* farmalloc_records(std::uint32_t count, std::uint32_t dos_bytes) {
    const std::uint64_t total = static_cast<std::uint64_t>(count) * dos_bytes;
    if (count == 0 || total > UINT32_MAX) return nullptr;
    return static_cast<T*>(farmalloc_record(static_cast<std::uint32_t>(total),
                                            static_cast<std::size_t>(count) * sizeof(T),
                                            alignof(T)));
}

// ---- Streams ---------------------------------------------------------------
struct File;  // an open DOS file
inline constexpr int kEof = -1;
inline constexpr int kSeekSet = 0;
inline constexpr int kSeekCur = 1;
inline constexpr int kSeekEnd = 2;

// Modes "rb", "wb", "ab", "r+b", "w+b" ("t" accepted and ignored). nullptr
// on failure, with the DOS error code in dos_errno().
File* fopen(const char* path, const char* mode);
int fclose(File* f);
std::size_t fread(void* buf, std::size_t size, std::size_t n, File* f);
std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, File* f);
int fgetc(File* f);
int fputc(int c, File* f);
char* fgets(char* buf, int n, File* f);
int fputs(const char* s, File* f);
int fprintf(File* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int feof(File* f);
int fseek(File* f, long offset, int whence);
long ftell(File* f);
// Buffering of a stream, set before its first read or write: full, line
// or none. With buf nullptr the library finds the buffer itself. 0, or
// non-zero for a stream that is not open or a mode it does not know.
inline constexpr int kIoFullBuffer = 0;
inline constexpr int kIoLineBuffer = 1;
inline constexpr int kIoNoBuffer = 2;
int setvbuf(File* f, char* buf, int mode, std::size_t size);
int remove(const char* path);
// The DOS error code of the last failed call (2 file not found, 3 path not
// found, 5 access denied, 15 invalid drive, 21 not ready, 83 fail on INT 24).
int dos_errno();

// ---- Console (standard output) --------------------------------------------
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, std::va_list args);
int puts(const char* s);
int putchar(int c);
// 1 when the handle (0, 1 or 2: the console) is a terminal rather than a
// file or a pipe, as the host says the machine's console is; 0 otherwise.
int isatty(int handle);

// ---- Drives and directories -------------------------------------------------
// Current drive, 0 = A:.
int getdisk();
// Selects a drive; returns the number of drive letters DOS knows (LASTDRIVE).
int setdisk(int drive);
// "C:\DIR\SUB" of the current drive; nullptr when buf is too small.
char* getcwd(char* buf, int len);
// 0, or -1 with dos_errno() set.
int chdir(const char* path);

// File search, as findfirst/findnext fill a DOS DTA.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrLabel = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
struct ffblk {
    char ff_reserved[21];  // the search state DOS keeps in the DTA
    std::uint8_t ff_attrib;
    std::uint16_t ff_ftime;
    std::uint16_t ff_fdate;
    std::uint32_t ff_fsize;
    char ff_name[13];
};
// 0 when an entry was found, -1 when none (dos_errno() 18 no more files).
int findfirst(const char* pattern, ffblk* blk, int attrib);
int findnext(ffblk* blk);

// ---- Environment and processes ---------------------------------------------
const char* getenv(const char* name);
inline constexpr int kPWait = 0;  // P_WAIT
// Runs a program and waits for it; interrupts go on meanwhile. The argument
// list ends with nullptr. Returns the program's exit status, or -1.
int spawnl(int mode, const char* path, const char* arg0, ...);
int spawnv(int mode, const char* path, const char* const* argv);
// Waits ms milliseconds of machine time.
void delay(unsigned ms);
// INT 21h 0Bh: nonzero when a key waits. A pending Ctrl-C or Ctrl-Break
// ends the program here, as DOS does on a console call.
int kbhit();

// ---- Hardware-error hook (INT 24h) -----------------------------------------
// The handler gets the critical-error code (low byte of DI), AX as DOS
// gives it (bit 15 clear for a disk error, AL the drive, AH bit 0 set when
// writing), BP and SI. It answers by calling hardresume() or hardretn(), or
// by returning one of the hardresume codes.
using HardErrHandler = int (*)(int errval, int ax, int bp, int si);
inline constexpr int kHardIgnore = 0;
inline constexpr int kHardRetry = 1;
inline constexpr int kHardAbort = 2;
inline constexpr int kHardFail = 3;
void harderr(HardErrHandler handler);
// Gives DOS the answer (kHardIgnore, kHardRetry, kHardAbort, kHardFail).
[[noreturn]] void hardresume(int answer);
// Returns to the program: the failed DOS call returns with this error code.
[[noreturn]] void hardretn(int error);

}  // namespace pc
