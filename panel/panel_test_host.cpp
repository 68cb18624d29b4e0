#include "panel/panel_test_host.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "common/module_state.h"
#include "common/module_state_testing.h"
#include "composition/composition.h"
#include "controls/confirm_view.h"
#include "controls/key_field.h"
#include "controls/module_resources.h"
#include "dictionary/dict_file.h"
#include "dictionary/learning.h"
#include "kctrl/kctrl.h"
#include "platform/beep.h"
#include "platform/clipboard.h"
#include "platform/wince.h"
#include "prediction/candidates.h"
#include "prediction/prediction_state.h"
#include "prediction/search.h"
#include "public/yomibo_public.h"
#include "settings/settings.h"

namespace {

// The screen of the handheld and where its SIP window lies.
constexpr int SCREEN_WIDTH = 240;
constexpr int SCREEN_HEIGHT = 320;
constexpr int SIP_TOP = 172;

int instanceTag;
HINSTANCE testInstance() {
    return reinterpret_cast<HINSTANCE>(&instanceTag);
}

std::u16string toUnicode(const std::string& sjis) {
    WCHAR units[512];
    sjis2unicode(sjis.c_str(), units, sizeof units);
    return units;
}

void registerOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    ASSERT_NE(InitKanjiControls(testInstance()), 0);
    ceRegisterResources(testInstance(), moduleResources, moduleResourceCount);
    registerPanelClass(testInstance());
    registerConfirmViewClass(testInstance());
    registerKeyFieldClass(testInstance());
    WNDCLASSW sip{};
    sip.lpfnWndProc = DefWindowProcW;
    sip.hInstance = testInstance();
    sip.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    sip.lpszClassName = u"TESTSIP";
    RegisterClassW(&sip);
}

const KeyItem* tableOf(const InputPanel* panel, HWND keyboard) {
    if (keyboard == nullptr) return nullptr;
    if (keyboard == panel->romajiKeyboard) return romajiKeys;
    if (keyboard == panel->kanaKeyboard) return kanaKeys;
    if (keyboard == panel->englishKeyboard) return englishKeys;
    if (keyboard == panel->englishShiftKeyboard) return englishShiftKeys;
    return nullptr;
}

}  // namespace

std::string sj::pagingWord(int i) {
    // 山川日本語人月金土水空海花火: word i is kanji i and i + 1.
    static const char* const kanji[] = {"\x8E\x52", "\x90\xEC", "\x93\xFA", "\x96\x7B", "\x8C\xEA",
                                        "\x90\x6C", "\x8C\x8E", "\x8B\xE0", "\x93\x79", "\x90\x85",
                                        "\x8B\xF3", "\x8A\x43", "\x89\xD4", "\x89\xCE"};
    return std::string(kanji[i - 1]) + kanji[i];
}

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
    if (watched != nullptr) watchedVisible.push_back(IsWindowVisible(watched) != 0);
}

HRESULT RecordingCallback::SendVirtualKey(BYTE virtualKey, DWORD flags) {
    record({HostEvent::VIRTUAL_KEY, virtualKey, flags, {}, {}, {}});
    return S_OK;
}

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
    record({HostEvent::STRING, 0, 0, {}, {}, std::u16string(text, length)});
    return S_OK;
}

void PanelHost::SetUp() {
    registerOnce();
    root_ = std::make_unique<TempDeviceRoot>();
    ASSERT_TRUE(root_->ok());
    std::filesystem::create_directories(root_->host("Dic/phrase"));
    std::filesystem::create_directories(root_->host("Dic/word"));
    ASSERT_TRUE(ceCreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT));

    // What the module holds from its load, as a fresh load leaves it.
    resetModuleState();
    writableModuleState().moduleInstance = testInstance();
    writableModuleState().moduleFontHeight = GetFontH();
    settings.softKey = LAYOUT_ROMA;
    ceClearBeeps();
    setClipboard(u"");
    seedDictionary();
}

// Word lines are "reading word", phrase lines "context word reading"; the
// readings normalised (がっこう is stored as かつこう).
void PanelHost::seedDictionary() {
    using namespace sj;
    writeBucket("word", bucketOfKey(KA),
                std::string(KA) + N + SHI + " " + KANJI + "\r\n" + KA + TSU + KO + U + " " +
                    GAKKOU + "\r\n");
    writeBucket("word", bucketOfKey(KI),
                std::string(KI) + " " + KI_TREE + "\r\n" + KI + " " + KI_SPIRIT + "\r\n");
    std::string paging;
    for (int i = 1; i <= 12; ++i) paging += std::string(SA) + " " + pagingWord(i) + "\r\n";
    writeBucket("word", bucketOfKey(SA), paging);
    writeBucket("phrase", bucketOfKey(KANJI),
                std::string(KANJI) + " " + GAKKOU + " " + KA + TSU + KO + U + "\r\n");
}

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

