// The dialog tests' fixture: template building, a probe dialog procedure,
// a pump that runs one step per call, and helpers to find and tap controls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/screen.h"

namespace dialog_test {

constexpr int SCREEN_WIDTH = 240;
constexpr int SCREEN_HEIGHT = 320;

// Test templates ----------------------------------------------------------

struct Item {
    WORD classOrdinal;          // 0: className names the class
    const char16_t* className;  // with classOrdinal 0
    WORD id;
    const char16_t* text;  // null: titleOrdinal
    WORD titleOrdinal;
    short x, y, cx, cy;
    DWORD style;
    std::vector<BYTE> creationData;  // written after its size word, which counts itself
};

struct Header {
    DWORD style;
    const char16_t* title;
    short x, y, cx, cy;
};

class TemplateBytes {
  public:
    void word(WORD value) {
        bytes.push_back(static_cast<BYTE>(value & 0xFF));
        bytes.push_back(static_cast<BYTE>(value >> 8));
    }
    void dword(DWORD value) {
        word(static_cast<WORD>(value));
        word(static_cast<WORD>(value >> 16));
    }
    void text(const char16_t* value) {
        for (; *value; ++value) word(*value);
        word(0);
    }
    void align() {
        while (bytes.size() % 4) bytes.push_back(0xCD);  // padding is never read
    }
    std::vector<BYTE> bytes;
};

inline std::vector<BYTE> buildTemplate(const Header& header, const std::vector<Item>& items) {
    TemplateBytes out;
    out.dword(header.style | WS_POPUP | WS_CAPTION);
    out.dword(WS_EX_CAPTIONOKBTN);
    out.word(static_cast<WORD>(items.size()));
    out.word(static_cast<WORD>(header.x));
    out.word(static_cast<WORD>(header.y));
    out.word(static_cast<WORD>(header.cx));
    out.word(static_cast<WORD>(header.cy));
    out.word(0);
    out.word(0);
    out.text(header.title);
    if (header.style & DS_SETFONT) {
        out.word(8);
        out.text(u"Face");
    }
    for (const Item& item : items) {
        out.align();
        out.dword(item.style | WS_CHILD | WS_VISIBLE);
        out.dword(0);
        out.word(static_cast<WORD>(item.x));
        out.word(static_cast<WORD>(item.y));
        out.word(static_cast<WORD>(item.cx));
        out.word(static_cast<WORD>(item.cy));
        out.word(item.id);
        if (item.classOrdinal) {
            out.word(0xFFFF);
            out.word(item.classOrdinal);
        } else {
            out.text(item.className);
        }
        if (item.text) {
            out.text(item.text);
        } else {
            out.word(0xFFFF);
            out.word(item.titleOrdinal);
        }
        if (item.creationData.empty()) {
            out.word(0);
        } else {
            out.word(static_cast<WORD>(item.creationData.size() + 2));
            for (BYTE b : item.creationData) out.bytes.push_back(b);
            if (out.bytes.size() % 2) out.bytes.push_back(0);
        }
    }
    return out.bytes;
}

constexpr WORD ID_EDIT = 100;
constexpr WORD ID_LABEL = 101;
constexpr WORD ID_CHECK = 102;
constexpr WORD ID_COMBO = 103;
constexpr WORD ID_NAMED = 104;
constexpr WORD ID_ICON = 105;
constexpr WORD ID_AFTER_DATA = 106;
constexpr WORD ID_LISTBOX = 107;

// A dialog of every control kind: 100 x 80 dialog units at (10, 20).
inline std::vector<BYTE> everyControl(DWORD style = DS_SETFONT) {
    return buildTemplate(
        {style, u"Probe", 10, 20, 100, 80},
        {
            {DLG_CLASS_EDIT, nullptr, ID_EDIT, u"abc", 0, 4, 8, 40, 12, WS_BORDER, {}},
            {DLG_CLASS_STATIC, nullptr, ID_LABEL, u"Label", 0, 4, 22, 60, 10, SS_LEFT, {}},
            {DLG_CLASS_BUTTON, nullptr, ID_CHECK, u"&Check", 0, 4, 34, 60, 12, BS_AUTOCHECKBOX, {}},
            {DLG_CLASS_COMBOBOX, nullptr, ID_COMBO, u"", 0, 4, 48, 50, 30, CBS_DROPDOWNLIST, {}},
            // Unknown kinds are skipped; the items after them still come.
            {0x0083, nullptr, ID_LISTBOX, u"", 0, 60, 8, 30, 30, 0, {1, 2}},
            {0x0083, nullptr, ID_LISTBOX, u"", 0, 60, 8, 30, 30, 0, {1, 2, 3, 4}},
            {0, u"edit", ID_NAMED, u"named", 0, 60, 40, 30, 12, 0, {}},
            {DLG_CLASS_STATIC, nullptr, ID_ICON, nullptr, 7, 70, 56, 20, 20, SS_ICON, {}},
            {DLG_CLASS_STATIC, nullptr, ID_AFTER_DATA, u"last", 0, 4, 66, 30, 10, SS_LEFT, {}},
        });
}

inline std::vector<BYTE> emptyDialog(DWORD style = 0, short cx = 100, short cy = 60) {
    return buildTemplate({style, u"Empty", 0, 0, cx, cy}, {});
}

// The probe dialog procedure and the pump ----------------------------------

struct Probe {
    int initCount = 0;
    LPARAM initParam = 0;
    HWND activeAtInit = nullptr;
    BOOL visibleAtInit = TRUE;
    std::vector<WPARAM> commands;  // WM_COMMAND wParams in order
    std::vector<LPARAM> commandLParams;
    bool endOnOk = true;
    bool endOnCancel = true;
    INT_PTR okResult = 11;
    INT_PTR cancelResult = 22;
    std::function<void(HWND)> onInit;
};
inline Probe probe;

inline INT_PTR probeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ++probe.initCount;
        probe.initParam = lParam;
        probe.activeAtInit = ceActiveDialog();
        probe.visibleAtInit = IsWindowVisible(dialog);
        if (probe.onInit) probe.onInit(dialog);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        probe.commands.push_back(wParam);
        probe.commandLParams.push_back(lParam);
        if (wParam == IDOK && probe.endOnOk) EndDialog(dialog, probe.okResult);
        if (wParam == IDCANCEL && probe.endOnCancel) EndDialog(dialog, probe.cancelResult);
        return TRUE;
    }
    return FALSE;
}

