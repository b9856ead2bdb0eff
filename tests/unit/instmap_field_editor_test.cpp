// The field editor of instmap on a fresh PC in the 50-line mode, with keys
// from a script: what each key does to the text and the cursor index, the
// key it returns, the cells it leaves and the cursor shapes it sets.
#include "instmap/field_editor.h"

#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "machine_fixture.h"
#include "pc/dos/conio.h"
#include "pc/harness/script_player.h"

namespace {

constexpr int kColumn = 24, kRow = 3;
constexpr std::uint16_t kText = 0xB800;
constexpr std::uint16_t kCursorShapeWord = 0x0060;  // BIOS data area: start line high, end low

class FieldEditorTest : public testing_pc::MachineTest {
  protected:
    void SetUp() override {
        pc::textmode(pc::kC4350);
        pc::textbackground(pc::kBlue);
        pc::clrscr();
        pc::textcolor(pc::kLightCyan);
    }

    // Plays script (machine-time lines) while the editor edits start.
    int edit(const std::string& start, const std::string& script) {
        std::strncpy(text_, start.c_str(), sizeof text_ - 1);
        auto parsed = pc::parse_script(script, "keys.txt");
        EXPECT_TRUE(parsed.ok()) << parsed.error;
        pc::ScriptHooks hooks;
        hooks.shot = [this](const std::string& name) { shapes_[name] = cursor_shape(); };
        player_ = std::make_unique<pc::ScriptPlayer>(m(), std::move(parsed.commands), hooks);
        return field_edit(text_, 3, kColumn, kRow);
    }
    // The keys named in `keys` (script key names), 50 ms apart from now.
    int edit_keys(const std::string& start, const std::string& keys) {
        std::istringstream in(keys);
        std::string script, key;
        double at = static_cast<double>(m().now()) / pc::kClockHz;
        while (in >> key) {
            at += 0.05;
            script += '@';
            script += std::to_string(at);
            script += " key " + key + "\n";
        }
        return edit(start, script);
    }

    static std::uint16_t cursor_shape() { return pc::peek(0x40, kCursorShapeWord); }
    static std::uint8_t char_at(int column) { return pc::peekb(kText, offset(column)); }
    static std::uint8_t attr_at(int column) {
        return pc::peekb(kText, static_cast<std::uint16_t>(offset(column) + 1));
    }
    static std::uint16_t offset(int column) {
        return static_cast<std::uint16_t>(((kRow - 1) * 80 + column - 1) * 2);
    }

