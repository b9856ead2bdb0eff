// Makes the pointer icon PUNTERO.ICO from a text picture.
//
//   make_pointer PICTURE.txt PUNTERO.ICO
//
// The picture has 32 lines of 32 characters (lines starting with '#' are
// comments): '.' is a transparent pixel, a hex digit 0-F an opaque pixel of
// that colour index. The output is a Windows icon file with one 32 x 32,
// 16-colour image: the 6-byte directory header, one 16-byte entry, a 40-byte
// bitmap header, the 16-entry palette of the standard VGA colours, the
// 4-bit colour bitmap and the 1-bit AND mask (both bottom row first). The
// player uses each pixel's value directly as its screen colour, so the
// palette only serves other viewers.
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr int kColours = 16;
constexpr int kBitmapHeaderSize = 40;
constexpr int kColourRowBytes = kSize / 2;
constexpr int kMaskRowBytes = kSize / 8;
constexpr int kImageOffset = 6 + 16;
constexpr int kImageBytes =
    kBitmapHeaderSize + 4 * kColours + kSize * (kColourRowBytes + kMaskRowBytes);

// The 16 colours of the VGA text and 16-colour graphics modes (R, G, B).
constexpr std::array<std::array<std::uint8_t, 3>, kColours> kPalette{{
    {0, 0, 0},
    {0, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 0, 0},
    {170, 0, 170},
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {255, 85, 255},
    {255, 255, 85},
    {255, 255, 255},
}};

constexpr int kTransparent = -1;

void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

int pixel_value(char c) {
    if (c == '.') return kTransparent;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -2;
}

bool read_picture(const char* path, std::vector<std::vector<int>>& rows) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "make_pointer: cannot open " << path << "\n";
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') continue;
        if (line.size() != kSize) {
            std::cerr << path << ":" << number << ": a row must have " << kSize << " pixels\n";
            return false;
        }
        std::vector<int> row;
        for (char c : line) {
            int v = pixel_value(c);
            if (v == -2) {
                std::cerr << path << ":" << number << ": '" << c << "' is not '.' or 0-F\n";
                return false;
            }
            row.push_back(v);
        }
        rows.push_back(row);
    }
    if (rows.size() != kSize) {
        std::cerr << path << ": the picture must have " << kSize << " rows, not " << rows.size()
                  << "\n";
        return false;
    }
    return true;
}

std::vector<std::uint8_t> make_icon(const std::vector<std::vector<int>>& rows) {
    std::vector<std::uint8_t> out;
    // Directory: reserved, type 1 (icon), one image.
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    // Entry: width, height, colour count, reserved, planes, bits, size, offset.
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(kColours);
    out.push_back(0);
    put16(out, 1);
    put16(out, 4);
    put32(out, kImageBytes);
    put32(out, kImageOffset);
    // Bitmap header: the height counts the colour bitmap and the mask.
    put32(out, kBitmapHeaderSize);
    put32(out, kSize);
    put32(out, 2 * kSize);
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);  // no compression
    put32(out, kSize * (kColourRowBytes + kMaskRowBytes));
    put32(out, 0);
    put32(out, 0);
    put32(out, kColours);
    put32(out, 0);
    for (const auto& c : kPalette) {  // blue, green, red, reserved
        out.push_back(c[2]);
        out.push_back(c[1]);
        out.push_back(c[0]);
        out.push_back(0);
    }
    for (int r = kSize - 1; r >= 0; --r) {
        for (int x = 0; x < kSize; x += 2) {
            int left = rows[r][x] == kTransparent ? 0 : rows[r][x];
            int right = rows[r][x + 1] == kTransparent ? 0 : rows[r][x + 1];
            out.push_back(static_cast<std::uint8_t>(left << 4 | right));
        }
    }
    for (int r = kSize - 1; r >= 0; --r) {
        for (int x = 0; x < kSize; x += 8) {
            std::uint8_t bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = static_cast<std::uint8_t>(bits << 1 | (rows[r][x + i] == kTransparent));
            out.push_back(bits);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_pointer PICTURE.txt PUNTERO.ICO\n";
        return 2;
    }
    std::vector<std::vector<int>> rows;
    if (!read_picture(argv[1], rows)) return 1;
    std::vector<std::uint8_t> icon = make_icon(rows);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(icon.data()),
              static_cast<std::streamsize>(icon.size()));
    if (!out) {
        std::cerr << "make_pointer: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
