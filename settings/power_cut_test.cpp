// An options save under a power cut: at every step of saveSettings, and once after
// it returned, the power goes (platform/test_power_cut.h); every device the model
// allows, once the registry is read again, holds the five values all old or all new,
// no registry.dat.new or .old, and after the return only the new ones. The save
// writes the registry file once.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "common/settings_writer.h"
#include "platform/registry.h"
#include "platform/test_device_root.h"
#include "platform/test_power_cut.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

// The registry's lock file holds no data; the first read makes it, unflushed.
const std::set<std::string> NO_DATA = {"registry.lock"};

using power_cut::Tree;

struct Save {
    const char* name;
    bool savedBefore;  // an earlier save left registry.dat
};

void PrintTo(const Save& s, std::ostream* os) {
    *os << s.name;
}

const Save SAVES[] = {
    {"a save over an earlier one", true},
    {"the first save", false},
};

void setOptions(int variant) {
    writableSettings() = SETTINGS_DEFAULTS;
    const char16_t* dir = variant == 0 ? u"\\Dic" : u"\\Storage Card\\Dic";
    std::memcpy(writableSettings().baseDir, dir, (std::char_traits<char16_t>::length(dir) + 1) * 2);
    writableSettings().softKey = variant == 0 ? 1 : 2;
    writableSettings().saveDic = variant;
    writableSettings().predict = 1 - variant;
    writableSettings().selColor = variant == 0 ? 0x00FFFFFF : 0x00C0FFC0;
}

class OptionsPowerCut : public ::testing::TestWithParam<Save> {
  protected:
    void TearDown() override { writableSettings() = SETTINGS_DEFAULTS; }
    TempDeviceRoot root;
};

TEST_P(OptionsPowerCut, FiveValuesAllOldOrAllNewAndTheFinishedSaveLasts) {
    ASSERT_TRUE(root.ok());
    if (GetParam().savedBefore) {
        setOptions(0);
        ASSERT_EQ(saveSettings(), ERROR_SUCCESS);
    }
    const Tree before = power_cut::readTree(root.path(), NO_DATA);
    setOptions(1);
    ASSERT_EQ(saveSettings(), ERROR_SUCCESS);
    const Tree after = power_cut::readTree(root.path(), NO_DATA);
    ASSERT_NE(before, after);
    power_cut::writeTree(root.path(), before);
    ceRegistryReload();

    power_cut::Counts counts = power_cut::everyPowerCut(
        root.path(), [] { setOptions(1); }, [] { saveSettings(); }, [] { ceRegistryReload(); },
        [&](const std::string& state, bool returned) {
            ceRegistryReload();
            writableSettings() = SETTINGS_DEFAULTS;
            loadSettings();  // reading the registry mends a cut-off write
            power_cut::expectWhollyOldOrNew(power_cut::readTree(state, NO_DATA), before, after,
                                            returned);
        });
    std::printf("%s: %d steps, %zu states (at most %zu at one step)\n", GetParam().name,
                counts.steps, counts.states, counts.mostAtOne);
    // One write of the file: the new file created, written, flushed, the old moved
    // aside, the new moved in, the folder flushed, the old deleted; and, on a device
    // without it yet, the registry's lock file made.
    EXPECT_LE(counts.steps, 8);
    ceRegistryReload();
}

INSTANTIATE_TEST_SUITE_P(Saves, OptionsPowerCut, testing::ValuesIn(SAVES));

}  // namespace

}  // namespace yomibo
