/*
 * Drives the window manager through its public calls and checks the results on a 240 by 320 screen
 * that each WindowTest case creates and destroys anew. Apart from one test with a class of its
 * own, the windows share a class registered once for the suite, whose procedure appends creation,
 * destruction, pen and paint messages to the global events list. A test builds a small tree with
 * make, acts, and then compares that list or queries geometry, visibility and stacking. Where the
 * messages of the setup would be in the way, events is cleared first. The last test polls for
 * input and needs no screen.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen.h"

namespace {

// Every message a test window gets, as "name:window-title".
std::vector<std::string> events;
// What recordingProc answers to WM_CREATE. A test sets it to -1 to make creation fail, and SetUp
// puts it back to 0 so that the next test is not affected.
LRESULT createResult = 0;

// Narrows each UTF-16 unit to one char, which is right for the ASCII titles used here. Titles
// beyond 31 units would be cut by the buffer.
std::string titleOf(HWND h) {
    WCHAR buffer[32];
    int n = GetWindowTextW(h, buffer, 32);
    return std::string(buffer, buffer + n);
}

// Creation, destruction and pen messages end here, while WM_PAINT is recorded and then passed on,
// so that the default painting still runs.
LRESULT CALLBACK recordingProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // Takes just the first unit of the name, so titles must be one letter long for the
            // create entry to agree with the later ones, which titleOf builds from the whole
            // title.
            events.push_back("create:" + std::string(cs->lpszName, cs->lpszName + 1));
            return createResult;
        }
        case WM_DESTROY:
            events.push_back("destroy:" + titleOf(h));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            // LOWORD and HIWORD are unsigned, so a negative client coordinate is recorded as 65536
            // plus its value.
            events.push_back(std::string(message == WM_LBUTTONDOWN ? "down:" : "up:") + titleOf(h) +
                             "@" + std::to_string(LOWORD(lParam)) + "," +
                             std::to_string(HIWORD(lParam)));
            return 0;
        case WM_PAINT:
            events.push_back("paint:" + titleOf(h));
            break;
    }
    return DefWindowProcW(h, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
  protected:
    // Registration happens once per suite because a second RegisterClassW with the same name
    // fails. The class therefore has to outlive the screens that the single tests destroy.
    static void SetUpTestSuite() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = recordingProc;
        wc.cbWndExtra = 4;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = u"TESTWND";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void SetUp() override {
        ASSERT_TRUE(ceCreateScreen(240, 320));
        events.clear();
        createResult = 0;
    }
    void TearDown() override { ceDestroyScreen(); }

    // The id travels in the menu argument, which for a WS_CHILD window is its control id.
    // Coordinates are relative to the parent's client area for a child, and to the screen for a
    // popup.
    static HWND make(const char16_t* title, DWORD style, int x, int y, int w, int h,
                     HWND parent = nullptr, int id = 0) {
        return CreateWindowExW(0, u"TESTWND", title, style, x, y, w, h, parent,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr,
                               nullptr);
    }
};

TEST_F(WindowTest, ClassesAreFoundByNameWhateverTheCaseAndRegisteredOnce) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = recordingProc;
    // Differs from the fixture's class in case alone, so it must count as already registered.
    wc.lpszClassName = u"testwnd";
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    wc.lpszClassName = u"BIGEXTRA";
    // That is 44 device bytes, one slot more than the limit of 40, so registration is refused.
    wc.cbWndExtra = CE_MAX_WND_EXTRA + 4;
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(CreateWindowExW(0, u"NOSUCH", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
}

TEST_F(WindowTest, CreateStructCarriesTheArgumentsAndTheSlotHoldsAPointer) {
    // These are static because a lambda converts to a plain WNDPROC only when it captures nothing.
    static CREATESTRUCTW seen;
    static bool visibleDuringCreate = true;
    WNDCLASSW wc{};
    wc.cbWndExtra = 4;
    wc.lpszClassName = u"CSWND";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_CREATE) {
            seen = *reinterpret_cast<CREATESTRUCTW*>(l);
            // The style passed in the create struct includes WS_VISIBLE, but the window's own
            // style must not have it yet, since the window is shown only after WM_CREATE returns.
            visibleDuringCreate = GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE;
        }
        return DefWindowProcW(h, m, w, l);
    };
    WNDCLASSW existing;
    // The class is not unregistered at the end, so it is registered only if an earlier run of this
    // test in the same process has not done so.
    if (!GetClassInfoW(nullptr, u"CSWND", &existing)) {
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    HWND parent = make(u"P", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    int data = 7;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(uintptr_t{0x1234});
    HWND child = CreateWindowExW(0, u"CSWND", u"kid", WS_CHILD | WS_VISIBLE, 3, 4, 50, 60, parent,
                                 reinterpret_cast<HMENU>(uintptr_t{2002}), instance, &data);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(seen.lpCreateParams, &data);
    EXPECT_EQ(seen.hInstance, instance);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(seen.hMenu), 2002u);
    EXPECT_EQ(seen.hwndParent, parent);
    EXPECT_EQ(seen.x, 3);
    EXPECT_EQ(seen.y, 4);
    EXPECT_EQ(seen.cx, 50);
    EXPECT_EQ(seen.cy, 60);
    EXPECT_EQ(static_cast<DWORD>(seen.style), WS_CHILD | WS_VISIBLE);
    EXPECT_EQ(std::u16string(seen.lpszName), u"kid");
    EXPECT_EQ(std::u16string(seen.lpszClass), u"CSWND");
    EXPECT_FALSE(visibleDuringCreate);
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(GetDlgCtrlID(child), 2002);
    EXPECT_EQ(GetDlgItem(parent, 2002), child);

    // A pointer survives the slot whole; slot 4 does not exist with 4 bytes.
    LONG_PTR pointer = reinterpret_cast<LONG_PTR>(&data);
    // SetWindowLongW returns the previous value, which is 0 for a fresh slot.
    EXPECT_EQ(SetWindowLongW(child, 0, pointer), 0);
    EXPECT_EQ(GetWindowLongW(child, 0), pointer);
    EXPECT_EQ(GetWindowLongW(child, 4), 0);
    EXPECT_EQ(SetWindowLongW(child, GWL_USERDATA, 5), 0);
    EXPECT_EQ(GetWindowLongW(child, GWL_USERDATA), 5);
}

TEST_F(WindowTest, CreateFailsWhenWmCreateReturnsMinusOne) {
    createResult = -1;
    EXPECT_EQ(make(u"A", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10), nullptr);
    // The window had already received WM_CREATE, so it must also get WM_DESTROY, and nothing may
    // remain in the stacking order.
    EXPECT_EQ(events, (std::vector<std::string>{"create:A", "destroy:A"}));
    EXPECT_TRUE(ceWindowsInZOrder().empty());
}

TEST_F(WindowTest, DestroyReachesOwnedPopupsFirstThenTheWindowThenItsChildren) {
    HWND root = make(u"R", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND a = make(u"A", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, root);
    make(u"a", WS_CHILD, 0, 0, 10, 10, a);
    make(u"B", WS_CHILD, 60, 0, 50, 50, root);
    // Created with a child as parent: owned by its top-level window.
    HWND popup = make(u"P", WS_POPUP, 0, 0, 20, 20, a);
    EXPECT_EQ(GetParent(popup), root);
    EXPECT_EQ(GetParent(a), root);
    events.clear();
    EXPECT_TRUE(DestroyWindow(root));
    // The popup goes first because the root owns it. After R the walk is depth first: A, then its
    // child a, and only then A's sibling B.
    EXPECT_EQ(events, (std::vector<std::string>{"destroy:P", "destroy:R", "destroy:A", "destroy:a",
                                                "destroy:B"}));
    EXPECT_FALSE(IsWindow(root));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(DestroyWindow(root));
}

// Windows come and go in the slots of the window table: a destroyed window's
// handle must keep finding nothing, even once another window holds its slot,
// and must never be given out again while the test can see it.
TEST_F(WindowTest, HandlesOfDestroyedWindowsStayDeadWhenTheirSlotsAreReused) {
    HWND keep = make(u"K", WS_POPUP, 0, 0, 10, 10);
    std::vector<HWND> stale;
    // Each round adds two dead handles, 400 by the end, and checks the two new ones against all
    // those before them. This exercises the generation count that WindowTable::add puts into a
    // reused slot.
    for (int round = 0; round < 200; ++round) {
        HWND parent = make(u"P", WS_POPUP, 0, 0, 10, 10);
        HWND child = make(u"C", WS_CHILD, 0, 0, 5, 5, parent);
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(child, nullptr);
        // The new windows may sit in the slots of the old: still none found.
        for (HWND old : stale) {
            ASSERT_NE(parent, old);
            ASSERT_NE(child, old);
            ASSERT_FALSE(IsWindow(old));
        }
        // Destroyed alone, or with its parent.
        if (round % 2) {
            EXPECT_TRUE(DestroyWindow(child));
        }
        EXPECT_TRUE(DestroyWindow(parent));
        stale.push_back(parent);
        stale.push_back(child);
    }
    events.clear();
    for (HWND old : stale) {
        EXPECT_FALSE(IsWindow(old));
        // Cleared so that the error read below must come from this lookup and not from the one
        // before it.
        SetLastError(0);
        EXPECT_EQ(GetWindowLongW(old, GWL_STYLE), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_EQ(SendMessageW(old, WM_GETTEXTLENGTH, 0, 0), 0);
        EXPECT_FALSE(DestroyWindow(old));
    }
    EXPECT_TRUE(events.empty());  // no procedure was reached through a dead handle
    EXPECT_TRUE(IsWindow(keep));
    EXPECT_EQ(titleOf(keep), "K");
}

TEST_F(WindowTest, ValuesThatAreNoWindowFindNothing) {
    HWND live = make(u"L", WS_POPUP, 0, 0, 10, 10);
    // WindowTable::add builds a handle as a base plus four times the slot and generation bits. So
    // v + 4 names the following slot, v + 1 falls between two handles, and adding to the bits
    // above the slot changes the generation alone.
    const uintptr_t v = reinterpret_cast<uintptr_t>(live);
    struct Case {
        const char* what;
        uintptr_t value;
    };
    const Case cases[] = {
        {"null", 0},
        {"below every handle", 0x100},
        {"between two handles", v + 1},
        {"the next slot, empty", v + 4},
        {"the same slot, another generation", v + (uintptr_t{1} << 18)},
        {"far above", ~uintptr_t{0} - 3},
        {"a GDI object", reinterpret_cast<uintptr_t>(GetStockObject(WHITE_BRUSH))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND h = reinterpret_cast<HWND>(c.value);
        EXPECT_FALSE(IsWindow(h));
        RECT r{};
        EXPECT_FALSE(GetWindowRect(h, &r));
    }
    EXPECT_TRUE(IsWindow(live));
}

TEST_F(WindowTest, VisibilityNeedsEveryAncestor) {
    HWND root = make(u"R", WS_POPUP, 0, 0, 100, 100);
    HWND child = make(u"C", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, root);
    HWND grandchild = make(u"G", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, child);
    // The grandchild and its parent both have WS_VISIBLE, but the root does not, and one hidden
    // ancestor is enough.
    EXPECT_FALSE(IsWindowVisible(grandchild));
    // ShowWindow reports the state before the call: FALSE here as the root was hidden, TRUE below
    // for the child that is then hidden.
    EXPECT_FALSE(ShowWindow(root, SW_SHOWNA));
    EXPECT_TRUE(IsWindowVisible(grandchild));
    EXPECT_TRUE(ShowWindow(child, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(grandchild));
    EXPECT_TRUE(IsWindowVisible(root));
}

TEST_F(WindowTest, BorderInsetsTheClientArea) {
    HWND root = make(u"R", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 20, 100, 50);
    HWND child = make(u"C", WS_CHILD | WS_VISIBLE, 5, 6, 30, 30, root);
    RECT r;
    GetClientRect(root, &r);
    // The border takes one pixel from each side: 100 - 2 = 98 and 50 - 2 = 48. The child's
    // position counts from inside it, so its left edge is 10 + 1 + 5 = 16 and its top 20 + 1 + 6 =
    // 27.
    EXPECT_EQ(r.right, 98);
    EXPECT_EQ(r.bottom, 48);
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 16);
    EXPECT_EQ(r.top, 27);
    POINT p{0, 0};
    ClientToScreen(root, &p);
    EXPECT_EQ(p.x, 11);
    EXPECT_EQ(p.y, 21);
}

// A child wider than its parent's client area hides none of the parent's frame.
TEST_F(WindowTest, AChildOverhangingTheClientAreaLeavesTheFrameDrawn) {
    HWND sip = make(u"S", WS_POPUP | WS_VISIBLE, 0, 0, 60, 30);
    ceProcessPaint();  // white where the frame is to come
    HWND panel = make(u"N", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 60, 40, sip);
    // The panel's client area starts at x = 1, so this child spans x 1 to 60 and overhangs the
    // panel's right border at x = 59. If its whole rectangle were cut from the panel's visible
    // region, that border would not be painted.
    make(u"K", WS_CHILD | WS_VISIBLE, 0, 0, 60, 20, panel);
    ceProcessPaint();
    // The panel is 40 high but its parent only 30, so the rows below 30 are clipped away and not
    // tested.
    for (int y = 0; y < 30; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(ceGetScreenPixel(0, y), GetSysColor(COLOR_WINDOWFRAME));
        EXPECT_EQ(ceGetScreenPixel(59, y), GetSysColor(COLOR_WINDOWFRAME));
    }
}

// The pen's target: capture first, popups above their owners, the earlier
// sibling above, hidden windows skipped, children only inside their parent.
TEST_F(WindowTest, PenGoesToTheTopmostVisibleWindowUnderIt) {
    HWND sip = make(u"S", WS_POPUP | WS_VISIBLE, 0, 200, 240, 120);
    HWND panel = make(u"N", WS_CHILD | WS_VISIBLE, 0, 0, 240, 100, sip);
    HWND strip = make(u"T", WS_CHILD | WS_VISIBLE, 19, 0, 202, 16, panel);
    HWND keys = make(u"K", WS_CHILD | WS_VISIBLE, 0, 0, 240, 80, panel);
    HWND hidden = make(u"H", WS_CHILD, 0, 0, 240, 80, panel);
    HWND wide = make(u"W", WS_CHILD | WS_VISIBLE, 200, 90, 100, 50, panel);
    // Owned popup created before a newer top-level window still lies above its owner.
    HWND popup = make(u"P", WS_POPUP | WS_VISIBLE, 0, 180, 100, 15, sip);
    HWND other = make(u"O", WS_POPUP | WS_VISIBLE, 150, 150, 50, 60);

    // The points sit on the edges. The strip covers x 19 to 220 and y 200 to 215, so 18, 221 and y
    // = 216 fall through to the keys. The wide child is cut off by the panel, which ends above y =
    // 300, so (230, 300) reaches the root popup. (50, 196) lies between the owned popup and its
    // owner, where there is no window.
    struct Case {
        int x, y;
        HWND expected;
    } cases[] = {
        {20, 200, strip}, {18, 200, keys},  {221, 200, keys},   {220, 215, strip},
        {20, 216, keys},  {50, 185, popup}, {50, 196, nullptr}, {160, 205, other},
        {230, 295, wide}, {239, 299, wide}, {230, 300, sip},    {5, 310, sip},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowFromPoint(POINT{c.x, c.y}), c.expected) << c.x << "," << c.y;
    EXPECT_NE(hidden, nullptr);

    events.clear();
    EXPECT_EQ(cePenDown(30, 210), strip);
    // Client coordinates: the strip starts at (19, 200) on the screen, so (30, 210) becomes (11,
    // 10).
    EXPECT_EQ(events.back(), "down:T@11,10");
    SetCapture(strip);
    EXPECT_EQ(GetCapture(), strip);
    // Captured: the pen-up goes to the strip even left of and above it.
    EXPECT_EQ(cePenUp(10, 100), strip);
    // Relative to the strip, (10, 100) is (-9, -100), recorded as 65536 - 9 = 65527 and 65536 -
    // 100 = 65436.
    EXPECT_EQ(events.back(), "up:T@65527,65436");
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(cePenUp(10, 210), keys);

    ShowWindow(strip, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(POINT{20, 200}), keys);
    std::vector<HWND> order = ceWindowsInZOrder();
    // Children come before their parent and earlier siblings before later ones. Hidden windows are
    // listed too, including the strip that was just hidden.
    std::vector<HWND> expected{other, popup, strip, keys, hidden, wide, panel, sip};
    EXPECT_EQ(order, expected);
}

TEST_F(WindowTest, DestroyingTheCapturedWindowReleasesTheCapture) {
    HWND root = make(u"R", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = make(u"C", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, root);
    SetCapture(child);
    DestroyWindow(child);
    EXPECT_EQ(GetCapture(), nullptr);
    // The point lies outside the destroyed child. With the capture gone, the pen finds its target
    // by position again.
    EXPECT_EQ(cePenDown(60, 60), root);
}

TEST_F(WindowTest, InvalidatedWindowsPaintParentsFirstAndOnlyWhenVisible) {
    HWND root = make(u"R", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = make(u"C", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, root);
    HWND hidden = make(u"H", WS_CHILD, 50, 50, 50, 50, root);
    ceProcessPaint();
    EXPECT_EQ(events,
              (std::vector<std::string>{"create:R", "create:C", "create:H", "paint:R", "paint:C"}));
    events.clear();
    ceProcessPaint();
    EXPECT_TRUE(events.empty());
    InvalidateRect(hidden, nullptr, TRUE);
    InvalidateRect(child, nullptr, FALSE);
    EXPECT_TRUE(UpdateWindow(child));
    EXPECT_EQ(events, (std::vector<std::string>{"paint:C"}));
    ceProcessPaint();
    // Still the single entry from UpdateWindow: the child's area is now valid, the root was not
    // invalidated, and the hidden window does not paint although it has an invalid area.
    EXPECT_EQ(events.size(), 1u);
    // Hiding the child exposes the parent beneath it.
    ShowWindow(child, SW_HIDE);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(root, &update, FALSE));
    // The exposed area is the 50 by 50 rectangle the child covered, in the root's client
    // coordinates.
    EXPECT_EQ(update.right, 50);
    EXPECT_EQ(update.bottom, 50);
}

}  // namespace

// Nothing waits unless a test asks; then the one poll it names reports a tap.
TEST(QueueStatusTest, ReportsInputOnlyAtTheCallAskedFor) {
    EXPECT_EQ(GetQueueStatus(QS_INPUT), 0u);
    // The argument counts calls: with 2, the first poll reports nothing, the second reports the
    // tap, and the third is quiet again.
    cePendInput(2);
    EXPECT_EQ(GetQueueStatus(QS_INPUT), 0u);
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_INPUT)), QS_MOUSEBUTTON);
    EXPECT_EQ(GetQueueStatus(QS_INPUT), 0u);
    cePendInput(1);
    EXPECT_EQ(GetQueueStatus(QS_KEY), 0u);  // a tap is not a key
    cePendInput(1);
    // Zero withdraws the tap armed on the line before.
    cePendInput(0);
    EXPECT_EQ(GetQueueStatus(QS_INPUT), 0u);
}
