// yomibo-dict beside a running handheld: the host commits new words (each one
// a rewrite of a large bucket) while the tool adds and forgets words of that
// same bucket in a loop. Afterwards every commit, every add and every forget
// must be in the files, and `check` must find nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Romaji and hiragana (UTF-8) of the syllables that build the readings.
struct Syllable {
    const char* roma;
    const char* kana;
};
constexpr Syllable SYLLABLES[] = {
    {"ka", "か"}, {"ki", "き"}, {"ku", "く"}, {"ke", "け"}, {"ko", "こ"}, {"sa", "さ"},
    {"su", "す"}, {"se", "せ"}, {"so", "そ"}, {"ta", "た"}, {"te", "て"}, {"to", "と"},
    {"na", "な"}, {"ni", "に"}, {"nu", "ぬ"}, {"ne", "ね"}, {"no", "の"}, {"ha", "は"},
    {"he", "へ"}, {"ho", "ほ"}, {"ma", "ま"}, {"mi", "み"}, {"mu", "む"}, {"me", "め"},
    {"mo", "も"}, {"ra", "ら"}, {"ri", "り"}, {"ru", "る"}, {"re", "れ"}, {"ro", "ろ"},
};
constexpr int SYLLABLE_COUNT = sizeof SYLLABLES / sizeof SYLLABLES[0];

// The host's commits: か and three syllables (never ん), typed and taken as they are.
constexpr int COMMITS = 40;
// The filler of the shared bucket word09, so that every rewrite takes a while.
constexpr int FILLER_LINES = 20000;
// The tool edits for this long at most (the host then commits the rest alone),
// and however slow the machine, the host is stopped at HOST_LIMIT.
constexpr auto TOOL_WINDOW = std::chrono::seconds(8);
constexpr auto HOST_LIMIT = std::chrono::seconds(25);

std::string commitKana(int j, std::string* roma) {
    std::string kana = "か";
    *roma = "ka";
    for (int digit = 0, rest = j; digit < 3; ++digit, rest /= SYLLABLE_COUNT) {
        kana += SYLLABLES[rest % SYLLABLE_COUNT].kana;
        *roma += SYLLABLES[rest % SYLLABLE_COUNT].roma;
    }
    return kana;
}

// The tool's words: かん and two syllables, so never one of the host's.
std::string toolReading(int i) {
    return std::string("かん") + SYLLABLES[i / SYLLABLE_COUNT % SYLLABLE_COUNT].kana +
           SYLLABLES[i % SYLLABLE_COUNT].kana;
}
std::string toolWord(int i) {
    return "語" + std::to_string(i);
}

pid_t spawn(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program to its end; its exit status, its output in *output.
int run(const std::vector<std::string>& arguments, const fs::path& scratch, std::string* output) {
    pid_t pid = spawn(arguments, scratch.string());
    int status = pid < 0 ? -1 : waitFor(pid);
    *output = readText(scratch);
    return status;
}

class BesideHost : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/yomibo-beside-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        device = work / "device";
        fs::create_directories(device / "Dic" / "phrase");
        fs::create_directories(device / "Dic" / "word");
        // か (0x82 0xA9) and two further hiragana (0x82 0x9F..0xF1): all in word09.
        std::string filler;
        for (int k = 0; k < FILLER_LINES; ++k) {
            filler += "\x82\xA9";
            filler += static_cast<char>(0x82);
            filler += static_cast<char>(0x9F + k % 80);
            filler += static_cast<char>(0x82);
            filler += static_cast<char>(0x9F + k / 80 % 80);
            filler += " f" + std::to_string(k) + "\r\n";
        }
        std::ofstream(device / "Dic" / "word" / "word09", std::ios::binary) << filler;
    }
    void TearDown() override { fs::remove_all(work); }

    std::vector<std::string> tool(std::initializer_list<std::string> rest) const {
        std::vector<std::string> arguments{YOMIBO_DICT_PATH};
        arguments.insert(arguments.end(), rest);
        arguments.push_back("--device");
        arguments.push_back(device.string());
        return arguments;
    }

    fs::path work, device;
};

