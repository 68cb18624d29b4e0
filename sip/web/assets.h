// The web page's files (index.html, page.css, page.js), built into the
// program from sip/web/ by embed.cmake, so the program serves them alone.
#pragma once

#include <cstddef>
#include <string>

struct WebAsset {
    const char* path;  // as requested, e.g. "/page.js"
    const char* type;  // the Content-Type
    const unsigned char* data;
    size_t size;
};

// The file at `path`, or null.
const WebAsset* findWebAsset(const std::string& path);
