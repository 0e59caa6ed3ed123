/*
 * Pins how a TargetSetting and its groups, such as white point, gamma and gamut, are written to
 * XML and read back. In typed groups the Type decides which children are written, while reading
 * takes the children it finds whatever the Type says. Groups have a flag that follows their own
 * rule on reading, and a mark for numbers that are there but cannot be parsed. Numeric accessors
 * ending in _x convert between stored integers and real numbers and leave the flags alone.
 * hdrSupported does not travel in the text, so it has to be set again after reading.
 */
#include <hg/TargetSetting.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

using gamma_color = TargetSetting::gamma_t::gamma_color;
using six_colors = TargetSetting::advanced_settings_t::advanced_settings_six_colors_t;

// Leaves out the declaration, line breaks and indentation, so expected fragments can be given as
// one unbroken string.
std::string compact(const TargetSetting& record) {
    return record.toXMLString(false, false);
}

// A set group also writes its defaults, so many tests look for one fragment rather than compare
// whole texts. Neighbouring elements inside a fragment also pin their order.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A target with every member set, as a calibration application would send it.
TargetSetting fullTarget() {
    TargetSetting t;
    t.huegateVersion = "3.2.1";
    t.lumaform = "L<1>";
    // Assigning a braced value sets the flag as well; the groups filled through value below need
    // isSet set by hand.
    t.brightness = {"Value", 120};
    t.blackLevel = {"Value", 5};
    t.whitePoint.value.type = "Coordinate";
    t.whitePoint.value.coordinate = {3127, 3290};
    t.whitePoint.isSet = true;
    t.whitePointV7 = {"Standard", "D65"};
    // The slots are type, formula, standard, lut and lut24. Each channel here fills only the slot
    // its type writes: 220 for a formula of 2.2, a table of 16-bit steps, or a name.
    t.gamma.value.red = {"Lut", 0, "", {0, 32768, 65535}, {}};
    t.gamma.value.green = {"Formula", 220, "", {}, {}};
    t.gamma.value.blue = {"Standard", 0, "sRGB", {}, {}};
    // Stays out of the text: clipping needs a red channel of HLG or PQ, and red is Lut here.
    t.gamma.value.pqhlgClipping = "On";
    t.gamma.value.hlgSystemGamma = 120;
    t.gamma.value.importedLutFile.fileName = "curve.cube";
    t.gamma.isSet = true;
    t.gammaV7 = {"Standard", "BT.1886"};
    // Coordinates are held in ten-thousandths, so 6400 stands for 0.64. None of the six may be 0,
    // or the gamut would count as native and its coordinates would not be written.
    t.gamut.value.red = {6400, 3300};
    t.gamut.value.green = {3000, 6000};
    t.gamut.value.blue = {1500, 600};
    t.gamut.value.profileName = "sRGB.icc";
    t.gamut.value.clipping = 1;
    t.gamut.isSet = true;
    t.gamutV7 = {"Standard", "BT.709"};
    t.grayBalance = 2;
    t.creationType = "Manual";
    t.advancedSettings.value.hue = -5;
    t.advancedSettings.value.blackLevel = {{1, -2, 3}};
    t.advancedSettings.value.sixColorsSaturation = six_colors{1, 2, 3, 4, 5, 6};
    t.advancedSettings.isSet = true;
    t.optimizeForLimited109 = "true";
    t.hdrSupported = true;
    return t;
}

