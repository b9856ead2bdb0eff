/*
 * Holds the one set of display records that the playback controller and live play share, and works
 * out what level a note message makes them show. note_levels_apply touches only the caller's own
 * NoteLevels and returns the levels; putting them on the meters and lamps is left to the caller.
 * The counts stay right only while note-ons and note-offs both pass through here, so a caller that
 * skips events has to clear them.
 */
#include "play/panel.h"

#include <cstring>

level_meter level_meter_a{};
level_meter level_meter_b{};
NeedleDial* needle_dial = nullptr;
LampDisplay lamp_display{};

namespace {

constexpr int kFirstMiddleNote = 43;
constexpr int kFirstHighNote = 86;
constexpr int kChannelsPerMeter = 8;

}  // namespace

void panel_reset() {
    level_meter_a = level_meter{};
    level_meter_b = level_meter{};
    needle_dial = nullptr;
    lamp_display = LampDisplay{};
}

int note_register(int note) {
    if (note < kFirstMiddleNote) return 0;
    if (note < kFirstHighNote) return 1;
    return 2;
}

ShownLevels note_levels_apply(NoteLevels* levels, int channel, int note, int velocity) {
    ShownLevels shown{};
    int r = note_register(note);
    auto v = static_cast<std::uint8_t>(velocity);
    shown.note_register = r;
    shown.register_level = v;
    shown.channel_level = v;
    if (v == 0) {
        // A note-off without a counted note-on leaves the count at 0 rather than below it, and 0
        // is shown. With note-ons of 100 and then 60 in one register, the first release shows 60
        // and the second 0.
        if (levels->register_count[r] != 0) {
            --levels->register_count[r];
            if (levels->register_count[r] > 0) shown.register_level = levels->register_level[r];
        }
        if (levels->channel_count[channel] != 0) {
            --levels->channel_count[channel];
            if (levels->channel_count[channel] > 0)
                shown.channel_level = levels->channel_level[channel];
        }
    } else {
        ++levels->register_count[r];
        levels->register_level[r] = v;
        ++levels->channel_count[channel];
        levels->channel_level[channel] = v;
    }
    return shown;
}

void note_levels_clear_channels(NoteLevels* levels) {
    std::memset(levels->channel_count, 0, sizeof levels->channel_count);
    std::memset(levels->channel_level, 0, sizeof levels->channel_level);
}

void note_levels_clear_registers(NoteLevels* levels) {
    std::memset(levels->register_count, 0, sizeof levels->register_count);
    std::memset(levels->register_level, 0, sizeof levels->register_level);
}

void panel_meter_set(int channel, int level) {
    if (channel < kChannelsPerMeter) {
        level_meter_set(&level_meter_a, level, channel);
    } else {
        level_meter_set(&level_meter_b, level, channel - kChannelsPerMeter);
    }
}

void panel_meters_and_dial_reset() {
    level_meter_reset(&level_meter_a);
    level_meter_reset(&level_meter_b);
    if (needle_dial != nullptr) dial_reset(needle_dial);
}
