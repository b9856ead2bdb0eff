// instmap run in-process on a fresh PC whose current directory is a scratch
// folder: the 80x50 screen as text memory holds it (columns, labels,
// values, colours, the title box and its shadow), and the moves between
// entries.
#include "instmap/instmap.h"

#include <string>
#include <vector>

#include "instmap/field_editor.h"
#include "machine_fixture.h"
#include "pc/harness/script_player.h"
#include "temp_dir.h"

namespace {

using testing_pc::TempDir;

TEST(InstmapNextEntryTest, KeysMoveByRowAndColumnWrappingRound) {
    struct Case {
        int from;
        int key;
        int to;
    };
    const Case cases[] = {
        {1, kKeyDown, 2},    {127, kKeyEnter, 128}, {128, kKeyDown, 1}, {128, kKeyEnter, 1},
        {1, kKeyUp, 128},    {44, kKeyUp, 43},      {1, kKeyTab, 44},   {44, kKeyPgDn, 87},
        {85, kKeyPgDn, 128}, {86, kKeyPgDn, 43},    {100, kKeyTab, 14}, {100, kKeyPgDn, 14},
        {128, kKeyTab, 42},  {87, kKeyPgUp, 44},    {44, kKeyPgUp, 1},  {43, kKeyPgUp, 86},
        {1, kKeyPgUp, 87},   {42, kKeyPgUp, 128},   {5, 0x3B00, 5},     {128, 0x3B00, 1},
        {128, kKeyF10, 1},   {60, 0x4700, 60},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(instmap_next_entry(c.from, c.key), c.to) << c.from << " key " << c.key;
    }
}

// The scratch folder, made before the machine that starts in it.
struct ScratchFolder {
    TempDir dir;
};

pc::MachineConfig starting_in(const std::filesystem::path& dir) {
    pc::MachineConfig c;
    c.start_directory = dir.string();
    c.timeout = pc::time_from_ms(30'000);  // a run left waiting for keys fails the test
    return c;
}

class InstmapTest : public ScratchFolder, public testing_pc::MachineTest {
  protected:
    InstmapTest() : MachineTest(starting_in(dir.path())) {
        m().set_console([this](std::string_view s) { console_ += s; });
    }

    void write(const std::string& name, const std::string& bytes) {
        FILE* f = std::fopen((dir.path() / name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Runs instmap with no argument: the screen is kept half a second in,
    // then a valid value (which an empty field needs) and Esc end the run.
    int run_and_look() {
        double at = static_cast<double>(m().now()) / pc::kClockHz + 0.5;
        auto parsed = pc::parse_script(std::string(1, '@')
                                           .append(std::to_string(at))
                                           .append(" shot look.png\n+0.05 key 1\n+0.05 key Esc\n"),
                                       "look.txt");
        EXPECT_TRUE(parsed.ok());
        pc::ScriptHooks hooks;
        hooks.shot = [this](const std::string&) {
            screen_.resize(80 * 50 * 2);
            for (std::uint16_t i = 0; i < screen_.size(); ++i) screen_[i] = pc::peekb(0xB800, i);
        };
        pc::ScriptPlayer player(m(), std::move(parsed.commands), hooks);
        std::string exe = "C:\\INSTMAP.EXE";
        char* argv[] = {exe.data(), nullptr};
        return instmap_main(1, argv);
    }

    // The characters from (column, row) on, as many as want has, and their
    // attributes (each must be attr).
    void expect_text(int column, int row, const std::string& want, std::uint8_t attr) {
        ASSERT_FALSE(screen_.empty());
        for (std::size_t i = 0; i < want.size(); ++i) {
            std::size_t at = ((row - 1) * 80 + column - 1 + i) * 2;
            EXPECT_EQ(screen_[at], static_cast<std::uint8_t>(want[i]))
                << "column " << column + static_cast<int>(i) << " row " << row;
            EXPECT_EQ(screen_[at + 1], attr)
                << "column " << column + static_cast<int>(i) << " row " << row;
        }
    }
    std::uint8_t attr_at(int column, int row) const {
        return screen_.at(((row - 1) * 80 + column - 1) * 2 + 1);
    }

    std::vector<std::uint8_t> screen_;
    std::string console_;
};

constexpr std::uint8_t kNumber = 0x1F, kLabel = 0x1E, kValue = 0x13, kEdited = 0x1B;
constexpr std::uint8_t kSeparator = 0x1C, kBlank = 0x17, kBox = 0x1F, kShadow = 0x08;
const std::string kShade3 = "\xB1\xB1\xB1";

struct Cells {
    int column, row;
    std::string text;
    std::uint8_t attr;
};

TEST_F(InstmapTest, ScreenHasThreeColumnsOfNumbersLabelsFieldsAndSeparators) {
    std::string names;
    for (int k = 1; k <= 128; ++k) names += "Program number " + std::to_string(k) + "\n";
    write("INST.TXT", names);
    write("INST.DAT", std::string("\x0A\xC8\x80", 3));  // 10, 200, 128: the rest is missing
    ASSERT_EQ(run_and_look(), 0);

    const Cells cells[] = {
        // Entries 1-43 at column 1, rows 2-44; labels cut to 18 characters.
        {1, 2, "  1-", kNumber},
        {5, 2, "Program number 1", kLabel},
        {21, 2, " ", kBlank},  // the line end moved the cursor, printing nothing
        {1, 15, " 14-", kNumber},
        {1, 44, " 43-", kNumber},
        {5, 44, "Program number 43", kLabel},
        {5, 45, "                 ", kBlank},
        // Values at column + 23: the one being edited in light cyan, the
        // others cyan; a byte past the end of the file shows as -1.
        {24, 2, "10\xB1", kEdited},
        {24, 3, "200", kValue},
        {24, 4, "128", kValue},
        {24, 5, "-1\xB1", kValue},
        {24, 44, "-1\xB1", kValue},
        // Separators at column + 26, the first column's on the cells of the
        // second column's numbers that stay blank below 100.
        {27, 2, "\xB3", kSeparator},
        {27, 44, "\xB3", kSeparator},
        {22, 2, " ", kBlank},
        // Entries 44-86 at column 27.
        {28, 2, "44-", kNumber},
        {31, 2, "Program number 44", kLabel},
        {28, 44, "86-", kNumber},
        {50, 44, "-1\xB1", kValue},
        {53, 44, "\xB3", kSeparator},
        // Entries 87-128 at column 54, rows 2-43: no row 44.
        {54, 2, " 87-", kNumber},
        {58, 2, "Program number 87", kLabel},
        {77, 2, "-1\xB1", kValue},
        {80, 2, "\xB3", kSeparator},
        {54, 15, "100-", kNumber},
        {58, 15, "Program number 100", kLabel},
        {54, 43, "128-", kNumber},
        {58, 43, "Program number 128", kLabel},
        {77, 43, "-1\xB1", kValue},
        {54, 44, "                          ", kBlank},
        {1, 1, std::string(80, ' '), kBlank},
    };
    for (const Cells& c : cells) {
        SCOPED_TRACE("cells at column " + std::to_string(c.column) + " row " +
                     std::to_string(c.row));
        expect_text(c.column, c.row, c.text, c.attr);
    }
}

TEST_F(InstmapTest, TitleBoxHasAFrameATitleAndAShadow) {
    write("INST.TXT", "Piano\n");
    ASSERT_EQ(run_and_look(), 0);
    const std::string inner(73, ' ');
    const std::string bar(73, '\xC4');
    const Cells cells[] = {
        {3, 46, "\xDA" + bar + "\xBF", kBox},
        {3, 47, "\xB3 ", kBox},
        {77, 47, "\xB3", kBox},
        {3, 48, "\xC0" + bar + "\xD9", kBox},
        {5, 47, "INSTRUMENTS MAPPING PROGRAM", kLabel},
        {70, 47, "      ", kBox},
        // The shadow: two columns to the right, one row below.
        {78, 46, "  ", kBlank},
        {78, 47, "  ", kShadow},
        {78, 48, "  ", kShadow},
        {78, 49, "  ", kShadow},
        {80, 47, " ", kBlank},
        {3, 49, "  ", kBlank},
        {5, 49, std::string(73, ' '), kShadow},
        {1, 50, std::string(80, ' '), kBlank},
    };
    for (const Cells& c : cells) {
        SCOPED_TRACE("cells at column " + std::to_string(c.column) + " row " +
                     std::to_string(c.row));
        expect_text(c.column, c.row, c.text, c.attr);
    }
}

TEST_F(InstmapTest, LabelsComeLineByLineAndTheLastRepeats) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<Cells> cells;
    };
    const std::string long_line = std::string(70, 'a') + "bbbbbbbbcccc";  // 82 characters
    const Case cases[] = {
        {"few lines",
         "Flute\nOboe\n",
         {{5, 2, "Flute", kLabel},
          {10, 2, " ", kBlank},
          {5, 3, "Oboe", kLabel},
          {5, 4, "Oboe", kLabel},
          {58, 43, "Oboe", kLabel},
          {62, 43, " ", kBlank}}},
        {"empty file", "", {{5, 2, std::string(18, ' '), kBlank}, {58, 43, "  ", kBlank}}},
        {"a line longer than 78 characters",
         long_line + "\nHorn\n",
         {{5, 2, std::string(18, 'a'), kLabel},
          {5, 3, "cccc", kLabel},
          {9, 3, " ", kBlank},
          {5, 4, "Horn", kLabel},
          {5, 5, "Horn", kLabel}}},
        {"last line without a line end",
         "Harp\nTuba",
         {{5, 3, "Tuba", kLabel}, {5, 4, "Tuba", kLabel}, {58, 43, "Tuba", kLabel}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("INST.TXT", c.file);
        std::filesystem::remove(dir.path() / "INST.DAT");
        ASSERT_EQ(run_and_look(), 0);
        for (const Cells& cell : c.cells) expect_text(cell.column, cell.row, cell.text, cell.attr);
    }
}

}  // namespace
