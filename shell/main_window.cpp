/*
 * Builds the front panel and runs the program between songs. The objects are allocated first, then
 * main_window_draw_panel and main_window_draw_rest create and draw what is on the panel, and only
 * then can command_loop_run use it. Each pass of the loop turns a key or a finished click into a
 * command for dispatch, which records its effect in the Loop state; play_list then loads and plays
 * playlist entries while the play flag is set. playback_run receives pointers to the play flag,
 * playlist index and octave, so what happens during a song carries over into the loop.
 */
#include "shell/main_window.h"

#include <cstdio>
#include <cstring>

#include "devices/mpu.h"
#include "devices/sound_blaster.h"
#include "devices/speaker.h"
#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"
#include "play/keyboard.h"
#include "play/live_play.h"
#include "play/panel.h"
#include "play/playback.h"
#include "play/sequencer.h"
#include "shell/message_line.h"
#include "shell/zeltan.h"
#include "song/song_loader.h"
#include "ui/playlist.h"

piano_keyboard* main_piano = nullptr;
FileSelector* main_file_selector = nullptr;
ScreenSave* main_screen_save = nullptr;
PushButton* main_buttons = nullptr;
track_indicator* main_track_indicators = nullptr;
CheckBox loop_box{};
CheckBox ipc_box{};
PositionBar position_bar{};
std::uint8_t song_load_running = 0;

