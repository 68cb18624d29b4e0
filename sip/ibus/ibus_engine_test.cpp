// yomibo-ibus through the real framework: a private D-Bus session and
// ibus-daemon (sip/ibus/ibus_harness.h) start the engine from its component
// file, and an input context with client-side preedit and lookup table types
// into it as an application would.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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
    fs::path log = fs::temp_directory_path() / ("yomibo-ibus-test-" + std::to_string(getpid()) +
                                                "-" + std::to_string(serial++) + ".log");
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

// A free port of the range this test may use (18500-18599), or 0.
int freePort() {
    for (int port = 18500; port <= 18599; ++port) {
        int sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bool free = bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(sock);
        if (free) return port;
    }
    return 0;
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
    // The engine as built, from the component file the build makes; or, with
    // YOMIBO_IBUS_COMPONENTS naming an installed component folder
    // (install_test.sh), the installed engine on its default device, which
    // the private daemons' home holds.
    static void SetUpTestSuite() {
        folder = fs::temp_directory_path() / ("yomibo-ibus-" + std::to_string(getpid()));
        fs::remove_all(folder);
        const char* installed = getenv("YOMIBO_IBUS_COMPONENTS");
        device = installed != nullptr
                     ? folder / "ibus" / "home" / ".local" / "share" / "yomibo" / "device"
                     : folder / "device";
        // A device set up as serve sets up its own, with a small dictionary.
        std::string script, output;
        for (const char* setting : SERVED_DEVICE_SETTINGS)
            script += std::string("reg ") + setting + "; ";
        ASSERT_EQ(
            runProgram({YOMIBO_SIP_PATH, "--device", device, "--manual", "-e", script + "state"},
                       &output),
            0)
            << output;
        for (const auto& word : WORDS)
            ASSERT_EQ(runProgram({YOMIBO_DICT_PATH, "add", "--device", device, word[0], word[1]},
                                 &output),
                      0)
                << output;
        fs::path components = folder / "components";
        if (installed != nullptr) {
            components = installed;
        } else {
            // The engine's stderr kept for a failure's report.
            copyComponent(YOMIBO_IBUS_COMPONENT, components,
                          "/bin/sh -c \"exec " + std::string(YOMIBO_IBUS_PATH) +
                              " --ibus --device " + device.string() + " 2>>" +
                              (folder / "engine.log").string() + "\"");
        }
        ibus = new PrivateIbus;
        std::string error;
        ASSERT_TRUE(ibus->start(folder / "ibus", components, &error)) << error;
    }
    static void TearDownTestSuite() {
        delete ibus;
        ibus = nullptr;
        if (const char* keep = getenv("YOMIBO_IBUS_TEST_LOG"))
            fs::copy_file(folder / "engine.log", keep, fs::copy_options::overwrite_existing);
        fs::remove_all(folder);
    }

    void SetUp() override {
        ASSERT_NE(ibus, nullptr);
        ASSERT_NE(ibus->bus(), nullptr);
        app = std::make_unique<TestContext>(ibus->bus());
        ASSERT_TRUE(app->useEngine("yomibo", 20s)) << readText(folder / "ibus" / "daemons.log");
    }
    void TearDown() override {
        app.reset();
        // The engine's own account, for a failure in CI.
        if (HasFailure()) std::cerr << "engine log:\n" << readText(folder / "engine.log");
    }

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

TEST_F(IbusEngine, TheArrowsMoveTheHighlightAndShiftedLettersTypeAlike) {
    // Shifted letters are the romaji keyboard's letters too.
    EXPECT_TRUE(app->press('K', IBUS_SHIFT_MASK));
    EXPECT_TRUE(app->press('a'));
    EXPECT_TRUE(app->press('I', IBUS_SHIFT_MASK));
    type("sha");
    EXPECT_EQ(app->preedit, "かいしゃ");
    ASSERT_GE(app->table.size(), 3u);
    EXPECT_EQ(app->tableCursor, -1);
    // The strip's selection is the table's highlighted candidate.
    EXPECT_TRUE(app->press(IBUS_KEY_Right));
    EXPECT_EQ(app->tableCursor, 0);
    EXPECT_TRUE(app->press(IBUS_KEY_Right));
    EXPECT_EQ(app->tableCursor, 1);
    EXPECT_TRUE(app->press(IBUS_KEY_Left));
    EXPECT_TRUE(app->press(IBUS_KEY_Right));
    EXPECT_EQ(app->tableCursor, 1);
    std::string chosen = app->table[1];
    // The keypad's Enter is Enter: it takes the highlighted candidate, then sends it.
    EXPECT_TRUE(app->press(IBUS_KEY_KP_Enter));
    EXPECT_EQ(app->preedit, chosen);
    EXPECT_TRUE(app->press(IBUS_KEY_KP_Enter));
    EXPECT_EQ(app->committed, chosen);
}

TEST_F(IbusEngine, KeysTheModuleHandsBackReachTheApplication) {
    // With nothing composed, the module gives Enter, Backspace, Escape and the
    // arrows back: the engine does not take them, so the application gets them.
    for (guint key : {IBUS_KEY_Return, IBUS_KEY_BackSpace, IBUS_KEY_Escape, IBUS_KEY_Left,
                      IBUS_KEY_Right, IBUS_KEY_Up, IBUS_KEY_Down}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(app->press(key));
    }
    EXPECT_EQ(app->committed, "");
    EXPECT_EQ(app->preedit, "");
    EXPECT_TRUE(app->forwarded.empty());
    // Chords and keys no soft key has are the application's too.
    EXPECT_FALSE(app->press('a', IBUS_CONTROL_MASK));
    EXPECT_FALSE(app->press(IBUS_KEY_F5));
    EXPECT_EQ(app->preedit, "");
    // Once something is composed, Enter is the module's: it confirms the
    // reading as pending text, then sends it.
    type("ka");
    EXPECT_TRUE(app->press(IBUS_KEY_Return));
    EXPECT_EQ(app->committed, "");
    EXPECT_EQ(app->preedit, "か");
    EXPECT_TRUE(app->press(IBUS_KEY_Return));
    EXPECT_EQ(app->committed, "か");
    EXPECT_FALSE(app->press(IBUS_KEY_Return));
    EXPECT_EQ(app->committed, "か");
}

TEST_F(IbusEngine, TheTablePagesWithTheModule) {
    type("kai");
    EXPECT_EQ(app->preedit, "かい");
    ASSERT_TRUE(app->tableVisible);
    std::vector<std::string> first = app->table;
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], "かい");
    EXPECT_TRUE(app->press(IBUS_KEY_Page_Down));
    std::vector<std::string> second = app->table;
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    // Every page starts with the reading; its words are new.
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(second[0], "かい");
    for (size_t i = 1; i < second.size(); ++i)
        EXPECT_EQ(std::count(first.begin(), first.end(), second[i]), 0) << second[i];
    EXPECT_EQ(app->preedit, "かい");
    EXPECT_TRUE(app->press(IBUS_KEY_Page_Up));
    EXPECT_EQ(app->table, first);
    // A candidate of the second page, chosen by its number.
    EXPECT_TRUE(app->press(IBUS_KEY_Page_Down));
    EXPECT_TRUE(app->press('2'));
    EXPECT_EQ(app->preedit, second[1]);
    EXPECT_TRUE(app->press(IBUS_KEY_Return));
    EXPECT_EQ(app->committed, second[1]);
}

