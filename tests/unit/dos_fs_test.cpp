/*
 * Checks DosFs, which presents host folders as DOS drives with 8.3 names, against a real scratch
 * tree on the host. A test typically lays out files with std::filesystem, builds a DosFs from
 * config(), works through DOS paths and then looks at the host side to see what really happened.
 * Searches run through find_first and find_next, wrapped by find_all and find_one. Handlers set on
 * the DosFs record what it asks or reports: critical errors on empty floppies, refused writes and
 * files created. Since aliases depend on what a folder holds, the order in which files appear
 * matters in several tests.
 */
#include "pc/dos/dos_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using pc::CriticalAnswer;
using pc::DosFs;
using pc::DosFsConfig;
namespace err = pc::dos_err;

// Asks a search for everything. The read-only and archive bits are left out because they need no
// asking: LOCKED.TXT, with attribute 21h, is found by a search with attribute 0.
constexpr std::uint8_t kAllAttribs =
    pc::kDosAttrHidden | pc::kDosAttrSystem | pc::kDosAttrDirectory;

// A scratch tree, removed afterwards:
//   top/outside.txt           a file beside the drive root, never reachable
//   top/outdir/secret.txt     a folder beside the drive root
//   top/c/                    drive C:
//   top/floppy/disk.txt       a folder to insert into A: or B:
//   top/data/inst.txt         the data path
class DosFsTest : public ::testing::Test {
  protected:
    // Creating c_ creates top_ as well, as its parent. The paths are ready here because member
    // initialisers run before the constructor's body.
    DosFsTest() {
        fs::create_directories(c_);
        fs::create_directories(top_ / "outdir");
        fs::create_directories(top_ / "floppy");
        fs::create_directories(top_ / "data");
        write(top_ / "outside.txt", "outside");
        write(top_ / "outdir" / "secret.txt", "secret");
        write(top_ / "floppy" / "disk.txt", "disk");
        write(top_ / "data" / "inst.txt", "data copy");
    }
    ~DosFsTest() override {
        // The calls below report through ec instead of throwing, since an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::permissions(top_, fs::perms::owner_all, fs::perm_options::add, ec);
        // Symbolic links in the tree are removed as links; their targets are not followed.
        fs::remove_all(top_, ec);
    }

    static void write(const fs::path& p, const std::string& text) {
        testing_pc::write_text(p, text);
    }
    static std::string contents(const fs::path& p) { return testing_pc::text_of(p); }
    static std::string read_all(pc::DosFile& f) {
        std::string out;
        char buf[256];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
        return out;
    }

    // The common starting point: C: on c_, one data folder, and C:'s root as the start. Tests
    // change the copy they get before they build a DosFs from it.
    DosFsConfig config() const {
        DosFsConfig cfg;
        cfg.drive_roots[pc::kDriveC] = c_.string();
        cfg.data_path = {(top_ / "data").string()};
        cfg.start_directory = c_.string();
        return cfg;
    }

    // The names a search gives, in order.
    static std::vector<std::string> find_all(DosFs& dos, const std::string& pattern,
                                             std::uint8_t attrib) {
        std::vector<std::string> names;
        pc::FindState st;
        // The loop ends on whatever error comes first, so an empty list can mean no match as well
        // as a failed search. SearchErrors checks the codes themselves.
        for (int e = dos.find_first(pattern, attrib, st); e == 0; e = dos.find_next(st)) {
            names.push_back(st.record.name);
        }
        return names;
    }
    // A failed search is reported but does not stop the test; the caller then gets the record as
    // the search left it.
    static pc::FindRecord find_one(DosFs& dos, const std::string& pattern, std::uint8_t attrib) {
        pc::FindState st;
        EXPECT_EQ(dos.find_first(pattern, attrib, st), 0) << pattern;
        return st.record;
    }

    // The folder with every naming case at the root of C:.
    void make_mixed_folder() {
        // Each file holds its own name, so its contents tell which host file an alias reached, and
        // its length gives the size expected of a search: 8 for song.mid, 7 for .hidden. The pair
        // Song.MID and song.mid needs a host that tells case apart.
        for (const char* name :
             {"song.mid", "Song.MID", "a long name.mid", ".hidden", "x.y.z", "abcdefghi"}) {
            write(c_ / name, name);
        }
        fs::create_directories(c_ / "Music" / "sub");
        fs::create_directories(c_ / ".git");
        write(c_ / "Music" / "readme.txt", "readme");
        write(c_ / "Music" / "readme", "no extension");
    }

    static fs::path unique_folder() {
        return fs::temp_directory_path() / ("dos_fs_test_" + testing_pc::unique_suffix());
    }

    // Must stay declared before c_, whose initialiser uses it; members are initialised in the
    // order of their declaration.
    fs::path top_ = unique_folder();
    fs::path c_ = top_ / "c";
};

TEST_F(DosFsTest, EveryEntryListedUnderOneStableName) {
    make_mixed_folder();
    // The order is that of the host names by byte: dots first, then capitals, then small letters.
    // Song.MID and song.mid both want SONG.MID, so neither keeps the plain name and they become
    // SONG~1.MID and SONG~2.MID. In x.y.z only the last dot survives, which gives XY~1.Z.
    const std::vector<std::string> expected = {"GIT~1",      "HIDDEN~1",     "MUSIC",
                                               "SONG~1.MID", "ALONGN~1.MID", "ABCDEF~1",
                                               "SONG~2.MID", "XY~1.Z"};
    DosFs dos(config());
    EXPECT_EQ(find_all(dos, "*.*", kAllAttribs), expected);
    EXPECT_EQ(find_all(dos, "C:\\*.*", kAllAttribs), expected);
    // A second instance has no memory of the first, so equal names show that they come from the
    // folder's contents alone.
    DosFs fresh(config());
    EXPECT_EQ(find_all(fresh, "*.*", kAllAttribs), expected)
        << "a fresh file system names the folder the same way";
    // With attribute 0 and this pattern just the three .mid files come, still in host order, which
    // puts ALONGN~1.MID between the two songs.
    EXPECT_EQ(find_all(dos, "*.MID", 0),
              (std::vector<std::string>{"SONG~1.MID", "ALONGN~1.MID", "SONG~2.MID"}));
    EXPECT_EQ(find_all(dos, "SONG?.MID", 0), std::vector<std::string>{})
        << "aliases of SONG.MID do not match SONG?.MID";
    EXPECT_EQ(find_all(dos, "SONG~?.MID", 0),
              (std::vector<std::string>{"SONG~1.MID", "SONG~2.MID"}));
}

