// The message line, the free-memory report and the critical-error prompt,
// read back from the screen cell by cell against the font.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx_fixture.h"
#include "pc/dos/dos.h"
#include "pc/dos/rtl.h"
#include "pc/drivers/mouse.h"
#include "pc/harness/key_names.h"
#include "pc/hw/keyboard.h"
#include "shell/abort_jump.h"
#include "shell/message_line.h"
#include "temp_dir.h"

namespace {

using testing_pc::GfxTest;
using testing_pc::Screen;
using testing_pc::TempDir;

// A base class rather than members, because bases are built in the order they are listed: root_
// must exist before its path is handed to GfxTest's constructor. The folders also outlive the
// machine that uses them.
struct Folders {
    TempDir root_;
    TempDir floppy_;
};

class ShellMessageLine : protected Folders, public GfxTest {
  protected:
    ShellMessageLine() : GfxTest(config(root_.path().string())) { message_line_reset(); }
    // Static because it runs while the bases are still being built. The data path is the icon's
    // own folder, so cursor_load can find PUNTERO.ICO by its bare name. Drive A: is given no
    // folder, which the critical-error tests rely on.
    static pc::MachineConfig config(const std::string& root) {
        pc::MachineConfig c;
        c.drive_roots[3] = root;  // D:
        c.start_directory = root;
        c.data_path = {std::filesystem::path(ZELTAN_POINTER_ICO).parent_path().string()};
        return c;
    }

    // The text of the message line's 57 cells, black on light grey; '?' for a
    // cell that is not a glyph in those colours.
    std::string line_text() {
        return drawn_text(kMessageLineX, kMessageLineY, kMessageLineCells, 0, 7);
    }
    // Resizing also cuts, so a text longer than 57 characters loses its end just as the line does.
    static std::string padded(std::string s) {
        s.resize(kMessageLineCells, ' ');
        return s;
    }
    // At `seconds` from now: note what the line shows, then type the key.
    void key_at(double when, const std::string& key) {
        // Must be called before the call that waits for a key, as the events then run inside that
        // wait. The line is read before the key is sent, so each entry is the prompt that the key
        // answers. The key is captured by copy because the event runs after this returns.
        m().scheduler().schedule(m().now() + seconds(when), [this, key] {
            seen_.push_back(line_text());
            m().keyboard().send(pc::stroke_bytes(*pc::parse_key(key)));
        });
    }
    std::vector<std::string> seen_;
};

TEST_F(ShellMessageLine, CutsAt57AndAShorterMessageWipesTheLongerOne) {
    // A random background makes any stray pixel outside the line visible.
    Screen before = random_screen(1);
    std::string long_text =
        "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    message_line_show(long_text.c_str());
    EXPECT_EQ(line_text(), long_text.substr(0, 57));
    message_line_show("Loading");
    EXPECT_EQ(line_text(), padded("Loading"));
    Screen after = screen();
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // 57 cells of 8 by 16 pixels from (10, 79) cover x 10 to 465 and y 79 to 94.
            bool inside = x >= 10 && x < 10 + 57 * 8 && y >= 79 && y < 79 + 16;
            if (!inside) {
                ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
            }
        }
}

TEST_F(ShellMessageLine, PointerOverTheLineIsHiddenWhileItIsDrawn) {
    fill_box(0, 0, 639, 479, 7);
    ASSERT_EQ(pointer_init(), 1);
    ASSERT_EQ(cursor_load("PUNTERO.ICO", 0, 0), 1);
    // Puts the pointer inside the line's area; the short run lets the move arrive before the
    // pointer is shown.
    m().mouse()->host_move(40, 80);
    run_for(seconds(0.001));
    cursor_show();
    message_line_show("Under the pointer");
    // Drawing must balance its own hide and show, leaving the count at 1.
    EXPECT_EQ(cursor_show_count(), 1);
    // The pointer's pixels would make the cells beneath it read as '?'.
    cursor_hide();
    EXPECT_EQ(line_text(), padded("Under the pointer"));
}

