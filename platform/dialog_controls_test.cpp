// The dialog manager's controls: combo boxes, check boxes, edit and static
// text, icons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/resource.h"
#include "platform/test_dialog_fixture.h"

namespace {

using namespace dialog_test;

// Combo boxes ------------------------------------------------------------

TEST_F(DialogTest, ComboBoxListAndSelection) {
    // The pump runs one step per call while the modal loop is running. The last step has to end
    // the dialog, or the run goes on to the no-input cancel.
    steps = {[](HWND dialog) {
        auto send = [&](UINT message, WPARAM w, LPARAM l) {
            return SendDlgItemMessageW(dialog, ID_COMBO, message, w, l);
        };
        auto text = [](const char16_t* t) { return reinterpret_cast<LPARAM>(t); };
        EXPECT_EQ(send(CB_GETCOUNT, 0, 0), 0);
        EXPECT_EQ(send(CB_GETCURSEL, 0, 0), CB_ERR);
        EXPECT_EQ(send(CB_ADDSTRING, 0, text(u"Kana")), 0);
        EXPECT_EQ(send(CB_ADDSTRING, 0, text(u"Roma")), 1);
        // A null text is refused and takes no slot, which the count of 2 below confirms.
        EXPECT_EQ(send(CB_ADDSTRING, 0, 0), CB_ERR);
        EXPECT_EQ(send(CB_GETCOUNT, 0, 0), 2);

        EXPECT_EQ(send(CB_SETCURSEL, 1, 0), 1);
        EXPECT_EQ(send(CB_GETCURSEL, 0, 0), 1);
        // Out of range: refused, and the selection is cleared.
        const WPARAM outOfRange[] = {2, static_cast<WPARAM>(-1), static_cast<WPARAM>(-2),
                                     static_cast<WPARAM>(0x100000000ull)};
        // With two items, 2 is the first index past the end, and -1 and -2 become huge unsigned
        // values. 0x100000000 cut to 32 bits would be 0 and would wrongly name "Kana".
        for (WPARAM index : outOfRange) {
            SCOPED_TRACE(index);
            // A valid selection comes first each time; otherwise CB_ERR could be left over from
            // the index before and would not show that this one cleared it.
            EXPECT_EQ(send(CB_SETCURSEL, 1, 0), 1);
            EXPECT_EQ(send(CB_SETCURSEL, index, 0), CB_ERR);
            EXPECT_EQ(send(CB_GETCURSEL, 0, 0), CB_ERR);
            EXPECT_EQ(send(CB_GETLBTEXTLEN, index, 0), CB_ERR);
            // The filler shows that a refused CB_GETLBTEXT writes nothing into the caller's
            // buffer.
            WCHAR untouched[4] = {u'z', u'z', u'z', 0};
            EXPECT_EQ(send(CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(untouched)), CB_ERR);
            EXPECT_EQ(std::u16string(untouched), u"zzz");
        }

        EXPECT_EQ(send(CB_GETLBTEXTLEN, 1, 0), 4);
        // "Roma" and its terminator take units 0 to 4 of the six. Unit 5 must keep its filler,
        // which shows that no more than the length plus one is copied.
        WCHAR item[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
        EXPECT_EQ(send(CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item)), 4);
        EXPECT_EQ(std::u16string(item), u"Roma");
        EXPECT_EQ(item[5], u'x');
        // The index is valid here, so it is the null buffer alone that is refused.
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
        // 512 units leave no room for the terminator. The 511-unit text after it gets index 0, so
        // the refused one used no slot.
        EXPECT_EQ(add(std::u16string(CE_CONTROL_TEXT_UNITS, u'a')), CB_ERR);
        EXPECT_EQ(add(std::u16string(CE_CONTROL_TEXT_UNITS - 1, u'a')), 0);
        // Index 0 is taken, so this fills 1 to 63 and brings the list to its limit of 64.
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
    // The first step only fills the list. These three each tap once, so every tap has its own
    // selection and its own painted text to compare.
    for (int i = 0; i < 3; ++i)
        steps.push_back([&](HWND dialog) {
            tapControl(dialog, ID_COMBO);
            selections.push_back(SendDlgItemMessageW(dialog, ID_COMBO, CB_GETCURSEL, 0, 0));
            // The tap only marks the box for repainting, so the paint has to run before the drawn
            // texts are read.
            ceProcessPaint();
            std::vector<std::u16string> texts = paintedTexts(GetDlgItem(dialog, ID_COMBO));
            shown.push_back(texts.empty() ? u"" : texts.back());
        });
    steps.push_back([](HWND dialog) { EndDialog(dialog, 1); });
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
    // Nothing is selected after the items are added. The first tap therefore lands on item 0 and
    // the third wraps round to it again.
    EXPECT_EQ(selections, (std::vector<LRESULT>{0, 1, 0}));
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"One", u"Two", u"One"}));
}

