/*
 * Finds a free numbered file name and writes the machine's rendered screen as a PNG.
 */
#include "host/display/screenshot.h"

#include <cstdio>

#include "host/display/png_writer.h"
#include "pc/hw/vga.h"
#include "pc/machine.h"

namespace host {

std::filesystem::path next_screenshot_path(const std::filesystem::path& dir) {
    std::error_code ec;
    for (int n = 1; n <= 99; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "ZELTAN%02d.PNG", n);
        std::filesystem::path p = dir / name;
        // A failed check also counts as free; the write that follows then reports the trouble.
        if (!std::filesystem::exists(p, ec)) return p;
    }
    return {};
}

bool save_screenshot(pc::Machine& m, const std::string& path, std::string& error) {
    return write_png(path, m.vga().render(), error);
}

}  // namespace host
