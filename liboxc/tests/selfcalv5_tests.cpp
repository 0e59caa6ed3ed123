// Self-calibration V5 objects through the exports over simulated monitors: the round trip to
// the monitor's categories in 8-bit and 10-bit form, the fallbacks to the older formats,
// refusals before anything is sent, injected transfer failures, the gamma offset of ZA114 and
// ZA124, and every property accessor against its support byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>
#include <memory>
#include <string>
#include <vector>

#include "SimMonitorTest.h"
#include "calibration/SelfCalV5Objects.h"
#include "calibration/codec/category_id.h"
#include "calibration/codec/v5_wire.h"
#include "oxctrl.h"

namespace {

using namespace qora_oxc;

constexpr oxsim::ItemCode kTargetV5 = 0xff03002b;
constexpr oxsim::ItemCode kResultV5 = 0xff030071;
constexpr oxsim::ItemCode kSettingV5 = 0xff030070;
constexpr oxsim::ItemCode kTargetV2 = 0xff030026;
constexpr OxError kBadArgument = 0x80000001u;
constexpr OxError kWrongSize = 0x80000003u;
constexpr OxError kNotSupported = 0x80000007u;
constexpr OxError kOutOfRange = 0x8000000au;

struct Release {
    void operator()(OxCtrlSelfCalTargetV5* t) const { OxCtrlReleaseSelfCalTargetV5(t); }
    void operator()(OxCtrlSelfCalResultV5* r) const { OxCtrlReleaseSelfCalResultV5(r); }
    void operator()(OxCtrlSelfCalResultSettingV5* s) const { OxCtrlReleaseSelfCalResultSettingV5(s); }
};
using Target = std::unique_ptr<OxCtrlSelfCalTargetV5, Release>;
using Result = std::unique_ptr<OxCtrlSelfCalResultV5, Release>;
using Setting = std::unique_ptr<OxCtrlSelfCalResultSettingV5, Release>;

std::vector<double> Ramp(size_t n) {
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    return v;
}

class SelfCalV5 : public SimMonitorTest {
protected:
    Target currentTarget() { return Target(OxCtrlGetCurrentSelfCalTargetV5(s(), p())); }
    // The categories the simulated monitor holds now, read from its slots.
    CategoryData stored(oxsim::ItemCode item, int count) {
        CategoryData out;
        for (int c = 0; c < count; ++c) {
            CategoryEntries e = ParseIDData(m->slot(item, c));
            if (!e.empty())
                out[static_cast<uint64_t>(c)] = e;
        }
        return out;
    }
};

// Reading the 10-bit model's target costs the selection of category 0 and one read per
// category, nothing more; a write reads the count and sends one block per category it carries,
// and the monitor then holds what a second read hands back.
TEST_F(SelfCalV5, TargetRoundTripsThroughTheCategoriesOfTheTenBitModel) {
    load("selfcal-v5-10bit");
    Target t = currentTarget();
    ASSERT_TRUE(t);
    EXPECT_EQ(m->gets(kTargetV5), 34);
    EXPECT_EQ(m->sets(kTargetV5), 1);
    double luminance = 0;
    short id = 0;
    int gammaType = -1, gammaIndex = -1, temperature = 0;
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetLuminance(t.get(), &luminance), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetIDInt16(t.get(), &id), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetGammaType(t.get(), &gammaType), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetGammaIndex(t.get(), &gammaIndex), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetColorTemperature(t.get(), &temperature), 0u);
    EXPECT_EQ(luminance, 120.0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(gammaType, 1);  // wire 220: gamma 2.2 by value
    EXPECT_EQ(gammaIndex, 9);
    EXPECT_EQ(temperature, 6500);

    const std::vector<double> ramp = Ramp(1024);
    std::vector<double> threshold(1024, 0.25);
    std::vector<signed char> flags(1024, 1);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLuminance(t.get(), 160.0), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaIndex(t.get(), 17), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetColorTemperature(t.get(), 3500), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetHLGSystemGamma(t.get(), 2), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetHLGClipping(t.get(), 1), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLUTValue(t.get(), ramp.data(), 1024), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLUTThreshold(t.get(), threshold.data(), 1024), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLUTAdjustable(t.get(), flags.data(), 1024), 0u);
    bus.clearTranscript();
    ASSERT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), 0u);
    // Category 0 and the LUT categories 6 to 33; the monitor's count is read first.
    EXPECT_EQ(m->sets(kTargetV5), 1 + 28);
    EXPECT_EQ(m->gets(kTargetV5), 1);
    const CategoryData held = stored(kTargetV5, 34);
    EXPECT_EQ(held.at(0).at(2), (ByteVector{160, 0}));
    EXPECT_EQ(held.at(0).at(14), (ByteVector{0x2c, 0x01}));  // index 17 -> 300
    EXPECT_EQ(held.at(0).at(5), (ByteVector{0xac, 0x0d}));   // 3500 K
    EXPECT_EQ(held.at(0).at(17), (ByteVector{0x13}));
    // The last part of the 10-bit values: 1.0 at 1023 x 2^14.
    ByteVector top;
    ASSERT_TRUE(ExtractDataFromCategoryIDData(held, 33, 50, &top));
    ASSERT_EQ(top.size(), 256u);
    EXPECT_EQ(top[252] | top[253] << 8 | top[254] << 16 | static_cast<uint32_t>(top[255]) << 24, 1023u << 14);

    Target back = currentTarget();
    ASSERT_TRUE(back);
    std::vector<double> values(1024), thresholds(1024);
    std::vector<signed char> adjustable(1024);
    double gammaValue = 0;
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetLUTValue(back.get(), values.data(), 1024), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetLUTThreshold(back.get(), thresholds.data(), 1024), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetLUTAdjustable(back.get(), adjustable.data(), 1024), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetGammaValue(back.get(), &gammaValue), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetColorTemperature(back.get(), &temperature), 0u);
    EXPECT_NEAR(gammaValue, 3.0, 1e-9);
    EXPECT_EQ(temperature, 3500);
    for (size_t i = 0; i < 1024; ++i) {
        ASSERT_NEAR(values[i], ramp[i], 1.0 / (1023.0 * (1 << 14))) << i;
        ASSERT_NEAR(thresholds[i], 0.25, 1e-9) << i;
        ASSERT_EQ(adjustable[i], 1) << i;
    }
}

