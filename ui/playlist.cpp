#include "ui/playlist.h"

#include <cstring>

#include "pc/dos/rtl.h"

int playlist_write(FileSelector* fs, int confirmed) {
    fs->playlist_count = 0;
    pc::File* f = confirmed != 0 ? pc::fopen(kPlaylistFile, "wb") : nullptr;
    ListEntry* e = fs->list_head;
    while (e != nullptr) {
        ListEntry* next = e->next;
        if (f != nullptr && e->kind == EntryKind::file && e->selected != 0) {
            ++fs->playlist_count;
            char record[kPlaylistRecordBytes];
            std::memcpy(record, e->name, kEntryNameChars);
            record[kEntryNameChars] = e->terminator;
            pc::fwrite(record, 1, kPlaylistRecordBytes, f);
        }
        pc::farfree(e);
        e = next;
    }
    fs->list_head = nullptr;
    fs->scroll_down_start = nullptr;
    fs->top_successor = nullptr;
    if (f == nullptr) return confirmed != 0 ? -1 : 0;
    pc::fclose(f);
    return 0;
}

int playlist_read_entry(FileSelector* fs, int n, char path[kPlaylistPathBytes]) {
    if (n < 0 || n >= fs->playlist_count) return -1;
    pc::File* f = pc::fopen(kPlaylistFile, "rb");
    if (f == nullptr) return -1;
    // A short read (a file cut by someone else) leaves the rest blank; the
    // record always ends in its NUL.
    char record[kPlaylistRecordBytes + 1] = {};
    pc::fseek(f, static_cast<long>(kPlaylistRecordBytes) * n, pc::kSeekSet);
    pc::fread(record, 1, kPlaylistRecordBytes, f);
    record[kPlaylistRecordBytes - 1] = '\0';
    pc::fclose(f);

    // The directory text is at most 66 characters (DOS gives at most 63
    // after the root); a longer one is cut so the path fits its 80 bytes.
    std::size_t dir = 0;
    while (dir < kPlaylistPathBytes - kPlaylistRecordBytes - 1 && fs->directory_text[dir] != '\0')
        ++dir;
    std::memcpy(path, fs->directory_text, dir);
    if (dir == 0 || path[dir - 1] != '\\') path[dir++] = '\\';
    std::size_t name = std::strlen(record);
    std::memcpy(path + dir, record, name + 1);
    return 0;
}

void playlist_strip_blanks(char* path) {
    std::size_t n = std::strlen(path);
    while (n > 0 && path[n - 1] == ' ') path[--n] = '\0';
}
