// The handheld's platform on the Linux layer: the layer's screen, its pen, its
// record of what each window's last paint drew, its beep log and PNG shots.
#include "platform/beep.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/screen.h"
#include "platform/wince.h"
#include "public/yomibo_public.h"
#include "sip/handheld.h"
#include "sip/handheld_face.h"
#include "tools/png/pngout.h"

namespace {

// The buffer starts zeroed, so it reads as an empty string if the call writes nothing.
std::u16string className(HWND window) {
    WCHAR buffer[64] = {};
    GetClassNameW(window, buffer, 64);
    return buffer;
}

// Appends to both lists without clearing them and keeps the order of the record, so a text's place
// in `texts` is its place among the drawn texts. Items of other kinds are dropped.
void splitRecord(const std::vector<CeDrawItem>& record, std::vector<CeDrawItem>& texts,
                 std::vector<RECT>& inversions) {
    for (const CeDrawItem& item : record) {
        if (item.kind == CE_DRAW_TEXT) texts.push_back(item);
        if (item.kind == CE_DRAW_INVERT) inversions.push_back(item.rect);
    }
}

// Index of the recorded text whose centre lies in the inversion.
int invertedItem(const std::vector<CeDrawItem>& texts, const RECT& inversion) {
    // Testing the centre rather than any overlap keeps an inversion that merely touches a
    // neighbour from matching it. A text from x 10 to 30 has its centre at 20: an inversion from 8
    // to 20 misses it, one from 8 to 21 can hold it. The result counts from 1.
    for (size_t i = 0; i < texts.size(); ++i) {
        int centre = (texts[i].rect.left + texts[i].rect.right) / 2;
        int middle = (texts[i].rect.top + texts[i].rect.bottom) / 2;
        if (centre >= inversion.left && centre < inversion.right && middle >= inversion.top &&
            middle < inversion.bottom)
            return static_cast<int>(i) + 1;
    }
    // 0 means no match, which invertedCandidate relies on when it tests the result as a condition.
    return 0;
}

// The layer records the inversions a paint drew: a cell is inverted when its
// left edge lies in one.
class RecordedInversions final : public face::InversionProbe {
  public:
    explicit RecordedInversions(std::vector<RECT> rects) : inversions(std::move(rects)) {}
    // Only the horizontal extent decides; the row and the character are ignored. An inversion from
    // 24 to 36 covers x 24 up to 35.
    bool inverted(int x, int, WCHAR) override {
        for (const RECT& inversion : inversions)
            if (x >= inversion.left && x < inversion.right) return true;
        return false;
    }

  private:
    // The probe's own copy, taken when it was made; a later paint does not change its answers.
    std::vector<RECT> inversions;
};

}  // namespace

namespace face {

// The extern declaration in the header gives this const external linkage; without it the shared
// host could not link to it.
const DWORD TOP_LEVEL_STYLE = WS_VISIBLE;

HINSTANCE instance() {
    return nullptr;
}

bool start(const std::string& deviceRoot, std::string* error) {
    if (!ceSetDeviceRoot(deviceRoot.c_str())) {
        *error = "cannot use the device root " + deviceRoot;
        return false;
    }
    if (!ceCreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT)) {
        *error = "cannot create the screen";
        return false;
    }
    return true;
}

bool appMessage(HWND, UINT, WPARAM, LPARAM) {
    return false;
}

std::string loadError() {
    return ceLastLoadError();
}

bool watchModule(HMODULE, std::string*) {
    return true;  // the layer logs the beeps itself
}

void optionsEnded() {}

void pump() {
    ceProcessPaint();
}

void pen(int x, int y, bool down) {
    if (down)
        cePenDown(x, y);
    else
        cePenUp(x, y);
}

// Needs both the parent and the class to match, but not visibility, so a hidden panel is found
// too.
HWND panel(HWND sip) {
    for (HWND window : ceWindowsInZOrder())
        if (GetParent(window) == sip && className(window) == yomibo::PANEL_CLASS_NAME)
            return window;
    return nullptr;
}

HWND composition() {
    for (HWND window : ceWindowsInZOrder())
        if (className(window) == yomibo::CONFIRM_CLASS_NAME && IsWindowVisible(window))
            return window;
    return nullptr;
}

std::vector<DrawnText> texts(HWND window) {
    std::vector<DrawnText> out;
    for (const CeDrawItem& item : ceGetDrawRecord(window, CE_RECORD_PAINT))
        if (item.kind == CE_DRAW_TEXT) out.push_back({item.rect, item.text});
    return out;
}

// Reads the record again instead of using the passed texts; the same filter as in texts() makes
// the numbers agree as long as no paint comes between.
int invertedCandidate(HWND strip, const std::vector<DrawnText>&) {
    std::vector<CeDrawItem> texts;
    std::vector<RECT> inversions;
    splitRecord(ceGetDrawRecord(strip, CE_RECORD_PAINT), texts, inversions);
    // The last inversion that holds a text wins: matches 2, then 3, give 3.
    int selected = 0;
    for (const RECT& inversion : inversions)
        if (int item = invertedItem(texts, inversion)) selected = item;
    return selected;
}

std::unique_ptr<InversionProbe> inversionProbe(HWND window) {
    std::vector<CeDrawItem> texts;
    std::vector<RECT> inversions;
    splitRecord(ceGetDrawRecord(window, CE_RECORD_PAINT), texts, inversions);
    return std::make_unique<RecordedInversions>(std::move(inversions));
}

std::vector<UINT> takeBeeps() {
    // The types must be copied before the log is cleared, so that each beep is reported once.
    std::vector<UINT> beeps(static_cast<size_t>(ceBeepCount()));
    for (size_t i = 0; i < beeps.size(); ++i) beeps[i] = ceBeepType(static_cast<int>(i));
    ceClearBeeps();
    return beeps;
}

bool shot(const std::string& pngPath) {
    return writePng(pngPath.c_str(), ceScreenPixels(), ceScreenWidth(), ceScreenHeight(),
                    static_cast<size_t>(ceScreenWidth()));
}

}  // namespace face
