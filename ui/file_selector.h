// The file selector: the modal dialog in which the user builds the
// playlist. It lists the files of the current directory that match the
// mask, its subdirectories and the drives, in that order; the user walks
// the tree, marks files with the mouse or the keyboard and confirms (the
// marked files go to SONGS.LST, see playlist.h) or cancels.
//
// The list is sorted by kind (files, directories, drives), then by the
// names padded with blanks to 12 characters, compared byte by byte, so
// "A" sorts before "AB" and "A.MID" before "AB.MID". A page shows R rows;
// past R entries a thumb in the scroll track shows the page, and the
// thumb of a last page that does not start at a multiple of R is moved
// down (the offset o) so that its bottom meets the end of the track.
//
// Keys: Esc cancels; Enter confirms, or enters the folder or drive under
// the keyboard cursor; Space marks the file under the cursor; S and U mark
// and unmark every file; Up, Down, PgUp and PgDn move the cursor and the
// page. Buttons: the two arrows (repeating while held), CANCEL, OK,
// SELECT ALL and UNSELECT ALL.
#pragma once

#include <cstdint>

#include "gfx/screen_save.h"
#include "pc/cpu/memory.h"
#include "ui/push_button.h"

enum class EntryKind : std::uint8_t { file = 0, directory = 1, drive = 2 };

inline constexpr int kEntryNameChars = 12;

struct ListEntry {
    char name[kEntryNameChars];  // left-aligned, blank-padded
    char terminator;             // 00h: name and terminator are one playlist record
    EntryKind kind;
    std::uint8_t selected;  // file mark
    ListEntry* next;
    ListEntry* previous;
};
// Far heap taken by an entry: its bytes and two far pointers.
inline constexpr std::uint32_t kListEntryDosBytes = kEntryNameChars + 3 + 2 * pc::kFarPointerBytes;

inline constexpr int kSelectorButtons = 6;
inline constexpr int kSelectorMaskBytes = 13;
inline constexpr int kSelectorPathBytes = 80;
inline constexpr int kSelectorFreeObject = 0x01;

enum SelectorButton : int {
    kButtonScrollUp = 0,
    kButtonScrollDown = 1,
    kButtonCancel = 2,
    kButtonOk = 3,
    kButtonSelectAll = 4,
    kButtonUnselectAll = 5,
};

struct FileSelector {
    std::int16_t x, y;          // top-left of the dialog
    std::uint16_t rows;         // visible rows of the list (R)
    std::int16_t drive_count;   // drive letters from A: that could be selected
    std::int16_t start_drive;   // default drive when created (0 = A:)
    std::int16_t drive_in_use;  // drive browsed when the dialog last closed
    std::int16_t playlist_count;
    ListEntry* list_head;
    // The view: the entry that becomes the top row when the list scrolls
    // down one row (none when the last entry is visible), and the entry
    // after the top row.
    ListEntry* scroll_down_start;
    ListEntry* top_successor;
    PushButton* buttons;  // nullptr when they could not be allocated
    char mask[kSelectorMaskBytes];
    char directory_text[kSelectorPathBytes];  // "C:\DIR\SUB", the playlist's directory
    char remembered_directory[kSelectorPathBytes];
    std::uint8_t multiple_selection;
    std::uint8_t* disabled_buttons;  // per button: nonzero = ignored by the loop
    std::uint16_t button_count;
    std::uint16_t entry_count;
};
// Far heap taken by the record: seven words, four far pointers, the texts,
// a byte, a far pointer and two words.
inline constexpr std::uint32_t kFileSelectorDosBytes = 7 * 2 + 4 * pc::kFarPointerBytes +
                                                       kSelectorMaskBytes + 2 * kSelectorPathBytes +
                                                       1 + pc::kFarPointerBytes + 2 * 2;

// Stores the geometry and the mask, counts the drives, makes the buttons
// and takes the current directory. Draws nothing.
void file_selector_create(FileSelector* fs, int x, int y, int rows, const char* mask,
                          int multiple_selection);
// Opens the dialog over the screen (saved in `save` and restored), lets
// the user work and writes the playlist: 1 confirmed, 0 cancelled (also
// when the buttons or the saved screen could not be had),
// kSelectorPlaylistError confirmed but SONGS.LST could not be written (the
// playlist is empty; the caller says so).
inline constexpr int kSelectorPlaylistError = -1;
int file_selector_run(FileSelector* fs, ScreenSave* save);
void file_selector_destroy(FileSelector* fs, int flags);

// The BIOS probe of a floppy drive: up to three disk-system resets each
// followed by a verify of head 0, track 0, sector 1. 1 when a verify
// succeeds.
int file_selector_floppy_ready(int drive);
