/*
 * Checks how a ProfileData keeps measured colours and target curves as integers in millionths and
 * how it writes and reads them as XML. The _x accessors convert between doubles and these
 * integers, and the tests then compare the stored vectors, the written text and the result of
 * parsing it. A measured set is flagged as a whole, from the lengths of its colour vectors after a
 * read, whereas a curve is flagged by the presence of its element. Reading merges into the record,
 * so several tests start from old values to see which ones survive.
 */
#include <hg/ProfileData.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

// The five colours and the three curves are written even when they hold nothing. Their order here
// is the order the writer uses.
const char* const kDefaultText =
    R"(<ProfileData Version="2" MinorVersion="0">)"
    R"(<MeasuredXYZ Color="Red"/><MeasuredXYZ Color="Green"/><MeasuredXYZ Color="Blue"/>)"
    R"(<MeasuredXYZ Color="White"/><MeasuredXYZ Color="Black"/>)"
    "<RedTargetCurve/><GreenTargetCurve/><BlueTargetCurve/></ProfileData>";

// The remaining fields start at zero. Only x gets a stray value, so that a round trip shows it is
// dropped: expectXYZ wants 0 there.
colour xyz(double x, double y, double z) {
    colour c{};
    c.X = x;
    c.Y = y;
    c.Z = z;
    c.x = 0.5;  // never stored
    return c;
}

// Black holds the edge cases at 1000000 per unit: 0.0005 becomes 500, the negative is clamped to
// 0, and 0.0000004 gives 0.4, which rounds down to 0.
PrimaryColours primaries() {
    PrimaryColours p{};
    p.red = xyz(0.4124, 0.2126, 0.0193);
    p.green = xyz(0.3576, 0.7152, 0.1192);
    p.blue = xyz(0.1805, 0.0722, 0.9505);
    p.white = xyz(0.5, 1.0, 0.5);
    p.black = xyz(0.0005, -0.0005, 0.0000004);
    return p;
}

// Also requires x and L to be 0, since the accessors fill in X, Y and Z and do not derive the
// other coordinates.
void expectXYZ(const colour& c, double x, double y, double z) {
    EXPECT_DOUBLE_EQ(c.X, x);
    EXPECT_DOUBLE_EQ(c.Y, y);
    EXPECT_DOUBLE_EQ(c.Z, z);
    EXPECT_EQ(c.x, 0.0);
    EXPECT_EQ(c.L, 0.0);
}

TEST(ProfileData, DefaultRecordWritesAllMeasuredColoursAndCurvesEmpty) {
    ProfileData record;
    EXPECT_EQ(record.toXMLString(false, false), kDefaultText);

    ProfileData read;
    ASSERT_TRUE(read.parseXMLString(kDefaultText));
    EXPECT_FALSE(read.description.isSet);
    // Empty colour elements do not make a measured set, although each of the curves below counts
    // as set by its element alone, even without a type.
    EXPECT_FALSE(read.measuredXYZ.isSet);
    EXPECT_FALSE(read.measuredXYZLimited109.isSet);
    for (const property<ProfileData::target_curve>* curve :
         {&read.redTargetCurve, &read.greenTargetCurve, &read.blueTargetCurve}) {
        EXPECT_TRUE(curve->isSet);
        EXPECT_EQ(curve->value.type, "");
    }
    EXPECT_EQ(read.toXMLString(false, false), kDefaultText);
}

