// The handheld served as a web page (yomibo-sip serve): an HTTP server whose
// handler threads hand every request to the one user-interface thread, where
// all module and platform calls run, and wait for its answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "sip/handheld.h"

struct ServeOptions {
    int port = 8080;
    std::string bind = "127.0.0.1";
};

// Serves on the calling thread (the user-interface thread) until SIGINT or
// SIGTERM; returns the exit status (1 when the address cannot be listened on).
int serveHandheld(Handheld& handheld, const ServeOptions& options, const std::string& modulePath);

// ---- The pieces of the server, declared for its tests. ----

// Connections the server holds at once; a connection beyond them is answered
// 503 and closed.
constexpr size_t SERVE_CONNECTION_LIMIT = 512;
// Requests waiting for the user-interface thread; a request beyond them is
// refused (503). Each connection has at most one request in flight, so the
// bound is met only while requests whose handlers gave up still hold places.
constexpr size_t SERVE_PENDING_LIMIT = SERVE_CONNECTION_LIMIT;
// How long a handler waits for its answer: a tap, dictionary search and file
// rewriting included, ends well within it.
constexpr std::chrono::milliseconds SERVE_ANSWER_LIMIT{20000};
// How often the waiting user-interface thread looks for a stop request.
constexpr std::chrono::milliseconds SERVE_POLL_INTERVAL{100};
// The longest request body, whatever its type.
constexpr size_t SERVE_BODY_LIMIT = size_t{64} * 1024;
// The longest clipboard text, in UTF-8 bytes: any text whose body fits.
constexpr size_t SERVE_CLIP_LIMIT = SERVE_BODY_LIMIT;
// The longest dictionary directory, in UTF-16 units (a path of 260 with its zero).
constexpr size_t SERVE_DIR_LIMIT = 259;

struct ServeReply {
    int status = 200;
    std::string body;
    std::string type = "text/plain; charset=utf-8";
};

// One request's answer, shared by the handler that waits for it and the
// user-interface thread, which may answer it later (after the dialog is up).
class UiCall {
  public:
    // The first answer counts; later ones are ignored.
    void answer(ServeReply reply);
    void answer(int status, std::string body, std::string type = "text/plain; charset=utf-8");
    // Waits for the answer at most `limit`; false when none came.
    bool wait(std::chrono::milliseconds limit, ServeReply* reply);
    // Marks the call as taken by the user-interface thread; false when its
    // handler has given up on it before it started.
    bool start();
    void abandon();

  private:
    std::mutex lock;
    std::condition_variable answered;
    bool started = false, abandoned = false, done = false;
    ServeReply result;
};

// The hand-over from the handler threads to the user-interface thread.
class UiQueue {
  public:
    using Work = std::function<void(const std::shared_ptr<UiCall>&)>;

    // Handler side: queues `work` and waits for its answer at most `limit`;
    // 503 when the queue is full or closed, or no answer came in time.
    ServeReply call(Work work, std::chrono::milliseconds limit = SERVE_ANSWER_LIMIT);
    // User-interface side: waits at most `wait` for a request and runs it;
    // false when none ran.
    bool runOne(std::chrono::milliseconds wait);
    // Refuses all further calls; requests still waiting are answered 503.
    void close();

  private:
    struct Entry {
        Work work;
        std::shared_ptr<UiCall> call;
    };
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Entry> waiting;
    bool closed = false;
};

// How deep a request body may nest objects and arrays (each request needs one).
constexpr int SERVE_JSON_DEPTH_LIMIT = 8;
// The one reason given for every body that is not a JSON object.
constexpr const char* SERVE_NOT_AN_OBJECT = "the body is not a JSON object";

// Request bodies, checked on the handler thread so that a bad one never
// reaches the module. Each returns false with a one-line reason.

// Every request body: a JSON object nesting at most SERVE_JSON_DEPTH_LIMIT deep.
bool parseRequestObject(const std::string& body, nlohmann::json* object, std::string* reason);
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
// {"layout": "Kana" | "Roma"}: the keyboard switch, as the SoftKey value (1 or 2).
bool parseKeyboardRequest(const std::string& body, int* softKey, std::string* reason);

// The address the server prints: an IPv6 address in brackets.
std::string serveAddress(const ServeOptions& options);

// What serve writes into a device it has made, before the first selection: the
// romaji keyboard (SoftKey 2), which the computer's keyboard can type on.
bool writeServedDeviceSettings(Handheld& handheld, const std::string& modulePath,
                               std::string* error);

// The screen's pixels (0x00RRGGBB, rows top first) as PNG bytes; empty on failure.
std::string encodeScreenPng(const uint32_t* pixels, int width, int height);
