// Saving and restoring screen rectangles: one block when it fits one
// allocation, else tiles made finer as the heap fragments; what a failed
// save leaves (nothing) and frees (everything).
#include <vector>

#include "gfx/screen_save.h"
#include "gfx_fixture.h"
#include "pc/dos/far_heap.h"
#include "pc/dos/rtl.h"

namespace {

using testing_pc::GfxTest;
using testing_pc::Screen;

// Each test saves a rectangle, draws over it, restores it and compares the whole screen, while the
// number of used heap blocks shows whether everything was given back. fragment() shapes the free
// memory beforehand, which decides between one block, a coarse grid, a finer grid and failure. The
// blocks it keeps are held in taken_, so a baseline count has to be read after it has run. A
// restore both redraws and frees, which makes a save good for one restore.
class GfxScreenSave : public GfxTest {
  protected:
    // This body runs before the base class is torn down, so the blocks go back while the heap
    // still exists.
    ~GfxScreenSave() override {
        for (void* p : taken_) pc::farfree(p);
    }
    std::size_t used_blocks() { return m().far_heap().used_blocks(); }
    // Leaves only free holes of `hole` bytes: holes alternate with small
    // allocated spacers, and the rest of the heap is taken.
    void fragment(std::uint32_t hole) {
        std::vector<void*> holes;
        // The spacers stay allocated, so freed holes cannot merge into larger ones.
        for (;;) {
            void* h = pc::farmalloc(hole);
            if (h == nullptr) break;
            holes.push_back(h);
            void* spacer = pc::farmalloc(16);
            if (spacer == nullptr) break;
            taken_.push_back(spacer);
        }
        // Ever smaller requests use up what is left: 500, 250, 125, 62, 31. The holes are freed
        // only afterwards, or this loop would fill them too.
        for (std::uint32_t size = hole; size >= 16; size /= 2)
            while (void* p = pc::farmalloc(size)) taken_.push_back(p);
        for (void* h : holes) pc::farfree(h);
    }
    std::vector<void*> taken_;
};

TEST_F(GfxScreenSave, WholeScreenGoesIntoFourTilesAndComesBack) {
    std::size_t blocks = used_blocks();
    ScreenSave o;
    ASSERT_EQ(screen_save_create(&o), &o);
    Screen before = random_screen(1);
    ASSERT_EQ(screen_save(&o, 0, 0, 640, 480), 0);
    EXPECT_EQ(o.single_flag, 0) << "the single block would need 155849 bytes";
    // The corners are inclusive, so this is 641 by 481 pixels: 81 bytes a row * 481 rows * 4
    // planes + 5 header bytes = 155849.
    EXPECT_EQ(vga_block_size(0, 0, 640, 480), 155849u);
    EXPECT_EQ(o.tile_count, 4);
    // A quarter of the screen, 320 by 240: 40 * 240 * 4 + 5.
    EXPECT_EQ(o.last_size, 38405u);
    EXPECT_EQ(used_blocks(), blocks + 8);  // four nodes and four tiles
    random_screen(2);
    screen_restore(&o);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(used_blocks(), blocks);
    EXPECT_TRUE(in_default_state());
    screen_save_destroy(&o, 0);
}

TEST_F(GfxScreenSave, FileSelectorAreaIsOneBlockPutBackAtItsUnalignedX) {
    std::size_t blocks = used_blocks();
    ScreenSave o;
    screen_save_create(&o);
    Screen before = random_screen(3);
    ASSERT_EQ(screen_save(&o, 140, 100, 480, 416), 0);
    EXPECT_EQ(o.single_flag, 1);
    EXPECT_EQ(o.last_size, 55793u);
    EXPECT_EQ(used_blocks(), blocks + 1);
    // New contents everywhere show that the restore changes the rectangle and nothing outside it.
    Screen covered = random_screen(4);
    screen_restore(&o);
    Screen want = covered;
    // Both ends belong to the saved rectangle, hence the <= in the loops.
    for (int y = 100; y <= 416; ++y)
        for (int x = 140; x <= 480; ++x) want.set_pixel(x, y, before.pixel(x, y));
    Screen got = screen();
    EXPECT_EQ(count_differences(got, want), 0) << ::testing::PrintToString(differences(got, want));
    EXPECT_EQ(used_blocks(), blocks);
    // A second restore has nothing left to draw.
    Screen after = random_screen(5);
    screen_restore(&o);
    EXPECT_EQ(screen(), after);
}

TEST_F(GfxScreenSave, FragmentedHeapTakesTheSixteenTileGrid) {
    // Holes of 10240 bytes are too small for a quarter tile of 38405 bytes but hold a sixteenth:
    // 160 by 120 pixels take 20 * 120 * 4 + 5 = 9605.
    fragment(10 * 1024);
    std::size_t blocks = used_blocks();
    ScreenSave o;
    screen_save_create(&o);
    Screen before = random_screen(6);
    ASSERT_EQ(screen_save(&o, 0, 0, 640, 480), 0);
    EXPECT_EQ(o.single_flag, 0);
    EXPECT_EQ(o.tile_count, 16);
    EXPECT_EQ(o.last_size, 9605u);
    fill_box(0, 0, 639, 479, 0);
    screen_restore(&o);
    EXPECT_EQ(screen(), before);
    EXPECT_EQ(used_blocks(), blocks);
}

TEST_F(GfxScreenSave, FailedSaveFreesEverythingAndRestoreDrawsNothing) {
    struct Case {
        const char* what;
        std::uint32_t hole;  // 0: the heap is full
    };
    for (Case c : {Case{"holes of 500 bytes", 500}, Case{"full heap", 0}}) {
        if (c.hole != 0) {
            fragment(c.hole);
        } else {
            for (std::uint32_t size = 65536; size >= 16; size /= 2)
                while (void* p = pc::farmalloc(size)) taken_.push_back(p);
        }
        std::size_t blocks = used_blocks();
        ScreenSave o;
        screen_save_create(&o);
        EXPECT_EQ(screen_save(&o, 0, 0, 640, 480), 1) << c.what;
        // Whatever was allocated before the failing request must have been freed again by the save
        // itself, before any destroy.
        EXPECT_EQ(used_blocks(), blocks) << c.what;
        EXPECT_EQ(o.tiles, 0u) << c.what;
        Screen before = random_screen(7);
        screen_restore(&o);
        EXPECT_EQ(screen(), before) << c.what;
        screen_save_destroy(&o, 0);
        EXPECT_EQ(used_blocks(), blocks) << c.what;
        EXPECT_TRUE(m().far_heap().check());
        for (void* p : taken_) pc::farfree(p);
        // Clearing the list keeps the destructor from freeing these blocks a second time and lets
        // the next case start from an emptied heap.
        taken_.clear();
    }
}

TEST_F(GfxScreenSave, SavingAgainAndDestroyingReleaseWhatWasHeld) {
    std::size_t blocks = used_blocks();
    // Given a null pointer, create allocates the record itself, which accounts for the one extra
    // block.
    ScreenSave* o = screen_save_create(nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(used_blocks(), blocks + 1);
    random_screen(8);
    ASSERT_EQ(screen_save(o, 10, 10, 100, 100), 0);
    ASSERT_EQ(screen_save(o, 10, 10, 100, 100), 0);  // the first block is let go
    EXPECT_EQ(used_blocks(), blocks + 2);
    // Without the flag only the saved pixels are released; the record stays allocated and can take
    // the next save.
    screen_save_destroy(o, 0);
    EXPECT_EQ(used_blocks(), blocks + 1);
    ASSERT_EQ(screen_save(o, 0, 0, 640, 480), 0);
    screen_save_destroy(o, kScreenSaveFreeObject);
    EXPECT_EQ(used_blocks(), blocks);
    screen_save_destroy(nullptr, kScreenSaveFreeObject);
}

}  // namespace