// The category-0 read selects and reads one block; its object may be written without LUT
// values even with a LUT gamma, and the write leaves the monitor's LUT categories alone.
TEST_F(SelfCalV5, CategoryZeroReadWritesCategoryZeroOnly) {
    load("selfcal-v5-10bit");
    Target t(OxCtrlGetCurrentSelfCalTargetV5Category0(s(), p()));
    ASSERT_TRUE(t);
    EXPECT_EQ(m->gets(kTargetV5), 1);
    EXPECT_EQ(m->sets(kTargetV5), 1);
    bus.clearTranscript();
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaIndex(t.get(), 254), 0u);
    ASSERT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), 0u);
    EXPECT_EQ(m->sets(kTargetV5), 1);
    // A full object with a LUT gamma and no LUT values is refused before anything is sent.
    Target full = currentTarget();
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaIndex(full.get(), 254), 0u);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), full.get()), kBadArgument);
    EXPECT_EQ(m->sets(kTargetV5), 0);
    EXPECT_EQ(m->gets(kTargetV5), 0);
}

// Entries that do not fit a block are refused whole before anything is sent (here a monitor
// whose target blocks hold 64 bytes: category 0 of a target takes 101).
TEST_F(SelfCalV5, CategoryThatDoesNotFitItsBlockIsRefused) {
    loadText(R"({"extends": "selfcal-v5-10bit", "name": "SmallBlocks",
                 "identity": {"serial": "SC5SMALL", "product": "SCV5-S"},
                 "modules": [{"module": "category-blocks", "name": "selfcal-target-v5",
                              "code": "0xff03002b", "size": 64, "count": 34,
                              "categories": {"0": {"2": "78 00"}}}]})");
    Target t(OxCtrlCreateSelfCalTargetV5(s(), p()));
    ASSERT_TRUE(t);
    EXPECT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), kWrongSize);
    EXPECT_EQ(m->sets(kTargetV5), 0);
}

// Without a LUT maximum level there is no scale to put LUT values on the wire: a target with
// LUT values is not written (0x80000007, nothing sent); one without them is.
TEST_F(SelfCalV5, NoLUTMaximumLevel) {
    loadText(R"({"extends": "selfcal-v5-10bit", "name": "NoMaxLevel",
                 "identity": {"serial": "SC5NOMAX", "product": "SCV5-N"},
                 "capability": {"tags": [{"tag": 2, "u16": 0}]}})");
    Target t(OxCtrlCreateSelfCalTargetV5(s(), p()));
    ASSERT_TRUE(t);
    const std::vector<double> ramp = Ramp(1024);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLUTValue(t.get(), ramp.data(), 1024), 0u);
    EXPECT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), kNotSupported);
    EXPECT_EQ(m->sets(kTargetV5), 0);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLUTValue(t.get(), nullptr, 0), kWrongSize);
    Target plain(OxCtrlCreateSelfCalTargetV5(s(), p()));
    EXPECT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), plain.get()), 0u);
}

