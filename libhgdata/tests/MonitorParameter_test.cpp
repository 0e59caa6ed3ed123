/*
 * Checks how MonitorParameter scales doubles into stored integers and how a record travels to XML
 * text and back. The tests fill a record through its _x setters or by assigning to its properties,
 * compare what toXMLString writes, and parse a text to look at flags and values. A property holds
 * a value and an isSet flag, and the two can disagree: a wrong list length or an empty element
 * clears the flag while the value stays readable. The LUT accessors also depend on isHDRLUT, so it
 * must hold the wanted value before each call.
 */
#include <hg/MonitorParameter.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

using LUT = property<std::vector<uint32_t>> MonitorParameter::*;
using LUTSetter = void (MonitorParameter::*)(const std::vector<double>&);
using LUTGetter = std::vector<double> (MonitorParameter::*)() const;

// Ties an XML element name to the property and accessors of one colour through member pointers, so
// that one test body covers all three channels and a mix-up between two of them shows.
struct Channel {
    const char* element;
    LUT lut;
    LUTSetter set;
    LUTGetter get;
};
// The setter and the getter share one name. The pointer type of the field being initialised picks
// the overload, so the third and fourth entries look alike but differ.
const Channel kChannels[] = {
    {"RedLUT", &MonitorParameter::redLUT, &MonitorParameter::redLUT_x, &MonitorParameter::redLUT_x},
    {"GreenLUT", &MonitorParameter::greenLUT, &MonitorParameter::greenLUT_x,
     &MonitorParameter::greenLUT_x},
    {"BlueLUT", &MonitorParameter::blueLUT, &MonitorParameter::blueLUT_x,
     &MonitorParameter::blueLUT_x},
};

// Builds the list form used in the XML text, with bars between values and none at the ends:
// joined(3, 7) gives 7|7|7, and a count of 0 gives an empty string.
std::string joined(size_t count, uint32_t value) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += (i ? "|" : "") + std::to_string(value);
    }
    return text;
}

TEST(MonitorParameter, LUTScaleFollowsTheHDRFlagAtEachCall) {
    for (const Channel& ch : kChannels) {
        MonitorParameter record;
        record.isHDRLUT.value = 1;  // its set flag does not matter
        (record.*ch.set)({0.0, 0.5, 1.0, -0.25});
        EXPECT_TRUE((record.*ch.lut).isSet) << ch.element;
        // With the flag at 1 the scale is 1000000000, so 0.5 is stored as 500000000. The negative
        // input is clamped to 0, because the stored type is unsigned.
        EXPECT_EQ((record.*ch.lut).value, (std::vector<uint32_t>{0, 500000000, 1000000000, 0}));
        EXPECT_EQ((record.*ch.get)(), (std::vector<double>{0.0, 0.5, 1.0, 0.0}));
        // The stored integers are not converted when the flag changes.
        record.isHDRLUT = 0u;
        // The getter now divides by 1000000, so the stored 500000000 comes back as 500.0 instead
        // of 0.5. Code that changes the flag has to set the LUTs again.
        EXPECT_EQ((record.*ch.get)(), (std::vector<double>{0.0, 500.0, 1000.0, 0.0}));
        (record.*ch.set)({0.0, 0.5, 1.0});
        EXPECT_EQ((record.*ch.lut).value, (std::vector<uint32_t>{0, 500000, 1000000}));
        record.isHDRLUT = 2u;  // only 1 selects the HDR scale
        EXPECT_EQ((record.*ch.get)(), (std::vector<double>{0.0, 0.5, 1.0}));
        (record.*ch.set)({});
        // Setting an empty list still raises the flag. The length is not judged here but when the
        // record is written.
        EXPECT_TRUE((record.*ch.lut).isSet);
        EXPECT_TRUE((record.*ch.lut).value.empty());
    }
}

// Runs each length through both directions. The lengths 255 and 257 sit right beside an accepted
// one, so a range check in place of an exact match would fail.
TEST(MonitorParameter, OnlyLUTsOf256Or1024EntriesAreWrittenAndRead) {
    struct Case {
        size_t size;
        bool valid;
    };
    const Case cases[] = {{0, false},   {255, false}, {256, true},
                          {257, false}, {300, false}, {1024, true}};
    for (const Channel& ch : kChannels) {
        for (const Case& c : cases) {
            MonitorParameter record;
            (record.*ch.set)(std::vector<double>(c.size, 0.25));
            std::string text = record.toXMLString(false, false);
            // A new record uses the 1000000 scale, so 0.25 appears as 250000. The same element
            // text serves as the expected output and, below, as the input for the reader.
            std::string element = std::string("<") + ch.element + ">" + joined(c.size, 250000) +
                                  "</" + ch.element + ">";
            std::string expected =
                c.valid ? std::string(R"(<MonitorParameter Version="4" MinorVersion="0">)") +
                              element + "</MonitorParameter>"
                        : R"(<MonitorParameter Version="4" MinorVersion="0"/>)";
            EXPECT_EQ(text, expected) << ch.element << " " << c.size;

            // Reading a LUT of any length keeps its values but sets it only when valid.
            MonitorParameter read;
            ASSERT_TRUE(
                read.parseXMLString("<MonitorParameter>" + element + "</MonitorParameter>"));
            EXPECT_EQ((read.*ch.lut).isSet, c.valid && c.size > 0) << ch.element << " " << c.size;
            EXPECT_EQ((read.*ch.lut).value.size(), c.size);
            // The getter does not look at isSet, so even a LUT of 255 entries, whose flag is
            // clear, returns its values. The text has no isHDRLUT element, so 250000 is divided by
            // 1000000 again.
            EXPECT_EQ((read.*ch.get)(), std::vector<double>(c.size, 0.25));
        }
    }
}