// A DOS path kept while the program runs (its start folder, a folder it
// listed) names the same host folder after a sibling that sorts earlier has
// appeared beside it, and files written through it land there.
TEST_F(DosFsTest, KeptPathsNameTheSameFolderWhenSiblingsAppear) {
    // Both long names shorten to ZZLONG. Only b exists when the DosFs starts, so it gets ~1,
    // although a sorts before it.
    const fs::path b = c_ / "zz long folder b" / "work";
    const fs::path a = c_ / "zz long folder a" / "work";
    fs::create_directories(b);
    write(b / "song.mid", "b");
    DosFsConfig cfg = config();
    cfg.start_directory = b.string();
    DosFs dos(cfg);
    const std::string start = dos.getcwd(pc::kDriveC);
    ASSERT_EQ(start, "C:\\ZZLONG~1\\WORK");

    // Numbering the folder afresh would now give ~1 to a and turn the kept path towards the wrong
    // folder.
    fs::create_directories(a);
    EXPECT_EQ(find_all(dos, "C:\\ZZLONG~?", pc::kDosAttrDirectory),
              (std::vector<std::string>{"ZZLONG~2", "ZZLONG~1"}))
        << "the newcomer gets an unused alias";
    // Compared with the canonical path, because the temporary folder may itself lie behind a
    // symbolic link.
    EXPECT_EQ(dos.resolve(start).host_path, fs::canonical(b).string());
    EXPECT_EQ(find_all(dos, "*.MID", 0), std::vector<std::string>{"SONG.MID"});
    // One write goes through the current directory and the next through the full kept path; both
    // have to land in b.
    ASSERT_TRUE(dos.open("SONGS.LST", "wb").ok());
    ASSERT_TRUE(dos.open(start + "\\TRACK1", "wb").ok());
    EXPECT_TRUE(fs::exists(b / "SONGS.LST"));
    EXPECT_TRUE(fs::exists(b / "TRACK1"));
    EXPECT_TRUE(fs::is_empty(a)) << "nothing is written into the newcomer";
    // Leaving and coming back makes the kept path be looked up again, so it is not only the stored
    // current directory that is tested.
    EXPECT_EQ(dos.chdir("\\"), 0);
    EXPECT_EQ(dos.chdir(start), 0);
    // The way back from host to DOS has to agree with the aliases given out above, for the old
    // folder and for the newcomer.
    EXPECT_EQ(dos.dos_path_of_host(b.string()), start);
    EXPECT_EQ(dos.dos_path_of_host(a.string()), "C:\\ZZLONG~2\\WORK");
}

TEST_F(DosFsTest, SearchAttributesAndDotEntries) {
    make_mixed_folder();
    // Made read-only on the host below, which is where the 01h in its DOS attribute comes from.
    // Its five bytes are the size checked later.
    write(c_ / "locked.txt", "12345");
    ::chmod((c_ / "locked.txt").c_str(), 0444);
    DosFs dos(config());

    // Normal search: only files that are not hidden.
    EXPECT_EQ(find_all(dos, "*.*", 0),
              (std::vector<std::string>{"SONG~1.MID", "ALONGN~1.MID", "ABCDEF~1", "LOCKED.TXT",
                                        "SONG~2.MID", "XY~1.Z"}));
    // Folders come with 10h, hidden entries (also hidden folders) need 02h.
    EXPECT_EQ(find_all(dos, "*.*", pc::kDosAttrDirectory),
              (std::vector<std::string>{"MUSIC", "SONG~1.MID", "ALONGN~1.MID", "ABCDEF~1",
                                        "LOCKED.TXT", "SONG~2.MID", "XY~1.Z"}));
    // The six names of the normal search and HIDDEN~1 make seven. GIT~1 is hidden too, but it is a
    // folder and 10h was not asked for.
    EXPECT_EQ(find_all(dos, "*.*", pc::kDosAttrHidden).size(), 7u);  // + HIDDEN~1, no folders

    struct Case {
        const char* name;
        std::uint8_t attrib;
        std::uint32_t size;
    };
    // The attributes are sums: 12h is a hidden folder (10h + 02h), 22h a hidden file with the
    // archive bit (20h + 02h), 21h a read-only file with it (20h + 01h). Folders report size 0.
    for (const Case c : {Case{"MUSIC", 0x10, 0}, Case{"GIT~1", 0x12, 0}, Case{"HIDDEN~1", 0x22, 7},
                         Case{"SONG~2.MID", 0x20, 8}, Case{"LOCKED.TXT", 0x21, 5}}) {
        pc::FindRecord r = find_one(dos, c.name, kAllAttribs);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.attrib, c.attrib) << c.name;
        EXPECT_EQ(r.size, c.size) << c.name;
    }

    // "." and ".." only in a subfolder, only when folders are asked for.
    EXPECT_EQ(find_all(dos, "MUSIC\\*.*", pc::kDosAttrDirectory),
              (std::vector<std::string>{".", "..", "README", "README.TXT", "SUB"}));
    EXPECT_EQ(find_all(dos, "MUSIC\\*.*", 0), (std::vector<std::string>{"README", "README.TXT"}));
    // Naming ".." outright finds the entry itself and does not step up to the parent.
    EXPECT_EQ(find_one(dos, "MUSIC\\..", pc::kDosAttrDirectory).attrib, pc::kDosAttrDirectory);
    // A pattern without an extension matches only names without one, so README.TXT drops out while
    // the dot entries stay.
    EXPECT_EQ(find_all(dos, "MUSIC\\*", pc::kDosAttrDirectory),
              (std::vector<std::string>{".", "..", "README", "SUB"}));
    // SUB is empty on the host, so the two dot entries are all that a search there can give.
    ASSERT_EQ(dos.chdir("MUSIC\\SUB"), 0);
    EXPECT_EQ(find_all(dos, "*.*", pc::kDosAttrDirectory), (std::vector<std::string>{".", ".."}));
}

TEST_F(DosFsTest, SearchErrors) {
    make_mixed_folder();
    DosFs dos(config());
    pc::FindState st;
    // A valid folder without a match gives "no more files", not "file not found"; a wrong folder
    // gives "path not found".
    EXPECT_EQ(dos.find_first("*.XYZ", 0, st), err::kNoMoreFiles);
    EXPECT_EQ(dos.find_first("NODIR\\*.*", 0, st), err::kPathNotFound);
    EXPECT_EQ(dos.find_first("SONG~1.MID\\*.*", 0, st), err::kPathNotFound);  // a file
    // Wildcards count only in the last part of the path. MU* would match MUSIC, but it is not
    // expanded as a folder.
    EXPECT_EQ(dos.find_first("MU*\\*.*", 0, st), err::kPathNotFound);
    EXPECT_EQ(dos.find_first("Q:*.*", 0, st), err::kInvalidDrive);
    ASSERT_EQ(dos.find_first("MUSIC\\README.TXT", 0, st), 0);
    // A finished search stays finished: asking again gives the same code and does not start over.
    EXPECT_EQ(dos.find_next(st), err::kNoMoreFiles);
    EXPECT_EQ(dos.find_next(st), err::kNoMoreFiles);
}

