// The options dialog driven as a host drives it: through the dialog pump,
// with pen taps on the screen and direct control changes, on a device root
// whose directories and files GetFileAttributesW sees.
#include "settings/options_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/settings_writer.h"
#include "controls/module_resources.h"
#include "controls/resource_ids.h"
#include "kctrl/kctrl.h"
#include "platform/test_device_root.h"
#include "platform/wince.h"
#include "settings/settings.h"
#include "settings/setup_template.h"
#include "tools/png/pngout.h"

namespace yomibo {

namespace {

constexpr int SCREEN_WIDTH = 240;
constexpr int SCREEN_HEIGHT = 320;

// The address of a static variable serves as a unique, non-null handle. The tests register their
// resources under it and runOptionsDialog looks them up by it.
HINSTANCE testInstance() {
    static int module;
    return reinterpret_cast<HINSTANCE>(&module);
}

// Icon 102 is not among the module's resources yet: the test icon is the
// small button picture (bitmap 102, 16 colours), its light grey ground left
// out by the mask.
std::vector<BYTE> buttonPictureIcon() {
    constexpr int SILVER = 7;  // the ground's index in the standard palette
    for (size_t i = 0; i < moduleResourceCount; ++i) {
        const CeResource& r = moduleResources[i];
        if (r.type != RT_BITMAP || r.name != MAKEINTRESOURCEW(IDB_BUTTON_SMALL)) continue;
        const BYTE* data = static_cast<const BYTE*>(r.data);
        std::vector<BYTE> icon(data, data + r.size);
        BITMAPINFOHEADER h;
        std::memcpy(&h, icon.data(), sizeof h);
        // The nibble arithmetic below holds for 4-bit pixels and a positive height only. Other
        // pictures give an empty icon, which SetUpTestSuite reports.
        if (h.biBitCount != 4 || h.biHeight <= 0) return {};
        // Pixel rows follow the header and the 16 palette entries.
        size_t rowsAt = h.biSize + 16 * sizeof(RGBQUAD);
        // Bitmap rows are padded to whole 32-bit words: at a width of 16, a colour row takes (64 +
        // 31) / 32 * 4 = 8 bytes and a mask row (16 + 31) / 32 * 4 = 4.
        int stride = (h.biWidth * 4 + 31) / 32 * 4, maskStride = (h.biWidth + 31) / 32 * 4;
        // Starts as all zero bits, which means every pixel is drawn; the loop sets bits for the
        // ground alone.
        std::vector<BYTE> mask(static_cast<size_t>(maskStride) * h.biHeight, 0);
        for (int row = 0; row < h.biHeight; ++row)
            for (int x = 0; x < h.biWidth; ++x) {
                // One byte holds two pixels, the even x in the high nibble. For x = 5 this is byte
                // 2 of the row with shift 0.
                BYTE& pair = icon[rowsAt + static_cast<size_t>(row) * stride + x / 2];
                int shift = x % 2 ? 0 : 4;
                if (((pair >> shift) & 0xF) != SILVER) continue;
                pair = static_cast<BYTE>(pair & ~(0xF << shift));  // black under a set mask bit
                // The mask has one bit per pixel, leftmost in the top bit: x = 5 sets 0x80 >> 5 =
                // 0x04 in byte 0.
                mask[static_cast<size_t>(row) * maskStride + x / 8] |=
                    static_cast<BYTE>(0x80 >> (x % 8));
            }
        icon.insert(icon.end(), mask.begin(), mask.end());
        // An icon's header counts the colour rows and the mask rows together, so a picture 16 high
        // is declared as 32.
        h.biHeight *= 2;
        std::memcpy(icon.data(), &h, sizeof h);
        return icon;
    }
    return {};
}

// SETTINGS_DEFAULTS names this directory too, so a test that leaves the field alone can confirm
// with OK.
const std::u16string DIC = u"\\Dic";
const std::u16string DIC2 = u"\\Dic2";
// Exists but is no directory, so it passes the check for missing paths and must be caught by the
// attribute bit.
const std::u16string A_FILE = u"\\Dic\\notes.txt";

using Step = std::function<void(HWND)>;

// Runs the options dialog against a script. A test fills steps, and each pump call from the open
// dialog plays the next one, so whatever a step causes is seen by the step after it. Settings,
// screen, beeps and resources are global to the process, so SetUp and TearDown reset them around
// each test.
class OptionsDialogTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(InitKanjiControls(nullptr));
        setupTemplate() = buildSetupTemplate();
        icon() = buttonPictureIcon();
        ASSERT_FALSE(icon().empty());
    }
    static void TearDownTestSuite() { ReleaseKanjiControls(); }

