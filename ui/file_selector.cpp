/*
 * Runs a dialog in which files, directories and drives are chosen by mouse or keyboard.
 * file_selector_run saves the screen and the current directory, then browse reads a sorted linked
 * list and hands it to loop, which polls the pointer, the buttons and the keys until a result is
 * set. Entering a directory or changing the drive ends loop with the browse result, and browse
 * starts again with a new list. View holds the state of one listing, while FileSelector keeps what
 * outlasts it. file_selector_create must come first, since it probes the drives and builds the
 * buttons.
 */
#include "ui/file_selector.h"

#include <cstring>

#include "gfx/draw.h"
#include "gfx/pointer.h"
#include "pc/cpu/regs.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"
#include "play/keyboard.h"
#include "ui/playlist.h"

namespace {

constexpr int kDrives = 26;
constexpr int kFirstHardDrive = 2;  // C:
constexpr int kRowHeight = 16;
constexpr int kPathChars = 39;   // of the path line
// The thumb starts at y + 77 and may reach y + R x 16 + 33, one pixel inside the track's frame at
// both ends. With 10 rows the travel is 116 pixels.
constexpr int kTrackSlack = 44;  // the track's travel is R x 16 - 44 pixels

// INT 13h, the BIOS disk services.
constexpr int kDiskInt = 0x13;
constexpr std::uint8_t kDiskReset = 0x00;
constexpr std::uint8_t kDiskVerify = 0x04;
constexpr int kProbeAttempts = 3;

// Keys: characters in the low byte, scan codes of extended keys in the high.
constexpr std::uint8_t kCharEsc = 0x1B;
constexpr std::uint8_t kCharEnter = 0x0D;
constexpr std::uint8_t kCharSpace = 0x20;
constexpr std::uint8_t kScanUp = 0x48;
constexpr std::uint8_t kScanPgUp = 0x49;
constexpr std::uint8_t kScanDown = 0x50;
constexpr std::uint8_t kScanPgDn = 0x51;

constexpr int kNoResult = -1;
constexpr int kResultCancel = 0;
constexpr int kResultConfirm = 1;
constexpr int kResultBrowse = 2;

struct ButtonPlace {
    int x1, y1, x2, y2;  // relative to the dialog; y from the bottom when from_bottom
    bool from_bottom;
    const char* label;
    int double_edge;
};

// y of the scroll-down button counts from R x 16.
constexpr ButtonPlace kButtonPlaces[kSelectorButtons] = {
    {171, 52, 187, 74, false, "\x18", 1},         {171, 36, 187, 58, true, "\x19", 1},
    {220, 52, 294, 82, false, "CANCEL", 0},       {220, 92, 294, 122, false, "OK", 0},
    {204, 152, 310, 182, false, "SELECT ALL", 0}, {204, 192, 310, 222, false, "UNSELECT ALL", 0},
};

// The loop's view of the list.
struct View {
    FileSelector* fs;
    int rows;
    ListEntry* top;
    int top_index;
    bool has_thumb;
    // page is where the thumb stands, counted from 0 to last_page. offset is subtracted from the
    // thumb's top; it is 0 or, on the last page, a small negative number that pushes the thumb
    // down to the end of the track.
    int page, last_page, thumb_height, offset;  // t, l, h, o
    int cursor_row;                             // -1: no keyboard cursor
    ListEntry* cursor;
    // Cleared once a press has been dealt with and set again when the mouse button is up, so that
    // holding the button does not repeat the action.
    bool armed;
    // The file of the previous click in single selection; a further click on it can confirm the
    // dialog.
    ListEntry* last_clicked;
    int result;

