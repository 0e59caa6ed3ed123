// The command layer against the simulated sensor: the measurement state machine, the wire
// forms of numbers, identity records, illuminance and the firmware version text.
#include <cstring>

#include "fixture.h"
#include "sensor_pin.h"

namespace {

using namespace snx2test;

std::string pinText() {
    char t[8];
    // High byte first, as the expected transcripts show it. The value comes from monitorSensorPin,
    // so these tests still hold when the environment variable replaces the default.
    std::snprintf(t, sizeof t, "%02x %02x", snx2::monitorSensorPin() >> 8, snx2::monitorSensorPin() & 0xFF);
    return t;
}

// The measure text is pasted in as it stands, so it must be a complete JSON object; the result
// extends the sensor-zf104 description.
std::string withMeasure(const char* measure) {
    return std::string(R"({"extends": "sensor-zf104", "modules": [{"module": "sensor", "measure": )") +
           measure + "}]}";
}

TEST_F(SensorTest, MeasurementRunsBusyThenDoneAndReadsXYZ) {
    const int index = registerMonitor("sensor-zf104");
    ASSERT_EQ(SNX2C_StartColorMeasure(index, 0), 0u);
    // The last poll finds the sensor done and is not followed by a pause, so four reads cost three
    // waits: 100 + 3 x 100 = 400 ms.
    EXPECT_EQ(slept(), 100u + 3 * 100u);  // the pause after the set, three busy polls
    EXPECT_EQ(bus_.takeTranscript(),
              "S 0xff100065 " + pinText() + " 00 00\n"
              "G 0xff100065 00 00 fe ff\n"
              "G 0xff100065 00 00 fe ff\n"
              "G 0xff100065 00 00 fe ff\n"
              "G 0xff100065 00 00 00 00\n");
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(SNX2C_GetColorMeasureResult(index, &x, &y, &z), 0u);
    EXPECT_DOUBLE_EQ(x, 95.047);
    EXPECT_DOUBLE_EQ(y, 100.0);
    EXPECT_DOUBLE_EQ(z, 108.883);
}

TEST_F(SensorTest, MeasurementEndings) {
    struct Case {
        const char* measure;
        OxError expected;
        uint64_t sleptMs;
    } cases[] = {
        {R"({"busy": 1, "end": "warning"})", 0x80000020, 200},
        {R"({"end": "error"})", 0x80000000, 100},
        {R"({"end": "device-busy"})", 0x8000000c, 100},
        {R"({"end": "never"})", 0x80000013, 100 + 1800 * 100},
    };
    // The expected pauses follow from the polls: one busy answer adds 100 to the first 100 ms, an
    // error ends at the first poll, and a sensor that never finishes is given up after 1800 waits,
    // 180100 ms in all. slept() is a running count, hence the reset in each round.
    for (const auto& c : cases) {
        oxsim::Bus bus;
        bus.loadText(withMeasure(c.measure));
        ASSERT_EQ(deviceManage().AddHandle(listMonitor()), 0u);
        slept() = 0;
        EXPECT_EQ(SNX2C_StartColorMeasure(1000, 0), c.expected) << c.measure;
        EXPECT_EQ(slept(), c.sleptMs) << c.measure;
        // Both releases belong inside the loop: bus is destroyed at the end of the round, and the
        // next round counts on its monitor getting index 1000 again.
        deviceManage().DeleteAllHandle();
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

TEST_F(SensorTest, MeasurementModes) {
    const int index = registerMonitor("sensor-zf104");
    struct Case {
        bool zj106;
        int mode;
        OxError expected;
    } cases[] = {{false, 4096, 0x80000000}, {false, 5, 0x80000001}, {true, 2, 0x80000000},
                 {true, 4096, 0}};
    // Whether a mode is valid depends on the ZJ106 flag: 4096 is refused without it and accepted
    // with it, while 2 is refused with it. A refused mode has to be caught before anything reaches
    // the sensor, so its transcript must be empty.
    for (const auto& c : cases) {
        deviceManage().GetDevDevice(index)->SetZJ106(c.zj106);
        bus_.clearTranscript();
        EXPECT_EQ(SNX2C_StartColorMeasure(index, c.mode), c.expected) << c.mode;
        if (c.expected != 0) {
            EXPECT_EQ(bus_.takeTranscript(), "") << c.mode;
        }
    }
}

TEST_F(SensorTest, NumberWireForms) {
    struct Text {
        double value;
        const char* text;
    } texts[] = {{1.5, "1.500000000"}, {-1.5, "-1.50000000"}, {1234.56789, "1234.567890"},
                 {-0.5, "-0.50000000"}, {0.0, "0.000000000"}};
    for (const auto& t : texts) {
        char out[12];
        // The x fill makes a missing terminator visible. Eleven characters plus the terminator
        // fill out, and a minus sign costs a decimal: 1.5 gets nine, -1.5 gets eight.
        std::memset(out, 'x', sizeof out);
        doubleToStrN(11, out, t.value);
        EXPECT_STREQ(out, t.text);
    }
    // Three texts of 11 characters, two commas and a terminator: 33 + 2 + 1 = 36.
    char tri[36] = {};
    EXPECT_FALSE(DoubleToString_TriValue(nullptr, 1, 2, 3));
    ASSERT_TRUE(DoubleToString_TriValue(tri, 1.5, -0.5, 1234.56789));
    EXPECT_EQ(std::string(tri, 35), "1.500000000,-0.50000000,1234.567890");
    double a, b, c;
    ASSERT_TRUE(StringToDouble_TriValue(tri, &a, &b, &c));
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, -0.5);
    EXPECT_EQ(c, 1234.56789);

    // Hundredths and tenths values as the device receives them.
    const int index = registerMonitor("sensor-zf104");
    // 2.999 is split into 2 and 99.9 hundredths, which round to 100 (0x64) and are not carried
    // into the whole part. The gamma goes out in tenths, 2.2 as 22 (0x16).
    ASSERT_EQ(SNX2P_SetColorSensorThresholdForCorrection(index, 139, 2.999), 0u);
    ASSERT_EQ(SNX2P_SetColorSensorGammaForCorrectionData(index, 138, 2.2), 0u);
    EXPECT_EQ(bus_.takeTranscript(),
              "S 0xff14008b " + pinText() + " 02 00 64 00\n"
              "S 0xff14008a " + pinText() + " 16 00\n");
    double gamma = 0, threshold = 0;
    EXPECT_EQ(SNX2P_GetColorSensorGammaForCorrectionData(index, 138, &gamma), 0u);
    EXPECT_DOUBLE_EQ(gamma, 2.2);
    EXPECT_EQ(SNX2P_GetColorSensorThresholdForCorrection(index, 139, &threshold), 0u);
    EXPECT_DOUBLE_EQ(threshold, 3.0);  // 2 and 100 hundredths: no carry on the way out
    double coefficients[24];
    // Quarter steps from -1 to 4.75 are exact in binary, so the values read back can be compared
    // with EXPECT_EQ.
    for (int k = 0; k < 24; ++k) coefficients[k] = k * 0.25 - 1;
    ASSERT_EQ(SNX2P_SetColorSensorCalibData(index, 132, 120.25, 6500, 1, coefficients), 0u);
    const oxsim::Bytes sent = monitor_->bytes(code(0xFF14, 132));
    // After the two leading bytes come 120 and 25 hundredths as 16-bit words, then 6500 = 0x1964
    // low byte first, and the kind 1 as the character '2'.
    EXPECT_EQ(oxsim::Bytes(sent.begin() + 2, sent.begin() + 11),
              (oxsim::Bytes{120, 0, 25, 0, 0x64, 0x19, 0, 0, '2'}));
    double bright = 0, temp = 0, back[24] = {};
    int kind = -1;
    ASSERT_EQ(SNX2P_GetColorSensorCalibData(index, 132, &bright, &temp, &kind, back), 0u);
    EXPECT_EQ(bright, 120.25);
    EXPECT_EQ(temp, 6500);
    EXPECT_EQ(kind, 1);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(back[k], coefficients[k]);
    EXPECT_EQ(SNX2P_SetColorSensorDataCorrectDay(index, 131, 3001, 1, 1), 0x80000001u);
    EXPECT_EQ(SNX2P_SetColorSensorDataCorrectDay(index, 131, 2020, 13, 1), 0x80000001u);
    // A year below 1000 is padded with a blank, while month and day are padded with zeros.
    ASSERT_EQ(SNX2P_SetColorSensorDataCorrectDay(index, 131, 999, 2, 3), 0u);
    const oxsim::Bytes day = monitor_->bytes(code(0xFF14, 131));
    EXPECT_EQ(std::string(day.begin() + 2, day.end()), " 9990203");
    // Each part of a read date is its whole field; a date with a part that is not is refused
    // with every output untouched. A part never written (zero bytes, blanks) reads as 0.
    const struct {
        const char* text;  // eight characters
        OxError rc;
        int year, month, day;
    } dates[] = {
        {"20260214", 0, 2026, 2, 14},         {" 9990203", 0, 999, 2, 3},
        {"    0000", 0, 0, 0, 0},             {"2026 2 1", 0, 2026, 2, 1},
        {"20a60214", 0x80000000u, -1, -1, -1}, {"2026021x", 0x80000000u, -1, -1, -1},
        {"2 260214", 0x80000000u, -1, -1, -1}, {"0x260214", 0x80000000u, -1, -1, -1},
        {"20\r60214", 0x80000000u, -1, -1, -1},
    };
    for (const auto& d : dates) {
        SCOPED_TRACE(d.text);
        // Keeps the two bytes that lead the stored record and replaces the eight date characters
        // after them.
        oxsim::Bytes stored(day.begin(), day.begin() + 2);
        stored.insert(stored.end(), d.text, d.text + 8);
        monitor_->setBytes(code(0xFF14, 131), stored);
        int year = -1, month = -1, dayOfMonth = -1;
        EXPECT_EQ(SNX2P_GetColorSensorDataCorrectDay(index, 131, &year, &month, &dayOfMonth), d.rc);
        EXPECT_EQ(year, d.year);
        EXPECT_EQ(month, d.month);
        EXPECT_EQ(dayOfMonth, d.day);
    }
    oxsim::Bytes unwritten(day.begin(), day.begin() + 2);
    unwritten.resize(10, 0);
    monitor_->setBytes(code(0xFF14, 131), unwritten);
    int year = -1, month = -1, dayOfMonth = -1;
    EXPECT_EQ(SNX2P_GetColorSensorDataCorrectDay(index, 131, &year, &month, &dayOfMonth), 0u);
    EXPECT_EQ(year + month + dayOfMonth, 0);
}

TEST_F(SensorTest, SectionedCorrectionDataSelectsThroughTheUsageBefore) {
    const int index = registerMonitor("sensor-zf104");
    double data[54];
    for (int i = 0; i < 54; ++i) data[i] = i + 0.5;
    ASSERT_EQ(SNX2P_SetColorSensorCorrecttionDataNew(index, 142, data), 0u);
    int selects = 0;
    for (const auto& line : monitor_->transcript())
        if (line.code == code(0xFF14, 141)) {
            // The section number follows the two PIN bytes in the set's data. Using selects++ as
            // the expected value checks the order 0, 1, 2 as well as the count tested below.
            EXPECT_EQ(line.data.at(2), selects++);
        }
    EXPECT_EQ(selects, 3);
    EXPECT_EQ(SNX2P_SetColorSensorCorrecttionDataNew(index, 143, data), 0x80000001u);
}

TEST_F(SensorTest, IdentityRecordKeepsTheModelAtByteEightAndRefusesLongTexts) {
    const int index = registerMonitor("sensor-zf104");
    struct Case {
        const char* serial;
        const char* model;
        OxError expected;
        const char* record;  // written record, "" when nothing is written
    } cases[] = {
        {"AB12", nullptr, 0, "AB12    ZF104           "},
        {nullptr, "ZF104-SENSOR-X16", 0, "ZF104001ZF104-SENSOR-X16"},
        {"123456789", nullptr, 0x80000001, ""},
        {nullptr, "ZF104-SENSOR-X17!", 0x80000001, ""},
    };
    // A record is 8 characters of serial and 16 of model, padded with blanks. Changing one keeps
    // the other as it was read; the simulated sensor goes on answering with its original record,
    // which is why the second case still has ZF104001 after AB12 was written.
    for (const auto& c : cases) {
        bus_.clearTranscript();
        EXPECT_EQ(c.serial ? SNX2C_SetSerialNumber(index, c.serial) : SNX2C_SetModelName(index, c.model),
                  c.expected);
        std::string written;
        for (const auto& line : monitor_->transcript())
            if (line.direction == 'S' && line.code == oxsim::item::kIdentity)
                written.assign(line.data.begin(), line.data.end());
        EXPECT_EQ(written, c.record);
    }
    // A record that cannot be read is never rewritten.
    monitor_->inject({oxsim::item::kIdentity, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Get});
    bus_.clearTranscript();
    EXPECT_EQ(SNX2C_SetSerialNumber(index, "AB12"), 0x80000000u);
    EXPECT_EQ(monitor_->sets(oxsim::item::kIdentity), 0);
    char model[17] = {}, serial[9] = {};
    EXPECT_EQ(SNX2C_GetModelName(index, model), 0u);
    EXPECT_STREQ(model, "ZF104");
    EXPECT_EQ(SNX2C_GetSerialNumber(index, serial), 0u);
    EXPECT_STREQ(serial, "ZF104001");
}

TEST_F(SensorTest, IlluminanceAndItsNoReadingMarker) {
    const int index = registerMonitor("sensor-zf104");
    double lux = -1;
    EXPECT_EQ(SNX2C_GetFrontIlluminanceResultLux(index, &lux), 0u);
    EXPECT_DOUBLE_EQ(lux, 123.45);
    // Reset to -1 so that the 0.0 expected next has to come from the call: a missing reading gives
    // an error code and also sets the output to zero.
    lux = -1;
    EXPECT_EQ(SNX2C_GetUpperIlluminanceResultLux(index, &lux), 0x80000011u);
    EXPECT_EQ(lux, 0.0);
    EXPECT_EQ(SNX2C_GetUpperIlluminanceResultLux(index, nullptr), 0x80000000u);
}

TEST_F(SensorTest, FirmwareVersionTextIsReadWithinItsSixteenBytes) {
    const struct {
        const char* first;
        OxError rc;
        uint32_t value;
    } cases[] = {
        {"1.02030000000000099", 0, 10203},
        {"1.02 beta", 0x80000000u, 0},
        {"1.02\\r3", 0x80000000u, 0},  // JSON text: a carriage return
        {"0x1p3", 0x80000000u, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Item 210 on page 0xff00 is removed so that the version comes from the text; with the
        // item present, the next test gets the words 1 and 0x17. The text is scaled by 10000:
        // 1.0203 gives 10203 and 2.5 gives 25000.
        const int index = registerMonitor(
            std::string(R"({"extends": "sensor-zf104", "items": [{"page": "0xff00", "usage": 210, "remove": true}],
                "modules": [{"module": "sensor", "versionText": [")") +
            c.first + R"(", "2.5"]}]})");
        // The 7 is a marker that must still be in first when the text is refused.
        uint32_t first = 7, second = 7;
        EXPECT_EQ(SNX2C_GetFirmVersion(index, &first, &second), c.rc);
        EXPECT_EQ(first, c.rc == 0 ? c.value : 7u);
        if (c.rc == 0) {
            EXPECT_EQ(second, 25000u);
        }
        // The next case registers a monitor with another text, so this one has to be gone from the
        // library and the bus first.
        deviceManage().DeleteAllHandle();
        OxReleaseEx(OX_FAMILY_ALL);
        monitor_->unplug();
    }
}

TEST_F(SensorTest, FirmwareVersionWordsAndControlOfMonitors) {
    const int index = registerMonitor("sensor-zf104");
    uint32_t first = 0, second = 0;
    EXPECT_EQ(SNX2C_GetFirmVersion(index, &first, &second), 0u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 0x17u);
    uint16_t pin = 0;
    EXPECT_EQ(SNX2C_AquireControlPIN(index, &pin), 0u);  // monitors keep their fixed PIN
    EXPECT_EQ(pin, snx2::monitorSensorPin());
    // Index 5 belongs to no registered monitor, so the call fails instead of handing out the fixed
    // PIN.
    EXPECT_EQ(SNX2C_AquireControlPIN(5, &pin), 0x8000000au);
}

}  // namespace
