/*
 * Shows incoming MIDI notes on the piano, meters, dial and lamps until the user leaves.
 * live_play_run() loops over the input ring, the animations, the mouse buttons and the keyboard.
 * Each byte it takes goes to live_play_handle_byte(), which pulls the rest of a note message from
 * the same ring through next_data_byte(). Mouse presses are turned into key codes, so they share
 * the keyboard's path into octave_channel_key(). A leave request clears keep_going, whether it
 * comes in the main loop or in the middle of a message.
 */
#include "play/live_play.h"

#include <cstdio>

#include "devices/port_wait.h"
#include "devices/speaker.h"
#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "pc/pc.h"
#include "play/keyboard.h"
#include "play/sequencer.h"

namespace {

constexpr std::uint8_t kFirstRealTime = 0xF8;
constexpr std::uint8_t kStatusBit = 0x80;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kLowerCase = 0x20;
constexpr std::uint8_t kKeyEsc = 0x1B;
constexpr int kLampAnimatePasses = 300;
constexpr int kLastChannel = 15;
constexpr int kLastOctave = 10;
// Input status register 1 of the VGA: bit 3 is set during vertical retrace.
constexpr std::uint16_t kInputStatus1 = 0x3DA;
constexpr std::uint8_t kVerticalRetrace = 0x08;
// INT 16h: function 01h looks at the next key without taking it (ZF set: none).
constexpr int kBiosKeyboardInt = 0x16;
constexpr std::uint8_t kPeekKey = 0x01;

// Field positions of the OCTAVE and CHANNEL values.
constexpr int kOctaveX = 299, kOctaveY = 349;
constexpr int kChannelX = 306, kChannelY = 371;

// Esc or 'i' waiting in the keyboard buffer: taken, and 1.
int leave_key_waiting() {
    pc::Regs r;
    r.set_ah(kPeekKey);
    pc::int86(kBiosKeyboardInt, r);
    if (r.zero()) return 0;
    std::uint8_t ascii = r.al();
    // Setting bit 20h folds 'I' (49h) into 'i' (69h). Other keys stay in the buffer for the main
    // loop to read.
    if (ascii != kKeyEsc && (ascii | kLowerCase) != 'i') return 0;
    key_read();
    return 1;
}

// The next ring byte that is not a real-time byte, waiting at most 100 ms of
// machine time for each. 1 with *byte, or 0 when the wait ran out or the user
// asked to leave (then state->keep_going is cleared).
int next_data_byte(LivePlayState* state, std::uint8_t* byte) {
    for (;;) {
        // The clock restarts for each byte, real-time ones included: an F8h that arrives after 90
        // ms opens a fresh wait of 100 ms.
        PortWaitClock clock;
        port_wait_clock_start(&clock);
        while (midi_in_head == midi_in_tail) {
            if (leave_key_waiting()) {
                state->keep_going = 0;
                return 0;
            }
            // Running out of time leaves keep_going set, so the caller drops the partial message
            // and the run goes on.
            if (port_wait_clock_elapsed(&clock) >= kLiveDataWaitClocks) return 0;
            pc::relax();
        }
        std::uint8_t b = midi_in_ring[midi_in_tail];
        midi_in_tail =
            static_cast<std::uint16_t>(midi_in_tail + 1 == kMidiInRingSize ? 0 : midi_in_tail + 1);
        if (b >= kFirstRealTime) continue;
        *byte = b;
        return 1;
    }
}

// The cursor is hidden while the displays are redrawn, so every path through here must reach
// cursor_show().
void clear_displays(piano_keyboard* piano) {
    cursor_hide();
    piano_clear(piano);
    panel_meters_and_dial_reset();
    lamp_display_reset(&lamp_display);
    cursor_show();
}

// Valid for slots 0 to 3 only; the caller handles the last slot, which leaves the screen, before
// it gets here.
std::uint8_t slot_scan(int slot) {
    static constexpr std::uint8_t kScans[] = {kScanLeft, kScanUp, kScanRight, kScanDown};
    return kScans[slot];
}

}  // namespace

// Nothing to put back: the state of a run lives in a local of live_play_run() and starts zeroed
// each time.
void live_play_reset() {}

// Takes the first byte of a message and fetches the others itself. For 91h 3Ch 40h it reads note
// and velocity; if 3Ch 00h follows, the 3Ch is already the note under the saved status 91h, and
// only the velocity is fetched.
void live_play_handle_byte(LivePlayState* state, piano_keyboard* piano, std::uint8_t byte) {
    if (byte >= kFirstRealTime) return;
    std::uint8_t status;
    std::uint8_t note = 0;
    int explicit_status = (byte & kStatusBit) != 0;
    if (explicit_status) {
        // Running status comes back only after a complete note message. After B0h 07h 64h it
        // therefore stays off, and the two data bytes are skipped instead of being taken for
        // notes.
        state->running_status = 0;
        status = byte;
    } else {
        if (!state->running_status) return;
        status = state->saved_status;
        note = byte;
    }
    std::uint8_t kind = status & 0xF0;
    if (kind != kNoteOff && kind != kNoteOn) return;
    int ch = status & 0x0F;
    std::uint8_t velocity = 0;
    if (explicit_status) {
        if (!next_data_byte(state, &note)) return;
    }
    if (!next_data_byte(state, &velocity)) return;
    // A status byte where a data byte belongs ends this message unshown.
    if ((note & kStatusBit) != 0 || (velocity & kStatusBit) != 0) return;
    // The release velocity of a note-off is discarded, so 80h 3Ch 40h is shown like 90h 3Ch 00h.
    if (kind == kNoteOff) velocity = 0;
    // The piano shows the selected channel alone, while the lamps, dial and meters below follow
    // every channel.
    if (ch == selected_channel) {
        pointer_lock();
        piano_show_note(piano, note, velocity);
        pointer_unlock();
    }
    ShownLevels shown = note_levels_apply(&state->levels, ch, note, velocity);
    lamp_display_set_level(&lamp_display, shown.note_register, shown.register_level);
    if (needle_dial != nullptr) dial_set_target(needle_dial, shown.channel_level);
    panel_meter_set(ch, shown.channel_level);
    if (explicit_status) {
        state->running_status = 1;
        state->saved_status = status;
    }
}

