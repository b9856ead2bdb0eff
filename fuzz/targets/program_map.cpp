// INST.DAT as the player reads it (program_map_read): entry i is byte i
// minus 1 where the file has a byte of 1..128, the identity elsewhere (a
// byte outside that range, or past the file's end).
#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "shell/program_state.h"

namespace fuzz {

void program_map(const std::uint8_t* data, std::size_t size) {
    static World w;
    World::Use use(w);
    w.scratch().write("INST.DAT", data, size);
    program_state_reset();
    check(program_map_read("INST.DAT") == 1, "a map file that opens is read");
    for (std::size_t i = 0; i < static_cast<std::size_t>(kProgramCount); ++i) {
        const bool mapped = i < size && data[i] >= 1 && data[i] <= kProgramCount;
        const auto want = static_cast<std::uint8_t>(mapped ? data[i] - 1 : i);
        check(::program_map[i] == want, "each entry is its byte 1..128 minus 1, or the identity");
    }
}

}  // namespace fuzz