TEST(ProfileData, MeasuredColoursRoundTripThroughTheAccessors) {
    ProfileData record;
    record.measuredXYZ_x(primaries());
    EXPECT_TRUE(record.measuredXYZ.isSet);
    EXPECT_EQ(record.measuredXYZ.value.white, (std::vector<uint32_t>{500000, 1000000, 500000}));
    EXPECT_EQ(record.measuredXYZ.value.black, (std::vector<uint32_t>{500, 0, 0}));
    EXPECT_FALSE(record.measuredXYZLimited109.isSet);

    PrimaryColours back = record.measuredXYZ_x();
    expectXYZ(back.red, 0.4124, 0.2126, 0.0193);
    expectXYZ(back.blue, 0.1805, 0.0722, 0.9505);
    expectXYZ(back.white, 0.5, 1.0, 0.5);
    expectXYZ(back.black, 0.0005, 0.0, 0.0);

    PrimaryColours limited = primaries();
    limited.white = xyz(0.45, 0.9, 0.45);
    // These old values must not survive. The limited set has no black, so the accessor has to
    // clear the vector even though the colours passed to it contain one.
    record.measuredXYZLimited109.value.black = {1, 2, 3};
    record.measuredXYZLimited109_x(limited);
    EXPECT_TRUE(record.measuredXYZLimited109.isSet);
    EXPECT_TRUE(record.measuredXYZLimited109.value.black.empty());
    back = record.measuredXYZLimited109_x();
    expectXYZ(back.white, 0.45, 0.9, 0.45);
    // An empty vector reads back as zeros, so the returned colour alone cannot tell an absent
    // black from a measured zero.
    expectXYZ(back.black, 0.0, 0.0, 0.0);

    record.description = "Mode 1 & <2>";
    std::string text = record.toXMLString(false, false);
    // The limited colours are MeasuredXYZ elements too, told apart by the prefix in the Color
    // attribute. They follow the five normal ones, and there is no Limited109Black.
    EXPECT_EQ(text, R"(<ProfileData Version="2" MinorVersion="0">)"
                    "<Description>Mode 1 &amp; &lt;2&gt;</Description>"
                    R"(<MeasuredXYZ Color="Red">412400|212600|19300</MeasuredXYZ>)"
                    R"(<MeasuredXYZ Color="Green">357600|715200|119200</MeasuredXYZ>)"
                    R"(<MeasuredXYZ Color="Blue">180500|72200|950500</MeasuredXYZ>)"
                    R"(<MeasuredXYZ Color="White">500000|1000000|500000</MeasuredXYZ>)"
                    R"(<MeasuredXYZ Color="Black">500|0|0</MeasuredXYZ>)"
                    R"(<MeasuredXYZ Color="Limited109Red">412400|212600|19300</MeasuredXYZ>)"
                    R"(<MeasuredXYZ Color="Limited109Green">357600|715200|119200</MeasuredXYZ>)"
                    R"(<MeasuredXYZ Color="Limited109Blue">180500|72200|950500</MeasuredXYZ>)"
                    R"(<MeasuredXYZ Color="Limited109White">450000|900000|450000</MeasuredXYZ>)"
                    "<RedTargetCurve/><GreenTargetCurve/><BlueTargetCurve/></ProfileData>");
    EXPECT_TRUE(testing::xmllintAccepts(text));

    ProfileData read;
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_TRUE(read.measuredXYZ.isSet);
    EXPECT_TRUE(read.measuredXYZLimited109.isSet);
    EXPECT_EQ(read.description.value, "Mode 1 & <2>");
    EXPECT_EQ(read.toXMLString(false, false), text);
}

