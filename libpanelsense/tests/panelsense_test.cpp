// libpanelsense loaded by file name, as the measurement library loads it, over the real sensor
// library, HID transport and the simulated monitor.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "libpanelio.h"
#include "libpanelsense.h"
#include "oxsim/oxsim.h"

namespace {

// Owns one dlopen handle for the library under test and turns exported names into typed function
// pointers. A single shared instance serves the tests: FN asks it for each function, the fixture
// checks that it loaded, and the calls made through it run against whatever scenario the test has
// put on its simulated bus. The usual course is to load a scenario, list a handle, register it
// with PANELSENSE_ValidHandle, clear the transcript, make the calls, then compare both the return
// codes and the recorded traffic.
class Library {
public:
    // RTLD_NOW binds every undefined symbol during the load, so an unresolved dependency shows up
    // here as a null handle and not as a crash in the middle of some later test. RTLD_LOCAL keeps
    // the library's symbols out of the global scope, which is why each function has to be fetched
    // through this handle. The name has no slash, so the dynamic linker looks for it along its own
    // search path.
    Library() : handle_(dlopen("libpanelsense_x64.so", RTLD_NOW | RTLD_LOCAL)) {}
    // A failed load leaves the handle null, and dlclose must be given only handles that dlopen
    // returned, hence the test before closing.
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    // Null means that the load failed. SetUp checks this before each test body, so the bodies can
    // use the handle without testing it again.
    void* get() const { return handle_; }
    // F is a plain function type, such as decltype gives for a declared function, and the result
    // is a pointer to it. A name the library does not export gives null, so calling the result
    // straight away relies on the name being present; EveryExportedNameResolves checks that for
    // the names in the header.
    template <typename F>
    F* fn(const char* name) const {
        // dlsym returns an untyped address, and the cast takes the signature on trust: nothing
        // compares it with the function that was really built. The header and the library must
        // therefore agree on parameters and calling convention.
        return reinterpret_cast<F*>(dlsym(handle_, name));
    }

private:
    // One object owns this handle and closes it once. A copy of the object would close it a second
    // time, so library() hands out a reference.
    void* handle_;
};

// The library is loaded on the first call and stays loaded until the process exits, so all tests
// share one copy of it, along with any state it keeps between calls. Cleaning up between tests is
// therefore left to the fixture, not to unloading.
const Library& library() {
    // A function-local static is initialised once, when control first reaches it, so the dlopen
    // happens inside the first test's SetUp and not before main, and a failure is reported as an
    // ordinary test failure.
    static Library lib;
    return lib;
}

// Takes the signature from the header's declaration and the symbol name from the same token, so
// the two cannot drift apart. decltype does not evaluate its operand, so the test binary needs no
// link-time reference to the function. FN(SNX2H_MeasureXYZ)(h, &x, &y, &z), for example, looks up
// the string "SNX2H_MeasureXYZ" and calls the result. The lookup is repeated at each use.
#define FN(name) library().fn<decltype(name)>(#name)

// Shortens the page and usage pair to the key under which the simulated monitor counts reads and
// writes and stores bytes, as in m.sets(code(0xFF10, 4)).
oxsim::ItemCode code(uint16_t page, uint16_t usage) { return oxsim::codeOrRaw(page, usage); }

// GoogleTest builds a new fixture object for each test, so the simulated bus starts afresh every
// time while the loaded library is carried over. TearDown runs before the members are destroyed,
// which means handles are released while the bus they refer to still exists.
class Panelsense : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to call
    // through a null handle. The dlerror text is fetched only when the assertion fails.
    void SetUp() override { ASSERT_NE(library().get(), nullptr) << dlerror(); }
    // Releases the handles of every family, whichever one the test listed, so that the next test
    // does its own find and retrieve. GoogleTest runs this even when the body stopped early at an
    // ASSERT.
    void TearDown() override { OxReleaseEx(OX_FAMILY_ALL); }
    // Finds the devices of a family and returns the handle of the first one. The scenario must be
    // loaded on the bus beforehand. The handle is only listed at this point:
    // PANELSENSE_ValidHandle still has to accept it before the by-handle calls reach the device.
    void* listed(uint32_t family) {
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns one. After a failure the function carries on.
        EXPECT_GE(OxFindEx(family), 1);
        // Starts as null so that a failed retrieve gives the caller a defined value.
        OxHandle h = nullptr;
        // Index 0 is the first device found. Each test loads a single scenario and asks for the
        // family that matches it, so no search by name is needed.
        EXPECT_EQ(OxRetrieveEx(family, 0, &h), 0u);
        return h;
    }
    // The scenario is loaded in each test body and not in SetUp, because the tests need different
    // ones. It must be loaded before listed() is called, or there is nothing to find.
    oxsim::Bus bus_;
};

