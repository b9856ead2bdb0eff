// Song loading tests: Standard MIDI Files built byte by byte, a fresh PC in
// mode 12h whose drive D: (the current drive) is a scratch folder, and
// helpers that read back the event list in either memory mode, the XMS
// block and the song fields of the main window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "pc/dos/far_heap.h"
#include "pc/drivers/xms.h"
#include "shell/message_line.h"
#include "shell/program_state.h"
#include "song/smf_reader.h"
#include "song/song_event.h"
#include "song/song_loader.h"
#include "song/xms_store.h"
#include "temp_dir.h"

namespace testing_song {

using Bytes = std::vector<std::uint8_t>;

inline Bytes vlq(std::uint32_t v) {
    Bytes out{static_cast<std::uint8_t>(v & 0x7F)};
    while ((v >>= 7) != 0) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

inline void append(Bytes& to, const Bytes& b) {
    to.insert(to.end(), b.begin(), b.end());
}

// The events of one track, each a delta time and its bytes.
struct Track {
    Bytes body;
    Track& event(std::uint32_t delta, std::initializer_list<std::uint8_t> bytes) {
        append(body, vlq(delta));
        body.insert(body.end(), bytes);
        return *this;
    }
    Track& raw(const Bytes& bytes) {
        append(body, bytes);
        return *this;
    }
    Track& note(std::uint32_t delta, int channel, int key, int velocity = 64) {
        return event(delta, {static_cast<std::uint8_t>(0x90 | channel),
                             static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)});
    }
    Track& text(std::uint32_t delta, std::uint8_t type, const std::string& s) {
        append(body, vlq(delta));
        body.push_back(0xFF);
        body.push_back(type);
        append(body, vlq(static_cast<std::uint32_t>(s.size())));
        body.insert(body.end(), s.begin(), s.end());
        return *this;
    }
    Track& tempo(std::uint32_t delta, std::uint32_t us) {
        return event(delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                             static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
    }
    Track& end(std::uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }
};

inline Bytes be(std::uint32_t v, int n) {
    Bytes out;
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

inline Bytes header(int format, int tracks, std::uint16_t division, std::uint32_t length = 6) {
    Bytes out{'M', 'T', 'h', 'd'};
    append(out, be(length, 4));
    append(out, be(static_cast<std::uint32_t>(format), 2));
    append(out, be(static_cast<std::uint32_t>(tracks), 2));
    append(out, be(division, 2));
    out.resize(8 + length, 0);
    return out;
}

inline Bytes smf(int format, std::uint16_t division, const std::vector<Track>& tracks) {
    Bytes out = header(format, static_cast<int>(tracks.size()), division);
    for (const Track& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        append(out, be(static_cast<std::uint32_t>(t.body.size()), 4));
        append(out, t.body);
    }
    return out;
}

// One event of the list as the sequencer sees it.
struct Ev {
    int track;
    std::uint32_t time;
    int delay0, delay1;
    int status, data1, data2, length;
    bool operator==(const Ev&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Ev& e) {
    return os << "{row " << e.track << " t " << e.time << " d " << e.delay0 << "/" << e.delay1
              << " " << std::hex << e.status << " " << e.data1 << " " << e.data2 << std::dec
              << " len " << e.length << "}";
}
inline Ev ev(const song_event& e) {
    return {e.track,
            e.time,
            e.delay[0],
            e.delay[1],
            song_event_status(e),
            song_event_data1(e),
            song_event_data2(e),
            e.length};
}

struct Folders {
    testing_pc::TempDir root_;
};

inline pc::MachineConfig song_config(const std::string& root, unsigned conventional_kb = 640,
                                     unsigned xms_kb = 16384) {
    pc::MachineConfig c;
    c.drive_roots[3] = root;  // D:
    c.start_directory = root;
    c.conventional_kb = conventional_kb;
    c.xms_kb = xms_kb;
    return c;
}

class SongTest : protected Folders, public testing_pc::GfxTest {
  protected:
    explicit SongTest(unsigned conventional_kb = 640, unsigned xms_kb = 16384)
        : GfxTest(song_config(root_.path().string(), conventional_kb, xms_kb)) {
        reset_song_modules();
    }
    ~SongTest() override {
        // No load leaves a temporary track file behind, whatever its outcome.
        for (const auto& entry : std::filesystem::directory_iterator(root_.path())) {
            std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && !kept_files_.contains(name)) {
                EXPECT_NE(name.rfind("TRACK", 0), 0u) << name << " left behind";
                EXPECT_NE(name.rfind("TRK", 0), 0u) << name << " left behind";
            }
        }
    }
    static void reset_song_modules() {
        smf_reset();
        song_event_reset();
        song_loader_reset();
        xms_store_reset();
        program_state_reset();
        message_line_reset();
    }

    // Files named like temporary track files that a test puts there itself.
    std::set<std::string> kept_files_;

    std::string write(const std::string& name, const Bytes& bytes) {
        std::ofstream(root_.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return name;
    }
    void use_xms(bool on) {
        xms_setup(on ? 1 : 0);
        ASSERT_EQ(xms_in_use, on ? 1 : 0);
    }

    struct Result {
        int code = -1;
        std::uint16_t rows = 0;
        std::uint8_t channels = 0;
    };
    Result load(const std::string& name, int ipc = 0) {
        Result r;
        r.code = song_load(name.c_str(), &r.rows, &r.channels, ipc);
        return r;
    }
    Result load(const Bytes& bytes, int ipc = 0) { return load(write("SONG.MID", bytes), ipc); }

    // The event list in playing order, from either memory mode.
    static std::vector<Ev> events() {
        std::vector<Ev> out;
        if (xms_in_use) {
            song_event e{};
            for (std::uint32_t i = 0; i < event_count; ++i) {
                EXPECT_EQ(xms_read_record(i, &e), 0);
                out.push_back(ev(e));
            }
        } else {
            for (event_node* n = event_list_head; n != nullptr; n = event_node_next(n))
                out.push_back(ev(n->event));
            EXPECT_EQ(out.size(), event_count);
        }
        return out;
    }

    // Loads a file in one memory mode, then frees it; the events.
    std::vector<Ev> load_in_mode(const std::string& name, bool xms_mode, int ipc = 0) {
        song_free();
        xms_setup(xms_mode ? 1 : 0);
        Result r = load(name, ipc);
        EXPECT_EQ(r.code, 0) << name << (xms_mode ? " in XMS" : " in conventional memory");
        std::vector<Ev> out = events();
        song_free();
        return out;
    }

    // Text drawn at (x, y) in colour fg on bg over `cells` cells; '?' for a
    // cell that is not a glyph in those colours.
    std::string text_at(int x, int y, int cells, int fg = kColourValue, int bg = kColourBlack) {
        return drawn_text(x, y, cells, fg, bg);
    }
    static int row_x(int row) { return row <= 8 ? 99 : 419; }
    static int row_y(int row) { return (row % 9) * 23 + 107; }
    std::string row_text(int row) { return text_at(row_x(row), row_y(row), 23); }
    std::string song_name() { return text_at(91, 30, 27); }
    std::string tempo_text() { return text_at(453, 30, 3); }
    std::string format_text() { return text_at(382, 30, 1); }
    // The song part of the window shows nothing: no format, name, tempo or
    // track name.
    void expect_no_song_shown() {
        EXPECT_EQ(format_text(), " ");
        EXPECT_EQ(song_name(), std::string(27, ' '));
        EXPECT_EQ(tempo_text(), std::string(3, ' '));
        for (int i = 0; i < 18; ++i) EXPECT_EQ(row_text(i), std::string(23, ' ')) << "row " << i;
    }

    // The XMS block of the loaded song: its size in KB and its bytes.
    std::uint16_t block_kb() {
        pc::Regs r;
        r.set_ah(0x0E);
        r.dx = xms.handle;
        pc::far_call(xms_entry, r);
        EXPECT_EQ(r.ax, 1);
        return r.dx;
    }
    std::uint32_t block_address() {
        pc::Regs r;
        r.set_ah(0x0C);
        r.dx = xms.handle;
        pc::far_call(xms_entry, r);
        EXPECT_EQ(r.ax, 1);
        std::uint32_t linear = (static_cast<std::uint32_t>(r.dx) << 16) | r.bx;
        r = {};
        r.set_ah(0x0D);
        r.dx = xms.handle;
        pc::far_call(xms_entry, r);
        return linear - pc::XmsDriver::kExtendedBase;
    }
    Bytes block_bytes(std::uint32_t offset, std::uint32_t n) {
        Bytes out(n);
        m().xms()->extended().read(block_address() + offset, out.data(), n);
        return out;
    }
    std::uint16_t largest_free_kb() {
        std::uint16_t largest = 0, total = 0;
        xms_query_free(&largest, &total);
        return largest;
    }
};

// A format 1 file of n note-ons on channel 0, `tracks` tracks taking them in
// turn, 10 ticks apart.
inline Bytes many_notes(std::uint32_t n, int tracks = 1, std::uint32_t gap = 10) {
    std::vector<Track> ts(static_cast<std::size_t>(tracks));
    std::vector<std::uint32_t> last(static_cast<std::size_t>(tracks), 0);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t t = i % static_cast<std::uint32_t>(tracks);
        std::uint32_t time = i * gap;
        ts[t].note(time - last[t], static_cast<int>(t % 16), 40 + static_cast<int>(i % 40));
        last[t] = time;
    }
    for (Track& t : ts) t.end();
    return smf(1, 96, ts);
}

}  // namespace testing_song