TEST(ProfileData, MeasuredSetsNeedThreeValuesPerColour) {
    ProfileData record;
    ASSERT_TRUE(record.parseXMLString(
        "<ProfileData>"
        R"(<MeasuredXYZ Color="Red">1|2|3</MeasuredXYZ><MeasuredXYZ Color="Green">4|5</MeasuredXYZ>)"
        R"(<MeasuredXYZ Color="Blue">7|8|9</MeasuredXYZ><MeasuredXYZ Color="White">1|1|1</MeasuredXYZ>)"
        R"(<MeasuredXYZ Color="Black">0|0|0</MeasuredXYZ>)"
        R"(<MeasuredXYZ Color="white">9|9|9</MeasuredXYZ><MeasuredXYZ>9|9|9</MeasuredXYZ>)"
        R"(<MeasuredXYZ Color="Limited109Red">1|2|3</MeasuredXYZ>)"
        "</ProfileData>"));
    // Green has two values, and that alone keeps the whole set from being flagged. The limited set
    // fails because only its red was given.
    EXPECT_FALSE(record.measuredXYZ.isSet);
    EXPECT_FALSE(record.measuredXYZLimited109.isSet);
    PrimaryColours p = record.measuredXYZ_x();
    // The accessor does not look at the flag: the complete red is returned from an unset record,
    // while the green with two values comes back as zeros.
    expectXYZ(p.red, 0.000001, 0.000002, 0.000003);
    expectXYZ(p.green, 0.0, 0.0, 0.0);
    expectXYZ(p.white, 0.000001, 0.000001, 0.000001);  // the lower-case colour was ignored
    EXPECT_EQ(record.measuredXYZLimited109.value.red, (std::vector<uint32_t>{1, 2, 3}));

    // The flag is computed from the vectors after the read, old values included; an empty
    // text keeps a vector, as a list with a value that is not a whole number does, and the
    // last readable occurrence of a colour wins.
    ASSERT_TRUE(record.parseXMLString(
        "<ProfileData>"
        R"(<MeasuredXYZ Color="Green">4|5|6</MeasuredXYZ><MeasuredXYZ Color="Green">-1|x|6</MeasuredXYZ>)"
        R"(<MeasuredXYZ Color="Green"/><MeasuredXYZ Color="Red"></MeasuredXYZ>)"
        "</ProfileData>"));
    // Green comes from this text, while red, blue, white and black are left from the first parse.
    // All five now have three values, so the set is complete.
    EXPECT_TRUE(record.measuredXYZ.isSet);
    // The list with -1 and x is dropped as a whole, so its 6 is not mixed in, and the empty
    // element after it changes nothing either.
    EXPECT_EQ(record.measuredXYZ.value.green, (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(record.measuredXYZ.value.red, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(ProfileData, TargetCurvesReadAndWriteByKind) {
    struct Case {
        const char* element;  // as read
        // This field and the next two are what the curve should hold after the read. The test
        // starts from Old, 1 and a LUT of 9, so those values mark whatever the text left alone.
        const char* type;
        uint32_t formula;
        std::vector<uint32_t> lut;
        const char* written;
    };
    // An empty formula keeps the old number, and the empty entry between two bars of a LUT is
    // skipped, leaving three values. LStar takes its type but ignores its text. The unknown type
    // lut is stored as read, yet the element is written bare.
    const Case cases[] = {
        {R"(<RedTargetCurve Type="Formula">2200000</RedTargetCurve>)",
         "Formula",
         2200000,
         {9},
         R"(<RedTargetCurve Type="Formula">2200000</RedTargetCurve>)"},
        {R"(<RedTargetCurve Type="Formula"/>)",
         "Formula",
         1,
         {9},
         R"(<RedTargetCurve Type="Formula">1</RedTargetCurve>)"},
        {R"(<RedTargetCurve Type="Lut">0|500000||1000000</RedTargetCurve>)",
         "Lut",
         1,
         {0, 500000, 1000000},
         R"(<RedTargetCurve Type="Lut">0|500000|1000000</RedTargetCurve>)"},
        {R"(<RedTargetCurve Type="LStar">123</RedTargetCurve>)",
         "LStar",
         1,
         {9},
         R"(<RedTargetCurve Type="LStar"/>)"},
        {R"(<RedTargetCurve Type="lut">5</RedTargetCurve>)", "lut", 1, {9}, "<RedTargetCurve/>"},
        {"<RedTargetCurve>5</RedTargetCurve>", "Old", 1, {9}, "<RedTargetCurve/>"},
        {"", "Old", 1, {9}, "<RedTargetCurve/>"},
    };
    for (const Case& c : cases) {
        ProfileData record;
        record.redTargetCurve = ProfileData::target_curve{"Old", 1, {9}};
        ASSERT_TRUE(
            record.parseXMLString(std::string("<ProfileData>") + c.element + "</ProfileData>"));
        const property<ProfileData::target_curve>& curve = record.redTargetCurve;
        // An empty element string stands for a text without this curve. The flag raised by the
        // assignment above must then be cleared, while type and values stay.
        EXPECT_EQ(curve.isSet, *c.element != '\0') << c.element;
        EXPECT_EQ(curve.value.type, c.type) << c.element;
        EXPECT_EQ(curve.value.formula, c.formula) << c.element;
        EXPECT_EQ(curve.value.lut, c.lut) << c.element;

        std::string text = record.toXMLString(false, false);
        EXPECT_NE(text.find(std::string("<BlueTargetCurve/></ProfileData>")), std::string::npos);
        // The neighbours on both sides pin the place of the red curve between the black colour and
        // the green curve, and show that exactly one red element was written there.
        EXPECT_NE(text.find(std::string(R"(<MeasuredXYZ Color="Black"/>)") + c.written +
                            "<GreenTargetCurve/>"),
                  std::string::npos)
            << text;
    }
}

TEST(ProfileData, TargetCurveAccessorsLeaveTypeAndFlagAlone) {
    ProfileData::target_curve curve;
    curve.formula_x(2.2);
    EXPECT_EQ(curve.formula, 2200000u);
    EXPECT_DOUBLE_EQ(curve.formula_x(), 2.2);
    curve.formula_x(-2.2);
    EXPECT_EQ(curve.formula, 0u);
    curve.lut = {1, 2, 3, 4};
    // The list replaces the four preset values. 0.0000006 gives 0.6 and rounds up to 1, so it
    // reads back as 0.000001, and -1.0 is clamped to 0.
    curve.lut_x({0.0, 0.0000006, 1.0, -1.0});
    EXPECT_EQ(curve.lut, (std::vector<uint32_t>{0, 1, 1000000, 0}));
    EXPECT_EQ(curve.lut_x(), (std::vector<double>{0.0, 0.000001, 1.0, 0.0}));
    EXPECT_EQ(curve.type, "");

    // The caller names the kind and sets the flag; then the curve is written.
    ProfileData record;
    // Copying into value does not set the flag, and the curve has no type yet, so the element is
    // still written bare.
    record.greenTargetCurve.value = curve;
    EXPECT_NE(record.toXMLString(false, false).find("<GreenTargetCurve/>"), std::string::npos);
    record.greenTargetCurve.value.type = "Lut";
    record.greenTargetCurve.isSet = true;
    EXPECT_NE(record.toXMLString(false, false)
                  .find(R"(<GreenTargetCurve Type="Lut">0|1|1000000|0</GreenTargetCurve>)"),
              std::string::npos);
}

// Covers a root in the wrong case, a document that is never closed, and an empty text. The first
// two carry a description that would replace the kept one if fields were taken before the refusal.
TEST(ProfileData, RefusesForeignOrMalformedDocumentsWithoutChange) {
    for (const char* text :
         {R"(<Profiledata Version="9"><Description>x</Description></Profiledata>)",
          "<ProfileData><Description>x</Description>", ""}) {
        ProfileData record;
        record.description = "kept";
        record.measuredXYZ_x(primaries());
        EXPECT_FALSE(record.parseXMLString(text)) << text;
        EXPECT_EQ(record.description.value, "kept");
        EXPECT_TRUE(record.measuredXYZ.isSet);
        // The first text says 9, so a version of 2 shows that the root attribute is not taken over
        // before the name of the root has been accepted.
        EXPECT_EQ(record.version.value, 2u);
    }
}

}  // namespace
}  // namespace hg