// Reads the public header as text and looks up each function name found there, so a declaration
// without a matching export fails even if no other test calls it. The totals at the end guard the
// scan itself.
TEST_F(Panelsense, EveryExportedNameResolves) {
    // If the header cannot be opened, the text stays empty and the loop runs zero times. The test
    // still fails then, because the totals come out as 0 instead of 140 and 11.
    std::ifstream in(PANELSENSE_HEADER);
    std::stringstream text;
    text << in.rdbuf();
    // The regex iterators keep positions inside this string and do not copy it, so it has to be a
    // named object that outlives the loop.
    const std::string s = text.str();
    // Matches a prefixed identifier only when an opening parenthesis follows it directly, which
    // leaves out types and constants with the same prefixes. Group 1 is the name without the
    // parenthesis, so "SNX2H_MeasureXYZ(" yields "SNX2H_MeasureXYZ"; the prefix group is
    // non-capturing to keep that numbering. A space before the parenthesis would hide a
    // declaration, and a name written with one in a header comment would be counted.
    const std::regex name(R"(\b((?:SNX2H|PANELSENSE)_[A-Za-z0-9_]+)\()");
    int handles = 0, others = 0;
    // A default-constructed iterator marks the end of the matches. The pattern object must stay
    // alive during the loop, since the iterator refers to it as well.
    for (auto it = std::sregex_iterator(s.begin(), s.end(), name); it != std::sregex_iterator(); ++it) {
        const std::string n = (*it)[1];
        // Looks the name up as plain text, without FN, since only its presence matters here.
        // EXPECT lets one run report every missing name and not just the first.
        EXPECT_NE(dlsym(library().get(), n.c_str()), nullptr) << n;
        (n.rfind("SNX2H_", 0) == 0 ? handles : others)++;
    }
    // The totals have to be changed together with the header. A declaration that was added,
    // removed or laid out so that the pattern misses it shows up here, even when all the names
    // that were found resolve.
    EXPECT_EQ(handles, 140);
    EXPECT_EQ(others, 11);
    // Compares the whole packed value, so any change to the library's version number needs a
    // matching change here.
    EXPECT_EQ(FN(PANELSENSE_LibVersion)(), 0x010B0100u);
}

// Uses a real handle from the sensor library that this test never passes to
// PANELSENSE_ValidHandle. The calls must be turned down by the library's own lookup, before
// anything is sent.
TEST_F(Panelsense, AHandleNeverRegisteredReachesNoDevice) {
    oxsim::Monitor& m = bus_.load("sensor-zf104");
    void* h = listed(OX_FAMILY_MONITOR);
    // Cleared after listing, so that traffic caused by finding the monitor is not mistaken for
    // traffic from the calls below.
    bus_.clearTranscript();
    double x = 1, y = 1, z = 1;
    // Unlike the forwarder sweep, which accepts any negative result, this fixes the exact code for
    // an unregistered handle. PANELSENSE_GetSerialModel has to return the same one.
    EXPECT_EQ(FN(SNX2H_MeasureXYZ)(h, &x, &y, &z), 0x8000000au);
    // The serial buffer holds eight characters and a terminator, which is just enough for a serial
    // such as ZF104001. The model buffer leaves room for 32 characters and a terminator.
    char serial[9] = {}, model[33] = {};
    EXPECT_EQ(FN(PANELSENSE_GetSerialModel)(h, serial, model), 0x8000000au);
    // A capability query returns a truth value and has no way to carry an error code, so an
    // unknown handle has to read as not supported.
    EXPECT_FALSE(FN(SNX2H_SupportedIRValue)(h));
    // The return codes alone would not show a call that talked to the monitor and then reported an
    // error. An empty transcript rules that out.
    EXPECT_EQ(m.transcriptText(), "");
}

