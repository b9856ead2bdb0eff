// The interface of an FM synthesis core: plain chip state plus generate(),
// no I/O, so that the device on the bus can be given another core (a test
// peer, a faster or more exact one) without change.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// The OPL2's native sample rate: its 3.579 545 MHz master clock divided by 72
// (the chip computes its 18 operator slots in 4 clocks each).
inline constexpr int kOplNativeRate = 49716;

class FmCore {
  public:
    virtual ~FmCore() = default;
    // Back to the power-on state: all registers zero, all operators silent.
    virtual void reset() = 0;
    // One register write (index 00h-FFh), applied before the next sample.
    virtual void write(std::uint8_t reg, std::uint8_t value) = 0;
    // Renders `frames` samples at kOplNativeRate: the mono sum of the nine
    // channels in the chip's own linear units (one operator spans -4085..4084),
    // saturated to 16 bits, before any output-DAC modelling.
    virtual void generate(std::int16_t* out, std::size_t frames) = 0;
    // Every operator is silent (keyed off, its envelope at full
    // attenuation) and stays so until the next write: the output is no
    // more than the silent operators' -1 or 0. A core that cannot tell
    // says false.
    virtual bool at_rest() const { return false; }
};

}  // namespace pc
