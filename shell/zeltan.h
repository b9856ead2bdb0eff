// main of the player: the command line, the start-up that prepares the
// program map, the song store, the main window and the output device, and
// the shut-down that puts the machine back and prints the closing line.
//
// Command line: zeltan DEVICE XMS [IRQ] [INSTRUMENTS_LAYOUT_FILE]
//   DEVICE  0 Sound Blaster MIDI, 1 FM, 2 speaker, 3 MPU-401 (leading digits)
//   XMS     low byte nonzero: keep songs in extended memory when a driver has some
//   argv[3] the IRQ when shorter than 3 characters with a value below 16,
//           else the instrument map file; argv[4] (only with exactly four
//           arguments) takes the other role. An IRQ argument without a map
//           file name makes INST.DAT the map file.
// A DEVICE outside 0..3 or an interrupt line above 7 (the second interrupt
// controller is not served) is refused like missing arguments: the usage
// text and status 2.
#pragma once

#include <cstdint>

#include "pc/pc.h"

inline constexpr int kTitleLength = 45;
inline constexpr int kProgramDirectoryBytes = 80;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoWindow = 1;
inline constexpr int kNoIrqArgument = -1;

// The usage text, byte for byte as printed.
extern const char kUsageText[];

// The program file's drive and directory ("C:\SOUND" for C:\SOUND\X.EXE).
extern char program_directory[kProgramDirectoryBytes];
// The command interpreter of the DOS shell (a far-heap copy of COMSPEC, or
// "COMMAND.COM"); nullptr before start-up.
extern char* comspec_path;
// The card's interrupt line (7 for the Sound Blaster, 2 for the MPU-401 by
// default) and the vector 8 + line saved at start-up.
extern std::uint16_t card_irq;
extern pc::Isr card_saved_vector;

// What the command line asks for.
struct CommandLine {
    std::uint16_t device;
    std::uint8_t xms;
    int irq;               // kNoIrqArgument when none was given
    const char* map_file;  // nullptr: identity map, no file read
};

// Puts the start-up module's state back to its start values.
void zeltan_reset();

// 1 with *out filled when the command line can be used, 0 when the usage
// text is due (fewer than two arguments, an unknown device, an IRQ above 7).
int command_line_parse(int argc, char** argv, CommandLine* out);

// Makes program_directory the current drive and directory (after a DOS
// shell, at shut-down).
void program_directory_enter();

// The title, unscrambled into out (45 characters and a 0).
void title_decode(char out[kTitleLength + 1]);

// "\n\rThank you for using " and the title, each character rolling up from
// a space in 10 ms steps on a terminal (printed at once into a file or a
// pipe, or when `rolling` is 0), then "\n". A key pressed meanwhile (read
// and dropped) or the end of the run shows the rest of the title at once.
void closing_line_print(const char* title, int rolling);

// The program: returns 2 after the usage text, 1 when the main window
// cannot be made; otherwise ends through pc::exit(0).
int zeltan_main(int argc, char** argv);