namespace {

constexpr int kDeviceSbMidi = 0;
constexpr int kDeviceMpu = 3;
constexpr int kSelectorX = 140, kSelectorY = 100, kSelectorRows = 14;
constexpr int kPianoOctaves = 7, kPianoKeySize = 12;
constexpr int kMeterRise = 8;
constexpr int kDialRadius = 40, kDialStep = 2;
constexpr std::uint8_t kLowerCase = 0x20;
// Index of 'i' in kSlotKeys, which is button 21 + 10 = 31, live play.
constexpr int kLiveSlot = 10;
constexpr std::uint8_t kRed[3] = {63, 0, 0};
constexpr int kRedRegister = 5;
// The file name field and where its text goes; inside its double frame.
constexpr int kFileNameField[4] = {87, 5, 479, 24};
constexpr int kFileNameX = 91, kFileNameY = 7;
constexpr int kFieldFrame = 2;

// Entry i of kButtons becomes button 18 + i, so the order of the table has to agree with the
// button numbers in play/playback.h and with kSlotKeys.
struct ButtonLayout {
    std::int16_t x1, y1, x2, y2;
    const char* label;
    std::uint8_t double_edge;
};

// Buttons 18..31: transport, LOAD, QUIT, DOS, stop, restart, next, the
// octave and channel arrows and live play. Labels are screen font codes.
constexpr ButtonLayout kButtons[] = {
    {377, 358, 414, 390, "\x7C\x7C\x10", 0},  // 18 slow
    {418, 358, 455, 390, "\x7C\x7C", 0},      // 19 pause
    {459, 358, 496, 390, "\x10\x10", 0},      // 20 fast
    {489, 52, 532, 75, "LOAD", 0},            // 21
    {536, 52, 580, 75, "QUIT", 0},            // 22
    {584, 52, 627, 75, "DOS", 0},             // 23
    {377, 322, 414, 354, "\xFE", 0},          // 24 stop
    {418, 322, 455, 354, "\x10", 0},          // 25 restart
    {459, 322, 496, 354, "\x10\x10\x7C", 0},  // 26 next
    {334, 343, 351, 365, "\x18", 1},          // 27 octave up
    {334, 368, 351, 390, "\x18", 1},          // 28 channel up
    {354, 343, 371, 365, "\x19", 1},          // 29 octave down
    {354, 368, 371, 390, "\x19", 1},          // 30 channel down
    {600, 79, 627, 99, "\x09\x1B", 0},        // 31 live play
};

// The key of each command slot: ASCII, or a scan code in the high byte.
constexpr std::uint16_t kSlotKeys[kCommandSlots] = {
    'l', ';', 'd', 's', 'r', ' ', kScanLeft << 8, kScanUp << 8, kScanRight << 8, kScanDown << 8,
    'i'};

void text(const char* s, int x, int y, int fg, int bg) {
    draw_text(s, x, y, fg, bg, WriteOp::replace);
}

// Dark edge first and light edge second, the reverse of the frame around the whole panel, so the
// field looks pressed in.
void sunken_field(int x1, int y1, int x2, int y2) {
    fill_box(x1, y1, x2, y2, kColourBlack);
    draw_frame3d(x1, y1, x2, y2, kColourDarkEdge, kColourLightEdge, 1);
}

void label_box(int x1, int y1, int x2, int y2, const char* s, int tx, int ty) {
    draw_rect(x1, y1, x2, y2, kColourDarkEdge);
    text(s, tx, ty, kColourBlack, kColourPanel);
}

// Holds the caller until the mouse button is up, so that one press is not taken again on the next
// pass.
void wait_button_release() {
    while (pointer_button_down) pc::relax();
}

// The command loop's state.
struct Loop {
    std::uint8_t running = 1;
    // Though it starts at 1, the first pass clears it because loop is 0, so nothing plays until a
    // command asks for it.
    std::uint8_t play = 1;
    std::uint8_t loop = 0;
    std::uint8_t ipc = 0;
    int playlist_index = 0;
    int no_song = 1;
    // Set by a finished click; command then holds the key it stands for until a pass with the
    // mouse button up dispatches it.
    int from_button = 0;
    unsigned slot_counter = 0;
    // The two rearm flags let a check box change once per press; they are set again when the mouse
    // button is up.
    int loop_rearm = 1;
    int ipc_rearm = 1;
    char song_name[kSongNameBytes] = {};
    // Result of the latest song_load. It is kept because an entry with the same path as the song
    // before is not loaded again.
    int last_result = 0;
    std::uint16_t rows = 0;
    std::uint8_t channels = 0;
    std::uint8_t octave = kStartOctave;
    std::uint16_t command = 0;
};

// Setting no_song forces a fresh load next time, even though song_name still holds the same path.
void release_song(Loop& l) {
    song_free();
    free_memory_show();
    l.no_song = 1;
}

void dos_shell() {
    cursor_hide();
    // The picture has to be kept before text mode replaces it. If it cannot be saved, the shell is
    // not started at all.
    if (screen_save(main_screen_save, 0, 0, kScreenWidth, kScreenHeight) != 0) {
        cursor_show();
        return;
    }
    screen_set_text_mode();
    // The keyboard filter is off only while the DOS shell runs, and is back before the panel is
    // rebuilt.
    keyboard_filter_remove();
    int ran = pc::spawnl(pc::kPWait, comspec_path, comspec_path, nullptr);
    keyboard_filter_install();
    screen_set_graphics_mode();
    // The palette stays blank while the picture is copied back, so the panel appears complete
    // instead of piece by piece.
    palette_blank();
    screen_restore(main_screen_save);
    palette_restore();
    lamp_display_reset(&lamp_display);
    palette_set(kRedRegister, 1, kRed);
    // The mode changes and programs run from the shell may have disturbed the mouse driver, so
    // handler and limits are given to it again.
    pointer_set_handler(kMouseAllEvents, pointer_event_handler);
    pointer_set_limits(0, 0, kPanelLimitX2, kPanelLimitY2);
    // The user may have changed the current directory in the shell.
    program_directory_enter();
    cursor_show();
    if (ran < 0) message_line_show(kShellErrorText);
}

void live_play(Loop& l, int from_key) {
    PushButton* live = &main_buttons[kButtonLive];
    // A click has already drawn the button down in mouse_down; a key has not.
    if (from_key) push_button_set_state(live, kButtonDown);
    wait_button_release();
    int vector = 8 + card_irq;
    // Other devices have no MIDI input here: for them live play ends at once and the button just
    // comes up again.
    if (device_number == kDeviceSbMidi || device_number == kDeviceMpu) {
        int sb = device_number == kDeviceSbMidi;
        // The ring is emptied and the vector set before the line is unmasked, so the first
        // interrupt finds its routine in place and no bytes from an earlier session are read.
        midi_in_ring_clear();
        pc::setvect(vector, sb ? midi_in_isr_sb : midi_in_isr_mpu);
        irq_unmask(card_irq);
        if (sb) {
            sb_midi_input_start();
        } else {
            mpu_drain_input();
        }
        live_play_run(main_piano, main_buttons, &l.octave);
        if (sb) {
            sb_midi_input_start();
        } else {
            mpu_drain_input();
        }
        // Masked before the vector goes back, so no card interrupt reaches the saved handler
        // through a line that live play opened.
        irq_mask(card_irq);
        pc::setvect(vector, card_saved_vector);
    }
    wait_button_release();
    // Up again however live play was left (also after a click on it when it
    // was entered with the key, and after the key when it was entered by a
    // click, which would otherwise leave it drawn down).
    push_button_set_state(live, kButtonUp);
}

void dispatch(Loop& l, std::uint16_t key, int from_button) {
    // The low byte is ASCII and the high byte the scan code. A low byte of 0 marks a key without a
    // character, such as the arrows; button 30 is slot 9 and sends kScanDown << 8, which takes
    // this path too.
    auto ascii = static_cast<std::uint8_t>(key & 0xFF);
    if (ascii == 0) {
        octave_channel_key(main_piano, &l.octave, static_cast<std::uint8_t>(key >> 8));
        return;
    }
    // Setting bit 20h makes capitals match the small letters. Space and ';' already have the bit,
    // and Escape (1Bh) turns into ';' (3Bh), so it quits as well.
    switch (ascii | kLowerCase) {
        case 'l': {
            int chosen = file_selector_run(main_file_selector, main_screen_save);
            // Tested first, because any other nonzero result counts as a choice and starts the
            // list from its first entry.
            if (chosen == kSelectorPlaylistError) {
                message_line_show(kPlaylistErrorText);
            } else if (chosen) {
                l.playlist_index = 0;
                l.play = 1;
            }
        }
            // Outside the braces so that it runs after every outcome of the selector, also when
            // nothing was chosen.
            pointer_set_limits(0, 0, kPanelLimitX2, kPanelLimitY2);
            break;
        case ';':
            l.running = 0;
            break;
        case 'd':
            dos_shell();
            break;
        case ' ':
        case 'r':
            l.playlist_index = 0;
            l.play = 1;
            break;
        case 'o':
            check_box_toggle(&loop_box, &l.loop, 1);
            break;
        case 'g':
            check_box_toggle(&ipc_box, &l.ipc, 1);
            // The setting is an argument of song_load, so a song loaded under the old value is
            // dropped and the next play loads it anew.
            if (!l.no_song) release_song(l);
            break;
        case 'i':
            live_play(l, !from_button);
            break;
        // The stop button's 's' ends up here, since no song is playing while this loop has
        // control.
        default:
            break;
    }
}

void mouse_down(Loop& l, unsigned slot) {
    if (l.loop_rearm) {
        check_box_toggle(&loop_box, &l.loop, 0);
        l.loop_rearm = 0;
    }
    if (l.ipc_rearm) {
        // The song is released only when the box really changed; a press elsewhere on the panel
        // leaves it loaded.
        if (check_box_toggle(&ipc_box, &l.ipc, 0) && !l.no_song) release_song(l);
        l.ipc_rearm = 0;
    }
    PushButton* b = &main_buttons[kFirstCommandButton + slot];
    if (push_button_press(b) && push_button_state(b) == kButtonDown) {
        wait_button_release();
        // After the release the button is tried a second time, and if that fails it is put up
        // again with no command. Live play skips this second try because live_play puts its own
        // button up at the end.
        if (slot == kLiveSlot || push_button_press(b)) {
            l.from_button = 1;
            l.command = kSlotKeys[slot];
        } else {
            push_button_set_state(b, kButtonUp);
        }
    }
}

void play_list(Loop& l) {
    char path[kPlaylistPathBytes];
    while (l.play && playlist_read_entry(main_file_selector, l.playlist_index, path) == 0) {
        // Advanced before playing, so while entry 0 plays the index already reads 1. playback_run
        // gets its address and may set it elsewhere before the next read.
        ++l.playlist_index;
        // Repeating the same file, as with a restart or a looped list of one song, uses the copy
        // in memory.
        if (l.no_song || std::strcmp(l.song_name, path) != 0) {
            if (!l.no_song) {
                song_free();
                free_memory_show();
            }
            std::snprintf(l.song_name, sizeof l.song_name, "%s", path);
            std::snprintf(message_buffer, sizeof message_buffer, "%s", path);
            // Cuts the shown name to 48 characters so it stays inside the field; song_name keeps
            // the longer path for the comparison above.
            message_buffer[kFileNameCells] = '\0';
            cursor_hide();
            // Cleared to its full width: a shorter path leaves nothing of
            // the one before.
            fill_box(kFileNameField[0] + kFieldFrame, kFileNameField[1] + kFieldFrame,
                     kFileNameField[2] - kFieldFrame, kFileNameField[3] - kFieldFrame,
                     kColourBlack);
            text(message_buffer, kFileNameX, kFileNameY, kColourValue, kColourBlack);
            cursor_show();
            song_load_running = 1;
            l.last_result = song_load(path, &l.rows, &l.channels, l.ipc);
            song_load_running = 0;
            l.no_song = 0;
        }
        if (l.last_result != 0) {
            message_line_show(load_error_message(l.last_result));
            // A failed load ends the walk, so later entries of the list are not tried in this
            // pass.
            break;
        }
        free_memory_show();
        int r = playback_run(main_piano, comspec_path, main_buttons, l.rows, &l.octave,
                             main_file_selector, &l.playlist_index, l.channels, main_screen_save,
                             main_track_indicators, &l.play, &position_bar);
        // Both flags are cleared: play ends this walk and running ends the command loop.
        if (r == kPlaybackQuit) {
            l.running = 0;
            l.play = 0;
        }
        l.slot_counter = 0;
    }
}

}  // namespace

