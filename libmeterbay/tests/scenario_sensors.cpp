// The built-in sensor drivers through the MD* interface: the scripted sensor interface, the real
// monitor control library, our SNX2Helper and readingfix, and the real HID transport over
// simulated monitors that carry the items the drivers read themselves. One process.
// (The monitor lock around the drivers' operations is looked at over the real sensor stack, in
// scenario_realsensors.cpp; the cases here need sensor data tables, readings and failures the
// simulated monitor's sensor does not model yet.)
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "DllModule.h"
#include "MDQORAColorSensor.h"
#include "meterbay.h"
#include "scenario_support.h"

namespace {

const std::string kDir = scenario::folder("scripted");
template <typename Fn>
Fn sense(const char* name) {
    return scenario::function<Fn>(kDir, "libpanelsense_x64.so", name);
}

struct Sensor {
    void (*reset)() = sense<void (*)()>("standin_panelsense_reset");
    void (*answer)(int) = sense<void (*)(int)>("standin_panelsense_answer");
    void (*fail)(const char*, uint32_t, int) = sense<void (*)(const char*, uint32_t, int)>("standin_panelsense_fail");
    const char* (*calls)() = sense<const char* (*)()>("standin_panelsense_calls");
    void (*clearCalls)() = sense<void (*)()>("standin_panelsense_clear_calls");
    void (*status)(int32_t) = sense<void (*)(int32_t)>("standin_panelsense_status");
    int (*selected)() = sense<int (*)()>("standin_panelsense_selected");
    int (*secondary)() = sense<int (*)()>("standin_panelsense_secondary");
    void (*matrixForms)(int, int) = sense<void (*)(int, int)>("standin_panelsense_matrix_forms");
    void (*seedTable)(int, double) = sense<void (*)(int, double)>("standin_panelsense_seed_table");
    void (*seedConversion)(int, double) = sense<void (*)(int, double)>("standin_panelsense_seed_conversion");
    int (*conversionEqual)() = sense<int (*)()>("standin_panelsense_conversion_equal");
    double (*userValue)(int, int) = sense<double (*)(int, int)>("standin_panelsense_user_value");
    const char* (*description)(uint32_t*, uint16_t*) =
        sense<const char* (*)(uint32_t*, uint16_t*)>("standin_panelsense_description");
};

// What the monitors answer on the items the drivers read themselves.
struct MonitorItems {
    usbsim::Bytes uniformityRequest;  // the last write to 0xFF14/176
    usbsim::Bytes factor = {0x00, 0x00, 0x80, 0x3F};  // bytes 5 to 8 of its answer
};
MonitorItems g_items;
std::vector<int> g_devices;

usbsim::Item item(uint16_t page, uint16_t usage, uint16_t count, usbsim::Bytes value = {}) {
    usbsim::Item i;
    i.page = page;
    i.usage = usage;
    i.count = count;
    i.value = std::move(value);
    return i;
}

// Monitor 12345678 has the uniformity item, data-table selector 1 and a capability block;
// monitor 87654321 has the file items of "MON574" instead.
void plugMonitors() {
    using namespace usbsim;
    auto direct = makeMonitor(MonitorModel::Model::Plain, "12345678", "CG2700X");
    direct->addItem(item(0xFF01, 105, 1, {1}));
    direct->addItem(item(0xFF00, 206, 7, {0x05, 0x01, 0x07, 0x03, 0x02, 0x34, 0x12}));
    direct->addItem(item(0xFF14, 176, 9));
    ItemHandler uniformity;
    uniformity.write = [](MonitorModel&, Item&, const Bytes& data) {
        g_items.uniformityRequest = data;
        return status::kDone;
    };
    uniformity.read = [](MonitorModel&, Item&) {
        Bytes answer(9, 0);
        std::copy(g_items.factor.begin(), g_items.factor.end(), answer.begin() + 5);
        return answer;
    };
    direct->setHandler(0xFF14, 176, uniformity);
    auto file = makeMonitor(MonitorModel::Model::Plain, "87654321", "CS2400S");
    file->addItem(item(0xFF02, 194, 10));
    file->addItem(item(0xFF02, 195, 16));
    file->addItem(item(0xFF02, 196, 128));
    g_devices = load({monitorDevice(scenario::kMaker, 0x4001, direct), monitorDevice(scenario::kMaker, 0x4002, file)});
}

// The file "MON574" with a slope of d (29 fraction bits); an empty file when empty.
void putFile(int32_t slope, bool empty) {
    auto m = usbsim::monitor(g_devices.at(1));
    usbsim::Bytes info(16, 0);
    std::memcpy(info.data(), "MON574", 6);
    if (!empty)
        info[12] = 128;
    m->setValue(0xFF02, 195, info);
    usbsim::Bytes block(128, 0);
    for (int i = 0; i < 4; ++i)
        block[i] = static_cast<uint8_t>(static_cast<uint32_t>(slope) >> (8 * i));
    m->setValue(0xFF02, 196, block);
}

// Whether any of the calls wrote the sensor's data tables or description.
bool wroteTables(const std::vector<std::string>& calls) {
    for (const auto& c : calls)
        for (const char* write : {"SNX2H_SetColorSensorCalibData", "SNX2H_SetColorSensorCorrectionData",
                                  "SNX2H_SetLuminanceLevelCorrectionParams",
                                  "SNX2H_SetCriterionSensorDescription"})
            if (c.rfind(write, 0) == 0)
                return true;
    return false;
}

std::vector<std::string> lines(const char* text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

class Sensors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/meterbay_catalogue_XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        catalogue_ = pattern;
        setenv("READINGFIX_CATALOGUE", catalogue_.c_str(), 1);
        ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
        plugMonitors();
        monitors_ = scenario::findMonitors(kDir);
        // Both monitors are known to the (real) monitor control library.
        auto add = scenario::function<uint32_t (*)(void*, char*, char*)>(kDir, "liboxc_x64.so",
                                                                         "OxCtrlAddMonitorInstance");
        ASSERT_NE(add, nullptr);
        for (void* hid : {monitors_.registered, monitors_.identityOnly}) {
            char serial[9] = {};
            char product[17] = {};
            ASSERT_EQ(add(hid, serial, product), 0u);
        }
    }
    static void TearDownTestSuite() { std::remove(catalogue_.c_str()); }
    void SetUp() override {
        ASSERT_NE(sense_.reset, nullptr);
        ASSERT_NE(monitors_.registered, nullptr);
        ASSERT_NE(monitors_.identityOnly, nullptr);
        sense_.reset();
        MDSetThreadUnsafeOption(0);
        g_items = MonitorItems();
        writeCatalogue("");
    }
    static void writeCatalogue(const std::string& text) {
        FILE* f = std::fopen(catalogue_.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    void* open(int kind, void* hid = nullptr) {
        sense_.answer(kind);
        void* h = nullptr;
        EXPECT_EQ(MDOpenWithHIDHandle(hid ? hid : monitors_.registered, &h), 0u);
        sense_.clearCalls();
        return h;
    }
    std::vector<std::string> calls() { return lines(sense_.calls()); }

    Sensor sense_;
    static scenario::Monitors monitors_;
    static std::string catalogue_;
};
scenario::Monitors Sensors::monitors_;
std::string Sensors::catalogue_;

// ---- Kinds and their answers ----------------------------------------------------------------

// Status words the simulated sensor does not report (arm in and out and a failed read are
// looked at over the real sensor stack, scenario_realsensors.cpp).
TEST_F(Sensors, PositionFromTheSensorStatus) {
    struct Case {
        int32_t status;
        OxError rc;
        MDSensorPosition position;
    };
    const Case cases[] = {{2, 0x80000000u, 9}, {0xFFFF, 0x80000000u, 9}};
    void* h = open(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        sense_.status(c.status);
        MDSensorPosition position = 9;
        EXPECT_EQ(MDGetSensorPosition(h, &position), c.rc);
        EXPECT_EQ(position, c.position);
    }
    MDClose(&h);
}

// Which sensor-library calls move the arm (the plain or the timed ones); that sensors without
// arm answer 0x80000007 and reach nothing is looked at over the real sensor stack.
TEST_F(Sensors, ArmMovementsByKind) {
    struct Case {
        int kind;
        OxError rc;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, 0, {"SNX2H_ColorSensorOpen", "SNX2H_ColorSensorClose"}},
        {9, 0, {"SNX2H_ColorSensorOpen", "SNX2H_ColorSensorClose"}},
        {7, 0, {"SNX2H_ColorSensorOpenWithSpecifiedTimeout 10000",
                "SNX2H_ColorSensorCloseWithSpecifiedTimeout 10000"}},
        {8, 0, {"SNX2H_ColorSensorOpenWithSpecifiedTimeout 10000",
                "SNX2H_ColorSensorCloseWithSpecifiedTimeout 10000"}},
        {11, 0, {"SNX2H_ColorSensorOpen", "SNX2H_ColorSensorClose"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        sense_.reset();
        void* h = open(c.kind);
        EXPECT_EQ(MDTakeOutArm(h), c.rc);
        EXPECT_EQ(MDTakeInArm(h), c.rc);
        EXPECT_EQ(calls(), c.calls);
        MDClose(&h);
    }
}

// ---- Correlation data -----------------------------------------------------------------------

TEST_F(Sensors, CopyOutAndWriteBackRoundTrip) {
    writeCatalogue("correlationid 301 77 CA410 CG2700X 12 34\n");
    sense_.seedTable(3, 1000);
    sense_.matrixForms(1, 0);
    void* h = open(0);
    MDCorrelationData* data = nullptr;
    ASSERT_EQ(MDCopyCurrentCorrelationData(h, &data), 0u);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data.calibrationA, 1000);
    EXPECT_EQ(data->data.calibrationTable1[0], 1002);
    EXPECT_EQ(data->correlationMatrix[1][0], 1);  // the identity in rows 1 to 3
    EXPECT_EQ(data->correlationMatrix[2][1], 1);
    EXPECT_EQ(data->correlationMatrix[0][0], 0);

    // Change every part, write it back, copy it out again.
    MDCorrelationData changed = *data;
    changed.data.calibrationTable1[5] = -1.25;
    changed.data.correctionTable1[53] = 9.5;
    changed.data.luminanceLevelFactor = 1.5;
    changed.data.luminanceLevel = 1023;
    changed.correlationMatrix[1][2] = 0.25;  // matrix row 2, column 0
    changed.description.id = 77;
    std::strcpy(changed.description.text, "CA410");
    changed.description.value = 2026;  // year
    changed.description.bytes[0] = 12;
    ASSERT_EQ(MDSetCorrelationData(h, &changed, nullptr), 0u);
    unsigned long id = 0, matrix = 0;
    MDParameterDescription desc{};
    EXPECT_EQ(MDGetCurrentCorrelationDataDescAndID(h, &desc, &id, &matrix), 0u);
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(matrix, 34u);
    EXPECT_EQ(desc.value, 77);
    EXPECT_EQ(desc.id, 2026);
    EXPECT_STREQ(desc.text, "CA410");
    auto* me = static_cast<MDMeterbay*>(h);
    EXPECT_EQ(me->currentCorrelationCorrectionID(), 12u);

    MDCorrelationData* again = nullptr;
    ASSERT_EQ(MDCopyCurrentCorrelationData(h, &again), 0u);
    EXPECT_EQ(std::memcmp(&again->data, &changed.data, sizeof changed.data), 0);
    EXPECT_EQ(std::memcmp(again->correlationMatrix, changed.correlationMatrix,
                          sizeof changed.correlationMatrix), 0);
    EXPECT_EQ(again->description.id, 77);
    EXPECT_STREQ(again->description.text, "CA410");
    EXPECT_EQ(sense_.selected(), 3);  // the user table stays selected
    MDCorrelationDataRelease(data);
    MDCorrelationDataRelease(again);

    // Only the description can be read: still a record, with the failed parts zero.
    sense_.fail("SNX2H_SetColorSensorDataIndex", 0x80000000u, -1);
    sense_.fail("SNX2H_GetXYZCorrectionMatrix", 0x80000000u, -1);
    ASSERT_EQ(MDCopyCurrentCorrelationData(h, &data), 0u);
    EXPECT_EQ(data->data.calibrationA, 0);
    EXPECT_EQ(data->correlationMatrix[1][2], 0);
    EXPECT_EQ(data->description.id, 77);
    MDCorrelationDataRelease(data);
    sense_.fail("SNX2H_GetCriterionSensorDescription", 0x80000000u, -1);
    data = nullptr;
    EXPECT_EQ(MDCopyCurrentCorrelationData(h, &data), 0x80000000u);
    EXPECT_EQ(data, nullptr);
    MDClose(&h);
}

TEST_F(Sensors, FactoryDataByTheMonitorsSelectorAndRelease) {
    struct Case {
        void* hid;
        int factoryTable;
    };
    const Case cases[] = {{monitors_.registered, 1}, {monitors_.identityOnly, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factoryTable);
        sense_.reset();
        sense_.seedTable(0, 100);
        sense_.seedTable(1, 200);
        void* h = open(0, c.hid);
        ASSERT_EQ(MDApplyCorrelationCorrection(h, 0), 0u);
        EXPECT_EQ(sense_.userValue(0, 0), c.factoryTable == 1 ? 202 : 102);
        EXPECT_EQ(sense_.selected(), 3);
        uint32_t id = 9;
        EXPECT_STREQ(sense_.description(&id, nullptr), "");
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(MDReleaseCorrelationCorrection(h), 0u);
        EXPECT_EQ(static_cast<MDMeterbay*>(h)->currentCorrelationCorrectionID(), 0u);
        MDClose(&h);
    }
    // An unknown correlation: readingfix's code, nothing written.
    void* h = open(0);
    EXPECT_EQ(MDApplyCorrelationCorrection(h, 5), 0x8000000bu);
    EXPECT_FALSE(wroteTables(calls()));
    // A write that fails part-way stops there.
    writeCatalogue("correlation 5 301 - 77 REF - - 0\n");
    sense_.fail("SNX2H_SetColorSensorCorrectionData", 0x80000001u, 1);
    sense_.clearCalls();
    EXPECT_EQ(MDApplyCorrelationCorrection(h, 5), 0x80000001u);
    EXPECT_EQ(calls().back(), "SNX2H_SetColorSensorCorrectionData");
    MDClose(&h);
}

TEST_F(Sensors, NeutralCorrectionTable) {
    sense_.seedTable(3, 1);
    void* h = open(0);
    ASSERT_EQ(MDClear9PointsCorrelationCorrection(h), 0u);
    for (int half = 0; half < 2; ++half)
        for (int t = 0; t < 9; ++t)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(sense_.userValue(1, half * 27 + t * 3 + k), t < 8 ? 1.0 : 0.0);
    EXPECT_EQ(sense_.userValue(0, 0), 3);  // the calibration record is left
    sense_.fail("SNX2H_SendColorSensorCorrectionData", 0x8000000cu, 1);
    EXPECT_EQ(MDClear9PointsCorrelationCorrection(h), 0x8000000cu);
    MDClose(&h);
    void* mock = nullptr;
    MDOpen(299, &mock);
    EXPECT_EQ(MDClear9PointsCorrelationCorrection(mock), 0x80000001u);
    MDClose(&mock);
}

TEST_F(Sensors, RecalculationWithTheMonitorsUniformityFactor) {
    // Factory table 1 (selector 1): white reference (95, 100, 108) in triple 0.
    sense_.seedTable(1, 0);
    void* h = open(0);
    MDCorrelationData* before = nullptr;
    ASSERT_EQ(MDApplyCorrelationCorrection(h, 0), 0u);
    ASSERT_EQ(MDCopyCurrentCorrelationData(h, &before), 0u);
    const double white[3] = {before->data.calibrationTable2[0], before->data.calibrationTable2[1],
                             before->data.calibrationTable2[2]};
    colour measured{};
    measured.X = white[0] * 2;
    measured.Y = 119.6;
    measured.Z = white[2];
    struct Case {
        usbsim::Bytes factor;
        OxError rc;
        double k;  // applied to value 15 (X row) on top of the white-point gain 2
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x80, 0x3F}, 0, 1.0},
        {{0x00, 0x00, 0x00, 0x00}, 0, 1.0},          // 0: left as recalculated
        {{0x00, 0x00, 0xC0, 0x3F}, 0, 1.5},
        {{0x00, 0x00, 0x80, 0x7F}, 0x80000000u, 0},  // exponent 255: refused, nothing written
        {{0x00, 0x00, 0x80, 0xBF}, 0x80000000u, 0},  // negative
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.factor));
        ASSERT_EQ(MDApplyCorrelationCorrection(h, 0), 0u);  // the factory data again
        g_items.factor = c.factor;
        sense_.clearCalls();
        EXPECT_EQ(MDApplyCorrelationCorrectionWithRecalcLuminanceLevelCorrection(h, 0, measured), c.rc);
        EXPECT_EQ(g_items.uniformityRequest,
                  (usbsim::Bytes{0, 0, 0, 0xB0, 0x04, 0, 0, 0, 0}));  // 119.6 as 1200
        if (c.rc) {
            EXPECT_FALSE(wroteTables(calls()));
            continue;
        }
        EXPECT_DOUBLE_EQ(sense_.userValue(0, 15), before->data.calibrationTable1[15] * 2 * c.k);
        EXPECT_DOUBLE_EQ(sense_.userValue(0, 0), before->data.calibrationTable1[0]);
    }
    MDCorrelationDataRelease(before);

    // The same through a whole data set written with a measured colour: the description is
    // emptied and the IDs reset.
    MDCorrelationData data{};
    data.data.calibrationTable2[0] = 1;
    data.data.calibrationTable2[1] = 1;
    data.data.calibrationTable2[2] = 1;
    data.data.calibrationTable1[3] = 1;
    data.description.id = 5;
    std::strcpy(data.description.text, "gone");
    g_items.factor = {0x00, 0x00, 0x80, 0x3F};
    measured.X = 3;
    ASSERT_EQ(MDSetCorrelationData(h, &data, &measured), 0u);
    EXPECT_EQ(sense_.userValue(0, 3), 3);
    uint32_t id = 9;
    EXPECT_STREQ(sense_.description(&id, nullptr), "");
    EXPECT_EQ(id, 0u);
    MDClose(&h);
}

