// The reference instrument of a monitor's built-in sensor, read through the real measurement
// library and built-in sensor library over the simulated monitor's sensor.
#include <gtest/gtest.h>

#include <libpanelsense.h>
#include <meterbay.h>

#include "SimMonitorControl.h"

using fleetlink_test::SimMonitorControlTest;

namespace {

hg::CorrelationInfo Filled() {
    hg::CorrelationInfo info;
    info.referenceSensorId = std::string("999");
    info.referenceSensorSerial = std::string("OLD");
    info.correlationDate = std::string("2000-01-01 00:00:00");
    return info;
}

// Stores a reference instrument in the sensor, as a correlation by the maker's tool leaves it.
void Correlate(const std::string& serial, const std::string& product, SNX2_Date date, unsigned id,
               const char* text) {
    void* hid = nullptr;
    ASSERT_EQ(OxCtrlGetHIDHandle(serial.c_str(), product.c_str(), &hid), 0u);
    void* md = nullptr;
    ASSERT_EQ(MDOpenWithHIDHandle(hid, &md), 0u);
    ASSERT_EQ(SNX2H_SetCriterionSensorDescription(MDGetHIDHandle(md), date, id, text), 0u);
    ASSERT_EQ(MDClose(&md), 0u);
}

TEST_F(SimMonitorControlTest, CorrelationOfTheBuiltInSensor) {
    load("agent-settings-sensor", "SelfCalibrationSelfV5");
    hg::CorrelationInfo info = Filled();
    // Never correlated: an empty record and success.
    EXPECT_EQ(mc->getCorrelationInfo(info), 0u);
    EXPECT_FALSE(info.referenceSensorId.isSet);
    EXPECT_FALSE(info.referenceSensorSerial.isSet);
    EXPECT_FALSE(info.correlationDate.isSet);
    EXPECT_FALSE(info.version.isSet);

    Correlate(m->serial(), m->product(), SNX2_Date{2024, 5, 6, 7, 8, {}}, 112, "CR250-0042");
    EXPECT_EQ(mc->getCorrelationInfo(info), 0u);
    EXPECT_EQ(info.referenceSensorId.value, "112");
    EXPECT_EQ(info.referenceSensorSerial.value, "CR250-0042");
    EXPECT_EQ(info.correlationDate.value, "2024-05-06 07:08:00");
    EXPECT_TRUE(info.version.isSet && info.minorVersion.isSet);
    EXPECT_EQ(info.version.value, 1u);
    EXPECT_EQ(info.minorVersion.value, 0u);
    // The sensor is closed again: a second read opens it anew and reads the same.
    hg::CorrelationInfo again;
    EXPECT_EQ(mc->getCorrelationInfo(again), 0u);
    EXPECT_EQ(again.referenceSensorSerial.value, "CR250-0042");
}

TEST_F(SimMonitorControlTest, CorrelationWithoutASensor) {
    load("agent-settings", "SelfCalibrationSelfV5");
    hg::CorrelationInfo info = Filled();
    EXPECT_EQ(mc->getCorrelationInfo(info), 0x80000000u);
    EXPECT_FALSE(info.referenceSensorId.isSet) << "overwritten with an empty record";
    EXPECT_FALSE(info.correlationDate.isSet);
    EXPECT_EQ(mc->setColorSensorDataIndex(nullptr, true), 0x80000000u);

    // The oldest generation keeps no correlation: nothing is asked and nothing is touched.
    load("za114", "SelfCalibrationG5");
    info = Filled();
    EXPECT_EQ(mc->getCorrelationInfo(info), 0x80000007u);
    EXPECT_EQ(info.referenceSensorId.value, "999");
    EXPECT_EQ(m->transcriptText(), "");
}

}  // namespace

namespace {

// When the sensor refuses the table choice, the second data index is written instead, with the
// correction index 1 only under brightness priority.
TEST_F(SimMonitorControlTest, SecondFormOfTheTableChoice) {
    struct Case {
        const char* what;
        const char* model;
        const char* written;  // the data index and correction index, little-endian
    } cases[] = {
        {"brightness priority", "agent-settings-sensor", "01 00 01 00"},
        {"uniformity priority", R"({"extends": "agent-settings-sensor", "items":
            [{"code": "0xff010069", "bits": 8, "min": 0, "max": 1, "value": 0}]})", "01 00 00 00"},
        {"no priority setting", R"({"extends": "agent-settings-sensor", "items":
            [{"code": "0xff010069", "remove": true}]})", "01 00 00 00"},
    };
    const oxsim::ItemCode correction = oxsim::codeOrRaw(0xFF14, 145);
    const oxsim::ItemCode second = oxsim::codeOrRaw(0xFF14, 1);
    for (const Case& c : cases) {
        oxsim::Monitor& monitor = load(c.model, "SelfCalibrationSelfV5");
        void* hid = nullptr;
        ASSERT_EQ(OxCtrlGetHIDHandle(monitor.serial().c_str(), monitor.product().c_str(), &hid), 0u);
        void* md = nullptr;
        ASSERT_EQ(MDOpenWithHIDHandle(hid, &md), 0u);
        monitor.inject({correction, oxsim::Outcome::Refused, -1, -1, oxsim::Direction::Set});
        monitor.clearTranscript();
        EXPECT_EQ(mc->setColorSensorDataIndex(MDGetHIDHandle(md), false), 0u) << c.what;
        EXPECT_EQ(monitor.sets(second), 1u) << c.what;
        const oxsim::Bytes data = monitor.bytes(second);
        char text[16];
        std::snprintf(text, sizeof text, "%02x %02x %02x %02x", data[data.size() - 4],
                      data[data.size() - 3], data[data.size() - 2], data[data.size() - 1]);
        EXPECT_EQ(std::string(text), c.written) << c.what;
        monitor.clearInjections();
        MDClose(&md);
    }
}

}  // namespace
