// yomibo-ibus through the real framework: a private D-Bus session and
// ibus-daemon (sip/ibus/ibus_harness.h) start the engine from its component
// file, and an input context with client-side preedit and lookup table types
// into it as an application would.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sip/ibus/ibus_harness.h"
#include "sip/serve.h"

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

// Runs a program to its end; its exit status, stdout and stderr in *output.
int runProgram(const std::vector<std::string>& arguments, std::string* output,
               std::chrono::milliseconds limit = 20s) {
    static int serial = 0;
    fs::path log = fs::temp_directory_path() /
                   ("yomibo-ibus-test-" + std::to_string(getpid()) + "-" +
                    std::to_string(serial++) + ".log");
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0, code = -1;
    for (auto stop = std::chrono::steady_clock::now() + limit;; std::this_thread::sleep_for(10ms)) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= stop) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    if (output != nullptr) *output = readText(log);
    fs::remove(log);
    return code;
}

// The words of the test's dictionary, each added as yomibo-dict add does.
const char* const WORDS[][2] = {
    {"かいしゃ", "解釈"}, {"かいしゃ", "会社"}, {"かいぎ", "会議"},   {"かいが", "絵画"},
    {"かいがい", "海外"}, {"かいけつ", "解決"}, {"かいせつ", "解説"}, {"かいだん", "階段"},
    {"かいてん", "回転"}, {"かいとう", "回答"}, {"かいはつ", "開発"}, {"かいもの", "買い物"},
    {"かいわ", "会話"},   {"かいすう", "回数"}, {"かいいん", "会員"}, {"かいじょう", "会場"},
};

class IbusEngine : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = fs::temp_directory_path() / ("yomibo-ibus-" + std::to_string(getpid()));
        fs::remove_all(folder);
        device = folder / "device";
        // A device set up as serve sets up its own, with a small dictionary.
        std::string script, output;
        for (const char* setting : SERVED_DEVICE_SETTINGS) script += std::string("reg ") + setting + "; ";
        ASSERT_EQ(runProgram({YOMIBO_SIP_PATH, "--device", device, "--manual", "-e", script + "state"},
                             &output),
                  0)
            << output;
        for (const auto& word : WORDS)
            ASSERT_EQ(runProgram({YOMIBO_DICT_PATH, "add", "--device", device, word[0], word[1]},
                                 &output),
                      0)
                << output;
        fs::path components = folder / "components";
        writeComponent(components, "org.freedesktop.IBus.Yomibo", "yomibo",
                       std::string(YOMIBO_IBUS_PATH) + " --ibus --device " + device.string());
        ibus = new PrivateIbus;
        std::string error;
        ASSERT_TRUE(ibus->start(folder / "ibus", components, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete ibus;
        ibus = nullptr;
        fs::remove_all(folder);
    }

    void SetUp() override {
        ASSERT_NE(ibus, nullptr);
        ASSERT_NE(ibus->bus(), nullptr);
        app = std::make_unique<TestContext>(ibus->bus());
        ASSERT_TRUE(app->useEngine("yomibo", 20s))
            << readText(folder / "ibus" / "daemons.log");
    }
    void TearDown() override { app.reset(); }

    void type(const std::string& letters) {
        for (char c : letters) EXPECT_TRUE(app->press(static_cast<guint>(c))) << c;
    }

    static inline fs::path folder, device;
    static inline PrivateIbus* ibus = nullptr;
    std::unique_ptr<TestContext> app;
};

TEST_F(IbusEngine, KaishaThenTwoThenEnterCommitsTheWord) {
    type("kaisha");
    EXPECT_EQ(app->preedit, "かいしゃ");
    EXPECT_EQ(app->preeditCursor, 4u);
    ASSERT_GE(app->table.size(), 2u);
    EXPECT_EQ(app->table[0], "かいしゃ");
    EXPECT_EQ(app->table[1], "会社");
    EXPECT_TRUE(app->press('2'));
    EXPECT_EQ(app->preedit, "会社");
    EXPECT_EQ(app->committed, "");
    EXPECT_TRUE(app->press(IBUS_KEY_Return));
    EXPECT_EQ(app->committed, "会社");
    EXPECT_EQ(app->preedit, "");
}

}  // namespace
