/*
 * Encodes 32-bit pixels as an RGB PNG in memory and can store the result in a file. encodePng owns
 * the libpng structures and the row buffer, while writeRows makes the calls that may jump out on
 * an error; the bytes reach the caller's string through appendBytes. writePng encodes before it
 * opens the file, so a failed encoding leaves an existing file alone.
 */
#include "tools/png/pngout.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace {

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// The writes, apart so that libpng's longjmp clobbers no local of the caller.
bool writeRows(png_structp png, png_infop info, const uint32_t* pixels, int width, int height,
               size_t stride, int compression, std::vector<png_byte>& row) {
    // A libpng error in the calls below jumps back here and becomes false.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (compression >= 0) png_set_compression_level(png, compression);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // stride counts pixels, not bytes, and may exceed width.
        const uint32_t* p = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            png_byte* rgb = row.data() + static_cast<size_t>(x) * 3;
            // The top byte is dropped: 0x00FF8040 gives FF, 80, 40.
            rgb[0] = static_cast<png_byte>(p[x] >> 16);
            rgb[1] = static_cast<png_byte>(p[x] >> 8);
            rgb[2] = static_cast<png_byte>(p[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool encodePng(const uint32_t* pixels, int width, int height, size_t stride, std::string* out,
               int compression) {
    if (!pixels || !out || width <= 0 || height <= 0 || stride < static_cast<size_t>(width))
        return false;
    out->clear();
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok) {
        png_set_write_fn(png, out, appendBytes, flushNothing);
        ok = writeRows(png, info, pixels, width, height, stride, compression, row);
    }
    // Also reached when creating either structure failed, hence the null checks.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Removes the part written before an error.
    if (!ok) out->clear();
    return ok;
}

bool writePng(const char* path, const uint32_t* pixels, int width, int height, size_t stride) {
    std::string bytes;
    if (!path || !encodePng(pixels, width, height, stride, &bytes)) return false;
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closes the file even after a short write; buffered data may fail only here.
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) std::remove(path);
    return ok;
}