    int x() const { return fs->x; }
    int y() const { return fs->y; }
    int travel() const { return rows * kRowHeight - kTrackSlack; }
    int entries() const { return fs->entry_count; }
};

// ---- Text and drawing --------------------------------------------------------

void text(const char* s, int x, int y, int fg, int bg) {
    draw_text(s, x, y, fg, bg, WriteOp::replace);
}

int row_y(const View& v, int row) {
    return v.y() + 55 + kRowHeight * row;
}

// The 12-character name in the given colours.
void draw_name(const View& v, int row, const ListEntry* e, int fg, int bg) {
    text(e->name, v.x() + 13, row_y(v, row), fg, bg);
}

void draw_name_marked(const View& v, int row, const ListEntry* e) {
    if (e->selected != 0)
        draw_name(v, row, e, kColourPanel, kColourBlack);
    else
        draw_name(v, row, e, kColourBlack, kColourPanel);
}

void draw_cursor_name(const View& v) {
    cursor_hide();
    draw_name(v, v.cursor_row, v.cursor, kColourPanel, kColourDarkEdge);
    cursor_show();
}

void draw_row(const View& v, int row, ListEntry* e) {
    // In single selection, drawing a row also drops its mark, so scrolling or paging unselects the
    // files it draws.
    if (v.fs->multiple_selection == 0) e->selected = 0;
    draw_name_marked(v, row, e);
    // The kind's number is the index here, so the order of EntryKind must match this table. The
    // blank tag has the same width as the others and wipes whatever tag stood in the row before.
    static const char* const kTags[] = {"     ", "<DIR>", "<DRV>"};
    text(kTags[static_cast<int>(e->kind)], v.x() + 125, row_y(v, row), kColourBlack, kColourPanel);
}

// Draws the rows from the top entry and works out whether the list can
// scroll down. hide: with the pointer hidden, else under the pointer lock.
void draw_page(View& v, bool hide = true) {
    if (hide)
        cursor_hide();
    else
        pointer_lock();
    ListEntry* e = v.top;
    // Stays null for an empty list, which then counts as having nothing further to scroll to.
    ListEntry* last_visible = nullptr;
    for (int row = 0; row < v.rows && e != nullptr; ++row, e = e->next) {
        draw_row(v, row, e);
        last_visible = e;
    }
    if (hide)
        cursor_show();
    else
        pointer_unlock();
    v.fs->top_successor = v.top != nullptr ? v.top->next : nullptr;
    bool more = last_visible != nullptr && last_visible->next != nullptr;
    // A null scroll_down_start is the signal for button_action that the last entry is already
    // visible.
    v.fs->scroll_down_start = more ? v.fs->top_successor : nullptr;
}

void draw_thumb(const View& v, int page, int offset, int colour) {
    // With a thumb height of 38 and a travel of 116, page 2 and offset -2 put the top at 77 + 76 +
    // 2 = 155 and the bottom at 193, which is 77 + 116.
    int top = v.y() + 77 + page * v.thumb_height - offset;
    cursor_hide();
    draw_rect(v.x() + 172, top, v.x() + 186, top + v.thumb_height, colour);
    cursor_show();
}

void draw_path_line(const FileSelector* fs) {
    // Room for the directory, an added backslash, the mask and the final zero, so nothing
    // overflows before the line is cut to 39 characters.
    char line[kSelectorPathBytes + kSelectorMaskBytes + 1];
    std::strcpy(line, fs->directory_text);
    std::size_t n = std::strlen(line);
    // A root directory already ends in a backslash and gets no second one.
    if (n == 0 || line[n - 1] != '\\') std::strcat(line, "\\");
    std::strcat(line, fs->mask);
    line[kPathChars] = '\0';
    cursor_hide();
    fill_box(fs->x + 7, fs->y + 12, fs->x + 323, fs->y + 27, kColourPanel);
    text(line, fs->x + 8, fs->y + 12, kColourBlack, kColourPanel);
    cursor_show();
}

void draw_dialog(const FileSelector* fs) {
    const int x = fs->x, y = fs->y, list_bottom = fs->rows * kRowHeight;
    fill_box(x, y, x + 330, y + list_bottom + 80, kColourPanel);
    draw_frame3d(x, y, x + 330, y + list_bottom + 80, kColourLightEdge, kColourDarkEdge, 0);
    // These two strips, shifted by 8 pixels, form the dialog's shadow; file_selector_run has to
    // save them together with the panel.
    fill_box(x + 331, y + 8, x + 339, y + list_bottom + 88, kColourDarkEdge);
    fill_box(x + 8, y + list_bottom + 80, x + 330, y + list_bottom + 88, kColourDarkEdge);
    draw_frame3d(x + 5, y + 10, x + 325, y + 29, kColourDarkEdge, kColourLightEdge, 1);
    draw_frame3d(x + 8, y + 52, x + 168, y + list_bottom + 58, kColourDarkEdge, kColourLightEdge,
                 1);
    draw_frame3d(x + 171, y + 76, x + 187, y + list_bottom + 34, kColourDarkEdge, kColourLightEdge,
                 0);
    for (int i = 0; i < kSelectorButtons; ++i) push_button_first_draw(&fs->buttons[i]);
}

// ---- The list ------------------------------------------------------------------

// Whether a sorts before b: by kind, then by the padded names as unsigned bytes.
bool sorts_before(const ListEntry* a, const ListEntry* b) {
    if (a->kind != b->kind) return a->kind < b->kind;
    return std::memcmp(a->name, b->name, kEntryNameChars) < 0;
}

// 0, or -1 when the entry cannot be allocated.
int add_entry(FileSelector* fs, const char* name, EntryKind kind) {
    auto* e = pc::farmalloc_records<ListEntry>(1, kListEntryDosBytes);
    if (e == nullptr) return -1;
    ++fs->entry_count;
    // Names are padded with blanks to a fixed width. sorts_before can then compare them whole, and
    // a short name drawn over a longer one leaves no remains.
    std::memset(e->name, ' ', kEntryNameChars);
    std::size_t n = std::strlen(name);
    std::memcpy(e->name, name, n < kEntryNameChars ? n : kEntryNameChars);
    e->terminator = '\0';
    e->kind = kind;
    e->selected = 0;
    ListEntry* before = nullptr;  // the entry e goes after
    ListEntry* at = fs->list_head;
    // Walks to the first entry that does not sort before the new one, so the list is in order
    // after every insertion. Of two equal entries the later one ends up in front.
    while (at != nullptr && sorts_before(at, e)) {
        before = at;
        at = at->next;
    }
    e->previous = before;
    e->next = at;
    if (at != nullptr) at->previous = e;
    // With no predecessor the new entry becomes the head, which covers both an empty list and a
    // name that sorts first.
    if (before != nullptr)
        before->next = e;
    else
        fs->list_head = e;
    return 0;
}

void read_directory(FileSelector* fs) {
    for (int d = 0; d < fs->drive_count; ++d) {
        char name[] = "[A:]";
        name[1] = static_cast<char>('A' + d);
        // When memory runs out the reading stops, and the dialog works with the entries linked so
        // far.
        if (add_entry(fs, name, EntryKind::drive) != 0) return;
    }
    pc::ffblk blk;
    for (int rc = pc::findfirst("*.*", &blk, pc::kAttrDirectory); rc == 0;
         rc = pc::findnext(&blk)) {
        // The directory attribute widens the search to directories but still returns ordinary
        // files, so those are skipped here. The entry "." is dropped as well, while ".." stays and
        // serves as the way up.
        if (blk.ff_attrib != pc::kAttrDirectory || std::strcmp(blk.ff_name, ".") == 0) continue;
        if (add_entry(fs, blk.ff_name, EntryKind::directory) != 0) return;
    }
    for (int rc = pc::findfirst(fs->mask, &blk, pc::kAttrArchive); rc == 0;
         rc = pc::findnext(&blk)) {
        if (add_entry(fs, blk.ff_name, EntryKind::file) != 0) return;
    }
}

void take_current_directory(FileSelector* fs) {
    // After a failure the text is empty rather than stale, so it matches no drive letter in
    // choose_drive.
    if (pc::getcwd(fs->directory_text, kSelectorPathBytes) == nullptr) fs->directory_text[0] = '\0';
}

// The entry's name up to its first blank.
void bare_name(const ListEntry* e, char* out) {
    int n = 0;
    while (n < kEntryNameChars && e->name[n] != ' ') {
        out[n] = e->name[n];
        ++n;
    }
    out[n] = '\0';
}

// Returns null when the list ends before the steps are used up, which is how a click below the
// last name is recognised.
ListEntry* entry_at(ListEntry* from, int steps) {
    while (from != nullptr && steps-- > 0) from = from->next;
    return from;
}

void mark_all_files(FileSelector* fs, std::uint8_t mark) {
    // Directories and drives are passed over, so marking everything never marks an entry that is
    // not a file.
    for (ListEntry* e = fs->list_head; e != nullptr; e = e->next)
        if (e->kind == EntryKind::file) e->selected = mark;
}

// ---- View movements ---------------------------------------------------------------

void set_top(View& v, int index) {
    v.top_index = index;
    v.top = entry_at(v.fs->list_head, index);
}

// Down one row (the down arrow, or the Down key on the last row).
void scroll_down(View& v, bool hide) {
    ++v.top_index;
    // The caller must make sure that an entry follows the top one: button_action checks
    // scroll_down_start, and down_key checks the cursor's successor.
    v.top = v.top->next;
    const int r = v.rows;
    // The thumb moves on when the top reaches a multiple of the row count, or when the view
    // reaches into the last, partly filled page. With 25 entries, 10 rows and the thumb on page 1,
    // going from top 10 to 11 gives 21 > 20, so the thumb goes to page 2.
    if (v.has_thumb && v.page < v.last_page &&
        (v.top_index % r == 0 || v.top_index + r > r * (v.entries() / r))) {
        // Worked out before the page is raised, hence + 2: for the move from page 1 to 2 with
        // height 38 and travel 116 it gives 3 * 38 - 116 = -2.
        if (v.top_index % r != 0) v.offset = (v.page + 2) * v.thumb_height - v.travel();
        draw_thumb(v, v.page, 0, kColourPanel);
        ++v.page;
        draw_thumb(v, v.page, v.offset, kColourBlack);
    }
    draw_page(v, hide);
}

void scroll_up(View& v, bool hide) {
    --v.top_index;
    // The top must not be the head of the list; button_action and up_key both check this first.
    v.top = v.top->previous;
    // The thumb goes back a page when the top lands on a multiple of the row count, for example on
    // 10 with 10 rows.
    if (v.has_thumb && v.page > 0 && v.top_index % v.rows == 0) {
        draw_thumb(v, v.page, v.offset, kColourPanel);
        --v.page;
        draw_thumb(v, v.page, 0, kColourBlack);
        v.offset = 0;
    }
    draw_page(v, hide);
}

void wait_release() {
    while (pointer_button_down != 0) pc::relax();
}

// Selects a drive clicked or entered: C: and later at once, the floppies
// only when a disk answers. Result 2 when the drive changed.
void choose_drive(View& v, const ListEntry* e) {
    // Drive entries are named like "[C:]", so the letter is the second character. Choosing the
    // drive already in use does nothing and keeps the list.
    char letter = e->name[1];
    if (letter == v.fs->directory_text[0]) return;
    int drive = letter - 'A';
    if (drive >= kFirstHardDrive || file_selector_floppy_ready(drive) != 0) {
        pc::setdisk(drive);
        v.result = kResultBrowse;
    }
}

void enter_directory(View& v, const ListEntry* e) {
    char name[kEntryNameChars + 1];
    // DOS needs the name without the blanks that pad it in the list.
    bare_name(e, name);
    pc::chdir(name);  // a failed change lists the same directory again
    v.result = kResultBrowse;
}

// ---- Mouse actions ---------------------------------------------------------------

void list_click(View& v, int py) {
    v.armed = false;
    // Rows are 16 pixels high and the first accepted line is y + 56: a click 88 pixels below the
    // dialog's top gives (88 - 56) / 16 = row 2.
    int row = (py - v.y() - 56) / kRowHeight;
    ListEntry* e = entry_at(v.top, row);
    if (e == nullptr) return;
    switch (e->kind) {
        case EntryKind::file:
            if (v.fs->multiple_selection != 0) {
                // In multiple selection a click flips this one file and leaves the others. Waiting
                // for the release keeps the same press from flipping it back.
                e->selected = static_cast<std::uint8_t>(e->selected == 0);
                cursor_hide();
                draw_name_marked(v, row, e);
                cursor_show();
                wait_release();
                break;
            }
            // Single selection: a click on another file first unmarks the visible rows. That
            // includes the clicked one, so its count starts again from 0.
            if (e != v.last_clicked) {
                ListEntry* shown = v.top;
                cursor_hide();
                for (int i = 0; i < v.rows && shown != nullptr; ++i, shown = shown->next) {
                    if (shown->selected == 0) continue;
                    shown->selected = 0;
                    draw_name_marked(v, i, shown);
                }
                cursor_show();
            }
            v.last_clicked = e;
            // The first click makes this 1 and selects the file. A second click on the same file
            // makes it 2 and confirms, provided no redraw has cleared the mark in between.
            ++e->selected;
            if (e->selected == 1) {
                cursor_hide();
                draw_name_marked(v, row, e);
                cursor_show();
                wait_release();
            } else {
                wait_release();
                v.result = kResultConfirm;
            }
            break;
        case EntryKind::directory:
            enter_directory(v, e);
            cursor_hide();
            draw_name(v, row, e, kColourPanel, kColourBlack);
            cursor_show();
            wait_release();
            break;
        case EntryKind::drive:
            cursor_hide();
            // The drive stays highlighted while choose_drive runs, which for a floppy can mean
            // several disk accesses, and goes back to normal colours afterwards.
            draw_name(v, row, e, kColourPanel, kColourBlack);
            cursor_show();
            choose_drive(v, e);
            cursor_hide();
            draw_name(v, row, e, kColourBlack, kColourPanel);
            cursor_show();
            wait_release();
            break;
    }
}

void remove_cursor(View& v) {
    v.cursor_row = -1;
    v.cursor = nullptr;
}

void track_click(View& v, int py) {
    v.armed = false;
    // The click's distance from the track's top gives the page: with height 38, a click 80 pixels
    // down gives page 2. A very long list can make the height 0, and then the distance itself is
    // used to avoid a division by zero.
    int e = v.thumb_height != 0 ? (py - v.y() - 77) / v.thumb_height : py - v.y() - 77;
    if (e > v.last_page) e = v.last_page;
    if (e == v.page) return;
    draw_thumb(v, v.page, v.offset, kColourPanel);
    v.offset =
        e == v.last_page && v.entries() % v.rows != 0 ? (e + 1) * v.thumb_height - v.travel() : 0;
    v.page = e;
    draw_thumb(v, v.page, v.offset, kColourBlack);
    // The last page starts so that it fills all rows: 25 entries in 10 rows put its top at 15, not
    // 20.
    set_top(v, e < v.last_page ? e * v.rows : v.entries() - v.rows);
    draw_page(v);
    remove_cursor(v);
}

// CANCEL, OK, SELECT ALL, UNSELECT ALL: act when released inside.
bool released_inside(PushButton* b) {
    wait_release();
    return push_button_press(b) != 0;
}

void button_action(View& v, int k) {
    PushButton* b = &v.fs->buttons[k];
    switch (k) {
        // The arrow buttons leave armed set while there is something to scroll, so holding the
        // mouse button keeps scrolling. At the end of the list armed is cleared and the repetition
        // stops.
        case kButtonScrollUp:
            if (v.top == v.fs->list_head)
                v.armed = false;
            else
                scroll_up(v, false);
            remove_cursor(v);
            break;
        case kButtonScrollDown:
            if (v.fs->scroll_down_start == nullptr)
                v.armed = false;
            else
                scroll_down(v, false);
            remove_cursor(v);
            break;
        case kButtonCancel:
        case kButtonOk:
            if (released_inside(b)) v.result = k == kButtonOk ? kResultConfirm : kResultCancel;
            v.armed = false;
            break;
        case kButtonSelectAll:
        case kButtonUnselectAll:
            if (released_inside(b)) {
                mark_all_files(v.fs, k == kButtonSelectAll ? 1 : 0);
                draw_page(v);
            }
            v.armed = false;
            break;
        default:
            break;
    }
}

// ---- Key actions ---------------------------------------------------------------------

void enter_key(View& v) {
    // Without a keyboard cursor, Enter confirms whatever is selected, just as OK does.
    if (v.cursor == nullptr) {
        v.result = kResultConfirm;
        return;
    }
    switch (v.cursor->kind) {
        case EntryKind::file:
            // In multiple selection the file under the cursor is not added; the marks made before
            // decide.
            if (v.fs->multiple_selection == 0) v.cursor->selected = 1;
            v.result = kResultConfirm;
            break;
        case EntryKind::directory:
            enter_directory(v, v.cursor);
            break;
        case EntryKind::drive:
            choose_drive(v, v.cursor);
            break;
    }
}

void space_key(View& v) {
    if (v.cursor == nullptr) return;
    if (v.cursor->kind != EntryKind::file) {
        enter_key(v);
        return;
    }
    if (v.fs->multiple_selection == 0) {
        v.cursor->selected = 1;
        v.result = kResultConfirm;
        return;
    }
    v.cursor->selected = static_cast<std::uint8_t>(v.cursor->selected == 0);
    cursor_hide();
    draw_name_marked(v, v.cursor_row, v.cursor);
    cursor_show();
}

void down_key(View& v) {
    // The first press of Down puts the cursor on the top visible entry without moving the list;
    // with an empty list there is nothing to do.
    if (v.cursor == nullptr) {
        if (v.top == nullptr) return;
        v.cursor_row = 0;
        v.cursor = v.top;
    } else if (v.cursor->next == nullptr) {
        return;
    } else if (v.cursor_row == v.rows - 1) {
        // On the last row the list moves and the cursor's row stays. The page redraw also removes
        // the old highlight, which the branch below has to repaint itself.
        scroll_down(v, true);
        v.cursor = v.cursor->next;
    } else {
        cursor_hide();
        draw_name_marked(v, v.cursor_row, v.cursor);
        cursor_show();
        ++v.cursor_row;
        v.cursor = v.cursor->next;
    }
    draw_cursor_name(v);
}

void up_key(View& v) {
    // Up does nothing until Down has placed a cursor. Stopping at the head also guarantees that
    // scroll_up finds a previous entry.
    if (v.cursor == nullptr || v.cursor == v.fs->list_head) return;
    if (v.cursor_row == 0) {
        scroll_up(v, true);
        v.cursor = v.top;
    } else {
        cursor_hide();
        draw_name_marked(v, v.cursor_row, v.cursor);
        cursor_show();
        --v.cursor_row;
        v.cursor = v.cursor->previous;
    }
    draw_cursor_name(v);
}

void page_down_key(View& v) {
    // When the whole list fits, page and last_page are both 0, so neither paging key does
    // anything.
    if (v.page >= v.last_page) return;
    if (v.page + 1 == v.last_page && v.entries() % v.rows != 0)
        v.offset = (v.page + 2) * v.thumb_height - v.travel();
    // The thumb being left is not on the last page, so it was drawn with offset 0 and must be
    // erased with 0, not with the offset just computed for the next one.
    draw_thumb(v, v.page, 0, kColourPanel);
    ++v.page;
    draw_thumb(v, v.page, v.offset, kColourBlack);
    set_top(v, v.page == v.last_page ? v.entries() - v.rows : v.page * v.rows);
    draw_page(v);
    remove_cursor(v);
}

void page_up_key(View& v) {
    if (v.page <= 0) return;
    draw_thumb(v, v.page, v.offset, kColourPanel);
    --v.page;
    draw_thumb(v, v.page, 0, kColourBlack);
    v.offset = 0;
    set_top(v, v.page * v.rows);
    draw_page(v);
    remove_cursor(v);
}

void key_action(View& v, std::uint16_t key) {
    auto ch = static_cast<std::uint8_t>(key & 0xFF);
    auto scan = static_cast<std::uint8_t>(key >> 8);
    // A zero character marks an extended key, which is told apart by its scan code; the other keys
    // go by their character.
    if (ch == 0) {
        switch (scan) {
            case kScanDown:
                down_key(v);
                break;
            case kScanUp:
                up_key(v);
                break;
            case kScanPgDn:
                page_down_key(v);
                break;
            case kScanPgUp:
                page_up_key(v);
                break;
            default:
                break;
        }
        return;
    }
    switch (ch) {
        case kCharEsc:
            v.result = kResultCancel;
            break;
        case kCharEnter:
            enter_key(v);
            break;
        case kCharSpace:
            space_key(v);
            break;
        case 'S':
        case 's':
            mark_all_files(v.fs, 1);
            draw_page(v);
            break;
        case 'U':
        case 'u':
            mark_all_files(v.fs, 0);
            draw_page(v);
            break;
        default:
            break;
    }
}

// ---- The loop ------------------------------------------------------------------------

int loop(FileSelector* fs) {
    View v{};
    v.fs = fs;
    v.rows = fs->rows;
    std::memset(fs->disabled_buttons, 0, kSelectorButtons);
    v.top = fs->list_head;
    v.top_index = 0;
    v.cursor_row = -1;
    v.armed = true;
    v.result = kNoResult;
    draw_page(v);
    // A list that fits on one page needs neither arrows nor thumb. The flags were all zeroed above
    // because an earlier, shorter listing may have set them.
    if (v.entries() <= v.rows) {
        fs->disabled_buttons[kButtonScrollUp] = 1;
        fs->disabled_buttons[kButtonScrollDown] = 1;
    } else {
        // Rounds up: 25 entries in 10 rows make (25 + 9) / 10 = 3 pages, and a travel of 116 gives
        // a thumb height of 38.
        int pages = (v.entries() + v.rows - 1) / v.rows;
        v.has_thumb = true;
        v.last_page = pages - 1;
        v.thumb_height = v.travel() / pages;
        draw_thumb(v, 0, 0, kColourBlack);
    }
    const int x = fs->x, y = fs->y, r = v.rows;
    // Each pass looks at a single button k, so a press on a button is noticed within six passes,
    // while the list and the track are checked on every pass.
    for (int k = 0; v.result == kNoResult; k = (k + 1) % kSelectorButtons) {
        int px = pointer_x(), py = pointer_y();
        if (pointer_button_down != 0) {
            if (v.armed && x + 13 < px && px < x + 167 && y + 55 < py &&
                py < y + r * kRowHeight + 55) {
                list_click(v, py);
            } else if (v.has_thumb && x + 171 < px && px < x + 187 && y + 76 < py &&
                       py < y + r * kRowHeight + 34) {
                // The track does not look at armed, so the thumb follows the pointer from page to
                // page while the mouse button is held.
                track_click(v, py);
            } else if (fs->disabled_buttons[k] == 0 && v.armed) {
                PushButton* b = &fs->buttons[k];
                // A button that is already down counts without a new press test, which lets a held
                // arrow act again each time its turn comes.
                if (push_button_state(b) == kButtonDown || push_button_press(b) != 0)
                    button_action(v, k);
            }
        } else {
            v.armed = true;
            push_button_set_state(&fs->buttons[k], kButtonUp);
            // Keys are read just while the mouse button is up, so a key cannot move the list in
            // the middle of a click.
            if (key_waiting() != 0) key_action(v, key_read());
        }
        pc::relax();
    }
    // browse clears the names but not the track, and the next listing may have a thumb of another
    // height or none, so this one is erased here.
    if (v.has_thumb) draw_thumb(v, v.page, v.offset, kColourPanel);
    return v.result;
}

int browse(FileSelector* fs) {
    for (;;) {
        // read_directory adds to the count and the list it finds, so the count is zeroed and
        // playlist_write is called with 0 before each new reading.
        fs->entry_count = 0;
        playlist_write(fs, 0);
        read_directory(fs);
        take_current_directory(fs);
        draw_path_line(fs);
        int result = loop(fs);
        if (result != kResultBrowse) return result;
        cursor_hide();
        // A shorter list would not paint over the old rows, since draw_page stops at the last
        // entry.
        fill_box(fs->x + 10, fs->y + 54, fs->x + 166, fs->y + fs->rows * kRowHeight + 56,
                 kColourPanel);
        cursor_show();
    }
}

bool drive_usable(int drive) {
    return drive >= kFirstHardDrive || file_selector_floppy_ready(drive) != 0;
}

}  // namespace

