/*
 * Checks which XML children a ParameterSetting writes for its brightness, white point, gamma and
 * gamut groups, and what it takes back when reading. The type string of a group steers the writer,
 * together with hdrSupported for the HLG system gamma, while the reader takes the known children
 * of a group unless its type is SyncSignal. Reading merges into the record: absent, empty or
 * malformed parts leave the old values in place, and the isSet and unreadable marks tell what
 * happened. The tests therefore often preload a record, parse a text into it and compare values
 * and marks separately.
 */
#include <hg/ParameterSetting.h>

#include <cctype>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

const char kRoot[] = R"(<ParameterSetting Version="2" MinorVersion="0">)";

// The four groups are written even when nothing was filled in. Clipping appears whatever the gamut
// type is, and HLGSystemGamma follows hdrSupported alone, even with an empty gamma type.
TEST(ParameterSetting, NewRecordWritesItsFourGroupsEmpty) {
    ParameterSetting record;
    const std::string groups =
        R"(<Brightness Type=""/><WhitePoint Type=""/><Gamma Type=""/>)"
        R"(<Gamut Type=""><Clipping>0</Clipping></Gamut></ParameterSetting>)";
    EXPECT_EQ(record.toXMLString(false, false), kRoot + groups);

    record.hdrSupported = true;
    // One operand has to be a std::string here, since a char array and a string literal cannot be
    // joined with a plus sign.
    EXPECT_EQ(record.toXMLString(false, false),
              std::string(kRoot) +
                  R"(<Brightness Type=""/><WhitePoint Type=""/>)"
                  R"(<Gamma Type=""><HLGSystemGamma>0</HLGSystemGamma></Gamma>)"
                  R"(<Gamut Type=""><Clipping>0</Clipping></Gamut></ParameterSetting>)");
}

// Each case fills every field of one group and names the type; the writer picks the children.
struct GroupCase {
    // Serves as the printed form of the case and, after cleaning, as part of the test name. It
    // must stay unique even after its spaces have become underscores.
    const char* what;
    // Runs on a record whose groups are already filled, so it needs to set only what makes the
    // case differ.
    std::function<void(ParameterSetting&)> fill;
    const char* expected;  // the group's element as written
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// GroupCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.what;
}

class ParameterSettingGroups : public ::testing::TestWithParam<GroupCase> {};

// The preset fields hold values for the children of each type, so a child that appears under the
// wrong type shows up in the text instead of being hidden by an empty field.
TEST_P(ParameterSettingGroups, TypeDecidesTheChildren) {
    ParameterSetting record;
    record.brightness.value.value = 120;
    record.whitePoint.value = {"", 6500, "D65"};
    record.gamma.value = {"", 220, "HLG", "On", 120};
    record.gamut.value = {"", "DCI", 1};
    // The case is applied last so that it can override the presets, as the pq case does when it
    // replaces HLG.
    GetParam().fill(record);
    const std::string text = record.toXMLString(false, false);
    // This is a substring search. An expected text that ends in the closing tag also proves that
    // no further child follows, while one that stops earlier leaves the rest open.
    EXPECT_NE(text.find(GetParam().expected), std::string::npos) << text;
    EXPECT_TRUE(testing::xmllintAccepts(text));
}