void main_window_reset() {
    main_piano = nullptr;
    main_file_selector = nullptr;
    main_screen_save = nullptr;
    main_buttons = nullptr;
    main_track_indicators = nullptr;
    loop_box = CheckBox{};
    ipc_box = CheckBox{};
    position_bar = PositionBar{};
    song_load_running = 0;
}

const char* load_error_message(int code) {
    static const char* const kMessages[] = {
        "Error, insufficient memory",  "Error opening file",
        "Error reading file heading",  "Error, insufficient XMS memory",
        "Error allocating XMS buffer", "Error opening temporal file",
    };
    // Codes start at 1, so code 4 picks the fourth text. The table order must follow the loader's
    // result numbers.
    if (code < 1 || code > 6) return "";
    return kMessages[code - 1];
}

int main_window_create_objects() {
    main_piano = pc::farmalloc_records<piano_keyboard>(1, kPianoKeyboardDosBytes);
    main_file_selector = pc::farmalloc_records<FileSelector>(1, kFileSelectorDosBytes);
    main_screen_save = pc::farmalloc_records<ScreenSave>(1, kScreenSaveDosBytes);
    if (main_piano == nullptr || main_file_selector == nullptr || main_screen_save == nullptr) {
        // Whatever was allocated stays in its pointer, where main_window_destroy finds it.
        return 1;
    }
    // The keyboard itself is created only in main_window_draw_panel; until then
    // main_window_destroy would be handed a zeroed record instead of stray memory.
    std::memset(main_piano, 0, sizeof *main_piano);
    file_selector_create(main_file_selector, kSelectorX, kSelectorY, kSelectorRows, "*.MID", 1);
    screen_save_create(main_screen_save);
    return 0;
}

