/*
 * Checks the top-level monitor report: which parts are always written, how missing or empty parts
 * are read, and whether a record with every listed part filled survives a round trip. Small
 * records built by hand cover the single rules, while the large one from the shared builder covers
 * the sum of them. As with the records inside it, a read clears the flags of missing parts but
 * keeps their content, and a refused document changes nothing. The HDR flag must be given to a
 * record before it writes, since it is not in the XML.
 */
#include <hg/MonitorInfo.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/XmlLint.h"
// The test target takes only the sources in this folder; the builder joins it here once.
#include "support/MaximalMonitorInfo.h"

namespace hg {
namespace {

// The search resumes one character after each hit, so overlapping matches would count too. The
// tags searched for here begin with an angle bracket and can't overlap themselves.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The full text is spelled out once, with the declaration, four blanks of indentation per level
// and a final line break. The UUID and the candela map are absent because, unlike the five
// records, they are written only when set.
TEST(MonitorInfo, NewRecordWritesTheFiveAlwaysWrittenRecords) {
    MonitorInfo record;
    EXPECT_EQ(record.toXMLString(true, true),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
              "<MonitorInfo Version=\"2\" MinorVersion=\"2\">\n"
              "    <MonitorConfiguration Version=\"2\" MinorVersion=\"0\">\n"
              "        <ColorModeSettings Version=\"2\" MinorVersion=\"0\"/>\n"
              "        <SelfCalibrationSchedule Version=\"1\" MinorVersion=\"0\"/>\n"
              "    </MonitorConfiguration>\n"
              "    <CalibrationModeResult Version=\"2\" MinorVersion=\"0\"/>\n"
              "    <StandardModeResult Version=\"3\" MinorVersion=\"1\"/>\n"
              "    <AssetInfo Version=\"1\" MinorVersion=\"0\"/>\n"
              "    <CorrelationInfo Version=\"1\" MinorVersion=\"0\"/>\n"
              "</MonitorInfo>\n");
}

// A control character in a text read from a monitor does not make the report unreadable.
TEST(MonitorInfo, AControlCharacterInTheUuidIsLeftOut) {
    MonitorInfo record;
    // An octal escape takes at most three digits, so this is the control character 1 followed by
    // the text 5F3A-77, and that text is what must come back.
    record.uuid = "\0015F3A-77";
    const std::string text = record.toXMLString(true, false);
    EXPECT_TRUE(hg::testing::xmllintAccepts(text)) << text;
    MonitorInfo read;
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_EQ(read.uuid.value, "5F3A-77");
}

TEST(MonitorInfo, EmptyUuidIsWrittenAndReadAsSet) {
    MonitorInfo record;
    record.uuid = "";
    const std::string text = record.toXMLString(false, false);
    EXPECT_NE(text.find(R"(<MonitorInfo Version="2" MinorVersion="2"><UUID/>)"),
              std::string::npos);
    MonitorInfo read;
    // This stores a text without raising the flag. The flag found after the read was therefore
    // raised by the empty element, and the text that stayed shows that the element did not
    // overwrite it.
    read.uuid.value = "old";
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_TRUE(read.uuid.isSet);
    EXPECT_EQ(read.uuid.value, "old");  // an empty element keeps the text it had
}

TEST(MonitorInfo, ReadsChildrenInAnyOrderAndMissingOnesAsUnset) {
    MonitorInfo record;
    // The candela map comes first and the UUID last, the reverse of the written order. Without a
    // version attribute the version is unset but keeps its default of 2.
    ASSERT_TRUE(record.parseXMLString(
        R"(<MonitorInfo><CandelaMap><Uniformity><Values>1|2</Values></Uniformity></CandelaMap>)"
        "<AssetInfo><Asset2>b</Asset2></AssetInfo><UUID>u-1</UUID></MonitorInfo>"));
    EXPECT_EQ(record.uuid.value, "u-1");
    EXPECT_TRUE(record.candelaMap.isSet);
    EXPECT_EQ(record.candelaMap.value.uniformity.value.values, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(record.assetInfo.isSet);
    EXPECT_EQ(record.assetInfo.value.asset2.value, "b");
    EXPECT_FALSE(record.monitorConfiguration.isSet);
    EXPECT_FALSE(record.calibrationModeResult.isSet);
    EXPECT_FALSE(record.standardModeResult.isSet);
    EXPECT_FALSE(record.correlationInfo.isSet);
    EXPECT_FALSE(record.version.isSet);
    EXPECT_EQ(record.version.value, 2u);

    // The candela map is written when set, last.
    const std::string text = record.toXMLString(false, false);
    EXPECT_LT(text.find("<CorrelationInfo"), text.find("<CandelaMap"));
}

TEST(MonitorInfo, MissingNestedRecordsKeepTheirContentForTheNextWrite) {
    MonitorInfo record = testing::maximalMonitorInfo(false);
    const std::string before = record.toXMLString(false, false);
    // The UUID given here has to be the one the builder uses, because the comparison below starts
    // at the beginning of the document and includes it. The empty AssetInfo element is present, so
    // the record is set, but its texts are now unset.
    ASSERT_TRUE(record.parseXMLString(
        R"(<MonitorInfo Version="2" MinorVersion="2"><UUID>6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f</UUID>)"
        "<AssetInfo/></MonitorInfo>"));
    EXPECT_FALSE(record.monitorConfiguration.isSet);
    EXPECT_FALSE(record.candelaMap.isSet);
    EXPECT_TRUE(record.assetInfo.isSet);
    // The asset texts were cleared of their flags; the other records are written unchanged,
    // except the candela map, which is now unset and therefore left out.
    const std::string after = record.toXMLString(false, false);
    EXPECT_EQ(after.find("<Asset1>"), std::string::npos);
    EXPECT_EQ(after.find("<CandelaMap"), std::string::npos);
    // Up to the asset element the two texts must be equal: the configuration and the two result
    // records were missing from the document and are written from what they held before it.
    EXPECT_EQ(after.substr(0, after.find("<AssetInfo")),
              before.substr(0, before.find("<AssetInfo")));
}

// One record faces all the bad texts in turn and is compared once at the end, so a change made by
// any of them would show. The list has a child as the root, a root in the wrong case, an empty
// text, a missing end tag and a mismatched one.
TEST(MonitorInfo, RefusesForeignRootsAndBrokenDocumentsWithoutChange) {
    MonitorInfo record = testing::maximalMonitorInfo(true);
    const std::string original = record.toXMLString(false, false);
    std::vector<std::string> bad = {
        "<MonitorConfiguration/>",
        "<monitorinfo/>",
        "",
        "<MonitorInfo><UUID>x</UUID>",
        "<MonitorInfo><UUID>x</MonitorInfo>",
    };
    // Documents cut short anywhere, from a few bytes to all but the last.
    for (size_t cut : {size_t{5}, original.size() / 3, original.size() / 2, original.size() - 1}) {
        bad.push_back(original.substr(0, cut));
    }
    for (const std::string& text : bad) {
        EXPECT_FALSE(record.parseXMLString(text)) << text.substr(0, 80);
    }
    EXPECT_EQ(record.toXMLString(false, false), original);
}

// The flag travels several levels down while writing, from the report to the configuration, from
// there to the colour mode list and then to the settings of each mode.
TEST(MonitorInfo, HandsItsHdrFlagToTheConfigurationOnly) {
    for (bool hdr : {false, true}) {
        MonitorInfo record = testing::maximalMonitorInfo(hdr);
        record.monitorConfiguration.value.hdrSupported = !hdr;  // stale, must not decide
        const std::string text = record.toXMLString(false, false);
        // Four parameter settings and six target settings carry the element; the monitor
        // parameters of the ten results write theirs whatever the flag.
        EXPECT_EQ(count(text, "<HLGSystemGamma>"), hdr ? 20u : 10u);
    }
}

// A name counts as found only when it ends there, followed by a closing bracket, a blank before
// attributes or the end of an empty element. A search for Lut is thus not satisfied by Lut24, nor
// Standard by StandardModeResult.
bool hasElement(const std::string& text, const std::string& name) {
    return text.find("<" + name + ">") != std::string::npos ||
           text.find("<" + name + " ") != std::string::npos ||
           text.find("<" + name + "/>") != std::string::npos;
}

// The round trip below proves something only when the record really holds every part.
TEST(MonitorInfo, MaximalRecordHoldsEveryPart) {
    const std::string text = testing::maximalMonitorInfo(true).toXMLString(false, false);
    // The names are matched by case, which is why BlackLevel and blackLevel both appear: they are
    // different elements.
    for (const char* name : {"UUID",
                             "Name",
                             "Model",
                             "Serial",
                             "ParameterSetting",
                             "Limited109Setting",
                             "PQHLGClipping",
                             "TargetSetting",
                             "HuegateVersion",
                             "Lumaform",
                             "BlackLevel",
                             "WhitePointV7",
                             "Lut",
                             "Lut24",
                             "Formula",
                             "Standard",
                             "ImportedLutFile",
                             "GammaV7",
                             "ProfileName",
                             "GamutClipping",
                             "GamutV7",
                             "GrayBalance",
                             "CreationType",
                             "AdvancedSettings",
                             "blackLevel",
                             "sixColors",
                             "lightness",
                             "OptimizeForLimited109",
                             "ProfilePolicy",
                             "UpdateRule",
                             "Content",
                             "CreateLuminanceTag",
                             "Timing",
                             "StandardModeCalibration",
                             "KeyLock",
                             "CalibratedTime",
                             "BasicData",
                             "Executor",
                             "CorrelationTargetWhite",
                             "JustCalibratedWhite",
                             "JRVPriority",
                             "MeasurementData",
                             "RGB",
                             "CMYK",
                             "XYZ",
                             "CIELAB",
                             "PQR",
                             "HasValidMeasuredBlackValue",
                             "MonitorParameter",
                             "isHDRLUT",
                             "YellowLightness",
                             "BlueGain",
                             "EmulationMatrix",
                             "ProfileData",
                             "RedTargetCurve",
                             "EmulationLUT",
                             "MeasurementDataSecondary",
                             "MaxWhite",
                             "Asset8",
                             "ReferenceSensorSerial",
                             "CorrelationDate",
                             "Uniformity",
                             "UpdatedAt"}) {
        EXPECT_TRUE(hasElement(text, name)) << name;
    }
    EXPECT_NE(text.find(R"(<MeasuredXYZ Color="Limited109White">)"), std::string::npos);
    // The search for the end tag starts at the opening tag, so the separators are counted within
    // this one table. 1023 separators mean 1024 values.
    const size_t lut = text.find("<RedLUT>");
    ASSERT_NE(lut, std::string::npos);
    EXPECT_EQ(std::count(text.begin() + lut, text.begin() + text.find("</RedLUT>", lut), '|'),
              1023);
}

// A maximal record survives write, parse and write byte for byte, in every printed form,
// with and without HDR; xmllint accepts every form.
TEST(MonitorInfo, MaximalRecordSurvivesARoundTrip) {
    // If the checker accepted everything, the checks below would prove nothing. An unclosed
    // element must be refused first, and the test stops here if it is not.
    ASSERT_FALSE(testing::xmllintAccepts("<MonitorInfo>"));  // the judge is awake
    struct Form {
        bool declaration;
        bool pretty;
    };
    for (bool hdr : {false, true}) {
        const MonitorInfo original = testing::maximalMonitorInfo(hdr);
        // Four printed forms with the flag on and off make eight round trips. The trace names the
        // combination in any failure.
        for (Form form :
             {Form{true, true}, Form{true, false}, Form{false, true}, Form{false, false}}) {
            SCOPED_TRACE(::testing::Message() << "hdr " << hdr << " declaration "
                                              << form.declaration << " pretty " << form.pretty);
            const std::string first = original.toXMLString(form.declaration, form.pretty);
            // A lower limit on the size keeps the test from passing on a record that has become
            // nearly empty.
            EXPECT_GT(first.size(), 400000u);
            // The blank after the name keeps the ColorModeSettings element out of the count.
            EXPECT_EQ(count(first, "<ColorMode "), 20u);
            EXPECT_TRUE(testing::xmllintAccepts(first));

            MonitorInfo read;
            read.hdrSupported = hdr;
            ASSERT_TRUE(read.parseXMLString(first));
            EXPECT_TRUE(read.monitorConfiguration.isSet && read.calibrationModeResult.isSet &&
                        read.standardModeResult.isSet && read.assetInfo.isSet &&
                        read.correlationInfo.isSet && read.candelaMap.isSet);
            const std::string second = read.toXMLString(form.declaration, form.pretty);
            // The texts are compared outside the macro so that a failure prints the position of
            // the first difference and not two texts of several hundred thousand bytes. Giving
            // both end positions makes the search stop at the shorter text when the lengths
            // differ.
            EXPECT_TRUE(first == second)
                << "the second write differs at byte "
                << std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first -
                       first.begin();
        }
    }
}

}  // namespace
}  // namespace hg
