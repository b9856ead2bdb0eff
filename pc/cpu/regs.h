// The register set a program passes to a BIOS, DOS or driver service
// (int86) or to a far-called entry point, and gets back from it.
#pragma once

#include <cstdint>

namespace pc {

// Each register is held once, as 16 bits; the byte accessors cut their halves out of it or merge
// them in, so AX and AL cannot disagree.
struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t si = 0, di = 0, bp = 0;
    std::uint16_t ds = 0, es = 0;
    std::uint16_t flags = 0;

    // Masks for bits 0 and 6 of flags, where the x86 FLAGS register has CF and ZF.
    static constexpr std::uint16_t kCarry = 0x0001;
    static constexpr std::uint16_t kZero = 0x0040;

    std::uint8_t al() const { return lo(ax); }
    std::uint8_t ah() const { return hi(ax); }
    std::uint8_t bl() const { return lo(bx); }
    std::uint8_t bh() const { return hi(bx); }
    std::uint8_t cl() const { return lo(cx); }
    std::uint8_t ch() const { return hi(cx); }
    std::uint8_t dl() const { return lo(dx); }
    std::uint8_t dh() const { return hi(dx); }
    void set_al(std::uint8_t v) { set_lo(ax, v); }
    void set_ah(std::uint8_t v) { set_hi(ax, v); }
    void set_bl(std::uint8_t v) { set_lo(bx, v); }
    void set_bh(std::uint8_t v) { set_hi(bx, v); }
    void set_cl(std::uint8_t v) { set_lo(cx, v); }
    void set_ch(std::uint8_t v) { set_hi(cx, v); }
    void set_dl(std::uint8_t v) { set_lo(dx, v); }
    void set_dh(std::uint8_t v) { set_hi(dx, v); }
    bool carry() const { return flags & kCarry; }
    // Changes bit 0 alone: flags 0041h becomes 0040h when c is false, so the zero flag survives.
    void set_carry(bool c) {
        flags = static_cast<std::uint16_t>(c ? (flags | kCarry) : (flags & ~kCarry));
    }
    bool zero() const { return flags & kZero; }
    void set_zero(bool z) {
        flags = static_cast<std::uint16_t>(z ? (flags | kZero) : (flags & ~kZero));
    }

  private:
    static std::uint8_t lo(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
    static std::uint8_t hi(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
    // Takes the register by reference and keeps its high byte: 1234h with v = 56h becomes 1256h.
    static void set_lo(std::uint16_t& r, std::uint8_t v) {
        r = static_cast<std::uint16_t>((r & 0xFF00) | v);
    }
    // The shift is done in int, so v's bits are not lost before the cast: 1234h with v = 56h
    // becomes 5634h.
    static void set_hi(std::uint16_t& r, std::uint8_t v) {
        r = static_cast<std::uint16_t>((r & 0x00FF) | (v << 8));
    }
};

}  // namespace pc
