/*
 * Plays the loaded song from the timer interrupt and collects incoming MIDI bytes for live play.
 * The four timer routines are one shared frame, timer_tick, given a different send function: a
 * tick lowers countdown, and at zero the current event goes out and the next is fetched, from the
 * linked list or the XMS store as xms_in_use says. sequencer_install sets position, device, vector
 * and rate before it raises playing; sequencer_remove lowers playing and waits for sequencer_busy
 * before it touches the timer or the device.
 */
#include "play/sequencer.h"

#include "devices/fm.h"
#include "devices/mpu.h"
#include "devices/port_wait.h"
#include "devices/sound_blaster.h"
#include "devices/speaker.h"
#include "shell/program_state.h"
#include "song/xms_store.h"

std::uint16_t playing = 0;
std::uint16_t sequencer_busy = 0;
// Starting at 1 makes the first tick deliver event 0 at once; that event's own delay is never
// counted.
std::uint16_t countdown = 1;
std::uint32_t event_index = 0;
event_node* current_node = nullptr;
std::uint16_t delay_select = 0;
std::uint8_t chain_every_tick = 0;
std::uint16_t chain_counter[kTimerRoutines] = {kChainEvery, kChainEvery, kChainEvery, kChainEvery};
// Only the value 1 lets a track sound. Events whose track number is 18 or higher have no entry
// here and are not delivered.
std::uint8_t track_active[kTrackRows] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
std::uint8_t midi_in_ring[kMidiInRingSize];
std::uint16_t midi_in_head = 0;
std::uint16_t midi_in_tail = 0;
pc::Isr timer_saved_int8 = nullptr;
int (*sequencer_xms_read)(std::uint32_t index, song_event* destination) = xms_read_record;

namespace {

constexpr int kTimerVector = 8;
constexpr std::uint16_t kPitChannel0 = 0x40;
constexpr std::uint16_t kPitControl = 0x43;
// Channel 0, low byte then high byte, mode 3 (square wave), binary count.
constexpr std::uint8_t kChannel0SquareWave = 0x36;
constexpr std::uint16_t kPicCommandPort = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;  // non-specific EOI

enum Routine : int { kRoutineSbMidi = 0, kRoutineFm = 1, kRoutineSpeaker = 2, kRoutineMpu = 3 };

// The event at event_index, or nullptr when there is none to look at.
const song_event* current_event() {
    if (xms_in_use != 0) return &current_xms_record;
    return current_node == nullptr ? nullptr : &current_node->event;
}

// In list mode the index is not looked at: the list moves on by one node, so calls must follow the
// events one by one. The XMS store can fetch whichever record is asked for.
void make_current(std::uint32_t index) {
    if (xms_in_use != 0) {
        if (sequencer_xms_read != nullptr) sequencer_xms_read(index, &current_xms_record);
    } else if (current_node != nullptr) {
        current_node = event_node_next(current_node);
    }
}

void send_bytes(const song_event& e, void (*write)(std::uint8_t)) {
    // Stored last byte first: message[length - 1] is the status byte.
    for (int i = e.length - 1; i >= 0; --i) write(e.message[i]);
}

void deliver_sb_midi(const song_event& e) {
    send_bytes(e, sb_midi_write);
}
void deliver_mpu(const song_event& e) {
    send_bytes(e, mpu_write);
}
void deliver_fm(const song_event& e) {
    fm_event(song_event_status(e), song_event_data1(e), song_event_data2(e));
}
void deliver_speaker(const song_event& e) {
    speaker_event(song_event_status(e), song_event_data1(e), song_event_data2(e));
}

// The frame every timer routine shares; they differ in how an event goes out.
void timer_tick(void (*deliver)(const song_event&), std::uint16_t& chain) {
    // Raised before playing is read, so once the foreground has cleared playing and sees 0 here,
    // no tick is still sending events.
    sequencer_busy = 1;
    if (playing != 0) {
        --countdown;
        // Delays of 0 keep the loop going: with following delays 0, 0 and 14, two more events
        // leave in this tick and the third waits 14 ticks. After the last event countdown wraps
        // from 0 to 65535 on the next tick, and the index test stops anything more from being
        // sent.
        while (countdown == 0 && event_index < event_count) {
            const song_event* e = current_event();
            if (e == nullptr) break;
            // A muted track's event is consumed in its time slot all the same.
            if (e->track < kTrackRows && track_active[e->track] == 1) deliver(*e);
            ++event_index;
            if (event_index < event_count) {
                make_current(event_index);
                e = current_event();
                if (e == nullptr) break;
                countdown = e->delay[delay_select != 0 ? 1 : 0];
            }
        }
    }
    pc::enable();
    sequencer_busy = 0;
    bool chained = false;
    if (chain_every_tick != 0) {
        chained = true;
    } else if (--chain == 0) {
        chain = kChainEvery;
        chained = true;
    }
    // The saved handler is left to end the interrupt itself, so the end-of-interrupt command goes
    // out here only when it is not called.
    if (chained && timer_saved_int8 != nullptr)
        pc::chain(timer_saved_int8);
    else
        pc::outp(kPicCommandPort, kEndOfInterrupt);
}

void ring_put(std::uint8_t byte) {
    if (byte == kActiveSensing) return;
    midi_in_ring[midi_in_head] = byte;
    // The byte is stored before the head moves, and the wrap is worked out in a local, so the
    // reader never sees an unfilled place or a head of 200.
    std::uint16_t next = static_cast<std::uint16_t>(midi_in_head + 1);
    midi_in_head = next == kMidiInRingSize ? 0 : next;
}

}  // namespace

