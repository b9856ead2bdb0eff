// font_convert: makes the PC's ROM fonts at build time from Linux console
// fonts (PSF1 or PSF2, gzip-compressed or not, with a Unicode table).
//
//   font_convert OUT.cpp SYMBOL HEIGHT FONT [FONT...]
//
// A FONT is a file whose own Unicode table is used, or `cp865:FILE` for a
// font without a table whose 256 glyphs are in code page 865 order (the
// Nordic DOS code page: code page 437 except 9Bh, 9Dh and AFh); its table is
// made from that code page. Debian's console fonts have no 8x8 font with a
// table that covers all of code page 437 (none has 9Eh, A9h, ECh, EFh or
// F0h), so the 8x8 set comes from such a code-page font.
//
// Writes a C++ source defining `const std::uint8_t pc::SYMBOL[256 * HEIGHT]`:
// 256 glyphs of 8 x HEIGHT pixels, one byte a row (bit 7 leftmost), in code
// page 437 order. Each code's glyph is found through the fonts' Unicode
// tables by the character code page 437 shows there (pc/bios/cp437.h, with
// a few look-alike alternatives below); the fonts are searched in the order
// given, so a later font only fills what the earlier ones lack. Code 00h is
// an empty glyph by definition. Any other code without a glyph fails the
// run with a list of what is missing, so the build stops loudly.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/bios/cp437.h"

