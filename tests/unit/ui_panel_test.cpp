// Every widget together where the main window places them, in a playing
// state, saved as PNG pictures beside the tests (the panel, and the file
// selector open over it) so that the look can be checked by eye.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "host/display/png_writer.h"
#include "play/keyboard.h"
#include "temp_dir.h"
#include "ui/check_box.h"
#include "ui/displays.h"
#include "ui/file_selector.h"
#include "ui/meters.h"
#include "ui/piano.h"
#include "ui/push_button.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_pc::UiTest;

// Corners are absolute screen pixels. double_edge goes unchanged to push_button_create as its last
// argument, where the 18 track buttons pass 1. A row's place in the table decides its index: row i
// becomes buttons_[18 + i].
struct ButtonRow {
    int x1, y1, x2, y2;
    const char* label;
    int double_edge;
};

// Buttons 18..31 of the main window.
const ButtonRow kCommandButtons[] = {
    {377, 358, 414, 390, "\x7C\x7C\x10", 0}, {418, 358, 455, 390, "\x7C\x7C", 0},
    {459, 358, 496, 390, "\x10\x10", 0},     {489, 52, 532, 75, "LOAD", 0},
    {536, 52, 580, 75, "QUIT", 0},           {584, 52, 627, 75, "DOS", 0},
    {377, 322, 414, 354, "\xFE", 0},         {418, 322, 455, 354, "\x10", 0},
    {459, 322, 496, 354, "\x10\x10\x7C", 0}, {334, 343, 351, 365, "\x18", 1},
    {334, 368, 351, 390, "\x18", 1},         {354, 343, 371, 365, "\x19", 1},
    {354, 368, 371, 390, "\x19", 1},         {600, 79, 627, 99, "\x09\x1B", 0},
};

// A base class, not a member of UiPanel, because bases are built in the order they are listed and
// before members. The folder must exist before UiTest's constructor receives its path, and it is
// removed only after the machine is gone.
struct Folder {
    testing_pc::TempDir root_;
};

class UiPanel : protected Folder, public UiTest {
  protected:
    UiPanel() : UiTest(config(root_.path().string())) {
        // Four files, the MIDI folder and the three drives make 8 entries, which fit in the
        // selector's 14 rows, so the picture shows no scroll thumb.
        for (const char* name : {"BACH.MID", "CANON.MID", "FUGUE.MID", "TOCCATA.MID"})
            std::ofstream(root_.path() / name) << "MThd";
        fs::create_directories(root_.path() / "MIDI");
        keyboard_reset();
        // VGA DAC components have 6 bits, so 63 is full intensity.
        const std::uint8_t red[3] = {63, 0, 0};
        palette_set(5, 1, red);
        // Parks the pointer in the bottom right corner, below the panel's last row, 402.
        move_mouse(639, 479);
    }
    // Runs before UiTest's destructor, so the machine still exists while the widgets are released.
    // The count must match the 32 given to push_button_array_create.
    ~UiPanel() override {
        push_button_array_destroy(buttons_, 32);
        piano_destroy(&piano_, 0);
    }

