// One host per device: while one yomibo-sip runs on a device, a second one (a
// script run or `serve`) refuses at once, names the holder's pid and changes
// nothing; once the holder has ended, the device is free again.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts yomibo-sip with the arguments; its stdin is the read end of a pipe whose
// write end goes to *input (or /dev/null when input is null), stdout and stderr to files.
pid_t spawnSip(const std::vector<std::string>& arguments, const fs::path& out, const fs::path& err,
               int* input) {
    std::vector<char*> argv{const_cast<char*>(YOMIBO_SIP_PATH)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (input != nullptr) {
        if (pipe(pipeEnds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, YOMIBO_SIP_PATH, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (input != nullptr) {
        close(pipeEnds[0]);
        *input = pipeEnds[1];
    }
    return pid;
}

int waitFor(pid_t pid, std::chrono::milliseconds limit) {
    int status = 0;
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// A port that the kernel has just given out free.
int freePort() {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(sock, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(sock);
    return port;
}

// Every file of the device with its bytes and modification time.
std::map<std::string, std::string> snapshot(const fs::path& device) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(device)) {
        std::string name = fs::relative(entry.path(), device).string();
        if (!entry.is_regular_file()) {
            files[name] = "<folder>";
            continue;
        }
        auto time = entry.last_write_time().time_since_epoch().count();
        files[name] = std::to_string(time) + ":" + readText(entry.path());
    }
    return files;
}

class HostLockTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/yomibo-sip-lock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        device = root / "device";
        // A device that a host has used: its dictionary files are there.
        pid_t first = spawnSip({"--device", device.string(), "-e", "state"}, root / "first.out",
                               root / "first.err", nullptr);
        ASSERT_EQ(waitFor(first, 20s), 0) << readText(root / "first.err");
    }
    void TearDown() override {
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        if (holderInput >= 0) close(holderInput);
        fs::remove_all(root);
    }

    // Waits until the holder has written its pid into the lock file and has
    // done with its start (the device unchanged for a while).
    bool holderHasTheDevice() {
        const std::string pid = std::to_string(holder) + "\n";
        auto last = snapshot(device);
        int still = 0;
        for (int i = 0; i < 1000; ++i, std::this_thread::sleep_for(10ms)) {
            auto now = snapshot(device);
            still = now == last ? still + 1 : 0;
            last = std::move(now);
            if (readText(device / "host.lock") == pid && still >= 30) return true;
            int status = 0;
            if (waitpid(holder, &status, WNOHANG) == holder) {
                holder = 0;
                return false;
            }
        }
        return false;
    }

    // A second host with the arguments: refused at once, one line naming the
    // holder, the device unchanged.
    void expectRefused(const std::vector<std::string>& arguments) {
        SCOPED_TRACE(arguments.front());
        const auto before = snapshot(device);
        pid_t second = spawnSip(arguments, root / "second.out", root / "second.err", nullptr);
        ASSERT_GT(second, 0);
        EXPECT_EQ(waitFor(second, 10s), 1);
        const std::string error = readText(root / "second.err");
        EXPECT_EQ(error, "yomibo-sip: the device " + device.string() +
                             " is in use by another host, pid " + std::to_string(holder) + "\n");
        EXPECT_EQ(readText(root / "second.out"), "");
        EXPECT_EQ(snapshot(device), before);
    }

    fs::path root, device;
    pid_t holder = 0;
    int holderInput = -1;
};

TEST_F(HostLockTest, ASecondHostBesideAScriptRunIsRefused) {
    // The holder waits for its script on stdin, the device held all the while.
    holder = spawnSip({"--device", device.string(), "-"}, root / "holder.out", root / "holder.err",
                      &holderInput);
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(holderHasTheDevice()) << readText(root / "holder.err");
    const int port = freePort();
    const std::vector<std::vector<std::string>> seconds = {
        {"--device", device.string(), "-e", "state"},
        {"--device", device.string(), "--manual", "-e", "select; tap RET"},
        {"serve", "--device", device.string(), "--port", std::to_string(port)},
    };
    for (const auto& arguments : seconds) expectRefused(arguments);

    // The holder ends as usual; the device is free for the next host.
    const std::string script = "state\n";
    ASSERT_EQ(write(holderInput, script.data(), script.size()),
              static_cast<ssize_t>(script.size()));
    close(holderInput);
    holderInput = -1;
    EXPECT_EQ(waitFor(holder, 20s), 0) << readText(root / "holder.err");
    holder = 0;
    pid_t next = spawnSip({"--device", device.string(), "-e", "state"}, root / "next.out",
                          root / "next.err", nullptr);
    EXPECT_EQ(waitFor(next, 20s), 0) << readText(root / "next.err");
}

TEST_F(HostLockTest, AScriptRunBesideServeIsRefusedUntilServeEnds) {
    holder = spawnSip({"serve", "--device", device.string(), "--port", std::to_string(freePort())},
                      root / "holder.out", root / "holder.err", nullptr);
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(holderHasTheDevice()) << readText(root / "holder.err");
    expectRefused({"--device", device.string(), "-e", "state"});

    kill(holder, SIGTERM);
    EXPECT_EQ(waitFor(holder, 20s), 0) << readText(root / "holder.err");
    holder = 0;
    pid_t next = spawnSip({"--device", device.string(), "-e", "state"}, root / "next.out",
                          root / "next.err", nullptr);
    EXPECT_EQ(waitFor(next, 20s), 0) << readText(root / "next.err");
}

TEST_F(HostLockTest, AHolderThatWasKilledLeavesTheDeviceFree) {
    holder = spawnSip({"--device", device.string(), "-"}, root / "holder.out", root / "holder.err",
                      &holderInput);
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(holderHasTheDevice()) << readText(root / "holder.err");
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    holder = 0;
    pid_t next = spawnSip({"--device", device.string(), "-e", "state"}, root / "next.out",
                          root / "next.err", nullptr);
    EXPECT_EQ(waitFor(next, 20s), 0) << readText(root / "next.err");
    EXPECT_EQ(readText(device / "host.lock"), std::to_string(next) + "\n");
}

}  // namespace
