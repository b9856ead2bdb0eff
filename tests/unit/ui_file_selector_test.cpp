// The file selector on generated folders: what it lists and in which
// order, paging with the thumb and its offset, the buttons (with auto-repeat
// and the click protocol), the keys, walking into folders and drives, the
// floppy probe, and the playlist it writes (SONGS.LST) and reads back.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/dos/dos.h"
#include "pc/dos/rtl.h"
#include "pc/machine.h"
#include "play/keyboard.h"
#include "temp_dir.h"
#include "ui/file_selector.h"
#include "ui/playlist.h"
#include "ui_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_pc::Screen;
using testing_pc::TempDir;
using testing_pc::UiTest;

// The dialog as the player places it: (140, 100), 14 rows.
constexpr int kX = 140, kY = 100, kRows = 14;
constexpr int kThumbX = kX + 172;                   // left column of the thumb
constexpr int kTrackTop = kY + 77;                  // first row of the thumb's travel
constexpr int kTrackBottom = kY + kRows * 16 + 33;  // last pixel row inside the track
constexpr int kDownArrowX = kX + 179, kDownArrowY = kY + kRows * 16 + 47;
constexpr int kOkX = kX + 257, kOkY = kY + 107;
constexpr int kCancelX = kX + 257, kCancelY = kY + 67;
constexpr int kSelectAllX = kX + 257, kSelectAllY = kY + 167;

int row_click_y(int row) {
    return kY + 63 + 16 * row;
}

struct Folders {
    TempDir root_;
};

class UiFileSelector : protected Folders, public UiTest {
  protected:
    UiFileSelector() : UiTest(config(root_.path().string())) {
        keyboard_reset();
        screen_save_create(&save_);
        file_selector_create(&fs_, kX, kY, kRows, "*.MID", 1);
    }
    ~UiFileSelector() override {
        file_selector_destroy(&fs_, 0);
        screen_save_destroy(&save_, 0);
    }
    static pc::MachineConfig config(const std::string& root) {
        pc::MachineConfig c;
        c.drive_roots[2] = root;  // C: (and no other hard drive: three drive letters)
        c.start_directory = root;
        c.timeout = seconds(120);  // a dialog that never closes ends the test
        return c;
    }

