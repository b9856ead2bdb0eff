// DOS 8.3 names of host folder entries, and matching of DOS names and
// search patterns.
//
// Every entry of a host folder appears to DOS under exactly one 8.3 name in
// upper case:
//   - its own name, upper-cased, when that is a valid 8.3 name and no other
//     entry of the folder has the same name regardless of case;
//   - otherwise an alias BASE~N.EXT made the way DOS-compatible systems make
//     short names for long ones: blanks and leading dots are dropped, the
//     extension is the first three characters after the last dot, the base is
//     what comes before it with its dots dropped, characters that DOS does not
//     allow become '_', and the base is cut so that BASE~N fits in eight
//     characters. N starts at 1 and rises until the name is unused by every
//     own name and every alias given before it.
// Names hold for the whole run, as a disk stores a short name once: a
// DosNameTable keeps the names of one folder, and an entry keeps the name it
// was first given for as long as it exists, whatever siblings come and go.
// A DOS path a program kept (its start folder, a folder it listed) so names
// the same host entry later. The first listing of a folder names its entries
// as described above, aliases in byte order of the host names; an entry that
// appears later takes its own name when that is free, else an alias with a
// number never handed out in that folder for its base and extension. The
// name of an entry that vanished is free again (for an own name, as a
// program that deletes and creates a file expects), and is given back to
// the same host name if it returns while still free.
//
// DOS names here are printable ASCII: a host name holding other bytes (UTF-8
// letters, control characters) is never a valid 8.3 name, and each of its
// non-ASCII characters becomes one '_' in the alias.
#pragma once

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pc {

inline constexpr std::size_t kDosBaseLength = 8;
inline constexpr std::size_t kDosExtLength = 3;

// A character DOS accepts in a file name (in either case): letters, digits
// and $ % ' - _ @ ~ ` ! ( ) { } ^ # &.
bool is_dos_name_char(char c);

// True when name is BASE or BASE.EXT with 1-8 and 1-3 valid characters.
// Case does not matter; "." and ".." are not valid names.
bool is_valid_83(std::string_view name);

// ASCII upper case; other bytes unchanged.
std::string dos_upper(std::string_view s);

// A DOS path component as DOS compares it: trailing blanks dropped, upper case.
std::string normalize_component(std::string_view component);

// True when two DOS name components name the same entry. They are compared
// as DOS compares names, in the 11-character form below: case-insensitive,
// blanks before the dot or at the end ignored, a trailing dot meaning no
// extension ("README." is README), and a base longer than 8 or an extension
// longer than 3 cut to fit. A component with a wildcard names nothing.
bool dos_names_equal(std::string_view a, std::string_view b);

// One entry of a host folder and the name DOS sees it under.
struct DosName {
    std::string host;
    std::string dos;
};

// DOS names of the entries of one host folder ("." and ".." are not given,
// callers leave them out), as its first listing names them. The result is
// sorted by host name (byte order); duplicate host names are kept once.
std::vector<DosName> assign_dos_names(std::vector<std::string> host_names);

// The DOS names of one host folder over a run.
class DosNameTable {
  public:
    // The names of the entries the folder holds now (host_names, "." and
    // ".." left out): those named before keep their names, new ones get
    // names as the rules above say. Sorted by host name, duplicates once.
    std::vector<DosName> name(std::vector<std::string> host_names);

  private:
    // The names of host_names (sorted, each named), which it empties.
    std::vector<DosName> named(std::vector<std::string>& host_names) const;

    // Host name -> DOS name of the entries seen at the last listing.
    std::map<std::string, std::string> current_;
    // The last names of entries that vanished.
    std::map<std::string, std::string> former_;
    // The DOS names of current_.
    std::set<std::string> taken_;
    // Every alias handed out in this folder.
    std::set<std::string> handed_;
    // Next alias number to try, per (base, extension) of the host name.
    std::map<std::pair<std::string, std::string>, int> next_number_;
};

// A name or pattern in the 11-character form DOS keeps in directory entries:
// base padded with blanks to 8, extension padded to 3, no dot. In a pattern,
// '*' fills the rest of its field with '?', and characters after it up to the
// end of the field are ignored. "." and ".." keep their dots in the base.
using FcbName = std::array<char, kDosBaseLength + kDosExtLength>;
FcbName to_fcb_name(std::string_view name);

// True when the DOS name matches the pattern as DOS search does: '?' matches
// any character, including the blank padding ("SONG?.MID" matches SONG.MID),
// and "*.*" matches every name. A pattern without a dot has a blank extension,
// so "*" matches only names without one. Case-insensitive.
bool dos_pattern_matches(std::string_view pattern, std::string_view name);

// True when the text holds a wildcard ('*' or '?').
bool has_wildcards(std::string_view s);

}  // namespace pc
