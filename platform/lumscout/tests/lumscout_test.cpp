// Our lumscout over the real HID transport and a simulated TZ2 sensor.
#include <gtest/gtest.h>

#include <cstring>

#include <libpanelio.h>

#include "lumscout.h"
#include "usbsim/usbsim.h"

namespace {

// Builds an item on the vendor page that lumscout.cpp uses; count is its payload length in bytes.
usbsim::Item item(uint16_t usage, uint16_t count) {
    usbsim::Item i;
    i.page = 0xFF40;
    i.usage = usage;
    i.count = count;
    return i;
}

// Packs three floats in host byte order, which on a little-endian host is the order the library
// decodes.
usbsim::Bytes singles(float x, float y, float z) {
    usbsim::Bytes b(12);
    const float v[3] = {x, y, z};
    std::memcpy(b.data(), v, sizeof v);
    return b;
}

// Each test starts with one simulated sensor and one ordinary monitor loaded, and an open handle
// to the sensor in sensor_.
class Lumscout : public ::testing::Test {
protected:
    void SetUp() override {
        auto sensor = usbsim::makeMonitor(usbsim::MonitorModel::Model::Plain, "TZ200007", "TZ2");
        // Pairs of usage and byte count, matching the buffer sizes the library passes for each
        // item.
        for (auto [usage, count] : {std::pair<int, int>{1, 3}, {2, 2}, {3, 12}, {4, 12}, {5, 5}, {6, 48}})
            sensor->addItem(item(static_cast<uint16_t>(usage), static_cast<uint16_t>(count)));
        // A measurement item takes its start byte and answers with the reading.
        auto reading = [this](usbsim::Bytes answer) {
            usbsim::ItemHandler h;
            h.write = [this](usbsim::MonitorModel&, usbsim::Item&, const usbsim::Bytes& data) {
                // A write counts as a start unless it is twelve zero bytes, so a library that read
                // without starting would leave the counter behind.
                started_ += data == usbsim::Bytes(12, 0) ? 0 : 1;
                return usbsim::status::kDone;
            };
            // answer is captured by value because the handler outlives the call that built it.
            h.read = [answer](usbsim::MonitorModel&, usbsim::Item&) { return answer; };
            return h;
        };
        sensor->setHandler(0xFF40, 3, reading(singles(30, 40, 30)));
        // Three little-endian integers: 1, 2 and 256. The last has its 1 in the second byte, so a
        // wrong byte order would show.
        sensor->setHandler(0xFF40, 4, reading({1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0}));
        // Kept so that a test can look at the bytes the device ended up with.
        model_ = sensor;
        // The simulated devices must be in place before LUMSCOUTFind searches for them. Product
        // 0x8000 is the one LUMSCOUTGetModelID recognises.
        usbsim::load({usbsim::monitorDevice(0x32A8, 0x8000, sensor),
                      usbsim::monitorDevice(0x32A8, 0x4001,
                                            usbsim::makeMonitor(usbsim::MonitorModel::Model::Plain,
                                                                "12345678", "CG2700X"))});
        ASSERT_EQ(LUMSCOUTFind(), 1);  // the monitor is not a sensor
        sensor_ = LUMSCOUTGetSensor(0);
        ASSERT_NE(sensor_, nullptr);
    }
    void TearDown() override {
        // The handle goes before the library's sensor list is released.
        EXPECT_EQ(LUMSCOUTReleaseSensor(sensor_), 0);
        LUMSCOUTRelease();
    }
    std::shared_ptr<usbsim::MonitorModel> model_;
    LUMSCOUTSensor* sensor_ = nullptr;
    int started_ = 0;
};

TEST_F(Lumscout, IdentityAndMeasurements) {
    EXPECT_EQ(LUMSCOUTGetModelID(sensor_), LUMSCOUT_MODEL_TZ2);
    char name[33];
    char serial[9];
    // Filled with a non-zero byte, so the comparison passes only if the library writes the
    // terminator itself.
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(LUMSCOUTGetModelName(sensor_, name), 0);
    EXPECT_STREQ(name, "TZ2");
    ASSERT_EQ(LUMSCOUTGetSerialNumber(sensor_, serial), 0);
    EXPECT_STREQ(serial, "TZ200007");
    colour c{};
    // A marker: the measurement must leave the fields outside X, Y and Z alone.
    c.R = 3;
    ASSERT_EQ(LUMSCOUTMeasureXYZ(sensor_, &c), 0);
    EXPECT_EQ(c.X, 30);
    EXPECT_EQ(c.Y, 40);
    EXPECT_EQ(c.R, 3);
    double raw[3] = {};
    ASSERT_EQ(LUMSCOUTMeasureRaw(sensor_, raw), 0);
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], 2);
    EXPECT_EQ(raw[2], 256);
    // One start for XYZ and one for Raw.
    EXPECT_EQ(started_, 2);  // each measurement was started
    EXPECT_EQ(LUMSCOUTMeasureXYZ(nullptr, &c), -1);
    EXPECT_EQ(LUMSCOUTGetModelID(nullptr), -1);
}

TEST_F(Lumscout, SettingsRoundTrip) {
    ASSERT_EQ(LUMSCOUTSetLEDSetting(sensor_, {1, 5, 1}), 0);
    LUMSCOUTLEDSetting led{};
    ASSERT_EQ(LUMSCOUTGetLEDSetting(sensor_, &led), 0);
    EXPECT_EQ(led.lightingState, 1u);
    EXPECT_EQ(led.value, 5u);
    EXPECT_EQ(led.enabled, 1u);
    // 6 is one above the accepted range of 1 to 5.
    EXPECT_LT(LUMSCOUTSetLEDSetting(sensor_, {1, 6, 1}), 0);

    ASSERT_EQ(LUMSCOUTSetCorrectionSetting(sensor_, 4, 2), 0);
    unsigned first = 0, second = 0;
    ASSERT_EQ(LUMSCOUTGetCorrectionSetting(sensor_, &first, &second), 0);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(second, 2u);

    ASSERT_EQ(LUMSCOUTSetParamPageAndIndex(sensor_, 0, 0x01020304), 0);
    // Checks the bytes on the device, not just the remembered selection: the page, then the index
    // low byte first.
    EXPECT_EQ(model_->value(0xFF40, 5), (usbsim::Bytes{0, 4, 3, 2, 1}));
    LUMSCOUTParamDesc d{};
    d.year = 2026;
    d.identifier = 77;
    std::memset(d.name, 'N', sizeof d.name);  // no terminator from the caller
    ASSERT_EQ(LUMSCOUTSetParamDesc(sensor_, d), 0);
    LUMSCOUTParamDesc back{};
    ASSERT_EQ(LUMSCOUTGetParamDesc(sensor_, &back), 0);
    EXPECT_EQ(back.year, 2026);
    EXPECT_EQ(back.identifier, 77u);
    // The library overwrites the last of the 33 bytes with a terminator, which leaves 32 letters.
    EXPECT_EQ(std::string(back.name), std::string(32, 'N'));
    // Pages other than 0 and 1 are refused.
    EXPECT_LT(LUMSCOUTSetParamPageAndIndex(sensor_, 2, 0), 0);
}

}  // namespace