// Expected text of fullTarget, also used as a sound document for reading. PQHLGClipping is missing
// because red is Lut, and the unset saturation, sixColors hue and sixColors lightness leave no
// element.
const char kFullText[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<TargetSetting Version="3" MinorVersion="3">
    <HuegateVersion>3.2.1</HuegateVersion>
    <Lumaform>L&lt;1&gt;</Lumaform>
    <Brightness Type="Value">
        <Value>120</Value>
    </Brightness>
    <BlackLevel Type="Value">
        <Value>5</Value>
    </BlackLevel>
    <WhitePoint Type="Coordinate">
        <x>3127</x>
        <y>3290</y>
    </WhitePoint>
    <WhitePointV7 Type="Standard">
        <Standard>D65</Standard>
    </WhitePointV7>
    <Gamma>
        <Red Type="Lut">
            <Lut>0|32768|65535</Lut>
        </Red>
        <Green Type="Formula">
            <Formula>220</Formula>
        </Green>
        <Blue Type="Standard">
            <Standard>sRGB</Standard>
        </Blue>
        <HLGSystemGamma>120</HLGSystemGamma>
        <ImportedLutFile>
            <FileName>curve.cube</FileName>
        </ImportedLutFile>
    </Gamma>
    <GammaV7 Type="Standard">
        <Standard>BT.1886</Standard>
    </GammaV7>
    <Gamut>
        <Red Type="Coordinate">
            <x>6400</x>
            <y>3300</y>
        </Red>
        <Green Type="Coordinate">
            <x>3000</x>
            <y>6000</y>
        </Green>
        <Blue Type="Coordinate">
            <x>1500</x>
            <y>600</y>
        </Blue>
        <ProfileName>sRGB.icc</ProfileName>
        <GamutClipping>
            <Value>1</Value>
        </GamutClipping>
    </Gamut>
    <GamutV7 Type="Standard">
        <Standard>BT.709</Standard>
    </GamutV7>
    <GrayBalance>
        <Type>2</Type>
    </GrayBalance>
    <CreationType>Manual</CreationType>
    <AdvancedSettings>
        <hue>-5</hue>
        <blackLevel>
            <red>1</red>
            <green>-2</green>
            <blue>3</blue>
        </blackLevel>
        <sixColors>
            <saturation>
                <red>1</red>
                <green>2</green>
                <blue>3</blue>
                <cyan>4</cyan>
                <magenta>5</magenta>
                <yellow>6</yellow>
            </saturation>
        </sixColors>
    </AdvancedSettings>
    <OptimizeForLimited109>true</OptimizeForLimited109>
</TargetSetting>
)";

TEST(TargetSetting, NewRecordWritesOnlyItsRoot) {
    TargetSetting record;
    record.hdrSupported = true;  // nothing of the gamma is written while it is unset
    EXPECT_EQ(compact(record), R"(<TargetSetting Version="3" MinorVersion="3"/>)");
}

TEST(TargetSetting, FullRecordWritesTheFixedTextAndRoundTrips) {
    const std::string text = fullTarget().toXMLString(true, true);
    EXPECT_EQ(text, kFullText);
    EXPECT_TRUE(testing::xmllintAccepts(text));

    TargetSetting read;
    ASSERT_TRUE(read.parseXMLString(text));
    // This setting is not in the text; without it HLGSystemGamma would be missing from the second
    // writing.
    read.hdrSupported = true;
    EXPECT_EQ(read.toXMLString(true, true), text);
    EXPECT_EQ(read.advancedSettings.value.hue.value, -5);
    EXPECT_FALSE(read.advancedSettings.value.saturation.isSet);
    EXPECT_FALSE(read.advancedSettings.value.sixColorsHue.isSet);
    EXPECT_EQ(read.gamma.value.red.lut, (std::vector<uint32_t>{0, 32768, 65535}));
}

