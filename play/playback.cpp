/*
 * Keeps the main window in step with a song that the sequencer plays from the timer interrupt, and
 * carries out the user's commands meanwhile. The sequencer moves event_index ahead on its own; the
 * loop in playback_run follows with display_position, showing at most one event per pass so that
 * keys and mouse are looked at in between. Presses on the control buttons become key codes and go
 * the same way as typed keys. A Playback record holds the state of one call, bracketed by start
 * and finish. The sequencer's variables are shared with the interrupt routine, so seeking, for
 * instance, sets playing to 0 first.
 */
#include "play/playback.h"

#include "devices/fm.h"
#include "devices/speaker.h"
#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"
#include "play/keyboard.h"
#include "play/live_play.h"
#include "play/panel.h"
#include "play/sequencer.h"
#include "shell/message_line.h"
#include "shell/program_state.h"
#include "shell/zeltan.h"
#include "song/song_event.h"
#include "song/xms_store.h"

namespace {

constexpr std::uint16_t kInputStatus1 = 0x3DA;  // VGA input status 1
constexpr std::uint8_t kVerticalRetrace = 0x08;
constexpr int kLampAnimatePasses = 300;
constexpr std::uint8_t kLowerCase = 0x20;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kNoteOn = 0x90;
constexpr int kDeviceFm = 1;
constexpr int kFirstArrowControl = 9;  // control buttons 9..12: the octave and channel arrows
constexpr std::uint8_t kRed[3] = {63, 0, 0};
constexpr int kRedRegister = 5;
// The main window's pointer area, above the piano keyboard.
constexpr int kLimitX2 = 631, kLimitY2 = 375;

// The key each control button gives: ASCII in the low byte, scan code in
// the high byte for the arrows.
constexpr std::uint16_t kControlKeys[kControlButtons] = {'w',           'p',
                                                         'f',           'l',
                                                         ';',           'd',
                                                         's',           'r',
                                                         ' ',           kScanLeft << 8,
                                                         kScanUp << 8,  kScanRight << 8,
                                                         kScanDown << 8};

// One call of the controller.
struct Playback {
    // playback_run fills the first twelve fields by position, so their order here must match its
    // initializer; the fields after them start from the defaults given.
    piano_keyboard* piano;
    const char* comspec;
    PushButton* buttons;
    std::uint16_t rows;
    std::uint8_t* octave;
    FileSelector* selector;
    int* playlist_index;
    std::uint8_t channels;
    ScreenSave* save;
    track_indicator* indicators;
    std::uint8_t* play_flag;
    PositionBar* bar;

