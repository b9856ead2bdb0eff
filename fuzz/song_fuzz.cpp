// libFuzzer target: the MIDI file reader and the song loader on arbitrary
// bytes, in both memory modes, on one emulated PC whose drive D: is a
// scratch folder. After each load the song is freed, and then the far heap
// and extended memory must be back at their sizes, no temporary track file
// may remain, and the conventional event list must have been in time order
// with event_count nodes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "shell/message_line.h"
#include "shell/program_state.h"
#include "song/smf_reader.h"
#include "song/song_event.h"
#include "song/song_loader.h"
#include "song/xms_store.h"

namespace {

struct World {
    std::filesystem::path root;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::CurrentMachine> current;

    World() {
        char pattern[] = "/tmp/song_fuzz.XXXXXX";
        root = ::mkdtemp(pattern);
        pc::MachineConfig c;
        c.drive_roots[3] = root.string();
        c.start_directory = root.string();
        c.xms_kb = 4096;
        machine = std::make_unique<pc::Machine>(c);
        current = std::make_unique<pc::CurrentMachine>(*machine);
        draw_reset();
        pointer_reset();
        message_line_reset();
        screen_set_graphics_mode();
    }
    ~World() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

World& world() {
    static World w;
    return w;
}

void check(bool ok) {
    if (!ok) std::abort();
}

std::uint16_t largest_free_kb() {
    std::uint16_t largest = 0, total = 0;
    xms_query_free(&largest, &total);
    return largest;
}

void load_in(bool xms_mode, int ipc) {
    xms_setup(xms_mode ? 1 : 0);
    const std::uint32_t heap = pc::farcoreleft();
    const std::uint16_t xms_kb = xms_mode ? largest_free_kb() : 0;
    std::uint16_t rows = 0;
    std::uint8_t channels = 0;
    int code = song_load("FUZZ.MID", &rows, &channels, ipc);
    check(code >= 0 && code <= 6);
    check(rows <= 18 && channels <= 16);
    if (code == 0 && !xms_mode) {
        std::uint32_t n = 0, last = 0;
        for (event_node* e = event_list_head; e != nullptr; e = event_node_next(e), ++n) {
            check(e->event.time >= last && e->event.track < 18);
            check(e->event.length == 2 || e->event.length == 3);
            last = e->event.time;
        }
        check(n == event_count);
    }
    if (code == 0 && xms_mode) {
        song_event e{};
        for (std::uint32_t i = 0; i < event_count; ++i) check(xms_read_record(i, &e) == 0);
    }
    song_free();
    check(pc::farcoreleft() == heap);
    if (xms_mode) check(largest_free_kb() == xms_kb);
    for (const auto& entry : std::filesystem::directory_iterator(world().root))
        check(entry.path().filename().string().rfind("TRACK", 0) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    std::ofstream(w.root / "FUZZ.MID", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    smf_reset();
    program_state_reset();
    const int ipc = size > 0 && (data[size - 1] & 1);
    load_in(false, ipc);
    load_in(true, ipc);
    return 0;
}