TEST_F(DosFsTest, SearchGivesDosTimeOfHostFile) {
    write(c_ / "dated.txt", "x");
    // 2001-09-09 01:46:40 UTC
    constexpr std::time_t kWhen = 1000000000;
    utimbuf times{kWhen, kWhen};
    ASSERT_EQ(::utime((c_ / "dated.txt").c_str(), &times), 0);
    const char* old_tz = std::getenv("TZ");
    // Copied at once, since the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old_tz ? old_tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // Built after the time zone is set to UTC, so that the local time packed into the record is
    // the one computed here.
    DosFs dos(config());
    pc::FindRecord r = find_one(dos, "DATED.TXT", 0);
    // Hours sit in bits 11 to 15, minutes in 5 to 10 and seconds halved in 0 to 4. 01:46:40
    // becomes 2048 + 1472 + 20 = 3540.
    EXPECT_EQ(r.time, (1 << 11) | (46 << 5) | (40 / 2));
    // Years count from 1980: 2001-09-09 becomes 21 * 512 + 9 * 32 + 9 = 11049.
    EXPECT_EQ(r.date, ((2001 - 1980) << 9) | (9 << 5) | 9);

    struct Case {
        std::int64_t when;
        std::uint16_t time;
        std::uint16_t date;
    };
    // Times outside 1980 to 2107 are held at the nearest end, because the year has only seven
    // bits. Seconds are stored in twos, so 13:45:31 is kept as 15, which reads back as 30.
    for (const Case c : {Case{0, 0, (1 << 5) | 1},                     // 1970: 1980-01-01
                         Case{315532800, 0, (1 << 5) | 1},             // 1980-01-01 00:00
                         Case{315532801, 0, (1 << 5) | 1},             // odd second rounds down
                         Case{951831931, (13 << 11) | (45 << 5) | 15,  // 2000-02-29 13:45:31
                              (20 << 9) | (2 << 5) | 29},
                         Case{7258118400, (23 << 11) | (59 << 5) | 29,  // 2200: last DOS day
                              (127 << 9) | (12 << 5) | 31}}) {
        // Starting at 1 shows that the call really writes its results; several cases expect a time
        // of 0.
        std::uint16_t t = 1, d = 1;
        pc::dos_pack_time(c.when, t, d);
        EXPECT_EQ(t, c.time) << c.when;
        EXPECT_EQ(d, c.date) << c.when;
    }
    // The zone belongs to the whole process, so later tests need it back. A variable that was not
    // set is removed again, which is not the same as setting it to nothing.
    if (old_tz) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST_F(DosFsTest, OpensByAliasAnyCaseAndTrailingBlanks) {
    make_mixed_folder();
    DosFs dos(config());
    struct Case {
        const char* path;
        const char* text;
    };
    // The text read back tells which host file was opened. Blanks at the end of a folder name or a
    // file name are dropped, slashes work like backslashes, and "README." asks for the file
    // without an extension, not for README.TXT.
    for (const Case c : {
             Case{"SONG~1.MID", "Song.MID"},
             Case{"song~2.mid", "song.mid"},
             Case{"alongn~1.MID", "a long name.mid"},
             Case{"XY~1.Z", "x.y.z"},
             Case{"hidden~1", ".hidden"},
             Case{"SONG~2.MID   ", "song.mid"},
             Case{"music   \\readme.txt  ", "readme"},
             Case{"C:\\MUSIC\\README.TXT", "readme"},
             Case{"c:/music/readme.txt", "readme"},
             Case{"MUSIC\\README.", "no extension"},
             Case{"\\MUSIC\\SUB\\..\\.\\README", "no extension"},
             Case{"MUSIC\\..\\MUSIC\\README.TXT", "readme"},
         }) {
        pc::DosFile f = dos.open(c.path, "rb");
        ASSERT_TRUE(f.ok()) << c.path << " error " << f.error();
        EXPECT_EQ(read_all(f), c.text) << c.path;
    }
    // resolve gives the host's own spelling, Music/readme.txt, and not the one in the DOS path.
    DosFs::Resolved r = dos.resolve("music\\README.TXT");
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(fs::path(r.host_path), fs::canonical(c_ / "Music" / "readme.txt"));
}

TEST_F(DosFsTest, OpenErrors) {
    make_mixed_folder();
    write(c_ / "locked.txt", "locked");
    ::chmod((c_ / "locked.txt").c_str(), 0444);
    DosFs dos(config());
    struct Case {
        const char* path;
        const char* mode;
        int error;
    };
    // A missing last name is "file not found", while a missing or unusable folder before it is
    // "path not found". A folder opened as a file is refused in read and write modes alike. A new
    // name has to be valid 8.3 as given; it is not shortened to an alias.
    for (const Case c : {
             Case{"NOFILE.TXT", "rb", err::kFileNotFound},
             Case{"NOFILE.TXT", "r+b", err::kFileNotFound},
             Case{"NODIR\\X.TXT", "rb", err::kPathNotFound},
             Case{"NODIR\\X.TXT", "wb", err::kPathNotFound},
             Case{"SONG~1.MID\\X.TXT", "rb", err::kPathNotFound},
             Case{"MUSIC", "rb", err::kAccessDenied},
             Case{"MUSIC\\", "wb", err::kAccessDenied},
             Case{"\\", "rb", err::kAccessDenied},
             Case{"", "rb", err::kFileNotFound},
             Case{"SONG*.MID", "rb", err::kFileNotFound},
             Case{"Q:\\X.TXT", "rb", err::kInvalidDrive},
             Case{"1:\\X.TXT", "rb", err::kInvalidDrive},
             Case{"SONG~1.MID", "rx", err::kInvalidAccess},
             Case{"SONG~1.MID", "", err::kInvalidAccess},
             Case{"SONG~1.MID", "rw", err::kInvalidAccess},
             // Writing a read-only file, creating a name that is not 8.3.
             Case{"LOCKED.TXT", "wb", err::kAccessDenied},
             Case{"LOCKED.TXT", "r+b", err::kAccessDenied},
             Case{"LOCKED.TXT", "ab", err::kAccessDenied},
             Case{"a long name.txt", "wb", err::kPathNotFound},
             Case{"TOOLONGNAME.TXT", "wb", err::kPathNotFound},
             Case{"A+B.TXT", "wb", err::kPathNotFound},
             // SONG.MID would join Song.MID and song.mid and rename all three.
             Case{"SONG.MID", "wb", err::kAccessDenied},
         }) {
        pc::DosFile f = dos.open(c.path, c.mode);
        EXPECT_FALSE(f.ok()) << c.path << " " << c.mode;
        EXPECT_EQ(f.error(), c.error) << c.path << " " << c.mode;
    }
    // Mode "wb" empties a file as it opens it, so unchanged contents show that the refusal came
    // before the host file was touched.
    EXPECT_EQ(contents(c_ / "locked.txt"), "locked");
    EXPECT_FALSE(fs::exists(c_ / "SONG.MID"));
}

TEST_F(DosFsTest, WritesCreateUpperCaseNamesOrTheAliasedFile) {
    make_mixed_folder();
    DosFs dos(config());
    {
        // The handle lives in a block of its own so that the file is closed, and its text written
        // out, before the contents are checked.
        pc::DosFile f = dos.open("music\\new.txt", "wb");
        ASSERT_TRUE(f.ok()) << f.error();
        std::fputs("new", f.get());
    }
    // A file that is created gets its name in capitals on the host, though it was asked for in
    // small letters; the existing folder keeps its own spelling.
    EXPECT_EQ(contents(c_ / "Music" / "NEW.TXT"), "new");
    {
        // The alias already belongs to song.mid, so that file is rewritten and no host file called
        // SONG~2.MID appears.
        pc::DosFile f = dos.open("SONG~2.MID", "wb");
        ASSERT_TRUE(f.ok()) << f.error();
        std::fputs("rewritten", f.get());
    }
    EXPECT_EQ(contents(c_ / "song.mid"), "rewritten");
    EXPECT_EQ(contents(c_ / "Song.MID"), "Song.MID");
    {
        pc::DosFile f = dos.open("song~2.mid", "ab");
        ASSERT_TRUE(f.ok()) << f.error();
        std::fputs("+more", f.get());
    }
    EXPECT_EQ(contents(c_ / "song.mid"), "rewritten+more");
    {
        // The dot at the end stands for an empty extension and is not part of the host name.
        pc::DosFile f = dos.open("NOEXT.", "w+b");
        ASSERT_TRUE(f.ok()) << f.error();
    }
    EXPECT_TRUE(fs::exists(c_ / "NOEXT"));
    // The names of the folder did not move.
    EXPECT_EQ(find_all(dos, "SONG~?.MID", 0),
              (std::vector<std::string>{"SONG~1.MID", "SONG~2.MID"}));
    EXPECT_EQ(find_all(dos, "MUSIC\\NEW.TXT", 0), std::vector<std::string>{"NEW.TXT"});

    pc::DosFile f = dos.open("MUSIC\\README.TXT", "r+b");
    ASSERT_TRUE(f.ok());
    // After release the caller owns the stream and has to close it; the DosFile no longer counts
    // as open.
    std::FILE* raw = f.release();
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(std::fclose(raw), 0);
}

TEST_F(DosFsTest, RemoveFiles) {
    make_mixed_folder();
    write(c_ / "locked.txt", "locked");
    ::chmod((c_ / "locked.txt").c_str(), 0444);
    DosFs dos(config());
    EXPECT_EQ(dos.remove("song~2.mid"), 0);
    EXPECT_FALSE(fs::exists(c_ / "song.mid"));
    EXPECT_TRUE(fs::exists(c_ / "Song.MID"));
    // Song.MID is alone now but does not take over the freed alias, so a repeated removal cannot
    // hit the other file.
    EXPECT_EQ(dos.remove("song~2.mid"), err::kFileNotFound);
    EXPECT_EQ(dos.remove("NODIR\\X"), err::kPathNotFound);
    // remove takes files only. A folder is refused with access denied, as is a file marked
    // read-only.
    EXPECT_EQ(dos.remove("MUSIC"), err::kAccessDenied);
    EXPECT_EQ(dos.remove("LOCKED.TXT"), err::kAccessDenied);
    EXPECT_TRUE(fs::exists(c_ / "locked.txt"));
    EXPECT_TRUE(fs::is_directory(c_ / "Music"));
}

// Own files only: writes and removals reach only the files this run made,
// the same file under the same name; each refusal is access denied and one
// line naming the host file and why.
TEST_F(DosFsTest, OwnFilesOnlyWritesAndRemovesTheRunsOwnFiles) {
    fs::create_directories(c_ / "sub");
    write(c_ / "sub" / "target.txt", "target");
    // One row describes an entry in the folder, how it came to be there, and what the four write
    // modes and the removal should each give.
    struct Case {
        const char* what;
        const char* name;                     // the DOS name written and removed
        const char* host;                     // the host entry of that name
        std::function<void(DosFs&)> prepare;  // the host side, and the run's own opens
        fs::path kept;                        // a host file that must keep its bytes
        int write_error, remove_error;
        const char* why;  // in the notice; empty: no notice
    };
    // Makes a file through the DosFs under test, which is what counts as this run's own; files
    // made with write() belong to the user.
    auto own = [](const char* name) {
        return [name](DosFs& dos) {
            pc::DosFile f = dos.open(name, "wb");
            ASSERT_TRUE(f.ok()) << f.error();
            std::fputs("own", f.get());
        };
    };
    auto replaced = [&](const char* name) {
        // name and own are captured by copy, because the returned closure is stored in a Case and
        // runs long after this call has ended.
        return [this, name, own](DosFs& dos) {
            own(name)(dos);
            // Made beside it, then renamed over it: another inode for sure.
            write(c_ / "swap.tmp", "swapped");
            fs::rename(c_ / "swap.tmp", c_ / name);
        };
    };
    const Case cases[] = {
        {"a link to a file outside the drive", "TRACK1", "TRACK1",
         [&](DosFs&) { fs::create_symlink(top_ / "outside.txt", c_ / "TRACK1"); },
         top_ / "outside.txt", err::kAccessDenied,
         err::kFileNotFound,  // DOS does not see it
         "the folder already holds TRACK1"},
        {"a link to a file inside the drive", "TRACK1", "TRACK1",
         [&](DosFs&) { fs::create_symlink(c_ / "sub" / "target.txt", c_ / "TRACK1"); },
         c_ / "sub" / "target.txt", err::kAccessDenied, err::kAccessDenied,
         "a symbolic link, not a file this run made"},
        {"a user's file in another case", "TRACK2", "track2",
         [&](DosFs&) { write(c_ / "track2", "the user's track2 of 27 bytes"); }, c_ / "track2",
         err::kAccessDenied, err::kAccessDenied, "a file this run did not make"},
        {"a hard link to the run's own file", "HARD", "HARD",
         [&](DosFs& dos) {
             own("OWN")(dos);
             // The link shares its inode with OWN, a file the run did make. It is still refused,
             // so identity alone is not enough: the name has to match too.
             fs::create_hard_link(c_ / "OWN", c_ / "HARD");
         },
         c_ / "OWN", err::kAccessDenied, err::kAccessDenied, "a file this run did not make"},
        {"the run's own file replaced by another", "TRACK3", "TRACK3", replaced("TRACK3"),
         c_ / "TRACK3", err::kAccessDenied, err::kAccessDenied,
         "another file put in place of the one this run made"},
        {"the run's own file", "TRACK4", "TRACK4", own("TRACK4"), {}, err::kNone, err::kNone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous row left. Removing a link removes only the link, and a name
        // that does not exist is no error.
        for (const char* entry : {"TRACK1", "TRACK2", "TRACK3", "TRACK4", "track2", "OWN", "HARD"})
            fs::remove(c_ / entry);
        DosFsConfig cfg = config();
        cfg.own_files_only = true;
        DosFs dos(cfg);
        std::vector<std::string> notices;
        // Set before prepare runs, so a notice raised by the run's own creations would show up in
        // the count as well.
        dos.set_notice_handler([&](const std::string& line) { notices.push_back(line); });
        c.prepare(dos);
        // Read after prepare, since some rows create or replace the kept file there.
        const std::string before = c.kept.empty() ? "" : contents(c.kept);
        for (const char* mode : {"wb", "ab", "r+b", "w+b"}) {
            // "r+b" does not create: a name DOS does not see is not found.
            const bool unseen = c.remove_error == err::kFileNotFound;
            // With the link out of the drive, "r+b" finds no file, while the creating modes meet a
            // name that is already taken and are refused.
            const int error = unseen && mode[0] == 'r' ? err::kFileNotFound : c.write_error;
            pc::DosFile f = dos.open(c.name, mode);
            EXPECT_EQ(f.error(), error) << mode;
            EXPECT_EQ(f.ok(), error == err::kNone) << mode;
            if (f.ok()) std::fputs("more", f.get());
        }
        EXPECT_EQ(dos.remove(c.name), c.remove_error);
        if (!c.kept.empty()) {
            EXPECT_EQ(contents(c.kept), before);
        }
        if (c.remove_error == err::kNone) {
            EXPECT_FALSE(fs::exists(c_ / c.name));
        }
        if (*c.why) {
            // One line a file and operation, however often it was refused.
            ASSERT_EQ(notices.size(), c.remove_error == err::kAccessDenied ? 2u : 1u);
            // The notice gives the host's spelling: the row that opens TRACK2 has to name track2.
            // The four refused modes share this one line, and a refused removal adds the second.
            EXPECT_EQ(notices[0],
                      "not writing " + (fs::canonical(c_) / c.host).string() + ": " + c.why);
            if (notices.size() == 2) {
                EXPECT_EQ(notices[1],
                          "not removing " + (fs::canonical(c_) / c.host).string() + ": " + c.why);
            }
        } else {
            EXPECT_EQ(notices, std::vector<std::string>{});
        }
    }
    // exists follows a link while is_symlink looks at the entry itself, so both are asked: an
    // ordinary file of that name would mean that something was written in the link's place.
    EXPECT_TRUE(fs::is_symlink(c_ / "TRACK1") || !fs::exists(c_ / "TRACK1"));
}

// A file the run removed is not its own any more, and one put in place of
// its own (a replace by rename) becomes its own once noted; reading is never
// refused. Each file the run creates is told, with its identity, before
// the open returns.
TEST_F(DosFsTest, OwnFilesOnlyFollowsCreationRemovalAndNotedReplacements) {
    DosFsConfig cfg = config();
    cfg.own_files_only = true;
    DosFs dos(cfg);
    std::vector<pc::CreatedFile> created;
    dos.set_created_handler([&](const pc::CreatedFile& f) {
        // Runs inside the open, which shows that the file is already on the host when the handler
        // hears of it.
        EXPECT_TRUE(fs::exists(fs::path(f.folder) / f.name));
        created.push_back(f);
    });
    ASSERT_TRUE(dos.open("SONGS.LST", "wb").ok());
    ASSERT_EQ(created.size(), 1u);
    // The host is asked on its own for device and inode, the pair that identifies a file whatever
    // its name.
    struct stat st {};
    ASSERT_EQ(::stat((c_ / "SONGS.LST").c_str(), &st), 0);
    EXPECT_EQ(created[0].device, static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(created[0].inode, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(created[0].folder, fs::canonical(c_).string());
    EXPECT_EQ(created[0].name, "SONGS.LST");

    write(c_ / "songs.new", "replaced");
    // Same name, different inode: from here on the run's record no longer fits the file on disk.
    fs::rename(c_ / "songs.new", c_ / "SONGS.LST");
    EXPECT_EQ(dos.open("SONGS.LST", "wb").error(), err::kAccessDenied);
    EXPECT_TRUE(dos.open("SONGS.LST", "rb").ok());
    // Taking the file over goes through the created handler as well, so the list grows to two and
    // "ab" is allowed again.
    EXPECT_TRUE(dos.note_created((c_ / "SONGS.LST").string()));
    EXPECT_EQ(created.size(), 2u);
    EXPECT_TRUE(dos.open("SONGS.LST", "ab").ok());
    EXPECT_EQ(contents(c_ / "SONGS.LST"), "replaced");
    EXPECT_FALSE(dos.note_created((c_ / "nothing").string()));

    // The removal must also drop the run's claim. The host may give the freed inode number to the
    // next file, and the user's file written below could then pass for the run's own.
    EXPECT_EQ(dos.remove("SONGS.LST"), err::kNone);
    write(c_ / "SONGS.LST", "the user's");
    EXPECT_EQ(dos.open("SONGS.LST", "wb").error(), err::kAccessDenied);
    EXPECT_EQ(dos.remove("SONGS.LST"), err::kAccessDenied);
    EXPECT_EQ(contents(c_ / "SONGS.LST"), "the user's");
}

TEST_F(DosFsTest, CurrentDirectoryPerDrive) {
    make_mixed_folder();
    fs::create_directories(top_ / "d" / "Games");
    DosFsConfig cfg = config();
    // Drives are numbered from A: as 0, so 3 is D:.
    cfg.drive_roots[3] = (top_ / "d").string();
    DosFs dos(cfg);
    EXPECT_EQ(dos.current_drive(), pc::kDriveC);
    EXPECT_EQ(dos.getcwd(pc::kDriveC), "C:\\");

    struct Step {
        const char* path;
        int error;
        const char* cwd_c;
    };
    // The steps build on one another: each starts in the directory the last one left. A failed
    // step changes nothing, and "C:" by itself succeeds without moving.
    for (const Step s : {
             Step{"music", 0, "C:\\MUSIC"},
             Step{"Sub  ", 0, "C:\\MUSIC\\SUB"},
             Step{"..", 0, "C:\\MUSIC"},
             Step{"\\", 0, "C:\\"},
             Step{"c:/music/sub/", 0, "C:\\MUSIC\\SUB"},
             Step{"C:", 0, "C:\\MUSIC\\SUB"},
             Step{"NOWHERE", err::kPathNotFound, "C:\\MUSIC\\SUB"},
             Step{"\\SONG~1.MID", err::kPathNotFound, "C:\\MUSIC\\SUB"},
             Step{"", err::kPathNotFound, "C:\\MUSIC\\SUB"},
             Step{"..\\..", 0, "C:\\"},
             Step{"GIT~1", 0, "C:\\GIT~1"},
         }) {
        EXPECT_EQ(dos.chdir(s.path), s.error) << s.path;
        EXPECT_EQ(dos.getcwd(pc::kDriveC), s.cwd_c) << s.path;
    }

    // Changing D:'s directory leaves the current drive and C: alone.
    EXPECT_EQ(dos.chdir("D:GAMES"), 0);
    // D: keeps a directory of its own, and changing it does not select the drive; only set_drive
    // does that.
    EXPECT_EQ(dos.getcwd(3), "D:\\GAMES");
    EXPECT_EQ(dos.current_drive(), pc::kDriveC);
    EXPECT_EQ(dos.getcwd(pc::kDriveC), "C:\\GIT~1");
    ASSERT_TRUE(dos.set_drive(3));
    EXPECT_EQ(dos.current_drive(), 3);
    // A relative path on D: starts at D:'s own directory.
    EXPECT_EQ(dos.chdir(".."), 0);
    EXPECT_EQ(dos.getcwd(3), "D:\\");
    EXPECT_EQ(dos.getcwd(pc::kDriveC), "C:\\GIT~1");

    // Drive 4 has no folder and 26 is beyond Z:. Both are refused and D: stays selected.
    EXPECT_FALSE(dos.set_drive(4));
    EXPECT_FALSE(dos.set_drive(26));
    EXPECT_EQ(dos.current_drive(), 3);
    // A drive that does not exist answers with an empty string, whereas one that exists gives at
    // least its root, such as "D:\".
    EXPECT_EQ(dos.getcwd(4), "");
    EXPECT_EQ(dos.chdir("E:\\"), err::kInvalidDrive);
    // The count does not go below 5, even though D:, the highest drive here, would give 4.
    EXPECT_EQ(dos.last_drive(), 5);
}

TEST_F(DosFsTest, LastDriveCountsHighestLetter) {
    fs::create_directories(top_ / "g");
    DosFsConfig cfg = config();
    EXPECT_EQ(DosFs(cfg).last_drive(), 5);
    // Index 6 is G:, the seventh letter, so the count rises to 7 although D:, E: and F: are not
    // there.
    cfg.drive_roots[6] = (top_ / "g").string();
    EXPECT_EQ(DosFs(cfg).last_drive(), 7);
    cfg.drive_roots[7] = (top_ / "missing").string();  // not a folder: no drive H:
    DosFs dos(cfg);
    EXPECT_EQ(dos.last_drive(), 7);
    EXPECT_FALSE(dos.drive_exists(7));
}

TEST_F(DosFsTest, CurrentDirectoryLimitedTo63Characters) {
    // Six 8-letter folders make a 53-character path; a seventh of 9 or 10
    // characters makes 63 or 64.
    fs::path deep = c_;
    // Six names of 8 and five separators make 53. One more separator with ABCDEF.IJ adds 10 and
    // gives 63; with ABCDEFG.IJ it adds 11 and gives 64.
    for (int i = 0; i < 6; ++i) deep /= "ABCDEFGH";
    fs::create_directories(deep / "ABCDEF.IJ");
    fs::create_directories(deep / "ABCDEFG.IJ" / "x");
    const std::string base = "\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH";
    DosFs dos(config());
    ASSERT_EQ(dos.chdir(base + "\\ABCDEF.IJ"), 0);
    // The limit leaves out the drive, the colon and the first backslash, hence the extra 3.
    EXPECT_EQ(dos.getcwd(pc::kDriveC).size(), 3u + 63u);
    // The path as typed is short. What counts is the length of the directory it would lead to, and
    // after the refusal the old one stays current.
    EXPECT_EQ(dos.chdir("..\\ABCDEFG.IJ"), err::kPathNotFound);
    EXPECT_EQ(dos.getcwd(pc::kDriveC), "C:" + base + "\\ABCDEF.IJ");
    // Files beyond the limit can still be reached by path.
    write(deep / "ABCDEFG.IJ" / "x" / "f.txt", "deep");
    EXPECT_TRUE(dos.open("..\\ABCDEFG.IJ\\X\\F.TXT", "rb").ok());
}

// A start folder DOS cannot name as a current directory of the drive that
// holds it (its path too long, or outside every drive) becomes the root of
// a drive of its own, so that the program's files (SONGS.LST, TRACKn) go
// there rather than to some drive's root; the notice says which drive.
TEST_F(DosFsTest, StartFolderOutOfReachBecomesADriveOfItsOwn) {
    fs::path deep = c_;
    for (int i = 0; i < 6; ++i) deep /= "ABCDEFGH";
    deep /= "ABCDEFG.IJ";  // 64 characters after C:\.
    fs::create_directories(deep / "sub");
    fs::create_directories(top_ / "e");
    write(deep / "song.mid", "deep");
    struct Case {
        const char* what;
        fs::path start;
        int drive;  // the drive it becomes
        const char* why;
        std::vector<std::string> files;  // what a search of the current directory finds
    };
    // The first folder lies inside C: but one character too deep, the second beside it. In both,
    // C: is the only root in use, so D: is the letter given.
    for (const Case& c : {
             Case{"too deep", deep, 3, "longer than 63 characters", {"SONG.MID"}},
             Case{"outside every drive", top_ / "outdir", 3, "outside every drive", {"SECRET.TXT"}},
         }) {
        SCOPED_TRACE(c.what);
        DosFsConfig cfg = config();
        cfg.start_directory = c.start.string();
        DosFs dos(cfg);
        EXPECT_TRUE(dos.start_reached());
        ASSERT_EQ(dos.current_drive(), c.drive);
        const std::string root = std::string(1, static_cast<char>('A' + c.drive)) + ":\\";
        EXPECT_EQ(dos.getcwd(c.drive), root);
        EXPECT_NE(dos.start_notice().find(c.why), std::string::npos) << dos.start_notice();
        EXPECT_NE(dos.start_notice().find(c.start.string()), std::string::npos);
        EXPECT_NE(dos.start_notice().find(root), std::string::npos);
        EXPECT_EQ(dos.getcwd(pc::kDriveC), "C:\\") << "C: stays as it was";
        // Searched before SONGS.LST is created below, which would otherwise be in the list.
        EXPECT_EQ(find_all(dos, "*.*", 0), c.files);

        ASSERT_TRUE(dos.open("SONGS.LST", "wb").ok());
        EXPECT_TRUE(fs::exists(c.start / "SONGS.LST"));
        // Going up from a root succeeds and stays there, so the program cannot climb into the host
        // folder above.
        EXPECT_EQ(dos.chdir(".."), 0);
        EXPECT_EQ(dos.getcwd(c.drive), root) << "the drive's root is its top";
        // A folder that is too deep is reachable from C: as well, but the drive whose root lies
        // nearest names the file.
        EXPECT_EQ(dos.dos_path_of_host((c.start / "SONGS.LST").string()), root + "SONGS.LST");
        EXPECT_FALSE(fs::exists(c_ / "SONGS.LST"));
    }
    // The lowest free letter: D: taken, so E:.
    DosFsConfig cfg = config();
    cfg.drive_roots[3] = (top_ / "e").string();
    cfg.start_directory = deep.string();
    EXPECT_EQ(DosFs(cfg).current_drive(), 4);

    // A start folder inside its drive and within the limit has no notice.
    cfg.start_directory = (c_ / "ABCDEFGH").string();
    // D: is configured as well, but the start lies under C: and within the limit, so no new drive
    // is made.
    DosFs near(cfg);
    EXPECT_EQ(near.getcwd(near.current_drive()), "C:\\ABCDEFGH");
    EXPECT_EQ(near.start_notice(), "");

    // Every letter taken: the start folder cannot be reached, and says so.
    for (std::size_t d = 3; d < cfg.drive_roots.size(); ++d) {
        // Fills each letter from D: upwards. A: and B: have no folder either, yet they are not
        // offered, being the floppy drives.
        cfg.drive_roots[d] = (top_ / "e").string();
    }
    cfg.start_directory = deep.string();
    DosFs full(cfg);
    EXPECT_FALSE(full.start_reached());
    EXPECT_NE(full.start_notice().find("no drive letter is free"), std::string::npos);
}

TEST_F(DosFsTest, PathsNeverLeaveTheDriveRoot) {
    make_mixed_folder();
    fs::create_symlink(top_ / "outdir", c_ / "linkout");
    fs::create_symlink(top_ / "outside.txt", c_ / "outfile.txt");
    fs::create_symlink(c_ / "Music", c_ / "linkin");
    fs::create_symlink(c_ / "nothing", c_ / "dangling");
    // Relative to Music, two steps up lead to top_, so this link leaves the drive without an
    // absolute path in it.
    fs::create_symlink("../../outside.txt", c_ / "Music" / "rel.txt");
    DosFs dos(config());

    EXPECT_EQ(dos.chdir("..\\..\\.."), 0);
    EXPECT_EQ(dos.getcwd(pc::kDriveC), "C:\\");
    struct Case {
        const char* path;
        int error;
    };
    // ".." stops at the root, so "..\outside.txt" is looked up as C:\outside.txt and not found.
    // Links that lead out count as missing: a file gives "file not found", a folder on the way
    // "path not found".
    for (const Case c : {
             Case{"..\\outside.txt", err::kFileNotFound},
             Case{"\\..\\..\\outside.txt", err::kFileNotFound},
             Case{"MUSIC\\..\\..\\outside.txt", err::kFileNotFound},
             Case{"..\\outdir\\secret.txt", err::kPathNotFound},
             Case{"LINKOUT\\SECRET.TXT", err::kPathNotFound},
             Case{"OUTFILE.TXT", err::kFileNotFound},
             Case{"DANGLING", err::kFileNotFound},
             Case{"MUSIC\\REL.TXT", err::kFileNotFound},
         }) {
        pc::DosFile f = dos.open(c.path, "rb");
        EXPECT_FALSE(f.ok()) << c.path;
        EXPECT_EQ(f.error(), c.error) << c.path;
        EXPECT_EQ(dos.resolve(c.path).error, c.error) << c.path;
    }
    // Creating through this link would make its target on the host. The name is taken though DOS
    // does not see it, so the write is refused and the target must not appear.
    EXPECT_EQ(dos.open("DANGLING", "wb").error(), err::kAccessDenied);
    EXPECT_FALSE(fs::exists(c_ / "nothing"));
    EXPECT_EQ(dos.chdir("LINKOUT"), err::kPathNotFound);
    EXPECT_EQ(contents(top_ / "outside.txt"), "outside");

    // Links out are not listed; a link within the root works as its target.
    std::vector<std::string> names = find_all(dos, "*.*", pc::kDosAttrDirectory);
    // LINKIN appears among the folders under its own name, since its target lies inside the root;
    // the links that lead out and the dangling one are absent.
    EXPECT_EQ(names, (std::vector<std::string>{"MUSIC", "SONG~1.MID", "ALONGN~1.MID", "ABCDEF~1",
                                               "LINKIN", "SONG~2.MID", "XY~1.Z"}));
    pc::DosFile f = dos.open("LINKIN\\README.TXT", "rb");
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(read_all(f), "readme");
}

TEST_F(DosFsTest, RootThroughSymlinkStillContains) {
    // The root itself may be a link. Files inside must still count as inside, so the comparison
    // has to be made with the link resolved.
    fs::create_symlink(c_, top_ / "croot");
    write(c_ / "in.txt", "in");
    DosFsConfig cfg = config();
    cfg.drive_roots[pc::kDriveC] = (top_ / "croot").string();
    DosFs dos(cfg);
    EXPECT_TRUE(dos.open("IN.TXT", "rb").ok());
    EXPECT_EQ(dos.open("..\\OUTSIDE.TXT", "rb").error(), err::kFileNotFound);
}

// One call of the critical-error handler, kept so that the tests can check how often it was asked
// and with which arguments.
struct HookCall {
    int drive;
    int code;
    bool writing;
};

TEST_F(DosFsTest, FloppyWithoutDiskAsksCriticalHandler) {
    struct Case {
        CriticalAnswer answer;
        int error;
        bool aborted;
    };
    // Ignore lets the operation end with "not ready", while fail and abort both give the INT 24h
    // failure code. Abort also runs the abort handler, and since the one here returns, the open
    // still has to come back with an error.
    for (const Case c : {Case{CriticalAnswer::fail, err::kFailOnInt24, false},
                         Case{CriticalAnswer::ignore, err::kNotReady, false},
                         Case{CriticalAnswer::abort, err::kFailOnInt24, true}}) {
        DosFs dos(config());
        std::vector<HookCall> calls;
        bool aborted = false;
        dos.set_critical_handler([&](int drive, int code, bool writing) {
            calls.push_back({drive, code, writing});
            return c.answer;
        });
        // This handler only sets a flag; it does not end the program.
        dos.set_abort_handler([&] { aborted = true; });
        pc::DosFile f = dos.open("A:\\DISK.TXT", "rb");
        EXPECT_FALSE(f.ok());
        EXPECT_EQ(f.error(), c.error);
        EXPECT_EQ(aborted, c.aborted);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].drive, pc::kDriveA);
        EXPECT_EQ(calls[0].code, pc::kCriticalNotReady);
        EXPECT_FALSE(calls[0].writing);
    }
}

TEST_F(DosFsTest, EveryDiskOperationOnEmptyFloppyAsks) {
    DosFs dos(config());
    std::vector<HookCall> calls;
    dos.set_critical_handler([&](int drive, int code, bool writing) {
        calls.push_back({drive, code, writing});
        return CriticalAnswer::fail;
    });
    pc::FindState st;
    // Opening with "wb" and removing are announced as writes, searching and changing directory as
    // reads. The five calls in this group ask once each.
    EXPECT_EQ(dos.open("B:NEW.TXT", "wb").error(), err::kFailOnInt24);
    EXPECT_EQ(dos.find_first("B:*.*", 0, st), err::kFailOnInt24);
    EXPECT_EQ(dos.chdir("A:\\"), err::kFailOnInt24);
    EXPECT_EQ(dos.remove("A:X"), err::kFailOnInt24);
    EXPECT_EQ(dos.resolve("A:X").error, err::kFailOnInt24);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].drive, pc::kDriveB);
    EXPECT_TRUE(calls[0].writing);
    EXPECT_EQ(calls[1].drive, pc::kDriveB);
    EXPECT_FALSE(calls[1].writing);
    EXPECT_FALSE(calls[2].writing);
    EXPECT_TRUE(calls[3].writing);

    // Selecting the drive and asking its directory touch no disk.
    EXPECT_TRUE(dos.set_drive(pc::kDriveA));
    EXPECT_EQ(dos.getcwd(pc::kDriveA), "A:\\");
    EXPECT_FALSE(dos.ready(pc::kDriveA));
    // Still five: selecting the drive, reading its directory and asking whether it is ready did
    // not call the handler.
    EXPECT_EQ(calls.size(), 5u);
    // Relative paths on the current, empty, floppy ask too.
    EXPECT_EQ(dos.open("DISK.TXT", "rb").error(), err::kFailOnInt24);
    EXPECT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[5].drive, pc::kDriveA);
}