// The match is exact: lut in lower case gets no child, and neither does LStar or an empty type.
TEST(TargetSetting, ChannelTypeDecidesItsChild) {
    struct Case {
        const char* type;
        const char* expected;
    } cases[] = {
        {"Formula", R"(<Red Type="Formula"><Formula>240</Formula></Red>)"},
        {"Standard", R"(<Red Type="Standard"><Standard>sRGB</Standard></Red>)"},
        {"Lut", R"(<Red Type="Lut"><Lut>1|2</Lut></Red>)"},
        {"Lut24", R"(<Red Type="Lut24"><Lut24>3</Lut24></Red>)"},
        {"LStar", R"(<Red Type="LStar"/>)"},
        {"lut", R"(<Red Type="lut"/>)"},
        {"", R"(<Red Type=""/>)"},
    };
    for (const Case& c : cases) {
        TargetSetting record;
        // All payload slots are filled, so only the type can account for the child that appears.
        record.gamma.value.red = {c.type, 240, "sRGB", {1, 2}, {3}};
        record.gamma.isSet = true;
        const std::string text = compact(record);
        EXPECT_TRUE(contains(text, c.expected)) << text;
        // Once the gamma is set all three channels are written, the untouched ones with an empty
        // Type.
        EXPECT_TRUE(contains(text, R"(<Green Type=""/><Blue Type=""/>)")) << text;
    }
    // An empty table still writes its element, empty.
    TargetSetting record;
    record.gamma.value.red.type = "Lut24";
    record.gamma.isSet = true;
    EXPECT_TRUE(contains(compact(record), R"(<Red Type="Lut24"><Lut24/></Red>)"));
}

TEST(TargetSetting, RedChannelAloneDecidesClippingAndImportedFile) {
    // Clipping goes with a red of HLG or PQ; the imported file goes with a red of Lut or Lut24 and
    // a file name that is not empty. In the row with red Formula and green HLG the green channel
    // would qualify for clipping, yet both results are false.
    struct Case {
        const char* red;
        const char* green;
        const char* fileName;
        bool clipping;
        bool imported;
    } cases[] = {
        {"HLG", "Formula", "", true, false},         {"PQ", "Formula", "f.cube", true, false},
        {"Formula", "HLG", "f.cube", false, false},  {"Lut", "Formula", "f.cube", false, true},
        {"Lut24", "Formula", "f.cube", false, true}, {"Lut", "Formula", "", false, false},
        {"Formula", "Lut", "f.cube", false, false},
    };
    for (const Case& c : cases) {
        TargetSetting record;
        record.gamma.value.red.type = c.red;
        record.gamma.value.green.type = c.green;
        record.gamma.value.pqhlgClipping = "Clip";
        record.gamma.value.importedLutFile.fileName = c.fileName;
        record.gamma.isSet = true;
        const std::string text = compact(record);
        EXPECT_EQ(contains(text, "<PQHLGClipping>Clip</PQHLGClipping>"), c.clipping) << text;
        EXPECT_EQ(contains(text, "<ImportedLutFile>"), c.imported) << text;
    }
}

TEST(TargetSetting, HlgSystemGammaFollowsHdrOnWritingOnly) {
    TargetSetting record;
    record.gamma.value.red.type = "Lut";
    record.gamma.value.hlgSystemGamma = 120;
    record.gamma.value.importedLutFile.fileName = "a.3dl";
    record.gamma.isSet = true;
    EXPECT_FALSE(contains(compact(record), "HLGSystemGamma"));
    record.hdrSupported = true;
    EXPECT_TRUE(contains(compact(record), "<HLGSystemGamma>120</HLGSystemGamma><ImportedLutFile>"));

    TargetSetting read;
    ASSERT_TRUE(read.parseXMLString(compact(record)));
    // hdrSupported was not set on this record: reading takes the number regardless.
    EXPECT_EQ(read.gamma.value.hlgSystemGamma, 120u);
    // Only HLGSystemGamma under Gamma: read, but the gamma stays unset.
    TargetSetting only;
    ASSERT_TRUE(only.parseXMLString(
        "<TargetSetting><Gamma><HLGSystemGamma>110</HLGSystemGamma></Gamma></TargetSetting>"));
    EXPECT_FALSE(only.gamma.isSet);
    EXPECT_EQ(only.gamma.value.hlgSystemGamma, 110u);
}

