// Program-wide state that the start-up prepares and the other subsystems
// read: the program map applied to program changes and whether songs are
// kept in extended memory.
//
// The instrument map file (INST.DAT, written by the mapping tool): at most
// 128 bytes, no header. Byte i holds, plus 1, the program sent in place of
// program i (a stored 1 means program 0, a stored 128 means program 127).
// Any other byte names no program: the mapping tool saves 0 for every entry
// the user never set in a new file, and that entry stays the identity.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kProgramCount = 128;

// Entry i is the program number sent for program i.
extern std::array<std::uint8_t, kProgramCount> program_map;
// Nonzero: songs are stored in extended memory through the XMS store.
extern std::uint8_t xms_in_use;

// Puts the state back to its start values: identity map, no XMS.
void program_state_reset();

// Fills program_map with the identity.
void program_map_identity();

// Reads an instrument map file into program_map: each byte 1..128 minus 1;
// an entry whose byte is outside 1..128 is set to the identity. Entries past
// the end of a file shorter than 128 bytes keep what they held (the identity
// after program_map_identity). Returns 1 when the file opened, 0 when it did
// not (the map is then left alone).
int program_map_read(const char* path);
