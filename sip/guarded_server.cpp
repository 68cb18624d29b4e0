#include "sip/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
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

// The head's longest text that is looked at for its Content-Length; a longer
// head is the library's to refuse.
constexpr size_t HEAD_WATCHED = size_t{16} * 1024;

// Whether a head's Content-Length announces a body that may not be read: a
// negative one, or one over the limit (however many digits). A head without
// one, or with one the library reads as a number within the limit, is left
// to the library.
bool refusedLength(const std::string& head, size_t limit) {
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        static const char NAME[] = "content-length:";
        if (strncasecmp(head.c_str() + at, NAME, sizeof NAME - 1) != 0) continue;
        size_t value = head.find_first_not_of(" \t", at + sizeof NAME - 1);
        if (value == std::string::npos) return false;
        if (head[value] == '-') return true;
        size_t number = 0;
        for (size_t i = value; i < head.size() && head[i] >= '0' && head[i] <= '9'; ++i) {
            number = number * 10 + static_cast<size_t>(head[i] - '0');
            if (number > limit) return true;
        }
    }
    return false;
}

// One request's stream: reads stop at the deadline, however slowly the bytes
// come; writes wait at most the write timeout each. The library reads the
// head a byte at a time, so the stream sees where it ends: when its
// Content-Length may not be read, the body reads end at once, and the
// library answers 413 without waiting for a body that will not come.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(int sock, Clock::time_point deadline, std::chrono::milliseconds writeTimeout,
                   size_t bodyLimit)
        : sock_(sock), deadline_(deadline), writeTimeout_(writeTimeout), bodyLimit_(bodyLimit) {}

    bool is_readable() const override {
        return !refused_ && (start_ < end_ || waitFor(sock_, POLLIN, left()));
    }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        if (refused_) return -1;
        ssize_t n = readSome(ptr, size);
        if (n > 0 && !headEnded_) watchHead(ptr, static_cast<size_t>(n));
        return n;
    }

    ssize_t readSome(char* ptr, size_t size) {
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
    // The body was refused unread: what follows on the connection is not a request.
    bool refused() const { return refused_; }

  private:
    void watchHead(const char* bytes, size_t size) {
        for (size_t i = 0; i < size && !headEnded_; ++i) {
            if (head_.size() < HEAD_WATCHED) head_ += bytes[i];
            headEnded_ = head_.size() >= 4 && head_.compare(head_.size() - 4, 4, "\r\n\r\n") == 0;
        }
        if (headEnded_) refused_ = refusedLength(head_, bodyLimit_);
    }

    std::chrono::milliseconds left() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    }

    int sock_;
    Clock::time_point deadline_;
    std::chrono::milliseconds writeTimeout_;
    size_t bodyLimit_;
    std::string head_;
    bool headEnded_ = false, refused_ = false;
    char buffer_[4096];
    size_t start_ = 0, end_ = 0;
    bool expired_ = false;
};

void closeSocket(int sock) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
}

// Closes after an answer sent while the client may still be sending: what it
// sends is read and dropped for a moment, so that the close does not reset
// the connection before the client has read the answer.
void closeAfterAnswer(int sock) {
    shutdown(sock, SHUT_WR);
    constexpr auto DRAIN = std::chrono::milliseconds(200);
    Clock::time_point until = Clock::now() + DRAIN;
    char dropped[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (!waitFor(sock, POLLIN, left)) break;
        if (recv(sock, dropped, sizeof dropped, 0) <= 0) break;
    }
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
    bool drained = false;
    for (size_t left = limits_.keepAliveRequests; left > 0; --left) {
        if (svr_sock_ == INVALID_SOCKET) break;
        if (left != limits_.keepAliveRequests) {
            if (!waitFor(sock, POLLIN, limits_.keepAliveIdle)) break;
            deadline = Clock::now() + limits_.readDeadline;
        }
        DeadlineStream stream(sock, deadline, limits_.writeTimeout, limits_.bodyLimit);
        bool closedByClient = false;
        bool answered =
            process_request(stream, left == 1, closedByClient, [](httplib::Request&) {});
        // A request cut off by its deadline ends the connection, or a client
        // that goes on trickling would hold it for good.
        if (stream.refused()) {
            drained = true;
            break;
        }
        if (!answered || closedByClient || stream.expired()) break;
    }
    if (drained)
        closeAfterAnswer(sock);
    else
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
