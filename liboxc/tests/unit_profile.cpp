// The capability and mode profiles built from tag blocks.
#include <gtest/gtest.h>

#include "TagBlock.h"
#include "core/QORAModeProfile.h"
#include "core/QORAMonitorProfile.h"

namespace {

using Tags = std::vector<std::pair<uint8_t, std::vector<uint8_t>>>;

// The block is gone once this returns, so the profile must hold its own copy of what it needs from
// the bytes. The last argument is the 3D LUT flag that AdditionsOverTheBlock varies.
QORAMonitorProfile profileOf(const Tags& tags, const std::string& model = "ZX999") {
    const std::vector<uint8_t> block = tagBlock(tags);
    return QORAMonitorProfile(block.data(), block.size(), model, 0);
}

// Tag 5 is a little-endian mask in which bit n stands for mode n: byte 4 of the first case is
// 0x02, so bit 4 * 8 + 1 = 33 is set beside bit 0. A mode is listed only if it has a function word
// too.
TEST(CapabilityProfile, ColourModesFromTagFiveLowAndHigh) {
    struct Case {
        std::vector<uint8_t> tag5;
        std::vector<OxCtrlLumaform> modes;
    } cases[] = {
        {{0x01, 0x00, 0x00, 0x00, 0x02, 0x00}, {0, 33}},
        {{0x19, 0x00, 0x00, 0x00}, {0, 3, 4}},         // four bytes leave 32-63 empty
        {{0x00, 0x00, 0x00, 0x02}, {25}},              // mode 25: word from per-model data
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, {}},  // mode 48 has no function word
    };
    for (const Case& c : cases) {
        const auto profile = profileOf({{5, c.tag5}, {18, {0x05, 0x80}}});
        std::vector<OxCtrlLumaform> modes;
        profile.GetTagLumaform(&modes);
        EXPECT_EQ(modes, c.modes);
    }
    // The bytes 05 80 of tag 18 give mode 0 its word 0x8005. Mode 3 is not in this mask, so asking
    // for its word returns the error 0x80000000.
    const auto profile = profileOf({{5, {0x01, 0, 0, 0}}, {18, {0x05, 0x80}}});
    unsigned int word = 0;
    EXPECT_EQ(profile.ConvertFCModeToFunctionsTag(0, &word), 0u);
    EXPECT_EQ(word, 0x8005u);
    EXPECT_EQ(profile.ConvertFCModeToFunctionsTag(3, &word), 0x80000000u);
}

// Tag 59 is four little-endian words: first value, maximum, step and flags. The first case walks
// from 0x0708 = 1800 by 100 to 0x07D0 = 2000, and flag 0x8000 appends 0xFFFE. In the fourth, flags
// 0x0003 put 0 before the 100 and 0xFFD0 after it. Tag 6 is a mask over fixed temperatures
// instead: 0x06 sets bits 1 and 2, for 4000 and 4500.
TEST(CapabilityProfile, SupportedColourTemperatures) {
    struct Case {
        Tags tags;
        // Sixteen bits wide, hence the wrapping case: 0xFFFA + 10 would come back as 4, still
        // below the maximum 0xFFFF, and the walk would go on.
        std::vector<uint16_t> kelvin;
    } cases[] = {
        {{{59, {0x08, 0x07, 0xD0, 0x07, 0x64, 0x00, 0x00, 0x80}}}, {1800, 1900, 2000, 0xFFFE}},
        // A step of 0 ends the walk after the first value instead of running for ever.
        {{{59, {0x08, 0x07, 0xD0, 0x07, 0x00, 0x00, 0x00, 0x00}}}, {1800}},
        // A maximum the step would pass only by wrapping ends at the last value below it.
        {{{59, {0xF0, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0x00, 0x00}}}, {0xFFF0, 0xFFFA}},
        {{{59, {0x64, 0x00, 0x64, 0x00, 0x01, 0x00, 0x03, 0x00}}}, {0, 100, 0xFFD0}},
        {{{6, {0x06, 0x00, 0x00, 0x00}}}, {4000, 4500}},
        {{{6, {0x02, 0x00, 0x00, 0x04}}}, {4000, 5400}},
        {{{6, {0x00, 0x80, 0x00, 0x00}}}, {}},                // 10500 needs bit 16 too
        {{{6, {0x01, 0x00, 0x00, 0x80}}}, {0, 0xFFFE}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profileOf(c.tags).supportsColorTemperatures(), c.kelvin);
    }
}

