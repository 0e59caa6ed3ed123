/*
 * Fills colour mode lists, writes them as XML and compares the text or the record read back from
 * it. The expected text is built from the constants at the top, so the cases differ just in what a
 * mode's type adds. Two rules run through the tests: the type string decides which nested record
 * is written, whatever its set flag says, while reading takes whichever nested records are
 * present. The HDR flag is not part of the XML; it belongs to the list and has to be set again on
 * a record that was read before its output can match.
 */
#include <hg/ColorModeSettings.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

// This is the opening tag alone, for lists that have entries; the tests append the closing tag
// themselves. A list without entries is written as one self-closed element instead.
const char kRoot[] = R"(<ColorModeSettings Version="2" MinorVersion="0">)";
const char kPolicy[] = R"(<ProfilePolicy Version="2" MinorVersion="0"/>)";
// What a parameter setting writes when none of its members is set: the four elements still appear
// with an empty type, and clipping is written as 0. There is no HLGSystemGamma element here
// because the list's HDR flag is off by default.
const char kEmptyParameters[] =
    R"(<ParameterSetting Version="2" MinorVersion="0"><Brightness Type=""/><WhitePoint Type=""/>)"
    R"(<Gamma Type=""/><Gamut Type=""><Clipping>0</Clipping></Gamut></ParameterSetting>)";

// Sets the type and the index and leaves the other members unset, so anything more in the written
// text comes from the defaults or from the type.
ColorModeSettingsObject mode(const std::string& type, uint32_t index) {
    ColorModeSettingsObject entry;
    entry.type = type;
    entry.index = index;
    return entry;
}

std::string compact(const ColorModeSettings& record) {
    return record.toXMLString(false, false);
}

// The type is compared exactly: "Calibration" brings a Target element, while "calibration" is
// treated like an unknown type and brings no nested record. The nested records are never marked as
// set here, so their appearance in the text depends on the type alone. The policy element follows
// for each type, including the empty one.
TEST(ColorModeSettings, TypeDecidesTheNestedRecords) {
    ColorModeSettings record;
    EXPECT_EQ(compact(record), R"(<ColorModeSettings Version="2" MinorVersion="0"/>)");

    struct Case {
        const char* type;
        std::string nested;
    } cases[] = {
        {"Standard", kEmptyParameters},
        {"SyncSignal", kEmptyParameters},
        {"Calibration",
         R"(<Target Type="Huegate"><TargetSetting Version="3" MinorVersion="3"/></Target>)"},
        {"calibration", ""},
        {"Emulation", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Assigning a new one-entry list replaces the entry of the previous case, so nothing
        // carries over between types. The name holds an ampersand to show that text is escaped:
        // M&1 becomes M&amp;1.
        record.items = {mode(c.type, 4)};
        record.items.value[0].name = "M&1";
        record.items.value[0].availability = 1;
        EXPECT_EQ(compact(record), std::string(kRoot) + R"(<ColorMode Type=")" + c.type +
                                       R"("><Index>4</Index><Name>M&amp;1</Name>)"
                                       R"(<Availability>1</Availability>)" +
                                       c.nested + kPolicy + "</ColorMode></ColorModeSettings>")
            << c.type;
    }
}

// The Type attribute is written even when the type is unset, whereas an unset index leaves no
// element. After a round trip an unset type therefore can't be told from one set to the empty
// string.
TEST(ColorModeSettings, UnsetTypeIsWrittenEmptyAndReadBackAsSet) {
    ColorModeSettings record;
    record.items = {ColorModeSettingsObject()};
    const std::string text = compact(record);
    EXPECT_EQ(text, std::string(kRoot) + R"(<ColorMode Type="">)" + kPolicy +
                        "</ColorMode></ColorModeSettings>");
    ColorModeSettings read;
    ASSERT_TRUE(read.parseXMLString(text));
    ASSERT_EQ(read.items.value.size(), 1u);
    const ColorModeSettingsObject& entry = read.items.value[0];
    EXPECT_TRUE(entry.type.isSet);
    EXPECT_EQ(entry.type.value, "");
    EXPECT_FALSE(entry.index.isSet);
    EXPECT_FALSE(entry.parameterSetting.isSet);
    EXPECT_FALSE(entry.profilePolicy.isSet);  // its element is written empty
}

