#include "platform/sip.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(SipTest, InputMethodInterfaceId) {
    const IID expected = {
        0x42429666, 0xAE04, 0x11D0, {0xA4, 0xF8, 0x00, 0xAA, 0x00, 0xA7, 0x49, 0xB9}};
    EXPECT_TRUE(IsEqualIID(IID_IInputMethod, expected));
    EXPECT_FALSE(IsEqualIID(IID_IInputMethod, IID_IUnknown));
}

// The device layout has 4-byte handles; the host's differ only by pointer size.
TEST(SipTest, InfoRecordsKeepTheDeviceFieldOrder) {
    EXPECT_EQ(offsetof(IMINFO, cbSize), 0u);
    EXPECT_LT(offsetof(IMINFO, cbSize), offsetof(IMINFO, hImageNarrow));
    EXPECT_LT(offsetof(IMINFO, hImageNarrow), offsetof(IMINFO, hImageWide));
    EXPECT_LT(offsetof(IMINFO, hImageWide), offsetof(IMINFO, iNarrow));
    EXPECT_EQ(offsetof(IMINFO, iWide), offsetof(IMINFO, iNarrow) + 4);
    EXPECT_EQ(offsetof(IMINFO, fdwFlags), offsetof(IMINFO, iWide) + 4);
    EXPECT_EQ(offsetof(IMINFO, rcSipRect), offsetof(IMINFO, fdwFlags) + 4);
    // cbSize and the two handles, then 28 bytes of 32-bit fields and the rectangle.
    EXPECT_EQ(offsetof(IMINFO, rcSipRect) + sizeof(RECT) - offsetof(IMINFO, iNarrow), 28u);
    if constexpr (sizeof(void*) == 4) {
        EXPECT_EQ(sizeof(IMINFO), IMINFO_DEVICE_SIZE);
    }
    EXPECT_EQ(offsetof(SIPINFO, rcSipRect), offsetof(SIPINFO, rcVisibleDesktop) + sizeof(RECT));
}

}  // namespace