TEST_F(IbusEngine, BackspaceUndoesTheCompositionThenGoesToTheApplication) {
    type("kai");
    EXPECT_EQ(app->preedit, "かい");
    EXPECT_TRUE(app->press(IBUS_KEY_BackSpace));
    EXPECT_EQ(app->preedit, "か");
    EXPECT_EQ(app->preeditCursor, 1u);
    EXPECT_TRUE(app->press(IBUS_KEY_BackSpace));
    EXPECT_EQ(app->preedit, "");
    EXPECT_FALSE(app->press(IBUS_KEY_BackSpace));
    EXPECT_EQ(app->committed, "");
    // A chosen word waits as pending text before the new reading.
    type("kaisha");
    EXPECT_TRUE(app->press('2'));
    type("ka");
    EXPECT_EQ(app->preedit, "会社か");
    EXPECT_EQ(app->preeditCursor, 3u);
    EXPECT_TRUE(app->press(IBUS_KEY_BackSpace));
    EXPECT_EQ(app->preedit, "会社");
    EXPECT_TRUE(app->press(IBUS_KEY_Return));
    EXPECT_EQ(app->committed, "会社");
}

TEST_F(IbusEngine, ADigitPicksWhileComposingAndIsTheApplicationsAfterACommit) {
    // 会議 after 会社, learned: the strip offers it as the next word after 会社.
    for (const char* reading : {"kaisha", "kaigi", "kaisha"}) {
        SCOPED_TRACE(reading);
        type(reading);
        // While composing, a digit picks.
        EXPECT_TRUE(app->press('2'));
        EXPECT_NE(app->preedit, "");
        EXPECT_TRUE(app->press(IBUS_KEY_Return));
    }
    EXPECT_EQ(app->committed, "会社会議会社");
    EXPECT_EQ(app->preedit, "");
    ASSERT_TRUE(app->tableVisible);
    auto next = std::find(app->table.begin(), app->table.end(), "会議");
    ASSERT_NE(next, app->table.end()) << testing::PrintToString(app->table);
    std::vector<std::string> offered = app->table;
    // Nothing composed: every digit is the application's, and the next words stay.
    for (guint digit = '0'; digit <= '9'; ++digit) {
        SCOPED_TRACE(static_cast<char>(digit));
        EXPECT_FALSE(app->press(digit));
        EXPECT_EQ(app->committed, "会社会議会社");
        EXPECT_EQ(app->preedit, "");
        EXPECT_EQ(app->table, offered);
    }
    EXPECT_TRUE(app->forwarded.empty());
    // A click still takes a next word, as IBus's panel sends it.
    IBusPanelService* panel = ibus_panel_service_new(ibus_bus_get_connection(ibus->bus()));
    ASSERT_NE(ibus_bus_request_name(ibus->bus(), IBUS_SERVICE_PANEL, 0), 0u);
    app->focusOut();
    app->focusIn();
    type("kaisha");
    EXPECT_TRUE(app->press('2'));
    EXPECT_TRUE(app->press(IBUS_KEY_Return));
    EXPECT_FALSE(app->press('1'));
    next = std::find(app->table.begin(), app->table.end(), "会議");
    ASSERT_NE(next, app->table.end()) << testing::PrintToString(app->table);
    ibus_panel_service_candidate_clicked(panel, static_cast<guint>(next - app->table.begin()), 1,
                                         0);
    EXPECT_TRUE(app->waitUntil([&] { return app->preedit == "会議"; }, 5s)) << app->preedit;
    // With the word pending, a digit picks again.
    ASSERT_FALSE(app->table.empty());
    std::string first = app->table[0];
    EXPECT_TRUE(app->press('1'));
    EXPECT_EQ(app->preedit, "会議" + first);
    EXPECT_TRUE(app->press(IBUS_KEY_Return));
    EXPECT_EQ(app->committed, "会社会議会社会社会議" + first);
    ibus_bus_release_name(ibus->bus(), IBUS_SERVICE_PANEL);
    ibus_object_destroy(IBUS_OBJECT(panel));
    g_object_unref(panel);
}