TEST(TargetSetting, NativeGamutWritesNoCoordinatesAndReadingKeepsThem) {
    TargetSetting record;
    record.gamut.value.red = {6400, 3300};
    record.gamut.value.green = {3000, 6000};
    // One zero is enough: blue y alone makes the gamut native although the other five coordinates
    // are not 0.
    record.gamut.value.blue = {1500, 0};
    record.gamut.isSet = true;
    EXPECT_TRUE(record.gamut.value.isNative());
    const std::string text = compact(record);
    // No Red, Green or Blue element is written, while the clipping is written even at 0.
    EXPECT_TRUE(contains(text, "<Gamut><GamutClipping><Value>0</Value></GamutClipping></Gamut>"))
        << text;

    TargetSetting read;
    read.gamut.value.red = {1, 2};
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_TRUE(read.gamut.isSet);
    EXPECT_EQ(read.gamut.value.red.x, 1u);
    EXPECT_EQ(read.gamut.value.red.y, 2u);
    // Green and blue were never filled and are still 0, so the gamut is native in spite of red.
    EXPECT_TRUE(read.gamut.value.isNative());
}

TEST(TargetSetting, WhitePointTypeDecidesItsChildren) {
    TargetSetting record;
    // Temperature and coordinate are both held throughout; changing the type alone switches which
    // one is written.
    record.whitePoint.value.temperature = 6500;
    record.whitePoint.value.coordinate = {3127, 3290};
    record.whitePoint.isSet = true;
    record.whitePoint.value.type = "Temperature";
    EXPECT_TRUE(contains(compact(record),
                         R"(<WhitePoint Type="Temperature"><Temperature>6500</Temperature>)"
                         R"(</WhitePoint>)"));
    record.whitePoint.value.type = "Coordinate";
    EXPECT_TRUE(contains(compact(record),
                         R"(<WhitePoint Type="Coordinate"><x>3127</x><y>3290</y></WhitePoint>)"));
    record.whitePoint.value.type = "Other";
    EXPECT_TRUE(contains(compact(record), R"(<WhitePoint Type="Other"/>)"));
}

TEST(TargetSetting, SetFlagsFollowTheirOwnRules) {
    TargetSetting record;
    // Brightness and WhitePointV7 lack a Type and stay unset though their values are read;
    // WhitePoint has an empty Type, which is enough. Gamma is set by its blue channel alone, and
    // the empty Gamut by being there. GrayBalance expects Type as a child element, so the
    // attribute does not count.
    ASSERT_TRUE(record.parseXMLString(
        R"(<TargetSetting><Brightness><Value>100</Value></Brightness>)"
        R"(<BlackLevel Type="Other"><Value>7</Value></BlackLevel>)"
        R"(<WhitePoint Type=""><Temperature>5000</Temperature><x>1</x><y>2</y></WhitePoint>)"
        R"(<WhitePointV7><Standard>D50</Standard></WhitePointV7>)"
        R"(<Gamma><Blue Type="Formula"><Formula>180</Formula></Blue></Gamma>)"
        R"(<Gamut/><GrayBalance Type="3"/><GamutV7 Type="Standard"/></TargetSetting>)"));
    EXPECT_FALSE(record.brightness.isSet);
    EXPECT_EQ(record.brightness.value.value, 100u);
    EXPECT_TRUE(record.blackLevel.isSet);
    EXPECT_EQ(record.blackLevel.value.value, 7u);  // read whatever the type
    EXPECT_TRUE(record.whitePoint.isSet);
    EXPECT_EQ(record.whitePoint.value.temperature, 5000u);
    EXPECT_EQ(record.whitePoint.value.coordinate.y, 2u);
    EXPECT_FALSE(record.whitePointV7.isSet);
    EXPECT_EQ(record.whitePointV7.value.standard, "D50");
    EXPECT_TRUE(record.gamma.isSet);
    EXPECT_EQ(record.gamma.value.blue.formula, 180u);
    EXPECT_TRUE(record.gamut.isSet);
    EXPECT_FALSE(record.grayBalance.isSet);
    EXPECT_TRUE(record.gamutV7.isSet);
    EXPECT_FALSE(record.gammaV7.isSet);
    EXPECT_FALSE(record.advancedSettings.isSet);
    EXPECT_FALSE(record.huegateVersion.isSet);
}

