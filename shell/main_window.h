// The main window: the 640 x 480 front panel, its objects, and the command
// loop that runs while no song plays. The loop polls the keyboard and the
// mouse, turns button clicks into the keys they stand for, and walks the
// playlist, loading each song and handing it to the playback controller.
//
// The command buttons are polled one per pass (slot = pass mod 11 picks
// button 21 + slot), so a click is taken on the pass whose slot is the
// button under the pointer.
#pragma once

#include <cstdint>

#include "gfx/screen_save.h"
#include "ui/check_box.h"
#include "ui/displays.h"
#include "ui/file_selector.h"
#include "ui/meters.h"
#include "ui/piano.h"
#include "ui/push_button.h"

inline constexpr int kCommandSlots = 11;
inline constexpr int kFirstCommandButton = 21;
inline constexpr int kSongNameBytes = 80;
inline constexpr int kFileNameCells = 48;
inline constexpr int kStartOctave = 2;
inline constexpr int kPanelLimitX2 = 631;  // the pointer stays above the piano keyboard
inline constexpr int kPanelLimitY2 = 375;

// The objects main creates (far heap) and the command loop uses.
extern piano_keyboard* main_piano;
extern FileSelector* main_file_selector;
extern ScreenSave* main_screen_save;
extern PushButton* main_buttons;                // 32
extern track_indicator* main_track_indicators;  // 18
extern CheckBox loop_box;
extern CheckBox ipc_box;
extern PositionBar position_bar;
// Nonzero while song_load runs (the shut-down after a close request then
// removes the temporary track files it may have left).
extern std::uint8_t song_load_running;

// Puts the module's state back to its start values (without freeing).
void main_window_reset();

// The message of a song loader result 1..6 ("" for others).
const char* load_error_message(int code);

// Start-up: the piano keyboard, the file selector and the screen-save
// records. 0, or 1 when the far heap has no room for them.
int main_window_create_objects();
// The panel background, the meters, the piano keyboard, the dial, the track
// rows and the 32 buttons with their first draw. 0, or 1 when an object
// cannot be created.
int main_window_draw_panel();
// The rest: frames, title, fields, labels, check boxes, position bar, lamp
// display, message box.
void main_window_draw_rest(const char* title);
// Releases every object (what exists of them).
void main_window_destroy();

// Runs until the quit command or the playback controller's quit.
void command_loop_run();
