// ADLIBGM.DAT as fm_init reads it: the bank holds the file's bytes (as far as
// the file goes), and the voices are loaded and played from it.
#include <cstring>

#include "devices/fm.h"
#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"

namespace fuzz {

void patch_bank(const std::uint8_t* data, std::size_t size) {
    static World w;
    World::Use use(w);
    w.scratch().write("ADLIBGM.DAT", data, size);
    fm_reset_state();
    fm_init();
    const std::size_t bank = sizeof fm_patch_bank;
    const std::size_t n = size < bank ? size : bank;
    check(n == 0 || std::memcmp(fm_patch_bank, data, n) == 0, "the bank holds the file's bytes");
    // A few notes on the programs the file's last bytes name.
    fm_reset_voices();
    for (std::size_t i = size > 8 ? size - 8 : 0; i < size; ++i) {
        const auto channel = static_cast<std::uint8_t>(i % kFmVoices);
        fm_event(static_cast<std::uint8_t>(0xC0 | channel), data[i] & 0x7F, 0);
        fm_event(static_cast<std::uint8_t>(0x90 | channel), 60, 100);
    }
    fm_all_notes_off();
    for (const fm_voice& v : fm_voices)
        check(v.age == 0, "every voice is free after all notes off");
}

}  // namespace fuzz