// A pair is the bit's position in tag 6 and its temperature, ordered by temperature: bit 26 (5400)
// comes between bits 1 and 12. Bit 15 gives 10500 here with bit 16 clear, where
// supportsColorTemperatures() leaves it out.
TEST(CapabilityProfile, ColourTemperatureIndexPairs) {
    using Pairs = std::vector<std::pair<unsigned short, unsigned long>>;
    struct Case {
        std::vector<uint8_t> mask;
        Pairs pairs;
    } cases[] = {
        {{0x06, 0, 0, 0}, {{1, 4000}, {2, 4500}}},
        {{0x02, 0, 0, 0x04}, {{1, 4000}}},  // 5400 is inserted only before a larger value
        {{0x02, 0x10, 0, 0x04}, {{1, 4000}, {26, 5400}, {12, 9300}}},
        {{0x00, 0x80, 0x00, 0x02}, {{15, 10500}}},
    };
    for (const Case& c : cases) {
        Pairs pairs;
        profileOf({{6, c.mask}}).GetTagColorTemperature(&pairs);
        EXPECT_EQ(pairs, c.pairs);
    }
}

// For ZX999 the index follows the bit: 0x7C in tag 14 sets bits 2 to 6, which keep those numbers,
// while ZA101 counts the same gammas from 0. The negative gammas sit higher: 0xA000 sets bits 13
// and 15, which become 240 + 13 = 253 and 255.
TEST(CapabilityProfile, Gammas) {
    using Pairs = std::vector<std::pair<unsigned short, double>>;
    struct Case {
        Tags tags;
        std::string model;
        Pairs gammas;
    } cases[] = {
        {{{14, {0x7C, 0x00}}}, "ZX999", {{2, 1.8}, {3, 2.0}, {4, 2.2}, {5, 2.4}, {6, 2.6}}},
        {{{14, {0x7C, 0x00}}}, "ZA101", {{0, 1.8}, {1, 2.0}, {2, 2.2}, {3, 2.4}, {4, 2.6}}},
        {{{14, {0x00, 0xA0}}}, "ZX999", {{253, -2.0}, {255, -1.0}}},
        {{{42, {0x01, 0, 0, 0x80}}}, "ZX999", {{0, 1.4}, {255, -1.0}}},
        {{{42, {0x01, 0, 0, 0x80}}, {81, {2}}}, "ZX999", {{0, 1.4}}},  // with modes: no 255
        {{{63, {0, 0, 0, 0x02}}}, "ZX999", {{267, -3.0}}},
    };
    for (const Case& c : cases) {
        Pairs gammas;
        // The profile is built as ZX999 for every case; the numbering follows the model passed to
        // GetTagGamma().
        profileOf(c.tags).GetTagGamma(c.model, &gammas);
        // Has to end the test on a mismatch: the loop indexes c.gammas by the size of gammas and
        // could run past its end.
        ASSERT_EQ(gammas.size(), c.gammas.size()) << c.model;
        for (std::size_t i = 0; i < gammas.size(); ++i) {
            EXPECT_EQ(gammas[i].first, c.gammas[i].first);
            EXPECT_NEAR(gammas[i].second, c.gammas[i].second, 1e-9);
        }
    }
}

