#include "pc/dos/dos_names.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace pc {

namespace {

// Punctuation DOS allows in file names besides letters and digits.
constexpr std::string_view kDosPunctuation = "$%'-_@~`!(){}^#&";

// Largest alias number tried; a folder would need a million look-alike names
// to reach it, and the base then has no room left anyway.
constexpr int kMaxAliasNumber = 999999;

bool is_utf8_continuation(unsigned char c) {
    return c >= 0x80 && c < 0xC0;
}

// The characters of a host name part as they go into an alias: upper case,
// disallowed ASCII replaced by '_', each non-ASCII character one '_'.
std::string alias_chars(std::string_view part) {
    std::string out;
    for (char ch : part) {
        auto c = static_cast<unsigned char>(ch);
        if (is_utf8_continuation(c)) continue;
        if (c >= 0x80) {
            out += '_';
        } else if (is_dos_name_char(ch)) {
            out += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
        } else {
            out += '_';
        }
    }
    return out;
}

// Base and extension an alias of this host name is built from.
std::pair<std::string, std::string> alias_parts(std::string_view host) {
    std::string s;
    for (char c : host) {
        if (c != ' ') s += c;
    }
    std::size_t first = s.find_first_not_of('.');
    s = first == std::string::npos ? std::string() : s.substr(first);
    std::size_t dot = s.rfind('.');
    std::string base_src = dot == std::string::npos ? s : s.substr(0, dot);
    std::string ext_src = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    std::erase(base_src, '.');
    std::string base = alias_chars(base_src);
    std::string ext = alias_chars(ext_src);
    if (base.empty()) base.push_back('_');
    if (ext.size() > kDosExtLength) ext.resize(kDosExtLength);
    return {base, ext};
}

std::string make_alias(const std::string& base, const std::string& ext, int n) {
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on
    // "literal" + std::string&& and on assigning a literal.
    std::string tail(1, '~');
    tail += std::to_string(n);
    std::string name = base.substr(0, kDosBaseLength - tail.size()) + tail;
    if (!ext.empty()) name += "." + ext;
    return name;
}

void fill_field(std::string_view src, char* field, std::size_t width) {
    std::size_t i = 0;
    for (char c : src) {
        if (i == width) break;
        if (c == '*') {
            std::fill(field + i, field + width, '?');
            return;
        }
        field[i++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

}  // namespace

bool is_dos_name_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return kDosPunctuation.find(c) != std::string_view::npos;
}

bool is_valid_83(std::string_view name) {
    std::size_t dot = name.find('.');
    std::string_view base = name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > kDosBaseLength) return false;
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > kDosExtLength)) return false;
    return std::all_of(base.begin(), base.end(), is_dos_name_char) &&
           std::all_of(ext.begin(), ext.end(), is_dos_name_char);
}

std::string dos_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string normalize_component(std::string_view component) {
    std::size_t end = component.find_last_not_of(' ');
    return dos_upper(end == std::string_view::npos ? std::string_view()
                                                   : component.substr(0, end + 1));
}

bool dos_names_equal(std::string_view a, std::string_view b) {
    std::string na = normalize_component(a);
    std::string nb = normalize_component(b);
    if (na.empty() || nb.empty() || has_wildcards(na) || has_wildcards(nb)) return false;
    return to_fcb_name(na) == to_fcb_name(nb);
}

std::vector<DosName> assign_dos_names(std::vector<std::string> host_names) {
    return DosNameTable().name(std::move(host_names));
}

std::vector<DosName> DosNameTable::name(std::vector<std::string> host_names) {
    std::sort(host_names.begin(), host_names.end());
    host_names.erase(std::unique(host_names.begin(), host_names.end()), host_names.end());

    // Entries gone since the last listing free their names.
    for (auto it = current_.begin(); it != current_.end();) {
        if (std::binary_search(host_names.begin(), host_names.end(), it->first)) {
            ++it;
            continue;
        }
        taken_.erase(it->second);
        former_[it->first] = it->second;
        it = current_.erase(it);
    }

    std::vector<const std::string*> fresh;
    for (const std::string& h : host_names) {
        if (!current_.contains(h)) fresh.push_back(&h);
    }
    if (fresh.empty()) return named(host_names);

    // How many valid names share each upper-case form: only a form held once
    // is kept as the entry's own name.
    std::map<std::string, int> valid_count;
    for (const std::string& h : host_names) {
        if (is_valid_83(h)) ++valid_count[dos_upper(h)];
    }
    auto give = [this](const std::string& host, const std::string& dos) {
        current_[host] = dos;
        taken_.insert(dos);
        former_.erase(host);
    };
    // Own names first, so that no alias takes one; then names given back to
    // returning entries; then aliases, in byte order of the host names.
    std::vector<const std::string*> unnamed;
    for (const std::string* h : fresh) {
        std::string upper = dos_upper(*h);
        if (is_valid_83(*h) && valid_count[upper] == 1 && !taken_.contains(upper)) {
            give(*h, upper);
        } else {
            unnamed.push_back(h);
        }
    }
    std::erase_if(unnamed, [&](const std::string* h) {
        auto old = former_.find(*h);
        if (old == former_.end() || taken_.contains(old->second)) return false;
        give(*h, std::string(old->second));
        return true;
    });
    for (const std::string* h : unnamed) {
        // The next number to try for each (base, extension) is kept, so that
        // a folder of many look-alike names is named in linear rather than
        // quadratic time. An alias once handed out is not handed out again.
        auto parts = alias_parts(*h);
        int& n = next_number_.try_emplace(parts, 1).first->second;
        std::string dos;
        for (; n <= kMaxAliasNumber; ++n) {
            dos = make_alias(parts.first, parts.second, n);
            if (!taken_.contains(dos) && !handed_.contains(dos)) break;
        }
        ++n;
        handed_.insert(dos);
        give(*h, dos);
    }
    return named(host_names);
}

std::vector<DosName> DosNameTable::named(std::vector<std::string>& host_names) const {
    std::vector<DosName> out;
    out.reserve(host_names.size());
    for (std::string& h : host_names) {
        std::string dos = current_.at(h);
        out.push_back({std::move(h), std::move(dos)});
    }
    return out;
}

FcbName to_fcb_name(std::string_view name) {
    FcbName fcb;
    fcb.fill(' ');
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), fcb.begin());
        return fcb;
    }
    std::size_t dot = name.find('.');
    fill_field(name.substr(0, dot), fcb.data(), kDosBaseLength);
    if (dot != std::string_view::npos) {
        fill_field(name.substr(dot + 1), fcb.data() + kDosBaseLength, kDosExtLength);
    }
    return fcb;
}

bool dos_pattern_matches(std::string_view pattern, std::string_view name) {
    std::string p = normalize_component(pattern);
    if (p.empty()) return false;
    FcbName pat = to_fcb_name(p);
    FcbName n = to_fcb_name(normalize_component(name));
    for (std::size_t i = 0; i < pat.size(); ++i) {
        if (pat[i] != '?' && pat[i] != n[i]) return false;
    }
    return true;
}

bool has_wildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

}  // namespace pc