// The list's flag decides in both directions. First the entries say true and the list keeps its
// default of false, then the entries say false and the list says true; in each case the text
// follows the list.
TEST(ColorModeSettings, ListHandsItsHdrFlagDownToEveryEntry) {
    ColorModeSettings record;
    record.items = {mode("Standard", 0), mode("Calibration", 1)};
    for (ColorModeSettingsObject& entry : record.items.value) {
        entry.parameterSetting.value.hdrSupported = true;
        entry.targetSetting.value.hdrSupported = true;
        // The target's gamma has to be marked as set, or it would not be written and there would
        // be no place for the HDR element to show up. The first check would then pass for the
        // wrong reason.
        entry.targetSetting.value.gamma.isSet = true;
    }
    const std::string off = compact(record);
    EXPECT_EQ(off.find("HLGSystemGamma"), std::string::npos) << off;

    record.items.value[0].parameterSetting.value.hdrSupported = false;
    record.items.value[1].targetSetting.value.hdrSupported = false;
    record.hdrSupported = true;
    const std::string on = compact(record);
    // The text after the element tells the two records apart: in a parameter setting Gamma is
    // followed by Gamut, while in this target, whose gamut is unset, it is followed by the closing
    // TargetSetting tag. One search could not stand for both.
    EXPECT_NE(on.find("<HLGSystemGamma>0</HLGSystemGamma></Gamma><Gamut"), std::string::npos);
    EXPECT_NE(on.find("<HLGSystemGamma>0</HLGSystemGamma></Gamma></TargetSetting>"),
              std::string::npos);
    // The entries' own records keep the flag they hold: written alone afterwards, they do
    // not gain the HDR element.
    const ParameterSetting& parameter = record.items.value[0].parameterSetting.value;
    const TargetSetting& target = record.items.value[1].targetSetting.value;
    EXPECT_FALSE(parameter.hdrSupported);
    EXPECT_FALSE(target.hdrSupported);
    EXPECT_EQ(parameter.toXMLString(false, false).find("HLGSystemGamma"), std::string::npos);
    EXPECT_EQ(target.toXMLString(false, false).find("HLGSystemGamma"), std::string::npos);
}

// Ten modes of every kind with every nested member set, as a monitor report carries them.
ColorModeSettings fullSettings() {
    // The types repeat in steps of four, so indices 0, 4 and 8 are standard modes, 1, 5 and 9 are
    // sync signal modes, 2 and 6 are calibration modes, and 3 and 7 are emulation modes. The tests
    // that pick entry 2 or 3 rely on this order. Each entry gets both nested records filled,
    // although its type lets at most one of them be written.
    ColorModeSettings record;
    record.hdrSupported = true;
    const char* types[] = {"Standard", "SyncSignal", "Calibration", "Emulation"};
    for (uint32_t i = 0; i < 10; ++i) {
        ColorModeSettingsObject entry = mode(types[i % 4], i);
        entry.name = "Mode " + std::to_string(i);
        entry.availability = i % 2;
        ParameterSetting& p = entry.parameterSetting.value;
        p.brightness = {"Candela", 100 + i};
        p.whitePoint = {"Temperature", 6500, ""};
        p.gamma = {"Fixed", 0, "HLG", "On", 120};
        p.gamut = {"Fixed", "BT.2020", 1};
        p.limited109Setting = 1;
        TargetSetting& t = entry.targetSetting.value;
        t.brightness = {"Value", 120};
        t.gamma.value.red.type = "Lut";
        t.gamma.value.red.lut.assign(1024, 65535 - i);
        t.gamma.value.green = {"Formula", 220, "", {}, {}};
        t.gamma.value.blue = {"Lut24", 0, "", {}, std::vector<uint32_t>(1024, 16777215)};
        t.gamma.value.importedLutFile.fileName = "lut.cube";
        // Filling a member through its value does not raise the set flag, so the target's optional
        // parts are marked by hand. The parameter and target settings themselves need no mark,
        // since the mode's type decides whether they are written.
        t.gamma.isSet = true;
        t.gamut.value.red = {6400, 3300};
        t.gamut.value.green = {3000, 6000};
        t.gamut.value.blue = {1500, 600};
        t.gamut.isSet = true;
        t.advancedSettings.value.hue = -3;
        t.advancedSettings.isSet = true;
        ProfilePolicy& policy = entry.profilePolicy.value;
        policy.updateRule = "Auto";
        policy.profileName = "mode.icc";
        policy.create3DLut = true;
        record.items.value.push_back(entry);
    }
    // The entries were pushed straight into the value, which leaves the flag alone; assigning a
    // whole list would have set it.
    record.items.isSet = true;
    return record;
}

