// Output device 0: the MIDI port of a Sound Blaster card, driven through the
// card's digital sound processor (DSP). MIDI bytes go out one DSP command 38h
// (MIDI write) each; MIDI input for live play comes in with command 31h (MIDI
// read, one interrupt per byte). Also the two mask operations on the master
// interrupt controller that both MIDI cards use for their input line.
//
// DSP ports, relative to the card's base (210h-260h are probed):
//   +06h reset, +0Ah read data, +0Ch write (bit 7 of a read: busy),
//   +0Eh read status (bit 7: a byte to read; any read acknowledges the
//   card's interrupt).
//
// Every wait on the busy bit gives up after 2 ms of machine time
// (port_wait.h): a byte the DSP does not take by then is dropped, so a stuck
// card cannot hold the timer interrupt.
#pragma once

#include <cstdint>

struct SbPorts {
    std::uint16_t reset;
    std::uint16_t read_data;
    std::uint16_t write;
    std::uint16_t read_status;
};

// All 0 until sb_detect finds a card.
extern SbPorts sb_ports;

inline constexpr std::uint8_t kSbResetAnswer = 0xAA;
inline constexpr std::uint8_t kSbCommandMidiWrite = 0x38;
inline constexpr std::uint8_t kSbCommandMidiReadIrq = 0x31;
inline constexpr std::uint16_t kSbFirstBase = 0x210;
inline constexpr std::uint16_t kSbLastBase = 0x260;
inline constexpr int kSbResetReads = 100;

// Puts the module's state back to its start values.
void sb_reset_state();

// Resets the DSP at the current reset and read-data ports; the last byte read
// goes to *answer and is returned (AAh: a DSP is there).
std::uint8_t sb_dsp_reset(std::uint8_t* answer);
// 1 with sb_ports set when a DSP answered at one of the bases; 0 after
// showing "Sound Blaster card not found !!".
int sb_detect();
// Waits (at most 2 ms) until the DSP is ready, then writes the byte: 1, or
// 0 when the byte was dropped.
int sb_dsp_write(std::uint8_t value);
// One MIDI byte out: command 38h, then the byte. When the command is
// dropped, the byte is dropped with it.
void sb_midi_write(std::uint8_t value);
// Puts the DSP in MIDI-read interrupt mode; returns the byte read after it
// (or the reset answer when the DSP did not answer AAh).
std::uint8_t sb_midi_input_start();
// The device access of the MIDI input interrupt: the received byte, with the
// card's interrupt acknowledged.
std::uint8_t sb_midi_in_byte();
// All Notes Off (controller 123) on channels 0..15.
void sb_midi_all_notes_off();

// Mask register of the master 8259 (lines 0..7; others leave it as it was).
void irq_unmask(int line);
void irq_mask(int line);
