// The event list of the loaded song, as the loader builds it and the
// sequencer plays it.
//
// song_event: one timed MIDI channel message, 13 bytes, no padding, little
// endian; the same layout in extended memory, in the temporary track files
// and at the start of each conventional-memory node:
//   +0  u8     track     track row 0..17 (tracks past the 18th share row 17)
//   +1  u32    time      absolute time in file ticks within its own track
//   +5  u16    delay[0]  sequencer ticks (127.447 a second) after the previous event
//   +7  u16    delay[1]  the same delay in ticks of the standard 18.2 Hz rate
//   +9  u8     length    2 for program change and channel pressure, else 3
//   +10 3 x u8 message   the message bytes stored last byte first
// Decoding: status = message[length - 1], data1 the byte before it, data2 =
// message[0] when length is 3, else 0.
//
// Conventional memory: a singly linked list of 17-byte event_nodes (the
// event and the far address of the next node, 0 at the end) allocated one by
// one from the far heap, headed by event_list_head. Extended memory: records
// 0 .. event_count - 1 of the XMS store (song/xms_store.h), reached only
// through xms_read_record and xms_write_record; current_xms_record holds the
// record most recently read or built.
//
// The tempo map: tempo_entry records from the far heap, in the order the
// tempo events were read; it lives only during one load.
#pragma once

#include <cstdint>

#include "pc/cpu/memory.h"
#include "pc/dos/rtl.h"

#pragma pack(push, 1)
struct song_event {
    std::uint8_t track;
    std::uint32_t time;
    std::uint16_t delay[2];
    std::uint8_t length;
    std::uint8_t message[3];
};

struct event_node {
    song_event event;
    pc::FarAddr next;  // 0000:0000 at the end of the list
};

struct tempo_entry {
    std::uint32_t time;   // absolute file ticks within the tempo event's track
    std::uint32_t tempo;  // microseconds per quarter note
    pc::FarAddr next;
};
#pragma pack(pop)

static_assert(sizeof(song_event) == 13);
static_assert(sizeof(event_node) == 17);
static_assert(sizeof(tempo_entry) == 12);

inline constexpr int kSongEventBytes = 13;

// Head of the conventional-memory event list; nullptr when no song is loaded.
extern event_node* event_list_head;
// Number of song events of the loaded song (the loader's counter meanwhile).
extern std::uint32_t event_count;
// The XMS record the loader builds and xms_read_record fills; while a song
// plays, the event the sequencer counts down to.
extern song_event current_xms_record;

// Puts the event list globals back to their start values (without freeing).
void song_event_reset();

// The node after n, or nullptr at the end of the list.
inline event_node* event_node_next(const event_node* n) {
    return n->next == 0 ? nullptr : static_cast<event_node*>(pc::far_pointer(n->next));
}
inline tempo_entry* tempo_entry_next(const tempo_entry* e) {
    return e->next == 0 ? nullptr : static_cast<tempo_entry*>(pc::far_pointer(e->next));
}

// The decoded message of an event.
inline std::uint8_t song_event_status(const song_event& e) {
    return e.message[e.length == 2 ? 1 : 2];
}
inline std::uint8_t song_event_data1(const song_event& e) {
    return e.message[e.length == 2 ? 0 : 1];
}
inline std::uint8_t song_event_data2(const song_event& e) {
    return e.length == 2 ? 0 : e.message[0];
}
