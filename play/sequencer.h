// The timer-interrupt sequencer: plays the event list from INT 8. While a
// song plays, channel 0 of the system timer runs at seven times its standard
// rate (divisor 65535 / 7 = 9362, about 127.45 ticks a second) and INT 8
// points at the timer routine of the output device. Every tick the routine
// counts down the current event's delay and delivers every event that has
// become due, in list order, within that one interrupt; every seventh tick
// (or every tick, with chain_every_tick) it calls the saved INT 8 handler so
// the BIOS clock keeps its pace, and otherwise ends the interrupt itself.
//
// Also the MIDI input ring: the input routines of the Sound Blaster and the
// MPU-401 put every received byte except active sensing (FEh) into a
// 200-byte ring that live play reads. One writer (the routine, midi_in_head)
// and one reader (midi_in_tail); no overflow test: when 200 bytes wait unread
// the head meets the tail and the ring reads as empty.
//
// The foreground changes event_index, the current event and countdown only
// while playing is 0, and waits for sequencer_busy to read 0 before it
// silences the device or removes the routine.
#pragma once

#include <cstdint>

#include "pc/pc.h"
#include "song/song_event.h"

inline constexpr int kTrackRows = 18;
inline constexpr int kMidiInRingSize = 200;
inline constexpr int kTimerRoutines = 4;
inline constexpr std::uint16_t kChainEvery = 7;
inline constexpr unsigned kFastRate = 7;
inline constexpr unsigned kStandardRate = 1;
inline constexpr std::uint16_t kStandardDivisor = 65535;
inline constexpr std::uint8_t kActiveSensing = 0xFE;

// Sequencer state shared by the timer routine and the foreground.
extern std::uint16_t playing;
extern std::uint16_t sequencer_busy;
extern std::uint16_t countdown;
extern std::uint32_t event_index;
extern event_node* current_node;
extern std::uint16_t delay_select;
extern std::uint8_t chain_every_tick;
// One per timer routine, by device number.
extern std::uint16_t chain_counter[kTimerRoutines];
extern std::uint8_t track_active[kTrackRows];
extern std::uint8_t midi_in_ring[kMidiInRingSize];
extern std::uint16_t midi_in_head;
extern std::uint16_t midi_in_tail;
// The INT 8 handler the timer routines chain to, saved at start-up.
extern pc::Isr timer_saved_int8;
// How the routine fetches record `index` of the XMS store into the current
// XMS record when songs are kept in extended memory: the store's
// xms_read_record from the start (and after sequencer_reset); a test may put
// a stand-in here. The result is not looked at.
extern int (*sequencer_xms_read)(std::uint32_t index, song_event* destination);

// Puts the module's state back to its start values.
void sequencer_reset();

// Programs timer channel 0 for n times the standard rate (divisor 65535 / n).
void timer_set_rate(unsigned n);

// Chooses the delay field the routine counts (0: delay[0], fast-rate ticks;
// 1: delay[1], standard-rate ticks) and converts what is left of the
// current event's countdown into ticks of the new field, so that the event
// still comes at its time: divided by 7, rounded to nearest and at least 1,
// going to delay[1]; multiplied by 7 (at most 65535) coming back. countdown
// thus always counts in the units of delay_select, also when the field
// changes in the middle of an event's wait (the file selector and the DOS
// shell, where the song goes on at the standard rate, and fast mode).
// The caller holds interrupts off around it, and around a change of rate
// that goes with it, so that no tick counts a countdown of the other field.
void sequencer_select_delay(std::uint16_t select);

// INT 8 routines, by device: 0 Sound Blaster MIDI, 1 FM, 2 speaker, 3 MPU-401.
void timer_isr_sb_midi();
void timer_isr_fm();
void timer_isr_speaker();
void timer_isr_mpu();
// The routine of a device number (nullptr for an unknown one).
pc::Isr timer_isr_for_device(unsigned device);

// Input routines for vector 8 + the card's interrupt line.
void midi_in_isr_sb();
void midi_in_isr_mpu();
// Both ring positions back to 0 (before each use of the ring).
void midi_in_ring_clear();
// The next unread byte of the ring into *byte: 1, or 0 when it reads empty.
int midi_in_ring_read(std::uint8_t* byte);

// Starts the song from its first event on the current device: first event
// current, output silenced, the device's routine on INT 8 (the MPU-401's
// input emptied first), timer at the fast rate, countdown 1, playing 1.
void sequencer_install();
// Stops it: current_node null, chain_every_tick 0, delay_select 0, playing 0;
// waits for the routine to leave its event section; timer at the standard
// rate; the saved INT 8 vector back; output silenced.
void sequencer_remove();