    // The registered resources point into this vector and the icon's, so both are static and stay
    // unchanged once the suite is set up.
    static std::vector<BYTE>& setupTemplate() {
        static std::vector<BYTE> bytes;
        return bytes;
    }
    static std::vector<BYTE>& icon() {
        static std::vector<BYTE> bytes;
        return bytes;
    }

    void SetUp() override {
        ASSERT_TRUE(root.ok());
        ASSERT_TRUE(ceCreateScreen(SCREEN_WIDTH, SCREEN_HEIGHT));
        ASSERT_TRUE(CreateDirectoryW(DIC.c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(DIC2.c_str(), nullptr));
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a test looks at it.
        std::ofstream(root.host("Dic/notes.txt")) << "not a directory\n";
        resources[0] = {RT_DIALOG, MAKEINTRESOURCEW(IDD_SETUP), setupTemplate().data(),
                        static_cast<DWORD>(setupTemplate().size())};
        resources[1] = {RT_ICON, MAKEINTRESOURCEW(IDI_YOMIBO), icon().data(),
                        static_cast<DWORD>(icon().size())};
        // The registered array is a fixture member, so it lives until TearDown has unregistered
        // it.
        ASSERT_TRUE(ceRegisterResources(testInstance(), resources, 2));
        writableSettings() = SETTINGS_DEFAULTS;
        ceClearBeeps();
        ceSetDialogPump(&OptionsDialogTest::pump, this);
    }
    void TearDown() override {
        // The pump holds a pointer to this fixture, so it is removed before the fixture goes away.
        ceSetDialogPump(nullptr, nullptr);
        ceUnregisterResources(testInstance());
        ceDestroyScreen();
        writableSettings() = SETTINGS_DEFAULTS;
        ceClearBeeps();
    }

    // Plays one step per call. FALSE after the last step tells the dialog that input has run out,
    // which the tests expect to end it like a cancel, with result 0.
    static BOOL pump(HWND dialog, void* context) {
        auto* self = static_cast<OptionsDialogTest*>(context);
        // Counted even when no step is left, so a count of 0 shows that no dialog ever asked for
        // input.
        ++self->pumpCalls;
        if (self->next >= self->steps.size()) return FALSE;
        self->steps[self->next++](dialog);
        return TRUE;
    }

    INT_PTR run() { return runOptionsDialog(testInstance(), nullptr); }

    TempDeviceRoot root;
    CeResource resources[2]{};
    std::vector<Step> steps;
    // Index of the next step. It is not reset by run, so a test that runs several dialogs sets it
    // back to 0 each time.
    size_t next = 0;
    int pumpCalls = 0;
};

// What a host does and reads -------------------------------------------------

void tapAt(HWND window, int x, int y) {
    // The pen works in screen coordinates, while callers give a point in the window's client area.
    POINT p{x, y};
    ClientToScreen(window, &p);
    cePenDown(p.x, p.y);
    cePenUp(p.x, p.y);
}

void tapControl(HWND dialog, int id) {
    RECT client;
    HWND control = GetDlgItem(dialog, id);
    GetClientRect(control, &client);
    // Five pixels from the left edge and half way down. On the layout box such a tap switches to
    // the other entry; on a check box it flips the mark.
    tapAt(control, 5, client.bottom / 2);
}

void tapCaption(HWND dialog, int which) {
    RECT client;
    GetClientRect(dialog, &client);
    // The close button ends at the right edge and OK lies one button width to its left. Half a
    // width back from each right edge is the button's middle; any id but IDCANCEL means OK.
    int right = which == IDCANCEL ? client.right : client.right - CE_DIALOG_BUTTON_WIDTH;
    tapAt(dialog, right - CE_DIALOG_BUTTON_WIDTH / 2, CE_DIALOG_CAPTION_HEIGHT / 2);
}

void setDirectory(HWND dialog, const std::u16string& text) {
    SetDlgItemTextW(dialog, IDC_BASEDIR, text.c_str());
}

std::u16string windowText(HWND window) {
    // Zeroed first, so the result is an empty string if nothing is written to the buffer.
    WCHAR buffer[CE_CONTROL_TEXT_UNITS] = {};
    GetWindowTextW(window, buffer, CE_CONTROL_TEXT_UNITS);
    return buffer;
}

std::u16string layoutShown(HWND dialog) {
    LRESULT index = SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_GETCURSEL, 0, 0);
    // An empty string means no selection. Text that would not fit the 16 units with its terminator
    // gives "?", which matches no expected name.
    if (index < 0) return u"";
    WCHAR text[16] = {};
    if (SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_GETLBTEXTLEN, index, 0) >= 16) return u"?";
    SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

