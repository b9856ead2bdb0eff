// Conventional memory: the first megabyte of the PC as one byte array,
// addressed by segment:offset or by linear address.
#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// A far address: segment in the high word, offset in the low word.
using FarAddr = std::uint32_t;
// Size of a far pointer in the DOS program's records.
inline constexpr std::uint32_t kFarPointerBytes = sizeof(FarAddr);

constexpr FarAddr make_far(std::uint16_t seg, std::uint16_t off) {
    return (static_cast<FarAddr>(seg) << 16) | off;
}
constexpr std::uint16_t far_seg(FarAddr a) {
    return static_cast<std::uint16_t>(a >> 16);
}
constexpr std::uint16_t far_off(FarAddr a) {
    return static_cast<std::uint16_t>(a & 0xFFFF);
}
// Linear address of a far address, wrapping at 1 MiB as an 8086 does.
constexpr std::uint32_t linear(FarAddr a) {
    return ((static_cast<std::uint32_t>(far_seg(a)) << 4) + far_off(a)) & 0xFFFFF;
}

class Memory {
  public:
    static constexpr std::uint32_t kSize = 1u << 20;
    Memory() : bytes_(kSize, 0) {}

    std::uint8_t& at(std::uint32_t lin) { return bytes_[lin & (kSize - 1)]; }
    std::uint8_t get(std::uint32_t lin) const { return bytes_[lin & (kSize - 1)]; }
    std::uint8_t* data() { return bytes_.data(); }

    std::uint8_t peekb(std::uint16_t seg, std::uint16_t off) const {
        return get(linear(make_far(seg, off)));
    }
    void pokeb(std::uint16_t seg, std::uint16_t off, std::uint8_t v) {
        at(linear(make_far(seg, off))) = v;
    }
    std::uint16_t peekw(std::uint16_t seg, std::uint16_t off) const {
        return static_cast<std::uint16_t>(peekb(seg, off) |
                                          (peekb(seg, static_cast<std::uint16_t>(off + 1)) << 8));
    }
    void pokew(std::uint16_t seg, std::uint16_t off, std::uint16_t v) {
        pokeb(seg, off, static_cast<std::uint8_t>(v));
        pokeb(seg, static_cast<std::uint16_t>(off + 1), static_cast<std::uint8_t>(v >> 8));
    }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace pc