TEST_F(DosFsTest, NoHandlerMeansFail) {
    DosFs dos(config());
    // Without a handler the answer counts as fail, so the open returns at once and does not retry.
    EXPECT_EQ(dos.open("A:\\DISK.TXT", "rb").error(), err::kFailOnInt24);
}

TEST_F(DosFsTest, RetryAfterInsertingDiskSucceeds) {
    DosFs dos(config());
    int calls = 0;
    dos.set_critical_handler([&](int drive, int, bool) {
        // First answer retry with the drive still empty, then insert the disk.
        if (++calls == 2) {
            // The disk goes in from inside the handler, while open is still waiting for its
            // answer, so insert has to work in the middle of another operation.
            EXPECT_TRUE(dos.insert(drive, (top_ / "floppy").string()));
        }
        return CriticalAnswer::retry;
    });
    pc::DosFile f = dos.open("a:disk.txt", "rb");
    ASSERT_TRUE(f.ok()) << f.error();
    EXPECT_EQ(read_all(f), "disk");
    // The first retry met an empty drive and asked again; the second found the disk. The open
    // itself was called only once.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(dos.ready(pc::kDriveA));

    // Ejecting empties the drive and puts its directory back at the root.
    fs::create_directories(top_ / "floppy" / "sub");
    ASSERT_EQ(dos.chdir("A:SUB"), 0);
    EXPECT_EQ(dos.getcwd(pc::kDriveA), "A:\\SUB");
    dos.eject(pc::kDriveA);
    EXPECT_FALSE(dos.ready(pc::kDriveA));
    EXPECT_EQ(dos.getcwd(pc::kDriveA), "A:\\");
    // The handler above answers retry each time and inserts a disk only on its second call, so it
    // has to go before the empty drive is opened again.
    dos.set_critical_handler(nullptr);
    EXPECT_EQ(dos.open("A:DISK.TXT", "rb").error(), err::kFailOnInt24);

    // Only floppy drives take disks, and only folders are disks.
    EXPECT_FALSE(dos.insert(pc::kDriveC, (top_ / "floppy").string()));
    EXPECT_FALSE(dos.insert(pc::kDriveB, (top_ / "outside.txt").string()));
    EXPECT_FALSE(dos.ready(pc::kDriveB));
}