    void touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "MThd";
    }
    void folder(const std::string& name) { fs::create_directories(root_.path() / name); }
    // count files F00.MID, F01.MID, ... in the root.
    void files(int count) {
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "F%02d.MID", i);
            touch(root_.path() / name);
        }
    }
    static std::string file_name(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.MID     ", i);
        return name;
    }

    int run() { return file_selector_run(&fs_, &save_); }

    // The rows shown, as "NAME        |TAG  ", up to the first blank row.
    std::vector<std::string> page(const Screen& s) {
        std::vector<std::string> rows;
        for (int r = 0; r < kRows; ++r) {
            int y = kY + 55 + 16 * r;
            std::string name = text_at(s, kX + 13, y, 12), tag = text_at(s, kX + 125, y, 5);
            if (name == std::string(12, ' ') && tag == "     ") break;
            rows.push_back(name + "|" + tag);
        }
        return rows;
    }
    std::string row_name(const Screen& s, int r) {
        return text_at(s, kX + 13, kY + 55 + 16 * r, 12);
    }
    // Colours of a row's name: foreground and background.
    std::pair<int, int> row_colours(const Screen& s, int r) {
        int y = kY + 55 + 16 * r;
        return {text_colour(s, kX + 13, y, 12), s.pixel(kX + 13, y)};
    }
    // Screens taken while the dialog runs.
    void shot_at(double t) {
        at(t, [this] { shots_.push_back(screen()); });
    }
    // Top and bottom pixel rows of the thumb on a screen, or {-1, -1}.
    static std::pair<int, int> thumb(const Screen& s) {
        int top = -1, bottom = -1;
        for (int y = kTrackTop; y <= kTrackBottom; ++y)
            if (s.pixel(kThumbX + 7, y) == 0) {
                if (top < 0) top = y;
                bottom = y;
            }
        return {top, bottom};
    }
    std::string songs_lst() {
        std::ifstream in(root_.path() / "SONGS.LST", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string record(const std::string& name) {
        std::string r = name;
        r.resize(12, ' ');
        r.push_back('\0');
        return r;
    }

    FileSelector fs_{};
    ScreenSave save_{};
    std::vector<Screen> shots_;
};

TEST_F(UiFileSelector, ListsFilesThenFoldersThenDrivesInBytewisePaddedOrder) {
    fs::path music = root_.path() / "MUSIC";
    for (const char* f : {"AB.MID", "B.MID", "A.MID", "NOTES.TXT"}) touch(music / f);
    for (const char* d : {"ZED", "AB", "A", "1", "SUB.MID", ".hidden"})
        fs::create_directories(music / d);
    // The dialog opens in the folder it last closed in: made afresh here.
    ASSERT_EQ(pc::chdir("MUSIC"), 0);
    file_selector_destroy(&fs_, 0);
    file_selector_create(&fs_, kX, kY, kRows, "*.MID", 1);
    shot_at(0.1);
    key_at(0.2, "Esc");
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_EQ(page(shots_[0]), (std::vector<std::string>{
                                   "A.MID       |     ",
                                   "AB.MID      |     ",
                                   "B.MID       |     ",
                                   "..          |<DIR>",
                                   "1           |<DIR>",
                                   "A           |<DIR>",
                                   "AB          |<DIR>",
                                   "SUB.MID     |<DIR>",
                                   "ZED         |<DIR>",
                                   "[A:]        |<DRV>",
                                   "[B:]        |<DRV>",
                                   "[C:]        |<DRV>",
                               }));
    EXPECT_EQ(text_at(shots_[0], kX + 8, kY + 12, 14), "C:\\MUSIC\\*.MID");
    EXPECT_EQ(thumb(shots_[0]).first, -1) << "a list that fits has no thumb";
    EXPECT_FALSE(fs::exists(root_.path() / "SONGS.LST")) << "cancel writes nothing";
    EXPECT_EQ(fs_.playlist_count, 0);
}

TEST_F(UiFileSelector, ClosingRestoresTheScreenDirectoryAndPointerLimits) {
    folder("SUB");
    Screen before = random_screen(9);
    click_at(0.1, kX + 20, row_click_y(0));  // SUB (no files, no ".." at the root)
    key_at(0.3, "Esc");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(screen(), before);
    char cwd[80];
    EXPECT_STREQ(pc::getcwd(cwd, sizeof cwd), "C:\\");
    EXPECT_STREQ(fs_.remembered_directory, "C:\\SUB");
    EXPECT_EQ(fs_.drive_in_use, 2);
    move_mouse(639, 479);
    EXPECT_EQ(m().mouse()->x(), 631);
    EXPECT_EQ(m().mouse()->y(), 463);
    // The next opening starts in the remembered folder.
    shot_at(0.1);
    key_at(0.2, "Esc");
    run();
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_EQ(page(shots_[0])[0], "..          |<DIR>");
}

struct PagingCase {
    const char* name;
    int files;  // plus three drives
    int page_downs;
    int top_index;                   // of the page shown after the page downs
    std::pair<int, int> thumb_rows;  // after the page downs; {-1, -1}: none
};

class UiFileSelectorPaging : public UiFileSelector,
                             public ::testing::WithParamInterface<PagingCase> {};

TEST_P(UiFileSelectorPaging, PageDownShowsTheNextPageAndMovesTheThumb) {
    const PagingCase& c = GetParam();
    files(c.files);
    for (int i = 0; i < c.page_downs; ++i) key_at(0.1 + 0.05 * i, "PgDn");
    shot_at(0.1 + 0.05 * c.page_downs);
    key_at(0.2 + 0.05 * c.page_downs, "Esc");
    run();
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_EQ(row_name(shots_[0], 0), file_name(c.top_index));
    EXPECT_EQ(thumb(shots_[0]), c.thumb_rows);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, UiFileSelectorPaging,
    ::testing::Values(
        // E = R: one page, PgDn does nothing.
        PagingCase{"fits", 11, 1, 0, {-1, -1}},
        // E = R + 1: two pages of h = 180 / 2; the last shows entries 1..14.
        PagingCase{"one_more", 12, 1, 1, {kTrackTop + 90, kTrackTop + 180}},
        // E = 2R: the last page starts at R and its thumb is not offset.
        PagingCase{"two_full_pages", 25, 1, 14, {kTrackTop + 90, kTrackTop + 180}},
        // E = 85: seven pages of h = 25; the last (E - R = 71) is moved down
        // by 180 - 7 x 25 = 5 pixels to meet the end of the track.
        PagingCase{"offset_last_page", 82, 6, 71, {kTrackTop + 155, kTrackTop + 180}},
        PagingCase{"middle_page", 82, 3, 42, {kTrackTop + 75, kTrackTop + 100}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UiFileSelector, PageUpFromTheOffsetLastPageDropsTheOffset) {
    files(82);
    for (int i = 0; i < 6; ++i) key_at(0.1 + 0.05 * i, "PgDn");
    key_at(0.5, "PgUp");
    shot_at(0.6);
    key_at(0.7, "Esc");
    run();
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_EQ(row_name(shots_[0], 0), file_name(70));
    EXPECT_EQ(thumb(shots_[0]), std::make_pair(kTrackTop + 125, kTrackTop + 150));
}

TEST_F(UiFileSelector, TrackClicksTurnToThePageUnderThePointerAtMostTheLast) {
    files(82);
    click_at(0.1, kThumbX + 7, kTrackBottom);  // the lowest pixel row of the track
    shot_at(0.2);
    click_at(0.3, kThumbX + 7, kTrackTop + 2 * 25 + 3);  // inside page 2's slot
    shot_at(0.4);
    key_at(0.5, "Esc");
    run();
    ASSERT_EQ(shots_.size(), 2u);
    EXPECT_EQ(row_name(shots_[0], 0), file_name(71));
    EXPECT_EQ(thumb(shots_[0]), std::make_pair(kTrackTop + 155, kTrackTop + 180));
    EXPECT_EQ(row_name(shots_[1], 0), file_name(28));
    EXPECT_EQ(thumb(shots_[1]), std::make_pair(kTrackTop + 50, kTrackTop + 75));
}

TEST_F(UiFileSelector, FirstRowScrolledDownInAListOfRPlusOneMovesTheThumbAtOnce) {
    files(12);
    click_at(0.1, kDownArrowX, kDownArrowY);
    shot_at(0.2);
    key_at(0.3, "Esc");
    run();
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_EQ(row_name(shots_[0], 0), file_name(1)) << "scrolled once: the end was reached";
    EXPECT_EQ(thumb(shots_[0]), std::make_pair(kTrackTop + 90, kTrackTop + 180));
}

TEST_F(UiFileSelector, HeldDownArrowRepeatsToTheEndAndComesBackUp) {
    files(82);
    move_at(0.1, kDownArrowX, kDownArrowY);
    button_at(0.11, true);
    shot_at(0.12);
    button_at(3.0, false);
    shot_at(3.1);
    key_at(3.2, "Esc");
    run();
    ASSERT_EQ(shots_.size(), 2u);
    // Held: sunken (dark top-left edge).
    EXPECT_EQ(shots_[0].pixel(kX + 171, kY + kRows * 16 + 45), 8);
    EXPECT_EQ(row_name(shots_[1], 0), file_name(71));
    EXPECT_EQ(thumb(shots_[1]), std::make_pair(kTrackTop + 155, kTrackTop + 180));
    EXPECT_EQ(shots_[1].pixel(kX + 171, kY + kRows * 16 + 45), 15) << "back up after release";
}

TEST_F(UiFileSelector, OkReleasedOutsideDoesNotConfirmAndComesBackUp) {
    files(2);
    move_at(0.1, kOkX, kOkY);
    button_at(0.11, true);
    shot_at(0.15);
    move_at(0.2, kX + 250, kY + 280);
    button_at(0.21, false);
    shot_at(0.3);
    key_at(0.4, "Esc");
    EXPECT_EQ(run(), 0) << "OK released outside confirmed";
    ASSERT_EQ(shots_.size(), 2u);
    EXPECT_EQ(shots_[0].pixel(kX + 220, kOkY), 8) << "pressed";
    EXPECT_EQ(shots_[1].pixel(kX + 220, kOkY), 15) << "up again";
    EXPECT_FALSE(fs::exists(root_.path() / "SONGS.LST"));
}

TEST_F(UiFileSelector, ClicksMarkFilesSelectAllAndOkConfirms) {
    files(5);
    click_at(0.1, kX + 20, row_click_y(1));
    click_at(0.2, kX + 20, row_click_y(3));
    click_at(0.3, kX + 20, row_click_y(3));  // unmarked again
    click_at(0.4, kX + 20, row_click_y(4));
    shot_at(0.5);
    click_at(0.6, kOkX, kOkY);
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_EQ(row_colours(shots_[0], 1), std::make_pair(7, 0)) << "marked";
    EXPECT_EQ(row_colours(shots_[0], 3), std::make_pair(0, 7)) << "unmarked";
    EXPECT_EQ(songs_lst(), record("F01.MID") + record("F04.MID"));
    EXPECT_EQ(fs_.playlist_count, 2);
    EXPECT_STREQ(fs_.directory_text, "C:\\");

    // SELECT ALL, then CANCEL: nothing written, the playlist is empty.
    click_at(0.1, kSelectAllX, kSelectAllY);
    shot_at(0.2);
    click_at(0.3, kCancelX, kCancelY);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(shots_.size(), 2u);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(row_colours(shots_[1], r), std::make_pair(7, 0)) << r;
    EXPECT_EQ(songs_lst(), record("F01.MID") + record("F04.MID")) << "left untouched";
    char path[kPlaylistPathBytes];
    EXPECT_EQ(playlist_read_entry(&fs_, 0, path), -1);
}

TEST_F(UiFileSelector, KeysMoveTheCursorMarkAndConfirm) {
    files(20);              // 23 entries, two pages
    key_at(0.10, "Down");   // cursor on row 0
    key_at(0.15, "Space");  // mark F00
    key_at(0.20, "Down");
    key_at(0.25, "Down");   // row 2
    key_at(0.30, "Space");  // mark F02
    key_at(0.35, "Up");     // row 1
    shot_at(0.38);
    key_at(0.40, "Space");
    key_at(0.45, "Space");  // F01 marked and unmarked
    shot_at(0.5);
    for (int i = 0; i < 12; ++i) key_at(0.55 + 0.05 * i, "Down");  // row 13
    key_at(1.2, "Down");  // scrolls one row, the cursor stays on the last row
    shot_at(1.3);
    key_at(1.4, "Enter");
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(shots_.size(), 3u);
    EXPECT_EQ(row_colours(shots_[0], 1), std::make_pair(7, 8)) << "the cursor row";
    EXPECT_EQ(row_colours(shots_[0], 2), std::make_pair(7, 0)) << "left marked";
    shots_.erase(shots_.begin());
    EXPECT_EQ(row_colours(shots_[0], 0), std::make_pair(7, 0));
    EXPECT_EQ(row_colours(shots_[0], 1), std::make_pair(0, 7))
        << "Space redraws the cursor row in the unmarked colours";
    EXPECT_EQ(row_colours(shots_[0], 2), std::make_pair(7, 0));
    EXPECT_EQ(row_name(shots_[1], 0), file_name(1));
    EXPECT_EQ(row_name(shots_[1], 13), file_name(14));
    EXPECT_EQ(row_colours(shots_[1], 13), std::make_pair(7, 8));
    EXPECT_EQ(thumb(shots_[1]), std::make_pair(kTrackTop + 90, kTrackTop + 180))
        << "the page reaches past the last full page";
    EXPECT_EQ(songs_lst(), record("F00.MID") + record("F02.MID"));
}

TEST_F(UiFileSelector, SelectAndUnselectAllKeysKeepTheCursor) {
    files(4);
    key_at(0.1, "Down");
    key_at(0.15, "Down");  // cursor on F01
    key_at(0.2, "S");
    shot_at(0.3);
    key_at(0.4, "u");
    key_at(0.45, "Space");  // still on F01
    key_at(0.5, "PgDn");    // fits in a page: nothing
    key_at(0.55, "PgUp");
    shot_at(0.6);
    key_at(0.7, "Enter");
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(shots_.size(), 2u);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(row_colours(shots_[0], r), std::make_pair(7, 0)) << r;
    EXPECT_EQ(row_colours(shots_[1], 0), std::make_pair(0, 7));
    EXPECT_EQ(row_colours(shots_[1], 1), std::make_pair(7, 0));
    EXPECT_EQ(songs_lst(), record("F01.MID"));
}

TEST_F(UiFileSelector, EnteringAFolderByClickOrKeyAndLeavingByDotDot) {
    touch(root_.path() / "SUB" / "S.MID");
    touch(root_.path() / "TOP.MID");
    // Root: TOP.MID, SUB, [A:], [B:], [C:].
    click_at(0.1, kX + 20, row_click_y(1));
    shot_at(0.2);
    click_at(0.3, kX + 20, row_click_y(1));  // ".." (after S.MID)
    shot_at(0.4);
    key_at(0.5, "Down");
    key_at(0.55, "Down");
    key_at(0.6, "Enter");  // SUB
    key_at(0.7, "Down");
    key_at(0.75, "Space");  // S.MID
    key_at(0.8, "Enter");
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(shots_.size(), 2u);
    EXPECT_EQ(page(shots_[0]), (std::vector<std::string>{"S.MID       |     ", "..          |<DIR>",
                                                         "[A:]        |<DRV>", "[B:]        |<DRV>",
                                                         "[C:]        |<DRV>"}));
    EXPECT_EQ(text_at(shots_[0], kX + 8, kY + 12, 12), "C:\\SUB\\*.MID");
    EXPECT_EQ(row_name(shots_[1], 0), "TOP.MID     ");
    EXPECT_EQ(text_at(shots_[1], kX + 8, kY + 12, 8), "C:\\*.MID");
    EXPECT_EQ(songs_lst(), record("S.MID")) << "written in the working directory";
    char path[kPlaylistPathBytes];
    ASSERT_EQ(playlist_read_entry(&fs_, 0, path), 0);
    EXPECT_STREQ(path, "C:\\SUB\\S.MID       ");
    EXPECT_EQ(playlist_read_entry(&fs_, 1, path), -1);
}

// INT 13h as the probe calls it, answered "not ready" for drive A:.
struct DiskCall {
    int ah, al, ch, cl, dh, dl;
    bool operator==(const DiskCall&) const = default;
};

TEST_F(UiFileSelector, FloppyWithoutADiskIsProbedThreeTimesAndNotSelected) {
    std::vector<DiskCall> calls;
    m().set_service(0x13, [&calls](pc::Regs& r) {
        calls.push_back({r.ah(), r.al(), r.ch(), r.cl(), r.dh(), r.dl()});
        r.set_ah(0x80);
        r.set_carry(true);
    });
    static int hard_errors = 0;
    hard_errors = 0;
    pc::harderr([](int, int, int, int) {
        ++hard_errors;
        return pc::kHardFail;
    });
    files(1);
    // F00.MID, [A:], [B:], [C:].
    click_at(0.1, kX + 20, row_click_y(1));
    shot_at(0.2);
    key_at(0.3, "Esc");
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(shots_.size(), 1u);
    const DiskCall reset{0x00, 0, 0, 0, 0, 0}, verify{0x04, 1, 0, 1, 0, 0};
    EXPECT_EQ(calls, (std::vector<DiskCall>{reset, verify, reset, verify, reset, verify}));
    EXPECT_EQ(row_name(shots_[0], 0), "F00.MID     ") << "still on C:";
    EXPECT_EQ(row_colours(shots_[0], 1), std::make_pair(0, 7)) << "highlight taken back";
    EXPECT_EQ(text_at(shots_[0], kX + 8, kY + 12, 8), "C:\\*.MID");
    EXPECT_EQ(hard_errors, 0) << "a DOS error was raised";
    EXPECT_EQ(pc::getdisk(), 2);
    EXPECT_EQ(fs_.drive_in_use, 2);
    pc::harderr(nullptr);
}

TEST_F(UiFileSelector, FloppyWithADiskIsSelectedAndTheStartDriveComesBack) {
    // The disk's folder is hidden in C:'s root (a dot name), so C: lists
    // only F00.MID.
    const fs::path floppy = root_.path() / ".floppy";
    touch(floppy / "DISK.MID");
    ASSERT_TRUE(m().dos().fs().insert(0, floppy.string()));
    files(1);
    click_at(0.1, kX + 20, row_click_y(1));  // [A:]
    shot_at(0.2);
    key_at(0.3, "Enter");
    EXPECT_EQ(run(), 1);
    ASSERT_EQ(shots_.size(), 1u);
    EXPECT_EQ(row_name(shots_[0], 0), "DISK.MID    ");
    EXPECT_EQ(text_at(shots_[0], kX + 8, kY + 12, 8), "A:\\*.MID");
    EXPECT_EQ(fs_.drive_in_use, 0);
    EXPECT_STREQ(fs_.directory_text, "A:\\");
    EXPECT_EQ(pc::getdisk(), 2) << "start drive selected again";
    EXPECT_EQ(fs_.playlist_count, 0) << "Enter without a cursor confirms an empty list";
    EXPECT_TRUE(fs::exists(root_.path() / "SONGS.LST"));
    EXPECT_EQ(songs_lst(), "");
}

TEST_F(UiFileSelector, PlaylistRecordsPathsAndBlanks) {
    touch(root_.path() / "ABCDEFGH.MID");
    touch(root_.path() / "SONG.MID");
    key_at(0.1, "s");
    key_at(0.2, "Enter");
    EXPECT_EQ(run(), 1);
    // Twelve characters fill the name field: the NUL follows at once.
    EXPECT_EQ(songs_lst(), std::string("ABCDEFGH.MID\0", 13) + record("SONG.MID"));
    char path[kPlaylistPathBytes];
    ASSERT_EQ(playlist_read_entry(&fs_, 0, path), 0);
    EXPECT_STREQ(path, "C:\\ABCDEFGH.MID");
    ASSERT_EQ(playlist_read_entry(&fs_, 1, path), 0);
    EXPECT_STREQ(path, "C:\\SONG.MID    ") << "a root gets no second backslash";
    // The path opens with its blanks (DOS ignores them) and without them.
    pc::File* f = pc::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    pc::fclose(f);
    playlist_strip_blanks(path);
    EXPECT_STREQ(path, "C:\\SONG.MID");
    f = pc::fopen(path, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pc::fgetc(f), 'M');
    pc::fclose(f);
    EXPECT_EQ(playlist_read_entry(&fs_, 2, path), -1);
    EXPECT_EQ(playlist_read_entry(&fs_, -1, path), -1);
    // No SONGS.LST to read: the end of the playlist.
    fs::remove(root_.path() / "SONGS.LST");
    EXPECT_EQ(playlist_read_entry(&fs_, 0, path), -1);
}

TEST_F(UiFileSelector, WithoutItsButtonsTheDialogDrawsNothingAndChoosesNothing) {
    FileSelector starved{};
    std::vector<void*> taken;
    for (std::uint32_t size = 0x10000; size >= 1; size /= 2)
        while (void* p = pc::farmalloc(size)) taken.push_back(p);
    file_selector_create(&starved, kX, kY, kRows, "*.MID", 1);
    for (void* p : taken) pc::farfree(p);
    EXPECT_EQ(starved.buttons, nullptr);
    Screen before = random_screen(4);
    EXPECT_EQ(file_selector_run(&starved, &save_), 0);
    EXPECT_EQ(screen(), before);
    file_selector_destroy(&starved, 0);
}

}  // namespace