// Compares the second write with the first text instead of comparing members one by one, so a
// value lost or changed on the way shows up as a difference in the text. The few member checks
// show that the type's choice survives: entry 2 comes back with a target and without the
// parameters it also held.
TEST(ColorModeSettings, FullListRoundTripsByteForByte) {
    for (bool hdr : {false, true}) {
        ColorModeSettings record = fullSettings();
        record.hdrSupported = hdr;
        const std::string text = record.toXMLString(true, true);
        EXPECT_TRUE(testing::xmllintAccepts(text));
        EXPECT_EQ(text.find("HLGSystemGamma") != std::string::npos, hdr);

        ColorModeSettings read;
        ASSERT_TRUE(read.parseXMLString(text));
        ASSERT_EQ(read.items.value.size(), 10u);
        const ColorModeSettingsObject& calibration = read.items.value[2];
        EXPECT_TRUE(calibration.targetSetting.isSet);
        EXPECT_FALSE(calibration.parameterSetting.isSet);
        EXPECT_EQ(calibration.targetSetting.value.gamma.value.red.lut.size(), 1024u);
        EXPECT_EQ(read.items.value[3].name.value, "Mode 3");
        // The XML does not carry the flag, so without this line the HDR pass would write its
        // second text without the HLGSystemGamma elements.
        read.hdrSupported = hdr;
        EXPECT_EQ(read.toXMLString(true, true), text);
    }
}