    char text_[4] = {};
    std::map<std::string, std::uint16_t> shapes_;
    std::unique_ptr<pc::ScriptPlayer> player_;
};

TEST_F(FieldEditorTest, KeysEditTheTextAndTheEndingKeyIsReturned) {
    struct Case {
        const char* start;
        const char* keys;
        const char* text;
        int returned;
    };
    const Case cases[] = {
        // Ending keys; the third digit completes the field like Enter.
        {"", "1 2 3", "123", kKeyEnter},
        {"", "4 Enter", "4", kKeyEnter},
        {"", "4 Tab", "4", kKeyTab},
        {"12", "3 Esc", "32", kKeyEsc},
        {"5", "F10", "5", kKeyF10},
        {"5", "Up", "5", kKeyUp},
        {"5", "PgDn", "5", kKeyPgDn},
        {"", "a Space / 7 Enter", "7", kKeyEnter},  // only digits are taken
        // Cursor moves stay inside the text; past the last cell they complete.
        {"12", "Left Left 9 Enter", "92", kKeyEnter},
        {"12", "Right Right Right 3", "123", kKeyEnter},
        {"100", "Right Right Right", "100", kKeyEnter},
        {"100", "End", "100", kKeyEnter},
        {"12", "End 3", "123", kKeyEnter},
        {"12", "Right Home 9 Enter", "92", kKeyEnter},
        // Insert mode, refused on a full field, ends when the field fills.
        {"12", "Ins 9 Enter", "912", kKeyEnter},
        {"123", "Ins 9 Enter", "923", kKeyEnter},
        {"1", "Ins 9 8 7", "987", kKeyEnter},
        {"12", "Ins Ins 9 Enter", "92", kKeyEnter},
        {"", "Ins 5 Enter", "5", kKeyEnter},
        // Delete and Backspace.
        {"123", "Del Enter", "23", kKeyEnter},
        {"123", "Right Del Enter", "13", kKeyEnter},
        {"12", "Right Right Del Enter", "12", kKeyEnter},
        {"123", "Right Right Backspace Enter", "13", kKeyEnter},
        {"123", "Right Right Backspace 7 Enter", "17", kKeyEnter},
        {"12", "Backspace Enter", "12", kKeyEnter},
        {"123", "Del Del Del 4 Enter", "4", kKeyEnter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("start \"") + c.start + "\", keys " + c.keys);
        pc::textcolor(pc::kLightCyan);
        EXPECT_EQ(edit_keys(c.start, c.keys), c.returned);
        EXPECT_STREQ(text_, c.text);
        // The field is left in cyan: the text, then shades in the free cells.
        const std::size_t n = std::strlen(c.text);
        for (int i = 0; i < 3; ++i) {
            std::uint8_t want = i < static_cast<int>(n) ? static_cast<std::uint8_t>(c.text[i])
                                                        : static_cast<std::uint8_t>(kFieldShade);
            EXPECT_EQ(char_at(kColumn + i), want) << "cell " << i;
            EXPECT_EQ(attr_at(kColumn + i), 0x13) << "cell " << i;
        }
        EXPECT_EQ(char_at(kColumn + 3), ' ') << "nothing drawn past the field";
    }
}

TEST_F(FieldEditorTest, CursorShapeFollowsTheModeAndIsHiddenAtTheEnd) {
    int key = edit("1",
                   "@0.1 shot start.png\n"
                   "+0.05 key Ins\n"
                   "+0.05 shot insert.png\n"
                   "+0.05 key 9\n"
                   "+0.05 shot still_insert.png\n"
                   "+0.05 key 8\n"
                   "+0.05 shot full.png\n"
                   "+0.05 key Enter\n");
    EXPECT_EQ(key, kKeyEnter);
    EXPECT_STREQ(text_, "981");
    EXPECT_EQ(shapes_["start.png"], kCursorOverwrite);
    EXPECT_EQ(shapes_["insert.png"], kCursorInsert);
    EXPECT_EQ(shapes_["still_insert.png"], kCursorInsert);
    EXPECT_EQ(shapes_["full.png"], kCursorOverwrite);
    EXPECT_EQ(cursor_shape() & kCursorHidden, kCursorHidden);
}

TEST_F(FieldEditorTest, EditsInTheCurrentColourWithTheCursorAtTheIndex) {
    std::uint8_t attr_while_editing = 0;
    int cursor_column = 0;
    auto parsed = pc::parse_script("@0.1 key 4\n+0.05 shot look.png\n+0.05 key Enter\n", "k.txt");
    pc::ScriptHooks hooks;
    hooks.shot = [&](const std::string&) {
        attr_while_editing = attr_at(kColumn);
        cursor_column = pc::peekb(0x40, 0x50) + 1;  // BIOS cursor of page 0, column
    };
    pc::ScriptPlayer player(m(), std::move(parsed.commands), hooks);
    EXPECT_EQ(field_edit(text_, 3, kColumn, kRow), kKeyEnter);
    EXPECT_EQ(attr_while_editing, 0x1B) << "light cyan on blue";
    EXPECT_EQ(cursor_column, kColumn + 1);
}

TEST_F(FieldEditorTest, KeysTypedBeforeTheEditorStartsAreDiscarded) {
    auto early = pc::parse_script("@0.01 type 56\n", "early.txt");
    pc::ScriptPlayer typed(m(), std::move(early.commands));
    run_for(seconds(0.1));
    EXPECT_EQ(edit_keys("", "Enter"), kKeyEnter);
    EXPECT_STREQ(text_, "");
}

}  // namespace