int main_window_draw_panel() {
    fill_box(0, 0, 639, 402, kColourPanel);
    draw_frame3d(0, 0, 639, 402, kColourLightEdge, kColourDarkEdge, 1);
    level_meter_create(&level_meter_a, 5, 322, kMeterRise);
    level_meter_create(&level_meter_b, 502, 322, kMeterRise);
    if (piano_create(main_piano, 1, 479, kPianoOctaves, kPianoKeySize, kStartOctave, 0) != 0) {
        return 1;
    }
    needle_dial = static_cast<NeedleDial*>(pc::farmalloc(sizeof(NeedleDial)));
    if (needle_dial == nullptr) return 1;
    dial_create(needle_dial, 180, 381, kDialRadius, kDialStep);
    main_buttons = push_button_array_create(kMainButtons);
    main_track_indicators =
        static_cast<track_indicator*>(pc::farmalloc(sizeof(track_indicator) * kTrackRows));
    if (main_buttons == nullptr || main_track_indicators == nullptr) return 1;
    char label[16];
    for (int c = 0; c < 2; ++c) {
        // Two columns of nine tracks, 320 pixels apart. Column 1, row 2 is index 11: it is
        // labelled "TRACK 12" and starts at y 105 + 46 = 151.
        int g = 320 * c;
        for (int r = 0; r < 9; ++r) {
            int t = 9 * c + r;
            int y1 = 105 + 23 * r, y2 = 124 + 23 * r;
            sunken_field(95 + g, y1, 285 + g, y2);
            std::snprintf(label, sizeof label, "TRACK %2d", t + 1);
            label_box(20 + g, y1, 90 + g, y2, label, 23 + g, 107 + 23 * r);
            track_indicator_create(&main_track_indicators[t], 5 + g, 110 + 23 * r);
            push_button_create(&main_buttons[t], 295 + g, 108 + 23 * r, 309 + g, 122 + 23 * r, "",
                               kColourDarkEdge, kColourPanel, kColourBlack, 1);
        }
    }
    // The 14 entries follow the 18 track buttons and fill the array up to its 32, so the
    // first-draw loop below meets only created buttons.
    for (int i = 0; i < static_cast<int>(std::size(kButtons)); ++i) {
        const ButtonLayout& b = kButtons[i];
        push_button_create(&main_buttons[kTrackRows + i], b.x1, b.y1, b.x2, b.y2, b.label,
                           kColourDarkEdge, kColourPanel, kColourBlack, b.double_edge);
    }
    for (int i = 0; i < kMainButtons; ++i) push_button_first_draw(&main_buttons[i]);
    return 0;
}

