// GET /keys of the real `yomibo-sip serve` on a fresh device: the keys of the
// module's tables where they lie on the screen, and the strip's candidates as
// drawn, checked by tapping the points it gives.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "kctrl/kctrl.h"
#include "platform/utf.h"
#include "public/yomibo_public.h"

using namespace yomibo;

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A port the kernel has just found free.
int freePort() {
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(sock, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &size);
    close(sock);
    return ntohs(address.sin_port);
}

std::string utf8(const char* sjis) {
    WCHAR units[KEY_TEXT_SIZE + 1] = {};
    sjis2unicode(sjis, units, sizeof units);
    return ceUtf16ToUtf8(units);
}

class ServeKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/yomibo-serve-keys-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string port = std::to_string(freePort()), device = (root / "device").string();
        const char* argv[] = {YOMIBO_SIP_PATH, "serve",      "--device", device.c_str(),
                              "--port",        port.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&server, YOMIBO_SIP_PATH, &actions, nullptr, const_cast<char**>(argv),
                              environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // The server says where it listens once it does.
        std::string said;
        char chunk[256];
        ssize_t n;
        while (said.find('\n') == std::string::npos && (n = read(out[0], chunk, sizeof chunk)) > 0)
            said.append(chunk, static_cast<size_t>(n));
        close(out[0]);
        ASSERT_NE(said.find("http://127.0.0.1:" + port + "/"), std::string::npos) << said;
        client = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(port));
    }

    void TearDown() override {
        client.reset();
        if (server > 0) {
            kill(server, SIGTERM);
            int status = 0;
            waitpid(server, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        }
        fs::remove_all(root);
    }

    json get(const std::string& path) {
        auto answer = client->Get(path);
        EXPECT_TRUE(answer) << path;
        if (!answer) return json();
        EXPECT_EQ(answer->status, 200) << path << ": " << answer->body;
        return json::parse(answer->body);
    }

    json post(const std::string& path, const json& body = json::object()) {
        auto answer = client->Post(path, body.dump(), "application/json");
        EXPECT_TRUE(answer) << path;
        if (!answer) return json();
        EXPECT_EQ(answer->status, 200) << path << ": " << answer->body;
        return json::parse(answer->body);
    }

    // Pen down and up at a point that /keys gave; the state after it.
    json tap(const json& item) {
        post("/pen", {{"x", item["x"]}, {"y", item["y"]}, {"down", true}});
        return post("/pen", {{"x", item["x"]}, {"y", item["y"]}, {"down", false}});
    }

    json key(const json& keys, const std::string& label) {
        for (const json& k : keys["keys"])
            if (k["label"] == label && !k["covered"].get<bool>()) return k;
        ADD_FAILURE() << "no key " << label << " on " << keys["keyboard"];
        return json{{"x", 0}, {"y", 0}};
    }

    fs::path root;
    pid_t server = 0;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(ServeKeys, EachKeyboardIsItsTableWhereItLiesOnTheScreen) {
    const struct {
        const char* name;
        const KeyItem* table;
    } keyboards[] = {{"roma", romajiKeys},
                     {"kana", kanaKeys},
                     {"english", englishKeys},
                     {"english-shift", englishShiftKeys}};
    for (const auto& keyboard : keyboards) {
        SCOPED_TRACE(keyboard.name);
        json keys = get(std::string("/keys?keyboard=") + keyboard.name);
        EXPECT_EQ(keys["keyboard"], keyboard.name);
        ASSERT_EQ(keys["keys"].size(), static_cast<size_t>(countKeyItems(keyboard.table)));
        // Every keyboard fills the SIP window at the screen's bottom.
        const json& first = keys["keys"][0];
        int dx = first["left"].get<int>() - keyboard.table[0].left;
        int dy = first["top"].get<int>() - keyboard.table[0].top;
        EXPECT_LE(dx, 1);
        EXPECT_EQ(dy - dx, 240);
        for (size_t i = 0; i < keys["keys"].size(); ++i) {
            const KeyItem& item = keyboard.table[i];
            const json& k = keys["keys"][i];
            SCOPED_TRACE(k.dump());
            EXPECT_EQ(k["label"], utf8(item.label));
            EXPECT_EQ(k["value"], utf8(item.value));
            EXPECT_EQ(k["left"], item.left + dx);
            EXPECT_EQ(k["top"], item.top + dy);
            EXPECT_EQ(k["width"], item.width);
            EXPECT_EQ(k["height"], item.height);
            // The centre, rounded inwards, is inside the key as hit tests see it.
            EXPECT_GT(k["x"], k["left"]);
            EXPECT_LE(k["x"], k["left"].get<int>() + item.width);
            EXPECT_GT(k["y"], k["top"]);
            EXPECT_LE(k["y"], k["top"].get<int>() + item.height);
            // Only the visible keyboard (romaji on a device that serve made) can be covered.
            if (std::string(keyboard.name) != "roma") {
                EXPECT_FALSE(k["covered"].get<bool>());
            }
        }
        EXPECT_TRUE(keys["candidates"].empty());
    }
    EXPECT_EQ(get("/keys")["keyboard"], "roma");

    auto answer = client->Get("/keys?keyboard=qwerty");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->body, "unknown keyboard: qwerty\n");
}