TEST(CapabilityProfile, InputPortsAndNames) {
    // Tag 83 pairs a port with its mode word, both little-endian: 00 03 is port 0x300, 05 00 is
    // mode 5.
    auto profile = profileOf({{83, {0x00, 0x03, 0x05, 0x00}}});
    QORAInputPort ports;
    profile.GetTagInputPort(&ports);
    EXPECT_EQ(ports, (std::vector<int>{0x300, 1}));
    std::vector<std::pair<int, unsigned int>> modes;
    profile.GetTagPortCalMode(&modes);
    EXPECT_EQ(modes, (std::vector<std::pair<int, unsigned int>>{{0x300, 5}}));

    // Tag 101 is a row of 18-byte records, a little-endian port and 16 bytes of zero-padded name:
    // 0x400 with "H", then at offset 18 port 0x300 with "DP".
    std::vector<uint8_t> names = {0x00, 0x04};
    names.resize(18, 0);
    names[2] = 'H';
    names.insert(names.end(), {0x00, 0x03, 'D', 'P'});
    names.resize(36, 0);
    profile = profileOf({{66, {0x00, 0x02, 0, 0}}, {101, names}});
    // The object still holds {0x300, 1} from above, so the call must replace its content, not add
    // to it.
    profile.GetTagInputPort(&ports);
    EXPECT_EQ(ports, (std::vector<int>{0x400, 0x300}));  // the names decide the order
    std::string name;
    // Callers use another port code than the block: 30 finds the record stored under 0x300, while
    // 20 finds no name and gets the error.
    EXPECT_EQ(profile.GetTagPortName(30, &name), 0u);
    EXPECT_EQ(name, "DP");
    EXPECT_EQ(profile.GetTagPortName(20, &name), 0x80000000u);
}

TEST(CapabilityProfile, RefusedBlockAndDefaultData) {
    // A tag block cannot exceed 65,535 bytes: a longer one is not read modulo 65536.
    std::vector<uint8_t> big = tagBlock({{2, {0xFF, 0x03}}, {5, {0x01, 0, 0, 0}}});
    // The final size is 65536 plus this one, so a size cut to 16 bits would equal headSize and the
    // two real tags would be read, giving a level other than 0.
    const std::size_t headSize = big.size();
    big.resize(0x10000 + headSize, 0xFF);
    const QORAMonitorProfile refused(big.data(), big.size(), "ZX999", 0);
    unsigned long level = 1;
    refused.GetTagLUTMaxLevel(&level);
    EXPECT_EQ(level, 0u);

    _OXPROFILES_TAGDATA record;
    const QORAMonitorProfile fallback(&record, "ZX999");
    QORAInputPort ports;
    fallback.GetTagInputPort(&ports);
    EXPECT_EQ(ports, (std::vector<int>{0, 1}));
    EXPECT_FALSE(fallback.IsMonochromePanel());
}

TEST(CapabilityProfile, ScalarsAndThreeDimensionalLUT) {
    const std::vector<uint8_t> block = tagBlock(
        {{2, {0xFC, 0x03}}, {71, {17}}, {92, {1, 0, 2, 0, 3, 0, 4, 0}}, {76, {0x80, 0x07, 0x38, 0x04}}});
    const QORAMonitorProfile profile(block.data(), block.size(), "ZX999", 1);
    unsigned long level = 0;
    profile.GetTagLUTMaxLevel(&level);
    EXPECT_EQ(level, 0x3FCu);
    // 0x3FC is 255 * 4, a value with eight bits set.
    EXPECT_EQ(profile.GetLUTMaxValueBitCount(), 8u);
    EXPECT_EQ(profile.getLut3DGridCount(), 17);
    // The 17 levels have 16 steps between them; a step cut to a whole 15 would end at 240, not
    // 255.
    EXPECT_EQ(profile.getLut3DGridLevels().back(), 255);
    EXPECT_EQ(profile.getNativeResH(), 1920u);
    OxCtrlColorPatchRect rect{};
    EXPECT_EQ(profile.GetCalWindowRect(&rect), 0u);
    EXPECT_EQ(rect.height, 4);
    EXPECT_EQ(profile.GetPbyPLayoutSupport(2), -1);
    EXPECT_EQ(profile.GetPbyPLayoutSupport(0), 1);
}

