// The handheld served as a web page (yomibo-sip serve): an HTTP server whose
// handler threads hand every request to the one user-interface thread, where
// all module and platform calls run, and wait for its answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "sip/handheld.h"
#include "sip/request_body.h"
#include "sip/ui_queue.h"

struct ServeOptions {
    int port = 8080;
    std::string bind = "127.0.0.1";
};

// Serves on the calling thread (the user-interface thread) until SIGINT or
// SIGTERM; returns the exit status (1 when the address cannot be listened on).
int serveHandheld(Handheld& handheld, const ServeOptions& options, const std::string& modulePath);

// ---- The pieces of the server, declared for its tests. ----

// How often the waiting user-interface thread looks for a stop request.
constexpr std::chrono::milliseconds SERVE_POLL_INTERVAL{100};
// The longest request body, whatever its type.
constexpr size_t SERVE_BODY_LIMIT = size_t{64} * 1024;
// The longest clipboard text, in UTF-8 bytes: any text whose body fits.
constexpr size_t SERVE_CLIP_LIMIT = SERVE_BODY_LIMIT;
// The longest dictionary directory, in UTF-16 units (a path of 260 with its zero).
constexpr size_t SERVE_DIR_LIMIT = 259;

// The server's own request bodies, after the checks of request_body.h; each
// returns false with a one-line reason.

// The body of a request that takes no fields ({} will do).
bool bodilessRequest(const std::string& body, std::string* reason);
struct PenRequest {
    int x = 0, y = 0;  // device pixels, inside the screen
    bool down = false;
};
bool parsePenRequest(const std::string& body, PenRequest* pen, std::string* reason);
// {"command": ...} as the script's dialog command, e.g. "layout Roma", "learn on", "ok".
bool parseDialogRequest(const std::string& body, std::string* command, std::string* reason);
// {"text": ...}: the clipboard's text, UTF-8, without U+0000.
bool parseClipRequest(const std::string& body, std::string* text, std::string* reason);
// {"text": ...}: one printable ASCII character (a space to a tilde), typed into
// the focused application by a keyboard of the handheld's own, past the input
// panel (the page sends a digit with nothing composed there).
bool parseAppTypeRequest(const std::string& body, char16_t* character, std::string* reason);
// {"layout": "Kana" | "Roma"}: the keyboard switch, as the SoftKey value (1 or 2).
bool parseKeyboardRequest(const std::string& body, int* softKey, std::string* reason);

// The features the page offers: the registry values the module reads at its
// selection, dword 0 (off, the module's default) or 1, and their names in the
// JSON of GET /features and POST /features.
struct ServeFeature {
    const char* field;  // "typedFirst"
    const char* value;  // "TypedFirst"
};
inline constexpr ServeFeature SERVE_FEATURES[] = {{"typedFirst", "TypedFirst"},
                                                  {"narrowPending", "NarrowPending"},
                                                  {"convert", "Convert"},
                                                  {"convertParts", "ConvertParts"}};
// {"typedFirst": true, ...}: one or more of the features, each true or false,
// as `reg` lines ("TypedFirst dword 1"), in the table's order.
bool parseFeaturesRequest(const std::string& body, std::vector<std::string>* regLines,
                          std::string* reason);

// The address the server prints: an IPv6 address in brackets.
std::string serveAddress(const ServeOptions& options);

// What serve writes into a device it has made, before the first selection, as
// `reg` lines: the romaji keyboard (SoftKey 2), which the computer's keyboard
// can type on; learning on; and the features a user of today expects (the
// typed kana first, pending letters narrowing the strip, the whole reading
// converted, a wrong conversion mended a part at a time). scripts/run.sh
// writes the same into the device it makes.
inline constexpr const char* SERVED_DEVICE_SETTINGS[] = {
    "SoftKey dword 2",       "SaveDic dword 1", "TypedFirst dword 1",
    "NarrowPending dword 1", "Convert dword 1", "ConvertParts dword 1"};
bool writeServedDeviceSettings(Handheld& handheld, const std::string& modulePath,
                               std::string* error);

// The screen's pixels (0x00RRGGBB, rows top first) as PNG bytes; empty on failure.
std::string encodeScreenPng(const uint32_t* pixels, int width, int height);
