// The ZELTAN_* environment values as load_settings reads them: every line
// of the input is one variable (its first byte picks which, modulo their
// number; the rest is the value). Each error names a variable and what it
// accepts; accepted settings give a machine configuration with the values
// in range.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "host/settings/settings.h"

namespace fuzz {

void settings(const std::uint8_t* data, std::size_t size) {
    static const std::vector<host::SettingDoc> docs = host::setting_docs();
    std::map<std::string, std::string> env;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view line : split(text, '\n')) {
        if (line.empty()) continue;
        const auto& doc = docs[static_cast<unsigned char>(line[0]) % docs.size()];
        env[doc.name] = std::string(line.substr(1));
    }
    const host::LoadedSettings loaded =
        host::load_settings([&env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        });
    for (const std::string& e : loaded.errors)
        check(e.rfind("ZELTAN_", 0) == 0, "an error names its variable");
    if (!loaded.ok()) return;
    const pc::MachineConfig c = loaded.settings.machine_config();
    check(c.sb_irq >= 0 && c.sb_irq < 8 && c.mpu_irq >= 0 && c.mpu_irq < 8,
          "the cards' lines are lines of the PIC");
}

}  // namespace fuzz
