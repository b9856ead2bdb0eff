/*
 * Gives a DOS program extended memory through the XMS calls. ExtendedMemory stores the bytes in
 * pages that are created when first written; XmsDriver lays blocks over it, measured in KB. The
 * handle table is the sole record of what is taken, and free space is worked out from it when
 * needed. A program gets the entry point from int2f, and call then picks the function by AH and
 * answers in the registers. ExtendedMemory checks no ranges, so the driver has to do so before it
 * copies.
 */
#include "pc/drivers/xms.h"

#include <algorithm>
#include <cstring>

namespace pc {

// ---------------------------------------------------------------------------
// ExtendedMemory

ExtendedMemory::ExtendedMemory(std::uint32_t size)
    : size_(size), pages_((static_cast<std::size_t>(size) + kPageSize - 1) / kPageSize) {}

// Splits the range at page borders: 10 bytes starting 4 before a border are copied as 4 and then
// 6. A page never written reads as zeros and is not created by reading. The caller must keep addr
// + n within the size.
void ExtendedMemory::read(std::uint32_t addr, std::uint8_t* dst, std::uint32_t n) const {
    while (n > 0) {
        const std::uint32_t page = addr / kPageSize;
        const std::uint32_t in_page = addr % kPageSize;
        const std::uint32_t chunk = std::min(n, kPageSize - in_page);
        if (pages_[page]) {
            std::memcpy(dst, pages_[page].get() + in_page, chunk);
        } else {
            std::memset(dst, 0, chunk);
        }
        addr += chunk;
        dst += chunk;
        n -= chunk;
    }
}

void ExtendedMemory::write(std::uint32_t addr, const std::uint8_t* src, std::uint32_t n) {
    while (n > 0) {
        const std::uint32_t page = addr / kPageSize;
        const std::uint32_t in_page = addr % kPageSize;
        const std::uint32_t chunk = std::min(n, kPageSize - in_page);
        // The new page must be zeroed, as the bytes around the written part have read as zeros
        // until now and must go on doing so.
        if (!pages_[page]) pages_[page] = std::make_unique<std::uint8_t[]>(kPageSize);  // zeroed
        std::memcpy(pages_[page].get() + in_page, src, chunk);
        addr += chunk;
        src += chunk;
        n -= chunk;
    }
}

void ExtendedMemory::move(std::uint32_t dst, std::uint32_t src, std::uint32_t n) {
    if (n == 0 || dst == src) return;
    // Through a bounce buffer, chunk by chunk in the direction that never
    // overwrites source bytes not yet copied: upwards when the destination
    // lies below the source, downwards otherwise.
    const std::uint32_t chunk_max = std::min(n, kPageSize);
    // A chunk is read whole before it is written, so source and destination may overlap within a
    // chunk too.
    std::vector<std::uint8_t> buf(chunk_max);
    if (dst < src) {
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t chunk = std::min(chunk_max, n - done);
            read(src + done, buf.data(), chunk);
            write(dst + done, buf.data(), chunk);
            done += chunk;
        }
    } else {
        // Takes the end first. For a page plus 10 bytes, the page-sized chunk at offset 10 is
        // copied, then the 10 bytes at offset 0. left is lowered before the copy, so it is the
        // chunk's offset.
        for (std::uint32_t left = n; left > 0;) {
            const std::uint32_t chunk = std::min(chunk_max, left);
            left -= chunk;
            read(src + left, buf.data(), chunk);
            write(dst + left, buf.data(), chunk);
        }
    }
}

// Counts the pages written so far, whether or not a block still covers them: freeing a block does
// not release its pages.
std::size_t ExtendedMemory::resident_pages() const {
    return static_cast<std::size_t>(
        std::count_if(pages_.begin(), pages_.end(), [](const auto& p) { return p != nullptr; }));
}

// ---------------------------------------------------------------------------
// XmsDriver

