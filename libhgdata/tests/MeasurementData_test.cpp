/*
 * Covers measurement entries on two levels: the conversion between floating-point colours and the
 * integer vectors an entry stores, and the XML form of a list of such entries. A vector needs its
 * exact count to be written and at least its full count to be converted back, but reading from XML
 * accepts any count. An entry left without a usable vector produces no element, and on reading no
 * entry. The secondary record shares this behaviour under a root name of its own.
 */
#include <hg/MeasurementData.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

// The colour starts zeroed, so components that are not given here are 0 and not indeterminate.
colour rgb(double r, double g, double b) {
    colour c{};
    c.R = r;
    c.G = g;
    c.B = b;
    return c;
}

colour xyz(double x, double y, double z) {
    colour c{};
    c.X = x;
    c.Y = y;
    c.Z = z;
    return c;
}

TEST(MeasurementDataObject, SettersScaleAndRound) {
    MeasurementDataObject m;
    m.RGB_x(rgb(1.0, 0.5, -0.1));
    EXPECT_EQ(m.RGB, (std::vector<uint32_t>{255, 128, 0}));

    colour cmyk{};
    cmyk.C = 0.125;
    cmyk.M = 1.0;
    cmyk.Ye = -2.0;
    cmyk.K = 0.004;
    m.CMYK_x(cmyk);
    EXPECT_EQ(m.CMYK, (std::vector<uint32_t>{13, 100, 0, 0}));

    // The signed fields round half up and then truncate toward zero, without clamping.
    m.XYZ_x(xyz(-0.0000006, -0.0000016, -0.00025));
    // With the scale of one million, -0.6 plus 0.5 is -0.1 and truncates to 0, -1.6 becomes -1.1
    // and then -1, and -250 becomes -249.5 and then -249.
    EXPECT_EQ(m.XYZ, (std::vector<int32_t>{0, -1, -249}));

    colour lab{};
    lab.L = 53.2408;
    lab.a = 80.0925;
    lab.b = -67.2032;
    m.CIELAB_x(lab);
    // The same rule moves a negative value that was already whole: -67203200 plus 0.5 truncates to
    // -67203199, while the positive L and a keep their exact values.
    EXPECT_EQ(m.CIELAB, (std::vector<int32_t>{53240800, 80092500, -67203199}));

    m.PQR_x(xyz(0.1, 0.2, 0.3));
    EXPECT_EQ(m.PQR, (std::vector<int32_t>{100000, 200000, 300000}));
    // Each setter replaced its own vector only.
    EXPECT_EQ(m.RGB, (std::vector<uint32_t>{255, 128, 0}));
}

// A getter reads a vector only if it is long enough and otherwise returns zeros for all its
// components, not the part that is there. Three CMYK values give C as 0, and adding the fourth
// turns it into 10 / 100 = 0.1.
TEST(MeasurementDataObject, GettersNeedTheirFullCount) {
    MeasurementDataObject m;
    m.RGB = {255, 128, 0, 7};  // extra values are ignored
    m.CMYK = {10, 20, 30};     // one short
    m.XYZ = {1, -2};
    m.CIELAB = {50000000, -1, 1};
    m.PQR = {1000000, 2000000, 3000000};

    colour c = m.RGB_x();
    EXPECT_DOUBLE_EQ(c.R, 1.0);
    EXPECT_DOUBLE_EQ(c.G, 128.0 / 255.0);
    EXPECT_DOUBLE_EQ(c.B, 0.0);
    EXPECT_EQ(c.X, 0.0);

    c = m.CMYK_x();
    EXPECT_EQ(c.C, 0.0);
    EXPECT_EQ(c.M, 0.0);
    EXPECT_EQ(c.Ye, 0.0);
    m.CMYK.push_back(40);
    c = m.CMYK_x();
    EXPECT_DOUBLE_EQ(c.C, 0.1);
    EXPECT_DOUBLE_EQ(c.K, 0.4);

    EXPECT_EQ(m.XYZ_x().X, 0.0);
    EXPECT_EQ(m.XYZ_x().Y, 0.0);

    c = m.CIELAB_x();
    EXPECT_DOUBLE_EQ(c.L, 50.0);
    EXPECT_DOUBLE_EQ(c.a, -0.000001);
    EXPECT_EQ(c.X, 0.0);

    c = m.PQR_x();
    EXPECT_DOUBLE_EQ(c.X, 1.0);
    EXPECT_DOUBLE_EQ(c.Z, 3.0);
}

TEST(MeasurementData, WritesOnlyVectorsOfTheirExpectedCount) {
    struct Case {
        MeasurementDataObject entry;
        const char* written;  // the entry's element, or nothing
    };
    // The braces fill RGB, CMYK, XYZ, CIELAB and PQR in that order. Four RGB values are one too
    // many, so that entry has nothing to write and its Measurements element disappears. In the
    // third case the two XYZ values are left out while the RGB beside them is kept.
    const Case cases[] = {
        {{}, ""},
        {{{1, 2, 3, 4}, {}, {}, {}, {}}, ""},
        {{{1, 2, 3}, {}, {1, 2}, {}, {}}, "<Measurements><RGB>1|2|3</RGB></Measurements>"},
        {{{}, {1, 2, 3, 4}, {}, {}, {-1, 0, 2147483647}},
         "<Measurements><CMYK>1|2|3|4</CMYK><PQR>-1|0|2147483647</PQR></Measurements>"},
        {{{255, 128, 0}, {0, 0, 0, 100}, {-5, 6, 7}, {8, -9, 10}, {11, 12, -13}},
         "<Measurements><RGB>255|128|0</RGB><CMYK>0|0|0|100</CMYK><XYZ>-5|6|7</XYZ>"
         "<CIELAB>8|-9|10</CIELAB><PQR>11|12|-13</PQR></Measurements>"},
    };
    for (const Case& c : cases) {
        MeasurementData record;
        MeasurementDataObject first;
        first.RGB = {0, 0, 0};
        // Equal entries on both sides show that a dropped entry leaves no trace and does not
        // disturb its neighbours.
        record.items.value = {first, c.entry, first};  // the set flag is not consulted
        std::string text = record.toXMLString(false, false);
        EXPECT_EQ(text, std::string(R"(<MeasurementData Version="2" MinorVersion="0">)") +
                            "<Measurements><RGB>0|0|0</RGB></Measurements>" + c.written +
                            "<Measurements><RGB>0|0|0</RGB></Measurements></MeasurementData>");
        EXPECT_TRUE(testing::xmllintAccepts(text));
    }
    EXPECT_EQ(MeasurementData().toXMLString(false, false),
              R"(<MeasurementData Version="2" MinorVersion="0"/>)");
}