TEST(MonitorParameter, ScaledScalarsAndMatrix) {
    MonitorParameter record;
    record.hlgSystemGamma_x(1.2);
    EXPECT_TRUE(record.hlgSystemGamma.isSet);
    // The gamma is stored in hundredths, unlike the gains below, which are stored in millionths.
    EXPECT_EQ(record.hlgSystemGamma.value, 120u);
    EXPECT_DOUBLE_EQ(record.hlgSystemGamma_x(), 1.2);

    using Setter = void (MonitorParameter::*)(double);
    using Getter = double (MonitorParameter::*)() const;
    struct Gain {
        property<uint32_t> MonitorParameter::*member;
        Setter set;
        Getter get;
    };
    const Gain gains[] = {
        {&MonitorParameter::redGain, &MonitorParameter::redGain_x, &MonitorParameter::redGain_x},
        {&MonitorParameter::greenGain, &MonitorParameter::greenGain_x,
         &MonitorParameter::greenGain_x},
        {&MonitorParameter::blueGain, &MonitorParameter::blueGain_x, &MonitorParameter::blueGain_x},
    };
    for (const Gain& g : gains) {
        (record.*g.set)(0.9876546);
        EXPECT_TRUE((record.*g.member).isSet);
        // 0.9876546 times 1000000 is 987654.6, which rounds up to 987655. The getter therefore
        // returns 0.987655 and not the exact input.
        EXPECT_EQ((record.*g.member).value, 987655u);
        EXPECT_DOUBLE_EQ((record.*g.get)(), 0.987655);
        (record.*g.set)(-1.0);
        EXPECT_EQ((record.*g.member).value, 0u);
    }

    // Matrix coefficients are signed and not clamped: -0.0005 gives -500 + 0.5 -> -499.
    record.emulationMatrix_x({1.0, -0.0005, 0.0, 0.25, 1.0, -0.25, 0.0, 0.0, 2.5});
    EXPECT_TRUE(record.emulationMatrix.isSet);
    // The added 0.5 is followed by a cut toward zero, so signs are not treated alike: 0.25 gives
    // 250000.5 and then 250000, while -0.25 gives -249999.5 and then -249999.
    EXPECT_EQ(record.emulationMatrix.value,
              (std::vector<int32_t>{1000000, -499, 0, 250000, 1000000, -249999, 0, 0, 2500000}));
    EXPECT_DOUBLE_EQ(record.emulationMatrix_x()[1], -0.000499);
    EXPECT_NE(record.toXMLString(false, false)
                  .find("<EmulationMatrix>1000000|-499|0|250000|1000000|-249999|0|0|2500000<"),
              std::string::npos);

    record.emulationMatrix_x({1.0, 2.0});  // any length is stored, only 9 is written
    EXPECT_TRUE(record.emulationMatrix.isSet);
    EXPECT_EQ(record.toXMLString(false, false).find("EmulationMatrix"), std::string::npos);

    // A list of eight is no parse error: the call succeeds and the eight values replace the two
    // held before, but the flag that was set is cleared.
    ASSERT_TRUE(record.parseXMLString(
        "<MonitorParameter><EmulationMatrix>1|2|3|4|5|6|7|8</EmulationMatrix></MonitorParameter>"));
    EXPECT_FALSE(record.emulationMatrix.isSet);
    EXPECT_EQ(record.emulationMatrix.value.size(), 8u);
}

