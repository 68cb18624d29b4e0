/*
 * Drives a real key field window through messages and simulated pen events, then checks the
 * commands its parent receives, the capture, the update region and the recorded drawing. The
 * fixture creates a fresh visible field under the sink window for each of its tests; two plain
 * tests cover the text offset and the hit test without a window. A field starts in item mode and a
 * test switches it by giving it a bitmap. Tests about repainting first process a paint, because
 * before that any request invalidates the whole field.
 */
#include "controls/key_field.h"

#include <gtest/gtest.h>

#include <cstring>

#include "controls/control_test_support.h"
#include "public/yomibo_public.h"

namespace yomibo {

namespace {

constexpr int FIELD_X = 0;
// The field sits 100 pixels down so that the pen can also be lifted above it: y = -3 in the field
// is 97 on the screen.
constexpr int FIELD_Y = 100;
constexpr int FIELD_ID = IDC_KBD_ROMA;

// Two boxed items, one pixel apart.
const KeyItem TWO_ITEMS[] = {
    {10, 10, 30, 16, "ab", "x"},
    {41, 10, 30, 16, "cd", "y"},
    {},
};

// The pen helpers take field coordinates and add the field's position, while the recorded
// rectangles are compared in field coordinates as they are.
class KeyFieldTest : public ControlTest {
  protected:
    void SetUp() override {
        // The base setup comes first because the field is created as a child of sink.
        ControlTest::SetUp();
        field = CreateWindowExW(0, u"SOFTKEY", u"", WS_CHILD | WS_VISIBLE, FIELD_X, FIELD_Y,
                                KEYBOARD_WIDTH, KEYBOARD_HEIGHT, sink,
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(FIELD_ID)), nullptr,
                                nullptr);
        ASSERT_NE(field, nullptr);
    }

    // Reads the live state through the pointer the control keeps in its extra bytes, so a
    // reference taken once shows later changes, as long as the field exists.
    const KeyField& state() const {
        return *reinterpret_cast<const KeyField*>(GetWindowLongW(field, 0));
    }
    void setItems(const KeyItem* items) {
        SendMessageW(field, KFM_SETITEMS, 0, reinterpret_cast<LPARAM>(items));
    }
    // The bitmap is made compatible with the screen, so it takes the screen's colour format. It is
    // not deleted here, because the field owns it once the message is sent.
    void setBitmap() {
        HDC screen = GetDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, KEYBOARD_WIDTH, KEYBOARD_HEIGHT);
        ReleaseDC(nullptr, screen);
        SendMessageW(field, KFM_SETBITMAP, 0, reinterpret_cast<LPARAM>(bitmap));
    }
    // Pen events at client coordinates of the field.
    void down(int x, int y) { cePenDown(FIELD_X + x, FIELD_Y + y); }
    void up(int x, int y) { cePenUp(FIELD_X + x, FIELD_Y + y); }

    HWND field = nullptr;
};

// The sink is the field's parent and therefore its first notify window. The null bitmap means item
// mode, and selection 1 is set although there are no items yet.
TEST_F(KeyFieldTest, CreatedWithDefaults) {
    const KeyField& f = state();
    EXPECT_EQ(f.window, field);
    EXPECT_EQ(f.notifyWindow, sink);
    EXPECT_EQ(f.controlId, FIELD_ID);
    EXPECT_EQ(f.bitmap, nullptr);
    EXPECT_EQ(f.items, nullptr);
    EXPECT_EQ(f.selectedIndex, 1);
    EXPECT_EQ(f.fontHeight, GetFontH());
    EXPECT_EQ(f.textTop, textTopFor(GetFontH()));
    EXPECT_NE(f.highlightBrush, nullptr);
}

// An odd remainder rounds down: (20 - 13) / 2 gives 3. At 24 the font is higher than the box, and
// the offset stays 0 instead of turning negative.
TEST(KeyFieldTextTop, CentredInTwentyPixelsUpToThatHeight) {
    EXPECT_EQ(textTopFor(12), 4);
    EXPECT_EQ(textTopFor(13), 3);
    EXPECT_EQ(textTopFor(20), 0);
    EXPECT_EQ(textTopFor(24), 0);
}

