// Live play: the front panel as a monitor of the notes arriving at the
// card's MIDI input (Sound Blaster or MPU-401), read from the input ring the
// card's interrupt routine fills. Note-on and note-off messages, with
// running status, are shown like a playing song: the selected channel on the
// piano keyboard, every channel on the level meters, the registers on the
// lamps, the last level on the needle dial. Nothing is sent anywhere.
//
// Also the octave and channel keys, which work in the command loop, during
// playback and in live play.
//
// The data bytes of a note message are waited for at most 100 ms of machine
// time each (a sender that stops in the middle of a message cannot hold the
// panel); the message is then dropped. Esc or 'i' pressed during that wait
// leaves live play.
#pragma once

#include <cstdint>

#include "play/panel.h"
#include "ui/piano.h"
#include "ui/push_button.h"

// Scan codes of the octave and channel keys (arrow keys).
inline constexpr std::uint8_t kScanLeft = 0x4B;   // octave up
inline constexpr std::uint8_t kScanUp = 0x48;     // channel up
inline constexpr std::uint8_t kScanRight = 0x4D;  // octave down
inline constexpr std::uint8_t kScanDown = 0x50;   // channel down
inline constexpr int kOctaves = 11;               // 0..10, shown as C1..C11
inline constexpr int kLiveButtonFirst = 27;       // buttons 27..31 are polled
inline constexpr int kLiveButtonSlots = 5;
// 100 ms in input clocks of the 8253 (1 193 182 Hz).
inline constexpr std::uint32_t kLiveDataWaitClocks = 119318;

// The parser's state across bytes and what it has counted.
struct LivePlayState {
    std::uint8_t running_status;  // 1: a data byte starts a message with saved_status
    std::uint8_t saved_status;
    std::uint8_t keep_going;
    NoteLevels levels;
};

// Puts the module's state back to its start values.
void live_play_reset();

// Handles one byte taken from the ring, reading the rest of a note message
// from the ring. Clears state->keep_going when the user leaves during the
// wait for a data byte.
void live_play_handle_byte(LivePlayState* state, piano_keyboard* piano, std::uint8_t byte);

// Runs live play until 'i' or button 31.
void live_play_run(piano_keyboard* piano, PushButton* buttons, std::uint8_t* octave);

// One octave or channel key (scan code); any other scan code does nothing.
void octave_channel_key(piano_keyboard* piano, std::uint8_t* octave, std::uint8_t scan);