TEST(TargetSetting, BadTablesAndNumbersNeverClobberOrCrash) {
    TargetSetting record;
    record.gamma.value.red.lut = {9, 9};
    record.gamma.value.red.lut24 = {8};
    // One bad entry rejects the whole table, so the 1 at its start is not kept either. For the
    // single numbers, -220 is negative for an unsigned formula, 7z has a trailing letter, and
    // 99999999999 does not fit in 32 bits.
    ASSERT_TRUE(record.parseXMLString(
        R"(<TargetSetting><Gamma><Red Type="Lut"><Lut>1||x|-1|99999999999|</Lut><Lut24/>)"
        R"(<Formula>-220</Formula></Red></Gamma><GrayBalance><Type>7z</Type></GrayBalance>)"
        R"(<AdvancedSettings><hue>99999999999</hue><saturation>-99999999999</saturation>)"
        R"(</AdvancedSettings></TargetSetting>)"));
    // Numbers that are not whole numbers of their type read as absent: what was held stays.
    EXPECT_EQ(record.gamma.value.red.lut, (std::vector<uint32_t>{9, 9}));
    EXPECT_EQ(record.gamma.value.red.lut24, std::vector<uint32_t>{8});  // empty text keeps it
    EXPECT_EQ(record.gamma.value.red.formula, 0u);
    EXPECT_EQ(record.grayBalance.value, 0u);
    EXPECT_EQ(record.advancedSettings.value.hue.value, 0);
    EXPECT_EQ(record.advancedSettings.value.saturation.value, 0);

    for (const char* text : {"<targetsetting/>", "<TargetSetting><Gamma></TargetSetting>", "",
                             "<ColorModeSettings/>"}) {
        // Starting from a full record and comparing its whole text shows a change in any field
        // that is written.
        TargetSetting kept = fullTarget();
        EXPECT_FALSE(kept.parseXMLString(text)) << text;
        EXPECT_EQ(kept.toXMLString(true, true), kFullText);
    }
}

// The groups whose fields have no flags of their own, and the advanced numbers: which of them
// the last read found there but holding no number of its type.
std::vector<std::string> unreadableParts(const TargetSetting& t) {
    // Each advanced member carries its own mark, so these are asked one by one. A mark covers its
    // whole member: one bad number among six colours marks the sixColors entry it belongs to.
    const TargetSetting::advanced_settings_t& a = t.advancedSettings.value;
    const std::pair<const char*, bool> parts[] = {
        {"Brightness", t.brightness.unreadable},
        {"BlackLevel", t.blackLevel.unreadable},
        {"WhitePoint", t.whitePoint.unreadable},
        {"Gamma", t.gamma.unreadable},
        {"Gamut", t.gamut.unreadable},
        {"GrayBalance", t.grayBalance.unreadable},
        {"hue", a.hue.unreadable},
        {"saturation", a.saturation.unreadable},
        {"blackLevel", a.blackLevel.unreadable},
        {"sixColors hue", a.sixColorsHue.unreadable},
        {"sixColors saturation", a.sixColorsSaturation.unreadable},
        {"sixColors lightness", a.sixColorsLightness.unreadable},
    };
    // Names are gathered in the order of the table, which matters because the caller compares
    // whole vectors.
    std::vector<std::string> found;
    for (const auto& [name, unreadable] : parts)
        if (unreadable)
            found.push_back(name);
    return found;
}