// Every forwarder by handle, called with a handle that was never registered while a monitor
// is registered: none may reach that monitor (a forwarder that lost its handle's index would
// land on index 1000), and none may succeed.
TEST_F(Panelsense, EveryForwarderPassesTheIndexOfItsHandle) {
    // The reference is kept so that the monitor's transcript can be cleared and read directly,
    // without going through the bus.
    oxsim::Monitor& m = bus_.load("sensor-zf104");
    // Registers a real monitor, so that a forwarder using the wrong index has a device to land on.
    // Without it the empty transcript at the end would prove nothing, hence ASSERT and not EXPECT.
    ASSERT_TRUE(FN(PANELSENSE_ValidHandle)(listed(OX_FAMILY_MONITOR), 7));
    // An arbitrary non-null value that did not come from OxRetrieveEx and points at no object. It
    // is of use only as a key that the library fails to find.
    void* h = reinterpret_cast<void*>(0x10);
    // Has to come after the registration, since listing and validating the real handle may
    // themselves talk to the monitor.
    m.clearTranscript();
    // Gives functions with many different signatures one common shape. Each lambda captures
    // nothing, so it converts to a plain function pointer; it points every pointer argument at the
    // same scratch memory and fills scalars with 1 or 1.0 and structures with zeroes. The values
    // hardly matter, as the handle should be refused first. A new by-handle function needs its own
    // row, while SNX2H_R2XCCalcDarkFrequencyParam takes no handle and has none.
    struct Call {
        // Used only in failure messages. The function really called is the one named inside the
        // lambda, so both have to be changed together.
        const char* name;
        // The flag is needed because a false result, cast to OxError, becomes 0, the same number
        // that means success for the other calls. For SNX2H_SupportedIRValue 0 is the right
        // answer; for SNX2H_MeasureXYZ it would be a failure.
        bool query;  // a capability query: false
        // Takes the handle first and the scratch memory second. Rows that need no memory cast the
        // second parameter to void to avoid an unused-parameter warning.
        OxError (*call)(void*, void*);
    } calls[] = {
        {"SNX2H_CalculateTempCorrectionCofficient", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_CalculateTempCorrectionCofficient)(h)); }},
        {"SNX2H_ColorSensorClose", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_ColorSensorClose)(h)); }},
        {"SNX2H_ColorSensorCloseWithSpecifiedTimeout", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_ColorSensorCloseWithSpecifiedTimeout)(h, 1)); }},
        {"SNX2H_ColorSensorOpen", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_ColorSensorOpen)(h)); }},
        {"SNX2H_ColorSensorOpenWithSpecifiedTimeout", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_ColorSensorOpenWithSpecifiedTimeout)(h, 1)); }},
        {"SNX2H_ColorSensorStatus", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_ColorSensorStatus)(h, reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_DeleteColorSensorCorrectionData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_DeleteColorSensorCorrectionData)(h)); }},
        {"SNX2H_DoColorSensorZeroCalib", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_DoColorSensorZeroCalib)(h)); }},
        {"SNX2H_FSGetIRTemperatureCorrectTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_FSGetIRTemperatureCorrectTable)(h, 1, reinterpret_cast<void*>(scratch), 1)); }},
        {"SNX2H_FSGetIRTemperatureCorrectTableSize", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_FSGetIRTemperatureCorrectTableSize)(h, reinterpret_cast<uint32_t*>(scratch), reinterpret_cast<uint32_t*>(scratch))); }},
        {"SNX2H_FSSetIRTemperatureCorrectTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_FSSetIRTemperatureCorrectTable)(h, 1, reinterpret_cast<const void*>(scratch), 1)); }},
        {"SNX2H_FSSupportedIRTemperatureCorrectTable", true, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_FSSupportedIRTemperatureCorrectTable)(h)); }},
        {"SNX2H_GetBrightnessCoefficientData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetBrightnessCoefficientData)(h, 1, 1, reinterpret_cast<uint16_t*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_GetColorSensorCalibData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorCalibData)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<int*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_GetColorSensorCorrectionData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorCorrectionData)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double(*)[3]>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_GetColorSensorCurrentCalibData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorCurrentCalibData)(h, reinterpret_cast<int*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_GetColorSensorCurrentCorrectionData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorCurrentCorrectionData)(h, reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_GetColorSensorDataIndex", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorDataIndex)(h, reinterpret_cast<int*>(scratch), reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetColorSensorDataIndex2", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorDataIndex2)(h, reinterpret_cast<int*>(scratch), reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetColorSensorDateDesc", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorDateDesc)(h, reinterpret_cast<char*>(scratch), reinterpret_cast<int*>(scratch), reinterpret_cast<int*>(scratch), reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetColorSensorFirmVersion", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorFirmVersion)(h, reinterpret_cast<char*>(scratch))); }},
        {"SNX2H_GetColorSensorGainSetting", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorGainSetting)(h, reinterpret_cast<int*>(scratch), reinterpret_cast<int*>(scratch), reinterpret_cast<int*>(scratch), reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetColorSensorJiguMode", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorJiguMode)(h, reinterpret_cast<bool*>(scratch))); }},
        {"SNX2H_GetColorSensorMakerCalibData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorMakerCalibData)(h, reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_GetColorSensorMatrix", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorMatrix)(h, 1, reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_GetColorSensorNumMove", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorNumMove)(h, reinterpret_cast<uint32_t*>(scratch))); }},
        {"SNX2H_GetColorSensorSerial", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorSerial)(h, reinterpret_cast<char*>(scratch))); }},
        {"SNX2H_GetColorSensorWarmingUp", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorWarmingUp)(h, reinterpret_cast<bool*>(scratch))); }},
        {"SNX2H_GetColorSensorZeroCalibStatus", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetColorSensorZeroCalibStatus)(h, reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetCorrelationTemperatureSensorValue", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetCorrelationTemperatureSensorValue)(h, 1, 1, reinterpret_cast<int64_t*>(scratch))); }},
        {"SNX2H_GetCriterionSensorDescription", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetCriterionSensorDescription)(h, reinterpret_cast<SNX2_Date*>(scratch), reinterpret_cast<int*>(scratch), reinterpret_cast<char*>(scratch))); }},
        {"SNX2H_GetCurrentTemperatureSensorValue", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetCurrentTemperatureSensorValue)(h, 1, reinterpret_cast<int64_t*>(scratch))); }},
        {"SNX2H_GetEveryUpdateBrightCorrectParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetEveryUpdateBrightCorrectParam)(h, reinterpret_cast<bool*>(scratch))); }},
        {"SNX2H_GetFrontIlluminanceSensorCorrection", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetFrontIlluminanceSensorCorrection)(h, 1, 1, reinterpret_cast<double*>(scratch), reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetFrontIlluminanceSensorRange", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetFrontIlluminanceSensorRange)(h, reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetGrayscaleCorrelationTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetGrayscaleCorrelationTable)(h, reinterpret_cast<double(*)[3]>(scratch), 1)); }},
        {"SNX2H_GetHumanDetectAutoTransitionOnOff", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetHumanDetectAutoTransitionOnOff)(h, reinterpret_cast<bool*>(scratch))); }},
        {"SNX2H_GetHumanDetectCorrectionData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetHumanDetectCorrectionData)(h, 1, reinterpret_cast<int*>(scratch), reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetHumanDetectCorrectionOffset", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetHumanDetectCorrectionOffset)(h, reinterpret_cast<uint16_t*>(scratch))); }},
        {"SNX2H_GetHumanDetectMode", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetHumanDetectMode)(h, reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetHumanDetectOnOff", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetHumanDetectOnOff)(h, reinterpret_cast<bool*>(scratch))); }},
        {"SNX2H_GetHumanDetectStatus", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetHumanDetectStatus)(h, reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetHumanDetectTimeToEnable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetHumanDetectTimeToEnable)(h, 1, reinterpret_cast<uint16_t*>(scratch))); }},
        {"SNX2H_GetIRValue", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetIRValue)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_GetLuminanceLevelCorrectionParams", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetLuminanceLevelCorrectionParams)(h, 1, 1, reinterpret_cast<double*>(scratch), reinterpret_cast<int16_t*>(scratch))); }},
        {"SNX2H_GetMeasuredCorrelationTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetMeasuredCorrelationTable)(h, 1, reinterpret_cast<char*>(scratch), reinterpret_cast<double(*)[3]>(scratch), 1)); }},
        {"SNX2H_GetMeasuredCorrelationTableSize", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetMeasuredCorrelationTableSize)(h, reinterpret_cast<uint64_t*>(scratch))); }},
        {"SNX2H_GetRatioCorrelationTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetRatioCorrelationTable)(h, 1, reinterpret_cast<char*>(scratch), reinterpret_cast<double(*)[3]>(scratch), 1)); }},
        {"SNX2H_GetRatioCorrelationTableSize", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetRatioCorrelationTableSize)(h, reinterpret_cast<uint64_t*>(scratch))); }},
        {"SNX2H_GetTemperatureCoefficientTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetTemperatureCoefficientTable)(h, reinterpret_cast<double(*)[4]>(scratch), 1)); }},
        {"SNX2H_GetTemperatureCoefficientTableSize", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetTemperatureCoefficientTableSize)(h, reinterpret_cast<uint64_t*>(scratch))); }},
        {"SNX2H_GetUpperIlluminanceSensorCorrection", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetUpperIlluminanceSensorCorrection)(h, 1, reinterpret_cast<double*>(scratch), reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_GetXYZCorrectionMatrix", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetXYZCorrectionMatrix)(h, reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_GetXYZCorrectionMatrix8DXT", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_GetXYZCorrectionMatrix8DXT)(h, reinterpret_cast<double(*)[3]>(scratch))); }},
        {"SNX2H_MeasureFrontIlluminanceByLux", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureFrontIlluminanceByLux)(h, reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_MeasureFrontIlluminanceByVolt", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureFrontIlluminanceByVolt)(h, reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_MeasureHumanDetectDistance", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureHumanDetectDistance)(h, reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_MeasureHumanDetectVolt", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureHumanDetectVolt)(h, reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_MeasureJiguXYZCount", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureJiguXYZCount)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_MeasureNotCorrelatedXYZCount", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureNotCorrelatedXYZCount)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_MeasurePQRCount", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasurePQRCount)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_MeasureRGB", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureRGB)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_MeasureRaw", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureRaw)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_MeasureUpperIlluminanceByLux", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureUpperIlluminanceByLux)(h, reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_MeasureUpperIlluminanceByVolt", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureUpperIlluminanceByVolt)(h, reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_MeasureXYZ", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureXYZ)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_MeasureXYZCount", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_MeasureXYZCount)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_R2XCGetAmbientTempParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetAmbientTempParam)(h, reinterpret_cast<R2XC_AmbientTempParam*>(scratch))); }},
        {"SNX2H_R2XCGetAmbientTempParamForBlack", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetAmbientTempParamForBlack)(h, reinterpret_cast<R2XC_Value*>(scratch))); }},
        {"SNX2H_R2XCGetDarkFrequencyParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetDarkFrequencyParam)(h, reinterpret_cast<R2XC_DarkFrequencyParam*>(scratch))); }},
        {"SNX2H_R2XCGetDarkFrequencyTempParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetDarkFrequencyTempParam)(h, reinterpret_cast<R2XC_DarkFrequencyTempParam*>(scratch))); }},
        {"SNX2H_R2XCGetDimmerOutParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetDimmerOutParam)(h, reinterpret_cast<R2XC_DimmerOutParam*>(scratch))); }},
        {"SNX2H_R2XCGetInnerSetTempParamForBlack", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetInnerSetTempParamForBlack)(h, reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_R2XCGetNormalizedMeasurementValue", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetNormalizedMeasurementValue)(h, reinterpret_cast<R2XC_NormalizedMeasurementValue*>(scratch))); }},
        {"SNX2H_R2XCGetRefParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetRefParam)(h, reinterpret_cast<R2XC_RefParam*>(scratch))); }},
        {"SNX2H_R2XCGetRefToneParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetRefToneParam)(h, reinterpret_cast<R2XC_RefToneParam*>(scratch))); }},
        {"SNX2H_R2XCGetSetTempParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetSetTempParam)(h, reinterpret_cast<R2XC_ValueRGBK*>(scratch))); }},
        {"SNX2H_R2XCGetTempsAndDimmerOutSensorValue", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetTempsAndDimmerOutSensorValue)(h, reinterpret_cast<double*>(scratch), reinterpret_cast<double*>(scratch), reinterpret_cast<int*>(scratch))); }},
        {"SNX2H_R2XCGetToneCorrectionParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetToneCorrectionParam)(h, reinterpret_cast<R2XC_ToneCorrectionParam*>(scratch))); }},
        {"SNX2H_R2XCGetViewAngleParamForBlack", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetViewAngleParamForBlack)(h, reinterpret_cast<double*>(scratch))); }},
        {"SNX2H_R2XCGetYMaxParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCGetYMaxParam)(h, reinterpret_cast<R2XC_YMaxParam*>(scratch))); }},
        {"SNX2H_R2XCSetAmbientTempParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetAmbientTempParam)(h, R2XC_AmbientTempParam{})); }},
        {"SNX2H_R2XCSetAmbientTempParamForBlack", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetAmbientTempParamForBlack)(h, R2XC_Value{})); }},
        {"SNX2H_R2XCSetBlackCancelParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetBlackCancelParam)(h, 1.0, 1.0, 1.0)); }},
        {"SNX2H_R2XCSetDarkFrequencyParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetDarkFrequencyParam)(h, R2XC_DarkFrequencyParam{})); }},
        {"SNX2H_R2XCSetDarkFrequencyTempParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetDarkFrequencyTempParam)(h, R2XC_DarkFrequencyTempParam{})); }},
        {"SNX2H_R2XCSetDimmerOutParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetDimmerOutParam)(h, R2XC_DimmerOutParam{})); }},
        {"SNX2H_R2XCSetInnerSetTempParamForBlack", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetInnerSetTempParamForBlack)(h, 1.0, 1.0, 1.0)); }},
        {"SNX2H_R2XCSetMeasurementPatchParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetMeasurementPatchParam)(h, colour{})); }},
        {"SNX2H_R2XCSetMeasurementPatchParamWithColorDepth", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetMeasurementPatchParamWithColorDepth)(h, 1, colour{})); }},
        {"SNX2H_R2XCSetNormalizedMeasurementValue", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetNormalizedMeasurementValue)(h, R2XC_NormalizedMeasurementValue{})); }},
        {"SNX2H_R2XCSetRefParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetRefParam)(h, R2XC_RefParam{})); }},
        {"SNX2H_R2XCSetRefToneParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetRefToneParam)(h, R2XC_RefToneParam{})); }},
        {"SNX2H_R2XCSetSetTempParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetSetTempParam)(h, R2XC_ValueRGBK{})); }},
        {"SNX2H_R2XCSetToneCorrectionParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetToneCorrectionParam)(h, R2XC_ToneCorrectionParam{})); }},
        {"SNX2H_R2XCSetViewAngleParamForBlack", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetViewAngleParamForBlack)(h, 1.0, 1.0, 1.0)); }},
        {"SNX2H_R2XCSetYMaxParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCSetYMaxParam)(h, R2XC_YMaxParam{})); }},
        {"SNX2H_R2XCUpdateBlackCancelParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_R2XCUpdateBlackCancelParam)(h)); }},
        {"SNX2H_SendColorSensorCalibData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SendColorSensorCalibData)(h)); }},
        {"SNX2H_SendColorSensorCorrectionData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SendColorSensorCorrectionData)(h)); }},
        {"SNX2H_SetBrightnessCoefficientData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetBrightnessCoefficientData)(h, 1, 1, 1, reinterpret_cast<const double*>(scratch))); }},
        {"SNX2H_SetColorSensorCalibData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorCalibData)(h, 1, reinterpret_cast<const double*>(scratch), reinterpret_cast<const double*>(scratch), 1.0, 1.0)); }},
        {"SNX2H_SetColorSensorCorrectionData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorCorrectionData)(h, reinterpret_cast<const double*>(scratch), reinterpret_cast<const double*>(scratch), reinterpret_cast<const double(*)[3]>(scratch), 1.0, 1.0)); }},
        {"SNX2H_SetColorSensorDataIndex", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorDataIndex)(h, 1, 1)); }},
        {"SNX2H_SetColorSensorDataIndex2", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorDataIndex2)(h, 1, 1)); }},
        {"SNX2H_SetColorSensorDateDesc", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorDateDesc)(h, reinterpret_cast<const char*>(scratch), 1, 1, 1)); }},
        {"SNX2H_SetColorSensorGainSetting", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorGainSetting)(h, 1, 1, 1, 1)); }},
        {"SNX2H_SetColorSensorJiguMode", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorJiguMode)(h, 1)); }},
        {"SNX2H_SetColorSensorMatrix", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorMatrix)(h, 1, reinterpret_cast<const double*>(scratch))); }},
        {"SNX2H_SetColorSensorNumMove", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorNumMove)(h, 1)); }},
        {"SNX2H_SetColorSensorWarmingUp", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetColorSensorWarmingUp)(h, 1)); }},
        {"SNX2H_SetCorrelationTemperatureSensorValue", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetCorrelationTemperatureSensorValue)(h, 1, 1, 1)); }},
        {"SNX2H_SetCriterionSensorDescription", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetCriterionSensorDescription)(h, SNX2_Date{}, 1, reinterpret_cast<const char*>(scratch))); }},
        {"SNX2H_SetEveryUpdateBrightCorrectParam", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetEveryUpdateBrightCorrectParam)(h, 1)); }},
        {"SNX2H_SetFrontIlluminanceSensorCorrection", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetFrontIlluminanceSensorCorrection)(h, 1, 1, 1, 1.0)); }},
        {"SNX2H_SetFrontIlluminanceSensorRange", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetFrontIlluminanceSensorRange)(h, 1)); }},
        {"SNX2H_SetGrayscaleCorrelationTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetGrayscaleCorrelationTable)(h, reinterpret_cast<const double(*)[3]>(scratch), 1)); }},
        {"SNX2H_SetHumanDetectAutoTransitionOnOff", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetHumanDetectAutoTransitionOnOff)(h, 1)); }},
        {"SNX2H_SetHumanDetectCorrectionData", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetHumanDetectCorrectionData)(h, 1, 1, 1)); }},
        {"SNX2H_SetHumanDetectCorrectionOffset", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetHumanDetectCorrectionOffset)(h, 1)); }},
        {"SNX2H_SetHumanDetectMode", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetHumanDetectMode)(h, 1)); }},
        {"SNX2H_SetHumanDetectOnOff", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetHumanDetectOnOff)(h, 1)); }},
        {"SNX2H_SetLuminanceLevelCorrectionParams", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetLuminanceLevelCorrectionParams)(h, 1, 1, 1, 1.0)); }},
        {"SNX2H_SetMeasuredCorrelationTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetMeasuredCorrelationTable)(h, 1, reinterpret_cast<const char*>(scratch), reinterpret_cast<const double(*)[3]>(scratch), 1)); }},
        {"SNX2H_SetRatioCorrelationTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetRatioCorrelationTable)(h, 1, reinterpret_cast<const char*>(scratch), reinterpret_cast<const double(*)[3]>(scratch), 1)); }},
        {"SNX2H_SetTemperatureCoefficientTable", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetTemperatureCoefficientTable)(h, reinterpret_cast<const double(*)[4]>(scratch), 1)); }},
        {"SNX2H_SetUpperIlluminanceSensorCorrection", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetUpperIlluminanceSensorCorrection)(h, 1, 1, 1.0)); }},
        {"SNX2H_SetXYZCorrectionMatrix", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetXYZCorrectionMatrix)(h, reinterpret_cast<const double*>(scratch))); }},
        {"SNX2H_SetXYZCorrectionMatrix8DXT", false, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SetXYZCorrectionMatrix8DXT)(h, reinterpret_cast<const double(*)[3]>(scratch))); }},
        {"SNX2H_SupportedGrayscaleCorrelationTable", true, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SupportedGrayscaleCorrelationTable)(h)); }},
        {"SNX2H_SupportedIRValue", true, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SupportedIRValue)(h)); }},
        {"SNX2H_SupportedLuminanceLevelCorrectionParams", true, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SupportedLuminanceLevelCorrectionParams)(h)); }},
        {"SNX2H_SupportedXYZCorrectionMatrix", true, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SupportedXYZCorrectionMatrix)(h)); }},
        {"SNX2H_SupportedXYZCorrectionMatrix8DXT", true, [](void* h, void* scratch) { (void)scratch; return static_cast<OxError>(FN(SNX2H_SupportedXYZCorrectionMatrix8DXT)(h)); }},
    };
    // Backs every pointer argument in the table, as input, output or text. 4096 doubles come to
    // 32768 bytes with the usual 8-byte double, and the storage is aligned for double. It starts
    // as zeroes, so it reads as an empty string where text is expected. It is not cleared between
    // calls.
    std::vector<double> scratch(4096, 0.0);
    for (const auto& c : calls) {
        const OxError r = c.call(h, scratch.data());
        // Queries must give exactly 0. For the rest only the sign of the result is checked, not a
        // particular code, so the sweep also accepts functions that refuse with different errors.
        if (c.query)
            EXPECT_EQ(r, 0u) << c.name;
        else
            EXPECT_TRUE(OxErrorIsNegative(r)) << c.name;
    }
    // Checked once after the whole sweep, so a failure does not name the function at fault, but
    // the printed transcript shows what was sent.
    EXPECT_EQ(m.transcriptText(), "");
}