// Mode k starts at tag 8 * k + 1, so tags 1 to 3 belong to mode 0, and tags 9 and 10 to mode 1.
// Bit n of the flavour mask is flavour n + 1; bit 8 of 0x105 yields none.
TEST(ModeProfile, ModesFromTheBlock) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> tags;
    tags.push_back({1, {0x05, 0x01}});  // flavour mask 0x105: flavours 1 and 3
    tags.push_back({2, {0x01}});        // preset 1 + 1: a calibration flavour
    tags.push_back({3, {0xFF, 0xFF}});
    tags.push_back({9, {0x02}});
    tags.push_back({10, {0x04}});
    const std::vector<uint8_t> block = tagBlock(tags);
    const QORAModeProfile profile("ZA134", block.data(), block.size());
    ASSERT_EQ(profile.GetNumModes(), 2u);
    const auto modes = profile.GetModeProfiles();
    EXPECT_EQ(modes[0].GetSupportedFlavors(), (std::vector<OxCtrlFlavor>{1, 3}));
    EXPECT_EQ(modes[0].GetSupportedFeature().flag[14], 1);
    EXPECT_EQ(modes[0].GetSupportedFeature().flag[15], 0);
    EXPECT_EQ(profile.GetNumModesOfCalFlavor(), 1u);
    EXPECT_EQ(profile.GetNumModesOfSyncSignalFlavor(), 1u);
    OxCtrlLumaform code = -1;
    EXPECT_EQ(profile.GetLumaformFromMode(0, &code), 0u);
    EXPECT_EQ(code, 48);
    unsigned int mode = 0;
    // No mode has 30, and that error differs from the 0x80000000 for a mode index that does not
    // exist.
    EXPECT_EQ(profile.GetModeFromLumaform(30, &mode), 0x80000007u);
    // The tag comes back as stored, without the 1 that is added to make a preset a flavour.
    EXPECT_EQ(profile.GetTagLongValue(10), 4u);

    // Tag 9 would be the mask of mode 1, but it does not count without mode 0.
    const std::vector<uint8_t> none = tagBlock({{9, {0x01}}});  // tag 1 absent: no modes
    EXPECT_FALSE(QORAModeProfile("ZB105", none.data(), none.size()).HasMode());
    EXPECT_EQ(QORAModeProfile("ZB105", none.data(), none.size()).GetLumaformFromMode(5, &code),
              0x80000000u);

    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> many;
    // The last k, 30, gives tag 241, which still fits in uint8_t.
    for (int k = 0; k < 31; ++k) many.push_back({static_cast<uint8_t>(8 * k + 1), {1}});
    const std::vector<uint8_t> full = tagBlock(many);
    EXPECT_EQ(QORAModeProfile("ZX999", full.data(), full.size()).GetNumModes(), 31u);
}

}  // namespace

