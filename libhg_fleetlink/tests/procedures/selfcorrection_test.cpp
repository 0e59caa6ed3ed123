// The self-correction monitors' and the colour-sensor (CSFlat) monitors' procedures over the
// real monitor control library and simulated monitors: result data, post-process and
// colour-mode results, the counted waits, and what a failing monitor call leaves behind.
#include <gtest/gtest.h>

#include <oxctrl.h>

#include <Poco/Format.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "device/MonitorControl.h"
#include "device/OxErrorException.h"
#include "oxsim/oxsim.h"
#include "task/Sleeper.h"
#include "tests/procedures/ProcedureSupport.h"

using fleetlink_test::ModeEntry;

namespace {

using hg::fleetlink::IsOxDone;
using hg::fleetlink::data::RemoteCommand;
using hg::fleetlink::data::SelfCalibrationResult;
using hg::fleetlink::device::MonitorControl;
using oxsim::Bytes;
using oxsim::ItemCode;
using fleetlink_test::LogCapture;

// These codes preload slots, count set transfers and aim refusals. A count of 0 proves something
// only when the code is the one the library really sends, so change a code here only together with
// the simulated models.
constexpr ItemCode kCorrectionTarget = 0xFF030025;
constexpr ItemCode kCorrectionResult = 0xFF030056;
constexpr ItemCode kEnableMask = 0xFF03002A;
constexpr ItemCode kSelfIndex = 0xFF030084;
constexpr ItemCode kTargetIndex = 0xFF030085;
constexpr ItemCode kPairing = 0xFF030027;
constexpr ItemCode kSchedule = 0xFF030022;
constexpr ItemCode kExecutionTime = 0x57;
constexpr ItemCode kLumaform = 0x04;
constexpr ItemCode kMode = 0xFF0000F3;
constexpr ItemCode kFlavour = 0xFF0000F2;
constexpr ItemCode kKeyLock = 0x6E;
constexpr ItemCode kSave = 0x74;
constexpr ItemCode kNameSelect = 0xFF0100DB;
constexpr ItemCode kNames = 0xFF0100DC;

// Copies the bit pattern of the float and stores it lowest byte first, whatever the byte order of
// the host: 0.5f is 0x3F000000 and becomes 00 00 00 3F. The index is not checked, so the caller
// must leave four bytes from at.
void PutFloat(Bytes& b, size_t at, float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    for (size_t n = 0; n < 4; ++n)
        b[at + n] = static_cast<uint8_t>(bits >> (8 * n));
}

// Builds the 15-byte target record: id in bytes 0 and 1, low byte first, the enable byte at 2,
// then three floats at 3, 7 and 11. The id 61000 is 0xEE48 and becomes 48 EE. The default floats
// are the same for every caller, so a later comparison from byte 3 on can use any target built
// without them.
Bytes Target(uint16_t id, bool enable, float p = 0.25f, float q = 0.5f, float r = 0.75f) {
    Bytes b(15, 0);
    b[0] = static_cast<uint8_t>(id);
    b[1] = static_cast<uint8_t>(id >> 8);
    b[2] = enable ? 1 : 0;
    PutFloat(b, 3, p);
    PutFloat(b, 7, q);
    PutFloat(b, 11, r);
    return b;
}

// The result record has no enable byte, so its floats start at 2 instead of 3 and it ends at 2 + 3
// * 4 = 14 bytes.
Bytes Result(uint16_t error, float p, float q, float r) {
    Bytes b(14, 0);
    b[0] = static_cast<uint8_t>(error);
    b[1] = static_cast<uint8_t>(error >> 8);
    PutFloat(b, 2, p);
    PutFloat(b, 6, q);
    PutFloat(b, 10, r);
    return b;
}

// Reads back the id that Target wrote. The checked at() throws on a slot of fewer than two bytes,
// so an empty slot fails the test instead of giving a stray id.
uint16_t IdOf(const Bytes& target) {
    return static_cast<uint16_t>(target.at(0) | target.at(1) << 8);
}

// The simulated monitor keeps a target per selection: the self index (Lumaform, index) of a
// monitor without a mode list, the target index of one with it.
int SelfSelector(int lumaform, int index) {
    // The Lumaform value lands in bits 8 to 15 and the index in the bits from 16 up. Lumaform 28
    // with index 1 gives 0x11C before the last shift and 0x11C00 after it.
    return ((lumaform & 0xFF) | (index << 8)) << 8;
}
// The target index goes into the top byte, cut to seven bits so that the shift cannot reach the
// sign bit of an int. Target 16 gives 0x10000000, and 255, the standard mode, gives 0x7F000000,
// which 127 would give too.
int TargetSelector(unsigned int target) {
    return static_cast<int>(target & 0x7F) << 24;
}

// Going through c_str() cuts the text at the first zero byte, so zero padding behind a name does
// not spoil the comparison. An empty slot gives an empty name.
std::string NameAt(const oxsim::Monitor& m, int selector) {
    const Bytes b = m.slot(kNames, selector);
    return std::string(b.begin(), b.end()).c_str();
}

// Builds a complete monitor configuration around the given entries, whose order is kept. Order
// matters to the tests that give two entries for one index. The entries are taken by value and
// moved in.
hg::MonitorConfiguration Configuration(std::vector<hg::ColorModeSettingsObject> entries,
                                       uint32_t standardModeCalibration = 1,
                                       uint32_t keyLock = 1) {
    hg::MonitorConfiguration c;
    c.colorModeSettings.value.items = std::move(entries);
    // The settings and the schedule are filled through value, so their presence flags have to be
    // set by hand. The last two fields are assigned as a whole.
    c.colorModeSettings.isSet = true;
    // Every two weeks on Monday at 03:30.
    c.selfCalibrationSchedule.value.type = 2u;
    c.selfCalibrationSchedule.value.intervalWeek = 2u;
    c.selfCalibrationSchedule.value.weekday = 1u;
    c.selfCalibrationSchedule.value.hour = 3u;
    c.selfCalibrationSchedule.value.minute = 30u;
    c.selfCalibrationSchedule.isSet = true;
    c.standardModeCalibration = standardModeCalibration;
    c.keyLock = keyLock;
    return c;
}

RemoteCommand::Response Command(const hg::MonitorConfiguration& configuration) {
    RemoteCommand::Response command;
    command.monitorConfiguration = configuration;
    return command;
}

// Fixture that drives the control object made by the factory against one simulated monitor at a
// time. A test calls load first, prepares slots, runs a procedure, and then checks the slots, the
// transcript counts, the log and the recorded waits.
class SelfCorrectionProcedures : public ::testing::Test {
protected:
    void SetUp() override {
        // Waits are recorded in microseconds instead of slept, so 500000 stands for half a second
        // that the test does not spend. The callback holds this, which is why TearDown must take
        // it out again before the fixture is destroyed.
        hg::fleetlink::task::SetSleeper(
            [this](std::chrono::microseconds d) { waits.push_back(static_cast<long>(d.count())); });
    }
    void TearDown() override {
        // The control object goes first, because it works through the library that is released
        // last here.
        control.reset();
        hg::fleetlink::task::SetSleeper(nullptr);
        OxCtrlRelease();
    }

