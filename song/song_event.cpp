/*
 * Holds the loaded song's shared state; its reset frees no nodes.
 */
#include "song/song_event.h"

event_node* event_list_head = nullptr;
std::uint32_t event_count = 0;
song_event current_xms_record{};

void song_event_reset() {
    event_list_head = nullptr;
    event_count = 0;
    current_xms_record = song_event{};
}