// A number that is there but cannot be read marks its group, whether or not the group counts
// as given (a Type alone makes a typed group given, its value then 0): the caller can refuse
// what it would otherwise pass on as 0. An empty or missing number marks nothing, and a later
// read of a sound record clears every mark.
TEST(TargetSetting, GroupsTellAnUnreadableNumberFromAnAbsentOne) {
    // Decimals, units, exponents, hex, inner spaces and a double sign all make a number
    // unreadable. A sound number beside a bad one does not save the group, as with x 3127 and y
    // 3290.5, but a sound sixColors hue beside a bad lightness stays unmarked because the two have
    // separate marks.
    const struct {
        const char* inside;
        const char* group;  // the one group marked; none when null
    } cases[] = {
        {R"(<Brightness Type="Value"><Value>120.0</Value></Brightness>)", "Brightness"},
        {R"(<Brightness><Value>x</Value></Brightness>)", "Brightness"},
        {R"(<Brightness Type="Value"><Value></Value></Brightness>)", nullptr},
        {R"(<Brightness Type="Value"/>)", nullptr},
        {R"(<BlackLevel Type="Value"><Value>7.5</Value></BlackLevel>)", "BlackLevel"},
        {R"(<WhitePoint Type="Coordinate"><x>3127</x><y>3290.5</y></WhitePoint>)", "WhitePoint"},
        {R"(<WhitePoint Type="Temperature"><Temperature>6500K</Temperature></WhitePoint>)",
         "WhitePoint"},
        {R"(<Gamma><Green Type="Formula"><Formula>2.2</Formula></Green></Gamma>)", "Gamma"},
        {R"(<Gamma><Red Type="Lut"><Lut>0|x|65535</Lut></Red></Gamma>)", "Gamma"},
        {R"(<Gamma><Red Type="Lut24"><Lut24>0|-1</Lut24></Red></Gamma>)", "Gamma"},
        {R"(<Gamma><HLGSystemGamma>1.2</HLGSystemGamma></Gamma>)", "Gamma"},
        {R"(<Gamut><Blue Type="Coordinate"><x>0.15</x><y>600</y></Blue></Gamut>)", "Gamut"},
        {R"(<Gamut><GamutClipping><Value>on</Value></GamutClipping></Gamut>)", "Gamut"},
        {R"(<GrayBalance><Type>7z</Type></GrayBalance>)", "GrayBalance"},
        {R"(<AdvancedSettings><hue>1e3</hue></AdvancedSettings>)", "hue"},
        {R"(<AdvancedSettings><saturation>5 5</saturation></AdvancedSettings>)", "saturation"},
        {R"(<AdvancedSettings><blackLevel><green>+-1</green></blackLevel></AdvancedSettings>)",
         "blackLevel"},
        {R"(<AdvancedSettings><sixColors><hue><red>1</red></hue><lightness><magenta>2.0)"
         R"(</magenta></lightness></sixColors></AdvancedSettings>)",
         "sixColors lightness"},
        {R"(<AdvancedSettings><sixColors><saturation><cyan>0x1</cyan></saturation></sixColors>)"
         R"(</AdvancedSettings>)",
         "sixColors saturation"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inside);
        TargetSetting record;
        ASSERT_TRUE(record.parseXMLString(std::string("<TargetSetting>") + c.inside +
                                          "</TargetSetting>"));
        // Comparing the whole list also shows that no other group was marked.
        EXPECT_EQ(unreadableParts(record),
                  c.group ? std::vector<std::string>{c.group} : std::vector<std::string>{});
        // The same record is read again, so marks from the first document would show here if they
        // were kept.
        ASSERT_TRUE(record.parseXMLString(kFullText));
        EXPECT_EQ(unreadableParts(record), std::vector<std::string>{});
    }

    // The typed group keeps its published reading: given by its Type, its value as it was.
    TargetSetting record;
    // 80 differs from both 0 and 120, so it shows that the unreadable text left the value alone.
    // isSet is true even so, which is why a caller has to look at unreadable before using the
    // number.
    record.brightness.value.value = 80;
    ASSERT_TRUE(record.parseXMLString(
        R"(<TargetSetting><Brightness Type="Value"><Value>120.0</Value></Brightness></TargetSetting>)"));
    EXPECT_TRUE(record.brightness.isSet);
    EXPECT_TRUE(record.brightness.unreadable);
    EXPECT_EQ(record.brightness.value.value, 80u);
}