// The 8-bit model: LUTs of 256 points, carried as u16 times the LUT maximum level; a value
// above 1 is refused instead of wrapping to near black.
TEST_F(SelfCalV5, EightBitLUTsAndValuesOutOfRange) {
    load("selfcal-v5-8bit");
    unsigned int size = OxCtrlGetSelfCalLUTSize(s(), p());
    EXPECT_EQ(size, 256u);
    Target t(OxCtrlCreateSelfCalTargetV5(s(), p()));
    ASSERT_TRUE(t);
    std::vector<double> ramp = Ramp(256);
    EXPECT_EQ(OxCtrlSelfCalTargetV5SetLUTValue(t.get(), ramp.data(), 1024), kWrongSize);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLUTValue(t.get(), ramp.data(), 256), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaIndex(t.get(), 254), 0u);
    ASSERT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), 0u);
    Target back = currentTarget();
    std::vector<double> values(256);
    ASSERT_EQ(OxCtrlSelfCalTargetV5GetLUTValue(back.get(), values.data(), 256), 0u);
    for (size_t i = 0; i < 256; ++i)
        ASSERT_NEAR(values[i], ramp[i], 0.5 / 1023.0) << i;

    ramp[255] = 1.01;
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLUTValue(t.get(), ramp.data(), 256), 0u);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), kOutOfRange);
    EXPECT_EQ(m->sets(kTargetV5), 0);

    // The result setting: three LUTs of 256 points each way.
    Setting st(OxCtrlCreateSelfCalResultSettingV5(s(), p()));
    ASSERT_TRUE(st);
    const std::vector<double> half(256, 0.5);
    ASSERT_EQ(OxCtrlSelfCalResultSettingV5SetLUT(st.get(), half.data(), nullptr, half.data(), 256), 0u);
    ASSERT_EQ(OxCtrlSetCurrentSelfCalResultSettingV5(s(), p(), st.get()), 0u);
    Setting readBack(OxCtrlGetCurrentSelfCalResultSettingV5(s(), p()));
    ASSERT_TRUE(readBack);
    std::vector<double> red(256), green(256, -1), blue(256);
    ASSERT_EQ(OxCtrlSelfCalResultSettingV5GetLUT(readBack.get(), red.data(), green.data(), blue.data(), 256), 0u);
    EXPECT_NEAR(red[7], 0.5, 0.5 / 1023.0);
    EXPECT_EQ(green[7], 0.0);
    EXPECT_NEAR(blue[255], 0.5, 0.5 / 1023.0);
}

// A result setting whose LUTs the monitor did not send (empty vectors) is not written with
// LUTs read past their end: the write is refused and nothing is sent.
TEST_F(SelfCalV5, ResultSettingWithoutLUTsIsRefused) {
    load("selfcal-v5-10bit");
    Setting st(OxCtrlGetCurrentSelfCalResultSettingV5(s(), p()));
    ASSERT_TRUE(st);
    int brightness = 0;
    double gain[9] = {};
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5GetBrightness(st.get(), &brightness), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5GetGainMatrix(st.get(), gain), 0u);
    EXPECT_EQ(brightness, 300);
    EXPECT_EQ(gain[0], 1.0);
    EXPECT_EQ(gain[4], 1.0);
    std::vector<double> red(1024);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5GetLUT(st.get(), red.data(), nullptr, nullptr, 1024), kWrongSize);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetCurrentSelfCalResultSettingV5(s(), p(), st.get()), kWrongSize);
    EXPECT_EQ(m->sets(kSettingV5), 0);
}

// The result: read whole, written back with its extension (the 10-bit model's block is larger
// than 148 bytes).
TEST_F(SelfCalV5, ResultRoundTrip) {
    load("selfcal-v5-10bit");
    Result r(OxCtrlGetCurrentSelfCalResultV5(s(), p()));
    ASSERT_TRUE(r);
    double luminance = 0;
    colour black{};
    char measured = 0;
    EXPECT_EQ(OxCtrlSelfCalResultV5GetLuminance(r.get(), &luminance), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultV5GetBlack(r.get(), &black), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultV5GetHasMeasuredBlack(r.get(), &measured), 0u);
    EXPECT_NEAR(luminance, 119.8, 1e-9);
    EXPECT_NEAR(black.Y, 0.123, 1e-9);
    EXPECT_EQ(measured, 1);
    colour white{};
    white.Y = 100;
    white.x = 0.3127;
    white.y = 0.329;
    ASSERT_EQ(OxCtrlSelfCalResultV5SetLimited109White(r.get(), white), 0u);
    ASSERT_EQ(OxCtrlSelfCalResultV5SetError(r.get(), 3), 0u);
    ASSERT_EQ(OxCtrlSetCurrentSelfCalResultV5(s(), p(), r.get()), 0u);
    Result back(OxCtrlGetCurrentSelfCalResultV5(s(), p()));
    int error = 0;
    colour l109{};
    EXPECT_EQ(OxCtrlSelfCalResultV5GetError(back.get(), &error), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultV5GetLimited109White(back.get(), &l109), 0u);
    EXPECT_EQ(error, 3);
    EXPECT_NEAR(l109.Y, 100.0, 1e-9);
    EXPECT_NEAR(l109.x, 0.3127, 1e-9);
}

