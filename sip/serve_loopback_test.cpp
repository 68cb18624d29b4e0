// yomibo-sip serve on the loopback address. Clients that misbehave: 200
// connections that trickle their headers a byte at a time, and one that sends
// nothing, must neither stall a well-formed request nor be held for long. And
// the body limit holds to the byte, whatever the body's type.
// The port is YOMIBO_TEST_PORT when set, else one the kernel gives free.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The ports to try: YOMIBO_TEST_PORT and the 19 after it when set, else ones
// the kernel gives free. Tests running at once may pick the same one; the
// server that loses the race exits, and the next port is tried.
int candidatePort(int attempt) {
    if (const char* base = std::getenv("YOMIBO_TEST_PORT")) return std::atoi(base) + attempt % 20;
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    close(sock);
    return ntohs(address.sin_port);
}

int connectTo(int port) {
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

// Sends a whole request on a new connection and reads the answer's status
// line; "" when none came within the limit.
std::string ask(int port, const std::string& request, std::chrono::milliseconds limit) {
    int sock = connectTo(port);
    if (sock < 0) return "";
    Clock::time_point end = Clock::now() + limit;
    send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    while (answer.find("\r\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd entry{sock, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[512];
        ssize_t got = recv(sock, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        answer.append(chunk, static_cast<size_t>(got));
    }
    close(sock);
    size_t line = answer.find("\r\n");
    return line == std::string::npos ? "" : answer.substr(0, line);
}

// Sends a whole request on a new connection and reads until the server closes
// it: the status line and the body, as "STATUS|BODY"; "" when nothing came.
std::string askWhole(int port, const std::string& request, std::chrono::milliseconds limit) {
    int sock = connectTo(port);
    if (sock < 0) return "";
    Clock::time_point end = Clock::now() + limit;
    send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd entry{sock, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
        char chunk[512];
        ssize_t got = recv(sock, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        answer.append(chunk, static_cast<size_t>(got));
    }
    close(sock);
    size_t line = answer.find("\r\n"), body = answer.find("\r\n\r\n");
    if (line == std::string::npos || body == std::string::npos) return "";
    return answer.substr(0, line) + "|" + answer.substr(body + 4);
}

// True when the server has closed the connection (end of file or a reset).
bool closedByServer(int sock) {
    pollfd entry{sock, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) return false;
    char chunk[512];
    for (;;) {
        ssize_t got = recv(sock, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0) return true;
        if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}

class ServedHandheld : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/yomibo-sip-serve-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        for (int attempt = 0; attempt < 20 && server == 0; ++attempt) start(candidatePort(attempt));
        ASSERT_NE(server, 0) << "yomibo-sip serve found no port to listen on";
    }

    // Starts the server on the port; it listens once it has said so on
    // stdout, else it has exited (the port is taken) and server stays 0.
    void start(int tryPort) {
        std::string portText = std::to_string(tryPort), device = (root / "device").string();
        const char* argv[] = {YOMIBO_SIP_PATH, "serve",          "--device", device.c_str(),
                              "--port",        portText.c_str(), nullptr};
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        int spawned = posix_spawn(&child, YOMIBO_SIP_PATH, &actions, nullptr,
                                  const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        ASSERT_EQ(spawned, 0);
        std::string said;
        pollfd entry{out[0], POLLIN, 0};
        while (said.find('\n') == std::string::npos && poll(&entry, 1, 10000) > 0) {
            char chunk[256];
            ssize_t got = read(out[0], chunk, sizeof chunk);
            if (got <= 0) break;
            said.append(chunk, static_cast<size_t>(got));
        }
        if (said.find("the handheld is at") != std::string::npos) {
            server = child;
            port = tryPort;
            serverOut = out[0];  // open until it has stopped: it says so there
            return;
        }
        close(out[0]);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }

    void TearDown() override {
        if (server > 0) {
            kill(server, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && waitpid(server, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(100ms);
            if (waitpid(server, &status, WNOHANG) == 0) {
                kill(server, SIGKILL);
                waitpid(server, &status, 0);
                ADD_FAILURE() << "the server did not stop on SIGTERM";
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
        }
        if (serverOut >= 0) close(serverOut);
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root;
    int port = 0;
    pid_t server = 0;
    int serverOut = -1;
};

const std::string STATE_REQUEST = "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const std::string STATE_REQUEST_CLOSE =
    "GET /state HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
const std::string PEN_BODY = R"({"x":180,"y":263,"down":false})";
const std::string PEN_REQUEST =
    "POST /pen HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
    "Content-Length: " +
    std::to_string(PEN_BODY.size()) + "\r\nConnection: close\r\n\r\n" + PEN_BODY;

TEST_F(ServedHandheld, TricklingConnectionsNeitherStallOthersNorStayLong) {
    constexpr int SLOW = 200;
    std::vector<int> slow;
    for (int i = 0; i < SLOW; ++i) {
        int sock = connectTo(port);
        ASSERT_GE(sock, 0);
        send(sock, "POST /pen HTTP/1.1\r\n", 20, MSG_NOSIGNAL);
        slow.push_back(sock);
    }
    int idle = connectTo(port);  // sends nothing at all
    ASSERT_GE(idle, 0);

    // A header byte every 100 ms on every slow connection; meanwhile
    // well-formed requests on new connections.
    const std::string header = "X-Slow: " + std::string(200, 'z');
    Clock::time_point start = Clock::now();
    std::vector<std::chrono::milliseconds> answered;
    size_t sent = 0;
    for (int round = 0; round < 30; ++round) {
        for (int sock : slow) send(sock, &header[sent % header.size()], 1, MSG_NOSIGNAL);
        ++sent;
        if (round % 10 == 5) {
            Clock::time_point asked = Clock::now();
            EXPECT_EQ(ask(port, round == 15 ? PEN_REQUEST : STATE_REQUEST, 1000ms),
                      "HTTP/1.1 200 OK");
            answered.push_back(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
        }
        std::this_thread::sleep_for(100ms);
    }
    for (auto took : answered) EXPECT_LT(took.count(), 1000);

    // A request's head is due whole within seconds of its connection: the
    // trickling ones and the idle one are closed by then, however slowly
    // they were still sending.
    int closed = 0;
    while (Clock::now() - start < 12s && closed < SLOW) {
        for (int sock : slow) send(sock, "z", 1, MSG_NOSIGNAL);
        closed = 0;
        for (int sock : slow) closed += closedByServer(sock);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(closed, SLOW);
    EXPECT_TRUE(closedByServer(idle));
    for (int sock : slow) close(sock);
    close(idle);
    EXPECT_EQ(ask(port, STATE_REQUEST, 1000ms), "HTTP/1.1 200 OK");
}

// Reads one answer (head and a Content-Length body) from a kept-alive
// connection; its head, "" when none came within the limit.
std::string readAnswer(int sock, std::chrono::milliseconds limit) {
    Clock::time_point end = Clock::now() + limit;
    std::string bytes;
    size_t headEnd = std::string::npos, length = 0;
    for (;;) {
        if (headEnd == std::string::npos &&
            (headEnd = bytes.find("\r\n\r\n")) != std::string::npos) {
            size_t field = bytes.find("Content-Length: ");
            length = field < headEnd ? std::stoul(bytes.substr(field + 16)) : 0;
        }
        if (headEnd != std::string::npos && bytes.size() >= headEnd + 4 + length)
            return bytes.substr(0, headEnd + 2);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd entry{sock, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return "";
        char chunk[4096];
        ssize_t got = recv(sock, chunk, sizeof chunk, 0);
        if (got <= 0) return "";
        bytes.append(chunk, static_cast<size_t>(got));
    }
}

TEST_F(ServedHandheld, AKeptAliveConnectionEndsAfter100RequestsOrASecondIdle) {
    int busy = connectTo(port);
    ASSERT_GE(busy, 0);
    for (int i = 1; i <= 100; ++i) {
        send(busy, STATE_REQUEST.data(), STATE_REQUEST.size(), MSG_NOSIGNAL);
        std::string head = readAnswer(busy, 5000ms);
        ASSERT_EQ(head.substr(0, 15), "HTTP/1.1 200 OK") << "request " << i;
        EXPECT_EQ(head.find("Connection: close") != std::string::npos, i == 100) << "request " << i;
    }
    pollfd entry{busy, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 2000), 1);
    EXPECT_TRUE(closedByServer(busy));
    close(busy);

    int idle = connectTo(port);
    ASSERT_GE(idle, 0);
    send(idle, STATE_REQUEST.data(), STATE_REQUEST.size(), MSG_NOSIGNAL);
    ASSERT_EQ(readAnswer(idle, 5000ms).substr(0, 15), "HTTP/1.1 200 OK");
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(closedByServer(idle));
    close(idle);
}

TEST_F(ServedHandheld, AClipBodyOf64KiBIsTakenAndOneByteMoreIsNot) {
    struct Case {
        size_t bodyBytes;
        const char* type;  // nullptr: no Content-Type
        const char* status;
    };
    const Case cases[] = {
        {64 * 1024, "application/json", "HTTP/1.1 200 OK"},
        {64 * 1024, "application/x-www-form-urlencoded", "HTTP/1.1 200 OK"},
        {64 * 1024, nullptr, "HTTP/1.1 200 OK"},
        {63 * 1000, "application/x-www-form-urlencoded", "HTTP/1.1 200 OK"},
        {64 * 1024 + 1, "application/json", "HTTP/1.1 413 Payload Too Large"},
        {64 * 1024 + 1, "application/x-www-form-urlencoded", "HTTP/1.1 413 Payload Too Large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bodyBytes) + " " + (c.type ? c.type : "no type"));
        const std::string frame = R"({"text":""})";
        std::string body = R"({"text":")" + std::string(c.bodyBytes - frame.size(), 'a') + R"("})";
        ASSERT_EQ(body.size(), c.bodyBytes);
        std::string request = "POST /clip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        if (c.type != nullptr) request += std::string("Content-Type: ") + c.type + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        EXPECT_EQ(ask(port, request, 5000ms), c.status);
    }
}

// The body of every request is read the same way: a body that is not a JSON
// object gets the same 400 and reason everywhere, a request with no fields
// included, and never reaches the module.
TEST_F(ServedHandheld, EveryPostRefusesABodyThatIsNotAJsonObjectAlike) {
    for (const char* path : {"/pen", "/options", "/show", "/hide", "/select", "/dialog", "/clip",
                             "/keyboard", "/features", "/app/type", "/dict/add", "/dict/forget"}) {
        for (const std::string body : {"garbage", "[1]"}) {
            SCOPED_TRACE(std::string(path) + " " + body);
            std::string request = std::string("POST ") + path +
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
            EXPECT_EQ(askWhole(port, request, 5000ms),
                      "HTTP/1.1 400 Bad Request|the body is not a JSON object\n");
        }
    }
    // Nothing acted: the options dialog is not up and the panel still shows.
    std::string state = askWhole(port, STATE_REQUEST_CLOSE, 5000ms);
    EXPECT_NE(state.find("\"dialog\":null"), std::string::npos) << state;
    EXPECT_NE(state.find("\"keyboard\":\"roma\""), std::string::npos) << state;
}

std::string post(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The page's feature switches: a device serve made has them on; a switch
// writes its value and selects again, and GET /features reads them back.
TEST_F(ServedHandheld, TheFeatureSwitchesWriteTheirValuesAndSelectAgain) {
    const std::string FEATURES_REQUEST =
        "GET /features HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(
        askWhole(port, FEATURES_REQUEST, 5000ms),
        R"(HTTP/1.1 200 OK|{"convert":true,"convertParts":true,"narrowPending":true,"typedFirst":true})");
    std::string answer = askWhole(
        port, post("/features", R"({"convert":false,"convertParts":false,"typedFirst":false})"),
        5000ms);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK|", 0), 0u) << answer;
    // Selected again: the host's calls of a new selection, the panel up.
    EXPECT_NE(answer.find("\"selected\":true"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"keyboard\":\"roma\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("SetImInfo"), std::string::npos) << answer;
    EXPECT_EQ(
        askWhole(port, FEATURES_REQUEST, 5000ms),
        R"(HTTP/1.1 200 OK|{"convert":false,"convertParts":false,"narrowPending":true,"typedFirst":false})");
    EXPECT_EQ(askWhole(port, post("/features", R"({"convert":2})"), 5000ms),
              "HTTP/1.1 400 Bad Request|\"convert\" must be true or false\n");
    // While the options dialog is up the input method is not switched.
    EXPECT_EQ(ask(port, post("/options", "{}"), 5000ms), "HTTP/1.1 200 OK");
    EXPECT_EQ(askWhole(port, post("/features", R"({"convert":true})"), 5000ms),
              "HTTP/1.1 400 Bad Request|the options dialog is open\n");
    EXPECT_EQ(ask(port, post("/dialog", R"({"command":"close"})"), 5000ms), "HTTP/1.1 200 OK");
    EXPECT_EQ(
        askWhole(port, FEATURES_REQUEST, 5000ms),
        R"(HTTP/1.1 200 OK|{"convert":false,"convertParts":false,"narrowPending":true,"typedFirst":false})");
}

// A Content-Length that can never be read is refused at once, not at the
// request's deadline, and the connection is closed.
TEST_F(ServedHandheld, ANegativeOrHugeContentLengthIs413AtOnce) {
    for (const char* length : {"-1", "-99999999999999999999", "99999999999999999999999",
                               "18446744073709551615", "65537"}) {
        SCOPED_TRACE(length);
        std::string request =
            std::string("POST /pen HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ") + length +
            "\r\n\r\n{}";
        Clock::time_point started = Clock::now();
        EXPECT_EQ(askWhole(port, request, 4000ms),
                  "HTTP/1.1 413 Payload Too Large|the body is too long\n");
        EXPECT_LT(Clock::now() - started, 1s);
    }
    // The server goes on answering.
    EXPECT_EQ(ask(port, STATE_REQUEST_CLOSE, 5000ms), "HTTP/1.1 200 OK");
}

}  // namespace
