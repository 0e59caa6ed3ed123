// The self-calibration module through the item interface (libHIDpanelio_x64 over usbsim): its
// items per format, a run from start to results, targets kept per selection, the clock,
// schedules and next-run query, and what the monitor refuses.
#include <gtest/gtest.h>

#include "libHIDpanelio.h"
#include "oxsim/oxsim.h"

namespace {

using oxsim::Bytes;
using oxsim::ItemCode;

// Each test opens a simulated monitor on a fresh bus, drives it with OxHID calls and compares the
// raw bytes that come back. Some checks go around the library and look at what the monitor itself
// stored or counted, so that a value kept or refused on the device side shows up. The monitor
// remembers writes between calls, so the order within a test matters: a selection (the self index,
// or the control mode in the older form) decides which target and results the next calls reach.
// Numbers of two bytes travel low byte first. Nothing but `open` sets the handle and the monitor
// pointer, so it comes before the other helpers.
constexpr ItemCode kState = 0xFF030001, kTargetV1 = 0xFF030020, kSchedule = 0xFF030022,
                   kClock = 0xFF030023, kCorrectionTarget = 0xFF030025, kTarget = 0xFF030026,
                   kPairing = 0xFF030027, kNext = 0xFF030029, kEnable = 0xFF03002A,
                   kGreyScaleSchedule = 0xFF030030, kResultV1 = 0xFF030050,
                   kResultTime = 0xFF030051, kCorrectionResult = 0xFF030056, kSetting = 0xFF030057,
                   kResult = 0xFF030058, kResultV4 = 0xFF03005E, kMutex = 0xFF030080,
                   kControlMode = 0xFF030081, kSelfIndex = 0xFF030084, kTargetIndex = 0xFF030085;

// Steps by three characters, so the bytes must be two digits each with exactly one separator
// between them: "17 3b" gives 0x17, 0x3b. An empty text gives no bytes; text that is not
// hexadecimal makes `stoul` throw.
Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t n = 0; n < text.size(); n += 3)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(n, 2), nullptr, 16)));
    return out;
}

class SelfCalibrationModule : public testing::Test {
protected:
    // Runs before the members are destroyed, so the library lets go of the devices while the bus
    // still exists.
    void TearDown() override { OxHIDRelease(); }

    // The V3 model, with the module's parameters changed by `module` (JSON members) when given.
    void open(const std::string& module = "") {
        // The library is released first, then the old bus destroyed, then a new one made. Without
        // the `reset`, the assignment would build the new bus while the old one was still alive.
        OxHIDRelease();
        bus_.reset();
        bus_ = std::make_unique<oxsim::Bus>();
        if (module.empty()) {
            monitor_ = &bus_->load("self-v3");
        } else {
            // The text is spliced in after a comma, so it must be one or more JSON members without
            // outer braces or a trailing comma.
            monitor_ = &bus_->loadText(R"({"extends": "self-v3", "name": "variant", "modules": [
                {"module": "self-calibration", )" +
                                       module + "}]}");
        }
        ASSERT_GE(OxHIDFind(), 1);
        ASSERT_EQ(OxHIDRetrieve(0, &h_), 0);
        // Drops what finding and opening the device recorded, before the test's own calls.
        bus_->clearTranscript();
    }
    // The query must succeed even for an item the monitor lacks; only `supported` tells the two
    // apart. A result of 0 therefore stands for "not supported" in the tables below.
    uint64_t size(ItemCode code) {
        bool supported = false;
        uint64_t n = 0;
        EXPECT_EQ(OxHIDGetFixedData(h_, code, nullptr, nullptr, &supported, &n), 0);
        return supported ? n : 0;
    }
    // Takes the buffer length from the monitor's own answer, so comparing the result with expected
    // bytes checks the item's size as well.
    Bytes get(ItemCode code) {
        Bytes b(size(code));
        EXPECT_EQ(OxHIDGetData(h_, code, b.data(), b.size()), 0) << std::hex << code;
        return b;
    }
    // Hands the error back instead of checking it, because some tests expect a refusal.
    OxError set(ItemCode code, const Bytes& b) {
        return OxHIDSetData(h_, code, b.data(), b.size(), 0);
    }
    // Starts at -1, which no test expects, so a call that fails without writing a value cannot
    // pass for a state of 0.
    int64_t value(ItemCode code) {
        int64_t v = -1;
        EXPECT_EQ(OxHIDGetValue(h_, code, &v), 0) << std::hex << code;
        return v;
    }