TEST_F(DosFsTest, FloppyFolderRemovedIsNotReady) {
    DosFs dos(config());
    ASSERT_TRUE(dos.insert(pc::kDriveB, (top_ / "floppy").string()));
    EXPECT_TRUE(dos.open("B:DISK.TXT", "rb").ok());
    // The disk's folder vanishes behind the DosFs's back. Readiness must come from the host as it
    // is now and not from the earlier insert.
    fs::remove_all(top_ / "floppy");
    EXPECT_FALSE(dos.ready(pc::kDriveB));
    EXPECT_EQ(dos.open("B:DISK.TXT", "rb").error(), err::kFailOnInt24);
}

TEST_F(DosFsTest, DataPathServesBareNameReadsOnly) {
    make_mixed_folder();
    DosFs dos(config());
    {
        pc::DosFile f = dos.open("INST.TXT", "rb");
        ASSERT_TRUE(f.ok()) << f.error();
        EXPECT_EQ(read_all(f), "data copy");
    }
    ASSERT_EQ(dos.chdir("MUSIC"), 0);
    EXPECT_TRUE(dos.open("inst.txt  ", "rb").ok()) << "from any current directory";
    // Not a bare name, or not a plain read: no fallback.
    for (const char* path : {"C:INST.TXT", ".\\INST.TXT", "\\INST.TXT", "SUB\\INST.TXT"}) {
        // A drive, a dot, a root or a folder in the path each rule out the data folder. SUB exists
        // in MUSIC, so the last path fails on the file and not on its folder.
        EXPECT_EQ(dos.open(path, "rb").error(), err::kFileNotFound) << path;
    }
    // "r+b" could write, so it must not reach the shared copy; resolve does not look in the data
    // folder either.
    EXPECT_EQ(dos.open("INST.TXT", "r+b").error(), err::kFileNotFound);
    EXPECT_EQ(dos.resolve("INST.TXT").error, err::kFileNotFound);
    // Writing creates the file in the current directory; the data copy stays.
    {
        // A write goes to the current directory, MUSIC, even though a file of that name exists in
        // the data folder.
        pc::DosFile f = dos.open("INST.TXT", "wb");
        ASSERT_TRUE(f.ok()) << f.error();
        std::fputs("local", f.get());
    }
    EXPECT_EQ(contents(c_ / "Music" / "INST.TXT"), "local");
    EXPECT_EQ(contents(top_ / "data" / "inst.txt"), "data copy");
    // Now the current directory has it, and wins.
    pc::DosFile f = dos.open("INST.TXT", "rb");
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(read_all(f), "local");
}

