// The FM synthesizer, checked against the OPL2's register writes: voice
// allocation and stealing, key-on values, the block wrap of the top notes,
// patch reloads, and the patch bank made from the Freedoom GENMIDI lump.
#include <filesystem>
#include <fstream>
#include <utility>

#include "devices_fixture.h"
#include "pc/hw/opl2_device.h"
#include "temp_dir.h"

namespace {

using testing_pc::DevicesTest;
using Write = std::pair<std::uint8_t, std::uint8_t>;
using Writes = std::vector<Write>;

class DevicesFm : public DevicesTest {
  protected:
    explicit DevicesFm(pc::MachineConfig c = {}) : DevicesTest(std::move(c)) {
        m().opl2().set_write_observer([this](pc::Time, std::uint8_t r, std::uint8_t v) {
            writes_.push_back({r, v});
        });
        fm_reset_voices();
    }
    void on(int ch, int note) { fm_event(static_cast<std::uint8_t>(0x90 | ch), note, 0x40); }
    void off(int ch, int note) { fm_event(static_cast<std::uint8_t>(0x80 | ch), note, 0x40); }
    Writes take() { return std::exchange(writes_, {}); }
    std::vector<std::int16_t> ages() {
        std::vector<std::int16_t> a;
        for (const fm_voice& v : fm_voices) a.push_back(v.age);
        return a;
    }
    Writes writes_;
};

TEST_F(DevicesFm, Note60OnAFreeChipKeysVoice8) {
    on(0, 60);
    EXPECT_EQ(take(), (Writes{{0xA8, 0x6B}, {0xB8, 0x35}}));
    EXPECT_EQ(fm_voice_count, 1);
    EXPECT_EQ(fm_voices[8].age, 1);
}

TEST_F(DevicesFm, TenthNoteStealsTheOldestVoiceWithAKeyOffFirst) {
    for (int i = 0; i < 9; ++i) on(0, 40 + i);
    for (int v = 0; v < 9; ++v) EXPECT_EQ(fm_voices[v].note, 48 - v) << v;  // 8 took 40
    take();
    on(1, 70);
    Writes w = take();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], (Write{0xB8, 0x00}));
    EXPECT_EQ(w[1].first, 0xA8);
    EXPECT_EQ(w[2].first, 0xB8);
    EXPECT_EQ(fm_voices[8].note, 70);
    EXPECT_EQ(fm_voices[8].channel, 1);
    EXPECT_EQ(ages(), (std::vector<std::int16_t>{8, 7, 6, 5, 4, 3, 2, 1, 9}));
    EXPECT_EQ(fm_voice_count, 9);
}

TEST_F(DevicesFm, NoteOffReleasesTheHighestVoiceOfThatNoteAndRenumbersTheAges) {
    on(0, 60);
    on(0, 62);
    on(0, 60);  // voices 8, 7, 6
    take();
    off(0, 60);
    EXPECT_EQ(take(), (Writes{{0xB8, 0x00}}));
    EXPECT_EQ(ages(), (std::vector<std::int16_t>{0, 0, 0, 0, 0, 0, 2, 1, 0}));
    // Velocity 0 is a note-off too; the other 60 is released now.
    fm_event(0x90, 60, 0);
    EXPECT_EQ(take(), (Writes{{0xB6, 0x00}}));
    EXPECT_EQ(fm_voice_count, 1);
    // A note that does not sound, or sounds on another channel: nothing.
    off(0, 61);
    off(1, 62);
    EXPECT_TRUE(take().empty());
}

TEST_F(DevicesFm, ChannelsFrom9AndOtherMessagesChangeNothing) {
    for (int ch = 9; ch < 16; ++ch) {
        on(ch, 60);
        fm_event(static_cast<std::uint8_t>(0xC0 | ch), 5, 0);
    }
    fm_event(0xB0, 7, 100);
    fm_event(0xE0, 0, 0x40);
    fm_event(0xD0, 0x40, 0);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(fm_voice_count, 0);
    for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(fm_channel_program[ch], 0);
}

TEST_F(DevicesFm, KeyOnValueHasThreeBitsOfBlockSoTheTopNotesWrap) {
    struct Case {
        int note;
        std::uint8_t low, key;
    };
    for (Case c : {Case{0, 0x6B, 0x21}, Case{95, 0xAE, 0x3E}, Case{96, 0x6B, 0x21},
                   Case{108, 0x6B, 0x25}, Case{127, 0x20, 0x2A}}) {
        SCOPED_TRACE(c.note);
        on(0, c.note);
        EXPECT_EQ(take(), (Writes{{0xA8, c.low}, {0xB8, c.key}}));
        off(0, c.note);
        take();
    }
}

TEST_F(DevicesFm, ProgramChangeReloadsThePatchOnTheNextNote) {
    for (int i = 0; i < kFmPatchBytes; ++i)
        fm_patch_bank[5].bytes[i] = static_cast<std::uint8_t>(0x50 + i);
    on(2, 60);
    off(2, 60);
    take();
    fm_event(0xC2, 5, 0);
    EXPECT_TRUE(take().empty());  // sounding voices keep their patch
    on(2, 60);
    // Voice 8: modulator operator 12h, carrier 15h.
    Writes expected{{0x32, 0x50}, {0x35, 0x51}, {0x52, 0x52}, {0x55, 0x53}, {0x72, 0x54},
                    {0x75, 0x55}, {0x92, 0x56}, {0x95, 0x57}, {0xF2, 0x58}, {0xF5, 0x59},
                    {0xC8, 0x5A}, {0xA8, 0x6B}, {0xB8, 0x35}};
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(fm_voices[8].patch, 5);
    // Program 133 (only through an odd program map) takes record 5 as well.
    fm_set_voice_patch(0, 133);
    Writes w = take();
    ASSERT_EQ(w.size(), 11u);
    EXPECT_EQ(w[0], (Write{0x20, 0x50}));
    EXPECT_EQ(w[10], (Write{0xC0, 0x5A}));
}