TEST_F(IbusEngine, FocusOutDropsTheCompositionAndKeepsTheDevice) {
    type("ka");
    EXPECT_EQ(app->preedit, "か");
    app->focusOut();
    EXPECT_TRUE(app->waitUntil([&] { return app->preedit.empty() && !app->tableVisible; }, 5s));
    EXPECT_EQ(app->committed, "");
    app->focusIn();
    type("i");
    EXPECT_EQ(app->preedit, "い");
    EXPECT_TRUE(app->press(IBUS_KEY_Escape));
    EXPECT_EQ(app->preedit, "");
    // The dictionaries and the options are the device's: still there.
    type("kaisha");
    ASSERT_GE(app->table.size(), 2u);
    EXPECT_EQ(app->table[1], "会社");
    // A reset (the application moved its cursor) drops the composition too.
    app->reset();
    EXPECT_TRUE(app->waitUntil([&] { return app->preedit.empty(); }, 5s));
    type("ka");
    EXPECT_EQ(app->preedit, "か");
}

TEST_F(IbusEngine, TheKeyboardSwitchChoosesKanaOrRomaji) {
    app->activateProperty("keyboard-kana", PROP_STATE_CHECKED);
    // The kana keyboard takes no letters: they are the application's.
    EXPECT_TRUE(app->waitUntil([&] { return !app->press('a'); }, 5s));
    EXPECT_EQ(app->preedit, "");
    app->activateProperty("keyboard-romaji", PROP_STATE_CHECKED);
    EXPECT_TRUE(app->waitUntil([&] { return app->press('a'); }, 5s));
    EXPECT_EQ(app->preedit, "あ");
}