    // Returns void because ASSERT_* can only be used in such a function. The panel's background is
    // filled first, since filling it later would paint over the widgets.
    void draw_panel() {
        fill_box(0, 0, 639, 402, kColourPanel);
        draw_frame3d(0, 0, 639, 402, kColourLightEdge, kColourDarkEdge, 1);
        level_meter_create(&meter_a_, 5, 322, 8);
        level_meter_create(&meter_b_, 502, 322, 8);
        ASSERT_EQ(piano_create(&piano_, 1, 479, 7, 12, 2, 0), 0);
        dial_create(&dial_, 180, 381, 40, 2);
        buttons_ = push_button_array_create(32);
        ASSERT_NE(buttons_, nullptr);
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 9; ++r) {
                // Tracks run down the left column, then the right, 23 rows and 320 columns apart.
                // For c = 1, r = 2: t = 11, g = 320 and y1 = 151, so "TRACK 12" is written at
                // (343, 153) with its indicator at (325, 156).
                int g = 320 * c, y1 = 105 + 23 * r, t = 9 * c + r;
                fill_box(95 + g, y1, 285 + g, y1 + 19, kColourBlack);
                draw_frame3d(95 + g, y1, 285 + g, y1 + 19, kColourDarkEdge, kColourLightEdge, 1);
                draw_rect(20 + g, y1, 90 + g, y1 + 19, kColourDarkEdge);
                char label[16];
                std::snprintf(label, sizeof label, "TRACK %2d", t + 1);
                draw_text(label, 23 + g, 107 + 23 * r, 0, 7, WriteOp::replace);
                track_indicator_create(&indicators_[t], 5 + g, 110 + 23 * r);
                push_button_create(&buttons_[t], 295 + g, 108 + 23 * r, 309 + g, 122 + 23 * r, "",
                                   8, 7, 0, 1);
            }
        for (int i = 0; i < 14; ++i) {
            const ButtonRow& b = kCommandButtons[i];
            push_button_create(&buttons_[18 + i], b.x1, b.y1, b.x2, b.y2, b.label, 8, 7, 0,
                               b.double_edge);
        }
        // Goes over the whole array, so both loops above must have filled it: 0..17 with the track
        // buttons, 18..31 from the table.
        for (int i = 0; i < 32; ++i) push_button_first_draw(&buttons_[i]);
        draw_frame3d(226, 342, 331, 392, kColourLightEdge, kColourDarkEdge, 1);
        fill_box(5, 77, 479, 96, kColourPanel);
        draw_frame3d(5, 77, 479, 96, kColourLightEdge, kColourDarkEdge, 0);
        check_box_create(&loop_, 488, 79, "LOOP");
        check_box_create(&ipc_, 547, 79, "IPC");
        position_bar_create(&bar_, 228, 323, 368, 336);
        lamp_display_construct(&lamps_, 10);
        lamp_display_create(&lamps_, 486, 5);
        lamp_display_reset(&lamps_);
    }

    // A song in the middle of playing.
    void play_a_little() {
        // Works on the widgets that draw_panel creates, so it has to come after it.
        for (int note : {36, 43, 48, 52, 55, 60, 64, 67, 72, 79, 85, 96, 107})
            piano_show_note(&piano_, note, 90);
        for (int bar = 0; bar < 8; ++bar) {
            // Meter A steps down from 127 to 29 and meter B up from 0 to 70, so each bar shows a
            // different length.
            level_meter_set(&meter_a_, 127 - 14 * bar, bar);
            level_meter_set(&meter_b_, 10 * bar, bar);
        }
        dial_set_target(&dial_, 110);
        position_bar_set_total(&bar_, 1000);
        position_bar_set_position(&bar_, 420);
        // A bar rises 8 columns an update and needs 16 for the full 127, so 60 updates leave both
        // meters settled at their targets.
        for (int i = 0; i < 60; ++i) {
            level_meter_update(&meter_a_);
            level_meter_update(&meter_b_);
            dial_step(&dial_);
        }
        position_bar_advance(&bar_);
        // Zero-based: these light tracks 1, 4, 5, 12 and 18, in both columns.
        for (int t : {0, 3, 4, 11, 17}) track_indicator_set(&indicators_[t], 80);
        push_button_set_state(&buttons_[5], kButtonDown);  // a muted track
        std::uint8_t flag = 0;
        check_box_toggle(&loop_, &flag, 1);
        lamp_display_set_level(&lamps_, 0, 127);
        lamp_display_set_level(&lamps_, 1, 70);
        lamp_display_set_level(&lamps_, 2, 30);
        for (int i = 0; i < 6; ++i) lamp_display_animate(&lamps_);
    }

    // Static because it is called while the base classes are still being initialised. Index 2 is
    // drive C:, and the timeout ends a dialog that never closes.
    static pc::MachineConfig config(const std::string& root) {
        pc::MachineConfig c;
        c.drive_roots[2] = root;
        c.start_directory = root;
        c.timeout = seconds(60);
        return c;
    }

    // Uses EXPECT, not ASSERT, because the function returns a value.
    std::string save(const std::string& name) {
        fs::create_directories(ZELTAN_TEST_OUTPUT_DIR);
        std::string path = (fs::path(ZELTAN_TEST_OUTPUT_DIR) / name).string();
        std::string error;
        EXPECT_TRUE(host::write_png(path, vga().render(), error)) << error;
        std::cout << "picture: " << path << "\n";
        return path;
    }

    level_meter meter_a_{}, meter_b_{};
    piano_keyboard piano_{};
    NeedleDial dial_{};
    PushButton* buttons_ = nullptr;
    track_indicator indicators_[18]{};
    CheckBox loop_{}, ipc_{};
    PositionBar bar_{};
    LampDisplay lamps_{};
    // Filled by the scheduled callback while the dialog is open and written to disk after it
    // closes. By then the selector has put the panel back, so a picture taken at that point would
    // not show it.
    pc::Frame save_at_once_;
};

TEST_F(UiPanel, EveryWidgetInItsPlace) {
    draw_panel();
    play_a_little();
    save("ui_panel.png");
    // Widgets that must not cover one another where they meet.
    EXPECT_EQ(pixel(137, 390), 15) << "meter A's frame";
    EXPECT_EQ(pixel(141, 321), 15) << "dial panel beside meter A";
    EXPECT_EQ(pixel(226, 321), 8) << "bar frame";
    EXPECT_EQ(pixel(2, 407), 7) << "keyboard background";
    EXPECT_EQ(vga().dac(60).red, 63);

    // The file selector over the panel, with a few files.
    ScreenSave save_object;
    screen_save_create(&save_object);
    FileSelector selector;
    file_selector_create(&selector, 140, 100, 14, "*.MID", 1);
    // Input is scheduled before file_selector_run, which does not return until the dialog closes.
    // The first Down puts the cursor on BACH.MID, the second on CANON.MID, and Space marks that
    // one. The picture is taken at 0.3, before Esc cancels at 0.4, so no playlist is written.
    key_at(0.1, "Down");
    key_at(0.15, "Down");
    key_at(0.2, "Space");
    at(0.3, [this] { save_at_once_ = vga().render(); });
    key_at(0.4, "Esc");
    file_selector_run(&selector, &save_object);
    std::string error;
    fs::create_directories(ZELTAN_TEST_OUTPUT_DIR);
    std::string path = (fs::path(ZELTAN_TEST_OUTPUT_DIR) / "ui_file_selector.png").string();
    EXPECT_TRUE(host::write_png(path, save_at_once_, error)) << error;
    std::cout << "picture: " << path << "\n";
    file_selector_destroy(&selector, 0);
    screen_save_destroy(&save_object, 0);
}

}  // namespace
