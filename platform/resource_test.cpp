/*
 * Exercises resource lookup, bitmap loading and icon drawing through the public calls, and reads
 * the results back pixel by pixel from memory bitmaps. Each test registers a local table under a
 * made-up instance, uses it and unregisters it before returning. That order matters because the
 * registry is shared by the whole process and keeps only a pointer to the table. The sample DIBs
 * come from two helpers: one lets the platform encode a drawn picture, the other lays out the
 * bytes by hand so that the mask can be left off.
 */
#include "platform/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/screen.h"

namespace {

// Instances are only compared, never dereferenced, so any two different numbers will do. OTHER is
// never registered.
const HINSTANCE MODULE = reinterpret_cast<HINSTANCE>(uintptr_t{0x7000});
const HINSTANCE OTHER = reinterpret_cast<HINSTANCE>(uintptr_t{0x7100});

// A 2 x 1 picture of 4 bits: grey, then silver, in the standard palette.
std::vector<uint8_t> pictureDib() {
    HBITMAP b = CreateCompatibleBitmap(nullptr, 2, 1);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, b);
    SetPixel(dc, 0, 0, RGB(128, 128, 128));
    SetPixel(dc, 1, 0, RGB(192, 192, 192));
    std::vector<uint8_t> dib;
    // Both greys are exact palette entries (8 and 7), so taking the nearest colour changes neither
    // and the tests can compare exact values.
    ceEncodeDib(b, 4, ceStandardPalette16(), 16, &dib);
    DeleteDC(dc);
    DeleteObject(b);
    return dib;
}

TEST(Resources, AreFoundByInstanceTypeAndName) {
    std::vector<uint8_t> dib = pictureDib();
    // An icon group naming icon 7; the icon's own bytes do not matter here.
    const uint8_t group[6 + 14] = {0, 0, 1, 0, 1, 0, 16, 16, 16, 0, 1, 0, 4, 0, 0, 0, 0, 0, 7, 0};
    // Four bytes are enough because LoadIconW only notes address and size; DrawIcon would refuse
    // them as shorter than a header.
    const uint8_t icon[4] = {1, 2, 3, 4};
    const uint8_t dialog[3] = {9, 9, 9};
    const CeResource table[] = {
        {RT_BITMAP, MAKEINTRESOURCEW(106), dib.data(), static_cast<DWORD>(dib.size())},
        {RT_DIALOG, MAKEINTRESOURCEW(110), dialog, sizeof dialog},
        {RT_GROUP_ICON, MAKEINTRESOURCEW(102), group, sizeof group},
        {RT_ICON, MAKEINTRESOURCEW(7), icon, sizeof icon},
        {RT_RCDATA, u"Named", dialog, 2},
    };
    ASSERT_TRUE(ceRegisterResources(MODULE, table, 5));

    HRSRC found = FindResourceW(MODULE, MAKEINTRESOURCEW(110), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(MODULE, found), 3u);
    EXPECT_EQ(LockResource(LoadResource(MODULE, found)), dialog);
    // The same handle is expected, not just some match, since a handle is the address of the
    // entry.
    EXPECT_EQ(FindResourceW(MODULE, u"#110", RT_DIALOG), found);
    EXPECT_NE(FindResourceW(MODULE, u"named", RT_RCDATA), nullptr);
    // 110 exists, but as a dialog: type and name must both match.
    EXPECT_EQ(FindResourceW(MODULE, MAKEINTRESOURCEW(110), RT_BITMAP), nullptr);
    EXPECT_EQ(FindResourceW(OTHER, MAKEINTRESOURCEW(110), RT_DIALOG), nullptr);
    // A valid handle is refused when paired with an instance that has no table.
    EXPECT_EQ(LoadResource(OTHER, found), nullptr);

    HBITMAP bitmap = LoadBitmapW(MODULE, MAKEINTRESOURCEW(106));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info;
    GetObjectW(bitmap, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, 2);
    // The bitmap keeps the 4 bits of the resource and is not converted to the screen's depth.
    EXPECT_EQ(info.bmBitsPixel, 4);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(128, 128, 128));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(192, 192, 192));
    DeleteDC(dc);
    DeleteObject(bitmap);
    EXPECT_EQ(LoadBitmapW(MODULE, MAKEINTRESOURCEW(116)), nullptr);

    // Goes through the group: 102 names icon 7, which is then looked up as RT_ICON.
    HICON ic = LoadIconW(MODULE, MAKEINTRESOURCEW(102));
    EXPECT_NE(ic, nullptr);
    EXPECT_TRUE(DestroyIcon(ic));
    EXPECT_NE(LoadImageW(MODULE, MAKEINTRESOURCEW(106), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR),
              nullptr);

    ceUnregisterResources(MODULE);
    EXPECT_EQ(FindResourceW(MODULE, MAKEINTRESOURCEW(110), RT_DIALOG), nullptr);
}