TEST(KeyFieldPoint, CoordinatesAreUnsigned16Bit) {
    // An item reaching left of and above the field: a point there arrives as
    // 65535 and hits nothing.
    const KeyItem items[] = {{-10, -10, 30, 30, "k", "k"}, {}};
    // The item spans -10 to 20 both ways, so with signed coordinates -1 would lie inside it; the
    // miss shows that the words are read as unsigned.
    EXPECT_EQ(keyItemAtPoint(items, MAKELPARAM(-1, 5)), nullptr);
    EXPECT_EQ(keyItemAtPoint(items, MAKELPARAM(5, -1)), nullptr);
    EXPECT_EQ(keyItemAtPoint(items, MAKELPARAM(5, 5)), &items[0]);
    EXPECT_EQ(keyItemAtPoint(nullptr, MAKELPARAM(5, 5)), nullptr);
}

// Each index is stored and read back unchanged, even 3, 0 and -1, while the item lookup gives 0
// for those that match no position.
TEST_F(KeyFieldTest, SelectionMessages) {
    EXPECT_EQ(SendMessageW(field, KFM_GETSELITEM, 0, 0), 0);  // no array
    setItems(TWO_ITEMS);
    struct {
        int index;
        const KeyItem* item;
    } cases[] = {{1, &TWO_ITEMS[0]}, {2, &TWO_ITEMS[1]}, {3, nullptr}, {0, nullptr}, {-1, nullptr}};
    for (const auto& c : cases) {
        SendMessageW(field, KFM_SETSEL, 0, c.index);
        EXPECT_EQ(SendMessageW(field, KFM_GETSEL, 0, 0), c.index);
        EXPECT_EQ(SendMessageW(field, KFM_GETSELITEM, 0, 0), reinterpret_cast<LRESULT>(c.item))
            << c.index;
    }
    // Index 1 is valid in itself, but the list ends at once, so the lookup must stop at the
    // terminator.
    const KeyItem empty[] = {{}};
    setItems(empty);
    SendMessageW(field, KFM_SETSEL, 0, 1);
    EXPECT_EQ(SendMessageW(field, KFM_GETSELITEM, 0, 0), 0);
}

// The colour change leaves the update region empty but drops the snapshot, so the selection
// message that follows invalidates the whole field.
TEST_F(KeyFieldTest, SetSelRepaintsSetColorDoesNot) {
    setItems(TWO_ITEMS);
    ceProcessPaint();
    RECT r;
    SendMessageW(field, KFM_SETCOLOR, 0, 0x0000FF);
    EXPECT_FALSE(GetUpdateRect(field, &r, FALSE));
    SendMessageW(field, KFM_SETSEL, 0, 2);
    EXPECT_TRUE(GetUpdateRect(field, &r, FALSE));
}

