// Test host for the input panel: a screen and a device root with dictionary
// folders, the three window classes and the module's pictures, open
// dictionaries, a SIP window with the panel as its child, and a recording
// IIMCallback. Keys are tapped at their table positions through the
// platform's pen input, so every tap takes the path a real one takes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "panel/panel_window.h"
#include "platform/sip.h"
#include "platform/test_device_root.h"
#include "public/yomibo_public.h"

namespace yomibo {

// Shift-JIS texts used by the panel tests (UTF-8 in the comments).
namespace sj {
constexpr const char* A = "\x82\xA0";               // あ
constexpr const char* KA = "\x82\xA9";              // か
constexpr const char* GA = "\x82\xAA";              // が
constexpr const char* KI = "\x82\xAB";              // き
constexpr const char* KO = "\x82\xB1";              // こ
constexpr const char* SA = "\x82\xB3";              // さ
constexpr const char* SHI = "\x82\xB5";             // し
constexpr const char* TSU = "\x82\xC2";             // つ
constexpr const char* XTSU = "\x82\xC1";            // っ
constexpr const char* U = "\x82\xA4";               // う
constexpr const char* N = "\x82\xF1";               // ん
constexpr const char* JI = "\x82\xB6";              // じ
constexpr const char* KATA_KA = "\x83\x4A";         // カ
constexpr const char* KATA_SA = "\x83\x54";         // サ
constexpr const char* KAN = "\x8A\xBF";             // 漢
constexpr const char* ZI = "\x8E\x9A";              // 字
constexpr const char* GAKU = "\x8A\x77";            // 学
constexpr const char* KOU = "\x8D\x5A";             // 校
constexpr const char* KI_TREE = "\x96\xD8";         // 木
constexpr const char* KI_SPIRIT = "\x8B\x43";       // 気
constexpr const char* FULL_SPACE = "\x81\x40";      // 　 (U+3000)
constexpr const char* KANJI = "\x8A\xBF\x8E\x9A";   // 漢字, reading かんし
constexpr const char* GAKKOU = "\x8A\x77\x8D\x5A";  // 学校, reading かつこう
// Twelve two-kanji words with the reading さ, for paging.
std::string pagingWord(int i);  // 1..12
}  // namespace sj

// One call the panel made on the host's callback.
struct HostEvent {
    enum Kind { VIRTUAL_KEY, CHAR_EVENTS, STRING } kind;
    UINT key = 0;    // virtual key
    UINT flags = 0;  // SendVirtualKey flags or SendCharEvents key flags
    std::vector<UINT> shiftStates;
    std::vector<UINT> characters;
    std::u16string text;  // SendString

    bool operator==(const HostEvent&) const = default;
};
void PrintTo(const HostEvent& event, std::ostream* out);

HostEvent sentVirtualKey(UINT key);                 // flags KEYEVENTF_SILENT
HostEvent sentCharEvent(UINT key, UINT character);  // key flags and shift KeyStateDownFlag
HostEvent sentEnter();
HostEvent sentEscape();
HostEvent sentString(const std::string& sjis);

class RecordingCallback : public IIMCallback {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetImInfo(IMINFO* info) override;
    HRESULT STDMETHODCALLTYPE SendVirtualKey(BYTE virtualKey, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SendCharEvents(UINT virtualKey, UINT keyFlags, UINT count,
                                             UINT* shiftStates, UINT* characters) override;
    HRESULT STDMETHODCALLTYPE SendString(LPCWSTR text, DWORD length) override;

    std::vector<HostEvent> events;
    int infoCount = 0;
    // When set: whether this window was visible at each delivery.
    HWND watched = nullptr;
    std::vector<bool> watchedVisible;

  private:
    void record(HostEvent event);
};

class PanelHost : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

  public:
    // The dictionaries every test starts with (see seedDictionary in the source).
    void seedDictionary();
    // Writes a dictionary bucket file ("phrase" or "word"); before start().
    void writeBucket(const char* stem, int bucket, const std::string& bytes);
    std::string bucketBytes(const char* stem, int bucket) const;
    // Writes a file below the device root ("Dic/model.dat").
    void writeDeviceFile(const char* relative, const std::string& bytes);
    // Bucket of a Shift-JIS key, as the dictionaries choose it.
    static int bucketOfKey(const char* key);

    // Opens the dictionaries and creates the SIP window and a panel with the
    // recording callback registered.
    void start(int softKey = 2);
    // Deselect and select again: the panel goes, the dictionaries stay open.
    void destroyPanel();
    void createPanel(bool withCallback = true);

    InputPanel* panel() const;
    HWND panelWindow() const { return panelWindow_; }
    HWND sipWindow() const { return sipWindow_; }

    // Taps the first key with this label (the nth with occurrence) on the
    // keyboard now shown; fails the test when there is none.
    void tap(const std::string& label, int occurrence = 0);
    // Taps the 1-based candidate of the strip.
    void tapCandidate(int index);
    // Pen down and up at a point of a window's client area, then painting.
    void tapAt(HWND window, int x, int y);
    // Sends the panel a WM_COMMAND with this key, as a key field would.
    void command(int controlId, const char* label, const char* value);

    std::string readingText() const;
    std::string pending() const;
    std::vector<std::string> candidates() const;
    int selection() const;
    int shownKeyboard() const;  // control id of the keyboard shown, 0 for none
    bool confirmVisible() const;
    std::string confirmText() const;  // what the composition window holds
    std::string confirmReading() const;

    std::vector<HostEvent>& sent() { return callback_.events; }
    std::vector<UINT> beeps() const;
    void clearBeeps();
    // Puts UTF-16 text (terminated) on the clipboard; empty: no data at all.
    void setClipboard(const std::u16string& text, bool terminated = true);

    RecordingCallback callback_;

  private:
    std::unique_ptr<TempDeviceRoot> root_;
    HWND sipWindow_ = nullptr;
    HWND panelWindow_ = nullptr;
};

// Scripted scenarios: a name and the steps, run in order.
using Step = std::function<void(PanelHost&)>;
struct Scenario {
    const char* name;
    int softKey;
    std::vector<std::pair<std::string, Step>> steps;  // description, action
};
// A test's parameter prints as its name, not as the bytes of the record.
inline void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

}  // namespace yomibo
