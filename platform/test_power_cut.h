// For tests: power cuts at every step of an operation (ceArmPowerCut), each in a
// child process, and every device state the model allows handed to a check.
//
// The number of states is bounded by the operation, not sampled: at each step the
// model writes every distinct state (the unflushed entry changes that keep each
// name's order, times each reachable file's unflushed data absent or present), so an
// operation with few unflushed changes at a time has few states at every step.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/test_hooks.h"

namespace power_cut {

// Every file and folder below a root: path ("Dic/word/word0A"; folders end in "/")
// to its bytes.
using Tree = std::map<std::string, std::string>;

// Files that hold no data (a lock file) are left out by name: whether their
// creation lasts does not matter.
inline Tree readTree(const std::string& root, const std::set<std::string>& noData = {}) {
    Tree tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = std::filesystem::relative(entry.path(), root).string();
        if (noData.count(path) != 0) continue;
        if (entry.is_directory()) {
            tree[path + "/"];
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[path] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

// Makes the root hold exactly the tree.
inline void writeTree(const std::string& root, const Tree& tree) {
    for (const auto& entry : std::filesystem::directory_iterator(root))
        std::filesystem::remove_all(entry.path());
    for (const auto& [path, bytes] : tree) {
        if (path.back() == '/') {
            std::filesystem::create_directories(root + "/" + path);
        } else {
            std::ofstream(root + "/" + path, std::ios::binary) << bytes;
        }
    }
}

// What a device after the cut may hold: every path of `before` and `after` wholly as
// in one of them (absent where it is absent), and nothing else. `returned`: the cut
// came after the operation returned, so only `after` will do.
inline void expectWhollyOldOrNew(const Tree& now, const Tree& before, const Tree& after,
                                 bool returned) {
    if (returned) {
        EXPECT_TRUE(now == after) << "the finished operation did not last";
    }
    for (const auto& [path, bytes] : now) {
        EXPECT_TRUE(before.count(path) != 0 || after.count(path) != 0) << "stray " << path;
    }
    for (const Tree* side : {&before, &after}) {
        for (const auto& entry : *side) {
            const std::string& path = entry.first;
            auto in = [&](const Tree& t) {
                auto it = t.find(path);
                return it == t.end() ? std::string("(absent)") : "=" + it->second;
            };
            const std::string state = in(now);
            EXPECT_TRUE(state == in(before) || state == in(after))
                << path << " is neither old nor new (" << state.size() << " bytes)";
        }
    }
}

constexpr int CUT_EXIT = 76;

struct Counts {
    int steps = 0;         // calls of the operation that may change the device
    size_t states = 0;     // states checked, over every step
    size_t mostAtOne = 0;  // the most at one step
};

// Runs `op` once (after `prepare`, then `finish`) on the device root `root` to count
// its steps and learn its result, puts the device back, then for every step n and once
// after the operation returned cuts the power in a child (prepare; op, cut at step n)
// and calls check(stateRoot, returned) for each state, with the device root at that
// state; the root is set back to `root` after.
inline Counts everyPowerCut(const std::string& root, const std::function<void()>& prepare,
                            const std::function<void()>& op, const std::function<void()>& finish,
                            const std::function<void(const std::string&, bool)>& check) {
    Counts counts;
    const Tree before = readTree(root);
    prepare();
    const unsigned long long start = ceDeviceChangeCount();
    op();
    counts.steps = static_cast<int>(ceDeviceChangeCount() - start);
    finish();
    writeTree(root, before);
    const std::string states = root + ".states";
    for (int n = 1; n <= counts.steps + 1; ++n) {
        SCOPED_TRACE("power cut at step " + std::to_string(n) + " of " +
                     std::to_string(counts.steps));
        std::filesystem::remove_all(states);
        std::filesystem::create_directories(states);
        pid_t child = fork();
        if (child == 0) {
            prepare();
            ceArmPowerCut(n <= counts.steps ? n : 0, states.c_str(), CUT_EXIT);
            op();
            cePowerCutNow();
            _exit(1);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == CUT_EXIT)
            << "the child did not end at the cut (status " << status << ")";
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(states))
            found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        EXPECT_FALSE(found.empty());
        counts.states += found.size();
        counts.mostAtOne = std::max(counts.mostAtOne, found.size());
        for (const std::string& state : found) {
            SCOPED_TRACE("state " + state);
            ceSetDeviceRoot(state.c_str());
            check(state, n > counts.steps);
        }
        ceSetDeviceRoot(root.c_str());
        writeTree(root, before);
    }
    std::filesystem::remove_all(states);
    return counts;
}

}  // namespace power_cut
