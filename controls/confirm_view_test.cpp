/*
 * Drives a CONFIRM window through its messages and checks the stored state, the drawing and the
 * forwarded characters. The fixture creates the window under the sink, so forwarded characters end
 * up in commands(). Text goes in through CFM_SETTEXT and CFM_SETREADING, and paint() then turns
 * the window's draw record into one text, an inversion count and rectangles. Expected positions
 * are computed from the font widths and the client rectangle rather than fixed pixels.
 */
#include "controls/confirm_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "controls/control_test_support.h"
#include "public/yomibo_public.h"

namespace yomibo {

namespace {

constexpr int VIEW_WIDTH = 223;
constexpr int VIEW_HEIGHT = 14;
constexpr int VIEW_ID = IDC_CONFIRM;

class ConfirmViewTest : public ControlTest {
  protected:
    // The base set-up must run first: it creates the screen and the sink that becomes this
    // window's hwndParent, and so its notifyWindow. The menu argument carries the control id.
    void SetUp() override {
        ControlTest::SetUp();
        view = CreateWindowExW(
            0, u"CONFIRM", u"", WS_POPUP | WS_BORDER | WS_VISIBLE, 0, 150, VIEW_WIDTH, VIEW_HEIGHT,
            sink, reinterpret_cast<HMENU>(static_cast<uintptr_t>(VIEW_ID)), nullptr, nullptr);
        ASSERT_NE(view, nullptr);
        GetClientRect(view, &client);
    }