// Asked again before a paint, the invalidation adds what changed since: a label
// changed after the first, a press drawn on an item that did not change.
TEST_F(KeyFieldTest, InvalidationAskedAgainCoversWhatChangedSince) {
    // A writable copy, as the test edits labels in place behind the field's back.
    KeyItem items[3] = {TWO_ITEMS[0], TWO_ITEMS[1], {}};
    setItems(items);
    ceProcessPaint();
    RECT r;
    SendMessageW(field, KFM_SETSEL, 0, 1);
    // Selection 1 is the one already painted, so no item differs. The request is still remembered,
    // which makes the next steps test that memory too.
    EXPECT_FALSE(GetUpdateRect(field, &r, FALSE));
    std::strcpy(items[0].label, "zz");
    SendMessageW(field, KFM_SETSEL, 0, 1);
    ASSERT_TRUE(GetUpdateRect(field, &r, FALSE));
    // Only the first item is invalidated: its box ends at 10 + 30 - 1 = 39, left of the second
    // item at 41.
    EXPECT_LE(r.right, items[1].left);
    SendMessageW(field, KFM_SETSEL, 0, 1);  // nothing new
    ASSERT_TRUE(GetUpdateRect(field, &r, FALSE));
    EXPECT_LE(r.right, items[1].left);
    std::strcpy(items[1].label, "yy");
    SendMessageW(field, KFM_SETSEL, 0, 1);
    ASSERT_TRUE(GetUpdateRect(field, &r, FALSE));
    // The second label differs from the remembered one, so the request is not skipped and the
    // region now reaches at least 41 + 30 - 1 = 70.
    EXPECT_GE(r.right, items[1].left + items[1].width - 1);

    ceProcessPaint();
    SendMessageW(field, KFM_SETSEL, 0, 1);
    // The paint renewed the snapshot, so the earlier label edits no longer count as changes.
    EXPECT_FALSE(GetUpdateRect(field, &r, FALSE));
    // The press leaves items and selection as they were. Only the touched mark and the dropped
    // memory of the last request let the next message see the raised edge.
    down(items[1].left + 5, items[1].top + 5);
    up(items[1].left + 5, items[1].top + 5);
    SendMessageW(field, KFM_SETSEL, 0, 1);  // the raised edge goes at the next paint
    ASSERT_TRUE(GetUpdateRect(field, &r, FALSE));
    EXPECT_LE(r.left, items[1].left);
    EXPECT_GE(r.right, items[1].left + items[1].width - 1);
}

TEST_F(KeyFieldTest, BitmapModeNotifiesAtPenDown) {
    setBitmap();
    setItems(romajiKeys);
    const KeyItem& q = romajiKeys[15];
    // Guards the fixed index, so that a reordered table fails here and not in a confusing way
    // further down.
    ASSERT_STREQ(q.label, "q");
    down(q.left + 1, q.top + 1);
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].wParam, static_cast<WPARAM>(FIELD_ID));
    EXPECT_EQ(commands()[0].lParam, reinterpret_cast<LPARAM>(&q));
    // The capture is held even though the command has already gone out, because the pen-up still
    // has to restore the inverted key.
    EXPECT_EQ(GetCapture(), field);
    // Lifted elsewhere, even outside the field: nothing more.
    up(q.left + 1, 150);
    EXPECT_EQ(commands().size(), 1u);
    EXPECT_EQ(GetCapture(), nullptr);
}

// The hit area leaves out an item's left and top edges but takes in left + width and top + height,
// so the corner tap counts as a hit.
TEST_F(KeyFieldTest, BitmapModeTapsOnEdgesAndGaps) {
    setBitmap();
    setItems(romajiKeys);
    const KeyItem& one = romajiKeys[1];  // "1" at 20+14, top 1, height 14
    struct {
        int x, y;
        const KeyItem* item;
    } taps[] = {
        {one.left, one.top + 5, nullptr},                    // left edge
        {one.left + 5, one.top, nullptr},                    // top edge
        {one.left + one.width, one.top + one.height, &one},  // right-bottom corner
        {one.left + one.width + 1, one.top + 5, nullptr},    // gap before "2"
        {30, 17, nullptr},                                   // gap between rows
    };
    for (const auto& t : taps) {
        // Cleared for each tap, so that a command from an earlier one cannot satisfy or spoil this
        // check.
        commands().clear();
        down(t.x, t.y);
        up(t.x, t.y);
        if (t.item == nullptr) {
            EXPECT_TRUE(commands().empty()) << t.x << "," << t.y;
        } else {
            ASSERT_EQ(commands().size(), 1u) << t.x << "," << t.y;
            EXPECT_EQ(commands()[0].lParam, reinterpret_cast<LPARAM>(t.item));
        }
    }
}

