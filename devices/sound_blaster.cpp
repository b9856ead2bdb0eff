/*
 * Finds the DSP and moves MIDI bytes through it. sb_detect fills sb_ports by trying sb_dsp_reset
 * at one base after another, and the other DSP functions work from those ports, so it has to
 * succeed first. Output passes from sb_midi_write to sb_dsp_write; input is switched on by
 * sb_midi_input_start and fetched by sb_midi_in_byte. The irq functions stand apart and use none
 * of these ports.
 */
#include "devices/sound_blaster.h"

#include "devices/port_wait.h"
#include "pc/pc.h"
#include "shell/message_line.h"

SbPorts sb_ports{};

namespace {

constexpr std::uint16_t kResetOffset = 0x06;
constexpr std::uint16_t kReadDataOffset = 0x0A;
constexpr std::uint16_t kWriteOffset = 0x0C;
constexpr std::uint16_t kReadStatusOffset = 0x0E;
constexpr std::uint16_t kBaseStep = 0x10;
constexpr std::uint8_t kWriteBusy = 0x80;  // write port, bit 7: the DSP is busy

// The reset pulse is timed by reads of the FM status port, as the cards'
// documentation suggests (each ISA read takes about a microsecond).
constexpr std::uint16_t kFmStatusPort = 0x388;
constexpr int kResetDelayReads = 5;

constexpr std::uint16_t kPicMaskPort = 0x21;

constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kAllNotesOff = 0x7B;  // controller 123
constexpr int kChannels = 16;

}  // namespace

void sb_reset_state() {
    sb_ports = SbPorts{};
}

std::uint8_t sb_dsp_reset(std::uint8_t* answer) {
    pc::outp(sb_ports.reset, 1);
    for (int i = 0; i < kResetDelayReads; ++i) pc::inp(kFmStatusPort);
    pc::outp(sb_ports.reset, 0);
    int reads = 0;
    // The limit counts reads, not time. After 100 reads without AAh the last byte is handed back,
    // and the caller has to compare it.
    do {
        *answer = pc::inp(sb_ports.read_data);
        ++reads;
    } while (*answer != kSbResetAnswer && reads < kSbResetReads);
    return *answer;
}

int sb_detect() {
    std::uint8_t answer = 0;
    for (std::uint16_t base = kSbFirstBase; base <= kSbLastBase; base += kBaseStep) {
        // sb_dsp_reset takes its ports from sb_ports, so these two are set before each probe; the
        // other two wait for an answer. Base 220h gives 226h, 22Ah, 22Ch and 22Eh.
        sb_ports.reset = static_cast<std::uint16_t>(base + kResetOffset);
        sb_ports.read_data = static_cast<std::uint16_t>(base + kReadDataOffset);
        if (sb_dsp_reset(&answer) == kSbResetAnswer) {
            sb_ports.write = static_cast<std::uint16_t>(base + kWriteOffset);
            sb_ports.read_status = static_cast<std::uint16_t>(base + kReadStatusOffset);
            return 1;
        }
    }
    sb_ports.reset = 0;
    sb_ports.read_data = 0;
    message_line_show("Sound Blaster card not found !!");
    return 0;
}

int sb_dsp_write(std::uint8_t value) {
    if (port_wait_clear(sb_ports.write, kWriteBusy, kPortWaitByteLimit) == 0) return 0;
    pc::outp(sb_ports.write, value);
    return 1;
}

void sb_midi_write(std::uint8_t value) {
    // Without its command the byte would reach the DSP as a command itself.
    if (sb_dsp_write(kSbCommandMidiWrite) == 0) return;
    sb_dsp_write(value);
}

std::uint8_t sb_midi_input_start() {
    std::uint8_t answer = 0;
    if (sb_dsp_reset(&answer) != kSbResetAnswer) return answer;
    sb_dsp_write(kSbCommandMidiReadIrq);
    // The value is not used; the read itself acknowledges an interrupt the card may already have
    // raised.
    pc::inp(sb_ports.read_status);
    return pc::inp(sb_ports.read_data);
}

std::uint8_t sb_midi_in_byte() {
    std::uint8_t value = pc::inp(sb_ports.read_data);
    pc::inp(sb_ports.read_status);
    return value;
}

void sb_midi_all_notes_off() {
    for (int channel = 0; channel < kChannels; ++channel) {
        sb_midi_write(static_cast<std::uint8_t>(kControlChange + channel));
        sb_midi_write(kAllNotesOff);
        sb_midi_write(0x00);
    }
}

void irq_unmask(int line) {
    std::uint8_t mask = pc::inp(kPicMaskPort);
    if (line >= 0 && line < 8) mask = static_cast<std::uint8_t>(mask & ~(1u << line));
    pc::outp(kPicMaskPort, mask);
    pc::enable();
}

void irq_mask(int line) {
    // Keeps an interrupt handler from changing the mask between the read and the write. Interrupts
    // are on afterwards, even if the caller had them off.
    pc::disable();
    std::uint8_t mask = pc::inp(kPicMaskPort);
    if (line >= 0 && line < 8) mask = static_cast<std::uint8_t>(mask | (1u << line));
    pc::outp(kPicMaskPort, mask);
    pc::enable();
}