TEST(Resources, ABitmapResourceThatIsNoDibLoadsNothing) {
    std::vector<uint8_t> dib = pictureDib();
    // Offset 14 is the low byte of biBitCount, after size, width and height (4 bytes each) and
    // planes (2). The high byte is already 0, so the depth reads as 16.
    dib[14] = 16;  // 16 bits per pixel: not a depth of this platform
    const uint8_t tiny[8] = {};
    const CeResource table[] = {
        {RT_BITMAP, MAKEINTRESOURCEW(1), dib.data(), static_cast<DWORD>(dib.size())},
        {RT_BITMAP, MAKEINTRESOURCEW(2), tiny, sizeof tiny},
    };
    ceRegisterResources(MODULE, table, 2);
    // Both entries are found, so null here comes from the DIB check and not from the lookup.
    EXPECT_EQ(LoadBitmapW(MODULE, MAKEINTRESOURCEW(1)), nullptr);
    EXPECT_EQ(LoadBitmapW(MODULE, MAKEINTRESOURCEW(2)), nullptr);
    ceUnregisterResources(MODULE);
}

// A 2 x 2 icon of 4 bits in the standard palette, rows top first as seen:
// red (opaque), black under a set mask bit (transparent); black (opaque),
// white under a set mask bit (inverts what is below).
std::vector<uint8_t> iconDib(bool withMask) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = 2;
    h.biHeight = 4;  // image and mask
    h.biPlanes = 1;
    h.biBitCount = 4;
    std::vector<uint8_t> dib(sizeof h);
    std::memcpy(dib.data(), &h, sizeof h);
    const uint8_t* palette = reinterpret_cast<const uint8_t*>(ceStandardPalette16());
    dib.insert(dib.end(), palette, palette + 16 * sizeof(RGBQUAD));
    // One byte holds two pixels, the left one in the high half, and each row is padded to 4 bytes.
    // 0x0F is black, white; 0x90 is red (9), black.
    dib.insert(dib.end(), {0x0F, 0, 0, 0, 0x90, 0, 0, 0});  // image, bottom row first
    // 0x40 is binary 01000000: the second pixel from the left is set, in both rows.
    if (withMask) dib.insert(dib.end(), {0x40, 0, 0, 0, 0x40, 0, 0, 0});
    return dib;
}

TEST(Resources, DrawIconAppliesItsMask) {
    struct Case {
        bool withMask;
        COLORREF expected[4];  // top left, top right, bottom left, bottom right
    };
    constexpr COLORREF GREEN = RGB(0, 255, 0);
    const Case cases[] = {
        {true, {RGB(255, 0, 0), GREEN, RGB(0, 0, 0), RGB(255, 0, 255)}},
        // No room for the mask: the image is copied whole.
        {false, {RGB(255, 0, 0), RGB(0, 0, 0), RGB(0, 0, 0), RGB(255, 255, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.withMask);
        std::vector<uint8_t> dib = iconDib(c.withMask);
        // Table and bytes live for one round only, hence the unregistering at the end of the loop
        // body.
        const CeResource table[] = {
            {RT_ICON, MAKEINTRESOURCEW(5), dib.data(), static_cast<DWORD>(dib.size())}};
        ASSERT_TRUE(ceRegisterResources(MODULE, table, 1));
        // No group is named 5, so this takes the fallback to the single icon.
        HICON icon = LoadIconW(MODULE, MAKEINTRESOURCEW(5));
        ASSERT_NE(icon, nullptr);
        // A 2 x 2 icon at (1, 1) leaves a border one pixel wide, where drawing outside the icon
        // would show.
        HBITMAP target = CreateCompatibleBitmap(nullptr, 4, 4);
        HDC dc = CreateCompatibleDC(nullptr);
        SelectObject(dc, target);
        HBRUSH green = CreateSolidBrush(GREEN);
        RECT all{0, 0, 4, 4};
        FillRect(dc, &all, green);
        EXPECT_TRUE(DrawIcon(dc, 1, 1, icon));
        EXPECT_EQ(GetPixel(dc, 1, 1), c.expected[0]);
        EXPECT_EQ(GetPixel(dc, 2, 1), c.expected[1]);
        EXPECT_EQ(GetPixel(dc, 1, 2), c.expected[2]);
        EXPECT_EQ(GetPixel(dc, 2, 2), c.expected[3]);
        EXPECT_EQ(GetPixel(dc, 0, 0), GREEN);
        EXPECT_EQ(GetPixel(dc, 3, 3), GREEN);
        EXPECT_TRUE(DestroyIcon(icon));
        // The handle was just destroyed, so the lookup fails and nothing is drawn.
        EXPECT_FALSE(DrawIcon(dc, 0, 0, icon));
        DeleteDC(dc);
        DeleteObject(target);
        DeleteObject(green);
        ceUnregisterResources(MODULE);
    }
}

}  // namespace
