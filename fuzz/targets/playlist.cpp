// SONGS.LST as the player reads it back: every record of the count the
// file selector holds makes a path of under 80 bytes that starts with the
// playlist's directory, and the song opener's open of it (read-only)
// stays inside the PC's drives.
//
// Input: byte 0 the count (signed, divided by 4: each record opens the
// file again), byte 1 the length of the directory
// text, then the directory text, then SONGS.LST.
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "pc/dos/rtl.h"
#include "ui/playlist.h"

namespace fuzz {

void playlist(const std::uint8_t* data, std::size_t size) {
    static World w;
    World::Use use(w);
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const int count = static_cast<signed char>(in.empty() ? 0 : in[0]) / 4;
    in.remove_prefix(in.empty() ? 0 : 1);
    const std::size_t dir_bytes = in.empty() ? 0 : static_cast<unsigned char>(in[0]);
    in.remove_prefix(in.empty() ? 0 : 1);
    const std::string_view dir = in.substr(0, dir_bytes);
    in.remove_prefix(dir.size());
    w.scratch().write(kPlaylistFile, in);

    FileSelector fs{};
    fs.playlist_count = count;
    const std::size_t dir_kept =
        dir.size() < sizeof fs.directory_text - 1 ? dir.size() : sizeof fs.directory_text - 1;
    if (dir_kept > 0) std::memcpy(fs.directory_text, dir.data(), dir_kept);
    const std::size_t dir_text = std::strlen(fs.directory_text);
    for (int n = -1; n <= count + 1; ++n) {
        char path[kPlaylistPathBytes + 1];
        std::memset(path, 0x55, sizeof path);
        const int r = playlist_read_entry(&fs, n, path);
        const bool listed = n >= 0 && n < count;
        check(r == (listed ? 0 : -1), "a record of the count reads, no other");
        if (r != 0) continue;
        check(std::memchr(path, '\0', kPlaylistPathBytes) != nullptr,
              "the path ends within 80 bytes");
        const std::size_t kept =
            dir_text < kPlaylistPathBytes - 14 ? dir_text : kPlaylistPathBytes - 14;
        check(std::memcmp(path, fs.directory_text, kept) == 0,
              "the path starts with the directory");
        playlist_strip_blanks(path);
        if (pc::File* f = pc::fopen(path, "rb")) pc::fclose(f);
    }
}

}  // namespace fuzz
