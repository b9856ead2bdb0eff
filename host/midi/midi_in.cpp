/*
 * Passes one batch of MIDI bytes to both cards, skipping either one that the machine lacks.
 */
#include "host/midi/midi_in.h"

#include "pc/hw/mpu401.h"
#include "pc/hw/sb_dsp.h"
#include "pc/machine.h"

namespace host {

void deliver_midi_input(pc::Machine& m, const std::vector<std::uint8_t>& bytes) {
    if (pc::SbDsp* sb = m.sb_dsp()) sb->receive(bytes);
    if (pc::Mpu401* mpu = m.mpu401()) mpu->receive(bytes);
}

}  // namespace host
