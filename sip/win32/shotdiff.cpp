// yomibo-shotdiff LINUX.png WIN32.bmp [OUT.png]: compares a shot of
// yomibo-sip (PNG) with one of yomibo-sip-win32 (a 32-bit top-down BMP) pixel
// by pixel. Prints "same" or the count and bounding box of the differing
// pixels; with OUT.png writes the Win32 shot as PNG with the differing pixels
// in red. Exit status: 0 same, 1 different, 2 a file that cannot be read, 64
// (EX_USAGE) a bad command line.
#include <png.h>
#include <sysexits.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Holds width * height pixels with no gap between rows, so the pixel at (x, y) is at y * width +
// x. Both readers clear the top byte, which lets main compare pixels as whole numbers.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top first
};

// The BGRA format puts blue in the lowest byte, so on a little-endian host each pixel reads as
// 0xAARRGGBB. The final mask drops the alpha; a difference in transparency alone is not counted.
bool readPng(const char* path, Picture* picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_BGRA;
    picture->width = static_cast<int>(image.width);
    picture->height = static_cast<int>(image.height);
    picture->pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    // A row stride of 0 means tightly packed rows, as Picture keeps them. No background colour is
    // needed because the chosen format keeps the alpha channel.
    if (!png_image_finish_read(&image, nullptr, picture->pixels.data(), 0, nullptr)) return false;
    for (uint32_t& pixel : picture->pixels) pixel &= 0x00FFFFFF;
    return true;
}

// Reads count bytes, lowest first, from the highest down: 36 00 00 00 gives 0x36, or 54. The
// caller must have checked that at + count lies within the bytes, and count may be at most 4.
uint32_t little(const std::vector<unsigned char>& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
    return value;
}

bool readBmp(const char* path, Picture* picture) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets below
    // are in range. A file that cannot be opened leaves bytes empty and fails here too.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    uint32_t offset = little(bytes, 10, 4);
    int width = static_cast<int32_t>(little(bytes, 18, 4));
    // The height is signed: a negative one marks rows stored top first.
    int height = static_cast<int32_t>(little(bytes, 22, 4));
    int bits = static_cast<int>(little(bytes, 28, 2));
    bool topDown = height < 0;
    if (topDown) height = -height;
    // At 32 bits a pixel, rows need no padding, so the size is plain width * height * 4. The size
    // check must pass before the loop below, which reads without further checks.
    if (bits != 32 || width <= 0 || height <= 0 || width > 4096 || height > 4096 ||
        offset + static_cast<size_t>(width) * height * 4 > bytes.size())
        return false;
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        // In a bottom-up file the first row stored is the lowest: with height 3, y = 0 reads
        // stored row 2.
        size_t row = offset + static_cast<size_t>(topDown ? y : height - 1 - y) * width * 4;
        for (int x = 0; x < width; ++x)
            picture->pixels[static_cast<size_t>(y) * width + x] =
                little(bytes, row + 4 * static_cast<size_t>(x), 4) & 0x00FFFFFF;
    }
    return true;
}

bool writePng(const char* path, const Picture& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> opaque(picture.pixels);
    // Picture pixels have a zero top byte, which would be written as full transparency.
    for (uint32_t& pixel : opaque) pixel |= 0xFF000000u;
    return png_image_write_to_file(&image, path, 0, opaque.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: yomibo-shotdiff LINUX.png WIN32.bmp [OUT.png]\n");
        return EX_USAGE;
    }
    Picture linux, win32;
    if (!readPng(argv[1], &linux)) {
        std::fprintf(stderr, "yomibo-shotdiff: cannot read %s as PNG\n", argv[1]);
        return 2;
    }
    if (!readBmp(argv[2], &win32)) {
        std::fprintf(stderr, "yomibo-shotdiff: cannot read %s as a 32-bit BMP\n", argv[2]);
        return 2;
    }
    // Shots of different sizes count as different and are not compared by pixel; OUT.png is not
    // written then.
    if (linux.width != win32.width || linux.height != win32.height) {
        std::printf("size %dx%d against %dx%d\n", linux.width, linux.height, win32.width,
                    win32.height);
        return 1;
    }
    long differing = 0;
    // The box starts inside out, so the first differing pixel sets all four sides. A single one at
    // (5, 7) gives x 5..5, y 7..7.
    int left = linux.width, top = linux.height, right = -1, bottom = -1;
    Picture marked = win32;
    for (int y = 0; y < linux.height; ++y)
        for (int x = 0; x < linux.width; ++x) {
            size_t i = static_cast<size_t>(y) * linux.width + x;
            if (linux.pixels[i] == win32.pixels[i]) continue;
            ++differing;
            marked.pixels[i] = 0xFF0000;
            if (x < left) left = x;
            if (x > right) right = x;
            if (y < top) top = y;
            if (y > bottom) bottom = y;
        }
    // The picture is written even when nothing differs. A failed write exits with 2 and the result
    // of the comparison is not printed.
    if (argc == 4 && !writePng(argv[3], marked)) {
        std::fprintf(stderr, "yomibo-shotdiff: cannot write %s\n", argv[3]);
        return 2;
    }
    if (differing == 0) {
        std::printf("same\n");
        return 0;
    }
    std::printf("%ld pixels differ, within x %d..%d, y %d..%d\n", differing, left, right, top,
                bottom);
    return 1;
}
