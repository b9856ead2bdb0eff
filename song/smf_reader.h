// The Standard MIDI File reader: header and track chunks, variable-length
// quantities, running status, meta and system-exclusive events. Each track
// event comes back as an event kind (0..17) with the few values the song
// loader needs. Multi-byte numbers in the file are big-endian.
//
// Reads go through smf_stream, a buffered stream over a DOS file opened
// "rb": the bytes come from a 4 KB buffer refilled with pc::fread, as the
// DOS runtime's own stream buffer does, and its end-of-file indicator is set
// by the first read that finds no byte (as feof after fgetc). Reading past
// the end gives kSmfEof as data; every skip and every loop over a length
// from the file stops at the end of the file.
//
// Running status (a flag and the saved status byte) is shared by all tracks
// of all files for the whole run: channel messages turn it on, F0h and FFh
// events turn it off, F7h leaves it alone.
#pragma once

#include <cstdint>

#include "pc/dos/rtl.h"

inline constexpr int kSmfEof = -1;
inline constexpr int kSmfStreamBufferBytes = 4096;
inline constexpr int kSmfTextBytes = 80;  // the caller's text buffer: at most 79 characters
inline constexpr int kSmfMetaBytes = 6;   // the caller's meta data buffer

struct smf_stream {
    pc::File* file;
    std::uint32_t position;  // next byte in buffer
    std::uint32_t filled;    // bytes in buffer
    int eof;
    std::uint8_t buffer[kSmfStreamBufferBytes];
};

// Event kinds of smf_read_event.
enum smf_event_kind : int {
    EV_TEXT = 0,               // FF 01 len text
    EV_NOTICE = 1,             // FF 02 len text
    EV_TRACK_NAME = 2,         // FF 03 len text
    EV_INSTRUMENT_NAME = 3,    // FF 04 len text
    EV_TIME_SIGNATURE = 4,     // FF 58 n data
    EV_KEY_SIGNATURE = 5,      // FF 59 n data
    EV_TEMPO = 6,              // FF 51 n data (3: microseconds per quarter note)
    EV_END_OF_TRACK = 7,       // FF 2F 00
    EV_META_OTHER = 8,         // FF type len data (skipped)
    EV_SYSEX = 9,              // F0 or F7, len, data (skipped)
    EV_NOTE_OFF = 10,          // 8n kk vv, or 9n kk 00
    EV_NOTE_ON = 11,           // 9n kk vv, vv != 0
    EV_KEY_PRESSURE = 12,      // An kk vv
    EV_CONTROL_CHANGE = 13,    // Bn cc vv
    EV_PROGRAM_CHANGE = 14,    // Cn pp
    EV_CHANNEL_PRESSURE = 15,  // Dn vv
    EV_PITCH_BEND = 16,        // En ll hh
    EV_STRAY = 17,             // a data byte without running status, or F1..F6, F8..FE
};

struct smf_running_status {
    std::uint8_t on;
    std::uint8_t status;
};
extern smf_running_status smf_running;

// Puts the running status back to its start value (off, 0).
void smf_reset();

// The stream: open "rb" (1, or 0 when the file cannot be opened), close,
// one byte (kSmfEof at the end), the end-of-file indicator, and back to the
// start with the indicator cleared.
int smf_open(smf_stream* s, const char* path);
void smf_close(smf_stream* s);
int smf_getc(smf_stream* s);
int smf_eof(const smf_stream* s);
void smf_rewind(smf_stream* s);

int smf_match_tag(const char* tag, smf_stream* s);
std::uint32_t be32_from_bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
std::uint32_t smf_read_be32(smf_stream* s);
std::uint16_t smf_read_be16(smf_stream* s);
// Any number of bytes, until one with bit 7 clear or the end of the file;
// the value wraps at 32 bits.
std::uint32_t smf_read_vlq(smf_stream* s);

// 1, or 0 when the chunk is not "MThd", is shorter than 6 bytes, or the
// division cannot time the song (0, or SMPTE with a frame rate or ticks per
// frame of 0). Extra header bytes are skipped.
int smf_read_header(std::uint16_t* format, std::uint16_t* tracks, std::int16_t* division,
                    smf_stream* s);
// 1, or 0 when the chunk is not "MTrk".
int smf_read_track_header(std::uint32_t* length, smf_stream* s);
// Reads exactly one event. message gets status, data1, data2 in file order
// (data2 0 for two-byte messages); text and meta are written only for the
// kinds that carry them.
void smf_read_event(int* kind, char* text, std::uint8_t* message, std::uint32_t* delta,
                    std::uint8_t* meta, smf_stream* s);

// division > 0: ticks x tempo / (division x 1 000 000); division < 0 (SMPTE):
// ticks / (frames per second x ticks per frame), without the tempo. A
// division that cannot time anything (see smf_read_header) gives 0.
long double smf_ticks_to_seconds(std::uint32_t ticks, std::int16_t division, std::uint32_t tempo);
