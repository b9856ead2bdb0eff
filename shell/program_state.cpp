/*
 * Keeps the program map and the XMS flag as globals; the start value and both resets build the map
 * from the same identity table, and a map file then overwrites entries in place.
 */
#include "shell/program_state.h"

#include "pc/dos/rtl.h"

namespace {

constexpr std::array<std::uint8_t, kProgramCount> identity_map() {
    std::array<std::uint8_t, kProgramCount> map{};
    for (int i = 0; i < kProgramCount; ++i)
        map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return map;
}

}  // namespace

std::array<std::uint8_t, kProgramCount> program_map = identity_map();
std::uint8_t xms_in_use = 0;

void program_map_identity() {
    program_map = identity_map();
}

void program_state_reset() {
    program_map_identity();
    xms_in_use = 0;
}

int program_map_read(const char* path) {
    pc::File* f = pc::fopen(path, "rb");
    if (f == nullptr) return 0;
    std::uint8_t stored[kProgramCount];
    std::size_t n = pc::fread(stored, 1, sizeof stored, f);
    pc::fclose(f);
    // Only the n bytes read are applied: a 10-byte file changes entries 0..9, and an empty one
    // changes nothing but still returns 1.
    for (std::size_t i = 0; i < n; ++i) {
        const bool names_a_program = stored[i] >= 1 && stored[i] <= kProgramCount;
        program_map[i] = static_cast<std::uint8_t>(names_a_program ? stored[i] - 1 : i);
    }
    return 1;
}