// Runs PANELSENSE_ValidHandle over a list of sensor types on one monitor handle, then shows that
// the accepted handle really leads to the device for a measurement and for the serial and model.
TEST_F(Panelsense, RegistrationBySensorType) {
    oxsim::Monitor& m = bus_.load("sensor-zf104");
    void* h = listed(OX_FAMILY_MONITOR);
    auto valid = FN(PANELSENSE_ValidHandle);
    // The order matters, as the calls share one handle. The four refused types come first, while
    // this test has not yet had the handle accepted. Then 7, 4 and 7 again show that an accepted
    // handle may be given another type and changed back. The last type is 13, so that is the
    // registration in force for the calls below. Type 2 is refused here but accepted for the
    // clip-on sensor in a later test.
    const struct {
        uint32_t type;
        bool expected;
    } cases[] = {{14, false}, {1, false}, {2, false}, {11, false}, {7, true}, {4, true}, {7, true}, {13, true}};
    for (const auto& c : cases) EXPECT_EQ(valid(h, c.type), c.expected) << c.type;

    // Registered now: the handle reaches its monitor by index.
    double x = 0, y = 0, z = 0;
    // Starts the counts again, so that the read count checked below comes from the measurement and
    // not from listing or registration.
    m.clearTranscript();
    // Stops the test on failure, since the values and the read count below mean nothing without a
    // successful measurement.
    ASSERT_EQ(FN(SNX2H_MeasureXYZ)(h, &x, &y, &z), 0u);
    // Y started at 0, so 100.0 can only have been written by the call. The comparison allows a few
    // units in the last place, not a free tolerance.
    EXPECT_DOUBLE_EQ(y, 100.0);
    // Shows that the value was really read from the monitor. The check is for more than zero,
    // because the number of reads a measurement takes is not fixed by this test.
    EXPECT_GT(m.gets(code(0xFF10, 102)), 0);
    char serial[9] = {}, model[33] = {};
    EXPECT_EQ(FN(PANELSENSE_GetSerialModel)(h, serial, model), 0u);
    // Eight characters fill the nine-byte buffer together with the terminator, so a longer serial
    // in the scenario would need a larger buffer here.
    EXPECT_STREQ(serial, "ZF104001");
    EXPECT_STREQ(model, "ZF104");
    R2XC_DarkFrequencyParam dark{};
    // Each row holds two triples. In the first three rows they form the 3 by 3 identity matrix
    // twice over, so those rows add no scaling of their own, and the last row carries the numbers
    // that tell the results apart: 1, 2, 3 and then 11, 12, 13.
    const R2XC_ValueRGBK identity = {{{1, 0, 0, 1, 0, 0}}, {{0, 1, 0, 0, 1, 0}}, {{0, 0, 1, 0, 0, 1}}, {{1, 2, 3, 11, 12, 13}}};
    // A calculation on its arguments, called without a handle; the registration above plays no
    // part in it.
    EXPECT_EQ(FN(SNX2H_R2XCCalcDarkFrequencyParam)(&dark, identity), 0u);
    // The expected 10 equals 11 - 1, the difference between the first entries of the last row's
    // two triples. The structure was zeroed beforehand, so a call that wrote nothing would fail
    // here.
    EXPECT_EQ(dark.dark[0], 10);
}

