// Telling two readings of a screen apart, field by field, and the size in points.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "device/ScreenManager.h"

using hg::fleetlink::ScreenInfo;
using hg::fleetlink::ScreenSizeFor;

namespace {

// Rotation, mirroring, gamma support and the EDID pointer are left as a new ScreenInfo has them.
// The cases that set rotation to 90 or those flags to true count as changes only while the
// defaults differ from these values.
ScreenInfo Reading() {
    ScreenInfo s;
    s.bounds = MiRectMake(0, 0, 3840, 2160);
    s.colorDepth = 24;
    s.refreshRate = 60.0;
    s.scale = MiScaleMake(2, 2);
    s.renderingSize = MiSizeMake(3840, 2160);
    s.size = MiSizeMake(1920, 1080);
    s.primary = true;
    s.supportsProfile = true;
    s.pixelRatio = MiScaleOne();
    s.qoraMonitor = true;
    s.manufacturer = "QRA";
    s.productName = "ZA120";
    s.serialNumber = "12345678";
    s.preferredResolution = MiSizeMake(3840, 2160);
    s.chromaticity.red.x = 0.68;
    s.chromaticity.red.y = 0.32;
    s.chromaticity.white.x = 0.3127;
    s.chromaticity.white.y = 0.329;
    s.manufactureYear = MiManufactureYear{1, 2025, 12};
    return s;
}

// Each case changes one thing in a second reading and says whether the two still match. Scale has
// a tolerance: 2 against 2 + 5e-7 is equal, 2 + 1e-5 is not. The refresh rate must tell apart even
// neighbouring doubles, about 7e-15 at 60, and texts count to the letter case and the trailing
// blank.
TEST(ScreenInfo, EveryFieldButTheEdidPointerCounts) {
    const struct {
        const char* what;
        std::function<void(ScreenInfo&)> change;
        bool equal;
    } cases[] = {
        {"nothing", [](ScreenInfo&) {}, true},
        {"another EDID pointer", [](ScreenInfo& s) { s.edid = reinterpret_cast<MiEdid*>(&s); }, true},
        {"refresh 60 to 59.94 Hz", [](ScreenInfo& s) { s.refreshRate = 59.94; }, false},
        {"refresh by one ulp", [](ScreenInfo& s) { s.refreshRate = std::nextafter(60.0, 61.0); },
         false},
        {"rotation", [](ScreenInfo& s) { s.rotation = 90; }, false},
        {"scale within 1e-6", [](ScreenInfo& s) { s.scale = MiScaleMake(2 + 5e-7, 2 - 5e-7); }, true},
        {"scale by 1e-5", [](ScreenInfo& s) { s.scale = MiScaleMake(2 + 1e-5, 2); }, false},
        {"bounds moved", [](ScreenInfo& s) { s.bounds.origin.x = 1; }, false},
        {"colour depth", [](ScreenInfo& s) { s.colorDepth = 30; }, false},
        {"rendering size", [](ScreenInfo& s) { s.renderingSize.height = 2159; }, false},
        {"size", [](ScreenInfo& s) { s.size.width = 1919; }, false},
        {"primary", [](ScreenInfo& s) { s.primary = false; }, false},
        {"mirroring", [](ScreenInfo& s) { s.mirroring = true; }, false},
        {"profile support", [](ScreenInfo& s) { s.supportsProfile = false; }, false},
        {"gamma support", [](ScreenInfo& s) { s.supportsGraphicsCardGamma = true; }, false},
        {"pixel ratio", [](ScreenInfo& s) { s.pixelRatio = MiScaleMake(2, 2); }, false},
        {"maker's monitor", [](ScreenInfo& s) { s.qoraMonitor = false; }, false},
        {"manufacturer", [](ScreenInfo& s) { s.manufacturer = "qra"; }, false},
        {"product name", [](ScreenInfo& s) { s.productName = "ZA121"; }, false},
        {"serial", [](ScreenInfo& s) { s.serialNumber = "12345678 "; }, false},
        {"preferred resolution", [](ScreenInfo& s) { s.preferredResolution.width = 1920; }, false},
        {"white x by 1e-9", [](ScreenInfo& s) { s.chromaticity.white.x += 1e-9; }, false},
        {"black (not compared)", [](ScreenInfo& s) { s.chromaticity.black.x = 0.1; }, true},
        {"manufacture week", [](ScreenInfo& s) { s.manufactureYear.week = 13; }, false},
    };
    const ScreenInfo reading = Reading();
    for (const auto& c : cases) {
        // Built anew for each case, so that no change carries over into the next one.
        ScreenInfo other = Reading();
        c.change(other);
        EXPECT_EQ(c.equal, reading.equals(other)) << c.what;
        // Asked the other way round too: the answer must not depend on which reading is the newer.
        EXPECT_EQ(c.equal, other.equals(reading)) << c.what;
    }
}

// Each axis is divided by its own factor, so 1920x1080 at factors 1 and 2 gives 1920x540. Halves
// go up: 1001 / 2 = 500.5 becomes 501 and 999 / 2 = 499.5 becomes 500, whereas rounding halves to
// even would give 500 for both. A scale of zero falls under the rule for factors below 1, so an
// empty screen gives 0x0 and not the result of a division by zero.
TEST(ScreenInfo, SizeInPoints) {
    const struct {
        MiSize rendering;
        MiScale scale;
        MiSize size;
    } cases[] = {
        {{3840, 2160}, {2, 2}, {1920, 1080}},
        {{3840, 2160}, {0.5, 0.5}, {3840, 2160}},  // factors below 1 count as 1
        {{2880, 1800}, {1.5, 1.5}, {1920, 1200}},
        {{1001, 999}, {2, 2}, {501, 500}},  // rounded to the nearest
        {{1920, 1080}, {1, 2}, {1920, 540}},
        {{0, 0}, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        const MiSize size = ScreenSizeFor(c.rendering, c.scale);
        EXPECT_TRUE(MiSizeEqual(size, c.size))
            << c.rendering.width << "x" << c.rendering.height << " / " << c.scale.horizontal
            << ": " << size.width << "x" << size.height;
    }
}

}  // namespace