    // Reads the state pointer the control keeps at offset 0 of its window extra bytes. The
    // reference is valid only until the window is destroyed, because WM_DESTROY deletes the
    // object.
    const ConfirmView& state() const {
        return *reinterpret_cast<const ConfirmView*>(GetWindowLongW(view, 0));
    }
    // The control copies the bytes while the message is handled, so the caller's string may go
    // away afterwards.
    void setText(const char* text) {
        SendMessageW(view, CFM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    }
    void setReading(const char* reading) {
        SendMessageW(view, CFM_SETREADING, 0, reinterpret_cast<LPARAM>(reading));
    }

    struct Painted {
        std::u16string text;
        RECT textRect{};
        int inversions = 0;
        RECT inverted{};
        COLORREF colour = 0;
    };
    // Text runs are joined, while each rectangle keeps only the last item of its kind. A test that
    // relies on `inverted` should therefore check `inversions` as well.
    Painted paint() {
        ceProcessPaint();
        Painted p;
        for (const CeDrawItem& d : ceGetDrawRecord(view, CE_RECORD_PAINT)) {
            if (d.kind == CE_DRAW_TEXT) p.text += d.text, p.textRect = d.rect;
            if (d.kind == CE_DRAW_INVERT) ++p.inversions, p.inverted = d.rect, p.colour = d.colour;
        }
        return p;
    }

    HWND view = nullptr;
    RECT client{};
};

// Two hiragana, full width: かな
constexpr const char* KANA = "\x82\xA9\x82\xC8";

TEST_F(ConfirmViewTest, CreatedEmpty) {
    EXPECT_EQ(state().window, view);
    EXPECT_EQ(state().notifyWindow, sink);
    EXPECT_EQ(state().controlId, VIEW_ID);
    EXPECT_EQ(SendMessageW(view, CFM_ISEMPTY, 0, 0), 1);
    EXPECT_EQ(SendMessageW(view, WM_GETDLGCODE, 0, 0), 0x80);
}

// With no reading the prefix is the whole line, so the control asks for an inversion of width 0,
// which must not be recorded as one.
TEST_F(ConfirmViewTest, EmptyShowsALoneUnderscore) {
    Painted p = paint();
    EXPECT_EQ(p.text, u"_");
    EXPECT_EQ(p.textRect.left, 1);
    EXPECT_EQ(p.textRect.top, 1);
    EXPECT_EQ(p.inversions, 0);
}

TEST_F(ConfirmViewTest, PendingTextWithoutReadingEndsWithUnderscore) {
    setText("abc");
    EXPECT_EQ(SendMessageW(view, CFM_ISEMPTY, 0, 0), 0);
    Painted p = paint();
    EXPECT_EQ(p.text, u"abc_");
    EXPECT_EQ(p.inversions, 0);
}

TEST_F(ConfirmViewTest, ReadingIsInvertedAfterTheText) {
    setReading(KANA);
    EXPECT_EQ(SendMessageW(view, CFM_ISEMPTY, 0, 0), 0);
    Painted p = paint();
    EXPECT_EQ(p.text, u"\u304B\u306A");
    ASSERT_EQ(p.inversions, 1);
    EXPECT_EQ(p.inverted.left, 1);
    EXPECT_EQ(p.inverted.right, 1 + 2 * GetFontZW());
    EXPECT_EQ(p.inverted.top, 1);
    EXPECT_EQ(p.inverted.bottom, client.bottom);  // height: inner bottom - top + 1
    EXPECT_EQ(p.colour, CONFIRM_DEFAULT_HIGHLIGHT);

    // The new text shifts the reading, so the first differing unit is unit 0 and the whole line is
    // drawn again. The inversion now starts two half widths further right.
    setText("ab");
    p = paint();
    EXPECT_EQ(p.text, u"ab\u304B\u306A");
    EXPECT_EQ(p.inverted.left, 1 + 2 * GetFontHW());
    EXPECT_EQ(p.inverted.right, 1 + 2 * GetFontHW() + 2 * GetFontZW());
}

// The reading is 120 bytes, so it is not trimmed and only the clipping is tested. The space is
// client.right - 1 pixels from x = 1; less the prefix, that makes the inversion end exactly at
// client.right.
TEST_F(ConfirmViewTest, InversionStopsAtTheInnerRightEdge) {
    std::string reading;
    for (int i = 0; i < 30; ++i) reading += KANA;  // 60 characters, far wider than the window
    setText("ab");
    setReading(reading.c_str());
    Painted p = paint();
    ASSERT_EQ(p.inversions, 1);
    EXPECT_EQ(p.inverted.left, 1 + 2 * GetFontHW());
    EXPECT_EQ(p.inverted.right, client.right);
}

// At most 127 of these letters are kept, still wider than the window at two or more pixels each.
// The prefix then uses up the available width and the inversion is skipped.
TEST_F(ConfirmViewTest, NoInversionWhenTheTextFillsTheWindow) {
    std::string text(client.right, 'x');  // wider than the window
    setText(text.c_str());
    setReading(KANA);
    EXPECT_EQ(paint().inversions, 0);
}

TEST_F(ConfirmViewTest, SetColorTakesEffectAtTheNextPaint) {
    setReading(KANA);
    paint();
    // Setting the colour only marks the painted state as unknown; it invalidates nothing. That is
    // why the test asks for the repaint itself.
    SendMessageW(view, CFM_SETCOLOR, 0, 0x00FF0000);
    RECT r;
    EXPECT_FALSE(GetUpdateRect(view, &r, FALSE));
    InvalidateRect(view, nullptr, TRUE);
    EXPECT_EQ(paint().colour, 0x00FF0000u);
}

TEST_F(ConfirmViewTest, LongTextKeepsItsEndAtACharacterBoundary) {
    // 1 + 2 * 100 = 201 bytes: dropping 74 bytes from the front takes the
    // letter and 37 two-byte characters, leaving 63 of them (126 bytes).
    std::string text = "a";
    for (int i = 0; i < 100; ++i) text += "\x82\xA0";  // あ
    setText(text.c_str());
    // Keeping 127 bytes would start at offset 74, the second byte of a character that begins at
    // 73. The cut moves on to 75, which leaves 126 bytes.
    EXPECT_EQ(std::string(state().shownText), text.substr(text.size() - 126));

    std::string letters(300, 'x');
    letters += "end";
    setReading(letters.c_str());
    EXPECT_EQ(std::strlen(state().shownReading), 127u);
    EXPECT_EQ(std::string(state().shownReading), letters.substr(letters.size() - 127));

    // Exactly 127 bytes is the longest text that fits beside the terminator, so nothing may be
    // cut.
    std::string exact(127, 'y');
    setText(exact.c_str());
    EXPECT_EQ(std::string(state().shownText), exact);
}

TEST_F(ConfirmViewTest, TypedCharactersGoToTheOwner) {
    // Bits above the low 16 are dropped: 0x1304B is forwarded as 0x304B. The notify code 0x100 in
    // the high word adds 0x01000000 to the control id.
    SendMessageW(view, WM_CHAR, 0x1304B, 0);
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].wParam, static_cast<WPARAM>(VIEW_ID + 0x01000000));
    EXPECT_EQ(commands()[0].lParam, 0x304B);
}

}  // namespace

}  // namespace yomibo