// Covers two argument rules: how a reset kind is translated into the byte sent to the monitor, and
// how the sensor mode is normalised on reading and checked on writing.
TEST_F(Panelsense, ResetKindsSwapAndSensorModeIsChecked) {
    oxsim::Monitor& m = bus_.load("sensor-zf104");
    void* h = listed(OX_FAMILY_MONITOR);
    ASSERT_TRUE(FN(PANELSENSE_ValidHandle)(h, 7));
    auto reset = FN(PANELSENSE_Reset);
    // Kinds 3 and 4 change places on the way out: kind 3 sends 4 and kind 4 sends 3, while 0 and 2
    // go out as they are. The values 5 and -1 test both ends of the accepted range and must give
    // 0x80000001.
    const struct {
        int kind;
        OxError expected;
        // The marker is negative because 0 is a real byte to send, as the first case shows.
        int sent;  // -1: nothing sent
    } cases[] = {{0, 0, 0}, {2, 0, 2}, {3, 0, 4}, {4, 0, 3}, {5, 0x80000001, -1}, {-1, 0x80000001, -1}};
    for (const auto& c : cases) {
        // Cleared on every pass so that the count below belongs to one call. Otherwise the writes
        // would add up and the check for exactly one would fail from the second case on.
        m.clearTranscript();
        EXPECT_EQ(reset(h, c.kind), c.expected) << c.kind;
        if (c.sent < 0) {
            // A refused kind must be stopped before the device is addressed. The error code by
            // itself would not show that.
            EXPECT_EQ(m.sets(code(0xFF10, 4)), 0) << c.kind;
        } else {
            // Exactly one write is required, so a repeated reset fails too. ASSERT ends the whole
            // test, because without a write the byte examined next would not come from this call.
            ASSERT_EQ(m.sets(code(0xFF10, 4)), 1) << c.kind;
            // The kind travels in the third byte, at offset 2. For kind 3 this byte must be 4.
            EXPECT_EQ(m.bytes(code(0xFF10, 4)).at(2), c.sent) << c.kind;
        }
    }
    // The command layer reads any non-zero mode byte as factory mode (1).
    int mode = 7;
    // The mode variable starts at 7, which is neither expected answer, so a call that leaves it
    // untouched is noticed. The first stored byte is 2, not 1, to show that the value is reduced
    // to 1 and not passed through.
    m.setBytes(code(0xFF02, 6), {2, 0});
    EXPECT_EQ(FN(PANELSENSE_GetSensorMode)(h, &mode), 0u);
    EXPECT_EQ(mode, 1);
    // Puts a zero in the mode byte to test the other branch. The variable still holds 1 from the
    // previous read, so 0 has to be written afresh.
    m.setBytes(code(0xFF02, 6), {0, 0});
    EXPECT_EQ(FN(PANELSENSE_GetSensorMode)(h, &mode), 0u);
    EXPECT_EQ(mode, 0);
    // Writing is stricter than reading: a stored 2 is read back as mode 1, but 2 is refused as an
    // argument with the same code as a bad reset kind.
    EXPECT_EQ(FN(PANELSENSE_SetSensorMode)(h, 2), 0x80000001u);
}

// Follows the same path for a device of the sensor family: list it, register it, then take and
// release control by handle.
TEST_F(Panelsense, ClipOnSensorByHandle) {
    // The returned reference is not kept, because this test checks results only and never looks at
    // the traffic.
    bus_.load("sensor-clip-on");
    void* h = listed(OX_FAMILY_SENSOR);
    // The type has to suit the device: 2 is accepted for this handle, whereas
    // RegistrationBySensorType expects it to be refused for a monitor.
    EXPECT_TRUE(FN(PANELSENSE_ValidHandle)(h, 2));
    int pin = 0;
    EXPECT_EQ(FN(PANELSENSE_GetControl)(h, &pin), 0u);
    // The variable started at 0, so this value must have come through the call.
    EXPECT_EQ(pin, 0x4D2A);
    // Comes after PANELSENSE_GetControl, so that there is control to give back, and before
    // TearDown releases the handle itself.
    EXPECT_EQ(FN(PANELSENSE_ReleaseControl)(h), 0u);
}

}  // namespace