bool checked(HWND dialog, int id) {
    return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// Takes the text from the window's paint record, in drawing order, so a test checks what reached
// the screen and not just what the control stores.
std::vector<std::u16string> paintedTexts(HWND window) {
    std::vector<std::u16string> texts;
    for (const CeDrawItem& d : ceGetDrawRecord(window, CE_RECORD_PAINT))
        if (d.kind == CE_DRAW_TEXT) texts.push_back(d.text);
    return texts;
}

// A copy of the settings to compare before and after. baseDir becomes a string because the setting
// is an array changed in place; a pointer to it would always compare equal. selColor has no
// control in the dialog and must never change.
struct Snapshot {
    std::u16string baseDir;
    int32_t softKey, saveDic, predict;
    COLORREF selColor;
    bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot() {
    return {settings.baseDir, settings.softKey, settings.saveDic, settings.predict,
            settings.selColor};
}

void setBaseDir(const std::u16string& text) {
    // Copies the terminator as well. The text and its terminator must fit in baseDir.
    std::memcpy(writableSettings().baseDir, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

// Cancelling -----------------------------------------------------------------

TEST_F(OptionsDialogTest, CancelAfterEditingEveryFieldChangesNothing) {
    struct Case {
        const char* name;
        Step cancel;  // null: the host runs out of input
    };
    const Case cases[] = {
        {"caption close", [](HWND dialog) { tapCaption(dialog, IDCANCEL); }},
        {"IDCANCEL", [](HWND dialog) { SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }},
        {"no more input", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writableSettings() = SETTINGS_DEFAULTS;
        // Both boxes must start checked, so that one tap clears each and the edit is visible.
        writableSettings().saveDic = 1;
        Snapshot before = snapshot();
        steps = {[](HWND dialog) {
            setDirectory(dialog, DIC2);
            tapControl(dialog, IDC_LAYOUT);
            tapControl(dialog, IDC_LEARN);
            tapControl(dialog, IDC_PREDICT);
            // Shows that the edits took effect in the controls; otherwise unchanged settings would
            // prove nothing about cancelling.
            EXPECT_EQ(layoutShown(dialog), u"Roma");
            EXPECT_FALSE(checked(dialog, IDC_LEARN));
            EXPECT_FALSE(checked(dialog, IDC_PREDICT));
        }};
        if (c.cancel) {
            steps.push_back(c.cancel);
            // Cancelling ends the dialog, so the pump should not be called again; this step runs
            // only if it stayed open.
            steps.push_back([](HWND) { ADD_FAILURE() << "still open after cancelling"; });
        }
        next = 0;
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(ceActiveDialog(), nullptr);
        EXPECT_EQ(ceBeepCount(), 0);
    }
}

// Confirming -----------------------------------------------------------------

TEST_F(OptionsDialogTest, OkWithAFileBeepsAndStaysOpenUntilCorrected) {
    // The stored directory differs from both texts typed below, so each comparison shows which OK
    // wrote it.
    setBaseDir(DIC);
    HWND open = nullptr;
    steps = {
        [&](HWND dialog) {
            open = dialog;
            setDirectory(dialog, A_FILE);
            tapCaption(dialog, IDOK);
        },
        [&](HWND dialog) {
            EXPECT_EQ(dialog, open);
            EXPECT_EQ(ceActiveDialog(), dialog);
            // An ASSERT, because the next line reads the first beep and needs it to exist.
            ASSERT_EQ(ceBeepCount(), 1);
            EXPECT_EQ(ceBeepType(0), static_cast<UINT>(MB_ICONERROR));
            EXPECT_EQ(std::u16string(settings.baseDir), DIC);
            // The field keeps what the user typed.
            WCHAR field[64];
            GetDlgItemTextW(dialog, IDC_BASEDIR, field, 64);
            EXPECT_EQ(std::u16string(field), A_FILE);
            setDirectory(dialog, DIC2);
            tapCaption(dialog, IDOK);
        },
        [](HWND) { ADD_FAILURE() << "still open after a valid OK"; },
    };
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(std::u16string(settings.baseDir), DIC2);
    // Still the one beep from the refused file: the valid OK adds none.
    EXPECT_EQ(ceBeepCount(), 1);
}

TEST_F(OptionsDialogTest, OkRefusesWhatIsNoDirectory) {
    const std::u16string tooLong = u"\\" + std::u16string(300, u'd');
    // Refused in turn: an empty field, a path that does not exist, a file, a path that goes on
    // below a file, and a name of 301 units that exists neither whole nor cut short.
    const std::u16string refused[] = {u"", u"\\Missing", A_FILE, u"\\Dic\\notes.txt\\x", tooLong};
    for (const std::u16string& directory : refused) {
        // The trace label is cut to 20 units to keep the long name out of the messages.
        SCOPED_TRACE(std::string(directory.begin(),
                                 directory.begin() + std::min<size_t>(20, directory.size())));
        writableSettings() = SETTINGS_DEFAULTS;
        Snapshot before = snapshot();
        ceClearBeeps();
        steps = {
            [&](HWND dialog) {
                setDirectory(dialog, directory);
                // A valid layout change goes along with the bad directory, so the snapshot would
                // show a setting written before the directory check.
                SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_SETCURSEL, 1, 0);
                tapCaption(dialog, IDOK);
            },
            [&](HWND dialog) {
                EXPECT_EQ(ceActiveDialog(), dialog);
                EXPECT_EQ(ceBeepCount(), 1);
                EXPECT_EQ(ceBeepType(0), static_cast<UINT>(MB_ICONERROR));
                EXPECT_EQ(snapshot(), before);
            },
        };
        next = 0;
        EXPECT_EQ(run(), 0);  // then the host ran out of input
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(OptionsDialogTest, OkStoresTheSameDirectoryUnchanged) {
    setBaseDir(DIC);
    steps = {[](HWND dialog) {
        // The field must show the stored directory on opening, since OK reads it back from there.
        WCHAR field[64];
        GetDlgItemTextW(dialog, IDC_BASEDIR, field, 64);
        EXPECT_EQ(std::u16string(field), DIC);
        tapCaption(dialog, IDOK);
    }};
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(std::u16string(settings.baseDir), DIC);
    EXPECT_EQ(ceBeepCount(), 0);
}

TEST_F(OptionsDialogTest, LayoutShownAndStored) {
    // NONE confirms at once, TAP switches the layout with the pen, and the HOST actions set the
    // selection by message: index 0, or no selection.
    enum Action { NONE, TAP, HOST_KANA, HOST_NONE };
    struct Case {
        int32_t softKey;
        const char16_t* shown;
        Action action;
        int32_t stored;
    };
    // Unknown values such as 3 and -5 are shown as Roma, and a plain OK replaces them with
    // LAYOUT_ROMA. With no selection CB_GETCURSEL gives no index 0, so kana turns into romaji.
    const Case cases[] = {
        {3, u"Roma", NONE, LAYOUT_ROMA},  // from the registry only
        {LAYOUT_KANA, u"Kana", TAP, LAYOUT_ROMA},
        {LAYOUT_ROMA, u"Roma", NONE, LAYOUT_ROMA},
        {LAYOUT_ROMA, u"Roma", TAP, LAYOUT_KANA},
        {0, u"Roma", HOST_KANA, LAYOUT_KANA},
        {-5, u"Roma", NONE, LAYOUT_ROMA},
        {LAYOUT_KANA, u"Kana", HOST_NONE, LAYOUT_ROMA},  // no selection
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.softKey << " action " << c.action);
        writableSettings() = SETTINGS_DEFAULTS;
        writableSettings().softKey = c.softKey;
        steps = {[&](HWND dialog) {
            EXPECT_EQ(layoutShown(dialog), c.shown);
            // The box must paint the chosen entry and nothing else.
            std::vector<std::u16string> drawn = paintedTexts(GetDlgItem(dialog, IDC_LAYOUT));
            EXPECT_EQ(drawn, std::vector<std::u16string>{c.shown});
            if (c.action == TAP) tapControl(dialog, IDC_LAYOUT);
            if (c.action == HOST_KANA) SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_SETCURSEL, 0, 0);
            if (c.action == HOST_NONE)
                SendDlgItemMessageW(dialog, IDC_LAYOUT, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
            tapCaption(dialog, IDOK);
        }};
        next = 0;
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(settings.softKey, c.stored);
    }
}

TEST_F(OptionsDialogTest, LearnAndPredictShownAndStored) {
    struct Case {
        int32_t saveDic, predict;
        bool tapLearn, tapPredict;
        int32_t storedSaveDic, storedPredict;
    };
    // Each pair is stored as shown unless its box is tapped. The last case starts with saveDic 5:
    // it counts as checked, and OK stores it as 1.
    const Case cases[] = {
        {0, 1, false, false, 0, 1}, {0, 1, true, false, 1, 1},  {1, 0, false, true, 1, 1},
        {1, 1, true, true, 0, 0},   {5, 0, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.saveDic << c.predict << c.tapLearn << c.tapPredict);
        writableSettings() = SETTINGS_DEFAULTS;
        writableSettings().saveDic = c.saveDic;
        writableSettings().predict = c.predict;
        steps = {[&](HWND dialog) {
            EXPECT_EQ(checked(dialog, IDC_LEARN), c.saveDic != 0);
            EXPECT_EQ(checked(dialog, IDC_PREDICT), c.predict != 0);
            if (c.tapLearn) tapControl(dialog, IDC_LEARN);
            if (c.tapPredict) tapControl(dialog, IDC_PREDICT);
            tapCaption(dialog, IDOK);
        }};
        next = 0;
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(settings.saveDic, c.storedSaveDic);
        EXPECT_EQ(settings.predict, c.storedPredict);
        // OK writes the layout too, so an untouched box must give back the default kana; selColor
        // is outside the dialog.
        EXPECT_EQ(settings.softKey, LAYOUT_KANA);
        EXPECT_EQ(settings.selColor, SETTINGS_DEFAULTS.selColor);
    }
}

// What the dialog shows ------------------------------------------------------

TEST_F(OptionsDialogTest, TitleAndBanner) {
    steps = {[](HWND dialog) {
        EXPECT_EQ(windowText(dialog), u"HOBRIN Yomibo Options");
        // The caption is painted by the dialog window itself, as its first text.
        std::vector<std::u16string> caption = paintedTexts(dialog);
        ASSERT_FALSE(caption.empty());
        EXPECT_EQ(caption[0], u"HOBRIN Yomibo Options");

        std::u16string banner = windowText(GetDlgItem(dialog, IDC_BANNER));
        EXPECT_EQ(banner.substr(0, banner.find(u'\r')), u"Yomibo for WinCE V0.10");
        // The two CR LF pairs in the banner split it into three painted lines: the version and the
        // two lines of the notice.
        std::vector<std::u16string> lines = paintedTexts(GetDlgItem(dialog, IDC_BANNER));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], u"Yomibo for WinCE V0.10");
        EndDialog(dialog, 0);
    }};
    run();
}

TEST_F(OptionsDialogTest, ControlsLieInsideTheDialogWithoutOverlapping) {
    steps = {[](HWND dialog) {
        RECT client;
        GetClientRect(dialog, &client);
        // Window rectangles are in screen coordinates; subtracting the client origin makes them
        // comparable with the dialog's client area.
        POINT origin{0, 0};
        ClientToScreen(dialog, &origin);
        std::vector<RECT> rects;
        for (HWND w : ceWindowsInZOrder()) {
            if (GetParent(w) != dialog || !IsWindowVisible(w)) continue;
            RECT r;
            GetWindowRect(w, &r);
            r = RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
            // The caption lies inside the client area, so controls must start below it.
            EXPECT_GE(r.top, CE_DIALOG_CAPTION_HEIGHT);
            EXPECT_GE(r.left, 0);
            EXPECT_LE(r.right, client.right);
            EXPECT_LE(r.bottom, client.bottom);
            // The template lets "Other Options:" and the Predict box touch by one
            // unit (two pixels), below the label's text line; no more than that.
            for (const RECT& other : rects) {
                // Two controls collide when they share columns and more than two rows: a bottom at
                // 40 and a top at 38 pass, a top at 37 fails. Each control is compared with those
                // before it, so each pair is tested once.
                bool overlap = r.left < other.right && other.left < r.right &&
                               std::min(r.bottom, other.bottom) - std::max(r.top, other.top) > 2;
                EXPECT_FALSE(overlap)
                    << "control " << GetDlgCtrlID(w) << " at " << r.left << "," << r.top
                    << " meets one at " << other.left << "," << other.top;
            }
            rects.push_back(r);
        }
        // Guards against a loop that met no windows; a control added to the template changes this
        // number.
        EXPECT_EQ(rects.size(), 9u);
        EndDialog(dialog, 0);
    }};
    run();
}

// The dialog on the handheld's screen. YOMIBO_DIALOG_SHOT names a PNG file
// to write the picture to, for a look at it.
TEST_F(OptionsDialogTest, DrawsEveryControlOnTheScreen) {
    steps = {[](HWND dialog) {
        // Without the variable no file is written and the checks below run all the same.
        if (const char* path = std::getenv("YOMIBO_DIALOG_SHOT")) {
            EXPECT_TRUE(
                writePng(path, ceScreenPixels(), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH));
        }
        struct Expected {
            int id;
            std::vector<std::u16string> texts;
        };
        // These are the default settings as painted, since SetUp restored them. The check boxes
        // paint their labels, not their state, as text.
        const Expected expected[] = {
            {IDC_BASEDIR, {u"\\Dic"}},
            {IDC_LAYOUT, {u"Kana"}},
            {IDC_PREDICT, {u"Predict Words"}},
            {IDC_LEARN, {u"Learn words"}},
        };
        for (const Expected& e : expected)
            EXPECT_EQ(paintedTexts(GetDlgItem(dialog, e.id)), e.texts) << e.id;
        // The icon: the picture's black disc on the dialog's own white.
        HWND icon = nullptr;
        for (HWND w : ceWindowsInZOrder()) {
            // The low five bits of a static control's style hold its type. The icon is searched
            // for by that type, not by an identifier.
            if (GetParent(w) == dialog && (GetWindowLongW(w, GWL_STYLE) & 0x1F) == SS_ICON)
                icon = w;
        }
        ASSERT_NE(icon, nullptr);
        POINT corner{0, 0};
        ClientToScreen(icon, &corner);
        // The corner belongs to the ground that the mask leaves out, so the dialog's white must
        // show through.
        EXPECT_EQ(ceGetScreenPixel(corner.x, corner.y), RGB(255, 255, 255));
        int black = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) black += ceGetScreenPixel(corner.x + x, corner.y + y) == 0;
        // Of the 256 pixels, more than 60 must be black. An icon that was not drawn would leave
        // none.
        EXPECT_GT(black, 60);
        EndDialog(dialog, 0);
    }};
    run();
}

// Without its template ------------------------------------------------------

TEST_F(OptionsDialogTest, NoTemplateNoDialog) {
    // FindResourceW then finds no template, so runOptionsDialog returns 0 without opening a
    // dialog.
    ceUnregisterResources(testInstance());
    Snapshot before = snapshot();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(pumpCalls, 0);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(OptionsDialogTest, ADialogThatCannotRunConfirmsNothing) {
    // A parent window that no longer exists: the dialog is never created.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"GONEPARENT";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The window is created and destroyed to get a handle that was once valid and no longer names
    // a window.
    HWND gone = CreateWindowExW(0, u"GONEPARENT", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    UnregisterClassW(u"GONEPARENT", nullptr);
    Snapshot before = snapshot();
    // The template is registered here, so the failure comes from the dialog call itself: its
    // negative result must arrive as 0, not as a confirmation.
    EXPECT_EQ(runOptionsDialog(testInstance(), gone), 0);
    EXPECT_EQ(pumpCalls, 0);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace

}  // namespace yomibo
