/*
 * Drives a real panel window for tests and records what it delivers to the host. SetUp builds a
 * temporary device root, a screen and seeded dictionary files; start then opens the dictionaries
 * and creates the SIP window and the panel, so bucket files written between the two are in place
 * when they open. Taps and commands go to the windows and repaint before returning. The results
 * are read back from module state, the panel record, the strip, the bucket files and the events
 * that RecordingCallback collected.
 */
#include "panel/panel_test_host.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "common/settings_writer.h"
#include "composition/composition.h"
#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "dictionary/dict_file.h"
#include "dictionary/learning.h"
#include "kctrl/kctrl.h"
#include "panel/panel_test_support.h"
#include "platform/beep.h"
#include "platform/clipboard.h"
#include "platform/wince.h"
#include "prediction/candidates.h"
#include "prediction/prediction_state.h"
#include "prediction/search.h"
#include "public/yomibo_public.h"
#include "settings/settings.h"

namespace yomibo {

namespace {

// The size passed is in bytes, 1024 for the 512 units. The result ends at the first zero unit.
std::u16string toUnicode(const std::string& sjis) {
    WCHAR units[512];
    sjis2unicode(sjis.c_str(), units, sizeof units);
    return units;
}

}  // namespace

std::string sj::pagingWord(int i) {
    return panel_test::pagingWord(i);
}

// Lets a failed comparison print an event as the host call it stands for. Text prints as
// hexadecimal units, and the stream is set back to decimal because the hex setting would otherwise
// stay for later numbers.
void PrintTo(const HostEvent& event, std::ostream* out) {
    switch (event.kind) {
        case HostEvent::VIRTUAL_KEY:
            *out << "SendVirtualKey(" << event.key << ", " << event.flags << ")";
            break;
        case HostEvent::CHAR_EVENTS:
            *out << "SendCharEvents(" << event.key << ", " << event.flags << ", "
                 << event.characters.size() << ", {";
            for (UINT s : event.shiftStates) *out << s << " ";
            *out << "}, {";
            for (UINT c : event.characters) *out << c << " ";
            *out << "})";
            break;
        case HostEvent::STRING: {
            *out << "SendString(";
            for (char16_t unit : event.text) *out << std::hex << "U+" << unsigned(unit) << " ";
            *out << std::dec << ")";
            break;
        }
    }
}

HostEvent sentVirtualKey(UINT key) {
    return {HostEvent::VIRTUAL_KEY, key, KEYEVENTF_SILENT, {}, {}, {}};
}
// The expected form of a single key event: one shift state, equal to the key flags, and one
// character. sentEnter() is thus VK_RETURN with character 13.
HostEvent sentCharEvent(UINT key, UINT character) {
    return {HostEvent::CHAR_EVENTS, key, KeyStateDownFlag, {KeyStateDownFlag}, {character}, {}};
}
HostEvent sentEnter() {
    return sentCharEvent(VK_RETURN, 13);
}
HostEvent sentEscape() {
    return sentCharEvent(VK_ESCAPE, 27);
}
HostEvent sentString(const std::string& sjis) {
    return {HostEvent::STRING, 0, 0, {}, {}, toUnicode(sjis)};
}

// Only IUnknown is answered; a request for another interface gets a null pointer and
// E_NOINTERFACE.
HRESULT RecordingCallback::QueryInterface(REFIID iid, void** object) {
    if (IsEqualIID(iid, IID_IUnknown)) {
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT RecordingCallback::SetImInfo(IMINFO*) {
    ++infoCount;
    return S_OK;
}

void RecordingCallback::record(HostEvent event) {
    events.push_back(std::move(event));
    // Visibility is sampled during the host call, because a window hidden only for the delivery
    // may be back once the tap returns. With watched set beforehand, a pending "\nab" gives two
    // events and so two entries.
    if (watched != nullptr) watchedVisible.push_back(IsWindowVisible(watched) != 0);
}

HRESULT RecordingCallback::SendVirtualKey(BYTE virtualKey, DWORD flags) {
    record({HostEvent::VIRTUAL_KEY, virtualKey, flags, {}, {}, {}});
    return S_OK;
}

// The arrays are copied, as the caller's need not outlive the call.
HRESULT RecordingCallback::SendCharEvents(UINT virtualKey, UINT keyFlags, UINT count,
                                          UINT* shiftStates, UINT* characters) {
    record({HostEvent::CHAR_EVENTS,
            virtualKey,
            keyFlags,
            std::vector<UINT>(shiftStates, shiftStates + count),
            std::vector<UINT>(characters, characters + count),
            {}});
    return S_OK;
}

HRESULT RecordingCallback::SendString(LPCWSTR text, DWORD length) {
    // Takes exactly length units, not up to a terminator, so a wrong length shows up in the
    // comparison.
    record({HostEvent::STRING, 0, 0, {}, {}, std::u16string(text, length)});
    return S_OK;
}

void PanelHost::SetUp() {
    ASSERT_TRUE(panel_test::attach());
    root_ = std::make_unique<TempDeviceRoot>();
    ASSERT_TRUE(root_->ok());
    std::filesystem::create_directories(root_->host("Dic/phrase"));
    std::filesystem::create_directories(root_->host("Dic/word"));
    ASSERT_TRUE(panel_test::createScreen());

    // What the module holds from its load, as a fresh load leaves it.
    panel_test::resetModule();
    writableSettings().softKey = LAYOUT_ROMA;
    ceClearBeeps();
    setClipboard(u"");
    seedDictionary();
}

void PanelHost::seedDictionary() {
    for (const panel_test::SeedBucket& seed : panel_test::seedBuckets())
        writeBucket(seed.stem, seed.bucket, seed.bytes);
}

// Also runs when SetUp stopped early or a test destroyed its panel, hence the null checks. The
// panel goes before the SIP window it was created on, and the dictionaries are closed before the
// root holding their files is released.
void PanelHost::TearDown() {
    if (panelWindow_ != nullptr) DestroyWindow(panelWindow_);
    if (sipWindow_ != nullptr) DestroyWindow(sipWindow_);
    panelWindow_ = sipWindow_ = nullptr;
    closeDictionaries();
    ceDestroyScreen();
    setClipboard(u"");
    ceClearBeeps();
    root_.reset();
}

// Replaces the whole file: bucket 10 of "word" becomes Dic/word/word0A. Binary mode keeps CR LF as
// given, and the temporary stream closes at the end of the statement, so the bytes are there for
// the next reader.
void PanelHost::writeBucket(const char* stem, int bucket, const std::string& bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "Dic/%s/%s%02X", stem, stem, bucket);
    std::ofstream(root_->host(name), std::ios::binary) << bytes;
}

// A bucket without a file reads as an empty string.
std::string PanelHost::bucketBytes(const char* stem, int bucket) const {
    char name[32];
    std::snprintf(name, sizeof name, "Dic/%s/%s%02X", stem, stem, bucket);
    std::ifstream in(root_->host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void PanelHost::writeDeviceFile(const char* relative, const std::string& bytes) {
    std::ofstream(root_->host(relative), std::ios::binary) << bytes;
}

int PanelHost::bucketOfKey(const char* key) {
    return bucketOf(key);
}

void PanelHost::start(int softKey) {
    writableSettings().softKey = softKey;
    ASSERT_EQ(openDictionaries(), 0);
    sipWindow_ = panel_test::createSipWindow();
    ASSERT_NE(sipWindow_, nullptr);
    createPanel();
}

// Needs the SIP window from start(). Without a callback the panel gets null, for tests of the
// undelivered case.
void PanelHost::createPanel(bool withCallback) {
    panelWindow_ = panel_test::createPanel(sipWindow_, withCallback ? &callback_ : nullptr);
    ASSERT_NE(panelWindow_, nullptr);
    ceProcessPaint();
}

void PanelHost::destroyPanel() {
    ASSERT_NE(panelWindow_, nullptr);
    DestroyWindow(panelWindow_);
    // Cleared so that TearDown does not destroy the window again. The SIP window and the open
    // dictionaries stay, so createPanel() may follow.
    panelWindow_ = nullptr;
    ceProcessPaint();
}

InputPanel* PanelHost::panel() const {
    return panel_test::panelOf(panelWindow_);
}

void PanelHost::tap(const std::string& label, int occurrence) {
    InputPanel* p = panel();
    ASSERT_NE(p, nullptr);
    const KeyItem* table = panel_test::shownTable(p);
    ASSERT_NE(table, nullptr) << "no keyboard shown";
    for (const KeyItem* key = table; key->width != 0; ++key) {
        // occurrence counts from 0 and drops only on a matching label: with 1, the first match
        // lowers it to 0 and the second is tapped. The table ends at the key of width 0.
        if (label == key->label && occurrence-- == 0) {
            panel_test::tapKey(p->currentKeyboard, *key);
            ceProcessPaint();
            return;
        }
    }
    ADD_FAILURE() << "no key \"" << label << "\" on the keyboard shown";
}

// index is 1-based like the strip's selection, so 2 taps candidateItems[1]. The range is checked
// before the item is read.
void PanelHost::tapCandidate(int index) {
    InputPanel* p = panel();
    ASSERT_NE(p, nullptr);
    ASSERT_GE(index, 1);
    ASSERT_LE(index, predictionState().candidateList.candidateCount);
    panel_test::tapKey(p->candidateStrip,
                       predictionState().candidateList.candidateItems[index - 1]);
    ceProcessPaint();
}

void PanelHost::tapAt(HWND window, int x, int y) {
    panel_test::tapAt(window, x, y);
    ceProcessPaint();
}

void PanelHost::command(int controlId, const char* label, const char* value) {
    // Zeroed first, so text cut at KEY_TEXT_SIZE - 1 bytes still ends in a zero.
    KeyItem key{};
    key.width = 1;
    key.height = 1;
    std::strncpy(key.label, label, KEY_TEXT_SIZE - 1);
    std::strncpy(key.value, value, KEY_TEXT_SIZE - 1);
    // SendMessageW returns only after the panel has handled the command, so passing a local key is
    // sound.
    SendMessageW(panelWindow_, WM_COMMAND, static_cast<WPARAM>(controlId),
                 reinterpret_cast<LPARAM>(&key));
    ceProcessPaint();
}

std::string PanelHost::readingText() const {
    return moduleState().reading;
}

std::string PanelHost::pending() const {
    InputPanel* p = panel();
    return p ? p->pendingText : "";
}

std::vector<std::string> PanelHost::candidates() const {
    std::vector<std::string> labels;
    labels.reserve(static_cast<size_t>(predictionState().candidateList.candidateCount));
    for (int i = 0; i < predictionState().candidateList.candidateCount; ++i)
        labels.push_back(predictionState().candidateList.candidateItems[i].label);
    return labels;
}

int PanelHost::selection() const {
    return static_cast<int>(SendMessageW(panel()->candidateStrip, KFM_GETSEL, 0, 0));
}

int PanelHost::shownKeyboard() const {
    InputPanel* p = panel();
    for (HWND keyboard :
         {p->romajiKeyboard, p->kanaKeyboard, p->englishKeyboard, p->englishShiftKeyboard})
        if (IsWindowVisible(keyboard)) return GetDlgCtrlID(keyboard);
    return 0;
}

bool PanelHost::confirmVisible() const {
    return IsWindowVisible(panel()->confirmWindow);
}

// Reads the view stored in the window's extra bytes, whether or not the window is visible;
// confirmVisible() tells that apart.
std::string PanelHost::confirmText() const {
    auto* view = reinterpret_cast<ConfirmView*>(GetWindowLongW(panel()->confirmWindow, 0));
    return view ? view->shownText : "";
}

std::string PanelHost::confirmReading() const {
    auto* view = reinterpret_cast<ConfirmView*>(GetWindowLongW(panel()->confirmWindow, 0));
    return view ? view->shownReading : "";
}

std::vector<UINT> PanelHost::beeps() const {
    std::vector<UINT> types;
    types.reserve(static_cast<size_t>(ceBeepCount()));
    for (int i = 0; i < ceBeepCount(); ++i) types.push_back(ceBeepType(i));
    return types;
}

void PanelHost::clearBeeps() {
    ceClearBeeps();
}

void PanelHost::setClipboard(const std::u16string& text, bool terminated) {
    ASSERT_TRUE(panel_test::setClipboard(text, terminated));
}

}  // namespace yomibo