namespace {

// Layout of the extended memory move structure at DS:SI (XMS 2.0).
constexpr std::uint16_t kMoveLength = 0;       // u32, must be even
constexpr std::uint16_t kMoveSrcHandle = 4;    // u16, 0 = conventional memory
constexpr std::uint16_t kMoveSrcOffset = 6;    // u32, seg:off for handle 0
constexpr std::uint16_t kMoveDestHandle = 10;  // u16
constexpr std::uint16_t kMoveDestOffset = 12;  // u32

constexpr std::uint16_t kConventionalHandle = 0;

// Sets AX alone, so a function that returns more fills in the other registers itself.
void succeed(Regs& r) {
    r.ax = 1;
}

// AX 0 marks the failure and BL gives the reason; BH and the other registers keep their values.
void fail(Regs& r, XmsError e) {
    r.ax = 0;
    r.set_bl(static_cast<std::uint8_t>(e));
}

// Low word first: words 5678h and 1234h give 12345678h. The offset of the high word wraps within
// the segment, so a dword at FFFEh has its high word at 0000h.
std::uint32_t peek_dword(const Memory& mem, std::uint16_t seg, std::uint16_t off) {
    return static_cast<std::uint32_t>(mem.peekw(seg, off)) |
           (static_cast<std::uint32_t>(mem.peekw(seg, static_cast<std::uint16_t>(off + 2))) << 16);
}

}  // namespace

// ext_ is sized from the limited extended_kb_, not from the argument, so extended_kb_ has to be
// declared before it in the class.
XmsDriver::XmsDriver(Memory& mem, unsigned extended_kb, FarAddr entry_point)
    : mem_(mem),
      extended_kb_(std::min(extended_kb, kMaxExtendedKb)),
      entry_(entry_point),
      ext_(static_cast<std::uint32_t>(extended_kb_) * kKb) {}

// Returns whether the call was answered here; when it was not, the registers are unchanged.
bool XmsDriver::int2f(Regs& r) {
    if (!installed()) return false;
    switch (r.ax) {
        case kInstallCheck:
            r.set_al(kInstalled);
            return true;
        case kGetEntryPoint:
            r.es = far_seg(entry_);
            r.bx = far_off(entry_);
            return true;
        default:
            return false;
    }
}

// Each function reads its arguments from the registers it later overwrites with results, so it
// must take them before it answers.
void XmsDriver::call(Regs& r) {
    if (!installed()) {
        fail(r, XmsError::kNotImplemented);
        return;
    }
    switch (static_cast<XmsFunction>(r.ah())) {
        case XmsFunction::kGetVersion:
            r.ax = kXmsVersion;
            r.bx = kDriverRevision;
            r.dx = 0;  // no HMA
            return;
        case XmsFunction::kRequestHma:
        case XmsFunction::kReleaseHma:
            fail(r, XmsError::kNoHma);
            return;
        case XmsFunction::kGlobalEnableA20:
        case XmsFunction::kGlobalDisableA20:
        case XmsFunction::kLocalEnableA20:
        case XmsFunction::kLocalDisableA20:
            fail(r, XmsError::kA20Error);
            return;
        case XmsFunction::kQueryA20:
            r.ax = 0;  // disabled, and no error
            r.set_bl(static_cast<std::uint8_t>(XmsError::kNone));
            return;
        case XmsFunction::kQueryFree:
            query_free(r);
            return;
        case XmsFunction::kAllocate:
            allocate(r);
            return;
        case XmsFunction::kFree:
            free_block(r);
            return;
        case XmsFunction::kMove:
            move(r);
            return;
        case XmsFunction::kLock:
            lock(r);
            return;
        case XmsFunction::kUnlock:
            unlock(r);
            return;
        case XmsFunction::kHandleInfo:
            handle_info(r);
            return;
        case XmsFunction::kReallocate:
            reallocate(r);
            return;
        case XmsFunction::kRequestUmb:
            r.dx = 0;  // size of the largest UMB available
            fail(r, XmsError::kNoUmb);
            return;
        case XmsFunction::kReleaseUmb:
            fail(r, XmsError::kInvalidUmb);
            return;
    }
    // The cases above all return, so this is reached just for a code in AH that has no case.
    fail(r, XmsError::kNotImplemented);
}