TEST_F(BesideHost, NoUpdateIsLostInEitherDirection) {
    // A host round commits COMMITS words; on a machine where the host is fast
    // beside the tool, further rounds (new words) run until the tool has made
    // MIN_TOOL_EDITS edits while a host was committing.
    constexpr int MIN_TOOL_EDITS = 5, MAX_ROUNDS = 6;
    std::vector<std::string> committed;
    auto startHost = [&](int round) {
        std::string script = round == 0 ? "reg SoftKey dword 2; reg SaveDic dword 1; " : "";
        script += "select; register; show\n";
        for (int j = 0; j < COMMITS; ++j) {
            std::string roma;
            committed.push_back(commitKana((round * COMMITS + j) * 7 + 1, &roma));
            script += "type " + roma + "; pick 1; tap RET\n";
        }
        std::ofstream(work / "commits.script") << script;
        return spawn({YOMIBO_SIP_PATH, "--manual", "--device", device.string(),
                      (work / "commits.script").string()},
                     (work / "host.out").string());
    };
    int round = 0;
    pid_t host = startHost(round);
    ASSERT_GT(host, 0);

    // Add word i; once word i is in, forget word i - 1 when i - 1 is even.
    const auto started = std::chrono::steady_clock::now();
    int added = 0, lostAdds = 0;
    int hostStatus = -1;
    std::string output;
    for (;;) {
        int status = 0;
        if (waitpid(host, &status, WNOHANG) == host) {
            hostStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (hostStatus != 0 || added >= MIN_TOOL_EDITS || ++round == MAX_ROUNDS) break;
            host = startHost(round);
            ASSERT_GT(host, 0);
            continue;
        }
        const auto elapsed = std::chrono::steady_clock::now() - started;
        if (elapsed > HOST_LIMIT) {
            kill(host, SIGKILL);
            waitFor(host);
            FAIL() << "the host did not finish its commits within the limit";
        }
        if (elapsed > TOOL_WINDOW) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        EXPECT_EQ(
            run(tool({"add", toolReading(added), toolWord(added)}), work / "tool.out", &output), 0)
            << output;
        // Forgetting finds nothing when the add was undone meanwhile.
        if (added > 0 && (added - 1) % 2 == 0 &&
            run(tool({"forget", toolReading(added - 1), toolWord(added - 1)}), work / "tool.out",
                &output) != 0) {
            ++lostAdds;
            ADD_FAILURE() << output;
        }
        ++added;
    }
    ASSERT_EQ(hostStatus, 0) << readText(work / "host.out");
    // The race must have run: the tool edited the bucket all through the commits.
    EXPECT_GE(added, MIN_TOOL_EDITS);

    ASSERT_EQ(run(tool({"export", (work / "export.txt").string()}), work / "tool.out", &output), 0)
        << output;
    std::set<std::string> lines;
    std::istringstream exported(readText(work / "export.txt"));
    for (std::string line; std::getline(exported, line);) lines.insert(line);
    int lostCommits = 0, undoneForgets = 0;
    for (const std::string& kana : committed) {
        if (lines.count(kana + " " + kana) == 0) {
            ++lostCommits;
            ADD_FAILURE() << "commit lost: " << kana;
        }
    }
    for (int i = 0; i < added; ++i) {
        const bool forgotten = i % 2 == 0 && i + 1 < added;
        const bool present = lines.count(toolReading(i) + " " + toolWord(i)) != 0;
        if (forgotten && present) {
            ++undoneForgets;
            ADD_FAILURE() << "forget undone: " << toolReading(i) << " " << toolWord(i);
        } else if (!forgotten && !present) {
            ++lostAdds;
            ADD_FAILURE() << "add lost: " << toolReading(i) << " " << toolWord(i);
        }
    }
    RecordProperty("tool_edits", added);
    std::printf("%zu commits, %d tool adds: %d commits lost, %d adds lost, %d forgets undone\n",
                committed.size(), added, lostCommits, lostAdds, undoneForgets);
    EXPECT_EQ(run(tool({"check"}), work / "tool.out", &output), 0) << output;
}

}  // namespace
