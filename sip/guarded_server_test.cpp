// GuardedServer in this process, with small limits so that each one shows in
// a fraction of a second: the bound on connections, the request deadline.
// Listens on 127.0.0.1: a port from YOMIBO_TEST_PORT's range of 20 when set,
// else one the kernel gives.
#include "sip/guarded_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs a GuardedServer on a thread of its own for each test. A test calls start() with its limits,
// then talks to the port through plain sockets, which lets it send partial or malformed requests;
// TearDown stops the server and joins the thread.
class GuardedServerTest : public ::testing::Test {
  protected:
    void start(ConnectionLimits limits) {
        server = std::make_unique<GuardedServer>(limits);
        server->Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("hello\n", "text/plain");
        });
        if (const char* base = std::getenv("YOMIBO_TEST_PORT")) {
            // The port stays 0 until a bind succeeds, which also ends the loop: with a base of
            // 9000 and 9000 taken, the next try is 9001, and the last is 9019.
            for (int i = 0; i < 20 && port == 0; ++i)
                if (server->bind_to_port("127.0.0.1", std::atoi(base) + i))
                    port = std::atoi(base) + i;
        } else {
            port = server->bind_to_any_port("127.0.0.1");
        }
        // A failure here returns before the listener thread exists; TearDown then finds nothing to
        // join.
        ASSERT_GT(port, 0);
        listener = std::thread([this] { server->listenGuarded(); });
    }
    void TearDown() override {
        if (listener.joinable()) {
            // The join must come after the stop, since listenGuarded() returns only when the
            // listening socket is closed and the held connections have ended.
            server->stopGuarded();
            listener.join();
        }
    }

    int connectToServer() {
        int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Expects rather than asserts, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return sock;
    }

    // What the server sends until it closes the connection, at most `limit`.
    static std::string readAll(int sock, std::chrono::milliseconds limit) {
        std::string bytes;
        pollfd entry{sock, POLLIN, 0};
        // The limit bounds each wait for more bytes and starts anew after a chunk.
        while (poll(&entry, 1, static_cast<int>(limit.count())) > 0) {
            char chunk[1024];
            ssize_t got = recv(sock, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            bytes.append(chunk, static_cast<size_t>(got));
        }
        return bytes;
    }

    std::unique_ptr<GuardedServer> server;
    std::thread listener;
    int port = 0;
};

TEST_F(GuardedServerTest, AConnectionBeyondTheBoundIsAnswered503AndClosed) {
    ConnectionLimits limits;
    limits.connections = 2;
    // Long enough that the two silent connections are still held while the third is refused.
    limits.readDeadline = 2000ms;
    start(limits);
    int first = connectToServer(), second = connectToServer();
    // connect() succeeds as soon as the kernel has the connection, before the accept loop counts
    // it, so this waits up to a second for both to be held.
    for (int i = 0; i < 100 && server->heldConnections() < 2; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server->heldConnections(), 2u);
    int third = connectToServer();
    std::string answer = readAll(third, 1000ms);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(answer.find("\r\n\r\nthe server is too busy\n"), std::string::npos);
    close(third);
    // The held ones are still served.
    send(first, "GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 38, MSG_NOSIGNAL);
    EXPECT_NE(readAll(first, 1000ms).find("\r\n\r\nhello\n"), std::string::npos);
    close(first);
    close(second);
}

TEST_F(GuardedServerTest, ARequestMustArriveWholeWithinTheDeadlineHoweverItTrickles) {
    ConnectionLimits limits;
    limits.readDeadline = 300ms;
    start(limits);
    int slow = connectToServer();
    const std::string request = "GET / HTTP/1.1\r\nX-Slow: zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz\r\n\r\n";
    auto started = std::chrono::steady_clock::now();
    bool closed = false;
    for (char c : request) {
        // Once the server has closed the connection a send may fail; MSG_NOSIGNAL makes that an
        // error return instead of a signal that ends the process.
        if (send(slow, &c, 1, MSG_NOSIGNAL) != 1) {
            closed = true;
            break;
        }
        pollfd entry{slow, POLLIN, 0};
        // The poll also sets the pace: without an answer it waits 50 ms per byte, so the 300 ms
        // deadline passes after about six bytes, long before the request is complete.
        if (poll(&entry, 1, 50) > 0) {
            readAll(slow, 100ms);
            closed = true;
            break;
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    close(slow);
    // The server closes the socket before it lowers its count, so the client can see the end a
    // moment earlier.
    for (int i = 0; i < 100 && server->heldConnections() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server->heldConnections(), 0u);

    // The same request sent at once is answered.
    int quick = connectToServer();
    // Drops the empty line that ends the head, adds one more header and ends the head again. With
    // "Connection: close" readAll stops at the server's close instead of waiting out its limit.
    std::string whole = request.substr(0, request.size() - 2) + "Connection: close\r\n\r\n";
    send(quick, whole.data(), whole.size(), MSG_NOSIGNAL);
    EXPECT_NE(readAll(quick, 1000ms).find("\r\n\r\nhello\n"), std::string::npos);
    close(quick);
}

// A Content-Length that may not be read is refused from the head alone: 413
// well before the deadline, though no body comes. One within the limit is read.
TEST_F(GuardedServerTest, AnUnreadableContentLengthIs413AtOnce) {
    ConnectionLimits limits;
    // Well above the one second allowed below, so an answer that came only at the deadline would
    // fail the test.
    limits.readDeadline = 3000ms;
    limits.bodyLimit = 100;
    start(limits);
    server->Post("/", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("got " + std::to_string(request.body.size()) + "\n", "text/plain");
    });
    // A negative length, one just over the limit of 100, and two too large for 64 bits. The last
    // is 2 to the 64th, which would wrap to 0; the digit by digit check stops at 184, its third
    // digit.
    const struct {
        const char* length;
        const char* status;
    } cases[] = {{"-1", "HTTP/1.1 413 Payload Too Large"},
                 {"101", "HTTP/1.1 413 Payload Too Large"},
                 {"99999999999999999999999999", "HTTP/1.1 413 Payload Too Large"},
                 {" 18446744073709551616", "HTTP/1.1 413 Payload Too Large"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        int sock = connectToServer();
        std::string request = std::string("POST / HTTP/1.1\r\nContent-Length: ") + c.length +
                              "\r\nConnection: close\r\n\r\n";
        auto started = std::chrono::steady_clock::now();
        send(sock, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer = readAll(sock, 2000ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.status);
        close(sock);
    }
    int sock = connectToServer();
    // Exactly the limit, which is still accepted because only a larger number is refused.
    std::string request = "POST / HTTP/1.1\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" +
                          std::string(100, 'x');
    send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_NE(readAll(sock, 2000ms).find("\r\n\r\ngot 100\n"), std::string::npos);
    close(sock);
}

}  // namespace
