// instmap, the instrument mapping program: a full-screen editor, on the
// 80x50 text screen, of the 128-byte map file (INST.DAT by default) that
// tells the player which program to send for each of the 128 MIDI
// programs. Each program is shown with its name from INST.TXT beside a
// field holding the number (1-128) sent in its place.
#pragma once

// Entries per screen column, and the number of entries.
inline constexpr int kInstmapRows = 43;
inline constexpr int kInstmapEntries = 128;
// The longest map file name taken: a DOS path of 79 characters.
inline constexpr int kInstmapMaxName = 79;

// The program: instmap [map file]. Returns 1 after a start-up error or a
// failed save, else 0.
int instmap_main(int argc, char** argv);

// Puts the program's state back to its start values (no file name, every
// value empty), so that the program can run again in the same process.
void instmap_reset();

// The entry (1-128) the editing moves to from entry after the field
// editor returned key (see field_editor.h): Down and Enter the next,
// Up the previous, PgDn and Tab the same row of the next column, PgUp the
// same row of the previous column, wrapping round; another key stays,
// except that it takes entry 128 back to 1.
int instmap_next_entry(int entry, int key);