// Lists the gaps between blocks in rising order of address. The block at index except counts as
// free, which lets reallocate treat a block's own memory as available to it. Without except the
// comparison holds for every index. Blocks of 0 KB take no room and are left out.
std::vector<XmsDriver::Extent> XmsDriver::free_extents(std::optional<std::size_t> except) const {
    std::vector<Extent> used;
    for (std::size_t i = 0; i < handles_.size(); ++i) {
        const Handle& h = handles_[i];
        if (h.in_use && h.size_kb > 0 && except != i) used.push_back({h.start_kb, h.size_kb});
    }
    std::sort(used.begin(), used.end(),
              [](const Extent& a, const Extent& b) { return a.start_kb < b.start_kb; });
    std::vector<Extent> gaps;
    std::uint32_t at = 0;
    // With 1000 KB and blocks of 50 KB at 100 and 100 KB at 200, the gaps are 0 to 100, 150 to 200
    // and 300 to 1000. This relies on the sort and on blocks never overlapping, so that at only
    // rises.
    for (const Extent& u : used) {
        if (u.start_kb > at) gaps.push_back({at, u.start_kb - at});
        at = u.start_kb + u.size_kb;
    }
    if (extended_kb_ > at) gaps.push_back({at, extended_kb_ - at});
    return gaps;
}

// Gives the lowest start with enough room, as free_extents is in address order; nullopt when no
// single gap is large enough, even if their sum would be.
std::optional<std::uint32_t> XmsDriver::first_fit(std::uint32_t size_kb,
                                                  std::optional<std::size_t> except) const {
    for (const Extent& e : free_extents(except)) {
        if (e.size_kb >= size_kb) return e.start_kb;
    }
    return std::nullopt;
}

// Gives null for handle 0, for one past the table and for an entry not in use, so callers need no
// check of their own. Handle 3 is handles_[2].
XmsDriver::Handle* XmsDriver::find_handle(std::uint16_t h) {
    // Handles are table index + 1, so 0 stays free for conventional memory.
    if (h == 0 || h > handles_.size() || !handles_[h - 1].in_use) return nullptr;
    return &handles_[h - 1];
}

std::size_t XmsDriver::free_handle_count() const {
    return static_cast<std::size_t>(
        std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return !h.in_use; }));
}

// Answers with the largest gap in AX and the sum of the gaps in DX: gaps of 100, 50 and 700 KB
// give 700 and 850. A block can be no larger than AX, whatever DX says.
void XmsDriver::query_free(Regs& r) const {
    std::uint32_t largest = 0;
    std::uint32_t total = 0;
    for (const Extent& e : free_extents()) {
        largest = std::max(largest, e.size_kb);
        total += e.size_kb;
    }
    r.ax = static_cast<std::uint16_t>(largest);
    r.dx = static_cast<std::uint16_t>(total);
    r.set_bl(static_cast<std::uint8_t>(total == 0 ? XmsError::kOutOfMemory : XmsError::kNone));
}

void XmsDriver::allocate(Regs& r) {
    auto slot =
        std::find_if(handles_.begin(), handles_.end(), [](const Handle& h) { return !h.in_use; });
    // The table is checked before the memory, so a full table is reported even when there is no
    // room either.
    if (slot == handles_.end()) {
        fail(r, XmsError::kOutOfHandles);
        return;
    }
    const std::uint32_t size_kb = r.dx;
    std::uint32_t start_kb = 0;  // a 0 KB block takes no memory
    if (size_kb > 0) {
        auto fit = first_fit(size_kb);
        if (!fit) {
            fail(r, XmsError::kOutOfMemory);
            return;
        }
        start_kb = *fit;
    }
    *slot = Handle{true, start_kb, size_kb, 0};
    succeed(r);
    // Table index + 1, the reverse of find_handle. DX held the requested size until here.
    r.dx = static_cast<std::uint16_t>(slot - handles_.begin() + 1);
}

