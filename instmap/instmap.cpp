#include "instmap/instmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instmap/field_editor.h"
#include "pc/dos/conio.h"
#include "pc/dos/rtl.h"
#include "pc/pc.h"

namespace {

constexpr const char* kDefaultMapName = "INST.DAT";
constexpr const char* kLabelFileName = "INST.TXT";
constexpr int kMinNameLength = 3;

constexpr const char* kNameTooShort = "\nFile name too short !\n";
constexpr const char* kNameTooLong = "\nFile name too long !\n";
constexpr const char* kOpenError = "Error opening file";

constexpr const char* kTitle = "INSTRUMENTS MAPPING PROGRAM";
constexpr const char* kCredits = "  -  for the zeltan MIDI player";

// A value: up to 3 decimal digits and the NUL.
constexpr int kValueDigits = 3;
constexpr int kValueBytes = kValueDigits + 1;
// INST.TXT is read a line at a time with room for 78 characters and the
// NUL; a label shows its first 18.
constexpr int kLabelBuffer = 79;
constexpr int kLabelShown = 18;

// Screen layout, columns and rows from 1.
constexpr int kFirstRow = 2;
constexpr int kLastRow = kFirstRow + kInstmapRows - 1;  // 44
constexpr int kFirstColumn = 1;
constexpr int kColumnStep = 26;
constexpr int kLastColumnStep = 27;  // after entry 86: the third column starts at 54
constexpr int kFieldOffset = 23;     // the value field, from the entry's column
constexpr int kSeparatorOffset = 26;
constexpr char kSeparator = static_cast<char>(0xB3);

// The title box, written straight into text memory.
constexpr int kBoxLeft = 3;
constexpr int kBoxRight = 77;
constexpr int kBoxTop = 46;
constexpr int kBoxBottom = 48;
constexpr int kTitleColumn = 5;
constexpr int kTitleRow = 47;
constexpr std::uint8_t kBoxAttribute = 0x1F;     // white on blue
constexpr std::uint8_t kShadowAttribute = 0x08;  // dark grey on black
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr int kShadowRight = 2;  // the shadow lies two columns right and one row down
constexpr int kShadowDown = 1;
enum FrameChar : std::uint8_t {
    kTopLeft = 0xDA,
    kTopRight = 0xBF,
    kBottomLeft = 0xC0,
    kBottomRight = 0xD9,
    kHorizontal = 0xC4,
    kVertical = 0xB3,
};

// Text memory: B000h on a monochrome adapter (BIOS video mode 7), else
// B800h; 80 cells of 2 bytes a row.
constexpr std::uint16_t kBiosDataSegment = 0x0040;
constexpr std::uint16_t kBiosVideoMode = 0x0049;
constexpr std::uint8_t kMonoMode = 7;
constexpr std::uint16_t kMonoSegment = 0xB000;
constexpr std::uint16_t kColourSegment = 0xB800;
constexpr int kScreenColumns = 80;

struct Position {
    int column = 0;
    int row = 0;
};

// The program's state.
char map_name[kInstmapMaxName + 1];
char values[kInstmapEntries][kValueBytes];
Position fields[kInstmapEntries];

std::uint16_t text_segment() {
    return pc::peekb(kBiosDataSegment, kBiosVideoMode) == kMonoMode ? kMonoSegment : kColourSegment;
}

std::uint16_t cell_offset(int column, int row) {
    return static_cast<std::uint16_t>(((row - 1) * kScreenColumns + (column - 1)) * 2);
}

void put_cell(std::uint16_t seg, int column, int row, std::uint8_t ch, std::uint8_t attribute) {
    const std::uint16_t off = cell_offset(column, row);
    pc::pokeb(seg, off, ch);
    pc::pokeb(seg, static_cast<std::uint16_t>(off + 1), attribute);
}

// Darkens a cell for the shadow: its character stays, its attribute
// becomes dark grey on black with the cell's own blink bit.
void shade_cell(std::uint16_t seg, int column, int row) {
    const auto off = static_cast<std::uint16_t>(cell_offset(column, row) + 1);
    const std::uint8_t old = pc::peekb(seg, off);
    pc::pokeb(seg, off, static_cast<std::uint8_t>((old & kBlinkBit) | kShadowAttribute));
}

void draw_title_box() {
    const std::uint16_t seg = text_segment();
    for (int row = kBoxTop; row <= kBoxBottom; ++row) {
        for (int column = kBoxLeft; column <= kBoxRight; ++column) {
            const bool top = row == kBoxTop, bottom = row == kBoxBottom;
            const bool left = column == kBoxLeft, right = column == kBoxRight;
            std::uint8_t ch = ' ';
            if (top || bottom) {
                ch = left    ? (top ? kTopLeft : kBottomLeft)
                     : right ? (top ? kTopRight : kBottomRight)
                             : kHorizontal;
            } else if (left || right) {
                ch = kVertical;
            }
            put_cell(seg, column, row, ch, kBoxAttribute);
        }
    }
    for (int row = kBoxTop + kShadowDown; row <= kBoxBottom + kShadowDown; ++row) {
        for (int column = kBoxRight + 1; column <= kBoxRight + kShadowRight; ++column) {
            shade_cell(seg, column, row);
        }
    }
    for (int column = kBoxLeft + kShadowRight; column <= kBoxRight; ++column) {
        shade_cell(seg, column, kBoxBottom + kShadowDown);
    }
}

void draw_screen(pc::File* labels) {
    pc::textmode(pc::kC4350);
    pc::textbackground(pc::kBlue);
    pc::clrscr();
    draw_title_box();
    pc::gotoxy(kTitleColumn, kTitleRow);
    pc::textcolor(pc::kYellow);
    pc::cprintf("%s%s", kTitle, kCredits);

    char label[kLabelBuffer + 1] = "";
    int column = kFirstColumn;
    int row = kFirstRow;
    for (int k = 1; k <= kInstmapEntries; ++k) {
        // At the end of the file the buffer keeps the line read last.
        pc::fgets(label, kLabelBuffer, labels);
        label[kLabelShown] = '\0';
        pc::gotoxy(column, row);
        pc::textcolor(pc::kWhite);
        pc::cprintf("%3i-", k);
        pc::textcolor(pc::kYellow);
        pc::cprintf("%s", label);
        fields[k - 1] = {column + kFieldOffset, row};
        if (++row > kLastRow) {
            row = kFirstRow;
            column += k >= 2 * kInstmapRows ? kLastColumnStep : kColumnStep;
        }
    }
}

void draw_fields() {
    for (int k = 0; k < kInstmapEntries; ++k) {
        const Position& p = fields[k];
        pc::textcolor(pc::kCyan);
        field_draw(values[k], kValueDigits, p.column, p.row);
        pc::textcolor(pc::kLightRed);
        pc::gotoxy(p.column - kFieldOffset + kSeparatorOffset, p.row);
        pc::putch(static_cast<unsigned char>(kSeparator));
    }
}

// Reads the values of an existing map file: each byte as its decimal text,
// the end of the file as -1.
void read_values(pc::File* map) {
    for (auto& value : values) std::snprintf(value, kValueBytes, "%d", pc::fgetc(map));
}

// Writes the 128 values, each converted to a number (empty: 0) and cut to
// 8 bits. Returns false when the file cannot be created or written.
bool save_values() {
    pc::File* map = pc::fopen(map_name, "wb");
    if (!map) return false;
    unsigned char bytes[kInstmapEntries];
    for (int k = 0; k < kInstmapEntries; ++k) {
        bytes[k] = static_cast<unsigned char>(std::atoi(values[k]) & 0xFF);
    }
    const bool written = pc::fwrite(bytes, 1, sizeof bytes, map) == sizeof bytes;
    return pc::fclose(map) == 0 && written;
}

bool valid_value(const char* text) {
    const int n = std::atoi(text);
    return n >= 1 && n <= kInstmapEntries;
}

}  // namespace

