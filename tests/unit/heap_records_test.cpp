// What the panel's records cost the far heap: their sizes as the DOS
// program lays them out (16-bit words, 4-byte far pointers, no padding)
// behind the block's 4-byte header, rounded up to paragraphs, the same on
// every host.
#include <cstdint>
#include <functional>

#include "gfx/screen_save.h"
#include "pc/dos/far_heap.h"
#include "pc/dos/rtl.h"
#include "ui/piano.h"
#include "ui/push_button.h"
#include "ui_fixture.h"

namespace {

using testing_pc::UiTest;

class HeapRecords : public UiTest {};

TEST_F(HeapRecords, EachRecordCostsItsDosSize) {
    piano_keyboard kb{};
    struct Case {
        const char* name;
        std::function<std::function<void()>()> make;  // returns what releases it
        std::uint32_t bytes;
    };
    const Case cases[] = {
        // 6 x 30 bytes: 12 paragraphs.
        {"six push buttons",
         [] {
             PushButton* b = push_button_array_create(6);
             EXPECT_NE(b, nullptr);
             return std::function<void()>([b] { push_button_array_destroy(b, 6); });
         },
         12 * 16},
        // 23 bytes: 2 paragraphs.
        {"screen save record",
         [] {
             ScreenSave* s = screen_save_create(nullptr);
             EXPECT_NE(s, nullptr);
             return std::function<void()>([s] { screen_save_destroy(s, kScreenSaveFreeObject); });
         },
         2 * 16},
        // Seven 10-byte octaves (5 paragraphs), each with twelve 38-byte keys
        // (29 paragraphs).
        {"piano of seven octaves",
         [&kb] {
             EXPECT_EQ(piano_create(&kb, 1, 479, 7, 12, 2, 0), 0);
             return std::function<void()>([&kb] { piano_destroy(&kb, 0); });
         },
         (5 + 7 * 29) * 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t before = pc::farcoreleft();
        std::function<void()> release = c.make();
        EXPECT_EQ(before - pc::farcoreleft(), c.bytes);
        release();
        EXPECT_EQ(pc::farcoreleft(), before);
        EXPECT_TRUE(m().far_heap().check());
    }
    EXPECT_EQ(m().far_heap().host_records(), 0u);
}

}  // namespace