void live_play_run(piano_keyboard* piano, PushButton* buttons, std::uint8_t* octave) {
    LivePlayState state{};
    state.keep_going = 1;
    // Equal indices mean an empty ring, so bytes received before the run are discarded.
    midi_in_tail = 0;
    midi_in_head = 0;
    int slot = 0;
    int passes = 0;
    // A latch of 1 means ready for a press. It drops to 0 when a button takes the press and
    // returns when the pointer button is released, so holding the button down triggers once.
    int latch = 1;
    int from_mouse = 0;
    PushButton* remembered = nullptr;
    while (state.keep_going) {
        // One button is tested per pass, so a press may need up to kLiveButtonSlots passes to be
        // noticed.
        slot = (slot + 1) % kLiveButtonSlots;
        if (midi_in_head != midi_in_tail) {
            std::uint8_t b = midi_in_ring[midi_in_tail];
            midi_in_tail = static_cast<std::uint16_t>(
                midi_in_tail + 1 == kMidiInRingSize ? 0 : midi_in_tail + 1);
            live_play_handle_byte(&state, piano, b);
            if (!state.keep_going) break;
        }
        // Meters and dial move only on passes that find the retrace bit set. The other passes are
        // counted, and every 300th of them animates the lamps.
        if (pc::inp(kInputStatus1) & kVerticalRetrace) {
            level_meter_update(&level_meter_a);
            level_meter_update(&level_meter_b);
            if (needle_dial != nullptr) dial_step(needle_dial);
        } else {
            passes = (passes + 1) % kLampAnimatePasses;
            if (passes == 0) lamp_display_animate(&lamp_display);
        }
        if (pointer_button_down) {
            if (latch && push_button_press(&buttons[kLiveButtonFirst + slot])) {
                from_mouse = 1;
                latch = 0;
                // The last slot is not remembered for release, because it ends the loop in this
                // same pass.
                if (slot != kLiveButtonSlots - 1) remembered = &buttons[kLiveButtonFirst + slot];
            }
        } else if (!latch) {
            if (remembered != nullptr) {
                push_button_set_state(remembered, kButtonUp);
                remembered = nullptr;
            }
            latch = 1;
        }
        if (key_waiting() || from_mouse) {
            std::uint16_t key;
            if (from_mouse) {
                // slot still names the pressed button, since from_mouse is set and used within one
                // pass. An arrow becomes a scan code in the high byte over a zero ASCII byte, the
                // form key_read() returns for extended keys. A key typed meanwhile waits for a
                // later pass.
                key = slot == kLiveButtonSlots - 1
                          ? std::uint16_t{'i'}
                          : static_cast<std::uint16_t>(slot_scan(slot) << 8);
            } else {
                key = key_read();
            }
            from_mouse = 0;
            auto ascii = static_cast<std::uint8_t>(key & 0xFF);
            if (ascii == 0) {
                octave_channel_key(piano, octave, static_cast<std::uint8_t>(key >> 8));
            } else if ((ascii | kLowerCase) == 'i') {
                state.keep_going = 0;
            } else if ((ascii | kLowerCase) == 'r') {
                clear_displays(piano);
                note_levels_clear_channels(&state.levels);
            }
        }
        pc::relax();
    }
    clear_displays(piano);
}

void octave_channel_key(piano_keyboard* piano, std::uint8_t* octave, std::uint8_t scan) {
    char text[8];
    switch (scan) {
        case kScanUp:
        case kScanDown: {
            cursor_hide();
            pointer_lock();
            // Keys lit so far belong to the old channel, and their note-offs will no longer reach
            // the piano once the selection changes.
            piano_clear(piano);
            pointer_unlock();
            int ch = selected_channel;
            if (scan == kScanUp) {
                // Channels are kept as 0 to 15 and shown as 1 to 16: going up from 15 wraps to 0,
                // printed as " 1".
                ch = ch >= kLastChannel ? 0 : ch + 1;
            } else {
                ch = ch <= 0 ? kLastChannel : ch - 1;
            }
            selected_channel = static_cast<std::uint16_t>(ch);
            std::snprintf(text, sizeof text, "%2d", ch + 1);
            draw_text(text, kChannelX, kChannelY, kColourValue, kColourBlack, WriteOp::replace);
            if (device_number == 2) speaker_off();
            cursor_show();
            break;
        }
        case kScanLeft:
        case kScanRight: {
            cursor_hide();
            int o = *octave;
            if (scan == kScanLeft) {
                o = o >= kLastOctave ? 0 : o + 1;
            } else {
                o = o <= 0 ? kLastOctave : o - 1;
            }
            *octave = static_cast<std::uint8_t>(o);
            // The stored octave runs from 0 to 10 and is shown one higher, so 0 prints as "C1 ";
            // the padding to two places wipes the second digit left by "C10" or "C11".
            std::snprintf(text, sizeof text, "C%-2d", o + 1);
            draw_text(text, kOctaveX, kOctaveY, kColourValue, kColourBlack, WriteOp::replace);
            piano_set_octave(piano, o);
            pointer_lock();
            piano_clear(piano);
            pointer_unlock();
            cursor_show();
            break;
        }
        default:
            break;
    }
}