TEST_F(ShellMessageLine, FreeMemoryReportsTheHeapAndTheLargestXmsBlock) {
    std::uint32_t heap = pc::farcoreleft();
    ASSERT_GE(heap, 100000u);
    ASSERT_LT(heap, 1000000u);
    free_memory_show();
    char want[80];
    std::snprintf(want, sizeof want, "Free Memory  %u bytes", static_cast<unsigned>(heap));
    EXPECT_EQ(line_text(), padded(want));
    EXPECT_EQ(std::string(message_buffer), want);

    // Stands in for the extended memory query: 16000 KB is reported as 16000 * 1024 = 16384000
    // bytes. The heap's six digits are padded to eight here, so two more spaces come before
    // "bytes".
    free_memory_xms_query = [](std::uint16_t* kb) {
        *kb = 16000;
        return 1;
    };
    free_memory_show();
    std::snprintf(want, sizeof want, "Free Memory : 16384000 bytes XMS + %-8u bytes",
                  static_cast<unsigned>(heap));
    EXPECT_EQ(line_text(), padded(want));
}

class ShellCriticalError : public ShellMessageLine {
  protected:
    // Installed after the base class has built the machine, so DOS errors in these tests reach the
    // prompt.
    ShellCriticalError() { pc::harderr(critical_error_handler); }
    const std::string kNotReady = padded("Error: drive not ready in drive A");
    const std::string kQuestion = padded("R(etry), I(gnore), A(bort) ?");
};

TEST_F(ShellCriticalError, RetryOpensTheFileOnceTheDiskIsIn) {
    std::FILE* h = std::fopen((floppy_.path() / "SONG.MID").c_str(), "wb");
    ASSERT_NE(h, nullptr);
    std::fclose(h);
    // x dismisses the notice and brings up the question; the disk goes in at 0.15, before R
    // retries at 0.2. All three are scheduled first because fopen does not return until the prompt
    // is answered.
    key_at(0.1, "x");
    m().scheduler().schedule(m().now() + seconds(0.15),
                             [this] { m().dos().fs().insert(0, floppy_.path().string()); });
    key_at(0.2, "R");
    pc::File* f = pc::fopen("A:\\SONG.MID", "rb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(seen_, (std::vector<std::string>{kNotReady, kQuestion}));
    if (f != nullptr) pc::fclose(f);
}

TEST_F(ShellCriticalError, IgnoreMakesTheOpenFailAndOtherKeysAskAgain) {
    key_at(0.1, "Space");
    key_at(0.2, "r");  // retry: the drive is still empty, so the error comes back
    key_at(0.3, "Enter");
    key_at(0.4, "q");
    key_at(0.5, "I");
    EXPECT_EQ(pc::fopen("A:\\SONG.MID", "rb"), nullptr);
    EXPECT_EQ(seen_,
              (std::vector<std::string>{kNotReady, kQuestion, kNotReady, kQuestion, kQuestion}));
    EXPECT_EQ(line_text(), padded(""));  // the answer clears the line
}

TEST_F(ShellCriticalError, AbortLeavesTheFailedCallForTheShutDown) {
    key_at(0.1, "x");
    key_at(0.2, "a");
    // The abort leaves fopen as an exception, so FAIL is reached only if the call comes back
    // normally.
    try {
        pc::fopen("A:\\SONG.MID", "rb");
        FAIL() << "the open returned";
    } catch (const AbortJump& j) {
        EXPECT_EQ(j.value, 1);
    }
    EXPECT_EQ(seen_, (std::vector<std::string>{kNotReady, kQuestion}));
    // The shut-down can still use DOS.
    pc::File* f = pc::fopen("SONGS.LST", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pc::fclose(f), 0);
    EXPECT_EQ(pc::remove("SONGS.LST"), 0);
}

TEST_F(ShellCriticalError, DeviceErrorsAskThenFailTheCall) {
    key_at(0.1, "x");
    key_at(0.2, "r");
    // The high bit of the second argument marks a device error, so the device text appears
    // although code 2 alone means "drive not ready". Even the answer r ends in an exception here.
    EXPECT_ANY_THROW(critical_error_handler(2, 0x8000, 0, 0));
    EXPECT_EQ(seen_, (std::vector<std::string>{padded("Error in hardware device"), kQuestion}));
    EXPECT_STREQ(critical_error_text(2), "drive not ready");
    EXPECT_STREQ(critical_error_text(15), "invalid disk change");
    EXPECT_STREQ(critical_error_text(16), "unknown error");
}

}  // namespace