TEST(MonitorParameter, WritesEveryMemberInOrderAndReadsItBack) {
    MonitorParameter record;
    record.brightness = 120u;
    record.contrast = 50u;
    record.isHDRLUT = 1u;
    // Filling value directly does not touch the flag, so it is raised by hand on the next line.
    // Assigning to the whole property, as with brightness above, does both.
    record.redLUT.value.assign(256, 7);
    record.redLUT.isSet = true;
    record.blueLUT.value.assign(256, 9);  // not set: not written
    record.hlgSystemGamma = 120u;
    record.hlgClipping = 1u;
    record.hue = MonitorParameter::six_colors_t{1, -2, 3, -4, 5, -6};
    // The smallest 32-bit value is built by subtraction because 2147483648 does not fit an int, so
    // it cannot be written as a plain negated literal.
    record.lightness = MonitorParameter::six_colors_t{-2147483647 - 1, 0, 0, 0, 0, 2147483647};
    record.greenGain = 1000000u;
    record.emulationMatrix = std::vector<int32_t>{1, 0, 0, 0, 1, 0, 0, 0, -1};
    record.limited109Setting = 0u;

    std::string text = record.toXMLString(false, false);
    // Pins the order of the elements as well as their text. Limited109Setting is written although
    // it is 0, since the flag and not the value decides whether an element appears.
    EXPECT_EQ(text, R"(<MonitorParameter Version="4" MinorVersion="0">)"
                    "<Brightness>120</Brightness><Contrast>50</Contrast><isHDRLUT>1</isHDRLUT>"
                    "<RedLUT>" +
                        joined(256, 7) +
                        "</RedLUT>"
                        "<HLGSystemGamma>120</HLGSystemGamma><HLGClipping>1</HLGClipping>"
                        "<RedHue>1</RedHue><GreenHue>-2</GreenHue><BlueHue>3</BlueHue>"
                        "<CyanHue>-4</CyanHue><MagentaHue>5</MagentaHue><YellowHue>-6</YellowHue>"
                        "<RedLightness>-2147483648</RedLightness><GreenLightness>0</GreenLightness>"
                        "<BlueLightness>0</BlueLightness><CyanLightness>0</CyanLightness>"
                        "<MagentaLightness>0</MagentaLightness>"
                        "<YellowLightness>2147483647</YellowLightness>"
                        "<GreenGain>1000000</GreenGain>"
                        "<EmulationMatrix>1|0|0|0|1|0|0|0|-1</EmulationMatrix>"
                        "<Limited109Setting>0</Limited109Setting></MonitorParameter>");

    std::string pretty = record.toXMLString(true, true);
    EXPECT_TRUE(testing::xmllintAccepts(pretty));
    MonitorParameter read;
    ASSERT_TRUE(read.parseXMLString(pretty));
    // Writing the parsed record again compares all the written members at once. A member lost or
    // changed by the reader would alter the text.
    EXPECT_EQ(read.toXMLString(true, true), pretty);
    EXPECT_FALSE(read.saturation.isSet);
    EXPECT_FALSE(read.blueLUT.isSet);
    EXPECT_EQ(read.lightness.value.red, -2147483647 - 1);
}

// The six children share one flag. The parse merges the child it finds into the values already
// held and does not reset the other five.
TEST(MonitorParameter, SixColourGroupIsSetByAnyOneOfItsChildren) {
    MonitorParameter record;
    record.saturation = MonitorParameter::six_colors_t{1, 2, 3, 4, 5, 6};
    record.hue = MonitorParameter::six_colors_t{1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(record.parseXMLString(
        "<MonitorParameter><CyanSaturation>-40</CyanSaturation><RedHue/></MonitorParameter>"));
    EXPECT_TRUE(record.saturation.isSet);
    EXPECT_EQ(record.saturation.value.cyan, -40);
    EXPECT_EQ(record.saturation.value.red, 1);
    EXPECT_EQ(record.saturation.value.yellow, 6);
    EXPECT_FALSE(record.hue.isSet);  // an empty child reads nothing
    EXPECT_EQ(record.hue.value.red, 1);
    // The group is written whole, with the new cyan of -40 among the five older values. Hue is
    // left out because its flag was cleared, though its values are still there.
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<MonitorParameter Version="4" MinorVersion="0">)"
              "<RedSaturation>1</RedSaturation><GreenSaturation>2</GreenSaturation>"
              "<BlueSaturation>3</BlueSaturation><CyanSaturation>-40</CyanSaturation>"
              "<MagentaSaturation>5</MagentaSaturation><YellowSaturation>6</YellowSaturation>"
              "</MonitorParameter>");
}

TEST(MonitorParameter, EmptyElementReadsAsUnsetAndForeignRootIsRefused) {
    MonitorParameter record;
    record.brightness = 5u;
    record.hue = MonitorParameter::six_colors_t{};
    // The root name is compared with its case. A refused text leaves the flags alone, whereas the
    // accepted empty root below clears them.
    EXPECT_FALSE(record.parseXMLString("<monitorParameter/>"));
    EXPECT_TRUE(record.brightness.isSet);
    EXPECT_TRUE(record.hue.isSet);

    ASSERT_TRUE(record.parseXMLString("<MonitorParameter/>"));
    EXPECT_FALSE(record.brightness.isSet);
    // Only the flag records that the element was absent. The old value of 5 stays, so a caller has
    // to test isSet before using it.
    EXPECT_EQ(record.brightness.value, 5u);
    EXPECT_FALSE(record.hue.isSet);
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<MonitorParameter Version="4" MinorVersion="0"/>)");
}

}  // namespace
}  // namespace hg