    // Plugs the model (a file name or JSON text), finds it and makes its control object
    // through the factory.
    MonitorControl& load(const std::string& model) {
        // A test may call load several times. The old control object, the library's hold on the
        // monitor and the plugged monitor are removed in this order, so that the search below
        // finds exactly one monitor.
        control.reset();
        if (m != nullptr) {
            OxCtrlRelease();
            m->unplug();
        }
        // A leading brace marks JSON text and anything else is taken as a model name. The string
        // must not be empty, since front() is read unchecked.
        m = model.front() == '{' ? &bus.loadText(model) : &bus.load(model);
        // The checks in here are EXPECT and not ASSERT, because ASSERT needs a function returning
        // void and load returns a reference.
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        control = MonitorControl::MakeMonitorControl(m->serial(), m->product());
        EXPECT_FALSE(control.isNull()) << model;
        // Drops what finding the monitor and making the control object left behind, so that counts
        // and waits cover only what the test does afterwards.
        m->clearTranscript();
        waits.clear();
        return *control;
    }

    // Reads the 16 enable flags back through the library rather than from the raw mask. Position
    // 15 belongs to the standard mode, the positions from 0 to self-calibration targets or modes.
    std::vector<signed char> enableFlags() {
        std::vector<signed char> flags(16, 0);
        EXPECT_EQ(OxCtrlGetEnableSelfCalibrationMode(m->serial().c_str(), m->product().c_str(),
                                                     flags.data(), 16),
                  0u);
        return flags;
    }

    // The skip rows as the monitor control library reads them back.
    std::vector<std::vector<signed char>> skipRows() {
        const char* s = serialText();
        const char* p = productText();
        const unsigned int modes = OxCtrlGetLumaformCount(s, p);
        const unsigned int ports = OxCtrlGetSupportedInputPortCount(s, p);
        // The rows start at 9, which is neither 0 nor 1, so a flag the library did not fill in
        // shows up in the comparison. There is one row per input port and one column per colour
        // mode.
        std::vector<std::vector<signed char>> rows(ports, std::vector<signed char>(modes, 9));
        std::vector<signed char*> pointers;
        for (auto& r : rows)
            pointers.push_back(r.data());
        EXPECT_EQ(OxCtrlGetModeSkipAll(s, p, pointers.data(), ports, modes), 0u);
        return rows;
    }

    // The string is kept in a member so that the returned pointer outlives the call, which a
    // pointer into a temporary would not. It holds until the next call of serialText. The product
    // has its own member, so both pointers can be in use together.
    const char* serialText() {
        serial_ = m->serial();
        return serial_.c_str();
    }
    const char* productText() {
        product_ = m->product();
        return product_.c_str();
    }

