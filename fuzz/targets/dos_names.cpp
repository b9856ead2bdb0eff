// Host names to DOS names: the input is a folder's names, separated by
// NUL. Every entry gets one valid upper-case 8.3 name, no two alike as DOS
// compares names, the result sorted by host name; each name matches itself
// and "*.*" and survives the 11-character form.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_world.h"
#include "fuzz/targets.h"
#include "pc/dos/dos_names.h"

namespace fuzz {
namespace {

constexpr std::size_t kMostNames = 64;

}  // namespace

void dos_names(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> hosts;
    for (std::string_view name : split(text, '\0')) {
        // What a host folder can hold.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
            continue;
        if (hosts.size() == kMostNames) break;
        hosts.emplace_back(name);
    }
    const std::vector<pc::DosName> names = pc::assign_dos_names(hosts);
    std::vector<std::string> unique = hosts;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    check(names.size() == unique.size(), "every host name gets one DOS name");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const pc::DosName& n = names[i];
        check(n.host == unique[i], "the result is sorted by host name");
        check(pc::is_valid_83(n.dos), "a DOS name is a valid 8.3 name");
        check(pc::dos_upper(n.dos) == n.dos, "a DOS name is upper case");
        check(pc::dos_names_equal(n.dos, pc::dos_upper(n.host)) ||
                  n.dos.find('~') != std::string::npos || !pc::is_valid_83(n.host),
              "a valid 8.3 host name is its own DOS name unless an alias was needed");
        check(pc::dos_pattern_matches("*.*", n.dos), "*.* matches every name");
        check(pc::dos_pattern_matches(n.dos, n.dos), "a name matches itself");
        check(pc::to_fcb_name(n.dos) == pc::to_fcb_name(pc::normalize_component(n.dos)),
              "the 11-character form does not depend on case or blanks");
        for (std::size_t j = 0; j < i; ++j)
            check(!pc::dos_names_equal(n.dos, names[j].dos), "no two entries share a DOS name");
    }
}

}  // namespace fuzz