TEST_F(Sensors, UniformityFactorFromTheMonitorFile) {
    struct Case {
        int32_t slope;
        bool empty;
        double luminance;
        double k;
    };
    const double target = 120;
    const Case cases[] = {
        {1 << 29, false, 120, 1.0},         // at the target brightness: 1
        {1 << 26, false, 128, 2.0},         // 1 + 0.125 x 8
        {1 << 26, true, 128, 0.0},          // empty file: no factor
        {0, false, 128, 0.0},               // no slope
        {-(1 << 29), false, 125, -1},       // 1 - 5: no usable factor
    };
    void* h = open(0, monitors_.identityOnly);
    auto* driver = static_cast<MDQORAColorSensor*>(static_cast<MDMeterbay*>(h));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slope);
        putFile(c.slope, c.empty);
        if (c.k < 0) {
            EXPECT_THROW(driver->getJRVCorrectionParam(target, c.luminance), OxError);
            continue;
        }
        EXPECT_DOUBLE_EQ(driver->getJRVCorrectionParam(target, c.luminance), c.k);
    }
    MDClose(&h);
}

TEST_F(Sensors, ReferenceInformationFromTheMonitor) {
    void* h = open(0);
    auto* driver = static_cast<MDMeterbay*>(h);
    MDCorrelationData d{};
    d.description.id = 42;
    ASSERT_EQ(MDSetCorrelationData(h, &d, nullptr), 0u);
    MDDeviceID reference = 0;
    std::string product;
    unsigned short code = 0;
    EXPECT_EQ(driver->doGetCorrelationRefCorrectionInfo(&reference, &product, &code), 0u);
    EXPECT_EQ(reference, 42);
    EXPECT_EQ(product, "CG2700X");  // trailing zero bytes dropped
    EXPECT_EQ(code, 0x1234);
    MDClose(&h);
}