TEST_F(ServeKeys, TheStripsCandidatesAreWherePickTapsThem) {
    EXPECT_EQ(post("/keyboard", {{"layout", "Kana"}})["keyboard"], "kana");
    json keys = get("/keys");
    ASSERT_EQ(keys["keyboard"], "kana");
    EXPECT_EQ(tap(key(keys, "あ"))["composition"]["reading"], "あ");

    keys = get("/keys");
    ASSERT_EQ(keys["candidates"].size(), 2u);
    EXPECT_EQ(keys["candidates"][0]["text"], "あ");
    EXPECT_EQ(keys["candidates"][1]["text"], "ア");
    int right = 19;
    for (const json& candidate : keys["candidates"]) {
        SCOPED_TRACE(candidate.dump());
        // In the strip, over the top of the keyboard, one after the other.
        EXPECT_GE(candidate["left"], right);
        EXPECT_GE(candidate["top"], 240);
        EXPECT_LE(candidate["top"].get<int>() + candidate["height"].get<int>(), 240 + 17);
        right = candidate["left"].get<int>() + candidate["width"].get<int>();
        EXPECT_GT(candidate["x"], candidate["left"]);
        EXPECT_LT(candidate["x"], right);
    }
    json picked = tap(keys["candidates"][1]);
    EXPECT_EQ(picked["composition"]["text"].get<std::string>().rfind("ア", 0), 0u) << picked.dump();
    EXPECT_EQ(picked["composition"]["reading"], "");
}

TEST_F(ServeKeys, TheKeysFollowTheKeyboardShown) {
    json kana = get("/keys");
    json english = tap(key(kana, "ENG"));
    EXPECT_EQ(english["keyboard"], "english");
    json keys = get("/keys");
    EXPECT_EQ(keys["keyboard"], "english");
    EXPECT_TRUE(keys["candidates"].empty());
    for (const json& k : keys["keys"]) EXPECT_FALSE(k["covered"].get<bool>()) << k.dump();
    EXPECT_EQ(tap(key(keys, "SFT"))["keyboard"], "english-shift");
    EXPECT_EQ(get("/keys")["keyboard"], "english-shift");
    EXPECT_EQ(tap(key(get("/keys"), "A"))["app"], "A");
    EXPECT_EQ(get("/keys")["keyboard"], "english");
}

