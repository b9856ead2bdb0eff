// The player as the end-to-end tests run it: its test folder, named as DOS
// names it, runs driven by scripts, the songs they play, and what is read
// back from the trace and the screenshots.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pc/bios/fonts.h"
#include "run_program.h"

namespace zeltan_e2e {

using testing_e2e::read_file;
using testing_e2e::run_program;
using testing_e2e::RunResult;
using testing_e2e::write_file;
using Bytes = std::vector<std::uint8_t>;

inline const std::string kClosingLine =
    "\n\rThank you for using Zeltan  Standard MIDI File Player  for the PC\n";

// A Standard MIDI File of format 0 (one track) or 1, 96 ticks a quarter
// note at the default 120 a minute: a tick is 1/192 s.
inline std::string smf(const std::vector<Bytes>& tracks) {
    auto be = [](std::uint32_t v, int n) {
        std::string s;
        for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    std::string out = "MThd" + be(6, 4) + be(tracks.size() == 1 ? 0 : 1, 2) +
                      be(static_cast<std::uint32_t>(tracks.size()), 2) + be(96, 2);
    for (const Bytes& t : tracks) {
        Bytes body = t;
        for (std::uint8_t b : {0x00, 0xFF, 0x2F, 0x00}) body.push_back(b);
        out += "MTrk" + be(static_cast<std::uint32_t>(body.size()), 4);
        out.append(body.begin(), body.end());
    }
    return out;
}

// Program 5, then middle C for half a second.
inline const Bytes kShortTrack = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00};

struct TraceLine {
    std::int64_t us;
    std::string what;
    std::vector<std::string> fields;
};

inline std::vector<TraceLine> read_trace(const std::filesystem::path& p) {
    std::vector<TraceLine> out;
    std::ifstream in(p);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        TraceLine t;
        s >> t.us >> t.what;
        std::string f;
        while (s >> f) t.fields.push_back(f);
        out.push_back(t);
    }
    return out;
}

// The MIDI bytes sent, with their times, leaving out the all-notes-off
// messages (Bn 7B 00) sent to silence the device.
inline std::vector<std::pair<std::int64_t, std::uint8_t>> midi_bytes(
    const std::vector<TraceLine>& trace) {
    std::vector<std::pair<std::int64_t, std::uint8_t>> all;
    for (const TraceLine& t : trace) {
        if (t.what == "midi" && !t.fields.empty()) {
            all.emplace_back(t.us, static_cast<std::uint8_t>(std::stoul(t.fields[0], nullptr, 16)));
        }
    }
    std::vector<std::pair<std::int64_t, std::uint8_t>> out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if ((all[i].second & 0xF0) == 0xB0 && i + 2 < all.size() && all[i + 1].second == 0x7B &&
            all[i + 2].second == 0x00) {
            i += 2;
            continue;
        }
        out.push_back(all[i]);
    }
    return out;
}

inline Bytes values(const std::vector<std::pair<std::int64_t, std::uint8_t>>& v) {
    Bytes out;
    for (const auto& p : v) out.push_back(p.second);
    return out;
}

struct Image {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

inline Image read_png(const std::filesystem::path& path) {
    Image img;
    png_image pi{};
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&pi, path.c_str())) return img;
    pi.format = PNG_FORMAT_RGB;
    img.rgb.resize(PNG_IMAGE_SIZE(pi));
    if (png_image_finish_read(&pi, nullptr, img.rgb.data(), 0, nullptr)) {
        img.width = pi.width;
        img.height = pi.height;
    }
    png_image_free(&pi);
    return img;
}

// Whether two screenshots differ inside the rectangle (inclusive corners).
inline bool differ(const Image& a, const Image& b, unsigned x1, unsigned y1, unsigned x2,
                   unsigned y2) {
    for (unsigned y = y1; y <= y2; ++y) {
        for (unsigned x = x1; x <= x2; ++x) {
            for (unsigned c = 0; c < 3; ++c) {
                std::size_t i = (static_cast<std::size_t>(y) * a.width + x) * 3 + c;
                if (a.rgb[i] != b.rgb[i]) return true;
            }
        }
    }
    return false;
}

