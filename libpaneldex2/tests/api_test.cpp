// The exported interface without a display: geometry helpers, fallbacks for null handles and
// the manager's lifecycle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "EdidBuilder.h"
#include "paneldex2.h"

// Points, sizes and rectangles are checked with whole numbers, while scales and screen sizes
// compare within a tolerance, so those pairs of checks sit on either side of the limit.
TEST(Geometry, MakeZeroEqualAndContains) {
    EXPECT_TRUE(MiPointEqual(MiPointMake(3, -4), MiPoint{3, -4}));
    EXPECT_TRUE(MiPointEqual(MiPointZero(), MiPointMake(0, 0)));
    EXPECT_FALSE(MiSizeEqual(MiSizeMake(1, 2), MiSizeMake(2, 1)));
    EXPECT_TRUE(MiSizeEqual(MiSizeZero(), MiSizeMake(0, 0)));
    EXPECT_TRUE(MiRectEqual(MiRectMake(1, 2, 3, 4), MiRect{{1, 2}, {3, 4}}));
    EXPECT_FALSE(MiRectEqual(MiRectMake(1, 2, 3, 4), MiRectZero()));
    // The rectangle is half-open: x runs from 100 to 149 and y from 0 to 19. The origin is inside,
    // while 100 + 50 = 150 and 0 + 20 = 20 are the first values outside.
    const MiRect r = MiRectMake(100, 0, 50, 20);
    EXPECT_TRUE(MiRectContainsPoint(r, MiPointMake(100, 0)));
    EXPECT_TRUE(MiRectContainsPoint(r, MiPointMake(149, 19)));
    EXPECT_FALSE(MiRectContainsPoint(r, MiPointMake(150, 0)));
    EXPECT_FALSE(MiRectContainsPoint(r, MiPointMake(100, 20)));
    EXPECT_FALSE(MiRectContainsPoint(r, MiPointMake(99, 0)));
    // Edges near the end of the 32-bit range do not wrap.
    EXPECT_TRUE(MiRectContainsPoint(MiRectMake(2147483600, 0, 100, 1), MiPointMake(2147483647, 0)));
    // A difference of 0.0000005 still counts as equal and 0.00001 does not, so the tolerance for
    // scales must stay between the two.
    EXPECT_TRUE(MiScaleEqual(MiScaleOne(), MiScaleMake(1.0000005, 1.0)));
    EXPECT_FALSE(MiScaleEqual(MiScaleOne(), MiScaleMake(1.00001, 1.0)));
    // Screen sizes are compared more loosely: 0.005 apart is equal, 0.02 apart is not.
    EXPECT_TRUE(MiScreenSizeEqual(MiScreenSizeMake(300.0, 200.0), MiScreenSizeMake(300.005, 200)));
    EXPECT_FALSE(MiScreenSizeEqual(MiScreenSizeMake(300.0, 200.0), MiScreenSizeMake(300.02, 200)));
    EXPECT_TRUE(MiScreenSizeEqual(MiScreenSizeZero(), MiScreenSizeMake(0, 0)));
    // The exact number is pinned, so a change to the value the library returns has to be made here
    // too.
    EXPECT_EQ(MiLibraryVersion(), 0x02040501u);
}

TEST(NullHandles, AnswerFallbacks) {
    EXPECT_TRUE(MiRectEqual(MiGetScreenBounds(nullptr), MiRectZero()));
    EXPECT_EQ(MiGetScreenColorDepth(nullptr), 0u);
    EXPECT_EQ(MiGetScreenRefreshRate(nullptr), 0.0);
    EXPECT_FALSE(MiIsScreenPrimary(nullptr));
    EXPECT_FALSE(MiIsScreenMirroring(nullptr));
    EXPECT_EQ(MiGetScreenRotation(nullptr), 0u);
    // The fallback scale is 0 by 0, not the 1 by 1 of MiScaleOne, so callers can tell it from a
    // real unscaled screen.
    EXPECT_TRUE(MiScaleEqual(MiGetScreenScale(nullptr), MiScaleMake(0, 0)));
    EXPECT_TRUE(MiScaleEqual(MiGetScreenPixelRatio(nullptr), MiScaleMake(0, 0)));
    EXPECT_TRUE(MiSizeEqual(MiGetScreenRenderingSize(nullptr), MiSizeZero()));
    EXPECT_EQ(MiGetScreenEdid(nullptr), nullptr);
    EXPECT_EQ(MiGetX11ScreenDisplayName(nullptr), nullptr);
    EXPECT_EQ(MiGetWindowsScreenDeviceName(nullptr), nullptr);
    EXPECT_EQ(MiGetWindowsScreenDeviceId(nullptr), nullptr);
    EXPECT_EQ(MiGetMacScreenDisplayId(nullptr), 0u);
    EXPECT_EQ(MiGetMacScreenDisplayLocation(nullptr), 0u);
    EXPECT_FALSE(MiSupportsScreenProfile(nullptr));
    // The 7 is a marker: with a null screen the call must fail without writing to size.
    uint32_t size = 7;
    EXPECT_FALSE(MiGetScreenProfile(nullptr, nullptr, &size));
    EXPECT_EQ(size, 7u);
    EXPECT_FALSE(MiSetScreenProfile(nullptr, "/x.icc"));
    EXPECT_FALSE(MiSupportsScreenGraphicsCardGamma(nullptr));
    // Real tables are passed so that the null screen is the only reason left for the two calls to
    // fail.
    double table[256] = {};
    EXPECT_FALSE(MiGetScreenGraphicsCardGamma(nullptr, table, table, table));
    EXPECT_FALSE(MiSetScreenGraphicsCardGamma(nullptr, table, table, table));

    EXPECT_FALSE(MiIsEdidQoraMonitor(nullptr));
    EXPECT_EQ(MiGetEdidManufacturerId(nullptr), 0);
    EXPECT_EQ(MiGetEdidProductId(nullptr), 0);
    EXPECT_EQ(MiGetEdidSerialId(nullptr), 0u);
    EXPECT_EQ(MiGetEdidManufacturer(nullptr), nullptr);
    EXPECT_EQ(MiGetEdidProductName(nullptr), nullptr);
    EXPECT_EQ(MiGetEdidSerialNumber(nullptr), nullptr);
    EXPECT_TRUE(MiSizeEqual(MiGetEdidPreferredResolution(nullptr), MiSizeZero()));
    EXPECT_EQ(MiGetEdidChromaticity(nullptr).white.x, 0.0);
    EXPECT_TRUE(MiScreenSizeEqual(MiGetEdidScreenSize(nullptr), MiScreenSizeZero()));
    EXPECT_EQ(MiGetEdidManufactureYear(nullptr).kind, 0u);
    EXPECT_EQ(MiGetEdidByteSize(nullptr), 0u);
    uint8_t buffer[4];
    EXPECT_EQ(MiGetEdidByteData(nullptr, buffer, 4), 0u);
    // Either a null pointer with a plausible length or a valid pointer with length 0 is enough to
    // get no object.
    EXPECT_EQ(MiCreateEdidFromBytes(nullptr, 128), nullptr);
    EXPECT_EQ(MiCreateEdidFromBytes(buffer, 0), nullptr);
    // There is no result to check; the test passes if releasing null simply returns.
    MiReleaseEdid(nullptr);
}