// A monitor with only the older items: the objects travel through target V3, result V4 and
// the first result setting.
TEST_F(SelfCalV5, OlderFormatsCarryTheObjects) {
    load("selfcal-v3-only");
    Target t = currentTarget();
    ASSERT_TRUE(t);
    EXPECT_EQ(m->gets(kTargetV5), 0);
    short id = 0;
    int gamma = 0;
    double black = -1;
    char enable = 0;
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetIDInt16(t.get(), &id), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetGammaIndex(t.get(), &gamma), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetEnable(t.get(), &enable), 0u);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetBlackLuminance(t.get(), &black), kNotSupported);
    OxCtrlSelfCalibrationTargetV3 v3{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &v3), 0u);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(gamma, v3.gamma);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(black, 0.0);
    EXPECT_EQ(OxCtrlSelfCalTargetV5SetCalPriority(t.get(), 2), kNotSupported);

    // A gamma given by a value the older format has no index for is refused, not sent as none.
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaValue(t.get(), 2.25), 0u);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), kBadArgument);
    EXPECT_EQ(m->sets(kTargetV2), 0);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaValue(t.get(), 2.6), 0u);
    ASSERT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), 0u);
    ASSERT_EQ(m->sets(kTargetV2), 1);
    Target back = currentTarget();
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetGammaIndex(back.get(), &gamma), 0u);
    EXPECT_EQ(gamma, 13);

    Result r(OxCtrlGetCurrentSelfCalResultV5(s(), p()));
    ASSERT_TRUE(r);
    int gammaIndex = 0;
    colour l109{};
    EXPECT_EQ(OxCtrlSelfCalResultV5GetTargetGammaIndex(r.get(), &gammaIndex), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultV5GetLimited109White(r.get(), &l109), kNotSupported);
    OxCtrlSelfCalibrationResultV4 v4{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationResultV4(s(), p(), &v4), 0u);
    EXPECT_EQ(gammaIndex, v4.gamma);

    Setting st(OxCtrlGetCurrentSelfCalResultSettingV5(s(), p()));
    ASSERT_TRUE(st);
    int contrast = 0, area = 0;
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5GetContrast(st.get(), &contrast), 0u);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5GetGammaArea(st.get(), &area), kNotSupported);
    EXPECT_EQ(contrast, 1000);
    double red[1];
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5GetLUT(st.get(), red, nullptr, nullptr, 1), kWrongSize);
    EXPECT_EQ(OxCtrlSetCurrentSelfCalResultSettingV5(s(), p(), st.get()), 0u);
}

// Without any target, result or setting item nothing is made and nothing is sent; an unknown
// monitor gets null and 0x80000000.
TEST_F(SelfCalV5, MonitorsWithoutTheItems) {
    load("base");
    EXPECT_EQ(OxCtrlGetCurrentSelfCalTargetV5(s(), p()), nullptr);
    EXPECT_EQ(OxCtrlCreateSelfCalTargetV5(s(), p()), nullptr);
    EXPECT_EQ(OxCtrlGetCurrentSelfCalResultV5(s(), p()), nullptr);
    EXPECT_EQ(OxCtrlGetCurrentSelfCalResultSettingV5(s(), p()), nullptr);
    EXPECT_EQ(OxCtrlSupportedSelfCalibrationV5(s(), p()), 0);
    EXPECT_EQ(OxCtrlSupportedSelfCalTargetV5(s(), p()), 0);
    EXPECT_EQ(bus.takeTranscript(), "");
    EXPECT_EQ(OxCtrlGetCurrentSelfCalTargetV5("NOSUCH01", p()), nullptr);
    OxCtrlSelfCalTargetV5 object;
    EXPECT_EQ(OxCtrlSetCurrentSelfCalTargetV5("NOSUCH01", p(), &object), 0x80000000u);
    EXPECT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), nullptr), kBadArgument);
    EXPECT_EQ(OxCtrlReleaseSelfCalTargetV5(nullptr), 0u);
    EXPECT_EQ(OxCtrlReleaseSelfCalResultV5(nullptr), 0u);
    EXPECT_EQ(OxCtrlReleaseSelfCalResultSettingV5(nullptr), 0u);
}