// A device that serve makes starts on the romaji keyboard, learning on; the
// switch changes the keyboard at once and writes the setting, which the options
// dialog shows.
TEST_F(ServeKeys, TheKeyboardSwitchActsAtOnceAndKeepsTheDevice) {
    json keys = get("/keys");
    ASSERT_EQ(keys["keyboard"], "roma");
    tap(key(keys, "a"));
    EXPECT_EQ(tap(key(keys, "RET"))["app"], "");
    EXPECT_EQ(tap(key(keys, "RET"))["app"], "あ");
    json kana = post("/keyboard", {{"layout", "Kana"}});
    EXPECT_EQ(kana["keyboard"], "kana");
    EXPECT_EQ(kana["app"], "あ");
    EXPECT_EQ(get("/keys")["keyboard"], "kana");
    json dialog = post("/options")["dialog"];
    EXPECT_EQ(dialog["layout"], "Kana");
    EXPECT_EQ(dialog["learn"], true);
    // Not while the dialog is up: the module is inside it.
    auto refused = client->Post("/keyboard", R"({"layout":"Roma"})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->body, "the options dialog is open\n");
    post("/dialog", {{"command", "close"}});
    EXPECT_EQ(post("/keyboard", {{"layout", "Roma"}})["keyboard"], "roma");
    EXPECT_EQ(post("/select")["keyboard"], "roma");  // the setting stays
}

// Selecting again while composing: nothing of the old composition is left on
// the strip, and Esc has no reading to bring back, so it goes to the application.
TEST_F(ServeKeys, SelectingAgainWhileComposingStartsClean) {
    json keys = get("/keys");
    tap(key(keys, "k"));
    json composing = tap(key(keys, "a"));
    ASSERT_EQ(composing["composition"]["reading"], "か");
    ASSERT_FALSE(composing["strip"]["items"].empty());
    json again = post("/select");
    EXPECT_EQ(again["strip"]["items"], json::array());
    EXPECT_EQ(again["composition"]["visible"], false);
    json cancel = key(get("/keys"), "CAN");
    // A keyboard acts at pen down.
    json escaped = post("/pen", {{"x", cancel["x"]}, {"y", cancel["y"]}, {"down", true}});
    post("/pen", {{"x", cancel["x"]}, {"y", cancel["y"]}, {"down", false}});
    EXPECT_EQ(escaped["composition"]["visible"], false);
    EXPECT_EQ(escaped["composition"]["text"], "");
    EXPECT_EQ(escaped["calls"], json::array({"SendCharEvents(27,0x80,1,[0x80],[27])"}));
}

TEST_F(ServeKeys, TheStripCoversTheRomajiKeyboardsTopRow) {
    json keys = get("/keys");
    ASSERT_EQ(keys["keyboard"], "roma");
    // Under the strip: the digits and the first - and =; CAN and DEL beside it.
    std::multiset<std::string> covered;
    for (const json& k : keys["keys"])
        if (k["covered"].get<bool>()) covered.insert(k["label"]);
    EXPECT_EQ(covered, (std::multiset<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
                                                   "-", "="}));
    // The - that a pen reaches is the bottom row's.
    tap(key(keys, "k"));
    tap(key(keys, "a"));
    EXPECT_EQ(tap(key(keys, "-"))["composition"]["reading"], "かー");
}

// The handheld's own keyboard (the page's digits with nothing composed, which
// the strip's cover keeps from the digit row): the application gets the
// character, the input panel nothing, whatever it shows.
TEST_F(ServeKeys, TypingIntoTheApplicationGoesPastTheInputPanel) {
    get("/state");  // the selection's calls
    json typed = post("/app/type", {{"text", "7"}});
    EXPECT_EQ(typed["app"], "7");
    EXPECT_EQ(typed["calls"], json::array());
    EXPECT_EQ(typed["composition"]["visible"], false);
    json keys = get("/keys");
    tap(key(keys, "k"));
    json composing = tap(key(keys, "a"));
    ASSERT_EQ(composing["composition"]["reading"], "か");
    typed = post("/app/type", {{"text", "8"}});
    EXPECT_EQ(typed["app"], "78");
    EXPECT_EQ(typed["composition"], composing["composition"]);
    EXPECT_EQ(typed["strip"], composing["strip"]);
    auto refused = client->Post("/app/type", R"({"text":"78"})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->body, "\"text\" must be one printable ASCII character\n");
    // A modal dialog would have the key: none is typed while the options are up.
    post("/options");
    refused = client->Post("/app/type", R"({"text":"9"})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->body, "the options dialog is open\n");
    EXPECT_EQ(post("/dialog", {{"command", "close"}})["app"], "78");
}

}  // namespace
