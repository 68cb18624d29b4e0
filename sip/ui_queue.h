// The hand-over from the server's handler threads to the one user-interface
// thread, where every module and platform call runs: a handler queues its work
// and waits for the answer. Shared by the server and its endpoints (serve.h,
// dict_endpoints.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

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
