// A small reader of format 0 Standard MIDI Files, for checking recordings:
// the header fields and every event of the one track with its absolute tick.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_pc {

struct SmfEvent {
    std::int64_t tick = 0;
    // The event as in the file after its delta time: a channel message in
    // full (running status resolved), F0h/F7h with their length-counted
    // data, FFh type data.
    std::uint8_t kind = 0;  // the status, F0h, F7h or FFh
    std::uint8_t meta_type = 0;
    std::vector<std::uint8_t> data;  // channel message: all its bytes
};

struct SmfFile {
    std::string error;  // empty when the file was read
    int format = -1;
    int tracks = 0;
    int division = 0;
    std::vector<SmfEvent> events;
    bool ended = false;  // the track ends with an end-of-track event at its length
};

inline SmfFile read_smf(const std::string& path) {
    SmfFile f;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    std::size_t p = 0;
    auto need = [&](std::size_t n) {
        if (p + n > b.size()) throw std::string("truncated at ") + std::to_string(p);
    };
    auto be = [&](int n) {
        need(static_cast<std::size_t>(n));
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | b[p++];
        return v;
    };
    auto varlen = [&] {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            need(1);
            std::uint8_t c = b[p++];
            v = v << 7 | (c & 0x7F);
            if (!(c & 0x80)) return v;
        }
        throw std::string("delta longer than four bytes");
    };
    auto bytes = [&](std::size_t n) {
        need(n);
        std::vector<std::uint8_t> v(b.begin() + p, b.begin() + p + n);
        p += n;
        return v;
    };
    try {
        if (be(4) != 0x4D546864 || be(4) != 6) throw std::string("no MThd header");
        f.format = int(be(2));
        f.tracks = int(be(2));
        f.division = int(be(2));
        if (be(4) != 0x4D54726B) throw std::string("no MTrk chunk");
        // The length is read before p is taken: p + be(4) would leave the
        // order of the two to the compiler.
        const std::size_t length = be(4);
        const std::size_t end = p + length;
        if (end != b.size()) throw std::string("track length does not match the file");
        std::int64_t tick = 0;
        std::uint8_t running = 0;
        while (p < end) {
            tick += varlen();
            SmfEvent e;
            e.tick = tick;
            need(1);
            std::uint8_t s = b[p];
            if (s == 0xFF) {
                ++p;
                e.kind = s;
                e.meta_type = b[p++];
                e.data = bytes(varlen());
                running = 0;
                if (e.meta_type == 0x2F) f.ended = p == end;
            } else if (s == 0xF0 || s == 0xF7) {
                ++p;
                e.kind = s;
                e.data = bytes(varlen());
                running = 0;
            } else {
                if (s & 0x80) {
                    running = s;
                    ++p;
                } else if (!running) {
                    throw std::string("data byte with no running status");
                }
                e.kind = running;
                std::uint8_t type = running & 0xF0;
                e.data = {running};
                auto rest = bytes(type == 0xC0 || type == 0xD0 ? 1 : 2);
                e.data.insert(e.data.end(), rest.begin(), rest.end());
            }
            f.events.push_back(std::move(e));
        }
    } catch (const std::string& why) {
        f.error = why;
    }
    return f;
}

}  // namespace testing_pc
