// Screenshots: a Frame of the emulated VGA as an RGB PNG file.
#pragma once

#include <string>

#include "pc/hw/vga.h"

namespace host {

// Writes the frame's pixels as an 8-bit RGB PNG. On failure returns false
// and says why in `error` (and leaves no partial file behind).
bool write_png(const std::string& path, const pc::Frame& frame, std::string& error);

}  // namespace host
