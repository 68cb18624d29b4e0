/*
 * Runs modal dialogs from templates built in memory and checks their layout, life cycle, pen
 * input, caption bar and item texts. A test puts its checks into probe.onInit, which runs during
 * initialisation, or into steps, which the pump takes one per call; run returns once the dialog
 * has ended. The probe records what the dialog procedure received and pumped records the dialogs
 * the pump was called for, so the checks after run can tell how far the loop went. When the steps
 * are used up, the pump reports no more input and the dialog is cancelled. A test that replaces
 * its steps for another run sets next back to 0 first.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kctrl/kctrl.h"
#include "platform/resource.h"
#include "platform/test_dialog_fixture.h"

namespace dialog_test {

// GoogleTest calls this once before the suite's first test, and TearDownTestSuite once after its
// last, so the tests share one initialisation of the controls.
void DialogTest::SetUpTestSuite() {
    ASSERT_TRUE(InitKanjiControls(nullptr));
}
void DialogTest::TearDownTestSuite() {
    ReleaseKanjiControls();
}

}  // namespace dialog_test

namespace {

using namespace dialog_test;

// Template reading ----------------------------------------------------------

TEST_F(DialogTest, CreatesTheTemplatesControlsInPixels) {
    // The handle is kept so that the test can check after run that the window is gone.
    HWND seen = nullptr;
    probe.onInit = [&](HWND dialog) {
        seen = dialog;
        EXPECT_EQ(textOf(dialog), u"Probe");
        // 100 x 80 units: 6 pixels per 4 units across, 12 per 8 down; the caption
        // bar and a one-pixel border come on top.
        RECT r = windowRect(dialog);
        EXPECT_EQ(r.left, 15);
        EXPECT_EQ(r.top, 30);
        // 100 units across are 100 * 6 / 4 = 150 pixels and 80 down are 80 * 12 / 8 = 120. The 2
        // is one border pixel at each side.
        EXPECT_EQ(r.right - r.left, 150 + 2);
        EXPECT_EQ(r.bottom - r.top, 120 + CE_DIALOG_CAPTION_HEIGHT + 2);

        struct Expected {
            int id;
            const char16_t* cls;
            const char16_t* text;
            RECT rect;
        };
        // The rectangles are in the dialog's client coordinates. The 16 added to each top and
        // bottom is the caption bar, which takes the upper part of the client area.
        const Expected expected[] = {
            {ID_EDIT, u"EDIT", u"abc", {6, 12 + 16, 6 + 60, 12 + 16 + 18}},
            {ID_LABEL, u"STATIC", u"Label", {6, 33 + 16, 6 + 90, 33 + 16 + 15}},
            {ID_CHECK, u"BUTTON", u"&Check", {6, 51 + 16, 6 + 90, 51 + 16 + 18}},
            {ID_NAMED, u"EDIT", u"named", {90, 60 + 16, 90 + 45, 60 + 16 + 18}},
            {ID_ICON, u"STATIC", u"", {105, 84 + 16, 105 + 30, 84 + 16 + 30}},
            {ID_AFTER_DATA, u"STATIC", u"last", {6, 99 + 16, 6 + 45, 99 + 16 + 15}},
        };
        for (const Expected& e : expected) {
            // Names the control's id in a failure message, since all of them go through the same
            // checks.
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
        // No control may answer to this id, and its absence must not stop the dialog or the
        // controls checked above.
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
        // Without DS_SETFONT the header has no point size or face name. Skipping them anyway would
        // shift every item, so reading the last control correctly shows that the whole list was
        // read in step.
        EXPECT_EQ(textOf(GetDlgItem(dialog, ID_AFTER_DATA)), u"last");
        EndDialog(dialog, 1);
    };
    std::vector<BYTE> bytes = everyControl(0);
    EXPECT_EQ(run(bytes), 1);
}

TEST_F(DialogTest, CentresOnTheScreenWithDsCenter) {
    probe.onInit = [](HWND dialog) {
        RECT r = windowRect(dialog);
        // 134 units give 201 pixels and with the border 203; 122 units give 183, and with the
        // caption bar and border 201. The centring has to use these full sizes and not the
        // template's.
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
    // The first call lacks the template and the second the procedure. Both must fail before a
    // dialog starts, so neither the procedure nor the pump is called.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, probeProc, 0), -1);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                      nullptr, nullptr, 0),
              -1);
    EXPECT_EQ(probe.initCount, 0);
    EXPECT_TRUE(pumped.empty());
}

// Initialisation and the modal loop ------------------------------------------

TEST_F(DialogTest, InitDialogGetsTheParameterBeforeTheDialogShows) {
    // Ending the dialog during initialisation must still give its result, 3, although the loop
    // never starts.
    probe.onInit = [](HWND dialog) { EndDialog(dialog, 3); };
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(run(bytes, 0x1234), 3);
    EXPECT_EQ(probe.initParam, 0x1234);
    // The dialog already counts as the active one while its procedure initialises it, but it is
    // not on the screen yet.
    EXPECT_NE(probe.activeAtInit, nullptr);
    EXPECT_FALSE(probe.visibleAtInit);
    // Ended during initialisation: the loop never ran.
    EXPECT_TRUE(pumped.empty());
}

TEST_F(DialogTest, LoopRunsOnThePumpUntilEndDialog) {
    HWND during = nullptr;
    // The second step does nothing, which shows that the loop keeps asking until EndDialog is
    // called. The fourth must never run.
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
            // EndDialog stores the result and lets the loop finish. The window stays valid until
            // then, so a procedure can go on using its handle after the call.
            EXPECT_TRUE(EndDialog(dialog, 42));
            EXPECT_TRUE(IsWindow(dialog));  // destroyed only when the loop ends
        },
        [](HWND) { ADD_FAILURE() << "pumped after EndDialog"; },
    };
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(ceActiveDialog(), nullptr);
    EXPECT_EQ(run(bytes), 42);
    // Three of the four steps ran, all for the same dialog.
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
        // A control is a real window but no dialog. The refused call must leave the running dialog
        // active, and the result 9 below shows that the 1 passed here was not kept.
        EXPECT_FALSE(EndDialog(control, 1));
        EXPECT_EQ(ceActiveDialog(), dialog);
        EndDialog(dialog, 9);
    }};
    std::vector<BYTE> bytes = everyControl();
    EXPECT_EQ(run(bytes), 9);
}

TEST_F(DialogTest, PumpWithoutInputCancelsThroughTheProcedure) {
    std::vector<BYTE> bytes = emptyDialog();
    // There are no steps, so the first call of the pump already reports the end of input. The
    // result comes from the procedure's own answer to IDCANCEL.
    EXPECT_EQ(run(bytes), probe.cancelResult);
    ASSERT_EQ(probe.commands.size(), 1u);
    EXPECT_EQ(probe.commands[0], static_cast<WPARAM>(IDCANCEL));
    EXPECT_EQ(pumped.size(), 1u);
}

TEST_F(DialogTest, ProcedureThatIgnoresCancelIsEndedWithIdCancel) {
    // The procedure gets IDCANCEL but does not end the dialog, so the loop has to end it. Without
    // that, a host with no input would wait for ever.
    probe.endOnCancel = false;
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(run(bytes), IDCANCEL);
    EXPECT_EQ(probe.commands, std::vector<WPARAM>{IDCANCEL});
    // The host said it has no more input: it is not asked again.
    EXPECT_EQ(pumped.size(), 1u);
    EXPECT_EQ(ceActiveDialog(), nullptr);
}

TEST_F(DialogTest, NoPumpCancelsAtOnce) {
    // Without a pump the loop must take the same way out as with one that has no input.
    ceSetDialogPump(nullptr, nullptr);
    std::vector<BYTE> bytes = emptyDialog();
    EXPECT_EQ(run(bytes), probe.cancelResult);
    EXPECT_EQ(probe.commands, std::vector<WPARAM>{IDCANCEL});
}

TEST_F(DialogTest, NestedDialogsRunInsideTheOuterLoop) {
    std::vector<BYTE> inner = buildTemplate({0, u"Inner", 4, 4, 60, 30}, {});
    HWND outer = nullptr, innerDialog = nullptr;
    INT_PTR innerResult = 0;
    // Only the outer step is there at the start. It adds the other two before it runs the inner
    // dialog, because that call does not return until the inner dialog has ended.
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
            // The inner result, 7, comes back here while the outer dialog is still running. The
            // outer one must be active again at once and later end with its own 8.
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
    // The panel comes after the application window and so lies above it. It covers y from 160 to
    // 319, where the lower part of a centred dialog falls.
    HWND panel = CreateWindowExW(0, u"DIALOGTESTPLAIN", u"", WS_POPUP | WS_VISIBLE, 0, 160,
                                 SCREEN_WIDTH, 160, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    struct Case {
        DWORD style;
        bool onTop;  // above the panel; else only above its owner
    };
    // The two cases differ only in DS_SYSMODAL, so a difference in which window lies on top comes
    // from that style.
    for (const Case& c : {Case{DS_SYSMODAL | DS_CENTER, true}, Case{DS_CENTER, false}}) {
        SCOPED_TRACE(c.style);
        HWND under = nullptr;
        steps = {[&](HWND dialog) {
            RECT r = windowRect(dialog);
            // The point is 5 pixels inside the dialog's lower left corner. On a screen 320 high,
            // the 201-pixel dialog runs from 59 to 260, so the point is at y = 255, well within
            // the panel's area.
            under = WindowFromPoint(POINT{r.left + 5, r.bottom - 5});
            EndDialog(dialog, 1);
        }};
        // Each case brings a new list of steps, so the position in it has to go back to the start.
        next = 0;
        std::vector<BYTE> bytes = emptyDialog(c.style, 134, 122);
        EXPECT_EQ(run(bytes, 0, app), 1);
        if (c.onTop)
            EXPECT_NE(under, panel);
        else
            EXPECT_EQ(under, panel);
        // In both cases the dialog, or the panel over it, must hide the owner at this point.
        EXPECT_NE(under, app);
    }
    // A parent that is no window: no dialog.
    DestroyWindow(panel);
    DestroyWindow(app);
    // app was destroyed just above, so its handle stands for a parent that no longer exists.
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
    // Both start with the wrong answer, so the checks after the run fail if the step did not run.
    HWND outside = behind, inside = nullptr;
    steps = {[&](HWND dialog) {
        RECT r = windowRect(dialog);
        // cePenDown returns the window that takes the pen, or null when the input is dropped. The
        // window behind covers the whole screen, so only the running dialog can keep it from
        // getting this one.
        outside = cePenDown(1, 1);  // the window behind the dialog
        cePenUp(1, 1);
        // This point is inside the dialog, away from its caption buttons, and shows that pen input
        // as a whole is not blocked.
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
    // down and up name the caption buttons where the pen lands and where it lifts; commands is
    // what the procedure should have received by then.
    struct Case {
        const char* name;
        int down;
        int up;
        std::vector<WPARAM> commands;
    };
    // A press counts only if the pen lifts on the button where it landed. "slide off" lands on OK
    // and lifts on close, so neither command may be sent.
    const Case cases[] = {
        {"ok", IDOK, IDOK, {IDOK}},
        {"close", IDCANCEL, IDCANCEL, {IDCANCEL}},
        {"slide off", IDOK, IDCANCEL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The probe adds up commands over its life, so each case needs a new one.
        probe = Probe{};
        // With both turned off, a command does not end the dialog, and the whole pen sequence can
        // be watched.
        probe.endOnOk = probe.endOnCancel = false;
        std::vector<WPARAM> seen;
        steps = {[&](HWND dialog) {
            POINT down = captionButton(dialog, c.down), up = captionButton(dialog, c.up);
            ClientToScreen(dialog, &down);
            ClientToScreen(dialog, &up);
            cePenDown(down.x, down.y);
            cePenMove(up.x, up.y);
            cePenUp(up.x, up.y);
            // The commands are copied inside the step. Afterwards the pump runs dry and the
            // closing IDCANCEL is added to the probe's list, which would spoil the comparison.
            seen = probe.commands;
        }};
        next = 0;
        pumped.clear();
        std::vector<BYTE> bytes = emptyDialog();
        run(bytes);
        EXPECT_EQ(seen, c.commands);
        // This covers the closing IDCANCEL as well: the commands carry no control handle.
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
        // The area is 12 rows by 30 columns, room for the five letters of "Empty" at 6 pixels
        // each.
        for (int y = 2; y < 2 + 12; ++y)
            for (int x = 3; x < 3 + 5 * 6; ++x) {
                COLORREF c = ceGetScreenPixel(origin.x + x, origin.y + y);
                // Each comparison adds 1 or 0, so pixels of any other colour count in neither sum.
                white += c == RGB(255, 255, 255);
                black += c == RGB(0, 0, 0);
            }
        EXPECT_GT(white, 20);
        // More black than white means light letters on a dark bar; the other way round would fail
        // here.
        EXPECT_GT(black, white);
        // Each button: a white face with dark glyph pixels on it.
        for (int which : {IDOK, IDCANCEL}) {
            SCOPED_TRACE(which);
            POINT centre = captionButton(dialog, which);
            // captionButton gives the button's centre, so half the width, 9 pixels, leads back to
            // its left edge.
            int left = centre.x - CE_DIALOG_BUTTON_WIDTH / 2;
            EXPECT_EQ(ceGetScreenPixel(origin.x + left + 2, origin.y + 2), RGB(255, 255, 255));
            int dark = 0;
            // The outer 2 pixels on each side are left out, so a frame round the button cannot
            // pass for its sign.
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
            // The title was changed in the step before, so the caption has been painted again by
            // now. Its text is the first one drawn.
            std::vector<std::u16string> texts = paintedTexts(dialog);
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts[0], u"Renamed");
            EndDialog(dialog, 1);
        },
    };
    std::vector<BYTE> bytes = emptyDialog();
    run(bytes);
}

// Item texts ---------------------------------------------------------------

TEST_F(DialogTest, DlgItemTextKeepsToTheCallersBuffer) {
    steps = {[](HWND dialog) {
        const std::u16string longText = u"\\Storage Card\\Dictionaries";
        EXPECT_TRUE(SetDlgItemTextW(dialog, ID_EDIT, longText.c_str()));

        WCHAR buffer[12];
        // The filler makes every unit that is written, or wrongly written, visible.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        // The size of 8 includes the terminator, so 7 units are copied and unit 7 is the zero.
        // Units 8 to 11 must keep the filler.
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, buffer, 8), 7u);
        EXPECT_EQ(std::u16string(buffer), longText.substr(0, 7));
        for (int i = 8; i < 12; ++i) EXPECT_EQ(buffer[i], u'#');

        WCHAR one[2] = {u'#', u'#'};
        // A buffer of one unit has room for the terminator alone: the text is empty and the count
        // 0, but the unit must still be written.
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, one, 1), 0u);
        EXPECT_EQ(one[0], 0);
        EXPECT_EQ(one[1], u'#');
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, one, 0), 0u);
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, nullptr, 8), 0u);

        WCHAR whole[64];
        // With enough room the result is the text's length without its terminator.
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, whole, 64), longText.size());
        EXPECT_EQ(std::u16string(whole), longText);

        // No such item: nothing set, an empty text read.
        EXPECT_FALSE(SetDlgItemTextW(dialog, 999, u"x"));
        WCHAR none[4] = {u'#', u'#', u'#', u'#'};
        // Even without an item the buffer is made an empty string, so a caller that ignores the
        // result does not read old contents.
        EXPECT_EQ(GetDlgItemTextW(dialog, 999, none, 4), 0u);
        EXPECT_EQ(none[0], 0);
        // A missing item answers 0, the same as an empty list, so the count alone does not tell a
        // caller whether the combo box exists.
        EXPECT_EQ(SendDlgItemMessageW(dialog, 999, CB_GETCOUNT, 0, 0), 0);

        // A null text is accepted and clears the field; the long text set at the start must be
        // gone.
        EXPECT_TRUE(SetDlgItemTextW(dialog, ID_EDIT, nullptr));
        EXPECT_EQ(GetDlgItemTextW(dialog, ID_EDIT, whole, 64), 0u);
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
}

TEST_F(DialogTest, SetForegroundWindowAcceptsOnlyWindows) {
    steps = {[](HWND dialog) {
        EXPECT_TRUE(SetForegroundWindow(dialog));
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = emptyDialog();
    run(bytes);
    // The handle is a made-up number that belongs to no window, so the call must refuse it rather
    // than use it.
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(0x4321)));
}

}  // namespace
