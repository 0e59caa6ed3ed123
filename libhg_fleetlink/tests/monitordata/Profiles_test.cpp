// Profile data of colour modes and the colour-mode profiles written through the real profile
// library into a temporary ProfileDirectory, judged by Little CMS.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "ModeRecords.h"
#include "SimulatedMonitors.h"
#include "device/MonitorControlProfiles.h"
#include "device/MonitorProfileData.h"
#include "device/OxErrorException.h"

namespace monitordata_test {
namespace {

namespace fs = std::filesystem;
namespace fl = hg::fleetlink;

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Little CMS opens the file as an RGB display profile.
bool OpensAsDisplayProfile(const std::string& path) {
    cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
    if (!profile)
        return false;
    const bool ok = cmsGetDeviceClass(profile) == cmsSigDisplayClass &&
                    cmsGetColorSpace(profile) == cmsSigRgbData;
    cmsCloseProfile(profile);
    return ok;
}

TEST(ProfileData, ModeAndResultLookUps) {
    const hg::MonitorInfo info = ModeInfo({{0, "Standard"}, {2, "Web"}, {2, "Second web"}});
    const auto& settings = info.monitorConfiguration.value.colorModeSettings.value;
    const auto& results = info.calibrationModeResult.value;
    EXPECT_EQ(fl::FindColorModeSettingAtMode(2, settings).name.value, "Web");
    EXPECT_THROW(fl::FindColorModeSettingAtMode(1, settings), std::out_of_range);
    EXPECT_EQ(fl::FindColorModeSettingAtMode(7, hg::ColorModeSettings()).availability.value, 0u);

    EXPECT_EQ(fl::GetProfileDataAtMode(nullptr, 2, results).description.value, "Web");
    EXPECT_THROW(fl::GetProfileDataAtMode(nullptr, 1, results), std::out_of_range);
    EXPECT_FALSE(fl::GetProfileDataAtMode(nullptr, 1, hg::CalibrationModeResult())
                     .measuredXYZ.isSet);
}

TEST(ProfileData, StandardWhitesAndGamuts) {
    struct WhiteCase {
        OxCtrlColorTemperatureIndex code;
        bool found;
        double x, y;
    } whites[] = {{0x1000FFD6, true, 0.314, 0.351},    // DCI
                  {0x1000FFD8, true, 0.3457, 0.3585},  // D50
                  {0x1000FFD1, true, 0.3127, 0.3290},  // sRGB
                  {0x1000FFDA, false, 0, 0},           // D65 CRT: read from the monitor
                  {0x10000000, false, 0, 0}};          // native
    for (const WhiteCase& c : whites) {
        XYZColour out{};
        EXPECT_EQ(fl::detail::GetWhitePointCoordinate(c.code, out), c.found) << c.code;
        EXPECT_DOUBLE_EQ(out.x, c.x);
        EXPECT_DOUBLE_EQ(out.y, c.y);
    }
    PrimaryColours rec2020{};
    ASSERT_TRUE(fl::detail::GetGamutCoordinate(9, rec2020));
    EXPECT_DOUBLE_EQ(rec2020.green.x, 0.17);
    EXPECT_DOUBLE_EQ(rec2020.blue.y, 0.046);
    EXPECT_FALSE(fl::detail::GetGamutCoordinate(1, rec2020));
    EXPECT_EQ(fl::detail::GetGamutStandardValues().size(), 8u);
}

// The front gamma table comes at the monitor's native size; the profile reads 1024 values.
// Both a short and a long table are resampled over their whole range.
TEST(ProfileData, FrontGammaTablesBecome1024ValueCurves) {
    for (size_t size : {256u, 1024u, 4096u}) {
        std::vector<double> table(size);
        for (size_t i = 0; i < size; ++i)
            table[i] = std::pow(static_cast<double>(i) / (size - 1), 2.2);
        const std::vector<double> curve = fl::detail::ResampleCurve(table, 1024);
        ASSERT_EQ(curve.size(), 1024u) << size;
        EXPECT_DOUBLE_EQ(curve.front(), 0.0);
        EXPECT_DOUBLE_EQ(curve.back(), 1.0) << size;
        EXPECT_NEAR(curve[512], std::pow(512.0 / 1023, 2.2), 1e-4) << size;
        hg::ProfileData data;
        fl::device::SetAllCurveWith10bitLutToProfileData(curve.data(), data, "Lut");
        EXPECT_EQ(data.blueTargetCurve.value.lut.size(), 1024u);
        EXPECT_EQ(data.redTargetCurve.value.type, "Lut");
    }
}

class ColourModeProfiles : public SimulatedMonitors {
protected:
    void SetUp() override {
        SimulatedMonitors::SetUp();
        find({"agent-modes"});  // ZA134 SUBA0001 in mode 1 ("Print")
        profiles = hg::fleetlink::config::DetailConfig::Inst()->ProfileDirectory.value;
    }
    std::string file(const std::string& name) const { return profiles + "/" + name; }
    std::string profiles;
};

TEST_F(ColourModeProfiles, EveryUsableModeGetsAProfileAndStaleFilesGo) {
    const hg::MonitorInfo info = ModeInfo({
        {0, "Standard"},
        {1, "Print", "Calibration"},
        {2, "Web", "Standard", 0},             // not available
        {3, "DICOM", "Standard", 1, false},    // no profile policy
        {4, "../../escape"},                   // a name from the server
        {5, "User", "Standard", 1, true, "", false},  // no result with profile data
    });
    const std::string prefix = "ZA134(SUBA0001)_HG_";
    const std::string outside = folder.path() + "/outside.icc";
    std::ofstream(outside) << "not a profile";
    std::ofstream(file(prefix + "Old mode.icc")) << "stale";
    std::ofstream(file(prefix + "Web.icc")) << "stale";
    std::ofstream(file("ZA134(OTHER001)_HG_Standard.icc")) << "another monitor's";
    std::ofstream(file("notes.txt")) << "the user's";
    fs::create_symlink(outside, file(prefix + "Linked.icc"));
    // A link where a profile is written: replaced by the profile, its target untouched.
    fs::create_symlink(outside, file(prefix + "Standard.icc"));

    ASSERT_EQ(control(0)->createProfilesWithMonitorInfo(
                  info.monitorConfiguration.value.colorModeSettings.value,
                  info.calibrationModeResult.value),
              0u);

    EXPECT_EQ(FilesIn(profiles),
              (std::set<std::string>{prefix + "Standard.icc", prefix + "Print.icc",
                                     prefix + ".._.._escape.icc", prefix + "CurrentColorMode.icc",
                                     prefix + "Linked.icc", "ZA134(OTHER001)_HG_Standard.icc",
                                     "notes.txt"}));
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a profile");
    for (const char* name : {"Standard.icc", "Print.icc", ".._.._escape.icc",
                             "CurrentColorMode.icc"}) {
        const std::string path = file(prefix + name);
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
        EXPECT_TRUE(OpensAsDisplayProfile(path)) << name;
    }
    // The current-mode file is the current mode's profile under its own description.
    cmsHPROFILE current = cmsOpenProfileFromFile(file(prefix + "CurrentColorMode.icc").c_str(), "r");
    ASSERT_NE(current, nullptr);
    char description[256] = {};
    cmsGetProfileInfoASCII(current, cmsInfoDescription, "en", "US", description, sizeof description);
    cmsCloseProfile(current);
    EXPECT_EQ(std::string(description), prefix + "Print_Current");
}

// The white and the primaries of the monitor's present settings, read from a ZA134 at
// 120 cd/m2 whose system chromaticities are the DCI primaries with a D65 white.
TEST_F(ColourModeProfiles, WhiteAndPrimariesFromThePresentSettings) {
    oxsim::Monitor& monitor = bus.monitor(0);
    PrimaryColours chromaticity{};
    ASSERT_EQ(OxCtrlGetSystemChromaticity("SUBA0001", "ZA134", &chromaticity), 0u);
    struct Case {
        uint64_t temperature;  // item 0xff0100df
        double x, y;
    };
    // The CIE daylight locus (CIE 15) at 6500 K.
    const double t = 6500;
    const double xD = -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063;
    const Case cases[] = {{6500, xD, -3 * xD * xD + 2.870 * xD - 0.275},
                 {0xffd6, 0.314, 0.351},     // "DCI"
                 {0xffd8, 0.3457, 0.3585},   // "D50"
                 {0, 0.3127, 0.3290}};       // native: the system white
    for (const Case& c : cases) {
        monitor.setValue(0xff0100df, c.temperature);
        const colour white = fl::detail::GetWhiteColourFromMonitor(control(0), chromaticity);
        EXPECT_NEAR(white.x, c.x, 5e-4) << c.temperature;
        EXPECT_NEAR(white.y, c.y, 5e-4) << c.temperature;
        EXPECT_DOUBLE_EQ(white.Y, 120.0);
        EXPECT_NEAR(white.X, 120.0 * c.x / c.y, 1e-6);
    }
    for (uint64_t invalid : {3500u, 15001u}) {
        monitor.setValue(0xff0100df, invalid);
        EXPECT_THROW(fl::detail::GetWhiteColourFromMonitor(control(0), chromaticity),
                     fl::OxErrorException) << invalid;
    }

    // Native gamut: the panel's primaries, relative to a white of Y = 1.
    monitor.setValue(0xff0100df, 0);
    const colour white = fl::detail::GetWhiteColourFromMonitor(control(0), chromaticity);
    const PrimaryColours rgb = fl::detail::GetRGBColourFromMonitor(control(0), chromaticity, white);
    EXPECT_NEAR(rgb.red.Y + rgb.green.Y + rgb.blue.Y, 1.0, 1e-9);
    EXPECT_NEAR(rgb.red.X / (rgb.red.X + rgb.red.Y + rgb.red.Z), 0.68, 1e-9);
    EXPECT_NEAR(rgb.green.Y / (rgb.green.X + rgb.green.Y + rgb.green.Z), 0.69, 1e-9);
    EXPECT_EQ(rgb.blue.B, 1.0);
    monitor.setValue(0xff01004f, 20);  // a gamut without a table entry
    EXPECT_THROW(fl::detail::GetRGBColourFromMonitor(control(0), chromaticity, white),
                 fl::OxErrorException);
}

// A sync-signal mode gets a profile only while the monitor shows it in its sync-signal
// flavour; the monitor is in mode 1, flavour 2.
TEST_F(ColourModeProfiles, SyncSignalModesOnlyWhileShownInTheirFlavour) {
    hg::MonitorInfo info = ModeInfo({{0, "Standard"},
                                     {1, "Shown", "SyncSignal"},
                                     {3, "Not shown", "SyncSignal"}});
    // Stored profile data for every mode, so that only the mode's own type keeps it out.
    for (auto& result : info.calibrationModeResult.value.items.value)
        result.type = "Standard";
    ASSERT_EQ(control(0)->createProfilesWithMonitorInfo(
                  info.monitorConfiguration.value.colorModeSettings.value,
                  info.calibrationModeResult.value),
              0u);
    EXPECT_EQ(FilesIn(profiles), (std::set<std::string>{"ZA134(SUBA0001)_HG_Standard.icc"}));
}

TEST_F(ColourModeProfiles, WithoutAProfileFolderNothingIsWritten) {
    hg::fleetlink::config::DetailConfig::Inst()->ProfileDirectory = "";
    const hg::MonitorInfo info = ModeInfo({{0, "Standard"}});
    EXPECT_EQ(control(0)->createProfilesWithMonitorInfo(
                  info.monitorConfiguration.value.colorModeSettings.value,
                  info.calibrationModeResult.value),
              0u);
    EXPECT_TRUE(FilesIn(profiles).empty());
}

}  // namespace
}  // namespace monitordata_test