using Step = std::function<void(HWND)>;

class DialogTest : public ::testing::Test {
  protected:
    // The dialogs' text is drawn by the kanji library, as on the device; the
    // suites start it (dialog_test.cpp), so the platform's header names no
    // library above it.
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    void SetUp() override {
        ASSERT_TRUE(ceCreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT));
        probe = Probe{};
        ceSetDialogPump(&DialogTest::pump, this);
    }
    void TearDown() override {
        ceSetDialogPump(nullptr, nullptr);
        ceDestroyScreen();
    }

    // Each pump call runs the next step; with none left the pump has no more input.
    static BOOL pump(HWND dialog, void* context) {
        auto* self = static_cast<DialogTest*>(context);
        self->pumped.push_back(dialog);
        if (self->next >= self->steps.size()) return FALSE;
        self->steps[self->next++](dialog);
        return TRUE;
    }

    INT_PTR run(const std::vector<BYTE>& bytes, LPARAM param = 0, HWND parent = nullptr) {
        return DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                       parent, probeProc, param);
    }

    std::vector<Step> steps;
    size_t next = 0;
    std::vector<HWND> pumped;
};

inline RECT windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// A control's rectangle in its dialog's client coordinates.
inline RECT rectInDialog(HWND dialog, int id) {
    RECT r = windowRect(GetDlgItem(dialog, id));
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

inline std::u16string textOf(HWND window) {
    WCHAR buffer[CE_CONTROL_TEXT_UNITS] = {};
    GetWindowTextW(window, buffer, CE_CONTROL_TEXT_UNITS);
    return buffer;
}

inline std::u16string className(HWND window) {
    WCHAR buffer[32] = {};
    GetClassNameW(window, buffer, 32);
    return buffer;
}

// Every text the window's last paint drew, in drawing order.
inline std::vector<std::u16string> paintedTexts(HWND window) {
    std::vector<std::u16string> texts;
    for (const CeDrawItem& d : ceGetDrawRecord(window, CE_RECORD_PAINT))
        if (d.kind == CE_DRAW_TEXT) texts.push_back(d.text);
    return texts;
}

// Pen down and up at a point of the dialog's client area.
inline void tapClient(HWND dialog, int x, int y) {
    POINT p{x, y};
    ClientToScreen(dialog, &p);
    cePenDown(p.x, p.y);
    cePenUp(p.x, p.y);
}

// The centre of a caption button, in client coordinates.
inline POINT captionButton(HWND dialog, int which) {
    RECT client;
    GetClientRect(dialog, &client);
    int right = which == IDCANCEL ? client.right : client.right - CE_DIALOG_BUTTON_WIDTH;
    return POINT{right - CE_DIALOG_BUTTON_WIDTH / 2, CE_DIALOG_CAPTION_HEIGHT / 2};
}

inline void tapControl(HWND dialog, int id) {
    RECT r = rectInDialog(dialog, id);
    tapClient(dialog, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

}  // namespace dialog_test
