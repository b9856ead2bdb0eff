// Host settings from the environment: defaults, accepted values, the one
// form of error message, and the README's table of them.
#include "host/settings/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "temp_dir.h"

namespace {

using Env = std::map<std::string, std::string>;

// Runs the loader over a map instead of the process environment, so a case neither sees nor
// changes the real one. A name missing from the map answers nullptr, while a name mapped to ""
// answers an empty string, so the loader meets both kinds of unset value. The pointers lead into
// env, which outlives the call even when it is a temporary.
host::LoadedSettings load(const Env& env, const host::Settings& defaults = {}) {
    return host::load_settings(
        [&env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        defaults);
}

class SettingsTest : public ::testing::Test {
  protected:
    // Builds the three kinds of path the checks must tell apart: real folders, a plain file, and
    // names such as "missing" that are never created. The soundfont holds just four bytes, and the
    // tests still expect it to be accepted.
    void SetUp() override {
        dir_ = temp_.path();
        std::filesystem::create_directories(dir_ / "floppy");
        std::filesystem::create_directories(dir_ / "data2");
        // The stream is a temporary, so the file is closed and on disk by the end of this
        // statement.
        std::ofstream(dir_ / "gm.sf2") << "RIFF";
    }
    // Only joins names; it neither creates nor checks anything, which is how the tests name a path
    // that does not exist.
    std::string path(const char* name) const { return (dir_ / name).string(); }
    testing_pc::TempDir temp_;
    std::filesystem::path dir_;
};

TEST_F(SettingsTest, NothingSetGivesTheDefaultsAndKeepsTheCallers) {
    host::Settings caller;
    caller.display = host::DisplayKind::terminal;
    caller.data_path = {"/usr/share/zeltan"};
    auto r = load({}, caller);
    ASSERT_TRUE(r.ok());
    const host::Settings& s = r.settings;
    EXPECT_EQ(s.clock, pc::ClockMode::real);
    EXPECT_EQ(s.conv_kb, 640u);
    EXPECT_EQ(s.xms_kb, 16384u);
    EXPECT_TRUE(s.mouse);
    EXPECT_EQ(s.drives[0], "");
    EXPECT_EQ(s.drives[1], "");
    // Drives are indexed by distance from A, so 2 is C:, which starts at the host's root folder
    // while A: and B: start empty.
    EXPECT_EQ(s.drives[2], "/");
    EXPECT_EQ(s.data_path, caller.data_path);
    EXPECT_EQ(s.display, host::DisplayKind::terminal);
    EXPECT_EQ(s.audio, host::AudioKind::device);
    EXPECT_EQ(s.midi_out, host::MidiOutKind::synth);
    EXPECT_EQ(s.soundfont, "");
    EXPECT_EQ(s.midi_in, host::MidiInKind::none);
    EXPECT_EQ(s.sb_base, 0x220);
    EXPECT_EQ(s.sb_irq, 7);
    EXPECT_EQ(s.mpu_base, 0x330);
    EXPECT_EQ(s.mpu_irq, 2);
    EXPECT_EQ(s.script, "");
    EXPECT_EQ(s.trace, "");
    EXPECT_EQ(s.timeout, 0);

    // An empty value is an unset one.
    Env empty;
    // The docs keep one row for all drive letters, whose name is a range and not a variable, so
    // this loop sets no drive at all. The next one adds the 26 real names.
    for (const auto& d : host::setting_docs()) empty[d.name] = "";
    for (char c = 'A'; c <= 'Z'; ++c) empty[std::string("ZELTAN_DRIVE_") + c] = "";
    auto e = load(empty, caller);
    EXPECT_TRUE(e.ok());
    // An empty drive value must leave C: at "/"; removing the drive takes the word none.
    EXPECT_EQ(e.settings.drives[2], "/");
    EXPECT_EQ(e.settings.display, host::DisplayKind::terminal);
}

TEST_F(SettingsTest, AcceptedValuesAreRead) {
    // Covers most variables in one load, so it also shows that the values do not disturb each
    // other. 64 and 0 are the lower ends of their memory ranges, and "Virtual" shows that words
    // are matched without regard to case.
    auto r = load({{"ZELTAN_CLOCK", "Virtual"},
                   {"ZELTAN_CONV_KB", "64"},
                   {"ZELTAN_XMS_KB", "0"},
                   {"ZELTAN_MOUSE", "none"},
                   {"ZELTAN_DRIVE_A", path("floppy")},
                   {"ZELTAN_DRIVE_C", path("data2")},
                   {"ZELTAN_DRIVE_Z", path("floppy")},
                   {"ZELTAN_DATA", path("floppy") + "::" + path("data2") + ":"},
                   {"ZELTAN_DISPLAY", "none"},
                   {"ZELTAN_AUDIO", "wav:out/a b.wav"},
                   {"ZELTAN_MIDI_OUT", "port:Synth 1:0"},
                   {"ZELTAN_SOUNDFONT", path("gm.sf2")},
                   {"ZELTAN_MIDI_IN", "port:Keys"},
                   {"ZELTAN_SB", "260"},
                   {"ZELTAN_SB_IRQ", "5"},
                   {"ZELTAN_MPU", "none"},
                   {"ZELTAN_MPU_IRQ", "7"},
                   {"ZELTAN_SCRIPT", "demo.txt"},
                   {"ZELTAN_TRACE", "run.trace"},
                   {"ZELTAN_TIMEOUT", "2.5"}});
    // The streamed part is evaluated only when the assertion fails, so front() is not called on an
    // empty list.
    ASSERT_TRUE(r.ok()) << r.errors.front();
    const host::Settings& s = r.settings;
    EXPECT_EQ(s.clock, pc::ClockMode::virtual_time);
    EXPECT_EQ(s.conv_kb, 64u);
    EXPECT_EQ(s.xms_kb, 0u);
    EXPECT_FALSE(s.mouse);
    EXPECT_EQ(s.drives[0], path("floppy"));
    EXPECT_EQ(s.drives[2], path("data2"));
    // Z is the last slot: 'Z' - 'A' = 25.
    EXPECT_EQ(s.drives[25], path("floppy"));
    // The value was "floppy::data2:" in outline; the empty pieces between the two colons and after
    // the last one add no entry.
    EXPECT_EQ(s.data_path, (std::vector<std::string>{path("floppy"), path("data2")}));
    EXPECT_EQ(s.display, host::DisplayKind::none);
    EXPECT_EQ(s.audio, host::AudioKind::wav);
    EXPECT_EQ(s.audio_file, "out/a b.wav");
    EXPECT_EQ(s.midi_out, host::MidiOutKind::port);
    // Only the first colon separates the kind from its target, so "port:Synth 1:0" keeps the colon
    // inside the port's name.
    EXPECT_EQ(s.midi_out_target, "Synth 1:0");
    EXPECT_EQ(s.soundfont, path("gm.sf2"));
    EXPECT_EQ(s.midi_in, host::MidiInKind::port);
    EXPECT_EQ(s.midi_in_port, "Keys");
    // Bases are written as hexadecimal digits without a prefix: "260" becomes 0x260, which is 608
    // in decimal.
    EXPECT_EQ(s.sb_base, 0x260);
    EXPECT_EQ(s.sb_irq, 5);
    // A card set to none is stored as base 0. Its IRQ is still read on its own, hence the 7 below.
    EXPECT_EQ(s.mpu_base, 0);
    EXPECT_EQ(s.mpu_irq, 7);
    EXPECT_EQ(s.script, "demo.txt");
    EXPECT_EQ(s.trace, "run.trace");
    // The timeout is held in clock ticks. Multiplying before dividing matters here: 5 / 2 alone is
    // 2 in integers and would lose the half second.
    EXPECT_EQ(s.timeout, pc::kClockHz * 5 / 2);

    // The machine takes its share of the settings under other names, such as conv_kb as
    // conventional_kb and drives as drive_roots. A field not copied across would show up here.
    pc::MachineConfig m = s.machine_config();
    EXPECT_EQ(m.clock, pc::ClockMode::virtual_time);
    EXPECT_EQ(m.conventional_kb, 64u);
    EXPECT_EQ(m.xms_kb, 0u);
    EXPECT_FALSE(m.mouse);
    EXPECT_EQ(m.drive_roots, s.drives);
    EXPECT_EQ(m.data_path, s.data_path);
    EXPECT_EQ(m.trace_path, "run.trace");
    EXPECT_EQ(m.timeout, s.timeout);

    // Takes the forms that could not share the load above, because each variable holds one value
    // at a time.
    auto smf = load({{"ZELTAN_MIDI_OUT", "smf:song.mid"},
                     {"ZELTAN_AUDIO", "NONE"},
                     {"ZELTAN_SB", "none"},
                     {"ZELTAN_DISPLAY", "terminal"}});
    ASSERT_TRUE(smf.ok());
    EXPECT_EQ(smf.settings.midi_out, host::MidiOutKind::smf);
    EXPECT_EQ(smf.settings.midi_out_target, "song.mid");
    EXPECT_EQ(smf.settings.audio, host::AudioKind::none);
    EXPECT_EQ(smf.settings.sb_base, 0);
    EXPECT_EQ(smf.settings.display, host::DisplayKind::terminal);
}

// The table offers none for every drive letter: no disk in A: or B:, no
// drive for the others, whatever the caller's default was.
TEST_F(SettingsTest, DriveNoneIsAcceptedAsTheTableOffers) {
    // A: and D: are given folders first, so that none has something to override. An empty value
    // would have left these in place, and C: would have stayed at "/".
    host::Settings caller;
    caller.drives[0] = path("floppy");
    caller.drives[3] = path("data2");
    auto r =
        load({{"ZELTAN_DRIVE_A", "none"}, {"ZELTAN_DRIVE_C", "NONE"}, {"ZELTAN_DRIVE_D", "None"}},
             caller);
    ASSERT_TRUE(r.ok()) << r.errors.front();
    EXPECT_EQ(r.settings.drives[0], "");
    EXPECT_EQ(r.settings.drives[2], "");
    EXPECT_EQ(r.settings.drives[3], "");
    EXPECT_EQ(r.settings.machine_config().drive_roots[0], "");
}

// One refused setting: accepted is the closing part of the message, the list of what the variable
// takes.
struct BadValue {
    std::string name, value, accepted;
};

TEST_F(SettingsTest, EachRejectedValueNamesTheVariableAndWhatItAccepts) {
    const std::string missing = path("missing");
    // Exists but is not a folder, so a drive check that tested only for existence would let it
    // through.
    const std::string file = path("gm.sf2");
    // Numbers sit just outside their limits, such as 63 and 641 for 64..640. Trailing letters
    // refuse the whole value, so "512k" is not read as 512. A prefix with nothing after it, as in
    // "wav:", is refused too, and one missing folder spoils the whole data path.
    const BadValue cases[] = {
        {"ZELTAN_CLOCK", "fast", "real, virtual"},
        {"ZELTAN_CONV_KB", "63", "64..640"},
        {"ZELTAN_CONV_KB", "641", "64..640"},
        {"ZELTAN_CONV_KB", "512k", "64..640"},
        {"ZELTAN_XMS_KB", "65536", "0..65535"},
        {"ZELTAN_XMS_KB", "-1", "0..65535"},
        {"ZELTAN_MOUSE", "off", "on, none"},
        {"ZELTAN_DRIVE_A", missing, "an existing folder, none"},
        {"ZELTAN_DRIVE_Q", file, "an existing folder, none"},
        {"ZELTAN_DRIVE_B", "nothing", "an existing folder, none"},
        {"ZELTAN_DATA", path("data2") + ":" + missing, "existing folders separated by :"},
        {"ZELTAN_DISPLAY", "sdl", "window, terminal, none"},
        {"ZELTAN_AUDIO", "wav:", "device, wav:FILE, none"},
        {"ZELTAN_AUDIO", "alsa", "device, wav:FILE, none"},
        {"ZELTAN_MIDI_OUT", "port:", "synth, port:NAME, smf:FILE, none"},
        {"ZELTAN_MIDI_OUT", "mid:x.mid", "synth, port:NAME, smf:FILE, none"},
        {"ZELTAN_SOUNDFONT", missing, "an existing file"},
        {"ZELTAN_SOUNDFONT", path("floppy"), "an existing file"},
        {"ZELTAN_MIDI_IN", "synth", "port:NAME, none"},
        {"ZELTAN_SB", "0x220", "210, 220, 230, 240, 250, 260, none"},
        {"ZELTAN_SB", "280", "210, 220, 230, 240, 250, 260, none"},
        {"ZELTAN_SB_IRQ", "4", "2, 3, 5, 7"},
        {"ZELTAN_SB_IRQ", "10", "2, 3, 5, 7"},
        {"ZELTAN_MPU", "300", "330, none"},
        {"ZELTAN_MPU_IRQ", "1", "2..7"},
        {"ZELTAN_MPU_IRQ", "8", "2..7"},
        {"ZELTAN_TIMEOUT", "0", "positive seconds, decimals allowed"},
        {"ZELTAN_TIMEOUT", "-5", "positive seconds, decimals allowed"},
        {"ZELTAN_TIMEOUT", "10s", "positive seconds, decimals allowed"},
    };
    for (const BadValue& c : cases) {
        auto r = load({{c.name, c.value}});
        // Stops the test before errors[0] is read from an empty list, and also catches one bad
        // value being reported twice.
        ASSERT_EQ(r.errors.size(), 1u) << c.name << "=" << c.value;
        // The value is quoted exactly as it was given, so for the data path the message repeats
        // the full list and not just the folder at fault.
        EXPECT_EQ(r.errors[0], c.name + "=" + c.value + ": accepted values are " + c.accepted);
    }
}

TEST_F(SettingsTest, EveryBadValueIsReportedAtOnce) {
    auto r = load({{"ZELTAN_CLOCK", "fast"}, {"ZELTAN_SB_IRQ", "9"}, {"ZELTAN_XMS_KB", "8"}});
    // The order counts as well: clock before IRQ. The loader sees the map only through lookups by
    // name, so this is the order of its own checks.
    EXPECT_EQ(r.errors,
              (std::vector<std::string>{"ZELTAN_CLOCK=fast: accepted values are real, virtual",
                                        "ZELTAN_SB_IRQ=9: accepted values are 2, 3, 5, 7"}));
    // A good value is still taken when others in the same load are refused.
    EXPECT_EQ(r.settings.xms_kb, 8u);
}

// Comparing the two sets works both ways: a variable that is read but not documented fails, and so
// does a documented one that is not read.
TEST(SettingDocs, DescribeExactlyTheVariablesThatAreRead) {
    std::set<std::string> asked;
    // Every name is answered as unset, so a variable looked up only when another one is set would
    // not be recorded here.
    host::load_settings([&](const char* name) -> const char* {
        asked.insert(name);
        return nullptr;
    });
    std::set<std::string> documented;
    for (const auto& d : host::setting_docs()) {
        EXPECT_FALSE(d.values.empty()) << d.name;
        EXPECT_FALSE(d.default_value.empty()) << d.name;
        EXPECT_FALSE(d.meaning.empty()) << d.name;
        // This single row stands for 26 variables and is spelled out, since the loader asks for
        // each letter by itself.
        if (d.name == "ZELTAN_DRIVE_A .. ZELTAN_DRIVE_Z") {
            for (char c = 'A'; c <= 'Z'; ++c) documented.insert(std::string("ZELTAN_DRIVE_") + c);
        } else {
            documented.insert(d.name);
        }
    }
    EXPECT_EQ(asked, documented);
}

TEST(SettingDocs, ReadmeTableHasEverySettingsRow) {
    // Climbs from the source file to tests/unit, then tests, then the project's root. The source
    // tree must therefore be reachable under its compile-time path when the test runs.
    auto readme =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "README.md";
    std::ifstream in(readme);
    ASSERT_TRUE(in) << readme;
    // Stream buffer iterators keep spaces and line ends, which the exact search below depends on.
    // The braces keep this from being parsed as a function declaration.
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The whole generated table, so a row that is gone from the code is caught too.
    std::string table = host::settings_markdown(host::setting_docs());
    EXPECT_NE(text.find(table), std::string::npos)
        << "README.md's settings table is out of date; it should read:\n"
        << table;
    // Runs even after the table check has failed, and then names the rows that differ. The added
    // newline keeps a row from matching the start of a longer line.
    for (const auto& d : host::setting_docs()) {
        EXPECT_NE(text.find(host::settings_markdown_row(d) + "\n"), std::string::npos) << d.name;
    }
}

}  // namespace