void XmsDriver::free_block(Regs& r) {
    Handle* h = find_handle(r.dx);
    if (h == nullptr) return fail(r, XmsError::kInvalidHandle);
    // A locked block's address has been handed out, so its memory must not go to another block.
    if (h->locks > 0) return fail(r, XmsError::kBlockLocked);
    *h = Handle{};
    succeed(r);
}

// Checks one end of a move and turns it into an address: in conventional memory for handle 0, else
// in ExtendedMemory. source only chooses between the source and destination error codes. out is
// set on success alone.
XmsError XmsDriver::resolve(std::uint16_t handle, std::uint32_t offset, std::uint32_t length,
                            bool source, Place& out) {
    const XmsError bad_handle =
        source ? XmsError::kInvalidSourceHandle : XmsError::kInvalidDestHandle;
    const XmsError bad_offset =
        source ? XmsError::kInvalidSourceOffset : XmsError::kInvalidDestOffset;
    const std::uint64_t len = length;
    if (handle == kConventionalHandle) {
        // seg:off, taken without the 1 MiB wrap: a range that would run
        // into the HMA (FFFF:0010 and up) is refused, not wrapped.
        const std::uint64_t lin =
            static_cast<std::uint64_t>(far_seg(offset)) * 16 + far_off(offset);
        // FFFF:0000 is linear FFFF0h, so 16 bytes from there still fit and 18 are refused.
        if (lin + len > Memory::kSize) return bad_offset;
        out = Place{true, static_cast<std::uint32_t>(lin)};
        return XmsError::kNone;
    }
    const Handle* h = find_handle(handle);
    if (h == nullptr) return bad_handle;
    const std::uint64_t size = static_cast<std::uint64_t>(h->size_kb) * kKb;
    // A length no offset could fit is the length's fault (as HIMEM.SYS
    // reports it); a length that fits the block but not from this offset
    // is the offset's.
    if (len > size) return XmsError::kInvalidLength;
    // Added in 64 bits: offset FFFFFFF0h plus length 20h would wrap to 10h in 32 bits and pass.
    // For a size of 4096, length 100 at offset 4000 is refused here, while length 0 at offset 4096
    // is accepted.
    if (static_cast<std::uint64_t>(offset) + len > size) return bad_offset;
    out = Place{false, h->start_kb * kKb + offset};
    return XmsError::kNone;
}

// Reads the whole move structure before copying, so a move that overwrites its own structure still
// runs with the values it began with. Nothing is copied until both ends are checked, and a fault
// in the source is reported before one in the destination.
void XmsDriver::move(Regs& r) {
    const std::uint32_t length =
        peek_dword(mem_, r.ds, static_cast<std::uint16_t>(r.si + kMoveLength));
    const std::uint16_t src_handle =
        mem_.peekw(r.ds, static_cast<std::uint16_t>(r.si + kMoveSrcHandle));
    const std::uint32_t src_offset =
        peek_dword(mem_, r.ds, static_cast<std::uint16_t>(r.si + kMoveSrcOffset));
    const std::uint16_t dst_handle =
        mem_.peekw(r.ds, static_cast<std::uint16_t>(r.si + kMoveDestHandle));
    const std::uint32_t dst_offset =
        peek_dword(mem_, r.ds, static_cast<std::uint16_t>(r.si + kMoveDestOffset));

    // The XMS specification asks for an even length (the move is done in words).
    if (length % 2 != 0) return fail(r, XmsError::kInvalidLength);
    Place src{};
    Place dst{};
    if (auto e = resolve(src_handle, src_offset, length, true, src); e != XmsError::kNone) {
        return fail(r, e);
    }
    if (auto e = resolve(dst_handle, dst_offset, length, false, dst); e != XmsError::kNone) {
        return fail(r, e);
    }

    // Overlap inside one block (or inside conventional memory) is handled
    // as memmove, in either direction, rather than refused with A8h.
    std::uint8_t* conv = mem_.data();
    // Conventional memory is one flat array, but extended memory is split into pages, so copies
    // that touch the latter go through ExtendedMemory.
    if (src.conventional && dst.conventional) {
        std::memmove(conv + dst.addr, conv + src.addr, length);
    } else if (src.conventional) {
        ext_.write(dst.addr, conv + src.addr, length);
    } else if (dst.conventional) {
        ext_.read(src.addr, conv + dst.addr, length);
    } else {
        ext_.move(dst.addr, src.addr, length);
    }
    succeed(r);
}

