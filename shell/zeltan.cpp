#include "shell/zeltan.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/fm.h"
#include "devices/mpu.h"
#include "devices/sound_blaster.h"
#include "devices/speaker.h"
#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "pc/dos/conio.h"
#include "pc/dos/rtl.h"
#include "play/keyboard.h"
#include "play/panel.h"
#include "play/sequencer.h"
#include "shell/abort_jump.h"
#include "shell/main_window.h"
#include "shell/message_line.h"
#include "shell/program_state.h"
#include "song/song_loader.h"
#include "song/xms_store.h"

const char kUsageText[] =
    "\n\n Usage : zeltan DEVICE XMS [IRQ] [INSTRUMENTS_LAYOUT_FILE]\n\n\t DEVICE\n\n\t   0 : Sound "
    "Blaster MIDI\n\t   1 : Sound Blaster FM (ADLIB)\n\t   2 : Speaker\n\t   3 : Roland MPU\n\n\t "
    "XMS\n\n\t   0 : XMS Disable\n\t   1 : XMS Enable\n\n\t IRQ (Optional)\n\n\t   Number of IRQ "
    "for Sound Blaster or MPU.\n\t   By default Sound Blaster IRQ = 7 and MPU IRQ = 2.\n\n";

char program_directory[kProgramDirectoryBytes] = {};
char* comspec_path = nullptr;
std::uint16_t card_irq = 0;
pc::Isr card_saved_vector = nullptr;

namespace {

constexpr int kDeviceSbMidi = 0;
constexpr int kDeviceFm = 1;
constexpr int kDeviceSpeaker = 2;
constexpr int kDeviceMpu = 3;
constexpr int kDefaultSbIrq = 7;
constexpr int kDefaultMpuIrq = 2;
constexpr int kLowestIrq = 2;
constexpr int kHighestIrq = 7;  // lines of the master interrupt controller only
constexpr int kIrqArgumentLimit = 16;
constexpr int kIrqArgumentMaxChars = 2;
constexpr int kTimerVector = 8;
constexpr int kFirstIrqVector = 8;
constexpr int kLampStep = 10;
constexpr std::uint8_t kRed[3] = {63, 0, 0};
constexpr int kRedRegister = 5;
// Port 61h bits 0 (timer 2 gate) and 1 (speaker data): both clear = silent.
constexpr std::uint16_t kSystemControlPort = 0x61;
constexpr std::uint8_t kSpeakerBits = 0x03;
constexpr unsigned kRollStepMs = 10;
constexpr const char* kPlaylist = "SONGS.LST";
constexpr const char* kDefaultMap = "INST.DAT";
constexpr const char* kDefaultComspec = "COMMAND.COM";
constexpr const char* kPointerIcon = "PUNTERO.ICO";

// The title is kept scrambled: byte i is the character XOR (A5h + 13 i).
constexpr std::uint8_t title_key(int i) {
    return static_cast<std::uint8_t>(0xA5 + 13 * i);
}
constexpr std::array<std::uint8_t, kTitleLength + 1> scramble(
    const char (&plain)[kTitleLength + 1]) {
    std::array<std::uint8_t, kTitleLength + 1> out{};
    for (int i = 0; i < kTitleLength; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(plain[i] ^ title_key(i));
    }
    out[kTitleLength] = 0;
    return out;
}
constexpr std::array<std::uint8_t, kTitleLength + 1> kScrambledTitle =
    scramble("Zeltan  Standard MIDI File Player  for the PC");

// Decimal value of the leading digits, as the C library's atoi reads them.
int decimal(const char* s) {
    return std::atoi(s);
}

int is_irq_argument(const char* s) {
    return std::strlen(s) <= static_cast<std::size_t>(kIrqArgumentMaxChars) &&
           decimal(s) < kIrqArgumentLimit;
}

// Where the shut-down is: 0 not begun, 1 under way or done.
int shutdown_begun = 0;

// The closing line while its title rolls: the title, where it starts on
// the screen, and the first character not yet shown (-1: not rolling).
// A run ended meanwhile prints the rest from an exit function.
char rolling_title[kTitleLength + 1] = {};
int rolling_x0 = 0, rolling_y = 0;
int rolling_next = -1;

// The title from character i on, at its place, and the line's end.
void closing_line_finish(int i) {
    rolling_next = -1;
    pc::gotoxy(rolling_x0 + i, rolling_y);
    pc::printf("%s\n", rolling_title + i);
}

void remove_track_files() {
    char name[kTrackFileNameBytes];
    for (std::uint32_t n = 1;; ++n) {
        track_file_name(name, sizeof name, n);
        if (pc::remove(name) != 0) break;
    }
}

// Shut-down: the machine back as it was, the closing line. `rolling` 0
// prints the title at once (after a close request).
void shut_down(int rolling) {
    shutdown_begun = 1;
    char title[kTitleLength + 1];
    title_decode(title);
    program_directory_enter();
    song_free();
    keyboard_filter_remove();
    pointer_driver_reset();
    screen_set_text_mode();
    // The message line is gone with the graphics screen: a device message
    // from here on is left out.
    message_line_enabled = 0;
    if (comspec_path != nullptr) pc::farfree(comspec_path);
    comspec_path = nullptr;
    main_window_destroy();
    pc::remove(kPlaylist);
    if (device_number == kDeviceMpu) mpu_reset();
    closing_line_print(title, rolling);
}

// What may be under way when the run is cut short (an Abort answer, a
// close request): a playing song's timer routine, live play's input
// routine, a load's temporary track files. Taken down before the shut-down.
void take_down_interrupted_work() {
    if (timer_saved_int8 != nullptr && pc::getvect(kTimerVector) != timer_saved_int8) {
        sequencer_remove();
    }
    if (card_saved_vector != nullptr &&
        pc::getvect(kFirstIrqVector + card_irq) != card_saved_vector) {
        irq_mask(card_irq);
        pc::setvect(kFirstIrqVector + card_irq, card_saved_vector);
    }
    if (song_load_running) {
        remove_track_files();
        song_load_running = 0;
    }
}

// Runs as an exit function when the run ends from outside (the window
// closed, SIGINT, SIGTERM) before the shut-down began; the program then
// ends as after its own shut-down, with status 0.
void shut_down_after_close() {
    if (rolling_next >= 0) {
        // Ended while the closing line rolled: the shut-down is done but
        // for the rest of the title.
        closing_line_finish(rolling_next);
        pc::exit(0);
    }
    if (shutdown_begun) return;
    shutdown_begun = 1;
    take_down_interrupted_work();
    shut_down(0);
    pc::exit(0);
}

}  // namespace

