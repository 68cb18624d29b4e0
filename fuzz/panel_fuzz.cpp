// Tap, key and clipboard sequences into the input panel, on a panel window
// made as the input method makes it, over a small dictionary. Taps go through
// the key fields as a pen does; named and odd keys also come as WM_COMMAND
// with any label and value. Whatever the sequence, no text the host receives
// is broken, and every dictionary line stays whole Shift-JIS ended by CR LF.
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "common/sjis.h"
#include "composition/composition.h"
#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "controls/module_resources.h"
#include "dictionary/dict_file.h"
#include "dictionary/learning.h"
#include "fuzz/fuzz_support.h"
#include "kctrl/kctrl.h"
#include "panel/panel_test_support.h"
#include "panel/panel_window.h"
#include "platform/beep.h"
#include "platform/clipboard.h"
#include "platform/screen.h"
#include "platform/sip.h"
#include "platform/test_hooks.h"
#include "platform/wince.h"
#include "prediction/candidates.h"
#include "prediction/prediction_state.h"
#include "prediction/search.h"
#include "public/yomibo_public.h"
#include "settings/settings.h"

using namespace yomibo;

namespace {

using panel_test::SCREEN_WIDTH;
using panel_test::SIP_TOP;

// Checks each delivery: a string is never empty and holds no zero unit or
// lone surrogate.
class CheckingCallback : public panel_test::SilentCallback {
  public:
    HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE, DWORD flags) override {
        FUZZ_CHECK(flags == KEYEVENTF_SILENT);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendCharEvents(UINT, UINT, UINT count, UINT*, UINT*) override {
        FUZZ_CHECK(count == 1);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SendString(LPCWSTR text, DWORD length) override {
        FUZZ_CHECK(length > 0);
        for (DWORD i = 0; i < length; ++i) {
            FUZZ_CHECK(text[i] != 0);
            bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
            bool low = text[i] >= 0xDC00 && text[i] <= 0xDFFF;
            if (high) {
                FUZZ_CHECK(i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF);
                ++i;
            } else {
                FUZZ_CHECK(!low);
            }
        }
        return S_OK;
    }
};

CheckingCallback callback;
HWND sipWindow = nullptr;
HWND panelWindow = nullptr;
// The highlight colour the panel's fields and composition window were given;
// they get it at creation, and again only when the setting differs.
COLORREF givenColor = 0;

void setUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    useMemoryDevice();
    FUZZ_CHECK(panel_test::attach());
    FUZZ_CHECK(panel_test::createScreen());
    panel_test::resetModule();
    sipWindow = panel_test::createSipWindow();
    FUZZ_CHECK(sipWindow != nullptr);
}

std::string bucketFile(const char* stem, int bucket) {
    char name[32];
    std::snprintf(name, sizeof name, "\\Dic\\%s\\%s%02X", stem, stem, bucket);
    return name;
}

// A file's write time and size, which every write, move or delete changes (the
// device's clock only goes forward); present false when it is missing.
struct FileStamp {
    bool present = false;
    uint64_t time = 0;
    uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(devicePath(path).c_str(), GetFileExInfoStandard, &data)) return {};
    return {true,
            (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                data.ftLastWriteTime.dwLowDateTime,
            (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
}

// The panel tests' dictionary, bucket by bucket (every other bucket is an
// empty file), with each file's stamp as last written.
struct Bucket {
    std::string path;
    std::string bytes;
    FileStamp written;
};

std::vector<Bucket>& dictionaryBuckets() {
    static std::vector<Bucket> buckets = [] {
        std::vector<Bucket> all;
        for (const char* stem : {"word", "phrase"}) {
            for (int b = 0; b < DICT_BUCKETS; ++b) {
                Bucket bucket{bucketFile(stem, b), "", {}};
                for (const panel_test::SeedBucket& seed : panel_test::seedBuckets())
                    if (std::strcmp(seed.stem, stem) == 0 && seed.bucket == b)
                        bucket.bytes = seed.bytes;
                all.push_back(bucket);
            }
        }
        return all;
    }();
    return buckets;
}

void writeBucket(Bucket& bucket) {
    writeDeviceFile(bucket.path, bucket.bytes);
    bucket.written = stampOf(bucket.path);
}

void writeDictionary() {
    for (Bucket& bucket : dictionaryBuckets()) writeBucket(bucket);
}

// Whole lines of well-formed Shift-JIS, each ended by CR LF.
void checkBucket(const std::string& bytes) {
    FUZZ_CHECK(bytes.empty() || bytes.ends_with("\r\n"));
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find("\r\n", start);
        FUZZ_CHECK(end != std::string::npos);
        std::string line = bytes.substr(start, end - start);
        FUZZ_CHECK(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos);
        FUZZ_CHECK(isWellFormedSjis(line.c_str()));
        start = end + 2;
    }
}

// Each bucket an input changed is checked, when asked, and written back; the
// rest are as written.
void restoreChangedBuckets(bool check) {
    for (Bucket& bucket : dictionaryBuckets()) {
        if (stampOf(bucket.path) == bucket.written) continue;
        if (check) checkBucket(readDeviceFile(bucket.path));
        writeBucket(bucket);
    }
}

// Made and shown; drawn when the screen is next brought up to date.
void createPanel() {
    panelWindow = panel_test::createPanel(sipWindow, &callback);
    FUZZ_CHECK(panelWindow != nullptr);
    givenColor = settings.selColor;
    SendMessageW(panelWindow, PNM_SHOW, 1, 0);
}

void destroyPanel() {
    if (panelWindow != nullptr) DestroyWindow(panelWindow);
    panelWindow = nullptr;
}

InputPanel* panel() {
    return panel_test::panelOf(panelWindow);
}

// The panel as createPanel leaves it, without making it again: its record and
// its key fields as they are made, the keyboard the layout setting names, shown.
// Only what differs is drawn again: giving the same colour again would only
// make every brush again and draw every field whole.
void resetPanel() {
    InputPanel* p = panel();
    const bool recolour = settings.selColor != givenColor;
    std::memset(p->pendingText, 0, sizeof p->pendingText);
    p->outputForm = 0;
    p->shiftState = 0;
    for (HWND field : {p->candidateStrip, p->romajiKeyboard, p->kanaKeyboard, p->englishKeyboard,
                       p->englishShiftKeyboard}) {
        auto* state = reinterpret_cast<KeyField*>(GetWindowLongW(field, 0));
        state->pressedItem = nullptr;
        if (state->selectedIndex != 1) SendMessageW(field, KFM_SETSEL, 0, 1);
        if (recolour) SendMessageW(field, KFM_SETCOLOR, 0, settings.selColor);
        if (field != p->currentKeyboard && field != p->candidateStrip) ShowWindow(field, SW_HIDE);
    }
    SendMessageW(p->candidateStrip, KFM_SETITEMS, 0,
                 reinterpret_cast<LPARAM>(predictionState().candidateList.candidateItems));
    if (recolour) SendMessageW(p->confirmWindow, CFM_SETCOLOR, 0, settings.selColor);
    givenColor = settings.selColor;
    // As showInitialKeyboard chooses; hiding and showing the same one would draw it twice.
    HWND wanted = settings.softKey == LAYOUT_KANA   ? p->kanaKeyboard
                  : settings.softKey == LAYOUT_ROMA ? p->romajiKeyboard
                                                    : nullptr;
    if (wanted != p->currentKeyboard) showInitialKeyboard(p);
    SendMessageW(panelWindow, PNM_SHOW, 1, 0);
    ceProcessPaint();
}

void tapKey(uint8_t index) {
    const KeyItem* table = panel_test::shownTable(panel());
    if (table == nullptr) return;
    int count = 0;
    while (table[count].width != 0) ++count;
    panel_test::tapKey(panel()->currentKeyboard, table[index % count]);
}

// The named keys, so that a short input reaches them.
const char* const NAMED[] = {"RET", "MOD", "DEL", "CAN", "ALT", "PRV", "NXT", "UP",  "DWN", "LFT",
                             "RGT", "HAN", "ZEN", "KAT", "ENG", "JPN", "SFT", "CAP", "TAB"};
const int CONTROLS[] = {IDC_KBD_ROMA, IDC_KBD_KANA, IDC_KBD_ENGLISH, IDC_KBD_ENGLISH_SHIFT, 0};

void resetModule(uint8_t first) {
    panel_test::resetModule();
    writableSettings().softKey = first % 3;
    writableSettings().saveDic = (first >> 2) & 1;
    writableSettings().predict = (first >> 3) & 1;
    ceClearBeeps();
    panel_test::setClipboard(u"");
}

// What changes a file: while these counts stay, the dictionary is as written.
unsigned long long fileChanges() {
    return ceFileCallCount(CE_FAULT_WRITE | CE_FAULT_DELETE | CE_FAULT_MOVE);
}

}  // namespace

// The panel is made once and reset for each input; the dictionary is opened
// once, and written again only after an input changed it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUpOnce();
    static unsigned long long written = [] {
        writeDictionary();
        return fileChanges();
    }();
    FuzzInput input(data, size);
    resetModule(input.byte());
    if (fileChanges() != written) {
        restoreChangedBuckets(false);
        written = fileChanges();
    }
    // The first input opens the dictionaries as a host's select does: each
    // bucket mended or made. Every later one starts from those files (written
    // again when an input changed them) with the dictionaries closed, and the
    // buckets it looks up open on demand, as after any open.
    static const bool opened = openDictionaries() == 0;
    FUZZ_CHECK(opened);
    if (panelWindow == nullptr) {
        createPanel();
        ceProcessPaint();
        // The panel lives from input to input. It goes at exit before what it
        // uses, which is all made by now (atexit runs in reverse).
        static bool registered = std::atexit([] {
                                     if (panelWindow != nullptr) DestroyWindow(panelWindow);
                                 }) == 0;
        FUZZ_CHECK(registered);
    } else {
        resetPanel();
    }
    for (int step = 0; step < 400 && !input.exhausted(); ++step) {
        uint8_t op = input.byte();
        switch (op % 12) {
            case 0:
            case 1:
            case 2:
            case 3:
                tapKey(input.byte());
                break;
            case 4: {
                int count = predictionState().candidateList.candidateCount;
                if (count == 0) break;
                const KeyItem& item =
                    predictionState().candidateList.candidateItems[input.byte() % count];
                panel_test::tapKey(panel()->candidateStrip, item);
                break;
            }
            case 5: {
                KeyItem key{};
                key.width = key.height = 1;
                std::strcpy(key.label, NAMED[input.byte() % std::size(NAMED)]);
                SendMessageW(panelWindow, WM_COMMAND, CONTROLS[input.byte() % std::size(CONTROLS)],
                             reinterpret_cast<LPARAM>(&key));
                break;
            }
            case 6: {
                // Any label and value from a keyboard, as no table holds them.
                KeyItem key{};
                key.width = key.height = 1;
                int control = CONTROLS[input.byte() % std::size(CONTROLS)];
                std::string label = input.text(KEY_TEXT_SIZE - 1);
                std::string value = input.text(KEY_TEXT_SIZE - 1);
                std::strncpy(key.label, label.c_str(), KEY_TEXT_SIZE - 1);
                std::strncpy(key.value, value.c_str(), KEY_TEXT_SIZE - 1);
                SendMessageW(panelWindow, WM_COMMAND, control, reinterpret_cast<LPARAM>(&key));
                break;
            }
            case 7: {
                std::string bytes = input.text(255);
                std::u16string text;
                for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                  static_cast<uint8_t>(bytes[i + 1]) << 8);
                panel_test::setClipboard(text, false);
                break;
            }
            case 8: {
                int x = input.byte() % SCREEN_WIDTH, y = SIP_TOP + input.byte() % 150;
                cePenDown(x, y);
                if (op & 0x80) cePenMove(input.byte() % SCREEN_WIDTH, y);
                cePenUp(input.byte() % SCREEN_WIDTH, SIP_TOP + input.byte() % 150);
                break;
            }
            case 9:
                // What the options dialog may change while the panel is up.
                writableSettings().softKey = input.byte() % 3;
                writableSettings().saveDic = input.byte() & 1;
                break;
            case 10:
                // Deselect and select again, in one go as a queue holds them:
                // the panel made again is drawn once.
                destroyPanel();
                createPanel();
                break;
            case 11:
                SendMessageW(panelWindow, PNM_SHOW, input.byte() & 1, 0);
                // Showing or hiding is drawn before anything else comes.
                ceProcessPaint();
                break;
        }
        // As a message loop paints only when its queue is empty, a burst of
        // taps is drawn once: the screen is brought up to date every sixteen
        // steps and at the end, which still draws every state the strip
        // reaches for long (painting took most of a run).
        if (step % 16 == 15) ceProcessPaint();
        FUZZ_CHECK(std::strlen(moduleState().reading) < READING_SIZE);
        FUZZ_CHECK(std::strlen(panel()->pendingText) < PENDING_TEXT_SIZE);
    }
    ceProcessPaint();
    closeDictionaries();
    // What the input left is undone here, not at the next input, so that its
    // allocations and frees balance and libFuzzer does not run it again to look
    // for a leak (a tenth of each run): the dictionary as it was, no clipboard
    // data, no beeps.
    if (fileChanges() != written) {
        restoreChangedBuckets(true);
        written = fileChanges();
    }
    panel_test::setClipboard(u"");
    ceClearBeeps();
    return 0;
}