TEST_F(KeyFieldTest, BitmapModeFeedbackInvertsTheKeyAndRestoresIt) {
    setBitmap();  // black
    setItems(romajiKeys);
    // The picture has to be on the screen first, since the feedback is an XOR over the pixels
    // found there.
    ceProcessPaint();
    const KeyItem& q = romajiKeys[15];
    int sx = FIELD_X + q.left + 3, sy = FIELD_Y + q.top + 3;
    COLORREF before = ceGetScreenPixel(sx, sy);
    down(q.left + 1, q.top + 1);
    // Black XOR 0x808080 gives 0x808080, and the same XOR at pen-up brings back 0.
    EXPECT_EQ(ceGetScreenPixel(sx, sy), before ^ KEY_FIELD_DEFAULT_HIGHLIGHT);
    auto record = ceGetDrawRecord(field, CE_RECORD_FEEDBACK);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].kind, CE_DRAW_INVERT);
    EXPECT_EQ(record[0].rect.left, q.left);
    EXPECT_EQ(record[0].rect.top, q.top);
    // The whole key is inverted at its full width and height, unlike the highlight of a selected
    // item, which stays inside the frame.
    EXPECT_EQ(record[0].rect.right, q.left + q.width);
    EXPECT_EQ(record[0].rect.bottom, q.top + q.height);
    up(q.left + 1, q.top + 1);
    EXPECT_EQ(ceGetScreenPixel(sx, sy), before);
    EXPECT_TRUE(ceGetDrawRecord(field, CE_RECORD_FEEDBACK).empty());
}

// In item mode the command waits for the pen-up, and the pen may move within the item: pressed at
// 15,15 and lifted at 30,20 it is still over the first one.
TEST_F(KeyFieldTest, ItemModeNotifiesOnlyAtPenUpOnTheSameItem) {
    setItems(TWO_ITEMS);
    const KeyItem& a = TWO_ITEMS[0];
    const KeyItem& b = TWO_ITEMS[1];

    down(a.left + 5, a.top + 5);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(GetCapture(), field);
    up(a.left + 20, a.top + 10);
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].wParam, static_cast<WPARAM>(FIELD_ID));
    EXPECT_EQ(commands()[0].lParam, reinterpret_cast<LPARAM>(&a));
    EXPECT_EQ(GetCapture(), nullptr);

    commands().clear();
    down(a.left + 5, a.top + 5);
    up(b.left + 5, b.top + 5);  // another item
    down(a.left + 5, a.top + 5);
    up(a.left + 5, -3);  // above the field: y arrives as 65533
    down(a.left + 5, a.top + 5);
    up(a.left + 5, 150);  // below the field
    // One check covers all three cancelled presses, as the list was cleared before them and none
    // may add to it.
    EXPECT_TRUE(commands().empty());
    // A cancelled press must be forgotten as well, or a later stray pen-up would act on it.
    EXPECT_EQ(state().pressedItem, nullptr);
}

TEST_F(KeyFieldTest, ItemModeFeedbackIsASunkenThenRaisedEdge) {
    setItems(TWO_ITEMS);
    ceProcessPaint();
    const KeyItem& a = TWO_ITEMS[0];
    down(a.left + 5, a.top + 5);
    auto record = ceGetDrawRecord(field, CE_RECORD_FEEDBACK);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].kind, CE_DRAW_EDGE);
    EXPECT_EQ(record[0].edge, static_cast<UINT>(EDGE_SUNKEN));
    EXPECT_EQ(record[0].rect.left, a.left);
    EXPECT_EQ(record[0].rect.top, a.top);
    // The edge follows the drawn box, which is one pixel narrower than the item: 10 + 30 - 1 = 39.
    EXPECT_EQ(record[0].rect.right, a.left + a.width - 1);
    EXPECT_EQ(record[0].rect.bottom, a.top + a.height);
    up(a.left + 5, a.top + 5);
    record = ceGetDrawRecord(field, CE_RECORD_FEEDBACK);
    // The record again holds a single entry, so the raised edge has taken the place of the sunken
    // one.
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].edge, static_cast<UINT>(EDGE_RAISED));
}

