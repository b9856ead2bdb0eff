// Screenshots: the screen as the VGA shows it, written as a PNG.
#pragma once

#include <filesystem>
#include <string>

namespace pc {
class Machine;
}

namespace host {

// A fresh name in dir: ZELTAN01.PNG, ZELTAN02.PNG, ... (never an existing
// file); empty when all 99 are taken.
std::filesystem::path next_screenshot_path(const std::filesystem::path& dir);

// Renders the machine's screen (CPU thread) and writes it to path.
bool save_screenshot(pc::Machine& m, const std::string& path, std::string& error);

}  // namespace host