    LogCapture log{"debug"};
    oxsim::Bus bus;
    // Refers to a monitor held by bus. It is null until the first load, which is how load knows
    // that there is nothing to release and unplug.
    oxsim::Monitor* m = nullptr;
    MonitorControl::Ptr control;
    std::vector<long> waits;

private:
    std::string serial_;
    std::string product_;
};

// ---- Monitors without a mode list ------------------------------------------------------------

TEST_F(SelfCorrectionProcedures, LumaformMonitorFullCycle) {
    MonitorControl& mc = load("proc-selfcorr");
    ASSERT_EQ(mc.monitorType(), "SelfCorrectionG5Plus");
    // This monitor's colour modes have the Lumaform values 3, 4, 28, 29 and 30 at indexes 0 to 4.
    // The last three are the calibration modes, with five targets each. Only the targets of 30 are
    // built as disabled.
    for (int mode = 28; mode <= 30; ++mode)
        for (int i = 0; i < 5; ++i)
            m->setSlot(kCorrectionTarget, SelfSelector(mode, i), Target(61000, mode != 30));
    // The results go to index 0 of each calibration mode. One is clean, one carries error 0x12,
    // and one is clean but belongs to the disabled mode, so that error and availability can be
    // told apart below.
    m->setSlot(kCorrectionResult, SelfSelector(28, 0), Result(0, 0.5f, 0.25f, 0.125f));
    m->setSlot(kCorrectionResult, SelfSelector(29, 0), Result(0x12, 0.5f, 0.25f, 0.125f));
    m->setSlot(kCorrectionResult, SelfSelector(30, 0), Result(0, 1, 1, 1));
    m->setValue(kExecutionTime, 4321);

    // Result data: one entry per calibration mode, at its colour-mode index.
    SelfCalibrationResult result;
    ASSERT_EQ(mc.getSelfCalibrationResultData(result), 0u);
    ASSERT_EQ(result.items.value.size(), 3u);
    // The expected index is the place in the whole colour-mode list, so Lumaform 28 appears as 2.
    // A result code other than 0 drops the measurement, as for index 3, while a disabled mode
    // keeps its measurement, as for index 4.
    struct Expected {
        uint32_t index, availability, code;
        size_t measurements;
    } expected[] = {{2, 1, 0, 1}, {3, 1, 0x12, 0}, {4, 0, 0, 1}};
    for (size_t n = 0; n < 3; ++n) {
        const auto& e = result.items.value[n];
        EXPECT_FALSE(e.standardMode);
        EXPECT_EQ(e.index, expected[n].index) << n;
        EXPECT_EQ(e.availability, expected[n].availability) << n;
        EXPECT_EQ(e.targetID, 61000u) << n;
        EXPECT_EQ(e.resultCode, expected[n].code) << n;
        EXPECT_EQ(e.usageTime, 4321u) << n;
        EXPECT_EQ(e.date, "") << n;
        EXPECT_EQ(e.measurementData.items.value.size(), expected[n].measurements) << n;
    }
    // Measurements are reported as integers in millionths, so 0.5 becomes 500000. The chosen
    // values are exact in binary, so no tolerance is needed.
    ASSERT_EQ(result.items.value[0].measurementData.items.value[0].PQR,
              (std::vector<int32_t>{500000, 250000, 125000}));

    // Post-process: names, skip flags, the calibration mode's five targets, flags, key lock.
    m->clearTranscript();
    // The entries leave out index 2 on purpose: Lumaform 28 must keep its name, its target ids and
    // its enable flag, which shows that only the named modes are touched.
    RemoteCommand::Response command = Command(Configuration({
        ModeEntry("Standard", 0, "Office", 1), ModeEntry("Standard", 1, "Web", 0),
        ModeEntry("Calibration", 3, "Print", 1),
        ModeEntry("Standard", 7, "Ghost", 1),  // no such colour mode: left alone
    }));
    ASSERT_EQ(mc.executePostProcess(&command), 0u) << log.text();
    EXPECT_EQ(NameAt(*m, 3), "Office");
    EXPECT_EQ(NameAt(*m, 4), "Web");
    EXPECT_EQ(NameAt(*m, 29), "Print");
    EXPECT_EQ(NameAt(*m, 28), "CAL1");
    // Index 3 of the command is Lumaform 29. Its five targets must go from id 61000 to 60000 with
    // the enable byte cleared, while those of 28 keep 61000.
    for (int i = 0; i < 5; ++i) {
        const Bytes reset = m->slot(kCorrectionTarget, SelfSelector(29, i));
        EXPECT_EQ(IdOf(reset), 60000) << i;
        EXPECT_EQ(reset[2], 0) << i;
        const Bytes preset = Target(0, false);
        EXPECT_EQ(Bytes(reset.begin() + 3, reset.end()), Bytes(preset.begin() + 3, preset.end()))
            << "P, Q, R are written back as read";
        EXPECT_EQ(IdOf(m->slot(kCorrectionTarget, SelfSelector(28, i))), 61000) << i;
    }
    const auto flags = enableFlags();
    // The flags count calibration modes only, so colour-mode indexes 2, 3 and 4 are at positions
    // 0, 1 and 2. Position 2 reads 1 although the targets of that mode carry a cleared enable
    // byte, so the flag and that byte are separate states.
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0) << "the post-processed calibration mode";
    EXPECT_EQ(flags[2], 1);
    EXPECT_EQ(flags[15], 1) << "StandardModeCalibration";
    // Skip is the reverse of availability: Web, at index 1, was sent with availability 0 and gets
    // 1. The expected row holds for every input port.
    for (const auto& row : skipRows())
        EXPECT_EQ(row, (std::vector<signed char>{0, 1, 0, 0, 0}));
    EXPECT_EQ(m->sets(kSave), 3) << "one save per colour mode the monitor has";
    EXPECT_EQ(m->sets(kSchedule), 1);
    EXPECT_EQ(m->value(kKeyLock) & 0xFF, 1u);
    EXPECT_EQ(m->sets(kLumaform), 0) << "no parameter setting: no mode switch";
    EXPECT_TRUE(waits.empty());

