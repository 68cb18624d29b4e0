// PNG output of 32-bit pixels, for tests, tools and the emulator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// pixels: `height` rows of `stride` pixels (stride >= width), each 0x00RRGGBB,
// top row first. compression: zlib level 0..9, or -1 for libpng's default.
bool encodePng(const uint32_t* pixels, int width, int height, size_t stride, std::string* out,
               int compression = -1);
// The same, written to a file (removed again when the write fails).
bool writePng(const char* path, const uint32_t* pixels, int width, int height, size_t stride);