    // The bus has to outlive the uses of `monitor_`, which points at what `load` returned and is
    // replaced on each `open`.
    std::unique_ptr<oxsim::Bus> bus_;
    oxsim::Monitor* monitor_ = nullptr;
    OxHandle h_ = nullptr;
};

TEST_F(SelfCalibrationModule, ItemsOfTheFormats) {
    struct Case {
        const char* module;
        std::vector<std::pair<ItemCode, uint64_t>> sizes;  // 0: not supported
    } cases[] = {
        {"",
         {{kState, 1},
          {kTarget, 26},
          {kResult, 27},
          {kResultV4, 40},
          {kSetting, 76},
          {kClock, 6},
          {kResultTime, 6},
          {kSchedule, 64},
          {kGreyScaleSchedule, 64},
          {kNext, 9},
          {kMutex, 2},
          {kPairing, 5},
          {kEnable, 2},
          {kSelfIndex, 2},
          {kTargetIndex, 1},
          {kTargetV1, 0},
          {kResultV1, 0},
          {kControlMode, 0},
          {kCorrectionTarget, 0}}},
        // The size switch: an item of 32 bytes is there but is no V4 block.
        {R"("resultV4Size": 32)", {{kResultV4, 32}, {kResult, 27}}},
        {R"("resultV4Size": 0, "targetV1": true, "targetV2": false, "targets": 0, "pairing": "",
            "controlMode": true, "selfIndex": false, "selfCorrection": true)",
         {{kResultV4, 0},
          {kTarget, 0},
          {kResult, 0},
          {kTargetV1, 64},
          {kResultV1, 64},
          {kPairing, 0},
          {kTargetIndex, 0},
          {kControlMode, 1},
          {kSelfIndex, 0},
          {kCorrectionTarget, 15},
          {kCorrectionResult, 14}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        open(c.module);
        for (const auto& [code, expected] : c.sizes)
            EXPECT_EQ(size(code), expected) << std::hex << code;
    }
    // The last case left a variant without pairing on the bus, so the plain model is opened again.
    open();
    EXPECT_EQ(get(kPairing), hex("1c 1d 1e ff ff"));
    EXPECT_EQ(value(kEnable), 1);

    // These models are loaded under their own names rather than as variants of self-v3, hence the
    // opening steps are repeated here.
    for (const char* model : {"za114", "za124"}) {
        SCOPED_TRACE(model);
        OxHIDRelease();
        bus_.reset();
        bus_ = std::make_unique<oxsim::Bus>();
        monitor_ = &bus_->load(model);
        ASSERT_GE(OxHIDFind(), 1);
        ASSERT_EQ(OxHIDRetrieve(0, &h_), 0);
        EXPECT_EQ(size(kTarget), 26u);
        EXPECT_EQ(size(kTargetV1), std::string(model) == "za114" ? 64u : 0u);
        EXPECT_EQ(size(kResultV4), 40u);
    }
}

// Writing 1 starts a run that answers "running" for three polls; the fourth finds it done with
// the results of the selected target, stamped with the monitor's clock.
TEST_F(SelfCalibrationModule, RunFillsTheResultsOfTheTarget) {
    open();
    const Bytes target =
        hex("01 00 78 00 37 0c da 0c 00 00 00 00 19 e4 0c b8 0b 70 17 dc 05 58 02 08 00 01");
    // The index goes first, since the target is stored under the selection in force when it is
    // written.
    ASSERT_EQ(set(kSelfIndex, {28, 0}), 0);
    ASSERT_EQ(set(kTarget, target), 0);
    ASSERT_EQ(set(kClock, hex("17 3b 1f 0c e7 07")), 0);
    ASSERT_EQ(OxHIDSetValue(h_, kState, 1, 0), 0);
    // Reading the state is what moves the run forward, so an extra read anywhere in here would
    // shift the count.
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_EQ(value(kState), 1) << poll;
    EXPECT_EQ(value(kState), 0);
    EXPECT_EQ(value(kState), 0);

    // The target's 78 00 (120) comes back as b0 04 (1200), ten times as large, while 37 0c da 0c
    // returns unchanged. These 26 bytes open both result forms: one more makes 27, fourteen more
    // make 40.
    const std::string measured =
        "00 00 b0 04 37 0c da 0c ff 00 00 19 e4 0c 5a 03 b8 0b 70 17 57 00 dc 05 58 02";
    EXPECT_EQ(get(kResult), hex(measured + " 08"));
    EXPECT_EQ(get(kResultV4), hex(measured + " 64 00 37 0c da 0c 08 00 00 00 00 00 00 00"));
    EXPECT_EQ(get(kResultTime), hex("17 3b 1f 0c e7 07"));
    const Bytes setting = get(kSetting);
    EXPECT_EQ(Bytes(setting.begin() + 4, setting.begin() + 8), hex("00 00 00 20"));
    EXPECT_EQ(get(kTarget), target) << "the target stays";

    // Another selection has its own, still empty, results; a cancelled run fills nothing.
    ASSERT_EQ(set(kSelfIndex, {29, 0}), 0);
    EXPECT_EQ(get(kResult), Bytes(27, 0));
    // No state read between start and cancel, so the run has not advanced when it is stopped.
    ASSERT_EQ(OxHIDSetValue(h_, kState, 1, 0), 0);
    ASSERT_EQ(OxHIDSetValue(h_, kState, 0, 0), 0);
    EXPECT_EQ(value(kState), 0);
    EXPECT_EQ(get(kResult), Bytes(27, 0));
    EXPECT_NE(OxHIDSetValue(h_, kState, 2, 0), 0) << "no such command";
    // Index 29 is still selected; the slot key carries the index in its high byte, so the target
    // of 28 is read without selecting it again.
    EXPECT_EQ(monitor_->slot(kTarget, 28 << 8), target);
}

// A monitor whose forced execution date has passed: the schedule write runs the prepared
// (61000) targets only, and the result time the host wrote for them stays.
TEST_F(SelfCalibrationModule, ScheduleWriteRunsThePreparedTargets) {
    open(R"("runsPrepared": true)");
    // The 24 bytes after the leading number, which each write puts in front: 48 ee is 61000
    // (prepared), 60 ea is 60000 (accepted).
    const std::string rest =
        "78 00 37 0c da 0c 00 00 00 00 19 e4 0c b8 0b 70 17 dc 05 58 02 08 00 01";
    ASSERT_EQ(set(kClock, hex("17 3b 1f 0c e7 07")), 0);
    ASSERT_EQ(set(kSelfIndex, {28, 0}), 0);
    ASSERT_EQ(set(kTarget, hex("48 ee " + rest)), 0);
    // Differs from the clock set above, so the last check can tell a kept time from a new stamp.
    ASSERT_EQ(set(kResultTime, hex("05 06 04 03 ea 07")), 0);
    ASSERT_EQ(set(kSelfIndex, {29, 0}), 0);
    ASSERT_EQ(set(kTarget, hex("60 ea " + rest)), 0);
    // This write alone starts the run: the state item is neither written nor polled before the
    // results are read.
    ASSERT_EQ(set(kSchedule, hex("01 11 00 00 00 07 08 06 05 e8 07")), 0);

    EXPECT_EQ(get(kResult), Bytes(27, 0)) << "an accepted target does not run again";
    ASSERT_EQ(set(kSelfIndex, {28, 0}), 0);
    const Bytes result = get(kResult);
    EXPECT_EQ(Bytes(result.begin() + 2, result.begin() + 4), hex("b0 04"));
    EXPECT_EQ(get(kResultTime), hex("05 06 04 03 ea 07"));
}

TEST_F(SelfCalibrationModule, TargetsPerSelectionAndOlderForms) {
    open(R"("targetV1": true, "targetV2": false, "resultV4Size": 0, "controlMode": true,
            "selfIndex": false, "targets": 0, "pairing": "", "selfCorrection": true, "polls": 0)");
    const Bytes a = hex("01 00 50 00 37 0c da 0c 64 19 00 00 19 e4 0c b8 0b 70 17 dc 05 58 02 07");
    const Bytes b = hex("02 00 78 00 37 0c da 0c 64 19 00 00 19 e4 0c b8 0b 70 17 dc 05 58 02 08");
    ASSERT_EQ(OxHIDSetValue(h_, kControlMode, 0, 0), 0);
    ASSERT_EQ(set(kTargetV1, a), 0);
    ASSERT_EQ(set(kCorrectionTarget, hex("60 ea 01 00 00 80 3f 00 00 00 3f 00 00 00 c0")), 0);
    // A second target under another mode; if the modes shared one slot, the read under mode 0
    // would return `b` instead of `a`.
    ASSERT_EQ(OxHIDSetValue(h_, kControlMode, 1, 0), 0);
    ASSERT_EQ(set(kTargetV1, b), 0);
    EXPECT_NE(OxHIDSetValue(h_, kControlMode, 3, 0), 0) << "raw 0, 1, 2 and 15 only";

    ASSERT_EQ(OxHIDSetValue(h_, kControlMode, 0, 0), 0);
    const Bytes stored = get(kTargetV1);
    // Only the 24 bytes written are compared, as the item itself is 64 bytes long.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 24), a);
    ASSERT_EQ(OxHIDSetValue(h_, kState, 1, 0), 0);
    EXPECT_EQ(value(kState), 0) << "no polls: done at the first";
    // The expected block is 22 bytes followed by zeros up to 64. Here 50 00 returns as it was
    // sent, without the factor of ten of the newer result.
    Bytes v1(64, 0);
    const Bytes head = hex("00 00 50 00 37 0c da 0c 00 19 e4 0c b8 0b 70 17 dc 05 58 02 07 00");
    std::copy(head.begin(), head.end(), v1.begin());
    EXPECT_EQ(get(kResultV1), v1);
    EXPECT_EQ(get(kCorrectionResult), hex("00 00 00 00 80 3f 00 00 00 3f 00 00 00 c0"));
}

TEST_F(SelfCalibrationModule, ClockSchedulesAndTheirRefusals) {
    open();
    struct Case {
        ItemCode code;
        const char* bytes;
        bool accepted;
    } cases[] = {
        {kClock, "17 3b 1f 0c e7 07", true},
        {kClock, "18 00 01 01 e8 07", false},
        {kClock, "00 3c 01 01 e8 07", false},
        {kClock, "00 00 00 01 e8 07", false},
        {kClock, "00 00 01 0d e8 07", false},
        {kSchedule, "01 11 00 00 00 07 08 06 05 e8 07", true},
        {kSchedule, "01 3c", false},
        {kSchedule, "03 00", false},
        {kGreyScaleSchedule, "00 25 02 00 00 07 08 06", true},
        {kTargetIndex, "04", true},
        {kTargetIndex, "ff", true},
        {kTargetIndex, "05", false},
    };
    // The cases share one monitor, so the schedules accepted here are still in place for the
    // next-run queries below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes b = hex(c.bytes);
        // Padded to the item's full length, so that a refusal is due to the content: "01 3c" is
        // sent as 64 bytes.
        b.resize(monitor_->size(c.code), 0);
        const Bytes before = monitor_->bytes(c.code);
        EXPECT_EQ(set(c.code, b) == 0, c.accepted);
        // An accepted write is stored byte for byte; a refused one must leave the earlier bytes
        // untouched.
        EXPECT_EQ(monitor_->bytes(c.code), c.accepted ? b : before);
    }

    // The next run: a dated schedule answers its date, others a usage time, LEA is unknown.
    struct Next {
        const char* request;
        const char* answer;
    } next[] = {
        {"00 00", "00 00 02 07 08 06 05 e8 07"},
        {"01 00", "01 00 01 c8 00 00 00 00 00"},
        {"02 01", "02 01 03 00 00 00 00 00 00"},
    };
    // A query is a write followed by a read of the same item. The first answer ends in the six
    // bytes 07 08 06 05 e8 07 of the schedule accepted above; its third byte tells the kind: 2 a
    // date, 1 a usage time, 3 unknown.
    for (const Next& n : next) {
        Bytes request = hex(n.request);
        request.resize(9, 0);
        ASSERT_EQ(set(kNext, request), 0);
        EXPECT_EQ(get(kNext), hex(n.answer)) << n.request;
    }
}

TEST_F(SelfCalibrationModule, MutexKeepsItsOwnerByte) {
    open(R"("mutex": "03 01")");
    EXPECT_EQ(get(kMutex), hex("03 01"));
    ASSERT_EQ(set(kMutex, {0, 0}), 0);
    EXPECT_EQ(monitor_->bytes(kMutex), hex("00 00"));
    // One write and one read reached the monitor, so the size query inside `get` does not count as
    // a read.
    EXPECT_EQ(monitor_->sets(kMutex), 1);
    EXPECT_EQ(monitor_->gets(kMutex), 1);
}

}  // namespace