TEST_F(DosFsTest, StartDirectoryPicksLongestDriveRoot) {
    make_mixed_folder();
    DosFsConfig cfg = config();
    cfg.start_directory = (c_ / "Music" / "sub").string();
    EXPECT_EQ(DosFs(cfg).getcwd(pc::kDriveC), "C:\\MUSIC\\SUB");

    // The start folder now lies under both C: and D:. The longer root wins, which makes it D:\SUB
    // and leaves C: at its root.
    cfg.drive_roots[3] = (c_ / "Music").string();  // D: inside C:
    DosFs nested(cfg);
    EXPECT_EQ(nested.current_drive(), 3);
    EXPECT_EQ(nested.getcwd(3), "D:\\SUB");
    EXPECT_EQ(nested.getcwd(pc::kDriveC), "C:\\");

    cfg.start_directory = (top_ / "outdir").string();  // outside every drive
    DosFs outside(cfg);
    EXPECT_EQ(outside.current_drive(), 4) << "a drive of its own, after C: and D:";
    EXPECT_EQ(outside.getcwd(4), "E:\\");
    EXPECT_EQ(outside.getcwd(pc::kDriveC), "C:\\");
}

TEST_F(DosFsTest, DosPathOfHostPath) {
    make_mixed_folder();
    DosFsConfig cfg = config();
    cfg.drive_roots[3] = (c_ / "Music").string();
    DosFs dos(cfg);
    struct Case {
        fs::path host;
        std::optional<std::string> dos;
    };
    // A host name that does not exist yet is turned into a DOS path only if it already fits 8.3
    // and its folder exists: new.mid gives C:\NEW.MID, while the long name has no alias before it
    // is on disk.
    for (const Case& c : {
             Case{c_ / "a long name.mid", "C:\\ALONGN~1.MID"},
             Case{c_ / "song.mid", "C:\\SONG~2.MID"},
             Case{c_, "C:\\"},
             Case{c_ / ".git", "C:\\GIT~1"},
             Case{c_ / "Music" / "readme.txt", "D:\\README.TXT"},  // the longer root wins
             Case{c_ / "Music" / "sub" / ".." / "readme", "D:\\README"},
             Case{c_ / "new.mid", "C:\\NEW.MID"},  // to be created
             Case{c_ / "new long name.mid", std::nullopt},
             Case{c_ / "nodir" / "new.mid", std::nullopt},
             Case{top_ / "outside.txt", std::nullopt},
         }) {
        EXPECT_EQ(dos.dos_path_of_host(c.host.string()), c.dos) << c.host;
    }
}

}  // namespace