// Support questions: the whole V5 set, each record, and the Limited109 property (value 0 only,
// and only where the monitor offers the Limited109 setting).
TEST_F(SelfCalV5, SupportQuestions) {
    const struct {
        const char* model;
        signed char all, target, limited109;
    } cases[] = {{"selfcal-v5-10bit", 1, 1, 0}, {"selfcal-v5-limited109", 1, 1, 1}, {"selfcal-v3-only", 0, 1, 0}};
    for (const auto& c : cases) {
        load(c.model);
        EXPECT_EQ(OxCtrlSupportedSelfCalibrationV5(s(), p()), c.all) << c.model;
        EXPECT_EQ(OxCtrlSupportedSelfCalTargetV5(s(), p()), c.target) << c.model;
        EXPECT_EQ(OxCtrlSupportedSelfCalResultV5(s(), p()), 1) << c.model;
        EXPECT_EQ(OxCtrlSupportedSelfCalResultSettingV5(s(), p()), 1) << c.model;
        EXPECT_EQ(OxCtrlSupportedSelfCalTargetV5Property(s(), p(), 0), c.limited109) << c.model;
        EXPECT_EQ(OxCtrlSupportedSelfCalResultV5Property(s(), p(), 0), c.limited109) << c.model;
        EXPECT_EQ(OxCtrlSupportedSelfCalResultSettingV5Property(s(), p(), 0), c.limited109) << c.model;
        EXPECT_EQ(OxCtrlSupportedSelfCalTargetV5Property(s(), p(), 1), 0) << c.model;
        // The Limited109 properties follow: written only when supported.
        Target t(OxCtrlCreateSelfCalTargetV5(s(), p()));
        ASSERT_TRUE(t);
        EXPECT_EQ(OxCtrlSelfCalTargetV5SetLimited109Optimization(t.get(), 1), c.limited109 ? 0u : kNotSupported);
        Setting st(OxCtrlCreateSelfCalResultSettingV5(s(), p()));
        EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetLimited109Setting(st.get(), 1), c.limited109 ? 0u : kNotSupported);
    }
    load("selfcal-v5-limited109");
    Target t(OxCtrlCreateSelfCalTargetV5(s(), p()));
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLimited109Optimization(t.get(), 5), 0u);
    ASSERT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), 0u);
    EXPECT_EQ(ParseIDData(m->slot(kTargetV5, 0)).at(51), ByteVector{1});
}

// A failing transfer anywhere in a read hands back no object; in a write its code comes back.
TEST_F(SelfCalV5, InjectedFailuresPerItem) {
    const struct {
        oxsim::ItemCode item;
        oxsim::Direction direction;
        oxsim::Outcome outcome;
    } cases[] = {
        {kTargetV5, oxsim::Direction::Get, oxsim::Outcome::TransferFailure},
        {kTargetV5, oxsim::Direction::Set, oxsim::Outcome::Refused},
        {kResultV5, oxsim::Direction::Get, oxsim::Outcome::Busy},
        {kResultV5, oxsim::Direction::Set, oxsim::Outcome::TransferFailure},
        {kSettingV5, oxsim::Direction::Get, oxsim::Outcome::Refused},
        {kSettingV5, oxsim::Direction::Set, oxsim::Outcome::Refused},
    };
    for (const auto& c : cases) {
        load("selfcal-v5-8bit");
        Target t(OxCtrlCreateSelfCalTargetV5(s(), p()));
        Result r(OxCtrlCreateSelfCalResultV5(s(), p()));
        Setting st(OxCtrlCreateSelfCalResultSettingV5(s(), p()));
        ASSERT_TRUE(t && r && st);
        oxsim::Injection injection;
        injection.code = c.item;
        injection.direction = c.direction;
        injection.outcome = c.outcome;
        injection.times = -1;
        m->inject(injection);
        if (c.item == kTargetV5) {
            EXPECT_EQ(OxCtrlGetCurrentSelfCalTargetV5(s(), p()), nullptr);
            EXPECT_NE(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), 0u);
        } else if (c.item == kResultV5) {
            EXPECT_EQ(OxCtrlGetCurrentSelfCalResultV5(s(), p()), nullptr);
            EXPECT_NE(OxCtrlSetCurrentSelfCalResultV5(s(), p(), r.get()), 0u);
        } else {
            EXPECT_EQ(OxCtrlGetCurrentSelfCalResultSettingV5(s(), p()), nullptr);
            EXPECT_NE(OxCtrlSetCurrentSelfCalResultSettingV5(s(), p(), st.get()), 0u);
        }
        m->clearInjections();
    }
}

