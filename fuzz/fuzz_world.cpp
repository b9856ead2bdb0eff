/*
 * Gives each fuzz target its surroundings: a temporary folder, an emulated PC built on it, and a
 * check that aborts. World makes its Scratch first, points the machine's drives at that folder and
 * then builds the machine. Targets put input files there with Scratch::write and look at what is
 * left through exists and names.
 */
#include "fuzz/fuzz_world.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzz {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

Scratch::Scratch() {
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::string pattern = (tmp / "zeltan_fuzz.XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
    check(::mkdtemp(pattern.data()) != nullptr, "the scratch folder can be made");
    root_ = pattern;
}

Scratch::~Scratch() {
    // With an error code remove_all reports a failed removal without throwing, which a destructor
    // must not do.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

void Scratch::write(const std::string& name, std::string_view bytes) const {
    // The stream is a temporary, so the file is closed when this statement ends.
    std::ofstream(root_ / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Scratch::write(const std::string& name, const std::uint8_t* data, std::size_t size) const {
    write(name, std::string_view(reinterpret_cast<const char*>(data), size));
}

bool Scratch::exists(const std::string& name) const {
    std::error_code ec;
    return std::filesystem::exists(root_ / name, ec);
}

std::vector<std::string> Scratch::names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root_))
        out.push_back(e.path().filename().string());
    return out;
}

void Scratch::clear() const {
    for (const auto& e : std::filesystem::directory_iterator(root_)) {
        std::error_code ec;
        std::filesystem::remove_all(e.path(), ec);
    }
}

World::World(void (*adjust)(pc::MachineConfig&)) {
    pc::MachineConfig c;
    c.drive_roots = {};
    c.drive_roots[2] = scratch_.root().string();
    c.drive_roots[3] = scratch_.root().string();
    c.start_directory = scratch_.root().string();
    // Runs after the defaults are set, so it can override them, and before the machine reads them.
    if (adjust != nullptr) adjust(c);
    machine_ = std::make_unique<pc::Machine>(c);
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    for (;;) {
        std::size_t at = text.find(sep);
        out.push_back(text.substr(0, at));
        // Must come before the prefix is removed: npos + 1 wraps to 0 and the loop would never
        // end. "a,,b" gives "a", "", "b"; empty text gives one empty piece.
        if (at == std::string_view::npos) return out;
        text.remove_prefix(at + 1);
    }
}

}  // namespace fuzz