int file_selector_floppy_ready(int drive) {
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        pc::Regs r;
        // Every attempt resets the drive before reading, because a first access can fail merely
        // because the disk was changed or the motor was still starting.
        r.set_ah(kDiskReset);
        r.set_dl(static_cast<std::uint8_t>(drive));
        pc::int86(kDiskInt, r);
        r = pc::Regs{};
        r.set_ah(kDiskVerify);
        r.set_al(1);  // one sector
        r.set_ch(0);  // track 0
        r.set_cl(1);  // sector 1
        r.set_dh(0);  // head 0
        r.set_dl(static_cast<std::uint8_t>(drive));
        pc::int86(kDiskInt, r);
        // The BIOS returns its status in AH, and 0 means the sector could be verified, so a
        // readable disk is present.
        if (r.ah() == 0) return 1;
    }
    return 0;
}

void file_selector_create(FileSelector* fs, int x, int y, int rows, const char* mask,
                          int multiple_selection) {
    std::memset(fs, 0, sizeof *fs);
    fs->x = static_cast<std::int16_t>(x);
    fs->y = static_cast<std::int16_t>(y);
    fs->rows = static_cast<std::uint16_t>(rows);
    std::strncpy(fs->mask, mask, kSelectorMaskBytes - 1);
    // strncpy writes no final zero when the mask fills the field, so it is set here; longer masks
    // are cut.
    fs->mask[kSelectorMaskBytes - 1] = '\0';
    fs->multiple_selection = static_cast<std::uint8_t>(multiple_selection != 0);
    fs->list_head = nullptr;
    fs->playlist_count = 0;

    fs->start_drive = static_cast<std::int16_t>(pc::getdisk());
    for (int d = 0; d < kDrives; ++d) {
        pc::setdisk(d);
        // Selecting a drive that does not exist leaves the old one current, so reading the drive
        // back shows whether the selection took hold. The starting drive is selected again after
        // the loop.
        if (pc::getdisk() == d) ++fs->drive_count;
    }
    pc::setdisk(fs->start_drive);

    fs->button_count = kSelectorButtons;
    fs->disabled_buttons = static_cast<std::uint8_t*>(pc::farmalloc(kSelectorButtons));
    fs->buttons = push_button_array_create(kSelectorButtons);
    if (fs->disabled_buttons == nullptr) {
        // The loop cannot run without its flags: as if there were no buttons.
        push_button_array_destroy(fs->buttons, kSelectorButtons);
        fs->buttons = nullptr;
    }
    if (fs->buttons != nullptr) {
        const int bottom = rows * kRowHeight;
        for (int i = 0; i < kSelectorButtons; ++i) {
            const ButtonPlace& p = kButtonPlaces[i];
            // The scroll-down button moves with the list's height: with 10 rows its top is at 36 +
            // 160 = 196 below the dialog's top.
            int dy = p.from_bottom ? bottom : 0;
            push_button_create(&fs->buttons[i], x + p.x1, y + p.y1 + dy, x + p.x2, y + p.y2 + dy,
                               p.label, kColourDarkEdge, kColourPanel, kColourBlack, p.double_edge);
        }
    }
    take_current_directory(fs);
    std::strcpy(fs->remembered_directory, fs->directory_text);
    fs->drive_in_use = fs->start_drive;
}