    // Colour-mode results: the standard modes 0 and 1 only; the first entry of an index counts.
    hg::MonitorConfiguration results = Configuration({
        ModeEntry("Standard", 0, "Office", 1),
        ModeEntry("Standard", 0, "Office", 0),
        ModeEntry("Standard", 1, "Web", 0),
        ModeEntry("Calibration", 2, "CAL1", 1),
    });
    // The two entries for index 0 differ in availability, 1 and then 0. If the last one counted,
    // the list would be empty. Web drops out as unavailable and CAL1 as a calibration mode.
    hg::CalibrationModeResult modes;
    // 77 is a marker: finding it unchanged after the call shows that this monitor type does not
    // write the output code.
    unsigned int outCode = 77;
    ASSERT_EQ(mc.getCalibrationModeResult(results, hg::CorrelationInfo(), modes, &outCode), 0u);
    EXPECT_EQ(outCode, 77u);
    ASSERT_EQ(modes.items.value.size(), 1u);
    EXPECT_EQ(modes.items.value[0].type.value, "Standard");
    EXPECT_EQ(modes.items.value[0].index.value, 0u);
    EXPECT_EQ(modes.items.value[0].name.value, "Office");
    EXPECT_FALSE(modes.items.value[0].basicData.isSet);
    EXPECT_EQ(m->value(kLumaform), 28u) << "the colour mode is where it was";
}

TEST_F(SelfCorrectionProcedures, LumaformMonitorAppliesParameterSettingsAfterASwitch) {
    MonitorControl& mc = load("proc-selfcorr");
    hg::ColorModeSettingsObject office = ModeEntry("Standard", 0, "Office", 1);
    // An empty parameter setting is enough. Its presence alone makes the procedure switch to the
    // mode, which it does not do in the full cycle.
    office.parameterSetting = hg::ParameterSetting();
    RemoteCommand::Response command = Command(Configuration({office}));
    const OxError rc = mc.executePostProcess(&command);
    EXPECT_EQ(m->sets(kLumaform), 2) << "to the mode, and back to the one before";
    EXPECT_EQ(m->value(kLumaform), 28u);
    // Must stop the test on an empty list, since the next line reads the first element.
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits[0], 500000) << "the wait follows the switch";
    EXPECT_EQ(waits.size(), 1u) << "the switch back is not followed by a wait";
    EXPECT_EQ(rc, 0u) << log.text();
}

// A Lumaform count of 3 or less leaves no standard mode, and a failed count reads 0: none
// walks any index.
TEST_F(SelfCorrectionProcedures, ShortLumaformListHasNoStandardModes) {
    // The three values have three, two and no bits set. Of the five modes in the unchanged model
    // three are calibration modes, which leaves two standard ones. For counts of 2 or 0, an
    // unsigned count minus 3 would wrap to about four billion, and the walk over the entry for
    // index 0 must not come to that.
    for (const char* modes : {"0x70000000", "0x30000000", "0x00000000"}) {
        MonitorControl& mc = load(std::string(R"({"extends": "proc-selfcorr", "capability": [{"tag": 5, "u32": ")") +
                                  modes + R"("}]})");
        hg::MonitorConfiguration results = Configuration({ModeEntry("Standard", 0, "Office", 1)});
        hg::CalibrationModeResult out;
        EXPECT_EQ(mc.getCalibrationModeResult(results, hg::CorrelationInfo(), out, nullptr), 0u);
        EXPECT_TRUE(out.items.value.empty()) << modes;
    }
}

// ---- Monitors with a mode list ---------------------------------------------------------------

