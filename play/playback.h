// The playback controller: plays one loaded song. It starts the timer
// sequencer, then runs the front panel while the song plays: it follows the
// sequencer one event per pass to animate the piano keyboard, the meters,
// the lamps, the dial, the track indicators and the position bar, and
// answers the keys and buttons (pause, slow, fast, load, quit, DOS shell,
// stop, restart, next, track mutes, seeking, octave and channel). At the
// end it removes the sequencer and puts the panel at rest.
//
// The display reads its own copy of each event. With the song in extended
// memory the copy is read through the XMS store with interrupts held off,
// so the timer routine, which reads its records through the same store
// window, never finds the window moved in the middle of a read.
#pragma once

#include <cstdint>

#include "gfx/screen_save.h"
#include "ui/displays.h"
#include "ui/file_selector.h"
#include "ui/meters.h"
#include "ui/piano.h"
#include "ui/push_button.h"

// Results.
inline constexpr int kPlaybackEnded = 0;
inline constexpr int kPlaybackQuit = 1;
inline constexpr int kPlaybackStopped = 2;

// Buttons of the main window the controller uses.
inline constexpr int kButtonSlow = 18;
inline constexpr int kButtonPause = 19;
inline constexpr int kButtonFast = 20;
inline constexpr int kButtonLoad = 21;
inline constexpr int kButtonQuit = 22;
inline constexpr int kButtonDos = 23;
inline constexpr int kButtonStop = 24;
inline constexpr int kButtonRestart = 25;
inline constexpr int kButtonNext = 26;
inline constexpr int kButtonLive = 31;
inline constexpr int kControlButtons = 13;  // buttons 18..30
inline constexpr int kMainButtons = 32;
inline constexpr int kLagResync = 32;

// Puts the module's state back to its start values.
void playback_reset();

int playback_run(piano_keyboard* piano, const char* comspec, PushButton* buttons,
                 std::uint16_t rows, std::uint8_t* octave, FileSelector* selector,
                 int* playlist_index, std::uint8_t channels, ScreenSave* save,
                 track_indicator* indicators, std::uint8_t* play_flag, PositionBar* bar);
