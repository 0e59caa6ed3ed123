/*
 * Checks that the three correlation texts are written in a fixed order with unset ones left out,
 * are read back as plain text, and stay unchanged when the root element is a different one.
 */
#include <hg/CorrelationInfo.h>

#include <gtest/gtest.h>

#include "support/XmlLint.h"

namespace hg {
namespace {

TEST(CorrelationInfo, WritesTheSetTextsInOrder) {
    CorrelationInfo record;
    // The date is assigned before the sensor ID but written after it, so the order comes from the
    // record and not from the assignments.
    record.correlationDate = "2024-03-01 10:20:00";
    record.referenceSensorId = "12";
    EXPECT_EQ(record.toXMLString(false, false),
              R"(<CorrelationInfo Version="1" MinorVersion="0">)"
              "<ReferenceSensorID>12</ReferenceSensorID>"
              "<CorrelationDate>2024-03-01 10:20:00</CorrelationDate></CorrelationInfo>");
    record.referenceSensorSerial = "S/N 007";
    std::string text = record.toXMLString(true, true);
    EXPECT_TRUE(testing::xmllintAccepts(text));

    CorrelationInfo read;
    ASSERT_TRUE(read.parseXMLString(text));
    EXPECT_EQ(read.toXMLString(true, true), text);
}

TEST(CorrelationInfo, KeepsTheSensorIdAsText) {
    CorrelationInfo record;
    ASSERT_TRUE(record.parseXMLString(
        "<CorrelationInfo><ReferenceSensorID> 0012x</ReferenceSensorID></CorrelationInfo>"));
    EXPECT_TRUE(record.referenceSensorId.isSet);
    // A conversion to a number would lose the blank and the leading zeros and would stumble over
    // the x.
    EXPECT_EQ(record.referenceSensorId.value, " 0012x");
    EXPECT_FALSE(record.referenceSensorSerial.isSet);
    EXPECT_FALSE(record.correlationDate.isSet);
}

TEST(CorrelationInfo, RefusesAnotherRootWithoutChange) {
    CorrelationInfo record;
    record.referenceSensorId = "3";
    EXPECT_FALSE(
        record.parseXMLString("<AssetInfo><ReferenceSensorID>4</ReferenceSensorID></AssetInfo>"));
    EXPECT_TRUE(record.referenceSensorId.isSet);
    EXPECT_EQ(record.referenceSensorId.value, "3");
}

}  // namespace
}  // namespace hg