void zeltan_reset() {
    program_directory[0] = '\0';
    comspec_path = nullptr;
    card_irq = 0;
    card_saved_vector = nullptr;
    shutdown_begun = 0;
    rolling_next = -1;
}

int command_line_parse(int argc, char** argv, CommandLine* out) {
    int n = argc - 1;
    if (n < 2) return 0;
    CommandLine cl{};
    cl.device = static_cast<std::uint16_t>(decimal(argv[1]));
    cl.xms = static_cast<std::uint8_t>(decimal(argv[2]) & 0xFF);
    cl.irq = kNoIrqArgument;
    cl.map_file = nullptr;
    if (n >= 3) {
        if (is_irq_argument(argv[3])) {
            cl.irq = decimal(argv[3]);
            cl.map_file = n == 4 ? argv[4] : kDefaultMap;
        } else {
            cl.map_file = argv[3];
            if (n == 4) cl.irq = decimal(argv[4]);
        }
    }
    if (cl.device > kDeviceMpu || cl.irq > kHighestIrq) return 0;
    *out = cl;
    return 1;
}

void program_directory_enter() {
    if (program_directory[0] == '\0') return;
    pc::setdisk(program_directory[0] - 'A');
    pc::chdir(program_directory);
}

void title_decode(char out[kTitleLength + 1]) {
    for (int i = 0; i < kTitleLength; ++i) {
        out[i] = static_cast<char>(kScrambledTitle[static_cast<std::size_t>(i)] ^ title_key(i));
    }
    out[kTitleLength] = '\0';
}