TEST(TargetSetting, ChromaticityAccessors) {
    TargetSetting::gamut_t gamut;
    colour c{};
    c.x = 0.64;
    c.y = 0.33;
    c.X = 5;  // only x and y travel
    // With an argument red_x stores, without one it reads. Storing multiplies by 10000: 0.64
    // becomes 6400 and 0.33 becomes 3300.
    gamut.red_x(c);
    EXPECT_EQ(gamut.red.x, 6400u);
    EXPECT_EQ(gamut.red.y, 3300u);
    const colour back = gamut.red_x();
    EXPECT_DOUBLE_EQ(back.x, 0.64);
    EXPECT_DOUBLE_EQ(back.y, 0.33);
    // The result is a new colour filled only in x and y, so the 5 given as X does not return.
    EXPECT_EQ(back.X, 0.0);
    EXPECT_EQ(back.T, 0u);
    EXPECT_TRUE(gamut.isNative());

    c.x = 0.3;
    c.y = 0.6;
    gamut.green_x(c);
    c.x = 0.15;
    c.y = 0.06;
    gamut.blue_x(c);
    EXPECT_FALSE(gamut.isNative());
    EXPECT_DOUBLE_EQ(gamut.green_x().y, 0.6);
    EXPECT_DOUBLE_EQ(gamut.blue_x().x, 0.15);
    // Each of the six coordinates alone makes the gamut native.
    for (uint32_t* field : {&gamut.red.x, &gamut.red.y, &gamut.green.x, &gamut.green.y,
                            &gamut.blue.x, &gamut.blue.y}) {
        // Putting the value back leaves exactly one zero in each pass, so each coordinate is
        // tested by itself.
        const uint32_t saved = *field;
        *field = 0;
        EXPECT_TRUE(gamut.isNative());
        *field = saved;
    }

    TargetSetting::white_point_t white;
    c.x = -0.1;
    c.y = 0.32905;
    // A negative input is held at 0. 0.32905 becomes 3290.5 and is rounded to 3291, so it reads
    // back as 0.3291 and the last digit is gone.
    white.coordinate_x(c);
    EXPECT_EQ(white.coordinate.x, 0u);
    EXPECT_EQ(white.coordinate.y, 3291u);
    EXPECT_DOUBLE_EQ(white.coordinate_x().y, 0.3291);
}

TEST(TargetSetting, CurveAccessors) {
    gamma_color color;
    color.lut = {7};
    // The old 7 is replaced, not extended. Full scale is 65535: 0.5 gives 32767.5, rounded to
    // 32768, and -0.2 is held at 0.
    color.lut_x({0, 0.5, 1, -0.2});
    EXPECT_EQ(color.lut, (std::vector<uint32_t>{0, 32768, 65535, 0}));
    // Reading divides by 65535, so 0.5 comes back slightly larger and -0.2 comes back as 0.
    EXPECT_EQ(color.lut_x(), (std::vector<double>{0, 32768 / 65535.0, 1, 0}));
    // 0.5 lands at 8388608, the middle of the 24-bit range, where the 16-bit table gave 32768.
    color.lut24_x({0.5});
    EXPECT_EQ(color.lut24, std::vector<uint32_t>{8388608});
    // Formulas are held in hundredths, 2.2 as 220; the system gamma below uses the same scale.
    color.formula_x(2.2);
    EXPECT_EQ(color.formula, 220u);
    EXPECT_DOUBLE_EQ(color.formula_x(), 2.2);
    EXPECT_TRUE(gamma_color().lut_x().empty());

    TargetSetting::gamma_t gamma;
    gamma.hlgSystemGamma_x(1.2);
    EXPECT_EQ(gamma.hlgSystemGamma, 120u);
    gamma.importedLutFile.fileName_x("x.cube");
    EXPECT_EQ(gamma.importedLutFile.fileName_x(), "x.cube");

    TargetSetting record;
    // A caller that fills the gamma this way must set isSet too, or the writer leaves the whole
    // gamma out.
    record.gamma.value.red.lut_x({1});
    EXPECT_FALSE(record.gamma.isSet);  // accessors never touch a flag
}

