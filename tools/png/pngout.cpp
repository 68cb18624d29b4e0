#include "tools/png/pngout.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool writePng(const char* path, const uint32_t* pixels, int width, int height, size_t stride) {
    if (!path || !pixels || width <= 0 || height <= 0 || stride < static_cast<size_t>(width))
        return false;
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    bool ok = png && info;
    // libpng reports errors by longjmp; nothing with a destructor is created
    // between here and the writes.
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const uint32_t* p = pixels + static_cast<size_t>(y) * stride;
            for (int x = 0; x < width; ++x) {
                row[x * 3] = static_cast<png_byte>(p[x] >> 16);
                row[x * 3 + 1] = static_cast<png_byte>(p[x] >> 8);
                row[x * 3 + 2] = static_cast<png_byte>(p[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) std::remove(path);
    return ok;
}