void PanelHost::writeBucket(const char* stem, int bucket, const std::string& bytes) {
    char name[32];
    std::snprintf(name, sizeof name, "Dic/%s/%s%02X", stem, stem, bucket);
    std::ofstream(root_->host(name), std::ios::binary) << bytes;
}

std::string PanelHost::bucketBytes(const char* stem, int bucket) const {
    char name[32];
    std::snprintf(name, sizeof name, "Dic/%s/%s%02X", stem, stem, bucket);
    std::ifstream in(root_->host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int PanelHost::bucketOfKey(const char* key) {
    return bucketOf(key);
}

void PanelHost::start(int softKey) {
    settings.softKey = softKey;
    ASSERT_EQ(openDictionaries(), 0);
    sipWindow_ =
        CreateWindowExW(0, u"TESTSIP", u"SIP", WS_POPUP | WS_VISIBLE, 0, SIP_TOP, SCREEN_WIDTH,
                        SCREEN_HEIGHT - SIP_TOP, nullptr, nullptr, testInstance(), nullptr);
    ASSERT_NE(sipWindow_, nullptr);
    createPanel();
}

void PanelHost::createPanel(bool withCallback) {
    panelWindow_ =
        CreateWindowExW(0, PANEL_CLASS_NAME, u"Yomibo", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0,
                        panelLayout().panelWidth, panelLayout().panelHeight, sipWindow_, nullptr,
                        moduleState().moduleInstance, nullptr);
    ASSERT_NE(panelWindow_, nullptr);
    if (withCallback)
        SendMessageW(panelWindow_, PNM_SETCALLBACK, 0, reinterpret_cast<LPARAM>(&callback_));
    ceProcessPaint();
}

void PanelHost::destroyPanel() {
    ASSERT_NE(panelWindow_, nullptr);
    DestroyWindow(panelWindow_);
    panelWindow_ = nullptr;
    ceProcessPaint();
}

InputPanel* PanelHost::panel() const {
    return panelWindow_ ? reinterpret_cast<InputPanel*>(GetWindowLongW(panelWindow_, 0)) : nullptr;
}

void PanelHost::tap(const std::string& label, int occurrence) {
    InputPanel* p = panel();
    ASSERT_NE(p, nullptr);
    const KeyItem* table = tableOf(p, p->currentKeyboard);
    ASSERT_NE(table, nullptr) << "no keyboard shown";
    for (const KeyItem* key = table; key->width != 0; ++key) {
        if (label == key->label && occurrence-- == 0) {
            // Inside the key: its left and top edges belong to the keys before it.
            tapAt(p->currentKeyboard, key->left + (key->width + 1) / 2,
                  key->top + (key->height + 1) / 2);
            return;
        }
    }
    ADD_FAILURE() << "no key \"" << label << "\" on the keyboard shown";
}

void PanelHost::tapCandidate(int index) {
    InputPanel* p = panel();
    ASSERT_NE(p, nullptr);
    ASSERT_GE(index, 1);
    ASSERT_LE(index, predictionState().candidateList.candidateCount);
    const KeyItem& item = predictionState().candidateList.candidateItems[index - 1];
    tapAt(p->candidateStrip, item.left + (item.width + 1) / 2, item.top + (item.height + 1) / 2);
}

void PanelHost::tapAt(HWND window, int x, int y) {
    POINT point{x, y};
    ClientToScreen(window, &point);
    cePenDown(point.x, point.y);
    cePenUp(point.x, point.y);
    ceProcessPaint();
}

void PanelHost::command(int controlId, const char* label, const char* value) {
    KeyItem key{};
    key.width = 1;
    key.height = 1;
    std::strncpy(key.label, label, KEY_TEXT_SIZE - 1);
    std::strncpy(key.value, value, KEY_TEXT_SIZE - 1);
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
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    if (!text.empty()) {
        size_t bytes = (text.size() + (terminated ? 1 : 0)) * sizeof(WCHAR);
        HLOCAL block = LocalAlloc(LPTR, bytes);
        std::memcpy(block, text.data(), text.size() * sizeof(WCHAR));
        SetClipboardData(CF_UNICODETEXT, block);
    }
    CloseClipboard();
}