TEST_F(DevicesFm, AllNotesOffKeysOffEverySoundingVoiceAndFreesThemAll) {
    on(0, 60);
    on(1, 64);
    on(2, 67);  // voices 8, 7, 6
    take();
    fm_all_notes_off();
    EXPECT_EQ(take(), (Writes{{0xB8, 0x00}, {0xB7, 0x00}, {0xB6, 0x00}}));
    EXPECT_EQ(fm_voice_count, 0);
    on(3, 50);
    EXPECT_EQ(fm_voices[8].note, 50);
    EXPECT_EQ(fm_voices[8].age, 1);
}

TEST_F(DevicesFm, EachWriteMakesItsDelayReads) {
    pc::Time start = m().now();
    fm_write(0x20, 0x01);
    // Two writes and 39 reads of the status port, about 1 us each.
    EXPECT_EQ(m().now() - start, 41 * pc::kCostPort);
}

class DevicesFmBank : public DevicesFm {
  protected:
    DevicesFmBank() : DevicesFm(config()) {}
    static pc::MachineConfig config() {
        pc::MachineConfig c;
        c.data_path = {std::filesystem::path(ZELTAN_PATCH_BANK).parent_path().string()};
        return c;
    }
};

TEST_F(DevicesFmBank, InitLoadsTheBankAndGivesEveryVoiceProgram0) {
    fm_init();
    Writes w = take();
    ASSERT_EQ(w.size(), 1u + 9 * 11);
    EXPECT_EQ(w[0], (Write{0x01, 0x00}));
    // Voice 4 (operators 09h and 0Ch) gets record 0 in the order of the record.
    const std::uint8_t regs[11] = {0x29, 0x2C, 0x49, 0x4C, 0x69, 0x6C,
                                   0x89, 0x8C, 0xE9, 0xEC, 0xC4};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(w[static_cast<std::size_t>(1 + 4 * 11 + i)],
                  (Write{regs[i], fm_patch_bank[0].bytes[i]}));
}

TEST_F(DevicesFmBank, WellKnownInstrumentsHaveTheirCharacter) {
    fm_init();
    auto rec = [](int program) { return fm_patch_bank[program].bytes; };
    constexpr std::uint8_t kSustained = 0x20;  // 20h/23h bit 5: hold at sustain level
    // Acoustic grand piano: a struck note that dies away, with a fast attack.
    EXPECT_EQ(rec(0)[1] & kSustained, 0);
    EXPECT_GE(rec(0)[5] >> 4, 9);
    // Drawbar organ: both operators hold while the key is down.
    EXPECT_NE(rec(16)[0] & kSustained, 0);
    EXPECT_NE(rec(16)[1] & kSustained, 0);
    // String ensemble: held, with a slower carrier attack than the piano.
    EXPECT_NE(rec(48)[1] & kSustained, 0);
    EXPECT_LT(rec(48)[5] >> 4, rec(0)[5] >> 4);
    // The carrier is audible for every melodic program, and bytes 11-16 are
    // zero; records are not all alike.
    for (int p = 0; p < kFmPrograms; ++p) {
        EXPECT_LT(rec(p)[3] & 0x3F, 0x3F) << p;
        for (int i = 11; i < kFmPatchBytes; ++i) EXPECT_EQ(rec(p)[i], 0) << p;
    }
    EXPECT_NE(std::vector<std::uint8_t>(rec(0), rec(0) + 11),
              std::vector<std::uint8_t>(rec(48), rec(48) + 11));
}

struct BankFolder {
    testing_pc::TempDir dir_;
};

class DevicesFmNoBank : protected BankFolder, public DevicesFm {
  protected:
    DevicesFmNoBank() : DevicesFm(config(dir_)) {}
    static pc::MachineConfig config(const testing_pc::TempDir& dir) {
        pc::MachineConfig c;
        c.drive_roots[3] = dir.path().string();
        c.start_directory = dir.path().string();
        return c;
    }
};

TEST_F(DevicesFmNoBank, MissingBankGivesTheDefaultPatchAndAShortOneLeavesTheRestZero) {
    fm_init();
    for (int p = 0; p < kFmPrograms; ++p)
        ASSERT_EQ(std::vector<std::uint8_t>(fm_patch_bank[p].bytes, fm_patch_bank[p].bytes + 17),
                  std::vector<std::uint8_t>(fm_default_patch.bytes, fm_default_patch.bytes + 17));

    {
        std::ofstream f(dir_.path() / "ADLIBGM.DAT", std::ios::binary);
        for (int i = 0; i < 2 * kFmPatchBytes + 5; ++i) f.put(static_cast<char>(i + 1));
    }
    fm_reset_state();
    fm_init();
    EXPECT_EQ(fm_patch_bank[0].bytes[0], 1);
    EXPECT_EQ(fm_patch_bank[1].bytes[16], 34);
    EXPECT_EQ(fm_patch_bank[2].bytes[0], 35);  // the partial third record
    EXPECT_EQ(fm_patch_bank[2].bytes[5], 0);
    EXPECT_EQ(fm_patch_bank[127].bytes[4], 0);
}

}  // namespace