TEST_F(SelfCorrectionProcedures, ModeListMonitorFullCycle) {
    MonitorControl& mc = load("proc-selfcorr-flat");
    ASSERT_EQ(mc.monitorType(), "SelfCorrectionG5PlusFlat");
    // There are six self targets for four colour modes, so 4 and 5 have no mode of their own, and
    // 255 is the standard mode's. Only target 1 is disabled.
    for (unsigned int t : {0u, 1u, 2u, 3u, 4u, 5u, 255u})
        m->setSlot(kCorrectionTarget, TargetSelector(t), Target(61000, t != 1));
    m->setSlot(kCorrectionResult, TargetSelector(0), Result(0, 0.5f, 0.5f, 0.5f));
    m->setSlot(kCorrectionResult, TargetSelector(1), Result(3, 0.5f, 0.5f, 0.5f));
    m->setSlot(kCorrectionResult, TargetSelector(255), Result(0, 0.5f, 0.5f, 0.5f));
    const unsigned long initialMode = m->value(kMode);

    SelfCalibrationResult result;
    ASSERT_EQ(mc.getSelfCalibrationResultData(result), 0u);
    ASSERT_EQ(result.items.value.size(), 5u) << "four colour modes, then the standard mode";
    EXPECT_EQ(result.items.value[0].measurementData.items.value.size(), 1u);
    EXPECT_EQ(result.items.value[1].availability, 0u);
    EXPECT_EQ(result.items.value[1].resultCode, 3u);
    // Target 255 was preloaded as enabled, with id 61000 and a clean result. The zeros and the
    // empty list checked below show that the entry for the standard mode is not built from that
    // record.
    const auto& standard = result.items.value[4];
    EXPECT_TRUE(standard.standardMode);
    EXPECT_EQ(standard.availability, 0u) << "from enable flag 15";
    EXPECT_EQ(standard.targetID, 0u);
    EXPECT_TRUE(standard.measurementData.items.value.empty()) << "never a measurement";

    m->clearTranscript();
    RemoteCommand::Response command = Command(Configuration({
        ModeEntry("Standard", 0, "Office", 1),
        ModeEntry("Calibration", 3, "Print", 1),
        ModeEntry("Standard", 1, "Web", 0),
    }));
    ASSERT_EQ(mc.executePostProcess(&command), 0u) << log.text();
    EXPECT_EQ(NameAt(*m, 0), "Office");
    EXPECT_EQ(NameAt(*m, 3), "Print");
    EXPECT_EQ(NameAt(*m, 1), "Web");
    // Targets 4 and 5 are reset although no entry can name them, because they lie past the colour
    // modes. Target 2 has a colour mode but no entry, and so keeps its id.
    for (unsigned int t : {0u, 1u, 3u, 4u, 5u}) {
        EXPECT_EQ(IdOf(m->slot(kCorrectionTarget, TargetSelector(t))), 60000) << t;
        EXPECT_EQ(m->slot(kCorrectionTarget, TargetSelector(t))[2], 0) << t;
    }
    EXPECT_EQ(IdOf(m->slot(kCorrectionTarget, TargetSelector(2))), 61000) << "no entry for mode 2";
    // Each target within the four colour modes is paired with the mode of the same number, and the
    // two beyond them are left unpaired with 0xFF.
    EXPECT_EQ(m->bytes(kPairing), (Bytes{0, 1, 2, 3, 0xFF, 0xFF}));
    const auto flags = enableFlags();
    // Position 0 is the available standard mode, 1 the unavailable one, 3 the reset calibration
    // mode, and 15 follows the standard-mode calibration value of the command, here 1.
    EXPECT_EQ(flags, (std::vector<signed char>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    for (const auto& row : skipRows())
        EXPECT_EQ(row[1], 1);
    OXC_USAGETIME usage{};
    ASSERT_EQ(OxCtrlGetUsageTime(serialText(), productText(), &usage), 0u);
    // The post-process stores the present usage hours as the execution time, so the expected value
    // is read from the library rather than written down as a number.
    EXPECT_EQ(m->value(kExecutionTime), usage.hours);
    EXPECT_EQ(m->value(kTargetIndex) & 0xFF, 255u) << "the standard mode's target stays selected";
    // Mode switches: three in the first pass, two in the second; flavour writes: to 2 for the
    // calibration mode and back to 1 for the next one.
    EXPECT_EQ(waits, std::vector<long>(7, 500000));
    // The two flavour writes and the five mode switches each bring a half-second wait, which makes
    // the seven waits checked above: 3 + 2 + 2.
    EXPECT_EQ(m->sets(kFlavour), 2);
    EXPECT_EQ(m->sets(kSave), 0) << "no parameter setting";
    // The next check needs this start. Mode 1 is the one the command makes unavailable, so going
    // back to it ends at mode 2.
    ASSERT_EQ(initialMode, 1u);
    EXPECT_EQ(m->value(kMode), 2u) << "the mode it was in is now skipped: the next one above";

    // Colour-mode results: the last entry of an index counts; calibration modes give none.
    hg::MonitorConfiguration results = Configuration({
        ModeEntry("Standard", 0, "Office", 1),
        ModeEntry("Standard", 0, "Office", 0),
        ModeEntry("Standard", 1, "Web", 1),
        ModeEntry("Calibration", 3, "Print", 1),
    });
    hg::CalibrationModeResult modes;
    ASSERT_EQ(mc.getCalibrationModeResult(results, hg::CorrelationInfo(), modes, nullptr), 0u);
    // Index 0 is sent as available and then as unavailable, so it gives no entry here. The
    // monitors without a mode list decide the other way round and keep the first.
    ASSERT_EQ(modes.items.value.size(), 1u);
    EXPECT_EQ(modes.items.value[0].index.value, 1u);
    EXPECT_EQ(modes.items.value[0].name.value, "Web");
    EXPECT_EQ(m->value(kTargetIndex) & 0xFF, 3u) << "the last target index stays selected";
}

// More self targets than enable flags: the targets past the colour modes are reset, but none
// of them reaches the standard mode's flag 15 (or past the 16 flags).
TEST_F(SelfCorrectionProcedures, SelfTargetsBeyondTheFlagsLeaveTheStandardFlag) {
    // With 17 targets, index 15 would meet the standard mode's flag and index 16 would fall
    // outside the 16 flags. The mask starts with every bit set, so the run with 0 shows that flag
    // 15 is cleared on request, and the run with 1 shows that resetting target 15 does not clear
    // it.
    for (uint32_t standard : {0u, 1u}) {
        MonitorControl& mc = load(R"({"extends": "proc-selfcorr-flat", "modules": [{"module": "self-calibration",
            "targets": 17, "resultV4Size": 0, "targetV2": false, "resultSetting": false,
            "selfCorrection": true, "selfIndex": false, "enableMask": "0xffff"}]})");
        // Makes sure the overriding model took effect. With fewer targets the checks below would
        // not reach the edge they are about.
        ASSERT_EQ(OxCtrlGetSelfTargetCount(serialText(), productText()), 17u);
        RemoteCommand::Response command =
            Command(Configuration({ModeEntry("Standard", 0, "Office", 1)}, standard));
        ASSERT_EQ(mc.executePostProcess(&command), 0u) << log.text();
        const auto flags = enableFlags();
        EXPECT_EQ(flags[15], static_cast<signed char>(standard));
        // Position 14 is the last one that a target past the colour modes may clear. Target 16 has
        // no flag but its record must still be reset.
        EXPECT_EQ(flags[14], 0);
        EXPECT_EQ(flags[0], 1);
        EXPECT_EQ(IdOf(m->slot(kCorrectionTarget, TargetSelector(16))), 60000);
    }
}

// ---- Colour-sensor monitors ------------------------------------------------------------------