TEST(TargetSetting, AdvancedSettingsWriting) {
    TargetSetting record;
    // The flag alone, with no member set, still writes an empty element, and reading such an
    // element sets the flag again.
    record.advancedSettings.isSet = true;
    EXPECT_TRUE(contains(compact(record), "<AdvancedSettings/>"));

    // The six numbers are given as red, green, blue, cyan, magenta, yellow. They share one flag,
    // so the zeros are written as well. The sixColors wrapper appears with lightness alone.
    record.advancedSettings.value.sixColorsLightness = six_colors{0, 0, -1, 0, 0, 9};
    EXPECT_TRUE(contains(compact(record),
                         "<AdvancedSettings><sixColors><lightness><red>0</red><green>0</green>"
                         "<blue>-1</blue><cyan>0</cyan><magenta>0</magenta><yellow>9</yellow>"
                         "</lightness></sixColors></AdvancedSettings>"));

    TargetSetting read;
    ASSERT_TRUE(read.parseXMLString("<TargetSetting><AdvancedSettings/></TargetSetting>"));
    EXPECT_TRUE(read.advancedSettings.isSet);
    EXPECT_FALSE(read.advancedSettings.value.hue.isSet);
    EXPECT_FALSE(read.advancedSettings.value.blackLevel.isSet);
    EXPECT_FALSE(read.advancedSettings.value.sixColorsLightness.isSet);
}

TEST(TargetSetting, AdvancedSettingsReading) {
    TargetSetting record;
    auto& adv = record.advancedSettings.value;
    adv.blackLevel = {{4, 5, 6}};
    adv.sixColorsSaturation = six_colors{1, 1, 1, 1, 1, 1};
    adv.sixColorsLightness = six_colors{2, 2, 2, 2, 2, 2};
    // blackLevel has only one of its three numbers, saturation is empty, and lightness stands
    // beside sixColors instead of inside it.
    ASSERT_TRUE(record.parseXMLString(
        "<TargetSetting><AdvancedSettings><blackLevel><green>3</green></blackLevel>"
        "<sixColors><saturation/><hue><yellow>-8</yellow></hue></sixColors>"
        "<lightness><red>5</red></lightness></AdvancedSettings></TargetSetting>"));
    // One number is enough to set the group; the two missing ones keep 4 and 6, so a group can mix
    // old and new values.
    EXPECT_TRUE(adv.blackLevel.isSet);
    EXPECT_EQ(adv.blackLevel.value.red, 4);
    EXPECT_EQ(adv.blackLevel.value.green, 3);
    EXPECT_EQ(adv.blackLevel.value.blue, 6);
    EXPECT_TRUE(adv.sixColorsHue.isSet);
    EXPECT_EQ(adv.sixColorsHue.value.yellow, -8);
    EXPECT_FALSE(adv.sixColorsSaturation.isSet);
    EXPECT_EQ(adv.sixColorsSaturation.value.cyan, 1);
    // Outside "sixColors" it is not read.
    EXPECT_FALSE(adv.sixColorsLightness.isSet);
    EXPECT_EQ(adv.sixColorsLightness.value.red, 2);
}

}  // namespace
}  // namespace hg
