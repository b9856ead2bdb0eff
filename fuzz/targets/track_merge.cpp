// The merge of the temporary track files (TRACK1..TRACKn) into extended
// memory, on arbitrary files: the result is one of the loader's codes, no
// more records are merged than were counted or than the files hold, files
// whose records are in time order give a song in time order, no track file
// is left and every block of memory taken is given back.
//
// Input: byte 0 picks n (2..18), bytes 1-2 the count of events the first
// pass counted (little-endian), then per file a byte that gives its size in
// whole records (255: the file is missing) and a byte whose low four bits
// are the bytes of a last record cut short; the files' bytes follow, one
// after another (the input running out makes them shorter).
#include <string>
#include <string_view>

#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "pc/pc.h"
#include "shell/program_state.h"
#include "song/song_event.h"
#include "song/song_loader.h"
#include "song/xms_store.h"

namespace fuzz {
namespace {

constexpr std::uint8_t kMissing = 255;

std::uint8_t take(std::string_view& in) {
    if (in.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(in[0]);
    in.remove_prefix(1);
    return b;
}

std::uint32_t time_of(std::string_view record) {
    std::uint32_t t = 0;
    for (int i = 4; i >= 1; --i)
        t = t << 8 | static_cast<std::uint8_t>(record[static_cast<std::size_t>(i)]);
    return t;
}

std::uint16_t largest_free_kb() {
    std::uint16_t largest = 0, total = 0;
    xms_query_free(&largest, &total);
    return largest;
}

}  // namespace

void track_merge(const std::uint8_t* data, std::size_t size) {
    static World w([](pc::MachineConfig& c) { c.xms_kb = 4096; });
    World::Use use(w);
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::uint32_t n = 2 + take(in) % 17;
    const std::uint32_t counted = take(in) | static_cast<std::uint32_t>(take(in)) << 8;
    std::uint8_t records[18], cut[18];
    for (std::uint32_t i = 0; i < n; ++i) {
        records[i] = take(in);
        cut[i] = take(in) % kSongEventBytes;
    }

    w.scratch().clear();
    bool missing = false, in_order = true;
    std::uint64_t held = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (records[i] == kMissing) {
            missing = true;
            continue;
        }
        const std::string_view file =
            in.substr(0, static_cast<std::size_t>(records[i]) * kSongEventBytes + cut[i]);
        in.remove_prefix(file.size());
        const std::size_t whole = file.size() / kSongEventBytes;
        held += whole;
        for (std::size_t r = 1; r < whole; ++r) {
            if (time_of(file.substr(r * kSongEventBytes)) <
                time_of(file.substr((r - 1) * kSongEventBytes)))
                in_order = false;
        }
        w.scratch().write("TRACK" + std::to_string(i + 1), file);
    }

    xms_store_reset();
    xms_setup(1);
    check(xms_in_use != 0, "the PC has extended memory");
    const std::uint32_t heap = pc::farcoreleft();
    const std::uint16_t xms_kb = largest_free_kb();
    check(xms_buffer_alloc() != 0, "the window buffer is allocated");
    const std::uint32_t windows =
        counted / kXmsRecordsPerWindow + (counted % kXmsRecordsPerWindow != 0 ? 1 : 0);
    if (xms_alloc(windows * kXmsWindowBytes) == 0) {  // none for 0 KB
        xms_buffer_free();
        return;
    }

    event_count = counted;
    const int code = merge_track_files(n);
    if (missing) check(code == kSongTempFile, "a missing track file stops the load");
    check(code == kSongLoaded || code == kSongTempFile || code == kSongOutOfMemory,
          "the merge returns one of the loader's codes");
    if (code == kSongLoaded) {
        check(event_count <= counted && event_count <= held,
              "no more records are merged than counted or held");
        std::uint32_t last = 0;
        for (std::uint32_t i = 0; i < event_count; ++i) {
            song_event e{};
            check(xms_read_record(i, &e) == 0, "every merged record reads back");
            if (in_order) check(e.time >= last, "files in time order merge in time order");
            last = e.time;
        }
    }
    song_free();
    check(pc::farcoreleft() == heap, "the far heap is back at its size");
    check(largest_free_kb() == xms_kb, "extended memory is back at its size");
    for (const std::string& name : w.scratch().names())
        check(name.rfind("TRACK", 0) != 0, "no track file remains");
}

}  // namespace fuzz