int file_selector_run(FileSelector* fs, ScreenSave* save) {
    // Null when creation could not get its memory; the caller then sees the same result as for
    // CANCEL.
    if (fs->buttons == nullptr) return 0;
    const int x = fs->x, y = fs->y, bottom = fs->rows * kRowHeight;
    cursor_hide();
    // The saved area must cover the panel and its shadow. The pointer is hidden before the copy,
    // so its image does not become part of the background restored later.
    if (screen_save(save, x, y, x + 340, y + bottom + 92) != 0) {
        cursor_show();
        return 0;
    }
    take_current_directory(fs);
    char opening_directory[kSelectorPathBytes];
    std::strcpy(opening_directory, fs->directory_text);
    if (drive_usable(fs->drive_in_use)) {
        // On DOS, chdir sets a drive's directory without selecting that drive, so both calls are
        // needed. If the drive has no disk, the dialog opens in the current directory instead.
        pc::setdisk(fs->drive_in_use);
        pc::chdir(fs->remembered_directory);
    }
    pointer_set_limits(x, y, x + 330, y + bottom + 80);
    draw_dialog(fs);
    cursor_show();

    int result = browse(fs);

    cursor_hide();
    // The place the user ended in is noted before the program's own directory comes back, so the
    // next run opens there.
    take_current_directory(fs);
    std::strcpy(fs->remembered_directory, fs->directory_text);
    fs->drive_in_use = static_cast<std::int16_t>(pc::getdisk());
    // An empty start floppy is left alone: changing to it would only raise
    // a critical error.
    if (drive_usable(fs->start_drive)) {
        pc::setdisk(fs->start_drive);
        pc::chdir(opening_directory);
    }
    // An error while writing replaces the user's choice as the result, so the caller can tell it
    // from a plain OK.
    if (playlist_write(fs, result) != 0) result = kSelectorPlaylistError;
    pointer_set_limits(0, 0, 631, 463);
    screen_restore(save);
    cursor_show();
    return result;
}

void file_selector_destroy(FileSelector* fs, int flags) {
    // The object itself goes last, and only if the flag asks for it, because the steps before
    // still use its fields.
    push_button_array_destroy(fs->buttons, kSelectorButtons);
    fs->buttons = nullptr;
    playlist_write(fs, 0);
    pc::farfree(fs->disabled_buttons);
    fs->disabled_buttons = nullptr;
    if (flags & kSelectorFreeObject) pc::farfree(fs);
}