// ZA114 counts the target and result gamma one lower, ZA124 the result gamma only: raised when
// read, lowered in a copy when written; the caller's object keeps its value.
TEST_F(SelfCalV5, ModelGammaOffset) {
    load("za114-v5");
    Target t = currentTarget();  // the monitor holds gamma 2.2 by value: index 9
    int index = 0, type = -1;
    double value = 0;
    ASSERT_EQ(OxCtrlSelfCalTargetV5GetGammaIndex(t.get(), &index), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5GetGammaType(t.get(), &type), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5GetGammaValue(t.get(), &value), 0u);
    EXPECT_EQ(index, 10);
    EXPECT_EQ(type, 0);
    EXPECT_NEAR(value, 2.3, 1e-9);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaIndex(t.get(), 6), 0u);
    ASSERT_EQ(OxCtrlSetCurrentSelfCalTargetV5(s(), p(), t.get()), 0u);
    EXPECT_EQ(ParseIDData(m->slot(kTargetV5, 0)).at(14), (ByteVector{180, 0}));  // index 5
    ASSERT_EQ(OxCtrlSelfCalTargetV5GetGammaIndex(t.get(), &index), 0u);
    EXPECT_EQ(index, 6);

    for (const char* model : {"za114-v5", "za124-v5"}) {
        load(model);
        Result r(OxCtrlCreateSelfCalResultV5(s(), p()));
        ASSERT_TRUE(r);
        // The V5 result carries no gamma index: only the offset of the copy shows, on a
        // monitor whose result goes through the V4 form. Here the object keeps its value.
        ASSERT_EQ(OxCtrlSelfCalResultV5SetTargetGammaIndex(r.get(), 6), 0u);
        ASSERT_EQ(OxCtrlSetCurrentSelfCalResultV5(s(), p(), r.get()), 0u);
        int g = 0;
        ASSERT_EQ(OxCtrlSelfCalResultV5GetTargetGammaIndex(r.get(), &g), 0u);
        EXPECT_EQ(g, 6) << model;
    }
}

// The read correction of ZA114 targets by the gamma the monitor holds: an index from 1 to 239
// goes up by one (and becomes an index gamma, its value following up to 17); 0 and the special
// curves stay. ZA124 corrects results only.
TEST_F(SelfCalV5, ModelGammaOffsetOnReadByIndex) {
    const struct {
        const char* model;
        uint16_t wire;
        int type, index;
        double value;
    } cases[] = {
        {"za114-v5", 180, 0, 6, 1.9},      // index 5 (1.8 by value)
        {"za114-v5", 300, 0, 18, 0.0},     // index 17: 18 has no value
        {"za114-v5", 0xD000, 0, 256, 0.0}, // a special curve stays
        {"za114-v5", 0xFFFF, 0, 255, 0.0}, // none stays
        {"za114-v5", 0, 0, 0, 0.0},        // no gamma code: index 0 stays
        {"za124-v5", 180, 1, 5, 1.8},      // targets of ZA124 are not corrected
    };
    for (const auto& c : cases) {
        load(c.model);
        CategoryEntries entries = ParseIDData(m->slot(kTargetV5, 0));
        entries[14] = U16Entry(c.wire);
        m->setSlot(kTargetV5, 0, RevertIDData(261, 0, 34, entries));
        Target t = currentTarget();
        ASSERT_TRUE(t) << c.wire;
        int type = -1, index = -1;
        double value = -1;
        OxCtrlSelfCalTargetV5GetGammaType(t.get(), &type);
        OxCtrlSelfCalTargetV5GetGammaIndex(t.get(), &index);
        OxCtrlSelfCalTargetV5GetGammaValue(t.get(), &value);
        EXPECT_EQ(type, c.type) << c.model << " " << c.wire;
        EXPECT_EQ(index, c.index) << c.model << " " << c.wire;
        EXPECT_NEAR(value, c.value, 1e-9) << c.model << " " << c.wire;
    }
}

// ---- the accessors, one row per export ------------------------------------------------------

enum class Kind { Target, Result, Setting };

struct Accessor {
    const char* name;
    Kind kind;
    unsigned support;
    OxError (*call)(void* object);  // every argument after the object zero
};

// Zero for a number or a record; for a pointer, zeroed room for the largest value an accessor
// copies with a count of 0 (a colour record, a matrix, the ID).
template <typename T>
T zero() {
    if constexpr (std::is_pointer_v<T>) {
        alignas(16) static unsigned char room[1024];
        std::memset(room, 0, sizeof room);
        return reinterpret_cast<T>(room);
    } else {
        return T{};
    }
}

template <typename Object, typename... Args>
OxError callZero(OxError (*f)(Object*, Args...), void* object) {
    return f(static_cast<Object*>(object), zero<Args>()...);
}

