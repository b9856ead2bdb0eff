// The playlist: SONGS.LST in the working directory, a sequence of 13-byte
// records, each a file name as the directory search gave it, left-aligned,
// blank-padded to 12 bytes, and a 00h. No header, no trailer. The count of
// valid records and the directory the songs lie in are not in the file:
// the file selector holds them (playlist_count and directory_text).
#pragma once

#include "ui/file_selector.h"

inline constexpr const char* kPlaylistFile = "SONGS.LST";
inline constexpr int kPlaylistRecordBytes = 13;
inline constexpr int kPlaylistPathBytes = 80;

// Sets the count to 0; when confirmed, writes every marked file of the list
// to SONGS.LST and counts them. Releases the whole list either way. -1 when
// SONGS.LST could not be opened for writing (the playlist is then empty, as
// after a cancel), else 0.
int playlist_write(FileSelector* fs, int confirmed);
// Record n as a full path: the directory text, a backslash unless it ends
// with one, and the record's 12 characters with their blank padding. -1
// when n is not below the count or SONGS.LST cannot be read, else 0.
int playlist_read_entry(FileSelector* fs, int n, char path[kPlaylistPathBytes]);
// The path without its trailing blanks, for a file system on which they
// would be part of the name: the opener strips them before opening.
void playlist_strip_blanks(char* path);
