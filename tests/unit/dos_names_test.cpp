#include "pc/dos/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using pc::assign_dos_names;

// Host name -> DOS name, for readable expectations.
std::map<std::string, std::string> names_of(const std::vector<std::string>& host) {
    std::map<std::string, std::string> out;
    for (const pc::DosName& n : assign_dos_names(host)) out[n.host] = n.dos;
    return out;
}

TEST(DosNamesTest, ValidEightDotThree) {
    struct Case {
        const char* name;
        bool valid;
    };
    for (const Case c : {
             Case{"SONG.MID", true},
             Case{"song.mid", true},
             Case{"A", true},
             Case{"ABCDEFGH.ABC", true},
             Case{"ABCDEF~1", true},
             Case{"$X{}.(!)", true},
             Case{"", false},
             Case{".", false},
             Case{"..", false},
             Case{".hidden", false},
             Case{"ABCDEFGHI", false},
             Case{"A.ABCD", false},
             Case{"x.y.z", false},
             Case{"A B", false},
             Case{"A.", false},
             Case{"a+b", false},
             Case{"\xc3\xa9.mid", false},
             Case{"TAB\t", false},
             Case{"WHAT?.MID", false},
             Case{"*.MID", false},
         }) {
        EXPECT_EQ(pc::is_valid_83(c.name), c.valid) << c.name;
    }
}

// The folder every DOS name rule shows up in: two case variants of one valid
// name, a long name with blanks, a dot file, several dots, a 9-letter name.
TEST(DosNamesTest, MixedFolderGetsUniqueNames) {
    const std::vector<std::string> host = {"song.mid", "Song.MID",  "a long name.mid", ".hidden",
                                           "x.y.z",    "abcdefghi", "README.TXT"};
    const std::map<std::string, std::string> expected = {
        {".hidden", "HIDDEN~1"},    {"README.TXT", "README.TXT"},
        {"Song.MID", "SONG~1.MID"}, {"a long name.mid", "ALONGN~1.MID"},
        {"abcdefghi", "ABCDEF~1"},  {"song.mid", "SONG~2.MID"},
        {"x.y.z", "XY~1.Z"},
    };
    EXPECT_EQ(names_of(host), expected);

    // Sorted by host name whatever the input order, so every listing agrees.
    std::vector<std::string> shuffled = host;
    std::reverse(shuffled.begin(), shuffled.end());
    std::vector<pc::DosName> a = assign_dos_names(host);
    std::vector<pc::DosName> b = assign_dos_names(shuffled);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].host, b[i].host);
        EXPECT_EQ(a[i].dos, b[i].dos);
        if (i > 0) {
            EXPECT_LT(a[i - 1].host, a[i].host);
        }
    }
}

TEST(DosNamesTest, AliasesAvoidOwnNamesAndEachOther) {
    // "abcdef~1" is a valid, unique name and keeps it; the long name that
    // would have taken it moves on to ~2.
    EXPECT_EQ(
        names_of({"abcdefghi", "abcdef~1"}),
        (std::map<std::string, std::string>{{"abcdef~1", "ABCDEF~1"}, {"abcdefghi", "ABCDEF~2"}}));
    // Ten look-alikes: from ~10 on the base gives up a character.
    std::vector<std::string> host;
    for (char c = '0'; c <= '9'; ++c) host.push_back(std::string("longname") + c + ".txt");
    auto names = names_of(host);
    EXPECT_EQ(names["longname0.txt"], "LONGNA~1.TXT");
    EXPECT_EQ(names["longname8.txt"], "LONGNA~9.TXT");
    EXPECT_EQ(names["longname9.txt"], "LONGN~10.TXT");
    // Duplicates in the input are named once.
    EXPECT_EQ(assign_dos_names({"a.txt", "a.txt"}).size(), 1u);
}