namespace {

struct Font {
    std::string path;
    int height = 0;
    int row_bytes = 0;
    std::vector<std::vector<std::uint8_t>> glyphs;  // each height * row_bytes
    std::map<char32_t, std::size_t> by_unicode;     // first glyph of each code point
};

// Characters some fonts give a code under a neighbouring code point.
const std::multimap<char32_t, char32_t> kAlternatives = {
    {0x25BA, 0x25B6},                    // black right-pointing pointer / triangle
    {0x25C4, 0x25C0},                    // black left-pointing pointer / triangle
    {0x00DF, 0x03B2},                    // sharp s, drawn as beta
    {0x00B5, 0x03BC},                    // micro sign / Greek mu
    {0x03C6, 0x03D5},                    // phi, its symbol form
    {0x03C6, 0x2205},                    // phi, drawn as the empty set
    {0x03B5, 0x2208},                    // epsilon, drawn as element-of
    {0x2219, 0x00B7},                    // bullet operator / middle dot
    {0x00B7, 0x2219}, {0x00A0, 0x0020},  // no-break space, drawn as a space
    {0x03A3, 0x2211},                    // capital sigma / n-ary summation
    {0x03A9, 0x2126},                    // capital omega / ohm sign
};

bool read_gz(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are, too
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::uint8_t buf[16384];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = n == 0;
    gzclose(f);
    if (!ok) error = "cannot decompress " + path;
    return ok;
}

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) |
           (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

// One UTF-8 character from d at i (advancing i); nullopt when malformed.
std::optional<char32_t> utf8_next(const std::vector<std::uint8_t>& d, std::size_t& i,
                                  std::size_t end) {
    std::uint8_t b = d[i++];
    int more = b < 0x80             ? 0
               : (b & 0xE0) == 0xC0 ? 1
               : (b & 0xF0) == 0xE0 ? 2
               : (b & 0xF8) == 0xF0 ? 3
                                    : -1;
    if (more < 0) return std::nullopt;
    char32_t c = more == 0 ? b : b & (0x3F >> more);
    for (int k = 0; k < more; ++k) {
        if (i >= end || (d[i] & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (d[i++] & 0x3F);
    }
    return c;
}

// PSF1: magic 36h 04h, mode (bit 0: 512 glyphs, bits 1-2: Unicode table),
// glyph height; 8 pixels wide; the table gives each glyph a list of UCS-2
// values ending in FFFFh, FFFEh starting a combining sequence.
// PSF2: magic 72h B5h 4Ah 86h and a 32-byte header (version, header size,
// flags with bit 0 for a table, glyph count, bytes per glyph, height,
// width); the table gives each glyph UTF-8 characters ending in FFh, FEh
// starting a sequence. Sequences are skipped: a ROM glyph is one character.
bool parse_psf(const std::string& path, Font& font, std::string& error,
               bool code_page_865 = false) {
    std::vector<std::uint8_t> d;
    if (!read_gz(path, d, error)) return false;
    font.path = path;
    std::size_t count = 0, bytes_per_glyph = 0, offset = 0;
    bool has_table = false, psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        count = (d[2] & 0x01) ? 512 : 256;
        has_table = (d[2] & 0x06) != 0;
        font.height = d[3];
        font.row_bytes = 1;
        bytes_per_glyph = font.height;
        offset = 4;
    } else if (d.size() >= 32 && le32(d, 0) == 0x864AB572u) {
        psf2 = true;
        offset = le32(d, 8);
        has_table = (le32(d, 12) & 1) != 0;
        count = le32(d, 16);
        bytes_per_glyph = le32(d, 20);
        font.height = static_cast<int>(le32(d, 24));
        int width = static_cast<int>(le32(d, 28));
        font.row_bytes = (width + 7) / 8;
        if (width != 8) {
            error = path + ": glyphs are " + std::to_string(width) + " pixels wide, not 8";
            return false;
        }
    } else {
        error = path + ": not a PSF font";
        return false;
    }
    if (code_page_865) {
        if (count < 256) {
            error = path + ": fewer than 256 glyphs";
            return false;
        }
        has_table = false;
    } else if (!has_table) {
        error = path + ": font has no Unicode table";
        return false;
    }
    if (offset + count * bytes_per_glyph > d.size()) {
        error = path + ": truncated glyph data";
        return false;
    }
    for (std::size_t g = 0; g < count; ++g) {
        auto from = d.begin() + static_cast<std::ptrdiff_t>(offset + g * bytes_per_glyph);
        font.glyphs.emplace_back(from, from + font.height * font.row_bytes);
    }
    if (code_page_865) {
        for (int code = 1; code < 256; ++code) {
            char32_t c = pc::cp437_to_unicode(static_cast<std::uint8_t>(code));
            if (code == 0x9B) c = 0x00F8;  // o with stroke
            if (code == 0x9D) c = 0x00D8;  // capital O with stroke
            if (code == 0xAF) c = 0x00A4;  // currency sign
            font.by_unicode.try_emplace(c, code);
        }
        return true;
    }
    std::size_t i = offset + count * bytes_per_glyph;
    for (std::size_t g = 0; g < count && i < d.size(); ++g) {
        bool in_sequence = false;
        if (psf2) {
            while (i < d.size() && d[i] != 0xFF) {
                if (d[i] == 0xFE) {
                    in_sequence = true;
                    ++i;
                    continue;
                }
                auto c = utf8_next(d, i, d.size());
                if (!c) {
                    error = path + ": malformed UTF-8 in the Unicode table";
                    return false;
                }
                if (!in_sequence) font.by_unicode.try_emplace(*c, g);
            }
            ++i;  // the FFh that ends this glyph's entry
        } else {
            while (i + 1 < d.size()) {
                char32_t c = d[i] | (d[i + 1] << 8);
                i += 2;
                if (c == 0xFFFF) break;
                if (c == 0xFFFE) {
                    in_sequence = true;
                    continue;
                }
                if (!in_sequence) font.by_unicode.try_emplace(c, g);
            }
        }
    }
    return true;
}

const std::vector<std::uint8_t>* find_glyph(const std::vector<Font>& fonts, char32_t c) {
    for (const Font& f : fonts) {
        auto it = f.by_unicode.find(c);
        if (it != f.by_unicode.end()) return &f.glyphs[it->second];
    }
    auto [lo, hi] = kAlternatives.equal_range(c);
    for (auto alt = lo; alt != hi; ++alt) {
        for (const Font& f : fonts) {
            auto it = f.by_unicode.find(alt->second);
            if (it != f.by_unicode.end()) return &f.glyphs[it->second];
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: font_convert OUT.cpp SYMBOL HEIGHT FONT [FONT...]\n");
        return 2;
    }
    std::string out_path = argv[1], symbol = argv[2];
    int height = std::stoi(argv[3]);
    std::vector<Font> fonts;
    for (int a = 4; a < argc; ++a) {
        Font f;
        std::string error;
        std::string arg = argv[a];
        bool cp865 = arg.rfind("cp865:", 0) == 0;
        if (!parse_psf(cp865 ? arg.substr(6) : arg, f, error, cp865)) {
            std::fprintf(stderr, "font_convert: %s\n", error.c_str());
            return 1;
        }
        if (f.height != height) {
            std::fprintf(stderr, "font_convert: %s: glyphs are %d rows high, not %d\n", argv[a],
                         f.height, height);
            return 1;
        }
        fonts.push_back(std::move(f));
    }

    std::vector<std::uint8_t> table(static_cast<std::size_t>(256 * height), 0);
    std::string missing;
    for (int code = 1; code < 256; ++code) {  // 00h stays empty
        char32_t c = pc::cp437_to_unicode(static_cast<std::uint8_t>(code));
        const auto* glyph = find_glyph(fonts, c);
        if (!glyph) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " %02Xh(U+%04X)", code, static_cast<unsigned>(c));
            missing += buf;
            continue;
        }
        for (int row = 0; row < height; ++row)
            table[static_cast<std::size_t>(code * height + row)] =
                (*glyph)[static_cast<std::size_t>(row)];
    }
    if (!missing.empty()) {
        std::fprintf(stderr, "font_convert: no glyph for code page 437 codes:%s\n",
                     missing.c_str());
        return 1;
    }

    std::ofstream out(out_path, std::ios::binary);
    out << "// Generated by tools/font_convert from";
    for (const Font& f : fonts) {
        auto slash = f.path.find_last_of('/');
        out << ' ' << (slash == std::string::npos ? f.path : f.path.substr(slash + 1));
    }
    out << ". Do not edit.\n#include <cstdint>\n\nnamespace pc {\n\nextern const std::uint8_t "
        << symbol << "[" << table.size() << "];\nconst std::uint8_t " << symbol << "["
        << table.size() << "] = {\n";
    for (int code = 0; code < 256; ++code) {
        out << "   ";
        for (int row = 0; row < height; ++row) {
            char buf[8];
            std::snprintf(buf, sizeof buf, " 0x%02X,",
                          table[static_cast<std::size_t>(code * height + row)]);
            out << buf;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "  // %02Xh\n", code);
        out << buf;
    }
    out << "};\n\n}  // namespace pc\n";
    if (!out) {
        std::fprintf(stderr, "font_convert: cannot write %s\n", out_path.c_str());
        return 1;
    }
    return 0;
}