void main_window_draw_rest(const char* title) {
    draw_frame3d(226, 342, 331, 392, kColourLightEdge, kColourDarkEdge, 1);
    fill_box(5, 54, 479, 73, kColourPanel);
    draw_frame3d(5, 54, 479, 73, kColourLightEdge, kColourDarkEdge, 0);
    text(title, 10, 56, kColourBlack, kColourPanel);
    text("BETA VERSION", 378, 56, kColourDarkEdge, kColourPanel);
    sunken_field(87, 28, 311, 47);
    label_box(5, 28, 82, 47, "SONG NAME", 8, 30);
    check_box_create(&loop_box, 488, 79, "LOOP");
    check_box_create(&ipc_box, 547, 79, "IPC");
    position_bar_create(&position_bar, 228, 323, 368, 336);
    char value[8];
    sunken_field(295, 346, 327, 366);
    text("OCTAVE", 231, 349, kColourBlack, kColourPanel);
    // Octave and channel are counted from 0 inside and shown from 1, so the start octave 2 reads
    // "C3".
    std::snprintf(value, sizeof value, "C%-2d", kStartOctave + 1);
    text(value, 299, 349, kColourValue, kColourBlack);
    sunken_field(295, 369, 327, 388);
    text("CHANNEL", 231, 371, kColourBlack, kColourPanel);
    std::snprintf(value, sizeof value, "%2d", selected_channel + 1);
    text(value, 306, 371, kColourValue, kColourBlack);
    sunken_field(450, 28, 479, 47);
    label_box(397, 28, 445, 47, "TEMPO", 400, 30);
    sunken_field(379, 28, 392, 47);
    label_box(315, 28, 374, 47, "FILE F.", 318, 30);
    lamp_display_create(&lamp_display, 486, 5);
    fill_box(5, 77, 479, 96, kColourPanel);
    draw_frame3d(5, 77, 479, 96, kColourLightEdge, kColourDarkEdge, 0);
    sunken_field(kFileNameField[0], kFileNameField[1], kFileNameField[2], kFileNameField[3]);
    label_box(5, 5, 82, 24, "FILE NAME", 8, 7);
}

// Null tests let this run after a start-up that stopped halfway, and clearing each pointer means a
// second call finds nothing left to release.
void main_window_destroy() {
    if (main_buttons != nullptr) push_button_array_destroy(main_buttons, kMainButtons);
    main_buttons = nullptr;
    if (main_track_indicators != nullptr) pc::farfree(main_track_indicators);
    main_track_indicators = nullptr;
    if (needle_dial != nullptr) dial_destroy(needle_dial, kDialFreeObject);
    needle_dial = nullptr;
    if (main_piano != nullptr) piano_destroy(main_piano, kPianoFreeObject);
    main_piano = nullptr;
    if (main_file_selector != nullptr)
        file_selector_destroy(main_file_selector, kSelectorFreeObject);
    main_file_selector = nullptr;
    if (main_screen_save != nullptr) screen_save_destroy(main_screen_save, kScreenSaveFreeObject);
    main_screen_save = nullptr;
}

void command_loop_run() {
    Loop l;
    while (l.running) {
        if (l.loop) {
            // With LOOP on, play keeps its value, so a list that ran to its end starts over from
            // the first entry, unless playback cleared the flag. With it off, only a command given
            // in this same pass starts playing.
            l.playlist_index = 0;
        } else {
            l.play = 0;
        }
        // One command button is looked at per pass: a counter of 25 gives slot 3, button 24.
        unsigned slot = l.slot_counter % kCommandSlots;
        if (pointer_button_down) {
            mouse_down(l, slot);
        } else {
            l.loop_rearm = 1;
            l.ipc_rearm = 1;
            if (key_waiting() || l.from_button) {
                // A pending click goes before the keyboard; a waiting key stays unread until a
                // later pass.
                std::uint16_t key = l.from_button ? l.command : key_read();
                dispatch(l, key, l.from_button);
                l.from_button = 0;
            }
        }
        play_list(l);
        ++l.slot_counter;
        pc::relax();
    }
}