TEST_F(SelfCorrectionProcedures, ColourSensorMonitorFullCycle) {
    MonitorControl& mc = load("proc-csflat");
    ASSERT_EQ(mc.monitorType(), "CSFlat");
    SelfCalibrationResult result;
    // The list is filled beforehand and running starts as true, so the checks prove that the calls
    // write their outputs rather than leave them alone.
    result.items.value.resize(2);
    bool running = true;
    EXPECT_EQ(mc.getSelfCalibrationResultData(result), 0u);
    EXPECT_TRUE(result.items.value.empty());
    EXPECT_EQ(mc.getSelfCalibrationStatus(&running), 0u);
    EXPECT_FALSE(running);
    EXPECT_EQ(mc.setSelfCalibrationClockTimeNow(), 0u);
    EXPECT_EQ(mc.lockSelfCalibration(), 0u);
    EXPECT_EQ(mc.unlockSelfCalibration(), 0u);
    EXPECT_EQ(m->transcriptText(), "") << "answered without the monitor";
    const unsigned long initialMode = m->value(kMode);

    // The command asks for standard-mode calibration and carries a schedule, yet neither may reach
    // this monitor, as the zero counts further down show. The key lock is 2 so that it differs
    // from the value used in the other cycles.
    RemoteCommand::Response command = Command(Configuration(
        {
            ModeEntry("Calibration", 3, "Print", 1),
            ModeEntry("SyncSignal", 2, "Video", 0),
            ModeEntry("Calibration", 0, "Cal", 1),
        },
        1, 2));
    ASSERT_EQ(mc.executePostProcess(&command), 0u) << log.text();
    EXPECT_EQ(NameAt(*m, 3), "Print");
    EXPECT_EQ(NameAt(*m, 2), "Video");
    EXPECT_EQ(NameAt(*m, 0), "Cal");
    for (const auto& row : skipRows())
        EXPECT_EQ(row[2], 1);
    EXPECT_EQ(m->sets(kSave), 0) << "calibration entries get no parameter setting";
    EXPECT_EQ(m->sets(kSchedule), 0);
    EXPECT_EQ(m->sets(kEnableMask), 0);
    EXPECT_EQ(m->value(kKeyLock) & 0xFF, 2u);
    // Three mode switches; flavour 2, then 1 for the sync-signal mode, then 2 again.
    EXPECT_EQ(m->sets(kFlavour), 3);
    // Three mode switches and three flavour writes give six waits of half a second.
    EXPECT_EQ(waits, std::vector<long>(6, 500000));
    EXPECT_EQ(m->value(kMode), initialMode);

    hg::MonitorConfiguration results = Configuration({
        ModeEntry("Standard", 1, "Web", 1),
        ModeEntry("SyncSignal", 2, "Video", 1),
        ModeEntry("Calibration", 3, "Print", 1),
        ModeEntry("Standard", 0, "Office", 0),
    });
    // Only Web is both of type Standard and available. The sync-signal mode and the calibration
    // mode are available but of another type, and Office is a standard mode with availability 0.
    hg::CalibrationModeResult modes;
    ASSERT_EQ(mc.getCalibrationModeResult(results, hg::CorrelationInfo(), modes, nullptr), 0u);
    ASSERT_EQ(modes.items.value.size(), 1u) << "available standard modes only";
    EXPECT_EQ(modes.items.value[0].index.value, 1u);
    EXPECT_EQ(modes.items.value[0].type.value, "Standard");
}

// The standard-mode entry carries the profile data made from the command's settings of the
// mode; a mode whose profile cannot be made still gets its entry, without profile data.
TEST_F(SelfCorrectionProcedures, StandardModeResultCarriesItsProfileData) {
    MonitorControl& csflat = load(R"({"extends": "profile-standard", "identity": {"product": "ZB103"},
             "capability": [{"tag": 81, "u8": 2}],
             "items": [{"code": "0xff0000f3", "bits": 8, "min": 0, "max": 2, "value": 0}],
             "modules": [{"module": "select-transfer", "name": "mode-names", "select": "0xff0100db",
                          "data": "0xff0100dc", "dataSize": 16,
                          "slots": {"0": "4f 66 66 69 63 65 00 00 00 00 00 00 00 00 00 00",
                                    "1": "57 65 62 00 00 00 00 00 00 00 00 00 00 00 00 00"}}]})");
    ASSERT_EQ(csflat.monitorType(), "CSFlat");
    hg::ColorModeSettingsObject office = ModeEntry("Standard", 0, "Office", 1);
    hg::ParameterSetting setting;
    setting.brightness = hg::ParameterSetting::brightness_t{"Candela", 120};
    setting.whitePoint = hg::ParameterSetting::white_point_t{"Fixed", 0, "D65"};
    hg::ParameterSetting::gamma_t gamma;
    gamma.type = "Fixed";
    gamma.fixed = "sRGB";
    setting.gamma = gamma;
    setting.gamut = hg::ParameterSetting::gamut_t{"Fixed", "sRGB", 1};
    office.parameterSetting = setting;
    hg::ColorModeSettingsObject web = ModeEntry("Standard", 1, "Web", 1);
    // The same gamma object is reused after office has taken its copy, so the two entries differ
    // in name, index and curve name, and only the unknown curve can cost web its profile.
    gamma.fixed = "NoSuchCurve";
    setting.gamma = gamma;
    web.parameterSetting = setting;
    hg::MonitorConfiguration results = Configuration({office, web});
    hg::CalibrationModeResult modes;
    ASSERT_EQ(csflat.getCalibrationModeResult(results, hg::CorrelationInfo(), modes, nullptr), 0u);
    ASSERT_EQ(modes.items.value.size(), 2u);
    const auto& withProfile = modes.items.value[0];
    EXPECT_EQ(withProfile.name.value, "Office");
    ASSERT_TRUE(withProfile.profileData.isSet);
    // The luminance of the white point in the profile comes from the requested brightness of 120,
    // not from a measurement. The call as a whole still returns 0 although the second profile
    // cannot be made.
    EXPECT_NEAR(withProfile.profileData.value.measuredXYZ_x().white.Y, 120, 1e-3);
    const auto& without = modes.items.value[1];
    EXPECT_EQ(without.name.value, "Web");
    EXPECT_EQ(without.index.value, 1u);
    EXPECT_FALSE(without.profileData.isSet) << "a curve without a name: no profile, still an entry";
}