    // The next event to show, which may lag behind event_index. display_event is the copy of the
    // event at this position, and display_node its list node, used only when the song is not in
    // XMS.
    std::uint32_t display_position = 0;
    song_event display_event{};
    event_node* display_node = nullptr;
    int keep_going = 1;
    int result = kPlaybackEnded;
    int from_mouse = 0;
    // 1 while a press may be acted on. A hit on a button or display clears it and the release sets
    // it again, so holding the mouse button down gives one command, not one per pass.
    int latch = 1;
    // The arrow button to put up again at the release; the octave and channel keys do not touch
    // the buttons here.
    PushButton* remembered = nullptr;
    int slow = 0;
    int fast = 0;
    int passes = 0;
    std::uint16_t command = 0;
    NoteLevels levels{};
    // The level last shown for each channel; their sum gives the needle's average.
    std::uint8_t shown[kMidiChannels]{};
    std::uint16_t average = 0;
};

// Commands that end the call wait here too: the next call starts with latch 1 and would take a
// button still held as a new press.
void wait_button_release() {
    while (pointer_button_down) pc::relax();
}

void button_up(Playback& p, int b) {
    push_button_set_state(&p.buttons[b], kButtonUp);
}
void button_down(Playback& p, int b) {
    push_button_set_state(&p.buttons[b], kButtonDown);
}

// Reads record n of the XMS store into the display's copy, with the timer
// routine held off so that it cannot move the store's window meanwhile.
void xms_display_read(std::uint32_t n, song_event* out) {
    pc::disable();
    xms_read_record(n, out);
    pc::enable();
}

// The display event at position n, reached from the previous one (n is the
// position after it) without walking the list again.
void load_next_display_event(Playback& p) {
    if (xms_in_use) {
        xms_display_read(p.display_position, &p.display_event);
    } else {
        // At the end of the list the node becomes null and stays so, and display_event keeps the
        // last event copied.
        if (p.display_node != nullptr) p.display_node = event_node_next(p.display_node);
        if (p.display_node != nullptr) p.display_event = p.display_node->event;
    }
}

// Display position = the sequencer's position, with its event.
void display_follow_sequencer(Playback& p) {
    // Position and node are taken with interrupts off so that both belong to the same event.
    // Interrupts are on again before the XMS read, which has its own disabled section.
    pc::disable();
    p.display_position = event_index;
    event_node* node = current_node;
    pc::enable();
    // Past the last event there is nothing to load, but the position has been taken over, which
    // ends the main loop.
    if (p.display_position >= event_count) return;
    if (xms_in_use) {
        xms_display_read(p.display_position, &p.display_event);
    } else {
        p.display_node = node;
        if (node != nullptr) p.display_event = node->event;
    }
}

void all_indicators_off(Playback& p) {
    for (int t = 0; t < kTrackRows; ++t) track_indicator_set(&p.indicators[t], 0);
}

// Channels: shown level, count and level 0, meter bars 0.
void clear_channel_levels(Playback& p) {
    for (int ch = 0; ch < kMidiChannels; ++ch) {
        p.shown[ch] = 0;
        panel_meter_set(ch, 0);
    }
    note_levels_clear_channels(&p.levels);
}

void lamps_off(Playback& p) {
    for (int lamp = 0; lamp < kLamps; ++lamp) lamp_display_set_level(&lamp_display, lamp, 0);
    note_levels_clear_registers(&p.levels);
}

// Waits until the sequencer's routine is out of its work before silencing the device. Callers set
// playing to 0 first; otherwise a later tick could sound a new note straight after the silence.
void silence_when_idle() {
    while (sequencer_busy != 0) pc::relax();
    output_silence();
}

void show_display_event(Playback& p) {
    const song_event& e = p.display_event;
    std::uint8_t status = song_event_status(e);
    std::uint8_t kind = status & 0xF0;
    // The range test must come first, since the track number indexes both track_active and the
    // indicators. Events of muted tracks are dropped before they are counted.
    if (e.track >= kTrackRows || !track_active[e.track]) return;
    if (kind != kNoteOff && kind != kNoteOn) return;
    int note = song_event_data1(e) & 0x7F;
    // The release velocity of a note-off is replaced by 0, so that it counts as a release in the
    // same way as a note-on with velocity 0.
    int velocity = kind == kNoteOff ? 0 : song_event_data2(e);
    int ch = status & 0x0F;
    if (ch == selected_channel) {
        pointer_lock();
        piano_show_note(p.piano, note, velocity);
        pointer_unlock();
    }
    ShownLevels s = note_levels_apply(&p.levels, ch, note, velocity);
    lamp_display_set_level(&lamp_display, s.note_register, s.register_level);
    panel_meter_set(ch, s.channel_level);
    track_indicator_set(&p.indicators[e.track], s.channel_level);
    p.shown[ch] = s.channel_level;
    // The average is taken over the song's channel count, not over all 16. With levels of 100 and
    // 60 in a song of 4 channels the needle goes to 160 / 4 = 40.
    unsigned sum = 0;
    for (std::uint8_t level : p.shown) sum += level;
    // A song with note events has at least one channel; a count of 0 would
    // come only from a damaged count, taken as one.
    unsigned channels = p.channels == 0 ? 1u : p.channels;
    auto average = static_cast<std::uint16_t>(sum / channels);
    if (static_cast<std::uint8_t>(p.average) != average && needle_dial != nullptr) {
        dial_set_target(needle_dial, average);
    }
    p.average = average;
}

// Moves sequencer and display together to event n; the caller has already set display_position.
// The old value of playing is put back at the end, so a seek during a pause leaves the song
// paused.
void seek(Playback& p, std::uint32_t n) {
    std::uint16_t was_playing = playing;
    playing = 0;
    event_index = n;
    if (xms_in_use) {
        pc::disable();
        // Read into the sequencer's own record and then copied, so that both sides go on from the
        // same event.
        xms_read_record(n, &current_xms_record);
        pc::enable();
        p.display_event = current_xms_record;
    } else {
        event_node* node = event_list_head;
        // A list can be reached only from its head, so this takes n steps; n = 0 gives the head
        // itself.
        for (std::uint32_t i = 0; i < n && node != nullptr; ++i) node = event_node_next(node);
        current_node = node;
        p.display_node = node;
        if (node != nullptr) p.display_event = node->event;
    }
    cursor_hide();
    piano_clear(p.piano);
    panel_meters_and_dial_reset();
    all_indicators_off(p);
    for (std::uint8_t& level : p.shown) level = 0;
    // The notes that were sounding will not get their note-offs counted after the jump, so the
    // counts have to start again from 0.
    note_levels_clear_channels(&p.levels);
    cursor_show();
    lamp_display_reset(&lamp_display);
    note_levels_clear_registers(&p.levels);
    silence_when_idle();
    // Drops what was left of the delay at the old position, so the event at n does not wait for
    // it.
    countdown = 1;
    playing = was_playing;
}

// Gives up on showing the missed events one by one and jumps to the sequencer's position.
// Everything lit is cleared, because note-offs among the skipped events would otherwise leave keys
// and levels on.
void resync(Playback& p) {
    display_follow_sequencer(p);
    position_bar_set_position(p.bar, p.display_position);
    cursor_hide();
    piano_clear(p.piano);
    lamps_off(p);
    clear_channel_levels(p);
    all_indicators_off(p);
    if (needle_dial != nullptr) dial_set_target(needle_dial, 0);
    position_bar_redraw(p.bar);
    cursor_show();
}

void mute_track(Playback& p, int t) {
    // push_button_press has already changed the button's state when this runs: up means the track
    // sounds, down means it is muted.
    track_active[t] = static_cast<std::uint8_t>(push_button_state(&p.buttons[t]) == kButtonUp);
    if (track_active[t]) return;
    cursor_hide();
    track_indicator_set(&p.indicators[t], 0);
    // The levels of all tracks are cleared, not just this one's, because the counts are kept per
    // channel and register and cannot tell which track a note came from.
    panel_meters_and_dial_reset();
    piano_clear(p.piano);
    cursor_show();
    lamp_display_reset(&lamp_display);
    note_levels_clear_channels(&p.levels);
    note_levels_clear_registers(&p.levels);
    for (std::uint8_t& level : p.shown) level = 0;
    std::uint16_t was_playing = playing;
    playing = 0;
    silence_when_idle();
    playing = was_playing;
}

void mouse(Playback& p) {
    if (pointer_button_down) {
        std::uint32_t n = p.display_position;
        // Tried on every pass while the button is down, before the latch is looked at, so a press
        // already used up does not block the position bar.
        if (position_bar_seek(p.bar, &n)) {
            p.display_position = n;
            seek(p, n);
        }
        if (p.latch) {
            // A click that returns 0 was taken by that display. The test stops at the first one,
            // and the press is then used up.
            if (lamp_display_toggle(&lamp_display) == 0 || level_meter_click(&level_meter_a) == 0 ||
                level_meter_click(&level_meter_b) == 0) {
                p.latch = 0;
            }
        }
        if (!p.latch) return;
        // Index k stands for the same control in kControlKeys and in the buttons from kButtonSlow
        // on, so both must keep one order. The command is only noted here; the main loop runs it
        // later in the same pass.
        for (int k = kControlButtons - 1; k >= 0; --k) {
            if (push_button_press(&p.buttons[kButtonSlow + k])) {
                p.command = kControlKeys[k];
                p.from_mouse = 1;
                p.latch = 0;
                if (k >= kFirstArrowControl) p.remembered = &p.buttons[kButtonSlow + k];
                return;
            }
        }
        for (int t = static_cast<int>(p.rows) - 1; t >= 0; --t) {
            if (push_button_press(&p.buttons[t])) {
                mute_track(p, t);
                p.latch = 0;
                return;
            }
        }
    } else if (!p.latch) {
        if (p.remembered != nullptr) {
            push_button_set_state(p.remembered, kButtonUp);
            p.remembered = nullptr;
        }
        p.latch = 1;
    }
}

void select_delay(std::uint16_t select) {
    pc::disable();
    sequencer_select_delay(select);
    pc::enable();
}

// The song goes on at its written speed at the standard rate (file
// selector, DOS shell); slow and fast are cancelled. The current event's
// countdown goes over to the standard-rate delays with the rate, and back
// with it, so that the song keeps its time through both changes.
void normal_speed_at_standard_rate() {
    // Rate, chaining and delay set change in one disabled section, so that no tick runs with only
    // some of them switched.
    pc::disable();
    timer_set_rate(kStandardRate);
    chain_every_tick = 1;
    sequencer_select_delay(1);
    pc::enable();
}

void back_to_fast_rate() {
    pc::disable();
    timer_set_rate(kFastRate);
    chain_every_tick = 0;
    sequencer_select_delay(0);
    pc::enable();
}

void cancel_slow_and_fast(Playback& p) {
    button_up(p, kButtonSlow);
    button_up(p, kButtonFast);
    p.slow = 0;
    p.fast = 0;
}

// The press of the mouse has already moved the button, so the commands set its state only when
// they come from a key. While paused the main loop shows no events either, and it goes on from the
// same place afterwards.
void command_pause(Playback& p) {
    playing = playing ? 0 : 1;
    if (playing) {
        if (!p.from_mouse) button_up(p, kButtonPause);
        return;
    }
    if (!p.from_mouse) button_down(p, kButtonPause);
    silence_when_idle();
    if (needle_dial != nullptr) dial_set_target(needle_dial, 0);
    lamps_off(p);
    clear_channel_levels(p);
    all_indicators_off(p);
}

// Slow lowers the timer rate but keeps the delays meant for the fast rate, so each delay lasts
// longer. Fast does the reverse, using the standard-rate delays at the fast rate. With both on,
// rate and delays match again and the song runs at its written speed.
void command_slow(Playback& p) {
    if (p.slow) {
        if (!p.from_mouse) button_up(p, kButtonSlow);
        timer_set_rate(kFastRate);
        chain_every_tick = 0;
    } else {
        if (!p.from_mouse) button_down(p, kButtonSlow);
        timer_set_rate(kStandardRate);
        chain_every_tick = 1;
    }
    p.slow = !p.slow;
}

void command_fast(Playback& p) {
    if (p.fast) {
        if (!p.from_mouse) button_up(p, kButtonFast);
        piano_clear(p.piano);
        // Going back to normal speed also drops whatever the display still lagged behind; the
        // keyboard is cleared because the skipped note-offs will not reach it.
        display_follow_sequencer(p);
        select_delay(0);
    } else {
        select_delay(1);
        if (!p.from_mouse) button_down(p, kButtonFast);
    }
    p.fast = !p.fast;
}

void command_load(Playback& p) {
    wait_button_release();
    normal_speed_at_standard_rate();
    // The fast rate comes back with delay set 0, which is neither slow nor fast, so flags and
    // buttons must say the same.
    cancel_slow_and_fast(p);
    int chosen = file_selector_run(p.selector, p.save);
    if (chosen == kSelectorPlaylistError) message_line_show(kPlaylistErrorText);
    // A choice ends this call with the playlist index at 0 and the play flag set. Otherwise the
    // song has gone on behind the selector, and the display jumps to where it is now.
    if (chosen > 0) {
        *p.playlist_index = 0;
        p.result = kPlaybackStopped;
        p.keep_going = 0;
        *p.play_flag = 1;
    } else {
        piano_clear(p.piano);
        display_follow_sequencer(p);
        position_bar_set_position(p.bar, p.display_position);
        cursor_hide();
        position_bar_redraw(p.bar);
        cursor_show();
    }
    pointer_set_limits(0, 0, kLimitX2, kLimitY2);
    button_up(p, kButtonLoad);
    back_to_fast_rate();
}

void command_dos(Playback& p) {
    wait_button_release();
    cursor_hide();
    // The shell is started only if the screen could be saved; if not, the command just shows the
    // cursor again and puts its button up.
    if (screen_save(p.save, 0, 0, kScreenWidth, kScreenHeight) == 0) {
        screen_set_text_mode();
        // The shell and its programs get the standard timer rate and a keyboard without the
        // filter; both are undone in reverse order after the return.
        normal_speed_at_standard_rate();
        keyboard_filter_remove();
        int ran = pc::spawnl(pc::kPWait, p.comspec, p.comspec, nullptr);
        keyboard_filter_install();
        back_to_fast_rate();
        screen_set_graphics_mode();
        // The palette stays blank while the picture is put back and the bar redrawn, and
        // palette_restore then shows the finished screen at once.
        palette_blank();
        screen_restore(p.save);
        piano_clear(p.piano);
        cursor_show();
        cancel_slow_and_fast(p);
        display_follow_sequencer(p);
        position_bar_set_position(p.bar, p.display_position);
        // This hide is closed by the cursor_show after the if, which also closes the first hide
        // when the save failed.
        cursor_hide();
        position_bar_redraw(p.bar);
        pointer_set_limits(0, 0, kLimitX2, kLimitY2);
        palette_restore();
        lamp_display_reset(&lamp_display);
        palette_set(kRedRegister, 1, kRed);
        pointer_set_handler(kMouseAllEvents, pointer_event_handler);
        program_directory_enter();
        // A negative result means the command interpreter could not be started. The message waits
        // until the graphics screen is back.
        if (ran < 0) message_line_show(kShellErrorText);
    }
    cursor_show();
    button_up(p, kButtonDos);
}

// Serves both stop and restart; they differ only in that stop clears the play flag before coming
// here.
void command_restart(Playback& p) {
    wait_button_release();
    button_up(p, kButtonRestart);
    button_up(p, kButtonStop);
    *p.playlist_index = 0;
    p.result = kPlaybackStopped;
    p.keep_going = 0;
}

void run_command(Playback& p, std::uint8_t ascii) {
    // Setting bit 5 folds capitals onto small letters: 'P' is 0x50 and becomes 0x70, 'p'. Space
    // and ';' already have the bit. Esc, 0x1B, becomes 0x3B and so acts as ';', which quits.
    switch (ascii | kLowerCase) {
        case 'p':
            command_pause(p);
            break;
        case 'w':
            command_slow(p);
            break;
        case 'f':
            command_fast(p);
            break;
        case 'l':
            command_load(p);
            break;
        case ';':
            wait_button_release();
            p.result = kPlaybackQuit;
            p.keep_going = 0;
            break;
        case 'd':
            command_dos(p);
            break;
        case 's':
            *p.play_flag = 0;
            command_restart(p);
            break;
        case 'r':
            command_restart(p);
            break;
        case ' ':
            wait_button_release();
            button_up(p, kButtonNext);
            // The same result as a restart, but the playlist index is left as it is.
            p.result = kPlaybackStopped;
            p.keep_going = 0;
            break;
        default:
            break;
    }
}

void start(Playback& p) {
    chain_every_tick = 0;
    if (device_number == kDeviceFm) fm_reset_voices();
    // The first event is loaded before the sequencer is installed, while no interrupt can yet move
    // the position. An empty song loads nothing and the main loop ends at once.
    p.display_position = 0;
    if (event_count > 0) {
        if (xms_in_use) {
            xms_display_read(0, &p.display_event);
        } else {
            p.display_node = event_list_head;
            if (p.display_node != nullptr) p.display_event = p.display_node->event;
        }
    }
    // Event 0 current, output silenced, the device's routine on INT 8, the
    // fast rate, countdown 1, playing 1.
    sequencer_install();
    position_bar_set_total(p.bar, event_count);
}

void finish(Playback& p) {
    position_bar_advance(p.bar);
    lamp_display_reset(&lamp_display);
    // current_node null, chain and delay select 0, playing 0, wait for the
    // routine, standard rate, INT 8 back, output silenced.
    sequencer_remove();
    button_up(p, kButtonSlow);
    button_up(p, kButtonPause);
    button_up(p, kButtonFast);
    // Mutes do not outlast the song: the track buttons go up and the tracks are made active again.
    for (int t = static_cast<int>(p.rows) - 1; t >= 0; --t) {
        track_indicator_set(&p.indicators[t], 0);
        button_up(p, t);
        track_active[t] = 1;
    }
    cursor_hide();
    piano_clear(p.piano);
    if (needle_dial != nullptr) dial_reset(needle_dial);
    level_meter_reset(&level_meter_a);
    level_meter_reset(&level_meter_b);
    position_bar_clear(p.bar);
    cursor_show();
}

}  // namespace