// One folder listed again and again while entries come and go. Names once
// recomputed at every listing let a new sibling that sorts earlier take an
// existing folder's alias, so a kept DOS path named the other folder.
TEST(DosNamesTest, NamesHoldForTheRunWhateverSiblingsComeAndGo) {
    using Names = std::map<std::string, std::string>;
    const std::string a = "zz long folder a", b = "zz long folder b", c = "zz long folder c";
    struct Step {
        const char* what;
        std::vector<std::string> host;
        Names expected;
    };
    const Step steps[] = {
        {"first listing", {b, "readme.txt"}, {{b, "ZZLONG~1"}, {"readme.txt", "README.TXT"}}},
        {"a sibling sorting earlier and a case twin come: each gets a new alias",
         {a, b, "readme.txt", "README.TXT"},
         {{a, "ZZLONG~2"},
          {b, "ZZLONG~1"},
          {"README.TXT", "README~1.TXT"},
          {"readme.txt", "README.TXT"}}},
        {"b goes; the next newcomer gets a number never handed out",
         {a, c, "readme.txt"},
         {{a, "ZZLONG~2"}, {c, "ZZLONG~3"}, {"readme.txt", "README.TXT"}}},
        {"b comes back to its free name",
         {a, b, c},
         {{a, "ZZLONG~2"}, {b, "ZZLONG~1"}, {c, "ZZLONG~3"}}},
        {"a file created under b's freed name has it as its own",
         {a, c, "ZZLONG~1"},
         {{a, "ZZLONG~2"}, {c, "ZZLONG~3"}, {"ZZLONG~1", "ZZLONG~1"}}},
        {"b back again finds its name taken",
         {a, b, c, "ZZLONG~1"},
         {{a, "ZZLONG~2"}, {b, "ZZLONG~4"}, {c, "ZZLONG~3"}, {"ZZLONG~1", "ZZLONG~1"}}},
    };
    pc::DosNameTable table;
    for (const Step& step : steps) {
        Names got;
        for (const pc::DosName& n : table.name(step.host)) got[n.host] = n.dos;
        EXPECT_EQ(got, step.expected) << step.what;
    }
}

TEST(DosNamesTest, AliasCharacters) {
    struct Case {
        const char* host;
        const char* dos;
    };
    for (const Case c : {
             Case{"a+b,c;d=e[f]g.txt", "A_B_C_~1.TXT"},   // DOS-forbidden become '_'
             Case{"\xc3\xbcn\xc3\xaf.mid", "_N_~1.MID"},  // one '_' per UTF-8 letter
             Case{"name.extension", "NAME~1.EXT"},
             Case{"with space.a b", "WITHSP~1.AB"},
             Case{"..config.json", "CONFIG~1.JSO"},  // leading dots dropped
             Case{"...", "_~1"},                     // nothing left of the name
             Case{"trailing.", "TRAILI~1"},
             Case{"ab*?<>|:\"\\.x", "AB____~1.X"},
         }) {
        EXPECT_EQ(names_of({c.host})[c.host], c.dos) << c.host;
    }
}

TEST(DosNamesTest, NamesCompareAsDosDoes) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    for (const Case c : {
             Case{"song.mid", "SONG.MID", true},
             Case{"SONG.MID   ", "SONG.MID", true},          // trailing blanks
             Case{"README.", "README", true},                // trailing dot: no extension
             Case{"ABCDEFGHIJ.MIDI", "ABCDEFGH.MID", true},  // cut to 8.3
             Case{"SONG.MID", "SONG.MI", false},
             Case{"SONG", "SONG.MID", false},
             Case{"SONG?.MID", "SONG1.MID", false},  // a pattern is not a name
             Case{"..", "..", true},
             Case{"", "", false},
         }) {
        EXPECT_EQ(pc::dos_names_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

TEST(DosNamesTest, PatternsMatchAsDosSearch) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    for (const Case c : {
             Case{"*.*", "SONG.MID", true},
             Case{"*.*", "README", true},
             Case{"*.*", "..", true},
             Case{"*.MID", "SONG.MID", true},
             Case{"*.mid", "SONG.MID", true},
             Case{"*.MID", "SONG.MI", false},
             Case{"*.MID", "..", false},
             Case{"SONG?.MID", "SONG1.MID", true},
             Case{"SONG?.MID", "SONG.MID", true},  // '?' matches the padding
             Case{"SONG?.MID", "SONG12.MID", false},
             Case{"*", "README", true},
             Case{"*", "SONG.MID", false},  // no dot: blank extension
             Case{"*.", "README", true},
             Case{"S*X.MID", "SONG.MID", true},  // after '*' the field is ignored
             Case{"*.M*", "X.MID", true},
             Case{"????????.???", "ABCDEFGH.ABC", true},
             Case{"A?C", "ABC", true},
             Case{"A?C", "ABCD", false},
             Case{"SONG.MID", "SONG.MID", true},
             Case{"", "SONG.MID", false},
         }) {
        EXPECT_EQ(pc::dos_pattern_matches(c.pattern, c.name), c.match)
            << c.pattern << " ~ " << c.name;
    }
}

}  // namespace
