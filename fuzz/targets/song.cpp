// The MIDI file reader and the song loader on arbitrary bytes, in both
// memory modes, on one PC whose drives are a scratch folder. After each load
// the song is freed, and then the far heap and extended memory must be back
// at their sizes, no temporary track file may remain, and the conventional
// event list must have been in time order with event_count nodes. The last
// input byte's bit 0 chooses whether program changes are ignored.
#include <cstdint>

#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "pc/pc.h"
#include "shell/message_line.h"
#include "shell/program_state.h"
#include "song/smf_reader.h"
#include "song/song_event.h"
#include "song/song_loader.h"
#include "song/xms_store.h"

namespace fuzz {
namespace {

World& world() {
    static World w([](pc::MachineConfig& c) { c.xms_kb = 4096; });
    return w;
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
    const int code = song_load("FUZZ.MID", &rows, &channels, ipc);
    check(code >= 0 && code <= 6, "the loader returns one of its codes");
    check(rows <= 18 && channels <= 16, "at most 18 rows and 16 channels");
    if (code == 0 && !xms_mode) {
        std::uint32_t n = 0, last = 0;
        for (event_node* e = event_list_head; e != nullptr; e = event_node_next(e), ++n) {
            check(e->event.time >= last, "the event list is in time order");
            check(e->event.track < 18, "every event has a row");
            check(e->event.length == 2 || e->event.length == 3, "events are 2 or 3 bytes");
            last = e->event.time;
        }
        check(n == event_count, "the list holds event_count nodes");
    }
    if (code == 0 && xms_mode) {
        song_event e{};
        for (std::uint32_t i = 0; i < event_count; ++i)
            check(xms_read_record(i, &e) == 0, "every stored record reads back");
    }
    song_free();
    check(pc::farcoreleft() == heap, "the far heap is back at its size");
    if (xms_mode) check(largest_free_kb() == xms_kb, "extended memory is back at its size");
    for (const std::string& name : world().scratch().names())
        check(name.rfind("TRACK", 0) != 0, "no temporary track file remains");
}

}  // namespace

void song(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    World::Use use(w);
    w.scratch().write("FUZZ.MID", data, size);
    message_line_reset();
    smf_reset();
    song_loader_reset();
    xms_store_reset();
    program_state_reset();
    const int ipc = size > 0 && (data[size - 1] & 1);
    load_in(false, ipc);
    load_in(true, ipc);
}

}  // namespace fuzz
