// The fuzz targets, each a function that runs one input and checks what
// the code under test made of it (fuzz::check ends the run on a fault).
// Every fuzz executable calls one of them from LLVMFuzzerTestOneInput; the
// unit tests run each over its seed corpus (fuzz/corpus/NAME) and its kept
// regression inputs (fuzz/regressions/NAME).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

using TargetFn = void (*)(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name;  // of the corpus and regressions folders and the executable (NAME_fuzz)
    TargetFn run;
};

void song(const std::uint8_t* data, std::size_t size);
void pointer_icon(const std::uint8_t* data, std::size_t size);
void patch_bank(const std::uint8_t* data, std::size_t size);
void program_map(const std::uint8_t* data, std::size_t size);
void instmap(const std::uint8_t* data, std::size_t size);
void playlist(const std::uint8_t* data, std::size_t size);
void track_merge(const std::uint8_t* data, std::size_t size);
void script(const std::uint8_t* data, std::size_t size);
void settings(const std::uint8_t* data, std::size_t size);
void terminal_keys(const std::uint8_t* data, std::size_t size);
void midi_stream(const std::uint8_t* data, std::size_t size);
void midi_input(const std::uint8_t* data, std::size_t size);
void dos_names(const std::uint8_t* data, std::size_t size);

inline constexpr Target kTargets[] = {
    {"song", song},
    {"pointer_icon", pointer_icon},
    {"patch_bank", patch_bank},
    {"program_map", program_map},
    {"instmap", instmap},
    {"playlist", playlist},
    {"track_merge", track_merge},
    {"script", script},
    {"settings", settings},
    {"terminal_keys", terminal_keys},
    {"midi_stream", midi_stream},
    {"midi_input", midi_input},
    {"dos_names", dos_names},
};

}  // namespace fuzz