// ---- The V3 front sensor --------------------------------------------------------------------

TEST_F(Sensors, V3ConversionParameters) {
    writeCatalogue("correlation 8 304 - 301 " + std::string(32, 'N') + " - - 0\n");
    sense_.seedConversion(0, 1);
    sense_.seedConversion(1, 5000);
    void* h = open(11);
    ASSERT_EQ(MDApplyCorrelationCorrection(h, 0), 0u);
    EXPECT_TRUE(sense_.conversionEqual());
    EXPECT_EQ(sense_.secondary(), 1);  // the user data stay selected
    sense_.seedConversion(1, 5000);
    ASSERT_EQ(MDReleaseCorrelationCorrection(h), 0u);
    EXPECT_TRUE(sense_.conversionEqual());

    // A known correlation: readingfix's (zero) parameters, the name cut to 31 characters.
    uint32_t id = 0;
    ASSERT_EQ(MDApplyCorrelationCorrection(h, 8), 0u);
    EXPECT_EQ(std::string(sense_.description(&id, nullptr)), std::string(31, 'N'));
    EXPECT_EQ(id, 301u);
    EXPECT_FALSE(sense_.conversionEqual());
    sense_.clearCalls();
    EXPECT_EQ(MDApplyCorrelationCorrection(h, 9), 0x8000000bu);
    EXPECT_TRUE(calls().empty());
    sense_.fail("SNX2H_SetCriterionSensorDescription", 0x80000001u, 1);
    EXPECT_EQ(MDApplyCorrelationCorrection(h, 0), 0x80000001u);  // thrown like every step
    MDClose(&h);
}

}  // namespace