TEST(ColorModeSettings, ReadingReplacesTheListAndReadsEveryNestedRecord) {
    ColorModeSettings record = fullSettings();
    // A valid root without any ColorMode child still counts as a read list: the ten old entries go
    // and the list is set but empty.
    ASSERT_TRUE(record.parseXMLString("<ColorModeSettings><Other/></ColorModeSettings>"));
    EXPECT_TRUE(record.items.isSet);
    EXPECT_TRUE(record.items.value.empty());

    // Three entries, with an unknown element between them that is skipped. The first holds a
    // target that its type would not write. The second has no type, an empty Target and an empty
    // policy. The third has misspelt names, ParameterSettings and targetsetting, which do not
    // match because names are compared exactly.
    ASSERT_TRUE(record.parseXMLString(
        R"(<ColorModeSettings Version="5"><ColorMode Type="Standard"><Index>2</Index>)"
        R"(<Target><TargetSetting><GrayBalance><Type>1</Type></GrayBalance></TargetSetting>)"
        R"(</Target></ColorMode><Junk/><ColorMode><Index>2</Index><Target/>)"
        R"(<ParameterSetting><Brightness Type="Percent"><Value>50</Value></Brightness>)"
        R"(</ParameterSetting><ProfilePolicy/></ColorMode>)"
        R"(<ColorMode><ParameterSettings/><Target Type="x"><targetsetting/></Target>)"
        R"(</ColorMode></ColorModeSettings>)"));
    EXPECT_EQ(record.version.value, 5u);
    ASSERT_EQ(record.items.value.size(), 3u);
    const ColorModeSettingsObject& first = record.items.value[0];
    EXPECT_EQ(first.type.value, "Standard");
    EXPECT_TRUE(first.targetSetting.isSet);  // read although a standard mode never writes it
    EXPECT_EQ(first.targetSetting.value.grayBalance.value, 1u);
    EXPECT_FALSE(first.parameterSetting.isSet);
    EXPECT_FALSE(first.profilePolicy.isSet);
    const ColorModeSettingsObject& second = record.items.value[1];
    EXPECT_FALSE(second.type.isSet);
    EXPECT_EQ(second.index.value, 2u);  // indices are not checked for uniqueness
    EXPECT_FALSE(second.targetSetting.isSet);
    EXPECT_TRUE(second.parameterSetting.isSet);
    EXPECT_EQ(second.parameterSetting.value.brightness.value.value, 50u);
    EXPECT_FALSE(second.profilePolicy.isSet);  // an empty policy element is no policy
    const ColorModeSettingsObject& third = record.items.value[2];
    EXPECT_FALSE(third.parameterSetting.isSet);
    EXPECT_FALSE(third.targetSetting.isSet);
    // The unmatched element left the target setting untouched, so its version is still the default
    // of 3.
    EXPECT_EQ(third.targetSetting.value.version.value, 3u);
}

// Every entry is written with a policy element, an empty one when the mode has none: read
// back, only an element that holds a member of the policy makes it set, so that a mode without
// profile data is not taken for one whose profile is to be made.
TEST(ColorModeSettings, OnlyAPolicyWithContentReadsAsSet) {
    // What counts is that a known member is present, not what it says: Create3DLut with the value
    // false makes the policy set, and so does an UpdateRule that has just an attribute. The
    // version attributes and unknown children do not.
    const struct {
        const char* policy;
        bool set;
    } cases[] = {
        {"<ProfilePolicy/>", false},
        {kPolicy, false},
        {"<ProfilePolicy><Unknown>1</Unknown></ProfilePolicy>", false},
        {"<ProfilePolicy><ToneCurve>LUT</ToneCurve></ProfilePolicy>", true},
        {"<ProfilePolicy><Create3DLut>false</Create3DLut></ProfilePolicy>", true},
        {R"(<ProfilePolicy><UpdateRule Type="Always"/></ProfilePolicy>)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.policy);
        ColorModeSettings record;
        ASSERT_TRUE(record.parseXMLString(std::string(kRoot) + R"(<ColorMode Type="Standard">)" +
                                          c.policy + "</ColorMode></ColorModeSettings>"));
        ASSERT_EQ(record.items.value.size(), 1u);
        EXPECT_EQ(record.items.value[0].profilePolicy.isSet, c.set);
    }
}

TEST(ColorModeSettings, RefusesForeignOrMalformedDocumentsWithoutChange) {
    for (const char* text :
         {"<colormodesettings/>", "<ColorModeSettings><ColorMode></ColorModeSettings>", "",
          "<ColorMode Type=\"Standard\"/>", "<ColorModeSettings"}) {
        // A fresh, full record for each text means that a partial read would show in the
        // comparison, and that damage from one text can't hide in the next. The bad texts cover a
        // root in the wrong case, a child used as the root, a mismatched tag, an empty text and
        // one cut off inside the root tag.
        ColorModeSettings record = fullSettings();
        const std::string before = compact(record);
        EXPECT_FALSE(record.parseXMLString(text)) << text;
        EXPECT_TRUE(compact(record) == before) << text;  // the text is too long to print
    }
}

}  // namespace
}  // namespace hg