// Types are matched with their case: Candela writes its Value, but candela is written as an
// attribute with no child. A sync-signal gamut drops Fixed and keeps Clipping. The limited case
// starts at the closing Gamut tag, which pins Limited109Setting as the last element.
INSTANTIATE_TEST_SUITE_P(
    Types, ParameterSettingGroups,
    ::testing::Values(
        GroupCase{"candela", [](ParameterSetting& r) { r.brightness.value.type = "Candela"; },
                  R"(<Brightness Type="Candela"><Value>120</Value></Brightness>)"},
        GroupCase{"percent", [](ParameterSetting& r) { r.brightness.value.type = "Percent"; },
                  R"(<Brightness Type="Percent"><Value>120</Value></Brightness>)"},
        GroupCase{"sync", [](ParameterSetting& r) { r.brightness.value.type = "SyncSignal"; },
                  R"(<Brightness Type="SyncSignal"/>)"},
        GroupCase{"case", [](ParameterSetting& r) { r.brightness.value.type = "candela"; },
                  R"(<Brightness Type="candela"/>)"},
        GroupCase{"temp", [](ParameterSetting& r) { r.whitePoint.value.type = "Temperature"; },
                  R"(<WhitePoint Type="Temperature"><Temperature>6500</Temperature></WhitePoint>)"},
        GroupCase{"wfixed", [](ParameterSetting& r) { r.whitePoint.value.type = "Fixed"; },
                  R"(<WhitePoint Type="Fixed"><Fixed>D65</Fixed></WhitePoint>)"},
        GroupCase{"value", [](ParameterSetting& r) { r.gamma.value.type = "Value"; },
                  R"(<Gamma Type="Value"><Value>220</Value></Gamma>)"},
        GroupCase{"hlg", [](ParameterSetting& r) { r.gamma.value.type = "Fixed"; },
                  R"(<Gamma Type="Fixed"><Fixed>HLG</Fixed><PQHLGClipping>On</PQHLGClipping>)"
                  R"(</Gamma>)"},
        GroupCase{"pq",
                  [](ParameterSetting& r) {
                      r.gamma.value.type = "Fixed";
                      // PQ brings in the PQHLGClipping child just as the preset HLG does in the
                      // case before.
                      r.gamma.value.fixed = "PQ";
                  },
                  R"(<Gamma Type="Fixed"><Fixed>PQ</Fixed><PQHLGClipping>On</PQHLGClipping>)"},
        GroupCase{"hlg lower",
                  [](ParameterSetting& r) {
                      r.gamma.value.type = "Fixed";
                      // The lower-case name matches neither HLG nor PQ, so PQHLGClipping is left
                      // out although the preset holds On.
                      r.gamma.value.fixed = "hlg";
                  },
                  R"(<Gamma Type="Fixed"><Fixed>hlg</Fixed></Gamma>)"},
        GroupCase{"hdr",
                  [](ParameterSetting& r) {
                      r.gamma.value.type = "Value";
                      // The flag adds HLGSystemGamma behind the Value child, so this extra child
                      // does not depend on a Fixed gamma.
                      r.hdrSupported = true;
                  },
                  R"(<Gamma Type="Value"><Value>220</Value><HLGSystemGamma>120</HLGSystemGamma>)"},
        GroupCase{"gfixed", [](ParameterSetting& r) { r.gamut.value.type = "Fixed"; },
                  R"(<Gamut Type="Fixed"><Fixed>DCI</Fixed><Clipping>1</Clipping></Gamut>)"},
        GroupCase{"gsync", [](ParameterSetting& r) { r.gamut.value.type = "SyncSignal"; },
                  R"(<Gamut Type="SyncSignal"><Clipping>1</Clipping></Gamut>)"},
        GroupCase{"limited", [](ParameterSetting& r) { r.limited109Setting = 2; },
                  R"(</Gamut><Limited109Setting>2</Limited109Setting></ParameterSetting>)"}),
    [](const ::testing::TestParamInfo<GroupCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so other
        // characters are replaced: hlg lower becomes hlg_lower.
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c) {
            // The cast matters where char is signed, because std::isalnum is undefined for
            // negative values other than EOF.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

TEST(ParameterSetting, FullRecordRoundTripsByteForByte) {
    ParameterSetting record;
    record.hdrSupported = true;
    record.brightness = {"Candela", 160};
    // The angle brackets force the writer to escape the text and the reader to restore it. The
    // temperature of 0 is not written, as the type is Fixed.
    record.whitePoint = {"Fixed", 0, "D65 <P3>"};
    record.gamma = {"Fixed", 0, "PQ", "Off", 120};
    // The clipping is the largest 32-bit unsigned value, so a reader that went through a signed
    // 32-bit type would not return it.
    record.gamut = {"Fixed", "BT.2020", 4294967295u};
    record.limited109Setting = 1;
    const std::string text = record.toXMLString(true, true);
    EXPECT_TRUE(testing::xmllintAccepts(text));

    ParameterSetting read;
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_TRUE(read.brightness.isSet && read.whitePoint.isSet && read.gamma.isSet &&
                read.gamut.isSet && read.limited109Setting.isSet);
    EXPECT_EQ(read.gamut.value.clipping, 4294967295u);
    // The system gamma is read although hdrSupported is still false in this record. The flag
    // limits writing only.
    EXPECT_EQ(read.gamma.value.hlgSystemGamma, 120u);
    // Without this line the second text would lack HLGSystemGamma, and the comparison below would
    // fail.
    read.hdrSupported = true;  // never read from the text
    EXPECT_EQ(read.toXMLString(true, true), text);
}

TEST(ParameterSetting, ReaderTakesEveryKnownChildExceptBehindSyncSignal) {
    ParameterSetting record;
    ASSERT_TRUE(record.parseXMLString(
        R"(<ParameterSetting>)"
        R"(<Brightness Type="SyncSignal"><Value>120</Value></Brightness>)"
        R"(<WhitePoint Type="Fixed"><Temperature>5000</Temperature><Fixed>D50</Fixed></WhitePoint>)"
        R"(<Gamma Type="Value"><Value>240</Value><Fixed>BT.1886</Fixed>)"
        R"(<PQHLGClipping>On</PQHLGClipping><HLGSystemGamma>110</HLGSystemGamma></Gamma>)"
        R"(<Gamut Type="SyncSignal"><Fixed>DCI</Fixed><Clipping>1</Clipping></Gamut>)"
        R"(</ParameterSetting>)"));
    EXPECT_TRUE(record.brightness.isSet);
    // The 120 behind SyncSignal was skipped, so the value is still the initial 0, while the flag
    // above is set because the element was present.
    EXPECT_EQ(record.brightness.value.value, 0u);
    EXPECT_EQ(record.whitePoint.value.temperature, 5000u);
    EXPECT_EQ(record.whitePoint.value.fixed, "D50");
    // Read whatever the type and hdrSupported say.
    EXPECT_EQ(record.gamma.value.value, 240u);
    EXPECT_EQ(record.gamma.value.fixed, "BT.1886");
    EXPECT_EQ(record.gamma.value.pqhlgClipping, "On");
    EXPECT_EQ(record.gamma.value.hlgSystemGamma, 110u);
    // For a sync-signal gamut only Fixed is skipped. Clipping is still read, which matches what
    // the writer puts out for that type.
    EXPECT_EQ(record.gamut.value.fixed, "");
    EXPECT_EQ(record.gamut.value.clipping, 1u);
    EXPECT_FALSE(record.limited109Setting.isSet);

    // A sync-signal gamma skips all four children.
    ASSERT_TRUE(record.parseXMLString(
        R"(<ParameterSetting><Gamma Type="SyncSignal"><Value>1</Value><Fixed>x</Fixed>)"
        R"(<HLGSystemGamma>1</HLGSystemGamma></Gamma></ParameterSetting>)"));
    // The same record is used again, so 240 and the two checks after it are the results of the
    // first parse, which the skipped children did not overwrite.
    EXPECT_EQ(record.gamma.value.value, 240u);
    EXPECT_EQ(record.gamma.value.fixed, "BT.1886");
    EXPECT_EQ(record.gamma.value.hlgSystemGamma, 110u);
}

// Sets the two kinds of flag side by side: a group counts as set when its element is present, but
// the plain number needs a readable value. In both cases the old content survives.
TEST(ParameterSetting, MissingOrEmptyPartsKeepValuesAndEndUnset) {
    ParameterSetting record;
    record.brightness = {"Percent", 80};
    record.gamma = {"Value", 220, "", "", 0};
    record.limited109Setting = 3;
    ASSERT_TRUE(
        record.parseXMLString(R"(<ParameterSetting Version="7"><Brightness><Value/></Brightness>)"
                              R"(<Limited109Setting></Limited109Setting></ParameterSetting>)"));
    EXPECT_EQ(record.version.value, 7u);
    EXPECT_TRUE(record.brightness.isSet);  // its element was there
    // The element has no Type attribute, so the type is kept, and its empty Value child likewise
    // leaves 80 in place.
    EXPECT_EQ(record.brightness.value.type, "Percent");
    EXPECT_EQ(record.brightness.value.value, 80u);
    EXPECT_FALSE(record.gamma.isSet);
    EXPECT_EQ(record.gamma.value.type, "Value");
    EXPECT_EQ(record.gamma.value.value, 220u);
    // Its element was there but empty, which is not enough for a plain number. Brightness above
    // stays set in the same situation.
    EXPECT_FALSE(record.limited109Setting.isSet);
    EXPECT_EQ(record.limited109Setting.value, 3u);
}

// A value that is not one whole number of its type is read as a missing one: the group keeps
// what it held, so no wrapped or truncated number reaches a monitor. Each such group is marked
// unreadable (its flag still says its element was there); a sound read clears the marks.
TEST(ParameterSetting, MalformedNumbersAreReadAsMissing) {
    ParameterSetting record;
    record.brightness.value.value = 80;
    record.whitePoint.value.temperature = 6500;
    record.gamma.value.value = 220;
    record.gamut.value.clipping = 1;
    // Each group gets a different kind of bad number: negative, too large for 32 bits, letters
    // only, digits with a tail, and a decimal. The parse still succeeds, because the XML itself is
    // well formed.
    ASSERT_TRUE(record.parseXMLString(
        R"(<ParameterSetting><Brightness Type="Candela"><Value>-1</Value></Brightness>)"
        R"(<WhitePoint Type="Temperature"><Temperature>99999999999999999999</Temperature>)"
        R"(</WhitePoint><Gamma Type="Value"><Value>abc</Value></Gamma>)"
        R"(<Gamut Type="Fixed"><Clipping>12abc</Clipping></Gamut>)"
        R"(<Limited109Setting>1.0</Limited109Setting></ParameterSetting>)"));
    EXPECT_EQ(record.brightness.value.value, 80u);
    EXPECT_EQ(record.whitePoint.value.temperature, 6500u);
    EXPECT_EQ(record.gamma.value.value, 220u);
    EXPECT_EQ(record.gamut.value.clipping, 1u);
    // The lambda captures the record by reference and builds a new list at each call, so it
    // reports the marks as they stand after the latest parse.
    const auto marks = [&] {
        return std::vector<bool>{record.brightness.unreadable, record.whitePoint.unreadable,
                                 record.gamma.unreadable, record.gamut.unreadable,
                                 record.limited109Setting.unreadable};
    };
    EXPECT_EQ(marks(), std::vector<bool>(5, true));
    EXPECT_TRUE(record.brightness.isSet && record.whitePoint.isSet && record.gamma.isSet &&
                record.gamut.isSet);

    ASSERT_TRUE(record.parseXMLString(
        R"(<ParameterSetting><Brightness Type="Candela"><Value></Value></Brightness>)"
        R"(<Gamma Type="Value"><Value>220</Value><HLGSystemGamma>120</HLGSystemGamma></Gamma>)"
        R"(</ParameterSetting>)"));
    // An empty Value counts as missing and not as malformed, so brightness loses its mark. The
    // groups absent from this text lose theirs too.
    EXPECT_EQ(marks(), std::vector<bool>(5, false));
    // Behind a sync-signal type nothing is read, so nothing is unreadable.
    ASSERT_TRUE(record.parseXMLString(
        R"(<ParameterSetting><Gamma Type="SyncSignal"><Value>x</Value></Gamma></ParameterSetting>)"));
    EXPECT_FALSE(record.gamma.unreadable);
}

// Covers a root in the wrong case, a tag that is not closed, an empty text and a different root.
// The preset gamma would reveal a reader that changed fields before it refused the text.
TEST(ParameterSetting, RefusesForeignOrMalformedDocumentsWithoutChange) {
    for (const char* text : {"<parametersetting/>", "<ParameterSetting><Gamma></ParameterSetting>",
                             "", "<TargetSetting/>"}) {
        ParameterSetting record;
        record.gamma = {"Value", 220, "", "", 0};
        EXPECT_FALSE(record.parseXMLString(text)) << text;
        EXPECT_TRUE(record.gamma.isSet);
        EXPECT_EQ(record.gamma.value.value, 220u);
        EXPECT_FALSE(record.version.isSet);
    }
}

TEST(ParameterSetting, ScaledGammaAccessors) {
    // The input is multiplied by 100, raised by 0.5 and cut, with negatives clamped to 0. So 0.125
    // gives 12.5 and is stored as 13, while 1.005 is held as slightly less and gives about
    // 100.49999, stored as 100.
    struct Case {
        double in;
        uint32_t stored;
    } cases[] = {{2.2, 220}, {-1, 0}, {0.125, 13}, {1.005, 100}, {1.2, 120}, {0, 0}};
    for (const Case& c : cases) {
        ParameterSetting::gamma_t g;
        g.value_x(c.in);
        g.hlgSystemGamma_x(c.in);
        EXPECT_EQ(g.value, c.stored) << c.in;
        EXPECT_EQ(g.hlgSystemGamma, c.stored) << c.in;
        // The getter returns the stored hundredths and not the input, so 0.125 comes back as 0.13.
        EXPECT_DOUBLE_EQ(g.value_x(), c.stored / 100.0);
        EXPECT_DOUBLE_EQ(g.hlgSystemGamma_x(), c.stored / 100.0);
    }
    ParameterSetting record;
    record.gamma.value.value_x(2.4);
    EXPECT_FALSE(record.gamma.isSet);  // accessors never touch the flag
}

}  // namespace
}  // namespace hg
