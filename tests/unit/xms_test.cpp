// The XMS driver as a program finds and uses it: INT 2Fh, then far calls.
#include <cstring>
#include <vector>

#include "machine_fixture.h"
#include "pc/dos/rtl.h"

namespace {

using testing_pc::MachineTest;

// One side's handle and offset belong together: with handle 0 the offset is a seg:off far address
// in conventional memory, otherwise it is a byte offset into that handle's block.
struct MoveRecord {
    std::uint32_t length;
    std::uint16_t src_handle;
    std::uint32_t src_offset;
    std::uint16_t dst_handle;
    std::uint32_t dst_offset;
};

// Starts a machine with the given KB of extended memory and reaches its driver only through
// interrupts and far calls. The helpers from entry() on need a driver to be there, so a test
// without one can use only present().
class XmsTest : public MachineTest {
  protected:
    explicit XmsTest(unsigned kb = 1024) : MachineTest(config(kb)) {}
    // Static because it runs to build the base class's argument, before this object's own part
    // exists.
    static pc::MachineConfig config(unsigned kb) {
        pc::MachineConfig c;
        c.xms_kb = kb;
        return c;
    }
    bool present() {
        pc::Regs r;
        r.ax = 0x4300;
        pc::int86(0x2F, r);
        return r.al() == 0x80;
    }
    pc::FarAddr entry() {
        pc::Regs r;
        r.ax = 0x4310;
        pc::int86(0x2F, r);
        return pc::make_far(r.es, r.bx);
    }
    // Puts the function number in AH and its one argument in DX, then hands back all registers: AX
    // holds the result, DX a second one, and BL the error code when AX is 0.
    pc::Regs call(std::uint8_t fn, std::uint16_t dx = 0) {
        pc::Regs r;
        r.set_ah(fn);
        r.dx = dx;
        pc::far_call(entry(), r);
        return r;
    }
    // A refusal is recorded but does not stop the test, so the handle returned then means nothing.
    std::uint16_t alloc(std::uint16_t kb) {
        pc::Regs r = call(0x09, kb);
        EXPECT_EQ(r.ax, 1) << "BL=" << std::hex << int(r.bl());
        return r.dx;
    }
    // Writes the move record into conventional memory, as the program does,
    // and calls function 0Bh with DS:SI pointing at it.
    pc::Regs move(const MoveRecord& mr) {
        // Copied field by field because the driver reads 4+2+4+2+4 = 16 packed bytes, while the
        // compiler may pad the struct to align its 32-bit offsets.
        auto* rec = static_cast<std::uint8_t*>(pc::farmalloc(16));
        std::memcpy(rec + 0, &mr.length, 4);
        std::memcpy(rec + 4, &mr.src_handle, 2);
        std::memcpy(rec + 6, &mr.src_offset, 4);
        std::memcpy(rec + 10, &mr.dst_handle, 2);
        std::memcpy(rec + 12, &mr.dst_offset, 4);
        pc::FarAddr a = pc::far_address(rec);
        pc::Regs r;
        r.set_ah(0x0B);
        r.ds = pc::far_seg(a);
        r.si = pc::far_off(a);
        pc::far_call(entry(), r);
        pc::farfree(rec);
        return r;
    }
};

TEST_F(XmsTest, PresentWithItsFreeMemory) {
    ASSERT_TRUE(present());
    pc::Regs r = call(0x08);
    EXPECT_EQ(r.ax, 1024);  // largest free block, KB
    EXPECT_EQ(r.dx, 1024);  // total free, KB
    std::uint16_t h = alloc(256);
    r = call(0x08);
    EXPECT_EQ(r.ax, 768);
    EXPECT_EQ(r.dx, 768);
    EXPECT_EQ(call(0x0A, h).ax, 1);
    EXPECT_EQ(call(0x08).ax, 1024);
}

TEST_F(XmsTest, FreeingTheMiddleBlockLeavesTheLargestBlockSmallerThanTheTotal) {
    std::uint16_t a = alloc(256);
    std::uint16_t b = alloc(256);
    // This block stays allocated to keep b's hole apart from the free tail: 1024 - 3 * 256 leaves
    // 256 KB there, so freeing b gives two pieces of 256, 512 in total.
    alloc(256);
    EXPECT_EQ(call(0x0A, b).ax, 1);
    pc::Regs r = call(0x08);
    EXPECT_EQ(r.ax, 256);
    EXPECT_EQ(r.dx, 512);
    EXPECT_EQ(call(0x0A, a).ax, 1);
    EXPECT_EQ(call(0x08).ax, 512);  // the two freed blocks are one piece now
}

TEST_F(XmsTest, MovesInEveryDirection) {
    std::uint16_t h1 = alloc(64);
    std::uint16_t h2 = alloc(64);
    auto* src = static_cast<std::uint8_t*>(pc::farmalloc(4096));
    auto* dst = static_cast<std::uint8_t*>(pc::farmalloc(4096));
    for (int i = 0; i < 4096; ++i) src[i] = static_cast<std::uint8_t>(i * 7 + 3);
    pc::FarAddr src_far = pc::far_address(src);
    pc::FarAddr dst_far = pc::far_address(dst);

    // Conventional -> extended (handle 0 takes seg:off), extended ->
    // extended, extended -> conventional, conventional -> conventional.
    EXPECT_EQ(move({4096, 0, src_far, h1, 1000}).ax, 1);
    // 60000 + 4096 = 64096, still inside the 65536 bytes of h2.
    EXPECT_EQ(move({4096, h1, 1000, h2, 60000}).ax, 1);
    EXPECT_EQ(move({4096, h2, 60000, 0, dst_far}).ax, 1);
    EXPECT_EQ(std::memcmp(src, dst, 4096), 0);
    // Wipes the previous result, so the zero checked at dst[2048] shows that the shorter move
    // stopped there.
    std::memset(dst, 0, 4096);
    EXPECT_EQ(
        move({2048, 0, pc::make_far(pc::far_seg(src_far), pc::far_off(src_far) + 2048), 0, dst_far})
            .ax,
        1);
    EXPECT_EQ(std::memcmp(src + 2048, dst, 2048), 0);
    EXPECT_EQ(dst[2048], 0);
}

TEST_F(XmsTest, BadMovesGiveTheirErrorCodes) {
    std::uint16_t h = alloc(4);
    auto* buf = static_cast<std::uint8_t*>(pc::farmalloc(64));
    pc::FarAddr far = pc::far_address(buf);
    struct Case {
        const char* what;
        MoveRecord mr;
        std::uint8_t error;
    };
    // The block is 4 KB, offsets 0 to 4095. From 4080, 32 bytes would end at 4112, an offset
    // error; 4098 bytes fit from no offset, a length error; offset 4096 is already outside, even
    // for 2 bytes.
    const Case cases[] = {
        {"odd length", {33, 0, far, h, 0}, 0xA7},
        {"unknown source handle", {32, 0x7777, 0, h, 0}, 0xA3},
        {"unknown destination handle", {32, 0, far, 0x7777, 0}, 0xA5},
        {"source range past the block", {32, h, 4096 - 16, 0, far}, 0xA4},
        {"longer than the whole block", {4098, h, 0, 0, far}, 0xA7},
        {"destination offset outside the block", {2, 0, far, h, 4096}, 0xA6},
    };
    for (const Case& c : cases) {
        pc::Regs r = move(c.mr);
        EXPECT_EQ(r.ax, 0) << c.what;
        EXPECT_EQ(r.bl(), c.error) << c.what;
    }
}

TEST_F(XmsTest, OutOfMemoryAndHandles) {
    pc::Regs r = call(0x09, 2048);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl(), 0xA0);
    std::vector<std::uint16_t> handles;
    // Takes 1 KB blocks until refused. The 32 granted use only 32 of the 1024 KB, so it is handles
    // that run out, not memory, and r keeps the refused call's error.
    for (;;) {
        r = call(0x09, 1);
        if (r.ax != 1) break;
        handles.push_back(r.dx);
    }
    EXPECT_EQ(r.bl(), 0xA1);
    EXPECT_EQ(handles.size(), 32u);
    EXPECT_EQ(call(0x0A, 0x7777).bl(), 0xA2);
}

class NoXmsTest : public XmsTest {
  protected:
    NoXmsTest() : XmsTest(0) {}
};

TEST_F(NoXmsTest, ZeroKbMeansNoDriver) {
    EXPECT_FALSE(present());
}

}  // namespace