#define V5_ACCESSOR(object, kind, property, support)                                            \
    {#object #property, Kind::kind, support,                                                    \
     [](void* o) { return callZero(&object##property, o); }}

const Accessor kAccessors[] = {
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetID, kTargetID),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetIDInt16, kTargetIDInt16),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetLuminance, kTargetLuminance),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetWhite, kTargetWhite),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetRed, kTargetRed),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetGreen, kTargetGreen),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetBlue, kTargetBlue),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetColorTemperature, kTargetColorTemperature),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetBlackLuminance, kTargetBlackLuminance),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetColorGamut, kTargetColorGamut),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetGamutClipping, kTargetGamutClipping),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetGammaIndex, kTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetGammaValue, kTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetGammaType, kTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetCalPriority, kTargetCalPriority),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetHLGSystemGamma, kTargetHLGSystemGamma),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetHLGClipping, kTargetHLGClipping),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetEnable, kTargetEnable),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetLUTAdjustable, kTargetLUTAdjustable),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetLUTThreshold, kTargetLUTThreshold),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetLUTValue, kTargetLUTValue),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, GetLimited109Optimization, kTargetLimited109Optimization),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetID, kTargetID),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetIDInt16, kTargetIDInt16),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetLuminance, kTargetLuminance),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetWhite, kTargetWhite),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetRed, kTargetRed),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetGreen, kTargetGreen),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetBlue, kTargetBlue),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetColorTemperature, kTargetColorTemperature),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetBlackLuminance, kTargetBlackLuminance),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetColorGamut, kTargetColorGamut),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetGamutClipping, kTargetGamutClipping),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetGammaIndex, kTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetGammaValue, kTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetCalPriority, kTargetCalPriority),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetHLGSystemGamma, kTargetHLGSystemGamma),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetHLGClipping, kTargetHLGClipping),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetEnable, kTargetEnable),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetLimited109Optimization, kTargetLimited109Optimization),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetLUTAdjustable, kTargetLUTAdjustable),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetLUTThreshold, kTargetLUTThreshold),
    V5_ACCESSOR(OxCtrlSelfCalTargetV5, Target, SetLUTValue, kTargetLUTValue),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetError, kResultError),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetLuminance, kResultLuminance),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetWhite, kResultWhite),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetRed, kResultRed),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetGreen, kResultGreen),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetBlue, kResultBlue),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetBlack, kResultBlack),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetLimited109White, kResultLimited109),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetLimited109Red, kResultLimited109),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetLimited109Green, kResultLimited109),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetLimited109Blue, kResultLimited109),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetTargetGammaIndex, kResultTargetGammaIndex),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, GetHasMeasuredBlack, kResultHasMeasuredBlack),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetError, kResultError),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetLuminance, kResultLuminance),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetWhite, kResultWhite),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetRed, kResultRed),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetGreen, kResultGreen),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetBlue, kResultBlue),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetBlack, kResultBlack),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetTargetGammaIndex, kResultTargetGammaIndex),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetHasMeasuredBlack, kResultHasMeasuredBlack),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetLimited109White, kResultLimited109),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetLimited109Red, kResultLimited109),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetLimited109Green, kResultLimited109),
    V5_ACCESSOR(OxCtrlSelfCalResultV5, Result, SetLimited109Blue, kResultLimited109),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetBrightness, kSettingBrightness),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetContrast, kSettingContrast),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetGainMatrix, kSettingGainMatrix),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetEmulationMatrix, kSettingEmulationMatrix),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetGammaArea, kSettingGammaArea),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetTargetGammaIndex, kSettingTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetTargetGammaValue, kSettingTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetTargetGammaType, kSettingTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetHLGSystemGamma, kSettingHLGSystemGamma),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetHLGClipping, kSettingHLGClipping),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetLimited109Setting, kSettingLimited109Setting),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, GetLUT, kSettingLUT),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetBrightness, kSettingBrightness),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetContrast, kSettingContrast),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetGainMatrix, kSettingGainMatrix),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetEmulationMatrix, kSettingEmulationMatrix),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetGammaArea, kSettingGammaArea),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetTargetGammaIndex, kSettingTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetTargetGammaValue, kSettingTargetGamma),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetHLGSystemGamma, kSettingHLGSystemGamma),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetHLGClipping, kSettingHLGClipping),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetLimited109Setting, kSettingLimited109Setting),
    V5_ACCESSOR(OxCtrlSelfCalResultSettingV5, Setting, SetLUT, kSettingLUT),
};

// Every accessor refuses a null object, and answers by its own support byte and by no other:
// with only its byte cleared it reports 0x80000007, with only its byte set it passes. A setter
// of an unsupported property leaves the object as it was. (The zero arguments pass every
// count check: LUT lengths of 0 and empty LUTs.)
TEST(SelfCalV5Accessors, EachAnswersByItsOwnSupportByte) {
    EXPECT_EQ(sizeof kAccessors / sizeof kAccessors[0], 92u);
    for (const Accessor& a : kAccessors) {
        EXPECT_EQ(a.call(nullptr), kBadArgument) << a.name;
        for (const bool supported : {false, true}) {
            OxCtrlSelfCalTargetV5 target;
            OxCtrlSelfCalResultV5 result;
            OxCtrlSelfCalResultSettingV5 setting;
            target.v.luminance = 5;
            target.v.support.fill(supported ? 0 : 1);
            result.v.support.fill(supported ? 0 : 1);
            setting.v.support.fill(supported ? 0 : 1);
            void* object = nullptr;
            switch (a.kind) {
                case Kind::Target: target.v.support[a.support] = supported; object = &target; break;
                case Kind::Result: result.v.support[a.support] = supported; object = &result; break;
                case Kind::Setting: setting.v.support[a.support] = supported; object = &setting; break;
            }
            const OxCtrlSelfCalTargetV5 before = target;
            EXPECT_EQ(a.call(object), supported ? 0u : kNotSupported) << a.name << (supported ? " supported" : "");
            if (!supported && a.kind == Kind::Target) {
                EXPECT_EQ(target.v.id, before.v.id) << a.name;
                EXPECT_EQ(target.v.luminance, 5.0) << a.name;
                EXPECT_EQ(target.v.gammaType, before.v.gammaType) << a.name;
                EXPECT_EQ(target.v.gammaIndex, before.v.gammaIndex) << a.name;
            }
        }
    }
}