TEST_F(KeyFieldTest, NothingHappensWithoutANotifyWindowOrItems) {
    setItems(TWO_ITEMS);
    // A zero window handle turns notification off, and the press must then be refused at pen-down.
    SendMessageW(field, KFM_SETNOTIFY, 0, 0);
    down(15, 15);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(state().pressedItem, nullptr);
    // The pen-up finds no pressed item and has to return without a command.
    up(15, 15);
    EXPECT_TRUE(commands().empty());

    // An empty array never notifies and paints nothing.
    const KeyItem empty[] = {{}};
    SendMessageW(field, KFM_SETNOTIFY, reinterpret_cast<WPARAM>(sink), 0);
    setItems(empty);
    down(15, 15);
    up(15, 15);
    EXPECT_TRUE(commands().empty());
    // The full invalidation forces a paint, so that the empty record shows the empty list drew
    // nothing and not merely that no paint took place.
    InvalidateRect(field, nullptr, TRUE);
    ceProcessPaint();
    EXPECT_TRUE(ceGetDrawRecord(field, CE_RECORD_PAINT).empty());
}

TEST_F(KeyFieldTest, NotifiesTheWindowThatSetNotifyNames) {
    HWND other = CreateWindowExW(0, u"CONTROLTESTSINK", u"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                 nullptr, nullptr, nullptr);
    setItems(TWO_ITEMS);
    SendMessageW(field, KFM_SETNOTIFY, reinterpret_cast<WPARAM>(other), 0);
    // This check tells which window is addressed; the command count below cannot, as both windows
    // feed the same list.
    EXPECT_EQ(state().notifyWindow, other);
    down(15, 15);
    up(15, 15);
    EXPECT_EQ(commands().size(), 1u);  // the sink class records for both windows
    DestroyWindow(other);
}

TEST_F(KeyFieldTest, ItemModePaintsBoxesCentredTextAndTheSelection) {
    // The second label is wider than its item: the centring term is negative
    // and rounds toward zero.
    const KeyItem items[] = {
        {10, 0, 30, 16, "ab", ""},
        {50, 0, 11, 16, "abcd", ""},
        {},
    };
    setItems(items);
    SendMessageW(field, KFM_SETSEL, 0, 2);
    ceProcessPaint();
    auto record = ceGetDrawRecord(field, CE_RECORD_PAINT);
    const int hw = GetFontHW(), fh = GetFontH(), top = textTopFor(fh);
    std::vector<CeDrawItem> texts, inversions;
    // Whatever is not text goes into the second list, so the later count of one also shows that
    // nothing else was recorded.
    for (const CeDrawItem& d : record) (d.kind == CE_DRAW_TEXT ? texts : inversions).push_back(d);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"ab");
    EXPECT_EQ(texts[0].rect.left, 10 + (30 - 2 * hw) / 2 - 1);
    EXPECT_EQ(texts[0].rect.top, top);
    EXPECT_EQ(texts[0].rect.right, texts[0].rect.left + 2 * hw);
    EXPECT_EQ(texts[0].rect.bottom, top + fh);
    // With a half-width of 6 the text starts at 50 - 6 - 1 = 43, left of its item.
    EXPECT_EQ(texts[1].rect.left, 50 + (11 - 4 * hw) / 2 - 1);  // (11 - 24) / 2 = -6
    ASSERT_EQ(inversions.size(), 1u);
    EXPECT_EQ(inversions[0].kind, CE_DRAW_INVERT);
    EXPECT_EQ(inversions[0].rect.left, 51);
    EXPECT_EQ(inversions[0].rect.top, 1);
    // The inversion covers columns 51 to 57 and rows 1 to 13, inside the frame of the second item.
    EXPECT_EQ(inversions[0].rect.right, 51 + 11 - 4);
    EXPECT_EQ(inversions[0].rect.bottom, 1 + 16 - 3);

    // Past the end: nothing inverted.
    SendMessageW(field, KFM_SETSEL, 0, 3);
    // Item 2 was painted as selected and no longer is, so it differs from the snapshot and is
    // drawn again, this time without its inversion.
    ceProcessPaint();
    for (const CeDrawItem& d : ceGetDrawRecord(field, CE_RECORD_PAINT))
        EXPECT_NE(d.kind, CE_DRAW_INVERT);
}
}  // namespace

}  // namespace yomibo
