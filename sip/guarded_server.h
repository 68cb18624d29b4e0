// The web server's connections, guarded against clients that misbehave: each
// connection has its own thread, up to a bound (beyond it a new connection is
// answered 503 and closed); a request's line, headers and body must arrive
// within one deadline, however slowly the bytes trickle; an idle kept-alive
// connection is closed after a short wait and after a number of requests.
// Routing, parsing and answering stay cpp-httplib's.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

struct ConnectionLimits {
    // Connections held at once, each with its thread.
    size_t connections = 512;
    // From a request's first byte to the end of its body.
    std::chrono::milliseconds readDeadline{5000};
    // Each write of an answer.
    std::chrono::milliseconds writeTimeout{5000};
    // A kept-alive connection waits this long for its next request.
    std::chrono::milliseconds keepAliveIdle{1000};
    // Requests on one connection before it is closed.
    size_t keepAliveRequests = 100;
    // Connections waiting in the kernel to be accepted.
    int backlog = 512;
    // The longest request body; a longer or negative Content-Length is
    // answered 413 at once, its body unread, and the connection closed.
    size_t bodyLimit = size_t{64} * 1024;
};

class GuardedServer : public httplib::Server {
  public:
    explicit GuardedServer(ConnectionLimits limits = {}) : limits_(limits) {
        set_payload_max_length(limits.bodyLimit);
    }
    ~GuardedServer() override;

    // After bind_to_port: accepts and serves until stopGuarded(), then waits
    // for the connections still held to end (each within its deadlines).
    // False when the socket is not bound.
    bool listenGuarded();
    // Closes the listening socket; held connections end after their request.
    // (httplib's stop() acts only on its own listen loop.)
    void stopGuarded();

    size_t heldConnections() const { return held_.load(); }

  private:
    void serveConnection(int sock);
    void refuseConnection(int sock);

    ConnectionLimits limits_;
    std::atomic<size_t> held_{0};
    std::mutex lock_;
    std::condition_variable ended_;
};
