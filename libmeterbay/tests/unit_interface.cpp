// The exported interface over registry drivers: identifiers, opening and closing, the
// forwarding rule with its null-handle answers, options and the correlation record's text.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <new>
#include <stdexcept>

#include "DllModule.h"
#include "MDQORAColorSensor.h"
#include "Registry.h"
#include "fake_driver.h"
#include "meterbay.h"

namespace {

TEST(Interface, IdentifiersAndTheirNames) {
    // A null name means that the identifier has no entry in the name lookup. 299 is such a case
    // although it can be opened: its driver still gives "Mock" through MDGetName.
    const std::pair<MDDeviceID, const char*> names[] = {
        {1, "Eye-One"}, {11, "i1 Display Pro"}, {19, "TZ2 Sensor"}, {106, nullptr},
        {107, "PR655"}, {111, "CR-100"}, {299, nullptr}, {0, nullptr}, {116, "CA-410"},
        {301, "QORA Built-In Hover Sensor"}, {303, "QORA Integrated Front Sensor"},
        {305, "QORA Hover Sensor Version 2"}, {-1, nullptr},
    };
    for (const auto& n : names) {
        const char* got = MDGetNameFromDeviceID(n.first);
        if (n.second)
            EXPECT_STREQ(got, n.second) << n.first;
        else
            EXPECT_EQ(got, nullptr) << n.first;
    }
    EXPECT_EQ(MDVersion(), 0x02190400u);
}

TEST(Interface, OpeningByIdentifier) {
    struct Case {
        MDDeviceID id;
        OxError want;
        bool cleared;  // the handle variable is null afterwards
    };
    // The outcome falls into two groups: 0x80000007 leaves the caller's handle variable as it was,
    // while the other two codes set it to null.
    const Case cases[] = {
        {7, 0x80000007u, false}, {105, 0x80000007u, false}, {16, 0x80000007u, false},
        {17, 0x80000000u, true}, {301, 0x80000000u, true},  {15, 0x80000000u, true},
        {11, 0x80000010u, true},  // no SDK library in this process
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        int marker = 0;
        // Starting from a non-null address makes an untouched variable distinguishable from a
        // cleared one.
        void* h = &marker;
        EXPECT_EQ(MDOpen(c.id, &h), c.want);
        EXPECT_EQ(h == nullptr, c.cleared);
    }
    // The null result pointer is noticed first: identifier 7 gives 0x80000007 with a valid pointer
    // but 0x80000001 here.
    EXPECT_EQ(MDOpen(7, nullptr), 0x80000001u);

    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(MDOpen(299, &a), 0u);
    ASSERT_EQ(MDOpen(299, &b), 0u);
    // Opening twice yields the same driver object and not a second instance, so closing through
    // one handle also closes it for the other.
    EXPECT_EQ(a, b);
    EXPECT_STREQ(MDGetName(a), "Mock");
    EXPECT_EQ(MDGetDeviceID(a), 299);
    EXPECT_EQ(MDClose(&a), 0u);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(MDClose(&b), 0u);  // closed already: the driver's answer is not looked at
    // The close before this one set b to null, so this call gets the null-handle code.
    EXPECT_EQ(MDClose(&b), 0x80000001u);
    EXPECT_EQ(MDClose(nullptr), 0x80000001u);
}

TEST(Interface, ARegistryDriverThatFailsToOpenIsClosedAndCleared) {
    FakeDriver fake(930);
    // The registry is given the address of a local object, so the entry has to be taken out again
    // before the test returns.
    md::InstallRegistryDriver(930, &fake);
    // Opening includes a mode call on the driver, and its failure becomes the result of MDOpen.
    // The driver is then closed again and the handle is nulled, so the caller has nothing to
    // release.
    fake.modeResult = 0x80000004u;
    void* h = nullptr;
    EXPECT_EQ(MDOpen(930, &h), 0x80000004u);
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(fake.opened());
    fake.modeResult = 0;
    EXPECT_EQ(MDOpenWithOptions(930, &h, 1), 0u);
    EXPECT_EQ(fake.calls.back(), "open");  // bit 0 keeps the mode
    EXPECT_EQ(MDClose(&h), 0u);
    md::InstallRegistryDriver(930, nullptr);
}

TEST(Interface, NullHandlesGetTheirRowsAnswer) {
    colour c{};
    // The answer for a null handle differs by function and cannot be told from the return type:
    // these two say 1, the yes-or-no queries after them say 0.
    EXPECT_EQ(MDHasExteriorLight(nullptr), 1);
    EXPECT_EQ(MDSupportsMeasurementSpeed(nullptr), 1);
    EXPECT_EQ(MDHasArm(nullptr), 0);
    EXPECT_EQ(MDHasTargetMarker(nullptr), 0);
    EXPECT_EQ(MDHasMultipleSensorPosition(nullptr), 0);
    EXPECT_EQ(MDIsValidConnection(nullptr), 0);
    EXPECT_EQ(MDGetSerialNumber(nullptr), nullptr);
    EXPECT_EQ(MDGetProbeName(nullptr, 0), nullptr);
    EXPECT_EQ(MDGetExCorrectionCount(nullptr), 0u);
    EXPECT_EQ(MDGetHIDHandle(nullptr), nullptr);
    EXPECT_EQ(MDGetDeviceID(nullptr), 0);
    EXPECT_EQ(MDGetName(nullptr), nullptr);
    // The list is built before the loop starts, so the calls have already run when the first code
    // is compared. The casts choose between the two overloads of MDMeasureSpectralRadiance, for
    // which a bare nullptr would be ambiguous.
    for (OxError rc : {MDSetMode(nullptr, 0, 0), MDCalibrate(nullptr), MDMeasureXYZ(nullptr, &c),
                       MDMeasureXYZ2(nullptr, &c, &c), MDMeasureRaw(nullptr, nullptr),
                       MDTakeOutArm(nullptr), MDReleaseCorrection(nullptr),
                       MDApplyPlainCorrection(nullptr), MDGetExCorrectionIndex(nullptr, nullptr),
                       MDCopyCurrentCorrelationData(nullptr, nullptr),
                       MDCalcIFSTempCorrectParam(nullptr),
                       MDMeasureSpectralRadiance(nullptr, static_cast<MDSpectralRadianceData*>(nullptr)),
                       MDMeasureSpectralRadiance(nullptr, static_cast<double*>(nullptr)),
                       MDSpectralRadianceFixedData(nullptr, nullptr, nullptr, nullptr, nullptr)})
        EXPECT_EQ(rc, 0x80000001u);
    // This function answers 0x80000007 even without a handle, so it cannot join the list above.
    EXPECT_EQ(MDMeasureSpectralRadiance2(nullptr, nullptr, nullptr), 0x80000007u);
    EXPECT_EQ(MDOpenXRiteControlPanel(), 0x80000007u);
}

TEST(Interface, OperationsReachTheDriver) {
    FakeDriver fake(931);
    md::InstallRegistryDriver(931, &fake);
    void* h = nullptr;
    ASSERT_EQ(MDOpen(931, &h), 0u);
    // Two arguments reach the driver as three values: 0 and 1 are seen as 0, 0, 1, with the last
    // argument in the third place.
    EXPECT_EQ(MDSetMode(h, 0, 1), 0u);
    EXPECT_EQ(fake.modeSeen[0], 0);
    EXPECT_EQ(fake.modeSeen[1], 0);
    EXPECT_EQ(fake.modeSeen[2], 1);
    // The start value 7 is not the expected answer, so reading 0 afterwards shows that the call
    // wrote to the variable.
    MDSensorPosition position = 7;
    EXPECT_EQ(MDGetSensorPosition(h, &position), 0u);
    EXPECT_EQ(position, 0);
    char name[8];
    // A missing size pointer is refused with 0x80000001. With a size the answer becomes
    // 0x80000007, and the size is set from 9 to 0, so the caller does not take the buffer for
    // filled.
    EXPECT_EQ(MDGetExCorrectionName(h, 0, name, nullptr), 0x80000001u);
    unsigned size = 9;
    EXPECT_EQ(MDGetExCorrectionName(h, 0, name, &size), 0x80000007u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(MDReleaseCorrection(h), 0u);
    MDCorrelationData* data = nullptr;
    EXPECT_EQ(MDCopyCurrentCorrelationData(h, &data), 0x80000001u);  // not a built-in sensor
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(MDCalcIFSTempCorrectParam(h), 0x80000001u);  // no HID handle behind it
    // The spectral functions refuse a null result instead of handing it to the driver.
    EXPECT_EQ(MDMeasureSpectralRadiance(h, static_cast<MDSpectralRadianceData*>(nullptr)),
              0x80000001u);
    MDSpectralRadianceData samples[4];
    // With a real array the call gets past the null check, and the code changes from 0x80000001 to
    // 0x80000007.
    EXPECT_EQ(MDMeasureSpectralRadiance(h, samples), 0x80000007u);
    fake.measured.Y = 42;
    colour c{};
    EXPECT_EQ(MDMeasureXYZ(h, &c), 0u);
    EXPECT_EQ(c.Y, 42);
    // The answer is an empty text and not a null pointer; EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(MDGetProbeSerialNumber(h, 3), "");
    EXPECT_EQ(MDClose(&h), 0u);
    md::InstallRegistryDriver(931, nullptr);
}

// A built-in sensor driver whose operations throw what a driver may let slip: a failure code,
// a missing library, a standard exception or something else entirely.
class ThrowingSensor : public MDQORAColorSensor {
public:
    // The handle is non-null but points at nothing, so the tests may call only operations that are
    // overridden below.
    ThrowingSensor() : MDQORAColorSensor(reinterpret_cast<void*>(0x10)) {}
    // A thrown value with the failure bit set reaches the caller unchanged.
    OxError doMeasureXYZ(colour*) override { throw OxError{0x80000005u}; }
    // A missing library has a code of its own, 0x80000010, the same one that opening identifier 11
    // gives without its SDK.
    OxError calibrate() override { throw load_dll_exception(); }
    OxError doApplyCorrelationCorrection(unsigned long) override { throw std::runtime_error("x"); }
    OxError clear9PointsCorrection() override { throw std::bad_alloc(); }
    // An int is neither an OxError nor a standard exception, so it ends as the general failure
    // 0x80000000.
    OxError takeOutArm() override { throw 7; }
    OxError takeInArm() override { throw OxError{1}; }  // not a failure code: still a failure
    bool hasArm() override { throw std::logic_error("x"); }
    bool isValidConnection() override { throw std::logic_error("x"); }
    // Whether another thread can take the device lock now.
    bool lockFree() {
        // The attempt has to come from another thread: a thread that already holds a recursive
        // mutex would get it again, and for a plain one the attempt is undefined. launch::async
        // forces a real thread, while a deferred task would run inside get() on the caller.
        return std::async(std::launch::async, [this] {
            const bool free = deviceLock.try_lock();
            // A mutex must be released by the thread that took it, so the unlock happens here and
            // not after get().
            if (free)
                deviceLock.unlock();
            return free;
        }).get();
    }
};

TEST(Interface, WhatADriverThrowsComesBackAsACode) {
    ThrowingSensor sensor;
    void* h = &sensor;
    colour c{};
    // The calls run while the table is being initialised, so they have finished before the first
    // comparison and before the lock is tested.
    const struct {
        const char* call;
        OxError rc;
        OxError want;
    } cases[] = {
        {"MDMeasureXYZ", MDMeasureXYZ(h, &c), 0x80000005u},
        {"MDCalibrate", MDCalibrate(h), 0x80000010u},
        {"MDApplyCorrelationCorrection", MDApplyCorrelationCorrection(h, 3), 0x80000000u},
        {"MDClear9PointsCorrelationCorrection", MDClear9PointsCorrelationCorrection(h), 0x80000000u},
        {"MDTakeOutArm", MDTakeOutArm(h), 0x80000000u},
        {"MDTakeInArm", MDTakeInArm(h), 0x80000000u},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.rc, k.want) << k.call;
    // A yes-or-no query has no room for an error code, so an exception comes back as 0.
    EXPECT_EQ(MDHasArm(h), 0);
    EXPECT_EQ(MDIsValidConnection(h), 0);
    // The device lock the throwing calls held is free again for another thread.
    EXPECT_TRUE(sensor.lockFree());
}

TEST(Interface, DeviceOptions) {
    // The drivers are passed directly as handles without MDOpen. The identifier they report
    // selects the option rules.
    FakeDriver cr100(111), cr300(113), mock(299);
    struct Case {
        MDMeterbay* driver;
        const char* name;
        OxError set, get;
    };
    // The same option name gets different codes by device: 111 answers 0x80000007 both ways, 113
    // refuses only the write with 0x80000001, and 299 refuses both with it.
    const Case cases[] = {
        {&cr100, "OPT_CALIBRATIONSET", 0x80000007u, 0x80000007u},
        {&cr300, "OPT_CALIBRATIONSET", 0x80000001u, 0x80000007u},
        {&mock, "OPT_CALIBRATIONSET", 0x80000001u, 0x80000001u},
        {&cr100, "ANY", 0x80000007u, 0x80000007u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver->getDeviceID());
        long v = 5;
        EXPECT_EQ(MDSetDeviceOptionValue(c.driver, c.name, 1), c.set);
        EXPECT_EQ(MDGetDeviceOptionValue(c.driver, c.name, &v), c.get);
        // A failed read must leave the caller's variable alone, so it still holds 5.
        EXPECT_EQ(v, 5);
        double d = 0;
        EXPECT_EQ(MDGetDeviceOptionDoubleValue(c.driver, c.name, &d), 0x80000007u);
        EXPECT_EQ(MDSetDeviceOption(c.driver, c.name, "x"), 0x80000001u);
    }
    // Without a handle the call changes the baud rate shared by the whole process, and the test
    // does not put it back.
    EXPECT_EQ(MDSetDeviceOptionValue(nullptr, "OPT_BAUDRATE", 921600), 0u);
    EXPECT_EQ(MDMeterbay::baudrate(), 921600);
    // The name has to match completely and in the same case: a longer name, lower case and a null
    // name are refused, and the rate stays at 921600.
    EXPECT_EQ(MDSetDeviceOptionValue(nullptr, "OPT_BAUDRATEX", 9600), 0x80000001u);
    EXPECT_EQ(MDSetDeviceOptionValue(nullptr, "opt_baudrate", 9600), 0x80000001u);
    EXPECT_EQ(MDSetDeviceOptionValue(nullptr, nullptr, 9600), 0x80000001u);
    EXPECT_EQ(MDMeterbay::baudrate(), 921600);
    long v = 0;
    // Without a handle the baud rate can be set but not read back this way.
    EXPECT_EQ(MDGetDeviceOptionValue(nullptr, "OPT_BAUDRATE", &v), 0x80000001u);
    // A null result pointer is reported as 0x80000001, where the same call with a valid one gives
    // 0x80000007.
    EXPECT_EQ(MDGetDeviceOptionDoubleValue(&mock, "X", nullptr), 0x80000001u);
}

TEST(Interface, CorrelationRecordAsText) {
    // The parentheses zero the record, which the text of zeros below depends on. It is handed back
    // through MDCorrelationDataRelease and not deleted here.
    auto* data = new MDCorrelationData();
    std::string zero = MDCorrelationDataGetAsString(data);
    std::string want;
    for (int i = 0; i < 203; ++i)
        want += "0|";
    // The leading bar closes the empty description text: 203 zeros, one empty field and five more
    // zeros make 209 fields.
    want += "|0|0|0|0|0";
    EXPECT_EQ(zero, want);

    data->data.calibrationA = 0.3127;
    data->data.calibrationInteger = -4;
    // The array holds two blocks of 27 values, but the text alternates their rows of three: A row
    // 0, B row 0, A row 1. Indices 0, 27 and 3 therefore appear at offsets 0, 3 and 6 of the
    // table.
    data->data.correctionTable1[0] = 1;   // block A row 0
    data->data.correctionTable1[27] = 2;  // block B row 0
    data->data.correctionTable1[3] = 3;   // block A row 1
    data->data.luminanceLevel = 65535;
    data->description.id = -1;
    std::strcpy(data->description.text, "REF 01");
    // The byte must come out as the number 255, not as a character or as -1.
    data->description.bytes[3] = 255;
    const std::string text = MDCorrelationDataGetAsString(data);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(text.substr(start, bar - start));
    // No bar follows the last field, so the loop leaves it over: 208 bars give 209 fields.
    fields.push_back(text.substr(start));
    ASSERT_EQ(fields.size(), 209u);
    EXPECT_EQ(fields[0], "0.3127");
    EXPECT_EQ(fields[2], "-4");
    // The table starts behind 57 fields, so the three marked values are fields 57, 60 and 63. The
    // luminance level follows at 57 + 54 + 9 + 54 + 3 = 177.
    const size_t tables = 3 + 24 + 30;
    EXPECT_EQ(fields[tables + 0], "1");
    EXPECT_EQ(fields[tables + 3], "2");
    EXPECT_EQ(fields[tables + 6], "3");
    EXPECT_EQ(fields[tables + 54 + 9 + 54 + 3], "65535");
    EXPECT_EQ(fields[202], "-1");
    EXPECT_EQ(fields[203], "REF 01");
    EXPECT_EQ(fields[208], "255");
    MDCorrelationDataRelease(data);
}

TEST(Interface, WorkerExportsAnswerThatTheFeatureIsOff) {
    const MDDeviceID ids[] = {11, 155};
    EXPECT_EQ(MDSupportsSubprocess(ids, 2), 0);
    EXPECT_EQ(MDSupportsSubprocess(nullptr, 0), 0);
    EXPECT_EQ(MDSupports32bitCompatibilityProcess(), 0);
    EXPECT_EQ(MDLaunchSubprocess("/bin/true", "x"), 0x80000000u);
    EXPECT_EQ(MDLaunch32bitCompatibilityProcess(nullptr, nullptr), 0x80000000u);
    // Quitting succeeds although launching fails, so a caller may run its shutdown without knowing
    // whether a worker was started.
    EXPECT_EQ(MDQuitSubprocess(), 0u);
    EXPECT_EQ(MDQuit32bitCompatibilityProcess(), 0u);
    EXPECT_EQ(MDExecSubprocess(0, nullptr), 1);
    // 0x100 has a low byte of zero, so it is accepted like a plain 0.
    EXPECT_EQ(MDSetThreadUnsafeOption(0x100), 0u);  // only the low byte counts
}

}  // namespace