// Hands out the block's linear address in DX:BX, such as 0012h:3400h for 123400h. The address
// holds until the matching unlock, since free_block and reallocate refuse a block while its count
// is above 0. Locks nest, and the count stops at kMaxLockCount instead of wrapping to 0.
void XmsDriver::lock(Regs& r) {
    Handle* h = find_handle(r.dx);
    if (h == nullptr) return fail(r, XmsError::kInvalidHandle);
    if (h->locks == kMaxLockCount) return fail(r, XmsError::kLockOverflow);
    ++h->locks;
    const std::uint32_t addr = kExtendedBase + h->start_kb * kKb;
    succeed(r);
    r.dx = static_cast<std::uint16_t>(addr >> 16);
    r.bx = static_cast<std::uint16_t>(addr & 0xFFFF);
}

void XmsDriver::unlock(Regs& r) {
    Handle* h = find_handle(r.dx);
    if (h == nullptr) return fail(r, XmsError::kInvalidHandle);
    // Refused at 0, as one more step down would wrap the count and leave the block locked.
    if (h->locks == 0) return fail(r, XmsError::kBlockNotLocked);
    --h->locks;
    succeed(r);
}

void XmsDriver::handle_info(Regs& r) {
    Handle* h = find_handle(r.dx);
    if (h == nullptr) return fail(r, XmsError::kInvalidHandle);
    succeed(r);
    r.set_bh(h->locks);
    r.set_bl(static_cast<std::uint8_t>(free_handle_count()));
    // Set last: DX held the handle.
    r.dx = static_cast<std::uint16_t>(h->size_kb);
}

// Changes a block's size and keeps its handle and content, trying the least work first: shrink,
// grow in place, then move. On failure the block stays as it was. Memory gained is not cleared.
void XmsDriver::reallocate(Regs& r) {
    Handle* h = find_handle(r.dx);
    if (h == nullptr) return fail(r, XmsError::kInvalidHandle);
    if (h->locks > 0) return fail(r, XmsError::kBlockLocked);
    const std::uint32_t new_kb = r.bx;
    // free_extents and first_fit name the block to skip by table index, not by handle.
    const auto index = static_cast<std::size_t>(h - handles_.data());
    if (new_kb <= h->size_kb) {
        h->size_kb = new_kb;  // shrink in place
        return succeed(r);
    }
    // Grow in place when the free space right after the block suffices.
    if (h->size_kb > 0) {
        // The block itself counts as free here, so the gap found includes its own memory and any
        // free space before it.
        for (const Extent& e : free_extents(index)) {
            if (e.start_kb <= h->start_kb && h->start_kb < e.start_kb + e.size_kb) {
                // Only room from the block's start onwards counts. For a block of 50 KB at 100 in
                // a gap from 60 to 200, that is 60 + 140 - 100 = 100 KB: 80 KB fits in place, 120
                // KB does not. first_fit can then still place 120 KB at 60, if no lower gap is
                // large enough.
                if (e.start_kb + e.size_kb - h->start_kb >= new_kb) {
                    h->size_kb = new_kb;
                    return succeed(r);
                }
                break;
            }
        }
    }
    // Otherwise move it to the first place it fits (which may overlap its
    // old place: ExtendedMemory::move copies as memmove).
    auto fit = first_fit(new_kb, index);
    if (!fit) return fail(r, XmsError::kOutOfMemory);
    // Copies the old size, as the rest is new to the block, and must run before start_kb and
    // size_kb change. For a 0 KB block it copies nothing.
    ext_.move(*fit * kKb, h->start_kb * kKb, h->size_kb * kKb);
    h->start_kb = *fit;
    h->size_kb = new_kb;
    succeed(r);
}

}  // namespace pc
