// MIDI input through a card: the input's bytes (after byte 0, whose bit 0
// picks the MPU-401 rather than the Sound Blaster) arrive at the card's
// MIDI IN, ten times faster than the wire brings them (live play's waits
// for data bytes are busy loops of the emulated CPU: at the wire's pace they
// took most of the time); the card's interrupt routine puts them in the
// ring and live play reads them as it does on the panel (piano keyboard,
// meters, lamps, with the drawing of the fuzz build). After the last byte
// the user leaves with 'i', as live play allows even while it waits for a
// data byte. Every interrupt must be ended.
#include "devices/mpu.h"
#include "devices/sound_blaster.h"
#include "devices/speaker.h"
#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "pc/cpu/scheduler.h"
#include "pc/harness/key_names.h"
#include "pc/hw/keyboard.h"
#include "pc/hw/midi_port.h"
#include "pc/hw/mpu401.h"
#include "pc/hw/pic.h"
#include "pc/hw/sb_dsp.h"
#include "play/keyboard.h"
#include "play/live_play.h"
#include "play/panel.h"
#include "play/sequencer.h"
#include "ui/piano.h"

namespace fuzz {
namespace {

constexpr int kSbLine = 7;
constexpr int kMpuLine = 2;
// When the leave key comes, after the last byte.
constexpr pc::Time kByteGap = pc::MidiWire::kByteTime / 10;
constexpr pc::Time kAfterLast = pc::time_from_ms(1);

struct Panel {
    World world;
    piano_keyboard piano{};
    bool sb_found = false;
    bool mpu_found = false;

    Panel() {
        World::Use use(world);
        panel_reset();
        sequencer_reset();
        speaker_reset_state();
        live_play_reset();
        level_meter_create(&level_meter_a, 5, 322, 8);
        level_meter_create(&level_meter_b, 502, 322, 8);
        lamp_display_construct(&lamp_display, 10);
        lamp_display_create(&lamp_display, 486, 5);
        check(piano_create(&piano, 1, 479, 7, 12, 2, 0) == 0, "the piano keyboard is made");
        sb_found = sb_detect() == 1;
        mpu_found = mpu_init() != 0;
    }
};

}  // namespace

void midi_input(const std::uint8_t* data, std::size_t size) {
    static Panel panel;
    World::Use use(panel.world);
    pc::Machine& m = panel.world.machine();
    if (size == 0) return;
    const bool mpu = (data[0] & 1) != 0;
    check(mpu ? panel.mpu_found : panel.sb_found, "the card is found");
    const int line = mpu ? kMpuLine : kSbLine;
    pc::MidiPort* card = mpu ? static_cast<pc::MidiPort*>(m.mpu401()) : m.sb_dsp();

    midi_in_ring_clear();
    const pc::Isr saved = pc::getvect(8 + line);
    pc::setvect(8 + line, mpu ? midi_in_isr_mpu : midi_in_isr_sb);
    if (mpu) {
        mpu_drain_input();
    } else {
        sb_midi_input_start();
    }
    irq_unmask(line);

    const pc::Time start = m.now();
    for (std::size_t i = 1; i < size; ++i) {
        const std::uint8_t b = data[i];
        m.scheduler().schedule(start + static_cast<pc::Time>(i) * kByteGap, [&m, card, b] {
            m.note_work();
            card->receive(b);
        });
    }
    m.scheduler().schedule(start + static_cast<pc::Time>(size) * kByteGap + kAfterLast, [&m] {
        m.note_work();
        m.keyboard().send(pc::stroke_bytes(*pc::parse_key("i")));
    });
    LivePlayState state{};
    state.keep_going = 1;
    while (state.keep_going) {
        std::uint8_t b;
        if (midi_in_ring_read(&b)) live_play_handle_byte(&state, &panel.piano, b);
        if (key_waiting() && ((key_read() & 0xFF) | 0x20) == 'i') break;
        pc::relax();
    }
    while (key_waiting()) key_read();

    irq_mask(line);
    if (mpu) {
        mpu_drain_input();
    } else {
        sb_midi_input_start();  // the second start leaves the read mode
    }
    pc::setvect(8 + line, saved);
    check(m.pic().in_service() == 0, "every interrupt was ended");
    check(midi_in_head < kMidiInRingSize && midi_in_tail < kMidiInRingSize,
          "the ring stays in bounds");
    for (int ch = 0; ch < 16; ++ch)
        check(state.levels.channel_count[ch] >= 0, "no channel counts fewer than no notes");
}

}  // namespace fuzz
