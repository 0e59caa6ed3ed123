// The USB sensor driver over our lumscout, the real HID transport and a simulated sensor on
// the bus: the driver's calls reach the sensor's items. One process.
#include <cstring>

#include "meterbay.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("reallumscout");

// Builds an item on page 0xFF40, the page that the handler and the value checks below address too.
usbsim::Item item(uint16_t usage, uint16_t count) {
    usbsim::Item i;
    i.page = 0xFF40;
    i.usage = usage;
    i.count = count;
    return i;
}

TEST(RealLumscout, OpenMeasureLightAndCalibrationSet) {
    ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
    auto sensor = usbsim::makeMonitor(usbsim::MonitorModel::Model::Plain, "TZ200042", "TZ2");
    // Pairs of usage and count. Usage 3 has 12 because its reading is three 4-byte floats; usages
    // 1 and 2 have the 3 and 2 bytes that the checks below compare.
    for (auto [usage, count] : {std::pair<int, int>{1, 3}, {2, 2}, {3, 12}, {4, 12}, {5, 5}, {6, 48}})
        sensor->addItem(item(static_cast<uint16_t>(usage), static_cast<uint16_t>(count)));
    usbsim::ItemHandler measure;
    // Accepts the write and stores nothing, since the reading below is fixed.
    measure.write = [](usbsim::MonitorModel&, usbsim::Item&, const usbsim::Bytes&) {
        return usbsim::status::kDone;
    };
    measure.read = [](usbsim::MonitorModel&, usbsim::Item&) {
        // The sum is 100, so the x expected below is 30 / 100 = 0.3, and Y is 40.
        const float v[3] = {30, 40, 30};
        usbsim::Bytes b(12);
        std::memcpy(b.data(), v, sizeof v);
        return b;
    };
    sensor->setHandler(0xFF40, 3, measure);
    // Differs from the {1, 5, 0} expected later in all three bytes, so no starting byte can pass
    // for a written one.
    sensor->setValue(0xFF40, 1, {0, 3, 1});
    // The sensor has to be on the bus before MDOpen looks for it.
    usbsim::load({usbsim::monitorDevice(scenario::kMaker, 0x8000, sensor)});

    void* h = nullptr;
    ASSERT_EQ(MDOpen(19, &h), 0u);
    EXPECT_TRUE(scenario::openedFrom(kDir, "liblumscout_x64.so"));
    EXPECT_STREQ(MDGetName(h), "TZ2");
    EXPECT_STREQ(MDGetSerialNumber(h), "TZ200042");
    colour c{};
    ASSERT_EQ(MDMeasureXYZ(h, &c), 0u);
    EXPECT_EQ(c.Y, 40);
    EXPECT_DOUBLE_EQ(c.x, 0.3);
    ASSERT_EQ(MDSetExteriorLightingState(h, 1), 0u);
    ASSERT_EQ(MDSetExteriorLightEnabled(h, 0, 5), 0u);
    EXPECT_EQ(sensor->value(0xFF40, 1), (usbsim::Bytes{1, 5, 0}));
    // The set chosen here also decides where the description further down goes, so this call must
    // stay ahead of MDSetParameterDescription.
    ASSERT_EQ(MDSetDeviceOptionValue(h, "OPT_CALIBRATIONSET", 7), 0u);
    EXPECT_EQ(sensor->value(0xFF40, 2), (usbsim::Bytes{7, 0}));
    long set = 0;
    ASSERT_EQ(MDGetDeviceOptionValue(h, "OPT_CALIBRATIONSET", &set), 0u);
    EXPECT_EQ(set, 7);
    // Zeroed first, so that members not assigned below hold no stray values.
    MDParameterDescription d{};
    d.id = 2026;
    d.value = 12;
    std::strcpy(d.text, "CA410");
    ASSERT_EQ(MDSetParameterDescription(h, d), 0u);
    EXPECT_EQ(sensor->value(0xFF40, 5), (usbsim::Bytes{0, 7, 0, 0, 0}));  // page 0, set 7
    // Starts zeroed, so the 2026, 12 and "CA410" checked below must have come back through the
    // read.
    MDParameterDescription back{};
    ASSERT_EQ(MDGetParameterDescription(h, &back), 0u);
    EXPECT_EQ(back.id, 2026);
    EXPECT_EQ(back.value, 12);
    EXPECT_STREQ(back.text, "CA410");
    EXPECT_EQ(MDClose(&h), 0u);
}

}  // namespace