// A skip table that cannot be read (the file store answers no file size) fails the
// post-process with 0x80000000 before anything is written.
TEST_F(SelfCorrectionProcedures, NoSkipTableFailsBeforeAnyWrite) {
    constexpr ItemCode kFileInformation = 0xff0200c3;
    // Runs once for each way of doing the post-process, since each must read the skip table before
    // its first write.
    for (const char* model : {"proc-selfcorr", "proc-selfcorr-flat", "proc-csflat"}) {
        MonitorControl& mc = load(model);
        m->inject({kFileInformation, oxsim::Outcome::TransferFailure, -1});
        RemoteCommand::Response command =
            Command(Configuration({ModeEntry("Standard", 0, "Office", 1)}));
        EXPECT_EQ(mc.executePostProcess(&command), 0x80000000u) << model;
        EXPECT_TRUE(log.has("Error", Poco::format("%s(%s) Failed to execute post process %?i.",
                                                  m->product(), m->serial(), 0x80000000u)))
            << log.text();
        // The counts are added up, so a single write to the names, the flavour or the save item is
        // enough to fail the check.
        EXPECT_EQ(m->sets(kNames) + m->sets(kNameSelect) + m->sets(kFlavour) + m->sets(kSave), 0)
            << model;
    }
}

// The post-process command of the failure sweep: a standard mode with a parameter setting and
// a calibration mode.
RemoteCommand::Response sweepCommand(const std::string& model) {
    // The parameter setting brings the mode switch and the save into the run, so that the sweep
    // has those calls to refuse. The calibration entry uses index 2 or 3 because indexes 0 and 1
    // are standard modes on the monitor without a mode list.
    hg::ColorModeSettingsObject web = ModeEntry("Standard", 1, "Web", 1);
    web.parameterSetting = hg::ParameterSetting();
    return Command(Configuration(
        {web, ModeEntry("Calibration", model == "proc-selfcorr" ? 2u : 3u, "Print", 1)}));
}

// Every monitor call of a post-process failing in turn: the code comes back with the log line,
// the colour mode is restored, and what was written before stays.
TEST_F(SelfCorrectionProcedures, PostProcessFailureSweep) {
    // Runs the same commands without a fault first. Without this, a command that fails anyway
    // would make every case of the sweep pass.
    for (const char* model : {"proc-selfcorr", "proc-selfcorr-flat", "proc-csflat"}) {
        MonitorControl& mc = load(model);
        RemoteCommand::Response command = sweepCommand(model);
        ASSERT_EQ(mc.executePostProcess(&command), 0u) << model << ": runs through without a failure";
    }
    // The direction is part of a case because one item can be both read and written in a run. The
    // enable mask, for example, is refused once when it is read and once when it is written back.
    struct Case {
        const char* model;
        ItemCode item;
        oxsim::Direction direction;
    } cases[] = {
        {"proc-selfcorr", kEnableMask, oxsim::Direction::Get},
        {"proc-selfcorr", kNameSelect, oxsim::Direction::Set},
        {"proc-selfcorr", kSelfIndex, oxsim::Direction::Set},
        {"proc-selfcorr", kCorrectionTarget, oxsim::Direction::Get},
        {"proc-selfcorr", kCorrectionTarget, oxsim::Direction::Set},
        {"proc-selfcorr", kLumaform, oxsim::Direction::Set},
        {"proc-selfcorr", kSave, oxsim::Direction::Set},
        {"proc-selfcorr", kSchedule, oxsim::Direction::Set},
        {"proc-selfcorr", kEnableMask, oxsim::Direction::Set},
        {"proc-selfcorr", kKeyLock, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kMode, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kFlavour, oxsim::Direction::Get},
        {"proc-selfcorr-flat", kFlavour, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kTargetIndex, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kCorrectionTarget, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kPairing, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kSave, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kExecutionTime, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kKeyLock, oxsim::Direction::Set},
        {"proc-csflat", kMode, oxsim::Direction::Set},
        {"proc-csflat", kFlavour, oxsim::Direction::Set},
        {"proc-csflat", kSave, oxsim::Direction::Set},
        {"proc-csflat", kKeyLock, oxsim::Direction::Set},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.model) + Poco::format(" 0x%08X", c.item);
        MonitorControl& mc = load(c.model);
        const bool flat = std::string(c.model) != "proc-selfcorr";
        // The colour mode is held in a different item depending on the monitor: the mode item with
        // a mode list, the Lumaform value without one. Reading the wrong item would make the check
        // for the restored mode meaningless.
        const ItemCode current = flat ? kMode : kLumaform;
        // Must be read before the run, as it is the value the procedure has to return to even when
        // it stops half way.
        const unsigned long before = m->value(current);
        m->inject({c.item, oxsim::Outcome::Refused, -1, -1, c.direction});
        RemoteCommand::Response command = sweepCommand(c.model);
        const OxError rc = mc.executePostProcess(&command);
        EXPECT_FALSE(IsOxDone(rc)) << label;
        EXPECT_TRUE(log.has("Error", Poco::format("%s(%s) Failed to execute post process %?i.",
                                                  m->product(), m->serial(), rc)))
            << label;
        m->clearInjections();
        EXPECT_EQ(m->value(current), before) << label << ": the colour mode is restored";
        // When the key lock is refused the names have already been written, and nothing takes them
        // back. Index 1 is name slot 1 on a monitor with a mode list, and slot 4, its Lumaform
        // value, on one without.
        if (c.item == kKeyLock) {
            EXPECT_EQ(NameAt(*m, flat ? 1 : 4), "Web") << label << ": the names stay written";
        }
    }
}

