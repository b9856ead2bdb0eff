// The song loader: one Standard MIDI File into the event list the sequencer
// plays, every channel message of every track merged in playing order, each
// with its delay in sequencer ticks. While it reads it fills the song part of
// the main window (file format, song name, track names, tempo).
//
// Conventional memory: the events go into the linked list of
// song/song_event.h, kept in time order as the tracks are read; an insert
// cursor makes each insertion walk forward from the previous one of the same
// track. Extended memory: a first pass counts the events for the XMS block;
// a song with one track with events is written straight into the store,
// otherwise each track goes into a temporary file (numbered from 1 in the
// order the tracks store their first event, 13 bytes a record; see
// track_file_name) and the files are merged into the store in time order,
// equal times going to the lower-numbered file. No temporary file outlives a
// load.
//
// Every data byte of a stored channel message is below 128: a byte of 128 or
// more (a damaged file, or one read out of step) is kept modulo 128, so the
// MIDI devices never take it for a status byte and the panel, the FM and
// the speaker see the same values as they do.
//
// Timing: each event's time from the start of the song is worked out exactly
// (the first tempo-map entry's tempo from the start; at most one tempo-map
// entry taken per event, in the order the tempo events were read), and
// delay[0] is the difference of that time in sequencer ticks (127.447 a
// second), rounded to nearest, from the previous event's; delay[1] likewise
// at the standard rate (127.447 / 7 a second). Rounding therefore never
// accumulates. A gap longer than 65535 ticks gets 65535.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/dos/rtl.h"
#include "song/song_event.h"

// Results of song_load.
inline constexpr int kSongLoaded = 0;
inline constexpr int kSongOutOfMemory = 1;
inline constexpr int kSongCannotOpen = 2;
inline constexpr int kSongBadHeader = 3;
inline constexpr int kSongNoXmsMemory = 4;
inline constexpr int kSongNoXmsBuffer = 5;
inline constexpr int kSongTempFile = 6;

inline constexpr int kSongRows = 18;
inline constexpr std::uint32_t kDefaultTempo = 500000;  // 120 quarter notes a minute
// 7 x 1 193 180 / 65 535: the timer at divisor 65535 / 7.
inline constexpr double kSequencerTicksPerSecond = 127.44731822690166;

// Temporary track files are written and read through a buffer of this many
// records, as the runtime's stream buffer would hold them, so that a record
// costs a DOS call only once a buffer.
inline constexpr std::uint32_t kTrackBufferRecords = 315;  // 4095 bytes

// One temporary track file being merged.
struct track_reader {
    std::uint32_t record_count;
    std::uint32_t records_read;
    std::uint8_t open;
    pc::File* file;
    song_event record;   // the record most recently read
    std::uint8_t valid;  // record is waiting to be merged
    // Records read ahead from the file and not yet taken.
    song_event* buffer;
    std::uint32_t buffered;
    std::uint32_t taken;
};
// Far heap taken by a reader: four double words, two bytes, a record and
// two far pointers.
inline constexpr std::uint32_t kTrackReaderDosBytes =
    4 * 4 + 2 + kSongEventBytes + 2 * pc::kFarPointerBytes;

// The name of temporary track file `number` (1 to 65535): "TRACK%d" below
// 1000, "TRK%05u" from 1000 on, so that every name is a distinct 8.3 name
// (DOS would cut "TRACK1000" to "TRACK100").
inline constexpr std::size_t kTrackFileNameBytes = 9;
void track_file_name(char* name, std::size_t size, std::uint32_t number);

// Puts the loader's state back to its start values (without freeing).
void song_loader_reset();

// Loads path: 0 loaded, 1 out of memory, 2 cannot open, 3 bad header, 4 no
// XMS block, 5 no XMS window buffer, 6 a temporary track file failed (not
// created, not written whole or not closed, or not opened for the merge). rows
// gets the number of track rows used (at most 18), channels the number of
// distinct MIDI channels. ipc nonzero leaves program changes out.
int song_load(const char* path, std::uint16_t* rows, std::uint8_t* channels, int ipc);
// Frees the loaded song (the XMS block and buffer, or every node).
void song_free();

int event_list_insert(const std::uint8_t* message, std::uint32_t time, std::uint8_t track,
                      std::uint8_t length, int first);
// Stores one event in the XMS block, or buffers it for its temporary track
// file: 0, or -1 when writing the buffer out failed (the disk full).
int event_store_xms(const std::uint8_t* message, std::uint32_t time, std::uint8_t track,
                    std::uint8_t length, std::uint32_t tracks_with_events, pc::File* file);
// Writes out what event_store_xms holds for file; called before closing it.
// 0, or -1 when the file took fewer records than it was given.
int track_file_flush();
int merge_track_files(std::uint32_t n);

int tempo_map_append(tempo_entry** head, std::uint32_t tempo, std::uint32_t time);
void tempo_map_free(tempo_entry** head);

// Nearest integer, halves away from zero; saturates at the 32-bit limits.
std::int32_t round_nearest(double x);

void track_reader_init(track_reader* r);
int track_reader_open(track_reader* r, const char* name);
int track_reader_next(track_reader* r);
void track_reader_close(track_reader* r);
