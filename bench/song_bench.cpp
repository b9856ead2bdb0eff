// Song loading against Debian's midicsv reading the same file, in one run:
// a song that just fits in conventional memory (8 tracks) and a 500 000
// event, 16-track song loaded into XMS. Each iteration loads both files and
// runs midicsv on both (its CSV going to /dev/null); the counters are how
// many times faster each load is than midicsv on the same file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kMidicsv = "/usr/bin/midicsv";
constexpr std::uint32_t kNodeHeapBytes = 32;  // 17 bytes behind a 4-byte header: two paragraphs

// Encodes a MIDI variable-length number. The low seven bits go last and each higher group is
// inserted in front with its top bit set, meaning that more bytes follow. 200 (C8h) gives 48h
// first, then 81h before it: 81 48. Zero still gives one byte.
std::vector<std::uint8_t> vlq(std::uint32_t v) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(v & 0x7F)};
    while ((v >>= 7) != 0) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

// Appends the low n bytes of v, most significant first, as MIDI files store their numbers: be(out,
// 96, 2) adds 00 60.
void be(std::vector<std::uint8_t>& to, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) to.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// events note-ons and note-offs in running status, spread over `tracks`
// tracks, a few ticks apart.
void write_song(const fs::path& path, std::uint32_t events, int tracks) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    be(out, 6, 4);
    // Format 1: the tracks play together. The track count and 96 ticks per quarter note follow.
    be(out, 1, 2);
    be(out, static_cast<std::uint32_t>(tracks), 2);
    be(out, 96, 2);
    // The fixed seed makes every run write the same songs; it carries on from track to track, so
    // the tracks differ.
    std::uint32_t seed = 1;
    for (int t = 0; t < tracks; ++t) {
        std::vector<std::uint8_t> body;
        // The first tracks take the remainder one event each, so the total is exact: 10 events
        // over 4 tracks are split 3, 3, 2, 2.
        std::uint32_t n =
            events / static_cast<std::uint32_t>(tracks) +
            (static_cast<std::uint32_t>(t) < events % static_cast<std::uint32_t>(tracks) ? 1 : 0);
        for (std::uint32_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Deltas are 0 to 23 ticks, so each takes a single byte.
            std::vector<std::uint8_t> d = vlq((seed >> 16) % 24);
            body.insert(body.end(), d.begin(), d.end());
            // Only a track's first event carries a status byte; the others reuse it and take three
            // bytes with their delta. Running status does not cross tracks, so each track needs
            // its own.
            if (i == 0) body.push_back(static_cast<std::uint8_t>(0x90 | (t % 16)));
            body.push_back(static_cast<std::uint8_t>(36 + (seed >> 8) % 48));
            // Odd events have velocity 0, which a note-on status turns into a note-off, so the
            // status byte never has to change.
            body.push_back(static_cast<std::uint8_t>(i % 2 ? 0 : 90));
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        // The chunk length precedes the data, which is why the track is first built in a buffer of
        // its own.
        be(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anything loads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// The machine the loader runs on, with a scratch folder named after the process id, so that runs
// at the same time do not share files.
struct World {
    fs::path root;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::CurrentMachine> current;
    World() {
        root = fs::temp_directory_path() / ("song_bench." + std::to_string(::getpid()));
        fs::create_directories(root);
        pc::MachineConfig c;
        c.drive_roots[3] = root.string();
        // Starting in the root lets the songs be loaded by bare file name.
        c.start_directory = root.string();
        machine = std::make_unique<pc::Machine>(c);
        current = std::make_unique<pc::CurrentMachine>(*machine);
        draw_reset();
        pointer_reset();
        message_line_reset();
        program_state_reset();
        screen_set_graphics_mode();
    }
    ~World() {
        // Released in reverse order of creation, since current was built on the machine.
        current.reset();
        machine.reset();
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Times song_load alone: choosing the memory mode comes before the clock starts and freeing the
// song after it stops. The loader's result goes to code, where the caller takes 0 as success.
double load_seconds(const char* name, bool xms_mode, int& code) {
    xms_setup(xms_mode ? 1 : 0);
    std::uint16_t rows = 0;
    std::uint8_t channels = 0;
    auto t0 = Clock::now();
    code = song_load(name, &rows, &channels, 0);
    double s = seconds_since(t0);
    song_free();
    return s;
}

// The time includes starting the shell and the midicsv process, not just the parsing. The quotes
// keep a path with spaces in one piece. A nonzero exit status returns 0.0.
double midicsv_seconds(const fs::path& file) {
    std::string cmd = std::string(kMidicsv) + " '" + file.string() + "' /dev/null";
    auto t0 = Clock::now();
    int rc = std::system(cmd.c_str());
    double s = seconds_since(t0);
    return rc == 0 ? s : 0.0;
}

void BM_SongLoadPeers(benchmark::State& state) {
    // Checked before World exists, so a skipped run creates neither machine nor folder.
    if (!fs::exists(kMidicsv)) {
        state.SkipWithError("midicsv is not installed");
        return;
    }
    World w;
    // Just fits: every node the far heap can give, less room for the rest.
    const std::uint32_t fits = pc::farcoreleft() / kNodeHeapBytes - 64;
    write_song(w.root / "CONV.MID", fits, 8);
    write_song(w.root / "XMS.MID", 500000, 16);
    double ours_conv = 0, ours_xms = 0, peer_conv = 0, peer_xms = 0;
    for (auto _ : state) {
        int code_conv = -1, code_xms = -1;
        ours_conv += load_seconds("CONV.MID", false, code_conv);
        ours_xms += load_seconds("XMS.MID", true, code_xms);
        // Returning here leaves the counters unset; World's destructor still removes the folder.
        if (code_conv != 0 || code_xms != 0) {
            state.SkipWithError("a song did not load");
            return;
        }
        peer_conv += midicsv_seconds(w.root / "CONV.MID");
        peer_xms += midicsv_seconds(w.root / "XMS.MID");
    }
    state.counters["conv_events"] = fits;
    // The sums are in seconds over all iterations: 0.6 s over 3 iterations is reported as 200 ms.
    state.counters["conv_ms"] = 1000 * ours_conv / static_cast<double>(state.iterations());
    state.counters["xms_ms"] = 1000 * ours_xms / static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so their ratio needs no averaging: 0.9 s against 0.3 s
    // gives 3.
    state.counters["midicsv_over_conv"] = peer_conv / ours_conv;
    state.counters["midicsv_over_xms"] = peer_xms / ours_xms;
}
BENCHMARK(BM_SongLoadPeers)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
