#include "sip/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How often the accept loop looks whether the server was stopped.
constexpr int ACCEPT_POLL_MS = 100;

// Waits until the socket is readable (or writable), at most `limit`; false
// when the time ran out or the wait failed.
bool waitFor(int sock, short events, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return false;
    pollfd entry{sock, events, 0};
    for (;;) {
        int ready = poll(&entry, 1, static_cast<int>(limit.count()));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

void addressOf(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int result = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                      : getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    if (result != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// One request's stream: reads stop at the deadline, however slowly the bytes
// come; writes wait at most the write timeout each.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(int sock, Clock::time_point deadline, std::chrono::milliseconds writeTimeout)
        : sock_(sock), deadline_(deadline), writeTimeout_(writeTimeout) {}

    bool is_readable() const override { return start_ < end_ || waitFor(sock_, POLLIN, left()); }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (start_ == end_) {
            if (!waitFor(sock_, POLLIN, left())) {
                expired_ = true;
                return -1;
            }
            ssize_t got;
            do {
                got = recv(sock_, buffer_, sizeof buffer_, 0);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) return got;
            start_ = 0;
            end_ = static_cast<size_t>(got);
        }
        size_t n = std::min(size, end_ - start_);
        std::memcpy(ptr, buffer_ + start_, n);
        start_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t sent;
        do {
            sent = send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        addressOf(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

    // A read ran out of time: the request did not come whole in time.
    bool expired() const { return expired_; }

  private:
    std::chrono::milliseconds left() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    }

    int sock_;
    Clock::time_point deadline_;
    std::chrono::milliseconds writeTimeout_;
    char buffer_[4096];
    size_t start_ = 0, end_ = 0;
    bool expired_ = false;
};

void closeSocket(int sock) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
}

}  // namespace

GuardedServer::~GuardedServer() {
    std::unique_lock<std::mutex> guard(lock_);
    ended_.wait(guard, [this] { return held_.load() == 0; });
}

bool GuardedServer::listenGuarded() {
    int listening = svr_sock_;
    if (listening == INVALID_SOCKET) return false;
    // The library listens with a small backlog; a burst of clients would
    // wait for the kernel's retries.
    ::listen(listening, limits_.backlog);
    for (;;) {
        listening = svr_sock_;
        if (listening == INVALID_SOCKET) break;
        pollfd entry{listening, POLLIN, 0};
        int ready = poll(&entry, 1, ACCEPT_POLL_MS);
        if (ready <= 0) continue;
        int sock = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock < 0) continue;  // stopped, or the client has gone already
        // An answer's head and body go in separate writes: no waiting for
        // the client's acknowledgement in between.
        int yes = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        if (held_.load() >= limits_.connections) {
            refuseConnection(sock);
            continue;
        }
        ++held_;
        try {
            std::thread([this, sock] { serveConnection(sock); }).detach();
        } catch (const std::system_error&) {
            --held_;
            refuseConnection(sock);
        }
    }
    std::unique_lock<std::mutex> guard(lock_);
    ended_.wait(guard, [this] { return held_.load() == 0; });
    return true;
}

void GuardedServer::stopGuarded() {
    int listening = svr_sock_.exchange(INVALID_SOCKET);
    if (listening != INVALID_SOCKET) closeSocket(listening);
}

void GuardedServer::serveConnection(int sock) {
    // The first request is due whole within the deadline from the accept;
    // each later one within the deadline from its first byte.
    Clock::time_point deadline = Clock::now() + limits_.readDeadline;
    for (size_t left = limits_.keepAliveRequests; left > 0; --left) {
        if (svr_sock_ == INVALID_SOCKET) break;
        if (left != limits_.keepAliveRequests) {
            if (!waitFor(sock, POLLIN, limits_.keepAliveIdle)) break;
            deadline = Clock::now() + limits_.readDeadline;
        }
        DeadlineStream stream(sock, deadline, limits_.writeTimeout);
        bool closedByClient = false;
        bool answered =
            process_request(stream, left == 1, closedByClient, [](httplib::Request&) {});
        // A request cut off by its deadline ends the connection, or a client
        // that goes on trickling would hold it for good.
        if (!answered || closedByClient || stream.expired()) break;
    }
    closeSocket(sock);
    std::lock_guard<std::mutex> guard(lock_);
    --held_;
    ended_.notify_all();
}

void GuardedServer::refuseConnection(int sock) {
    static const char BUSY[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 23\r\nConnection: close\r\n\r\nthe server is too busy\n";
    // One try without waiting: a client that does not read gets nothing.
    (void)!send(sock, BUSY, sizeof BUSY - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    closeSocket(sock);
}
