// Writes 32-bit pixels as a PNG file, for tests, tools and the emulator.
#pragma once

#include <cstddef>
#include <cstdint>

// pixels: `height` rows of `stride` pixels (stride >= width), each 0x00RRGGBB,
// top row first, as the screen holds them. Written as 8-bit RGB. Returns false
// (and leaves no partial file) when the file cannot be written.
bool writePng(const char* path, const uint32_t* pixels, int width, int height, size_t stride);