// Sets variables only; the timer rate and the INT 8 vector stay as they are.
void sequencer_reset() {
    playing = 0;
    sequencer_busy = 0;
    countdown = 1;
    event_index = 0;
    current_node = nullptr;
    delay_select = 0;
    chain_every_tick = 0;
    for (std::uint16_t& c : chain_counter) c = kChainEvery;
    for (std::uint8_t& t : track_active) t = 1;
    for (std::uint8_t& b : midi_in_ring) b = 0;
    midi_in_head = 0;
    midi_in_tail = 0;
    timer_saved_int8 = nullptr;
    sequencer_xms_read = xms_read_record;
}

void timer_set_rate(unsigned n) {
    if (n == 0) n = 1;
    auto divisor = static_cast<std::uint16_t>(kStandardDivisor / n);
    pc::outp(kPitControl, kChannel0SquareWave);
    // The chip expects the low byte first: 9362 is 2492h, sent as 92h and then 24h.
    pc::outp(kPitChannel0, static_cast<std::uint8_t>(divisor));
    pc::outp(kPitChannel0, static_cast<std::uint8_t>(divisor >> 8));
    port_wait_set_timer_divisor(divisor);
}

void sequencer_select_delay(std::uint16_t select) {
    select = select != 0 ? 1 : 0;
    const std::uint16_t was = delay_select != 0 ? 1 : 0;
    if (select != was) {
        std::uint32_t left = countdown;
        if (select == 1) {
            // Adding 3 before dividing by 7 rounds to nearest: 10 ticks left become 1, 11 become
            // 2. With 3 or fewer the result is 0 and is raised to 1, because a 0 would wrap on the
            // next tick.
            left = (left + kFastRate / 2) / kFastRate;
            if (left == 0) left = 1;
        } else {
            left *= kFastRate;
            if (left > 0xFFFF) left = 0xFFFF;
        }
        countdown = static_cast<std::uint16_t>(left);
    }
    delay_select = select;
}

void timer_isr_sb_midi() {
    timer_tick(deliver_sb_midi, chain_counter[kRoutineSbMidi]);
}
void timer_isr_fm() {
    timer_tick(deliver_fm, chain_counter[kRoutineFm]);
}
void timer_isr_speaker() {
    timer_tick(deliver_speaker, chain_counter[kRoutineSpeaker]);
}
void timer_isr_mpu() {
    timer_tick(deliver_mpu, chain_counter[kRoutineMpu]);
}

pc::Isr timer_isr_for_device(unsigned device) {
    switch (device) {
        case kRoutineSbMidi:
            return timer_isr_sb_midi;
        case kRoutineFm:
            return timer_isr_fm;
        case kRoutineSpeaker:
            return timer_isr_speaker;
        case kRoutineMpu:
            return timer_isr_mpu;
        default:
            return nullptr;
    }
}

void midi_in_isr_sb() {
    ring_put(sb_midi_in_byte());
    pc::outp(kPicCommandPort, kEndOfInterrupt);
}

void midi_in_isr_mpu() {
    ring_put(mpu_in_byte());
    pc::outp(kPicCommandPort, kEndOfInterrupt);
}

void midi_in_ring_clear() {
    midi_in_head = 0;
    midi_in_tail = 0;
}

int midi_in_ring_read(std::uint8_t* byte) {
    // Equal positions mean nothing to read, and *byte is then left unchanged.
    if (midi_in_tail == midi_in_head) return 0;
    *byte = midi_in_ring[midi_in_tail];
    std::uint16_t next = static_cast<std::uint16_t>(midi_in_tail + 1);
    midi_in_tail = next == kMidiInRingSize ? 0 : next;
    return 1;
}

void sequencer_install() {
    event_index = 0;
    if (xms_in_use != 0) {
        // A song of no events has no record 0 (its block has no window).
        if (sequencer_xms_read != nullptr && event_count != 0)
            sequencer_xms_read(0, &current_xms_record);
    } else {
        current_node = event_list_head;
    }
    output_silence();
    if (device_number == kRoutineMpu) mpu_drain_input();
    pc::Isr routine = timer_isr_for_device(device_number);
    if (routine != nullptr) pc::setvect(kTimerVector, routine);
    timer_set_rate(kFastRate);
    countdown = 1;
    // Raised last: ticks that arrive earlier deliver nothing and leave countdown alone.
    playing = 1;
}

void sequencer_remove() {
    current_node = nullptr;
    chain_every_tick = 0;
    delay_select = 0;
    playing = 0;
    while (sequencer_busy != 0) pc::relax();
    timer_set_rate(kStandardRate);
    pc::setvect(kTimerVector, timer_saved_int8);
    // Silencing comes after the vector is back, so no later tick can start a note again.
    output_silence();
}
