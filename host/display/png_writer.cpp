/*
 * Encodes a picture in memory as a PNG file through libpng, or removes the file and says why.
 * write_png checks the frame, opens the file and prepares the row pointers, then leaves the libpng
 * writing to encode, where an error's jump lands. The message travels in a PngErrorState on
 * write_png's stack, read once encode has returned false.
 */
#include "host/display/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

// libpng reports errors through a callback that must not return; it jumps
// back to write_png's setjmp with the message kept here.
struct PngErrorState {
    std::string message;
};

// The text is copied into the state before the jump. The 1 is what setjmp returns the second time,
// which sends encode to its false return.
void on_png_error(png_structp png, png_const_charp msg) {
    auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
    if (state) state->message = msg ? msg : "libpng error";
    png_longjmp(png, 1);
}

// Without a callback of its own libpng would print warnings to standard error.
void on_png_warning(png_structp, png_const_charp) {}

// The libpng calls, alone in a function with no objects that a longjmp
// out of libpng would skip the destructors of.
bool encode(png_structp png, png_infop info, std::FILE* file, const pc::Frame& frame,
            const png_const_bytep* rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
                 static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The cast only satisfies libpng's signature: writing reads the rows.
    png_write_rows(png, const_cast<png_bytepp>(rows), static_cast<png_uint_32>(frame.height));
    png_write_end(png, info);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const pc::Frame& frame, std::string& error) {
    // The row pointers below rely on this exact size: 320 x 200 needs 192000 bytes.
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() !=
            static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3) {
        error = "frame has no picture";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    PngErrorState state;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        std::remove(path.c_str());
        error = "out of memory for libpng";
        return false;
    }
    // Built here and not in encode, so that a jump does not skip the vector's destructor.
    std::vector<png_const_bytep> rows(static_cast<std::size_t>(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        rows[static_cast<std::size_t>(y)] =
            frame.pixels.data() + static_cast<std::size_t>(y) * frame.width * 3;
    }
    bool ok = encode(png, info, file, frame, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        std::fclose(file);
        std::remove(path.c_str());
        error = "cannot write " + path + ": " + state.message;
        return false;
    }
    // Closing flushes the last buffered bytes, so a full disk may show only here.
    if (std::fclose(file) != 0) {
        std::remove(path.c_str());
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace host