TEST_F(IbusEngine, ThePanelsButtonsPageAndAClickIsTheCandidatesTap) {
    // The test is IBus's panel now, whose page buttons and clicks reach the
    // engine of the focused context.
    IBusPanelService* panel = ibus_panel_service_new(ibus_bus_get_connection(ibus->bus()));
    ASSERT_NE(ibus_bus_request_name(ibus->bus(), IBUS_SERVICE_PANEL, 0), 0u);
    app->focusOut();
    app->focusIn();
    type("kai");
    ASSERT_GE(app->table.size(), 3u);
    std::vector<std::string> first = app->table;
    ibus_panel_service_page_down(panel);
    EXPECT_TRUE(app->waitUntil([&] { return app->table.size() >= 2 && app->table != first; }, 5s));
    std::vector<std::string> second = app->table;
    ibus_panel_service_page_up(panel);
    EXPECT_TRUE(app->waitUntil([&] { return app->table == first; }, 5s));
    ibus_panel_service_page_down(panel);
    EXPECT_TRUE(app->waitUntil([&] { return app->table == second; }, 5s));
    ASSERT_GE(second.size(), 2u);
    ibus_panel_service_candidate_clicked(panel, 1, 1, 0);
    EXPECT_TRUE(app->waitUntil([&] { return app->preedit == second[1]; }, 5s)) << app->preedit;
    EXPECT_TRUE(app->press(IBUS_KEY_Return));
    EXPECT_EQ(app->committed, second[1]);
    ibus_bus_release_name(ibus->bus(), IBUS_SERVICE_PANEL);
    ibus_object_destroy(IBUS_OBJECT(panel));
    g_object_unref(panel);
}

TEST_F(IbusEngine, OneHostPerDevice) {
    // The engine that IBus started holds the device: a second engine and
    // serve refuse, naming its pid, and change nothing there.
    type("ka");
    std::string holder = readText(device / "host.lock");
    while (!holder.empty() && holder.back() == '\n') holder.pop_back();
    ASSERT_FALSE(holder.empty());
    std::string refusal =
        "the device " + device.string() + " is in use by another host, pid " + holder;
    std::string output;
    EXPECT_EQ(runProgram({YOMIBO_IBUS_PATH, "--device", device}, &output), 1);
    EXPECT_NE(output.find("yomibo-ibus: " + refusal), std::string::npos) << output;
    EXPECT_EQ(runProgram({YOMIBO_SIP_PATH, "serve", "--device", device, "--port",
                          std::to_string(freePort())},
                         &output),
              1);
    EXPECT_NE(output.find("yomibo-sip: " + refusal), std::string::npos) << output;
    // The engine is unharmed.
    type("i");
    EXPECT_EQ(app->preedit, "かい");

    // And the other way round: an engine refuses a device that serve holds.
    fs::path served = folder / "served";
    fs::path log = folder / "serve.log";
    std::vector<std::string> arguments = {YOMIBO_SIP_PATH, "serve",  "--device",
                                          served.string(), "--port", std::to_string(freePort())};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t serve = -1;
    ASSERT_EQ(posix_spawn(&serve, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    bool listening = app->waitUntil(
        [&] { return readText(log).find("the handheld is at") != std::string::npos; }, 20s);
    EXPECT_TRUE(listening) << readText(log);
    if (listening) {
        EXPECT_EQ(runProgram({YOMIBO_IBUS_PATH, "--device", served}, &output), 1);
        EXPECT_NE(output.find("yomibo-ibus: the device " + served.string() +
                              " is in use by another host, pid " + std::to_string(serve)),
                  std::string::npos)
            << output;
    }
    kill(serve, SIGTERM);
    int status = 0;
    waitpid(serve, &status, 0);
}

TEST_F(IbusEngine, ADeviceTheEngineMakesGetsTheServedSettings) {
    fs::path fresh = folder / "fresh";
    std::string output;
    // No IBus at this address: the engine makes the device, then finds no daemon.
    std::string address = "IBUS_ADDRESS=unix:path=" + (folder / "no-such-socket").string();
    EXPECT_EQ(runProgram({"/usr/bin/env", address, YOMIBO_IBUS_PATH, "--device", fresh}, &output),
              1);
    EXPECT_NE(output.find("cannot connect to ibus-daemon"), std::string::npos) << output;
    std::string registry = readText(fresh / "registry.dat");
    for (const char* setting : SERVED_DEVICE_SETTINGS) {
        SCOPED_TRACE(setting);
        std::istringstream words(setting);
        std::string name, type;
        unsigned value = 0;
        words >> name >> type >> value;
        char expected[64];
        std::snprintf(expected, sizeof expected, "\"%s\"=4:%02X000000", name.c_str(), value);
        EXPECT_NE(registry.find(expected), std::string::npos) << registry;
    }
}

TEST_F(IbusEngine, IbusListsTheEngine) {
    std::string output;
    EXPECT_EQ(runProgram({"/usr/bin/ibus", "list-engine"}, &output), 0) << output;
    EXPECT_NE(output.find("yomibo - Yomibo"), std::string::npos) << output;
}

}  // namespace
