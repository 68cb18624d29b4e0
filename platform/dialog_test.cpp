#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kctrl/kctrl.h"
#include "platform/resource.h"
#include "platform/screen.h"

namespace {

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

std::vector<BYTE> buildTemplate(const Header& header, const std::vector<Item>& items) {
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
std::vector<BYTE> everyControl(DWORD style = DS_SETFONT) {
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

std::vector<BYTE> emptyDialog(DWORD style = 0, short cx = 100, short cy = 60) {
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
Probe probe;

INT_PTR probeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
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
    static void SetUpTestSuite() { ASSERT_TRUE(InitKanjiControls(nullptr)); }
    static void TearDownTestSuite() { ReleaseKanjiControls(); }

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

RECT windowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// A control's rectangle in its dialog's client coordinates.
RECT rectInDialog(HWND dialog, int id) {
    RECT r = windowRect(GetDlgItem(dialog, id));
    POINT origin{0, 0};
    ClientToScreen(dialog, &origin);
    return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

std::u16string textOf(HWND window) {
    WCHAR buffer[CE_CONTROL_TEXT_UNITS] = {};
    GetWindowTextW(window, buffer, CE_CONTROL_TEXT_UNITS);
    return buffer;
}

std::u16string className(HWND window) {
    WCHAR buffer[32] = {};
    GetClassNameW(window, buffer, 32);
    return buffer;
}

// Every text the window's last paint drew, in drawing order.
std::vector<std::u16string> paintedTexts(HWND window) {
    std::vector<std::u16string> texts;
    for (const CeDrawItem& d : ceGetDrawRecord(window, CE_RECORD_PAINT))
        if (d.kind == CE_DRAW_TEXT) texts.push_back(d.text);
    return texts;
}

// Pen down and up at a point of the dialog's client area.
void tapClient(HWND dialog, int x, int y) {
    POINT p{x, y};
    ClientToScreen(dialog, &p);
    cePenDown(p.x, p.y);
    cePenUp(p.x, p.y);
}

// The centre of a caption button, in client coordinates.
POINT captionButton(HWND dialog, int which) {
    RECT client;
    GetClientRect(dialog, &client);
    int right = which == IDCANCEL ? client.right : client.right - CE_DIALOG_BUTTON_WIDTH;
    return POINT{right - CE_DIALOG_BUTTON_WIDTH / 2, CE_DIALOG_CAPTION_HEIGHT / 2};
}

void tapControl(HWND dialog, int id) {
    RECT r = rectInDialog(dialog, id);
    tapClient(dialog, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Template reading ----------------------------------------------------------

TEST_F(DialogTest, CreatesTheTemplatesControlsInPixels) {
    HWND seen = nullptr;
    probe.onInit = [&](HWND dialog) {
        seen = dialog;
        EXPECT_EQ(textOf(dialog), u"Probe");
        // 100 x 80 units: 6 pixels per 4 units across, 12 per 8 down; the caption
        // bar and a one-pixel border come on top.
        RECT r = windowRect(dialog);
        EXPECT_EQ(r.left, 15);
        EXPECT_EQ(r.top, 30);
        EXPECT_EQ(r.right - r.left, 150 + 2);
        EXPECT_EQ(r.bottom - r.top, 120 + CE_DIALOG_CAPTION_HEIGHT + 2);

        struct Expected {
            int id;
            const char16_t* cls;
            const char16_t* text;
            RECT rect;
        };
        const Expected expected[] = {
            {ID_EDIT, u"EDIT", u"abc", {6, 12 + 16, 6 + 60, 12 + 16 + 18}},
            {ID_LABEL, u"STATIC", u"Label", {6, 33 + 16, 6 + 90, 33 + 16 + 15}},
            {ID_CHECK, u"BUTTON", u"&Check", {6, 51 + 16, 6 + 90, 51 + 16 + 18}},
            {ID_NAMED, u"EDIT", u"named", {90, 60 + 16, 90 + 45, 60 + 16 + 18}},
            {ID_ICON, u"STATIC", u"", {105, 84 + 16, 105 + 30, 84 + 16 + 30}},
            {ID_AFTER_DATA, u"STATIC", u"last", {6, 99 + 16, 6 + 45, 99 + 16 + 15}},
        };
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.id);
            HWND control = GetDlgItem(dialog, e.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(GetParent(control), dialog);
            EXPECT_EQ(className(control), e.cls);
            EXPECT_EQ(textOf(control), e.text);
            RECT got = rectInDialog(dialog, e.id);
            EXPECT_EQ(got.left, e.rect.left);
            EXPECT_EQ(got.top, e.rect.top);
            EXPECT_EQ(got.right, e.rect.right);
            EXPECT_EQ(got.bottom, e.rect.bottom);
        }
        EXPECT_EQ(GetDlgItem(dialog, ID_LISTBOX), nullptr);
        EndDialog(dialog, 5);
    };
    std::vector<BYTE> bytes = everyControl();
    EXPECT_EQ(run(bytes), 5);
    EXPECT_EQ(probe.initCount, 1);
    EXPECT_FALSE(IsWindow(seen));
}

TEST_F(DialogTest, ReadsTemplatesWithoutAFont) {
    probe.onInit = [](HWND dialog) {
        EXPECT_EQ(textOf(GetDlgItem(dialog, ID_LABEL)), u"Label");
        EXPECT_EQ(textOf(GetDlgItem(dialog, ID_AFTER_DATA)), u"last");
        EndDialog(dialog, 1);
    };
    std::vector<BYTE> bytes = everyControl(0);
    EXPECT_EQ(run(bytes), 1);
}

TEST_F(DialogTest, CentresOnTheScreenWithDsCenter) {
    probe.onInit = [](HWND dialog) {
        RECT r = windowRect(dialog);
        int width = 134 * 6 / 4 + 2, height = 122 * 12 / 8 + CE_DIALOG_CAPTION_HEIGHT + 2;
        EXPECT_EQ(r.left, (SCREEN_WIDTH - width) / 2);
        EXPECT_EQ(r.top, (SCREEN_HEIGHT - height) / 2);
        EXPECT_EQ(r.right - r.left, width);
        EXPECT_EQ(r.bottom - r.top, height);
        EndDialog(dialog, 1);
    };
    std::vector<BYTE> bytes = emptyDialog(DS_CENTER, 134, 122);
    EXPECT_EQ(run(bytes), 1);
}

TEST_F(DialogTest, RefusesMissingTemplateOrProcedure) {
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, probeProc, 0), -1);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                      nullptr, nullptr, 0),
              -1);
    EXPECT_EQ(probe.initCount, 0);
    EXPECT_TRUE(pumped.empty());
}

// Initialisation and the modal loop ------------------------------------------

TEST_F(DialogTest, InitDialogGetsTheParameterBeforeTheDialogShows) {
    probe.onInit = [](HWND dialog) { EndDialog(dialog, 3); };
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(run(bytes, 0x1234), 3);
    EXPECT_EQ(probe.initParam, 0x1234);
    EXPECT_NE(probe.activeAtInit, nullptr);
    EXPECT_FALSE(probe.visibleAtInit);
    // Ended during initialisation: the loop never ran.
    EXPECT_TRUE(pumped.empty());
}

TEST_F(DialogTest, LoopRunsOnThePumpUntilEndDialog) {
    HWND during = nullptr;
    steps = {
        [&](HWND dialog) {
            during = dialog;
            EXPECT_EQ(ceActiveDialog(), dialog);
            EXPECT_TRUE(IsWindowVisible(dialog));
            // Painted before the host was asked for input.
            std::vector<std::u16string> texts = paintedTexts(dialog);
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts[0], u"Empty");
        },
        [](HWND) {},
        [](HWND dialog) {
            EXPECT_TRUE(EndDialog(dialog, 42));
            EXPECT_TRUE(IsWindow(dialog));  // destroyed only when the loop ends
        },
        [](HWND) { ADD_FAILURE() << "pumped after EndDialog"; },
    };
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(ceActiveDialog(), nullptr);
    EXPECT_EQ(run(bytes), 42);
    EXPECT_EQ(pumped.size(), 3u);
    for (HWND h : pumped) EXPECT_EQ(h, during);
    EXPECT_EQ(ceActiveDialog(), nullptr);
    EXPECT_FALSE(IsWindow(during));
    EXPECT_TRUE(probe.commands.empty());
}

TEST_F(DialogTest, EndDialogRefusesAWindowThatIsNoDialog) {
    EXPECT_FALSE(EndDialog(nullptr, 1));
    steps = {[](HWND dialog) {
        HWND control = GetDlgItem(dialog, ID_EDIT);
        EXPECT_FALSE(EndDialog(control, 1));
        EXPECT_EQ(ceActiveDialog(), dialog);
        EndDialog(dialog, 9);
    }};
    std::vector<BYTE> bytes = everyControl();
    EXPECT_EQ(run(bytes), 9);
}

TEST_F(DialogTest, PumpWithoutInputCancelsThroughTheProcedure) {
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(run(bytes), probe.cancelResult);
    ASSERT_EQ(probe.commands.size(), 1u);
    EXPECT_EQ(probe.commands[0], static_cast<WPARAM>(IDCANCEL));
    EXPECT_EQ(pumped.size(), 1u);
}

TEST_F(DialogTest, ProcedureThatIgnoresCancelIsEndedWithIdCancel) {
    probe.endOnCancel = false;
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(run(bytes), IDCANCEL);
    EXPECT_EQ(probe.commands, std::vector<WPARAM>{IDCANCEL});
    // The host said it has no more input: it is not asked again.
    EXPECT_EQ(pumped.size(), 1u);
    EXPECT_EQ(ceActiveDialog(), nullptr);
}

TEST_F(DialogTest, NoPumpCancelsAtOnce) {
    ceSetDialogPump(nullptr, nullptr);
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(run(bytes), probe.cancelResult);
    EXPECT_EQ(probe.commands, std::vector<WPARAM>{IDCANCEL});
}

TEST_F(DialogTest, NestedDialogsRunInsideTheOuterLoop) {
    std::vector<BYTE> inner = buildTemplate({0, u"Inner", 4, 4, 60, 30}, {});
    HWND outer = nullptr, innerDialog = nullptr;
    INT_PTR innerResult = 0;
    steps = {
        [&](HWND dialog) {
            outer = dialog;
            // The inner dialog's loop asks the same pump: its steps follow this one.
            steps.push_back([&](HWND d) {
                innerDialog = d;
                EXPECT_EQ(ceActiveDialog(), d);
                EXPECT_NE(d, outer);
                EndDialog(d, 7);
            });
            steps.push_back([&](HWND d) {
                EXPECT_EQ(d, outer);
                EXPECT_EQ(ceActiveDialog(), outer);
                EndDialog(d, 8);
            });
            innerResult = run(inner, 0, dialog);
            EXPECT_EQ(ceActiveDialog(), outer);
        },
    };
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(run(bytes), 8);
    EXPECT_EQ(innerResult, 7);
    EXPECT_EQ(probe.initCount, 2);
    EXPECT_FALSE(IsWindow(innerDialog));
    EXPECT_EQ(ceActiveDialog(), nullptr);
}

TEST_F(DialogTest, SystemModalDialogLiesAboveLaterWindows) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = u"DIALOGTESTPLAIN";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // An application window, then a panel over the lower half of the screen
    // created after it, as the SIP is.
    HWND app = CreateWindowExW(0, u"DIALOGTESTPLAIN", u"", WS_POPUP | WS_VISIBLE, 0, 0,
                               SCREEN_WIDTH, SCREEN_HEIGHT, nullptr, nullptr, nullptr, nullptr);
    HWND panel = CreateWindowExW(0, u"DIALOGTESTPLAIN", u"", WS_POPUP | WS_VISIBLE, 0, 160,
                                 SCREEN_WIDTH, 160, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    struct Case {
        DWORD style;
        bool onTop;  // above the panel; else only above its owner
    };
    for (const Case& c : {Case{DS_SYSMODAL | DS_CENTER, true}, Case{DS_CENTER, false}}) {
        SCOPED_TRACE(c.style);
        HWND under = nullptr;
        steps = {[&](HWND dialog) {
            RECT r = windowRect(dialog);
            under = WindowFromPoint(POINT{r.left + 5, r.bottom - 5});
            EndDialog(dialog, 1);
        }};
        next = 0;
        std::vector<BYTE> bytes = emptyDialog(c.style, 134, 122);
        EXPECT_EQ(run(bytes, 0, app), 1);
        if (c.onTop)
            EXPECT_NE(under, panel);
        else
            EXPECT_EQ(under, panel);
        EXPECT_NE(under, app);
    }
    // A parent that is no window: no dialog.
    DestroyWindow(panel);
    DestroyWindow(app);
    std::vector<BYTE> bytes = emptyDialog(DS_SYSMODAL);
    EXPECT_EQ(run(bytes, 0, app), -1);
    UnregisterClassW(u"DIALOGTESTPLAIN", nullptr);
}

TEST_F(DialogTest, PenOutsideTheDialogIsDroppedWhileItRuns) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = u"DIALOGTESTBEHIND";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND behind = CreateWindowExW(0, u"DIALOGTESTBEHIND", u"", WS_POPUP | WS_VISIBLE, 0, 0,
                                  SCREEN_WIDTH, SCREEN_HEIGHT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(behind, nullptr);
    HWND outside = behind, inside = nullptr;
    steps = {[&](HWND dialog) {
        RECT r = windowRect(dialog);
        outside = cePenDown(1, 1);  // the window behind the dialog
        cePenUp(1, 1);
        inside = cePenDown(r.left + 5, r.bottom - 5);
        cePenUp(r.left + 5, r.bottom - 5);
        EndDialog(dialog, 1);
    }};
    next = 0;
    std::vector<BYTE> bytes = emptyDialog(DS_SYSMODAL | DS_CENTER, 80, 60);
    EXPECT_EQ(run(bytes, 0, behind), 1);
    EXPECT_EQ(outside, nullptr);
    EXPECT_NE(inside, nullptr);
    // With the dialog gone, the window takes the pen again.
    EXPECT_EQ(cePenDown(1, 1), behind);
    cePenUp(1, 1);
    DestroyWindow(behind);
    UnregisterClassW(u"DIALOGTESTBEHIND", nullptr);
}

// The caption bar -----------------------------------------------------------

TEST_F(DialogTest, CaptionButtonsSendOkAndCancel) {
    struct Case {
        const char* name;
        int down;
        int up;
        std::vector<WPARAM> commands;
    };
    const Case cases[] = {
        {"ok", IDOK, IDOK, {IDOK}},
        {"close", IDCANCEL, IDCANCEL, {IDCANCEL}},
        {"slide off", IDOK, IDCANCEL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe = Probe{};
        probe.endOnOk = probe.endOnCancel = false;
        std::vector<WPARAM> seen;
        steps = {[&](HWND dialog) {
            POINT down = captionButton(dialog, c.down), up = captionButton(dialog, c.up);
            ClientToScreen(dialog, &down);
            ClientToScreen(dialog, &up);
            cePenDown(down.x, down.y);
            cePenMove(up.x, up.y);
            cePenUp(up.x, up.y);
            seen = probe.commands;
        }};
        next = 0;
        pumped.clear();
        std::vector<BYTE> bytes = emptyDialog();
        run(bytes);
        EXPECT_EQ(seen, c.commands);
        for (LPARAM l : probe.commandLParams) EXPECT_EQ(l, 0);
    }
}

TEST_F(DialogTest, CaptionTitleAndButtonsAreDrawnLegibly) {
    steps = {[](HWND dialog) {
        POINT origin{0, 0};
        ClientToScreen(dialog, &origin);
        RECT client;
        GetClientRect(dialog, &client);
        // The title's first glyph cells: white glyph pixels on the black bar.
        int white = 0, black = 0;
        for (int y = 2; y < 2 + 12; ++y)
            for (int x = 3; x < 3 + 5 * 6; ++x) {
                COLORREF c = ceGetScreenPixel(origin.x + x, origin.y + y);
                white += c == RGB(255, 255, 255);
                black += c == RGB(0, 0, 0);
            }
        EXPECT_GT(white, 20);
        EXPECT_GT(black, white);
        // Each button: a white face with dark glyph pixels on it.
        for (int which : {IDOK, IDCANCEL}) {
            SCOPED_TRACE(which);
            POINT centre = captionButton(dialog, which);
            int left = centre.x - CE_DIALOG_BUTTON_WIDTH / 2;
            EXPECT_EQ(ceGetScreenPixel(origin.x + left + 2, origin.y + 2), RGB(255, 255, 255));
            int dark = 0;
            for (int y = 2; y < CE_DIALOG_CAPTION_HEIGHT - 2; ++y)
                for (int x = left + 2; x < left + CE_DIALOG_BUTTON_WIDTH - 2; ++x)
                    dark += ceGetScreenPixel(origin.x + x, origin.y + y) == RGB(0, 0, 0);
            EXPECT_GT(dark, 6);
        }
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = emptyDialog();
    run(bytes);
}

TEST_F(DialogTest, ANewTitleRepaintsTheCaption) {
    steps = {
        [](HWND dialog) { SetWindowTextW(dialog, u"Renamed"); },
        [](HWND dialog) {
            std::vector<std::u16string> texts = paintedTexts(dialog);
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts[0], u"Renamed");
            EndDialog(dialog, 1);
        },
    };
    std::vector<BYTE> bytes = emptyDialog();
    run(bytes);
}

// Combo boxes ------------------------------------------------------------

TEST_F(DialogTest, ComboBoxListAndSelection) {
    steps = {[](HWND dialog) {
        auto send = [&](UINT message, WPARAM w, LPARAM l) {
            return SendDlgItemMessageW(dialog, ID_COMBO, message, w, l);
        };
        auto text = [](const char16_t* t) { return reinterpret_cast<LPARAM>(t); };
        EXPECT_EQ(send(CB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(send(CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(send(CB_ADDSTRING, 0, text(u"Kana")), 0);
        EXPECT_EQ(send(CB_ADDSTRING, 0, text(u"Roma")), 1);
        EXPECT_EQ(send(CB_ADDSTRING, 0, 0), CB_ERR);
        EXPECT_EQ(send(CB_GETCOUNT, 0, 0), 2);

        EXPECT_EQ(send(CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(send(CB_GETCURSEL, 0, 0), 1);
        // Out of range: refused, and the selection is cleared.
        const WPARAM outOfRange[] = {2, static_cast<WPARAM>(-1), static_cast<WPARAM>(-2),
                                     static_cast<WPARAM>(0x100000000ull)};
        for (WPARAM index : outOfRange) {
            SCOPED_TRACE(index);
            EXPECT_EQ(send(CB_SETCURSEL, 1, 0), 1);
            EXPECT_EQ(send(CB_SETCURSEL, index, 0), CB_ERR);
            EXPECT_EQ(send(CB_GETCURSEL, 0, 0), CB_ERR);
            EXPECT_EQ(send(CB_GETLBTEXTLEN, index, 0), CB_ERR);
            WCHAR untouched[4] = {u'z', u'z', u'z', 0};
            EXPECT_EQ(send(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(untouched)), CB_ERR);
            EXPECT_EQ(std::u16string(untouched), u"zzz");
        }

        EXPECT_EQ(send(CB_GETLBTEXTLEN, 1, 0), 4);
        WCHAR item[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
        EXPECT_EQ(send(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item)), 4);
        EXPECT_EQ(std::u16string(item), u"Roma");
        EXPECT_EQ(item[5], u'x');
        EXPECT_EQ(send(CB_GETLBTEXT, 0, 0), CB_ERR);

        EXPECT_EQ(send(CB_RESETCONTENT, 0, 0), 0);
        EXPECT_EQ(send(CB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(send(CB_GETCURSEL, 0, 0), CB_ERR);
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
}

TEST_F(DialogTest, ComboBoxRefusesItemsBeyondItsLimits) {
    steps = {[](HWND dialog) {
        auto add = [&](const std::u16string& t) {
            return SendDlgItemMessageW(dialog, ID_COMBO, CB_ADDSTRING, 0,
                                       reinterpret_cast<LPARAM>(t.c_str()));
        };
        EXPECT_EQ(add(std::u16string(CE_CONTROL_TEXT_UNITS, u'a')), CB_ERR);
        EXPECT_EQ(add(std::u16string(CE_CONTROL_TEXT_UNITS - 1, u'a')), 0);
        for (int i = 1; i < CE_COMBO_MAX_ITEMS; ++i) EXPECT_EQ(add(u"item"), i);
        EXPECT_EQ(add(u"one too many"), CB_ERR);
        EXPECT_EQ(SendDlgItemMessageW(dialog, ID_COMBO, CB_GETCOUNT, 0, 0), CE_COMBO_MAX_ITEMS);
        EXPECT_EQ(SendDlgItemMessageW(dialog, ID_COMBO, CB_GETLBTEXTLEN, 0, 0),
                  CE_CONTROL_TEXT_UNITS - 1);
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
}

TEST_F(DialogTest, ComboBoxTapStepsToTheNextChoiceAndShowsIt) {
    std::vector<LRESULT> selections;
    std::vector<std::u16string> shown;
    steps = {
        [](HWND dialog) {
            SendDlgItemMessageW(dialog, ID_COMBO, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(u"One"));
            SendDlgItemMessageW(dialog, ID_COMBO, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(u"Two"));
        },
    };
    for (int i = 0; i < 3; ++i)
        steps.push_back([&](HWND dialog) {
            tapControl(dialog, ID_COMBO);
            selections.push_back(SendDlgItemMessageW(dialog, ID_COMBO, CB_GETCURSEL, 0, 0));
            ceProcessPaint();
            std::vector<std::u16string> texts = paintedTexts(GetDlgItem(dialog, ID_COMBO));
            shown.push_back(texts.empty() ? u"" : texts.back());
        });
    steps.push_back([](HWND dialog) { EndDialog(dialog, 1); });
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
    EXPECT_EQ(selections, (std::vector<LRESULT>{0, 1, 0}));
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"One", u"Two", u"One"}));
}

TEST_F(DialogTest, ClosedComboBoxCoversOnlyItsField) {
    // The template's height includes the list that would drop down; the closed
    // box must not cover (nor take the taps of) what lies below its field.
    steps = {[](HWND dialog) {
        RECT combo = rectInDialog(dialog, ID_COMBO);
        EXPECT_EQ(combo.top, 72 + CE_DIALOG_CAPTION_HEIGHT);
        EXPECT_LE(combo.bottom - combo.top, 20);
        EXPECT_GE(combo.bottom - combo.top, 14);
        EXPECT_EQ(combo.right - combo.left, 75);
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
}

// Check boxes --------------------------------------------------------------

TEST_F(DialogTest, CheckBoxStateAndTaps) {
    std::vector<LRESULT> states;
    auto check = [](HWND dialog) {
        return SendDlgItemMessageW(dialog, ID_CHECK, BM_GETCHECK, 0, 0);
    };
    steps = {
        [&](HWND dialog) {
            states.push_back(check(dialog));
            SendDlgItemMessageW(dialog, ID_CHECK, BM_SETCHECK, BST_CHECKED, 0);
            states.push_back(check(dialog));
            SendDlgItemMessageW(dialog, ID_CHECK, BM_SETCHECK, BST_UNCHECKED, 0);
            states.push_back(check(dialog));
        },
        [&](HWND dialog) {
            tapControl(dialog, ID_CHECK);
            states.push_back(check(dialog));
            tapControl(dialog, ID_CHECK);
            states.push_back(check(dialog));
        },
        [&](HWND dialog) {
            // Down on the box, up outside it: no change.
            RECT r = rectInDialog(dialog, ID_CHECK);
            POINT down{r.left + 4, (r.top + r.bottom) / 2}, up{r.left + 4, r.bottom + 20};
            ClientToScreen(dialog, &down);
            ClientToScreen(dialog, &up);
            cePenDown(down.x, down.y);
            cePenUp(up.x, up.y);
            states.push_back(check(dialog));
            EndDialog(dialog, 1);
        },
    };
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
    EXPECT_EQ(states, (std::vector<LRESULT>{BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED, BST_CHECKED,
                                            BST_UNCHECKED, BST_UNCHECKED}));
}

TEST_F(DialogTest, CheckBoxDrawsItsLabelWithoutTheMnemonicMarker) {
    steps = {[](HWND dialog) {
        EXPECT_EQ(paintedTexts(GetDlgItem(dialog, ID_CHECK)),
                  std::vector<std::u16string>{u"Check"});
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
}

// Item texts ---------------------------------------------------------------

TEST_F(DialogTest, DlgItemTextKeepsToTheCallersBuffer) {
    steps = {[](HWND dialog) {
        const std::u16string longText = u"\\Storage Card\\Dictionaries";
        EXPECT_TRUE(SetDlgItemTextW(dialog, ID_EDIT, longText.c_str()));

        WCHAR buffer[12];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, buffer, 8), 7u);
        EXPECT_EQ(std::u16string(buffer), longText.substr(0, 7));
        for (int i = 8; i < 12; ++i) EXPECT_EQ(buffer[i], u'#');

        WCHAR one[2] = {u'#', u'#'};
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, one, 1), 0u);
        EXPECT_EQ(one[0], 0);
        EXPECT_EQ(one[1], u'#');
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, one, 0), 0u);
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, nullptr, 8), 0u);

        WCHAR whole[64];
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, whole, 64), longText.size());
        EXPECT_EQ(std::u16string(whole), longText);

        // No such item: nothing set, an empty text read.
        EXPECT_FALSE(SetDlgItemTextW(dialog, 999, u"x"));
        WCHAR none[4] = {u'#', u'#', u'#', u'#'};
        EXPECT_EQ(GetDlgItemTextW(dialog, 999, none, 4), 0u);
        EXPECT_EQ(none[0], 0);
        EXPECT_EQ(SendDlgItemMessageW(dialog, 999, CB_GETCOUNT, 0, 0), 0);

        EXPECT_TRUE(SetDlgItemTextW(dialog, ID_EDIT, nullptr));
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, whole, 64), 0u);
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
}

TEST_F(DialogTest, EditAndStaticRepaintWithTheirNewText) {
    steps = {
        [](HWND dialog) {
            SetDlgItemTextW(dialog, ID_EDIT, u"\\Dic");
            SetWindowTextW(GetDlgItem(dialog, ID_LABEL), u"One\r\nTwo");
        },
        [](HWND dialog) {
            EXPECT_EQ(paintedTexts(GetDlgItem(dialog, ID_EDIT)),
                      std::vector<std::u16string>{u"\\Dic"});
            EXPECT_EQ(paintedTexts(GetDlgItem(dialog, ID_LABEL)),
                      (std::vector<std::u16string>{u"One", u"Two"}));
            // A text longer than the field shows its end.
            SetDlgItemTextW(dialog, ID_EDIT, u"\\abcdefghijklmnopqrstuvwxyz");
        },
        [](HWND dialog) {
            std::vector<std::u16string> texts = paintedTexts(GetDlgItem(dialog, ID_EDIT));
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_LT(texts[0].size(), 27u);
            EXPECT_EQ(texts[0].back(), u'z');
            EndDialog(dialog, 1);
        },
    };
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
}

// Icons --------------------------------------------------------------------

// A 4 x 4 icon DIB of 4 bits: image rows (bottom first) then the mask rows.
// The image is red where the mask is clear; the mask is set (transparent)
// in the top row.
std::vector<BYTE> testIcon() {
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = 4;
    h.biHeight = 8;
    h.biPlanes = 1;
    h.biBitCount = 4;
    std::memcpy(dib.data(), &h, sizeof h);
    const RGBQUAD* palette = ceStandardPalette16();
    for (int i = 0; i < 16; ++i) {
        const BYTE* q = reinterpret_cast<const BYTE*>(&palette[i]);
        dib.insert(dib.end(), q, q + 4);
    }
    for (int row = 0; row < 4; ++row) {   // bottom row first; the top row is black (index 0)
        BYTE v = row == 3 ? 0x00 : 0x99;  // 9: red
        dib.insert(dib.end(), {v, v, 0, 0});
    }
    for (int row = 0; row < 4; ++row) {
        BYTE m = row == 3 ? 0xF0 : 0x00;  // four set bits: the top row is transparent
        dib.insert(dib.end(), {m, 0, 0, 0});
    }
    return dib;
}

TEST_F(DialogTest, IconControlDrawsTheIconResourceThroughItsMask) {
    static const std::vector<BYTE> icon = testIcon();
    static const CeResource table[] = {
        {RT_ICON, MAKEINTRESOURCEW(7), icon.data(), static_cast<DWORD>(icon.size())}};
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x5150);
    ASSERT_TRUE(ceRegisterResources(instance, table, 1));
    steps = {[](HWND dialog) {
        POINT origin{0, 0};
        ClientToScreen(GetDlgItem(dialog, ID_ICON), &origin);
        EXPECT_EQ(ceGetScreenPixel(origin.x + 1, origin.y + 0), RGB(255, 255, 255));  // masked out
        EXPECT_EQ(ceGetScreenPixel(origin.x + 1, origin.y + 1), RGB(255, 0, 0));
        EXPECT_EQ(ceGetScreenPixel(origin.x + 3, origin.y + 3), RGB(255, 0, 0));
        EXPECT_EQ(ceGetScreenPixel(origin.x + 4, origin.y + 1), RGB(255, 255, 255));
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = everyControl();
    EXPECT_EQ(DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                      nullptr, probeProc, 0),
              1);
    ceUnregisterResources(instance);
}

// A check box's style has the same low bits as SS_ICON; a number as its title
// still gives it no icon: its slot holds its own state.
TEST_F(DialogTest, OnlyAStaticTakesAnIconFromANumberedTitle) {
    static const std::vector<BYTE> icon = testIcon();
    static const CeResource table[] = {
        {RT_ICON, MAKEINTRESOURCEW(7), icon.data(), static_cast<DWORD>(icon.size())}};
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x5151);
    ASSERT_TRUE(ceRegisterResources(instance, table, 1));
    static_assert((BS_AUTOCHECKBOX & 0x1F) == SS_ICON);
    std::vector<BYTE> bytes = buildTemplate(
        {DS_SETFONT, u"Numbered", 0, 0, 100, 60},
        {
            {DLG_CLASS_BUTTON, nullptr, ID_CHECK, nullptr, 7, 4, 4, 60, 12, BS_AUTOCHECKBOX, {}},
            {DLG_CLASS_STATIC, nullptr, ID_ICON, nullptr, 7, 4, 20, 20, 20, SS_ICON, {}},
        });
    LRESULT before = -1, checked = -1;
    steps = {[&](HWND dialog) {
        before = SendDlgItemMessageW(dialog, ID_CHECK, BM_GETCHECK, 0, 0);
        SendDlgItemMessageW(dialog, ID_CHECK, BM_SETCHECK, BST_CHECKED, 0);
        checked = SendDlgItemMessageW(dialog, ID_CHECK, BM_GETCHECK, 0, 0);
        POINT origin{0, 0};
        ClientToScreen(GetDlgItem(dialog, ID_ICON), &origin);
        EXPECT_EQ(ceGetScreenPixel(origin.x + 1, origin.y + 1), RGB(255, 0, 0));
        EndDialog(dialog, 1);
    }};
    EXPECT_EQ(DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                      nullptr, probeProc, 0),
              1);
    EXPECT_EQ(before, BST_UNCHECKED);
    EXPECT_EQ(checked, BST_CHECKED);
    ceUnregisterResources(instance);
}

TEST_F(DialogTest, SetForegroundWindowAcceptsOnlyWindows) {
    steps = {[](HWND dialog) {
        EXPECT_TRUE(SetForegroundWindow(dialog));
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = emptyDialog();
    run(bytes);
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(0x4321)));
}

}  // namespace