TEST(CreatedEdid, BytesAndRelease) {
    EdidBuilder builder;
    // The builder stores NAME, then 0x0A, then spaces up to 13 bytes, so the name check below also
    // shows that the terminator and padding are dropped.
    builder.text(0, 0xFC, "NAME");
    const std::vector<uint8_t> bytes = builder.build();
    MiEdid* edid = MiCreateEdidFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(edid, nullptr);
    EXPECT_STREQ(MiGetEdidProductName(edid), "NAME");
    // The buffer is larger than the 128-byte block and filled with 0xAA, so an untouched byte 128
    // shows that copying stopped at the end of the data.
    std::vector<uint8_t> copy(300, 0xAA);
    EXPECT_EQ(MiGetEdidByteData(edid, copy.data(), 300), 128u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), copy.begin()));
    EXPECT_EQ(copy[128], 0xAA);
    // A buffer that is too short gets as many bytes as fit, and the return value is the number
    // copied, not the full size.
    EXPECT_EQ(MiGetEdidByteData(edid, copy.data(), 10), 10u);
    EXPECT_EQ(MiGetEdidByteData(edid, copy.data(), 0), 0u);
    MiReleaseEdid(edid);  // freed; the sanitizer reports a leak otherwise
    std::vector<uint8_t> broken = bytes;
    // Flipping one bit changes the block's sum by 1 while the checksum in byte 127 stays the same,
    // so creation must fail.
    broken[20] ^= 1;
    EXPECT_EQ(MiCreateEdidFromBytes(broken.data(), 128), nullptr);
}

// Without a reachable display the manager is there but has no screens; nothing is created
// by the calls that must not create it.
TEST(Lifecycle, WithoutDisplay) {
    // This has to come before the first call that makes a manager, and the variable is not
    // restored afterwards.
    unsetenv("DISPLAY");
    EXPECT_TRUE(MiSupportsScreen());
    EXPECT_EQ(MiGetX11ScreenEventBase(), 0);  // no manager yet, and none made
    EXPECT_EQ(MiGetScreenCount(), 0u);        // makes an empty manager
    EXPECT_EQ(MiGetScreenAtIndex(0), nullptr);
    EXPECT_EQ(MiGetScreenForMonitor("S", "P"), nullptr);
    EXPECT_EQ(MiGetScreenForMonitor(nullptr, nullptr), nullptr);
    EXPECT_EQ(MiGetScreenForPoint(MiPointZero()), nullptr);
    EXPECT_EQ(MiFindScreens(), 0u);
    EXPECT_EQ(MiGetScreenCountForMonitor("S", "P"), 0u);
    EXPECT_EQ(MiGetScreenCountForPoint(MiPointZero()), 0u);
    EXPECT_EQ(MiGetScreenForPointAtIndex(MiPointZero(), 1), nullptr);
    EXPECT_EQ(MiGetScreenForMonitorAtIndex("S", "P", 0), nullptr);
    // Releasing drops the manager, so the calls after it start again from none.
    MiReleaseScreens();
    EXPECT_EQ(MiGetX11ScreenEventBase(), 0);
    EXPECT_EQ(MiGetScreenCount(), 0u);
    // The count just above made a manager again, which needs its own release.
    MiReleaseScreens();
}