// There is nothing to put back, because the controller's state lives in a Playback built anew for
// each call.
void playback_reset() {}

int playback_run(piano_keyboard* piano, const char* comspec, PushButton* buttons,
                 std::uint16_t rows, std::uint8_t* octave, FileSelector* selector,
                 int* playlist_index, std::uint8_t channels, ScreenSave* save,
                 track_indicator* indicators, std::uint8_t* play_flag, PositionBar* bar) {
    Playback p{piano,          comspec,  buttons, rows,       octave,    selector,
               playlist_index, channels, save,    indicators, play_flag, bar};
    // Rows index the track indicators and track_active, so the count is held to the kTrackRows
    // entries the other loops use.
    if (p.rows > kTrackRows) p.rows = kTrackRows;
    start(p);
    while (p.display_position < event_count && p.keep_going) {
        // The retrace bit is read here and again after the event is shown; either reading counts,
        // so a retrace that ends during that work still moves the meters and needle.
        int retrace_at_start = (pc::inp(kInputStatus1) & kVerticalRetrace) != 0;
        // The difference of the low 16 bits, taken as signed, stays right when the low half wraps.
        // With event_index 65538 and display_position 65533 it is 2 - 65533 = -65531, which
        // becomes 5.
        auto lag = static_cast<std::int16_t>(static_cast<std::uint16_t>(event_index) -
                                             static_cast<std::uint16_t>(p.display_position));
        if (playing && lag != 0) {
            show_display_event(p);
            position_bar_set_position(p.bar, p.display_position);
            // Advanced before loading, since load_next_display_event reads the event at the new
            // position.
            ++p.display_position;
            if (p.display_position < event_count) load_next_display_event(p);
        }
        if ((pc::inp(kInputStatus1) & kVerticalRetrace) || retrace_at_start) {
            level_meter_update(&level_meter_a);
            level_meter_update(&level_meter_b);
            if (needle_dial != nullptr) dial_step(needle_dial);
            position_bar_advance(p.bar);
        } else {
            p.passes = (p.passes + 1) % kLampAnimatePasses;
            if (p.passes == 0) lamp_display_animate(&lamp_display);
        }
        mouse(p);
        if (lag > kLagResync) resync(p);
        if (key_waiting() || p.from_mouse) {
            std::uint16_t key = p.from_mouse ? p.command : key_read();
            auto ascii = static_cast<std::uint8_t>(key & 0xFF);
            // A low byte of 0 marks a key without a character, with its scan code in the high
            // byte: 0x4B00 is the left arrow and moves the octave up. The arrow buttons use the
            // same form.
            if (ascii == 0) {
                octave_channel_key(p.piano, p.octave, static_cast<std::uint8_t>(key >> 8));
            } else {
                run_command(p, ascii);
            }
            // Cleared only after the command has run, because the commands test it to decide
            // whether to move their button.
            p.from_mouse = 0;
        }
        pc::relax();
    }
    finish(p);
    return p.result;
}