TEST_F(DialogTest, ClosedComboBoxCoversOnlyItsField) {
    // The template's height includes the list that would drop down; the closed
    // box must not cover (nor take the taps of) what lies below its field.
    steps = {[](HWND dialog) {
        RECT combo = rectInDialog(dialog, ID_COMBO);
        // 72 is the box's top within the template's area in pixels; the caption bar pushes it down
        // by its own height.
        EXPECT_EQ(combo.top, 72 + CE_DIALOG_CAPTION_HEIGHT);
        // The closed height follows the text line and not the template, so the test takes a range
        // from 14 to 20 pixels instead of one number.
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
    // The states are collected in order and compared after the run: at first, set, cleared, first
    // tap, second tap, and slide off.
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
            // Two taps in a row must toggle there and back, which also shows that the first pen-up
            // left no press behind.
            tapControl(dialog, ID_CHECK);
            states.push_back(check(dialog));
            tapControl(dialog, ID_CHECK);
            states.push_back(check(dialog));
        },
        [&](HWND dialog) {
            // Down on the box, up outside it: no change.
            RECT r = rectInDialog(dialog, ID_CHECK);
            // The pen-up is 20 pixels below the box. The capture still brings it to the check box,
            // where a y beyond the client area leaves the state alone.
            POINT down{r.left + 4, (r.top + r.bottom) / 2}, up{r.left + 4, r.bottom + 20};
            // The pen functions take screen coordinates, while rectInDialog gives the dialog's
            // own.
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
        // Only the drawing drops the marker: the window text itself remains "&Check".
        EXPECT_EQ(paintedTexts(GetDlgItem(dialog, ID_CHECK)),
                  std::vector<std::u16string>{u"Check"});
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = everyControl();
    run(bytes);
}

TEST_F(DialogTest, EditAndStaticRepaintWithTheirNewText) {
    steps = {
        [](HWND dialog) {
            // The texts are set in one step and read in the next because the platform paints
            // between two calls of the pump.
            SetDlgItemTextW(dialog, ID_EDIT, u"\\Dic");
            SetWindowTextW(GetDlgItem(dialog, ID_LABEL), u"One\r\nTwo");
        },
        [](HWND dialog) {
            EXPECT_EQ(paintedTexts(GetDlgItem(dialog, ID_EDIT)),
                      std::vector<std::u16string>{u"\\Dic"});
            // The CR LF splits the label into two drawing calls, and neither text may contain the
            // line end.
            EXPECT_EQ(paintedTexts(GetDlgItem(dialog, ID_LABEL)),
                      (std::vector<std::u16string>{u"One", u"Two"}));
            // A text longer than the field shows its end.
            SetDlgItemTextW(dialog, ID_EDIT, u"\\abcdefghijklmnopqrstuvwxyz");
        },
        [](HWND dialog) {
            std::vector<std::u16string> texts = paintedTexts(GetDlgItem(dialog, ID_EDIT));
            ASSERT_EQ(texts.size(), 1u);
            // The text has 27 units, a backslash and 26 letters. Fewer must be drawn, and the last
            // must be the z, so the cut is at the front.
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
    // The result is 136 bytes: a 40-byte header, 64 bytes of palette, then 16 bytes each for the
    // image and the mask.
    std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    // An icon's height counts image and mask together, so 4 rows of each give 8.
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
        // Rows are stored bottom up, so row 3 is the top one. One byte holds two pixels of 4 bits:
        // 0x99 is two pixels of index 9.
        BYTE v = row == 3 ? 0x00 : 0x99;  // 9: red
        // Four pixels need 2 bytes, and the two zero bytes pad the row to the 4-byte boundary that
        // a DIB requires.
        dib.insert(dib.end(), {v, v, 0, 0});
    }
    for (int row = 0; row < 4; ++row) {
        // The mask has one bit per pixel, leftmost pixel in the highest bit, so 0xF0 covers all
        // four columns. These rows are padded to 4 bytes too.
        BYTE m = row == 3 ? 0xF0 : 0x00;  // four set bits: the top row is transparent
        dib.insert(dib.end(), {m, 0, 0, 0});
    }
    return dib;
}

TEST_F(DialogTest, IconControlDrawsTheIconResourceThroughItsMask) {
    // The resource table points into this vector's bytes. Both are static, so they stay in place
    // for as long as the table is registered.
    static const std::vector<BYTE> icon = testIcon();
    static const CeResource table[] = {
        {RT_ICON, MAKEINTRESOURCEW(7), icon.data(), static_cast<DWORD>(icon.size())}};
    // The handle is a made-up number. The same one must be used to register the table, to create
    // the dialog and to unregister.
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x5150);
    ASSERT_TRUE(ceRegisterResources(instance, table, 1));
    steps = {[](HWND dialog) {
        POINT origin{0, 0};
        ClientToScreen(GetDlgItem(dialog, ID_ICON), &origin);
        EXPECT_EQ(ceGetScreenPixel(origin.x + 1, origin.y + 0), RGB(255, 255, 255));  // masked out
        EXPECT_EQ(ceGetScreenPixel(origin.x + 1, origin.y + 1), RGB(255, 0, 0));
        EXPECT_EQ(ceGetScreenPixel(origin.x + 3, origin.y + 3), RGB(255, 0, 0));
        // Column 4 is the first one right of the icon, so it must still show the white background.
        EXPECT_EQ(ceGetScreenPixel(origin.x + 4, origin.y + 1), RGB(255, 255, 255));
        EndDialog(dialog, 1);
    }};
    std::vector<BYTE> bytes = everyControl();
    // This calls the dialog function directly because the icon has to be looked up in this
    // instance's resources.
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
    // The test depends on this overlap: if the low bits differed, a style check alone would tell
    // the two controls apart.
    static_assert((BS_AUTOCHECKBOX & 0x1F) == SS_ICON);
    // Both controls have the number 7 as their title and differ in class, so the class must decide
    // which one gets the icon.
    std::vector<BYTE> bytes = buildTemplate(
        {DS_SETFONT, u"Numbered", 0, 0, 100, 60},
        {
            {DLG_CLASS_BUTTON, nullptr, ID_CHECK, nullptr, 7, 4, 4, 60, 12, BS_AUTOCHECKBOX, {}},
            {DLG_CLASS_STATIC, nullptr, ID_ICON, nullptr, 7, 4, 20, 20, 20, SS_ICON, {}},
        });
    // -1 is neither check state, so the comparisons at the end fail if the step never ran.
    LRESULT before = -1, checked = -1;
    steps = {[&](HWND dialog) {
        before = SendDlgItemMessageW(dialog, ID_CHECK, BM_GETCHECK, 0, 0);
        SendDlgItemMessageW(dialog, ID_CHECK, BM_SETCHECK, BST_CHECKED, 0);
        checked = SendDlgItemMessageW(dialog, ID_CHECK, BM_GETCHECK, 0, 0);
        POINT origin{0, 0};
        ClientToScreen(GetDlgItem(dialog, ID_ICON), &origin);
        // The red pixel shows that icon 7 can be found, so the check box did not go without it
        // merely because the lookup failed.
        EXPECT_EQ(ceGetScreenPixel(origin.x + 1, origin.y + 1), RGB(255, 0, 0));
        EndDialog(dialog, 1);
    }};
    EXPECT_EQ(DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()),
                                      nullptr, probeProc, 0),
              1);
    // An icon put into the check box's record would overwrite its state, and the box would no
    // longer start unchecked.
    EXPECT_EQ(before, BST_UNCHECKED);
    EXPECT_EQ(checked, BST_CHECKED);
    ceUnregisterResources(instance);
}

}  // namespace
