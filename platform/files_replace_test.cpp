// The replacement of a file and its mending (files_replace.h): under a power cut at
// each of its steps every device the model allows, once mended, holds the file wholly
// old or wholly new and nothing beside it, and the mending cut at each of its own
// steps comes to the same; each combination of X, X.new and X.old mended by each
// rule; and a failed step tells whether the new content is in place.
#include "platform/files_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/test_device_root.h"
#include "platform/test_hooks.h"
#include "platform/test_power_cut.h"

namespace {

using power_cut::Tree;

bool hasLeftovers(const Tree& tree) {
    for (const auto& entry : tree)
        if (entry.first.ends_with(".new") || entry.first.ends_with(".old")) return true;
    return false;
}

struct Replacement {
    const char* name;
    Tree before;           // the device, durable, before the replacement
    const char16_t* path;  // the file replaced
    const char* file;      // its host path
    CeRecoverRule rule;
};

void PrintTo(const Replacement& r, std::ostream* os) {
    *os << r.name;
}

const Replacement REPLACEMENTS[] = {
    {"a file at the root", {{"a", "old"}}, u"\\a", "a", CE_RECOVER_TAKE_LONE_NEW},
    {"a file in a folder",
     {{"Dic/", ""}, {"Dic/a", "old"}, {"Dic/b", "other"}},
     u"\\Dic\\a",
     "Dic/a",
     CE_RECOVER_TAKE_LONE_NEW},
    {"a file beside a stale X.old",
     {{"a", "old"}, {"a.old", "stale"}},
     u"\\a",
     "a",
     CE_RECOVER_TAKE_LONE_NEW},
    {"the first write, with nothing to move aside",
     {{"b", "other"}},
     u"\\a",
     "a",
     CE_RECOVER_DROP_LONE_NEW},
};

class ReplacementPowerCut : public testing::TestWithParam<Replacement> {
  protected:
    void replace() const {
        WCHAR newPath[MAX_PATH];
        const std::string content = "the new content";
        ASSERT_TRUE(ceReplacementPath(GetParam().path, newPath));
        ASSERT_TRUE(ceWriteReplacement(newPath, content.data(), content.size()));
        ASSERT_TRUE(ceReplaceFile(GetParam().path, newPath, nullptr));
    }
    void mend() const { ceRecoverReplacement(GetParam().path, GetParam().rule); }

    TempDeviceRoot root;
};

TEST_P(ReplacementPowerCut, WhollyOldOrWhollyNewOnceMendedAndTheMendingCutComesToTheSame) {
    ASSERT_TRUE(root.ok());
    power_cut::writeTree(root.path(), GetParam().before);
    replace();
    const Tree after = power_cut::readTree(root.path());
    EXPECT_FALSE(hasLeftovers(after));
    EXPECT_EQ(after.at(GetParam().file), "the new content");
    power_cut::writeTree(root.path(), GetParam().before);
    // Before, a stale X.old counts as old; afterwards nothing may lie beside X.
    Tree before = GetParam().before;
    before.erase(std::string(GetParam().file) + ".old");

    std::set<Tree> leftovers;
    power_cut::everyPowerCut(
        root.path(), [] {}, [&] { replace(); }, [] {},
        [&](const std::string& state, bool returned) {
            const Tree cut = power_cut::readTree(state);
            if (hasLeftovers(cut)) leftovers.insert(cut);
            mend();
            const Tree mended = power_cut::readTree(state);
            EXPECT_FALSE(hasLeftovers(mended));
            power_cut::expectWhollyOldOrNew(mended, before, after, returned);
        });
    EXPECT_FALSE(leftovers.empty());

    for (const Tree& cut : leftovers) {
        power_cut::writeTree(root.path(), cut);
        mend();
        const Tree mended = power_cut::readTree(root.path());
        power_cut::writeTree(root.path(), cut);
        power_cut::everyPowerCut(
            root.path(), [] {}, [&] { mend(); }, [] {},
            [&](const std::string& state, bool) {
                mend();
                EXPECT_TRUE(power_cut::readTree(state) == mended);
            });
    }
}

INSTANTIATE_TEST_SUITE_P(Replacements, ReplacementPowerCut, testing::ValuesIn(REPLACEMENTS));

// Every combination of X, X.new and X.old, by each rule: the two differ only in a
// lone X.new, which one takes (X was durable before) and the other drops (a first
// write cut off).
TEST(ReplacementMending, EachCombinationComesOutWholeByEachRule) {
    struct Case {
        const char* name;
        const char* file;  // content of X, X.new, X.old; null: absent
        const char* fileNew;
        const char* fileOld;
        const char* taken;    // X after CE_RECOVER_TAKE_LONE_NEW; null: absent
        const char* dropped;  // X after CE_RECOVER_DROP_LONE_NEW
    };
    const Case cases[] = {
        {"nothing", nullptr, nullptr, nullptr, nullptr, nullptr},
        {"the file alone", "x", nullptr, nullptr, "x", "x"},
        {"a new file beside it", "x", "n", nullptr, "x", "x"},
        {"the old file beside it", "x", nullptr, "o", "x", "x"},
        {"both beside it", "x", "n", "o", "x", "x"},
        {"moved aside, the new file complete", nullptr, "n", "o", "n", "n"},
        {"moved aside, the new file's create lost", nullptr, nullptr, "o", "o", "o"},
        {"a lone new file", nullptr, "n", nullptr, "n", nullptr},
    };
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    for (const Case& c : cases) {
        for (CeRecoverRule rule : {CE_RECOVER_TAKE_LONE_NEW, CE_RECOVER_DROP_LONE_NEW}) {
            SCOPED_TRACE(std::string(c.name) +
                         (rule == CE_RECOVER_TAKE_LONE_NEW ? ", taking" : ", dropping"));
            Tree tree;
            if (c.file) tree["a"] = c.file;
            if (c.fileNew) tree["a.new"] = c.fileNew;
            if (c.fileOld) tree["a.old"] = c.fileOld;
            power_cut::writeTree(root.path(), tree);
            ceRecoverReplacement(u"\\a", rule);
            Tree expected;
            const char* kept = rule == CE_RECOVER_TAKE_LONE_NEW ? c.taken : c.dropped;
            if (kept) expected["a"] = kept;
            EXPECT_EQ(power_cut::readTree(root.path()), expected);
        }
    }
}

// A failed move leaves X as it was and no new file; a failed folder flush leaves the
// new content in place, and says so.
TEST(ReplacementFaults, AFailedStepTellsWhetherTheNewContentIsInPlace) {
    struct Case {
        const char* name;
        int op;
        int nth;
        BOOL placed;
        const char* file;  // X afterwards
    };
    const Case cases[] = {
        {"the move aside fails", CE_FAULT_MOVE, 1, FALSE, "old"},
        {"the move in fails", CE_FAULT_MOVE, 2, FALSE, "old"},
        {"the folder flush fails", CE_FAULT_FLUSH, 1, TRUE, "new"},
    };
    TempDeviceRoot root;
    ASSERT_TRUE(root.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        power_cut::writeTree(root.path(), {{"a", "old"}});
        ASSERT_TRUE(ceWriteReplacement(u"\\a.new", "new", 3));
        ceInjectFileFault(c.op, c.nth, -1);
        BOOL placed = !c.placed;
        EXPECT_FALSE(ceReplaceFile(u"\\a", u"\\a.new", &placed));
        ceClearFileFaults();
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(power_cut::readTree(root.path()), (Tree{{"a", c.file}}));
    }
}

}  // namespace