// The accessors that do more than copy a value.
TEST(SelfCalV5Accessors, GammaIDAndLUTRules) {
    OxCtrlSelfCalTargetV5 t;
    t.v.support.fill(1);
    t.v.lutLength = 1024;
    int type = -1, index = -1;
    double value = -1;
    const struct {
        double set;
        int index;
    } byValue[] = {{2.2, 9}, {2.25, 0}, {1.2, 0}, {3.0, 17}, {1.4, 1}};
    for (const auto& c : byValue) {
        ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaValue(&t, c.set), 0u);
        OxCtrlSelfCalTargetV5GetGammaType(&t, &type);
        OxCtrlSelfCalTargetV5GetGammaIndex(&t, &index);
        EXPECT_EQ(type, 1) << c.set;
        EXPECT_EQ(index, c.index) << c.set;
    }
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaIndex(&t, 18), 0u);
    OxCtrlSelfCalTargetV5GetGammaType(&t, &type);
    OxCtrlSelfCalTargetV5GetGammaValue(&t, &value);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(value, 0.0);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetGammaIndex(&t, 8), 0u);
    OxCtrlSelfCalTargetV5GetGammaValue(&t, &value);
    EXPECT_NEAR(value, 2.1, 1e-12);

    unsigned char id[16];
    for (int i = 0; i < 16; ++i)
        id[i] = static_cast<unsigned char>(0xA0 + i);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetID(&t, id), 0u);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetIDInt16(&t, 7), 0u);
    unsigned char back[16];
    ASSERT_EQ(OxCtrlSelfCalTargetV5GetID(&t, back), 0u);
    EXPECT_EQ(back[0], 7);
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(back[i], 0) << i;
    EXPECT_EQ(OxCtrlSelfCalTargetV5SetID(&t, nullptr), kBadArgument);

    // Target LUTs: the count must be the LUT length; a getter's count the points held.
    const std::vector<double> ramp = Ramp(1024);
    EXPECT_EQ(OxCtrlSelfCalTargetV5SetLUTValue(&t, ramp.data(), 256), kWrongSize);
    EXPECT_TRUE(t.v.lutValue.empty());
    EXPECT_EQ(OxCtrlSelfCalTargetV5SetLUTValue(&t, nullptr, 1024), kBadArgument);
    ASSERT_EQ(OxCtrlSelfCalTargetV5SetLUTValue(&t, ramp.data(), 1024), 0u);
    std::vector<double> got(1024);
    EXPECT_EQ(OxCtrlSelfCalTargetV5GetLUTValue(&t, got.data(), 256), kWrongSize);
    ASSERT_EQ(OxCtrlSelfCalTargetV5GetLUTValue(&t, got.data(), 1024), 0u);
    EXPECT_EQ(got, ramp);

    // Setting LUTs: red, green, blue in order; a mismatch stops there.
    OxCtrlSelfCalResultSettingV5 st;
    st.v.support.fill(1);
    st.v.lutRed.assign(4, 0.1);
    st.v.lutGreen.assign(4, 0.2);
    st.v.lutBlue.assign(3, 0.3);
    double red[4] = {-1, -1, -1, -1}, green[4] = {-1, -1, -1, -1}, blue[4] = {};
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5GetLUT(&st, nullptr, green, blue, 4), kWrongSize);
    EXPECT_EQ(green[3], 0.2);  // green came before the mismatching blue
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5GetLUT(&st, red, nullptr, nullptr, 3), kWrongSize);
    EXPECT_EQ(red[0], -1.0);
    const double four[4] = {0.9, 0.9, 0.9, 0.9};
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetLUT(&st, four, four, four, 4), kWrongSize);
    EXPECT_EQ(st.v.lutRed[0], 0.9);
    EXPECT_EQ(st.v.lutBlue[0], 0.3);
    double matrix[9] = {};
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5SetGainMatrix(&st, nullptr), kBadArgument);
    EXPECT_EQ(OxCtrlSelfCalResultSettingV5GetGainMatrix(&st, matrix), 0u);
}

}  // namespace