TEST(MeasurementData, ReadsEntriesThatHoldAnyValueAndDropsTheRest) {
    MeasurementData record;
    record.items = std::vector<MeasurementDataObject>(5);  // replaced by the read
    // Of the four direct Measurements elements two survive. The first has no known child and the
    // second has only empty ones, so both are dropped. The one inside Other is not a direct child
    // of the root and is not looked at.
    ASSERT_TRUE(record.parseXMLString(R"(<MeasurementData Version="2" MinorVersion="0">)"
                                      "<Measurements><Other>1</Other></Measurements>"
                                      "<Measurements><RGB/><XYZ></XYZ></Measurements>"
                                      "<Measurements><PQR>-1|2|-3</PQR></Measurements>"
                                      "<Measurements><RGB>1|2</RGB><XYZ>-1|x|99999999999</"
                                      "XYZ><CMYK>-1|1|2|3</CMYK></Measurements>"
                                      "<Other><Measurements><RGB>1|2|3</RGB></Measurements></Other>"
                                      "</MeasurementData>"));
    EXPECT_TRUE(record.items.isSet);
    ASSERT_EQ(record.items.value.size(), 2u);
    const MeasurementDataObject& pqr = record.items.value[0];
    EXPECT_TRUE(pqr.RGB.empty());
    EXPECT_TRUE(pqr.CMYK.empty());
    EXPECT_TRUE(pqr.XYZ.empty());
    EXPECT_TRUE(pqr.CIELAB.empty());
    EXPECT_EQ(pqr.PQR, (std::vector<int32_t>{-1, 2, -3}));
    // Counts are not checked on reading; a list with a value that is not a whole number of
    // its type is not read at all.
    const MeasurementDataObject& mixed = record.items.value[1];
    EXPECT_EQ(mixed.RGB, (std::vector<uint32_t>{1, 2}));
    // The x spoils the whole XYZ list, including the -1 before it. CMYK is unsigned, so its
    // leading -1 has the same effect.
    EXPECT_TRUE(mixed.XYZ.empty());
    EXPECT_TRUE(mixed.CMYK.empty());

    ASSERT_TRUE(record.parseXMLString("<MeasurementData/>"));
    EXPECT_TRUE(record.items.isSet);
    EXPECT_TRUE(record.items.value.empty());
}

TEST(MeasurementData, SurvivesARoundTrip) {
    MeasurementData record;
    for (int i = 0; i < 3; ++i) {
        MeasurementDataObject m;
        m.RGB_x(rgb(i / 2.0, 0.25, 1.0));
        m.XYZ_x(xyz(0.1 * i, -0.2, 95.047));
        record.items.value.push_back(m);
    }
    std::string text = record.toXMLString(true, true);
    EXPECT_TRUE(testing::xmllintAccepts(text));
    MeasurementData read;
    ASSERT_TRUE(read.parseXMLString(text));
    ASSERT_EQ(read.items.value.size(), 3u);
    // The stored integers are compared, so the rounding of the setters happens once and can't blur
    // the result: -0.2 is held as -199999 on both sides.
    EXPECT_EQ(read.items.value[2].XYZ, record.items.value[2].XYZ);
    EXPECT_EQ(read.toXMLString(true, true), text);
}

TEST(MeasurementDataSecondary, SameRecordUnderItsOwnRootName) {
    MeasurementDataSecondary secondary;
    MeasurementDataObject m;
    m.PQR = {1, 2, 3};
    secondary.items.value.push_back(m);
    std::string text = secondary.toXMLString(false, false);
    EXPECT_EQ(text, R"(<MeasurementDataSecondary Version="2" MinorVersion="0">)"
                    "<Measurements><PQR>1|2|3</PQR></Measurements></MeasurementDataSecondary>");

    // Each record refuses the other's root and keeps its list.
    MeasurementData primary;
    // Resizing the value leaves the set flag down. A successful read would raise it, so the flag
    // still being down afterwards shows that the refused text was not partly applied.
    primary.items.value.resize(2);
    EXPECT_FALSE(primary.parseXMLString(text));
    EXPECT_EQ(primary.items.value.size(), 2u);
    EXPECT_FALSE(primary.items.isSet);
    EXPECT_FALSE(secondary.parseXMLString("<MeasurementData/>"));
    EXPECT_EQ(secondary.items.value.size(), 1u);

    MeasurementDataSecondary read;
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_EQ(read.getRootElementName(), "MeasurementDataSecondary");
    ASSERT_EQ(read.items.value.size(), 1u);
    EXPECT_EQ(read.items.value[0].PQR, (std::vector<int32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace hg