void instmap_reset() {
    std::memset(map_name, 0, sizeof map_name);
    std::memset(values, 0, sizeof values);
    for (Position& p : fields) p = {};
}

int instmap_next_entry(int entry, int key) {
    switch (key) {
        case kKeyDown:
        case kKeyEnter:
            return entry == kInstmapEntries ? 1 : entry + 1;
        case kKeyUp:
            return entry == 1 ? kInstmapEntries : entry - 1;
        case kKeyPgDn:
        case kKeyTab:
            if (entry + kInstmapRows <= kInstmapEntries) return entry + kInstmapRows;
            while (entry - kInstmapRows >= 1) entry -= kInstmapRows;
            return entry;
        case kKeyPgUp:
            if (entry - kInstmapRows >= 1) return entry - kInstmapRows;
            while (entry + kInstmapRows <= kInstmapEntries) entry += kInstmapRows;
            return entry;
        default:
            return entry == kInstmapEntries ? 1 : entry;
    }
}

int instmap_main(int argc, char** argv) {
    instmap_reset();
    pc::clrscr();
    const char* name = argc > 1 ? argv[1] : kDefaultMapName;
    if (std::strlen(name) < kMinNameLength) {
        pc::printf("%s", kNameTooShort);
        return 1;
    }
    // The name buffer holds a DOS path of up to 79 characters.
    if (std::strlen(name) > kInstmapMaxName) {
        pc::printf("%s", kNameTooLong);
        return 1;
    }
    std::strcpy(map_name, name);

    pc::File* labels = pc::fopen(kLabelFileName, "r");
    if (!labels) {
        pc::printf("%s", kOpenError);
        return 1;
    }
    bool is_new = false;
    pc::File* map = pc::fopen(map_name, "rb");
    if (!map) {
        map = pc::fopen(map_name, "wb");
        if (!map) {
            pc::printf("%s", kOpenError);
            pc::fclose(labels);
            return 1;
        }
        is_new = true;
    }
    if (!is_new) read_values(map);
    pc::fclose(map);

    draw_screen(labels);
    pc::fclose(labels);
    draw_fields();

    int entry = 1;
    for (;;) {
        const Position& p = fields[entry - 1];
        pc::textcolor(pc::kLightCyan);
        const int key = field_edit(values[entry - 1], kValueDigits, p.column, p.row);
        // The field cannot be left while its value is invalid.
        if (!valid_value(values[entry - 1])) continue;
        if (key == kKeyF10) {
            const bool saved = save_values();
            pc::textmode(pc::kC80);
            if (!saved) {
                pc::printf("%s", kOpenError);
                return 1;
            }
            return 0;
        }
        if (key == kKeyEsc) {
            pc::textmode(pc::kC80);
            return 0;
        }
        entry = instmap_next_entry(entry, key);
    }
}
