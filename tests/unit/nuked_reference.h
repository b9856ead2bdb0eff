// The reference FM core for the OPL2 tests and benchmarks: Nuked OPL3 (as
// shipped in AdPlug) in its OPL2-compatible mode, behind our FmCore.
//
// It outputs in the same units as ours with the same sign, so no gain is
// applied. The sample taken is the chip's right-hand mix sum, before its
// 16-bit clip: that sum is formed after every slot of the sample has run,
// while the left-hand one is formed midway and mixes channels 6-8 from the
// previous sample. In OPL2 mode both sides carry all nine channels.
#pragma once

#include <algorithm>
#include <memory>

extern "C" {
#include <adplug/nukedopl.h>
}

#include "pc/hw/fm_core.h"

namespace testing_pc {

class NukedReference final : public pc::FmCore {
  public:
    NukedReference() : chip_(std::make_unique<opl3_chip>()) { reset(); }
    void reset() override { OPL3_Reset(chip_.get(), pc::kOplNativeRate); }
    void write(std::uint8_t reg, std::uint8_t value) override {
        OPL3_WriteReg(chip_.get(), reg, value);
    }
    void generate(std::int16_t* out, std::size_t frames) override {
        Bit16s stereo[2];
        for (std::size_t i = 0; i < frames; ++i) {
            OPL3_Generate(chip_.get(), stereo);
            out[i] = static_cast<std::int16_t>(std::clamp(chip_->mixbuff[1], -32768, 32767));
        }
    }

  private:
    std::unique_ptr<opl3_chip> chip_;
};

}  // namespace testing_pc