void closing_line_print(const char* title, int rolling) {
    pc::printf("\n\rThank you for using ");
    if (!rolling || !pc::isatty(1)) {
        pc::printf("%s\n", title);
        return;
    }
    std::snprintf(rolling_title, sizeof rolling_title, "%s", title);
    rolling_x0 = pc::wherex();
    rolling_y = pc::wherey();
    for (int i = 0; title[i] != '\0'; ++i) {
        rolling_next = i;
        int x = rolling_x0 + i;
        auto ch = static_cast<unsigned char>(title[i]);
        for (int c = ' '; c < ch; ++c) {
            // A key cuts the roll short: the user wants the prompt back.
            if (pc::kbhit()) {
                pc::getch();
                closing_line_finish(i);
                return;
            }
            pc::delay(kRollStepMs);
            pc::gotoxy(x, rolling_y);
            pc::printf("%c", c);
        }
        pc::gotoxy(x, rolling_y);
        pc::printf("%c", ch);
    }
    rolling_next = -1;
    pc::printf("\n");
}

int zeltan_main(int argc, char** argv) {
    CommandLine cl{};
    if (!command_line_parse(argc, argv, &cl)) {
        pc::printf("%s", kUsageText);
        return kExitUsage;
    }
    pc::remove(kPlaylist);
    std::snprintf(program_directory, sizeof program_directory, "%s", argv[0]);
    if (char* last = std::strrchr(program_directory, '\\')) *last = '\0';
    program_map_identity();
    if (cl.map_file != nullptr) program_map_read(cl.map_file);
    xms_setup(cl.xms);
    sequencer_xms_read = xms_read_record;
    device_number = cl.device;
    lamp_display_construct(&lamp_display, kLampStep);

    if (main_window_create_objects() != 0) {
        main_window_destroy();
        return kExitNoWindow;
    }
    pc::outp(kSystemControlPort, pc::inp(kSystemControlPort) & ~kSpeakerBits & 0xFF);

    screen_set_graphics_mode();
    if (pointer_init()) cursor_load(kPointerIcon, 0, 0);
    palette_save();
    palette_blank();

    if (main_window_draw_panel() != 0) {
        screen_set_text_mode();
        main_window_destroy();
        return kExitNoWindow;
    }

    pc::harderr(critical_error_handler);
    keyboard_filter_install();
    const char* comspec = pc::getenv("COMSPEC");
    if (comspec == nullptr) comspec = kDefaultComspec;
    comspec_path =
        static_cast<char*>(pc::farmalloc(static_cast<std::uint32_t>(std::strlen(comspec) + 1)));
    if (comspec_path != nullptr) std::strcpy(comspec_path, comspec);
    pc::atexit(shut_down_after_close);

    char title[kTitleLength + 1];
    title_decode(title);
    main_window_draw_rest(title);
    timer_saved_int8 = pc::getvect(kTimerVector);
    palette_restore();
    lamp_display_reset(&lamp_display);
    palette_set(kRedRegister, 1, kRed);

    switch (device_number) {
        case kDeviceSbMidi:
            if (!sb_detect()) {
                device_number = kDeviceSpeaker;
                break;
            }
            card_irq =
                static_cast<std::uint16_t>(cl.irq == kNoIrqArgument ? kDefaultSbIrq : cl.irq);
            if (cl.irq < kLowestIrq) card_irq = kDefaultSbIrq;
            card_saved_vector = pc::getvect(kFirstIrqVector + card_irq);
            break;
        case kDeviceFm:
            fm_init();
            break;
        case kDeviceMpu:
            mpu_drain_input();
            if (mpu_init() == 0) {
                device_number = kDeviceSpeaker;
                break;
            }
            card_irq =
                static_cast<std::uint16_t>(cl.irq == kNoIrqArgument ? kDefaultMpuIrq : cl.irq);
            if (cl.irq < kLowestIrq) card_irq = kDefaultMpuIrq;
            card_saved_vector = pc::getvect(kFirstIrqVector + card_irq);
            break;
        default:
            break;
    }

    try {
        pointer_set_limits(0, 0, kPanelLimitX2, kPanelLimitY2);
        cursor_show();
        command_loop_run();
    } catch (const AbortJump&) {
        // The Abort answer to a critical error: straight to the shut-down.
        take_down_interrupted_work();
    }
    shut_down(1);
    pc::exit(0);
}