// A result of 0x80000006 (done, but the answer was another command's) passes a checked call.
TEST_F(SelfCorrectionProcedures, SuccessWithAWarning) {
    MonitorControl& mc = load("proc-selfcorr");
    m->inject({kKeyLock, oxsim::Outcome::OtherCommand, -1, -1, oxsim::Direction::Set});
    m->inject({kSave, oxsim::Outcome::OtherCommand, -1, -1, oxsim::Direction::Set});
    // Calls the library directly to show that the injected outcome really comes back as
    // 0x80000006. The 0 expected below then means that the procedure accepted the warning, not
    // that the warning was missing.
    ASSERT_EQ(OxCtrlSave(serialText(), productText(), 1), 0x80000006u);
    RemoteCommand::Response command = sweepCommand("proc-selfcorr");
    EXPECT_EQ(mc.executePostProcess(&command), 0u) << log.text();
}

// The result data and colour-mode results with a monitor call failing: the code comes back (the
// result data with its log line), entries made before stay, the colour mode is restored.
TEST_F(SelfCorrectionProcedures, ResultFailureSweep) {
    // The expected count tells where the walk stops. A refused selection, result, time or target
    // read ends it at the first colour mode with 0 entries. The enable flags are read only for the
    // standard mode, after the four colour modes, so 4 entries remain.
    struct Case {
        const char* model;
        ItemCode item;
        oxsim::Direction direction;
        size_t entriesBefore;  // result-data entries made before the failure
    } cases[] = {
        {"proc-selfcorr", kSelfIndex, oxsim::Direction::Set, 0},
        {"proc-selfcorr", kCorrectionResult, oxsim::Direction::Get, 0},
        {"proc-selfcorr", kExecutionTime, oxsim::Direction::Get, 0},
        {"proc-selfcorr", kCorrectionTarget, oxsim::Direction::Get, 0},
        {"proc-selfcorr-flat", kTargetIndex, oxsim::Direction::Set, 0},
        {"proc-selfcorr-flat", kEnableMask, oxsim::Direction::Get, 4},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.model) + Poco::format(" 0x%08X", c.item);
        MonitorControl& mc = load(c.model);
        m->inject({c.item, oxsim::Outcome::Refused, -1, -1, c.direction});
        SelfCalibrationResult result;
        const OxError rc = mc.getSelfCalibrationResultData(result);
        EXPECT_FALSE(IsOxDone(rc)) << label;
        // The logged number must be the same code that the call returned, so the line is built
        // from rc instead of a fixed value.
        EXPECT_TRUE(log.has("Error", Poco::format("%s(%s) Cannot get SelfCorrection result %?i.",
                                                  m->product(), m->serial(), rc)))
            << label;
        EXPECT_EQ(result.items.value.size(), c.entriesBefore) << label;
    }

    // Colour-mode results: the name read or the target selection failing.
    struct ModeCase {
        const char* model;
        ItemCode item;
        oxsim::Direction direction;
    } modeCases[] = {
        {"proc-selfcorr", kNameSelect, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kTargetIndex, oxsim::Direction::Set},
        {"proc-selfcorr-flat", kNameSelect, oxsim::Direction::Set},
        {"proc-csflat", kNameSelect, oxsim::Direction::Set},
    };
    for (const ModeCase& c : modeCases) {
        const std::string label = std::string(c.model) + Poco::format(" 0x%08X", c.item);
        MonitorControl& mc = load(c.model);
        const ItemCode current = std::string(c.model) == "proc-selfcorr" ? kLumaform : kMode;
        const unsigned long before = m->value(current);
        m->inject({c.item, oxsim::Outcome::Refused, -1, -1, c.direction});
        // Both entries are available standard modes, so an empty list shows that the walk ended at
        // the first failure instead of going on to the second entry.
        hg::MonitorConfiguration results = Configuration(
            {ModeEntry("Standard", 0, "Office", 1), ModeEntry("Standard", 1, "Web", 1)});
        hg::CalibrationModeResult modes;
        EXPECT_FALSE(IsOxDone(mc.getCalibrationModeResult(results, hg::CorrelationInfo(), modes, nullptr)))
            << label;
        EXPECT_TRUE(modes.items.value.empty()) << label;
        m->clearInjections();
        // Holds for both kinds of monitor: a failed read of the results must not leave the user in
        // another colour mode.
        EXPECT_EQ(m->value(current), before) << label;
    }
}

}  // namespace
