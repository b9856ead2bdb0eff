// Makes the FM patch bank ADLIBGM.DAT from the GENMIDI lump of a Doom WAD
// file (the free OPL2 General MIDI bank of the Freedoom project).
//
//   make_patch_bank FILE.wad ADLIBGM.DAT
//
// WAD file: "IWAD" or "PWAD", the number of lumps and the offset of the
// directory (32-bit little-endian each); each directory entry is the lump's
// offset and size (32-bit) and its name (8 bytes, zero-padded).
//
// GENMIDI lump: the text "#OPL_II#", then 175 instruments of 36 bytes (128
// melodic ones, then 47 percussion ones), then their names. An instrument is
// flags (16-bit), fine tuning, fixed note number, then two voices of 16
// bytes; only the first voice is used here. A voice: modulator
// characteristic (20h), attack/decay (60h), sustain/release (80h), wave
// select (E0h), key scale level (40h bits 6-7), output level (40h bits 0-5),
// feedback/connection (C0h), the same six carrier bytes, one unused byte and
// a 16-bit note offset.
//
// ADLIBGM.DAT: 128 records of 17 bytes, in the order of the registers 20h,
// 23h, 40h, 43h, 60h, 63h, 80h, 83h, E0h, E3h, C0h; bytes 11..16 are zero.
// The note offset and the second voice have no place in it and are left out.
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWadHeaderBytes = 12;
constexpr std::size_t kDirectoryEntryBytes = 16;
constexpr char kGenmidiMagic[] = "#OPL_II#";
constexpr std::size_t kMagicBytes = 8;
constexpr std::size_t kInstrumentBytes = 36;
constexpr std::size_t kInstrumentHeaderBytes = 4;
constexpr std::size_t kInstruments = 175;
constexpr std::size_t kMelodic = 128;
constexpr std::size_t kRecordBytes = 17;

// Offsets inside a GENMIDI voice.
enum VoiceByte : std::size_t {
    kModCharacteristic = 0,
    kModAttack = 1,
    kModSustain = 2,
    kModWave = 3,
    kModScale = 4,
    kModLevel = 5,
    kFeedback = 6,
    kCarCharacteristic = 7,
    kCarAttack = 8,
    kCarSustain = 9,
    kCarWave = 10,
    kCarScale = 11,
    kCarLevel = 12,
};
constexpr std::uint8_t kScaleBits = 0xC0;  // key scale level: bits 6-7 of 40h
constexpr std::uint8_t kLevelBits = 0x3F;  // total level: bits 0-5 of 40h

std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

bool find_lump(const std::vector<std::uint8_t>& wad, const char* wanted, std::size_t& offset,
               std::size_t& size) {
    if (wad.size() < kWadHeaderBytes) return false;
    if (std::memcmp(wad.data(), "IWAD", 4) != 0 && std::memcmp(wad.data(), "PWAD", 4) != 0)
        return false;
    std::size_t count = le32(wad, 4);
    std::size_t directory = le32(wad, 8);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = directory + i * kDirectoryEntryBytes;
        if (entry + kDirectoryEntryBytes > wad.size()) return false;
        char name[9] = {};
        std::memcpy(name, &wad[entry + 8], 8);
        if (std::strcmp(name, wanted) != 0) continue;
        offset = le32(wad, entry);
        size = le32(wad, entry + 4);
        return offset + size <= wad.size();
    }
    return false;
}

std::array<std::uint8_t, kRecordBytes> record_of(const std::uint8_t* v) {
    auto level = [](std::uint8_t scale, std::uint8_t lvl) {
        return static_cast<std::uint8_t>((scale & kScaleBits) | (lvl & kLevelBits));
    };
    return {v[kModCharacteristic],
            v[kCarCharacteristic],
            level(v[kModScale], v[kModLevel]),
            level(v[kCarScale], v[kCarLevel]),
            v[kModAttack],
            v[kCarAttack],
            v[kModSustain],
            v[kCarSustain],
            v[kModWave],
            v[kCarWave],
            v[kFeedback],
            0,
            0,
            0,
            0,
            0,
            0};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_patch_bank FILE.wad ADLIBGM.DAT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "make_patch_bank: cannot open " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::uint8_t> wad((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::size_t offset = 0;
    std::size_t size = 0;
    if (!find_lump(wad, "GENMIDI", offset, size) ||
        size < kMagicBytes + kInstruments * kInstrumentBytes ||
        std::memcmp(&wad[offset], kGenmidiMagic, kMagicBytes) != 0) {
        std::cerr << "make_patch_bank: no GENMIDI bank in " << argv[1] << "\n";
        return 1;
    }
    std::vector<std::uint8_t> bank;
    for (std::size_t i = 0; i < kMelodic; ++i) {
        const std::uint8_t* voice =
            &wad[offset + kMagicBytes + i * kInstrumentBytes + kInstrumentHeaderBytes];
        auto r = record_of(voice);
        bank.insert(bank.end(), r.begin(), r.end());
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bank.data()),
              static_cast<std::streamsize>(bank.size()));
    if (!out) {
        std::cerr << "make_patch_bank: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