namespace {

// Each row's block holds the same tag 1 alone, so the differences come from the model name and the
// 3D LUT flag. ZA113-XY and ZA113 expect different ports and contrast, so the full name has to be
// looked up before any shortened one.
TEST(PerModelData, AdditionsOverTheBlock) {
    struct Case {
        std::string model;
        signed char has3DLUT;
        std::vector<int> kinds;
        uint16_t grid;
        uint32_t resH, resV, sensorX, sensorY;
        std::vector<int> ports;
        unsigned int contrast;
    } cases[] = {
        {"ZA101", 0, {4}, 0, 0, 0, 0, 0, {0, 1}, 0},
        {"ZA115", 1, {1, 2, 3, 5, 6, 7}, 17, 1920, 1200, 849, 1126, {0, 1}, 0},
        {"ZA108", 0, {1, 2, 3, 5, 6, 7}, 17, 0, 0, 0, 0, {0, 1}, 0},
        {"ZE105-XY", 0, {}, 0, 1920, 1080, 0, 0, {0x100, 0x200, 0x300, 0x400}, 50},
        {"ZA113-XY", 0, {1, 2, 3, 5, 6, 7}, 0, 0, 0, 0, 0, {0, 1}, 0},  // full-name row
        {"ZA113", 0, {1, 2, 3, 5, 6, 7}, 0, 0, 0, 0, 0, {0x200, 0x201, 0x300}, 100},
        {"ZX999", 1, {}, 10, 0, 0, 0, 0, {0, 1}, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> block = tagBlock({{1, {1}}});
        const QORAMonitorProfile profile(block.data(), block.size(), c.model, c.has3DLUT);
        std::vector<int> kinds;
        profile.GetTagLUTKindData(&kinds);
        EXPECT_EQ(kinds, c.kinds) << c.model;
        EXPECT_EQ(profile.getLut3DGridCount(), c.grid) << c.model;
        EXPECT_EQ(profile.getNativeResH(), c.resH) << c.model;
        EXPECT_EQ(profile.getNativeResV(), c.resV) << c.model;
        EXPECT_EQ(profile.getSensorMeasurePosX(), c.sensorX) << c.model;
        EXPECT_EQ(profile.getSensorMeasurePosY(), c.sensorY) << c.model;
        QORAInputPort ports;
        profile.GetTagInputPort(&ports);
        EXPECT_EQ(static_cast<std::vector<int>>(ports), c.ports) << c.model;
        // No row expects 9, so an output left unwritten fails the comparison.
        unsigned int contrast = 9;
        profile.GetTagDefaultContrast(&contrast);
        EXPECT_EQ(contrast, c.contrast) << c.model;
    }
    const std::vector<uint8_t> withTag97 = tagBlock({{97, {0x00, 0x04}}});
    const QORAMonitorProfile ze111(withTag97.data(), withTag97.size(), "ZE111", 0);
    EXPECT_EQ(ze111.getUSBCAltModePort(), (std::vector<OxCtrlInputPort>{31, 40}));
    // The tag says 0x3FF = 1023, yet ZP115 must report 1020: the stored level is not passed on as
    // it is.
    const std::vector<uint8_t> lut = tagBlock({{2, {0xFF, 0x03}}});
    unsigned long level = 0;
    QORAMonitorProfile(lut.data(), lut.size(), "ZP115", 0).GetTagLUTMaxLevel(&level);
    EXPECT_EQ(level, 1020u);
}

TEST(PerModelData, DefaultRecordsOfModelsWithoutABlock) {
    // Serves the ZP112 profile here and the ZA101 profile at the end, which must not answer with
    // values of the first model.
    _OXPROFILES_TAGDATA record;
    const QORAMonitorProfile zp112(&record, "ZP112");
    std::vector<OxCtrlLumaform> modes;
    zp112.GetTagLumaform(&modes);
    EXPECT_EQ(modes, (std::vector<OxCtrlLumaform>{0, 3, 4}));
    const std::pair<OxCtrlLumaform, unsigned int> words[] = {{0, 0x8005}, {3, 0x8045}, {4, 1}};
    for (const auto& w : words) {
        unsigned int word = 0;
        EXPECT_EQ(zp112.ConvertFCModeToFunctionsTag(w.first, &word), 0u);
        EXPECT_EQ(word, w.second);
    }
    EXPECT_TRUE(zp112.IsMonochromePanel());
    EXPECT_EQ(zp112.supportsColorTemperatures(), (std::vector<uint16_t>{0, 5000, 6500, 9300}));

    _OXPROFILES_TAGDATA other;
    QORAMonitorProfile::GetParsedTagData("ZX999", &other);
    EXPECT_EQ(other.lutMaxLevel, 0u);
    EXPECT_EQ(other.colorPanel, 1u);
    EXPECT_EQ(static_cast<std::vector<int>>(other.inputPorts), (std::vector<int>{0, 1}));
    const QORAMonitorProfile za101(&record, "ZA101");
    std::vector<std::pair<unsigned short, double>> gammas;
    za101.GetTagGamma("ZA101", &gammas);
    ASSERT_EQ(gammas.size(), 5u);
    // Numbered from 0, as ZA101's gammas from tag 14 are, though no block takes part here.
    EXPECT_EQ(gammas.front().first, 0);
}

}  // namespace