// The text of the message line, its 57 cells at (10, 79) read back against
// the screen font: black glyphs on the message box's grey ('?' for a cell
// that is neither).
inline std::string message_line(const Image& img) {
    auto rgb = [&](unsigned x, unsigned y) {
        std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 3;
        return (img.rgb[i] << 16) | (img.rgb[i + 1] << 8) | img.rgb[i + 2];
    };
    if (img.width != 640) return "";
    const unsigned paper = rgb(6, 78);  // inside the box's frame, filled grey
    auto font = pc::font_8x16();
    std::string out;
    for (unsigned cell = 0; cell < 57; ++cell) {
        std::uint8_t rows[16] = {};
        bool colours_ok = true;
        for (unsigned r = 0; r < 16; ++r) {
            for (unsigned i = 0; i < 8; ++i) {
                unsigned c = rgb(10 + 8 * cell + i, 79 + r);
                if (c == 0)
                    rows[r] = static_cast<std::uint8_t>(rows[r] | (0x80 >> i));
                else if (c != paper)
                    colours_ok = false;
            }
        }
        char found = '?';
        for (int code = 32; colours_ok && code < 127 && found == '?'; ++code) {
            if (std::equal(rows, rows + 16, font.begin() + code * 16))
                found = static_cast<char>(code);
        }
        out += found;
    }
    return out;
}

inline std::string padded_to_57(std::string s) {
    s.resize(57, ' ');
    return s;
}

// The test's folder, named as DOS names it: the player keeps DOS paths
// (its directory, the playlist's), and an aliased name (LONGNA~1) could
// stand for another folder once tests running beside it add theirs.
class DosNamedDir {
  public:
    DosNamedDir() {
        path_ = std::filesystem::path(::testing::TempDir()) / ("Z" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~DosNamedDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    DosNamedDir(const DosNamedDir&) = delete;
    DosNamedDir& operator=(const DosNamedDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

class ZeltanE2eTest : public ::testing::Test {
  protected:
    // Writes the script; env with the settings that run it and trace it.
    std::map<std::string, std::string> scripted(const std::string& script,
                                                std::map<std::string, std::string> env = {}) {
        write_file(dir_.path() / "script.txt", script);
        env["ZELTAN_SCRIPT"] = (dir_.path() / "script.txt").string();
        env["ZELTAN_TRACE"] = (dir_.path() / "trace.txt").string();
        return env;
    }
    RunResult run(const std::vector<std::string>& args, const std::string& script,
                  std::map<std::string, std::string> env = {}) {
        env = scripted(script, std::move(env));
        if (!env.count("ZELTAN_TIMEOUT")) env["ZELTAN_TIMEOUT"] = "120";
        return run_program(ZELTAN_PATH, args, env, dir_.path());
    }
    void song(const std::string& name, const std::vector<Bytes>& tracks) {
        write_file(dir_.path() / name, smf(tracks));
    }
    std::vector<TraceLine> trace() const { return read_trace(dir_.path() / "trace.txt"); }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(dir_.path() / name);
    }
    // Files of the test folder that the player must not leave behind: its
    // playlist, its track files and the record of the files it made.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            std::string n = e.path().filename().string();
            if (n == "SONGS.LST" || n.rfind("TRACK", 0) == 0 || n.rfind("TRK", 0) == 0 ||
                n == kRecord)
                out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The record of the files a run made, in its start folder.
    static constexpr const char* kRecord = ".zeltan-files";
    // A file as a run cut short left it: made, and named in its record.
    void left_by_a_killed_run(const std::string& name, const std::string& text) {
        const std::filesystem::path record = dir_.path() / kRecord;
        if (!exists(kRecord)) write_file(record, "zeltan created files 1\n");
        write_file(dir_.path() / name, text);
        struct stat st {};
        ASSERT_EQ(::stat((dir_.path() / name).c_str(), &st), 0);
        std::ofstream(record, std::ios::app)
            << st.st_dev << ' ' << st.st_ino << ' ' << name << '\n';
    }
    DosNamedDir dir_;
};

// Every marked song of the folder as the playlist: L, S (all), Enter.
inline const char* const kPlayAll = "@0.5 key l\n+0.3 key s\n+0.3 key Enter\n";

}  // namespace zeltan_e2e
