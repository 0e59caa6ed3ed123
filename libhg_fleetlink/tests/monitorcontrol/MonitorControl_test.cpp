// The agent's monitor control object over the real monitor control library and simulated
// monitors: which kind the factory makes, the report values and the colour modes.
#include <gtest/gtest.h>

#include <oxctrl.h>

#include <Poco/File.h>
#include <Poco/TemporaryFile.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fleetlink/MonitorManagement.h>

#include "app/Logger.h"
#include "task/Sleeper.h"

#include "device/CandelaMaps.h"
#include "device/MonitorControl.h"
#include "device/MonitorReports.h"
#include "device/OxErrorException.h"
#include "oxsim/oxsim.h"
#include "usbsim/usbsim.h"

using hg::fleetlink::device::MonitorControl;

namespace {

class MonitorControlTest : public ::testing::Test {
protected:
    void TearDown() override { MonitorControl::ReleaseMonitors(); }
    // Plugs the model, searches it through the agent's list and makes its control object.
    MonitorControl::Ptr load(const std::string& model, const oxsim::Overrides& overrides = {}) {
        MonitorControl::ReleaseMonitors();
        if (m != nullptr)
            m->unplug();
        m = &bus.load(model, overrides);
        const auto monitors = MonitorControl::GetMonitors(true);
        EXPECT_EQ(monitors.size(), 1u) << model;
        bus.clearTranscript();
        if (monitors.empty())
            return MonitorControl::Ptr();
        return MonitorControl::GetMonitorControl(monitors[0].serial, monitors[0].model);
    }

    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
};

TEST_F(MonitorControlTest, TheFactoryTellsTheGenerationsApart) {
    struct Case {
        const char* model;
        const char* product;  // overrides the model's name when set
        const char* type;     // null: no control object
    } cases[] = {
        {"agent-selfcal-g5plus", nullptr, "SelfCalibrationG5Plus"},
        {"agent-selfcal-g5", nullptr, "SelfCalibrationG5"},  // one self-calibration index
        {"agent-selfcal-flat", nullptr, "SelfCalibrationG5PlusFlat"},
        {"agent-selfcorr", nullptr, "SelfCorrectionG5Plus"},
        {"agent-selfcorr-flat", nullptr, "SelfCorrectionG5PlusFlat"},
        {"agent-unsupport-self", nullptr, "UnsupportSelf"},
        {"agent-csflat", nullptr, "CSFlat"},
        {"agent-csflat", "ZB110", "CSFlat"},
        {"agent-csflat", "zb103", nullptr},  // the names are compared with their letter case
        {"agent-unsupport-self", "za131", nullptr},
        {"agent-report", nullptr, nullptr},
        {"agent-selfcal-v5", nullptr, "SelfCalibrationSelfV5"},
    };
    for (const Case& c : cases) {
        oxsim::Overrides overrides;
        if (c.product != nullptr)
            overrides.product = c.product;
        MonitorControl::Ptr control = load(c.model, overrides);
        const std::string label = std::string(c.model) + "/" + (c.product ? c.product : "");
        if (c.type == nullptr) {
            EXPECT_TRUE(control.isNull()) << label;
            continue;
        }
        ASSERT_FALSE(control.isNull()) << label;
        EXPECT_EQ(control->monitorType(), c.type) << label;
        const std::string type = c.type;
        EXPECT_EQ(control->isSelfCorrection(), type.find("SelfCorrection") == 0) << label;
        EXPECT_EQ(control->isModeFlat(), type.find("Flat") != std::string::npos) << label;
        EXPECT_EQ(control->isG5(), std::string(m->product()) == "ZA124") << label;
    }
}

TEST_F(MonitorControlTest, ColourSensorMonitorsAnswerSelfCalibrationWithoutAskingTheMonitor) {
    MonitorControl::Ptr control = load("agent-csflat");
    ASSERT_FALSE(control.isNull());
    bool running = true;
    EXPECT_EQ(control->setSelfCalibrationClockTimeNow(), 0u);
    EXPECT_EQ(control->getSelfCalibrationStatus(&running), 0u);
    EXPECT_FALSE(running);
    EXPECT_EQ(control->lockSelfCalibration(), 0u);
    EXPECT_EQ(control->unlockSelfCalibration(), 0u);
    EXPECT_EQ(bus.takeTranscript(), "");
    // The procedures of other generations are not there.
    unsigned int detail = 0;
    EXPECT_EQ(control->executePreProcess(nullptr, &detail), 0x80000007u);
    EXPECT_FALSE(control->existsTargetWithIndex(1, false));

    MonitorControl::Ptr unsupported = load("agent-unsupport-self");
    hg::fleetlink::data::SelfCalibrationResult result;
    EXPECT_EQ(unsupported->getSelfCalibrationResultData(result), 0x80000000u);
}

// Minutes since the epoch of a local clock time, for comparing the monitor's clock.
long LocalMinutes(const OxCtrlSelfCalibrationClockTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    return static_cast<long>(timegm(&tm) / 60);
}

long NowLocalMinutes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<long>(timegm(&local) / 60);
}

TEST_F(MonitorControlTest, SelfCalibrationClockStateAndLockOfTheBaseClass) {
    MonitorControl::Ptr control = load("agent-selfcal-g5plus");
    bool running = true;
    EXPECT_EQ(control->getSelfCalibrationStatus(&running), 0u);
    EXPECT_FALSE(running);
    m->setValue(0xff030001, 1);
    EXPECT_EQ(control->getSelfCalibrationStatus(&running), 0u);
    EXPECT_TRUE(running);

    EXPECT_EQ(control->lockSelfCalibration(), 0u);
    EXPECT_EQ(m->bytes(0xff030080), (oxsim::Bytes{2, 2}));  // the agent's owner and value
    EXPECT_EQ(control->unlockSelfCalibration(), 0u);
    EXPECT_EQ(m->bytes(0xff030080), (oxsim::Bytes{0, 0}));

    // The clock gets the local time.
    const long before = NowLocalMinutes();
    EXPECT_EQ(control->setSelfCalibrationClockTimeNow(), 0u);
    const long after = NowLocalMinutes();
    OxCtrlSelfCalibrationClockTime clock{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationClockTime(m->serial().c_str(), m->product().c_str(), &clock),
              0u);
    EXPECT_GE(LocalMinutes(clock), before);
    EXPECT_LE(LocalMinutes(clock), after);

    // A failed read leaves the flag alone.
    m->inject({0xff030001, oxsim::Outcome::TransferFailure, -1});
    running = true;
    EXPECT_NE(control->getSelfCalibrationStatus(&running), 0u);
    EXPECT_TRUE(running);

    // Without self-calibration the clock is not set.
    control = load("agent-selfcorr");
    EXPECT_EQ(control->setSelfCalibrationClockTimeNow(), 0x80000000u);
    EXPECT_EQ(m->sets(0xff030023), 0);
}

TEST_F(MonitorControlTest, TheCALRecordCacheKeepsAnEmptyRecordForTextThatDoesNotParse) {
    MonitorControl::Ptr control = load("agent-csflat");
    hg::MonitorInfo record;
    record.uuid = "untouched";
    EXPECT_FALSE(MonitorControl::GetMonitorControl("NOSUCH01", "ZB103")->getMonitorInfoCache(record));
    EXPECT_EQ(record.uuid.value, "untouched");
    control->setMonitorInfoCache("<MonitorInfo><UUID>abc</UUID>");  // cut short
    ASSERT_TRUE(control->getMonitorInfoCache(record));
    EXPECT_FALSE(record.uuid.isSet);
    control->setMonitorInfoCache("");
    ASSERT_TRUE(control->getMonitorInfoCache(record));
    EXPECT_FALSE(record.uuid.isSet);
}

TEST_F(MonitorControlTest, ReportValuesComeFromTheMonitor) {
    MonitorControl::Ptr control = load("agent-selfcal-g5plus");
    ASSERT_FALSE(control.isNull());
    bool on = false;
    EXPECT_EQ(control->getPower(&on), 0u);
    EXPECT_TRUE(on);
    unsigned int hours = 0;
    EXPECT_EQ(control->getUsageTimeHours(&hours), 0u);
    EXPECT_EQ(hours, 12345u);

    hg::fleetlink::data::Monitor monitor;
    EXPECT_EQ(control->getDetailMonitorInfo(monitor), 0u);
    EXPECT_EQ(monitor.jrvPriority.value, 1u);  // brightness priority
    EXPECT_TRUE(monitor.jrvPriority.isSet);
    EXPECT_EQ(monitor.rangeExtension.value, 2u);
    EXPECT_EQ(monitor.superWhite.value, 1u);
    EXPECT_EQ(monitor.keyLock.value, 2u);
    EXPECT_EQ(control->getFirmwareVersion(monitor), 0u);
    EXPECT_EQ(monitor.systemFirmware.value, "00123");
    EXPECT_EQ(monitor.controllerFirmware.value, "00045");
    EXPECT_EQ(monitor.dpFirmware.value, "00067");
    EXPECT_EQ(control->getInputPort(monitor), 0u);
    EXPECT_EQ(monitor.inputPorts, (std::vector<uint32_t>{30, 40}));

    // A key-lock value the report has no name for is reported as 0; the set values above
    // stay when a later read fails.
    struct {
        long raw;
        uint32_t reported;
    } locks[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}};
    for (const auto& lock : locks) {
        m->setValue(0x6e, lock.raw);
        EXPECT_EQ(control->getDetailMonitorInfo(monitor), 0u);
        EXPECT_EQ(monitor.keyLock.value, lock.reported) << lock.raw;
    }
    m->inject({0x6e, oxsim::Outcome::TransferFailure, -1});
    monitor.keyLock = 7u;
    const OxError failed = control->getDetailMonitorInfo(monitor);
    EXPECT_TRUE(static_cast<int32_t>(failed) < 0 && failed != 0x80000006u) << failed;
    EXPECT_EQ(monitor.keyLock.value, 7u);
    EXPECT_TRUE(monitor.jrvPriority.isSet);
}

TEST_F(MonitorControlTest, AFirstGenerationSelfCalibrationMonitorReportsNoRangeExtension) {
    MonitorControl::Ptr control = load("agent-selfcal-g5");
    hg::fleetlink::data::Monitor monitor;
    EXPECT_EQ(control->getDetailMonitorInfo(monitor), 0u);
    EXPECT_FALSE(monitor.rangeExtension.isSet);
    EXPECT_EQ(m->gets(0xff0100c7), 0);
}

TEST_F(MonitorControlTest, FirmwareTextsAndSensorNames) {
    struct {
        const char* text;
        const char* system;
        const char* controller;
        const char* dp;
        bool dpSet;
    } cases[] = {{"00001-00002-00003", "00001", "00002", "00003", true},
                 {"00001-00002", "00001", "00002", "", false},
                 {"00001", "00001", "", "", false},
                 {"-00002-", "", "00002", "", true}};
    for (const auto& c : cases) {
        hg::fleetlink::data::Monitor monitor;
        monitor.dpFirmware = "old";
        hg::fleetlink::device::SetFirmwareTexts(monitor, c.text);
        EXPECT_EQ(monitor.systemFirmware.value, c.system) << c.text;
        EXPECT_EQ(monitor.controllerFirmware.value, c.controller) << c.text;
        EXPECT_EQ(monitor.dpFirmware.value, c.dp) << c.text;
        EXPECT_EQ(monitor.dpFirmware.isSet, c.dpSet) << c.text;
    }
    using hg::fleetlink::device::ConvertSensorIdToName;
    EXPECT_EQ(ConvertSensorIdToName(11), "i1Display Pro / ColorChecker Display Pro / Display Pro HL");
    EXPECT_EQ(ConvertSensorIdToName(305), "Built-In");
    EXPECT_EQ(ConvertSensorIdToName(302), "");
    EXPECT_EQ(ConvertSensorIdToName(0), "");
}

TEST_F(MonitorControlTest, TheBuiltInSensorsInstrumentId) {
    struct {
        const char* items;  // added to the report model
        MDDeviceID id;
    } cases[] = {
        {R"({"code": "0xff1000f0", "bits": 16, "min": 0, "max": 65535, "value": "0x42"})", 301},
        {R"({"code": "0xff1000f0", "bits": 16, "min": 0, "max": 65535, "value": "0x70"})", 305},
        {R"({"code": "0xff1000f0", "bits": 16, "min": 0, "max": 65535, "value": "0x30"})", 303},
        {R"({"code": "0xff1000f0", "bits": 16, "min": 0, "max": 65535, "value": "0x20"})", 304},
        {R"({"code": "0xff1000f0", "bits": 16, "min": 0, "max": 65535, "value": "0x05"})", 0},
        {R"({"code": "0xff01009b", "size": 8, "text": "RC123456"})", 0},  // correlation sensor
        {nullptr, 0},
    };
    for (const auto& c : cases) {
        MonitorControl::ReleaseMonitors();
        if (m != nullptr)
            m->unplug();
        m = &bus.loadText(std::string(R"({"extends": "agent-report", "items": [)") +
                          (c.items ? c.items : "") + "]}");
        ASSERT_EQ(MonitorControl::GetMonitors(true).size(), 1u);
        EXPECT_EQ(hg::fleetlink::device::GetSensorID(m->serial(), m->product()), c.id)
            << (c.items ? c.items : "no sensor");
    }
}

TEST_F(MonitorControlTest, ColourModesByCodeArePositionsInTheMonitorsList) {
    MonitorControl::Ptr control = load("agent-selfcal-g5plus");  // codes 3, 4, 28; now 28
    unsigned int index = 99;
    EXPECT_EQ(control->getColorModeIndex(&index), 0u);
    EXPECT_EQ(index, 2u);
    size_t free = 99;
    EXPECT_EQ(hg::fleetlink::device::GetColorModeIndex(m->serial(), m->product(), &free), 0u);
    EXPECT_EQ(free, 2u);
    EXPECT_EQ(control->getColorModeCount(), 3u);
    EXPECT_EQ(control->getIndexOfLumaform(17), 3u);  // not listed: the list's length
    EXPECT_EQ(control->getLumaformOfIndex(3), -1);

    bus.clearTranscript();
    EXPECT_EQ(control->setColorModeIndex(2), 0u);  // already there
    EXPECT_EQ(m->sets(0x04), 0);
    EXPECT_EQ(control->setColorModeIndex(0), 0u);
    EXPECT_EQ(m->value(0x04), 3u);
    // Past the list's end there is no code: the monitor is asked for code -1 and refuses it.
    EXPECT_NE(control->setColorModeIndex(3), 0u);
    EXPECT_EQ(m->value(0x04), 3u);

    // A failed read leaves the index as it was.
    m->inject({0x04, oxsim::Outcome::TransferFailure, -1});
    index = 99;
    EXPECT_EQ(control->getColorModeIndex(&index), 0x80000000u);
    EXPECT_EQ(index, 99u);
    EXPECT_EQ(hg::fleetlink::device::GetColorModeIndex(m->serial(), m->product(), &free),
              0x80000000u);
    EXPECT_EQ(free, 2u);
}

TEST_F(MonitorControlTest, NumberedModesAndTheMonitorsFormOfAdobeRGB) {
    MonitorControl::Ptr control = load("agent-selfcal-flat");  // modes 0-3, now 1
    unsigned int index = 99;
    EXPECT_EQ(control->getColorModeIndex(&index), 0u);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(control->getColorModeCount(), 4u);
    std::string name;
    EXPECT_EQ(control->getColorModeName(name), 0u);
    EXPECT_EQ(name, "Adobe RGB");
    EXPECT_EQ(control->getModeNameAtIndex(name, 2), 0u);
    EXPECT_EQ(name, "sRGB");
    EXPECT_EQ(control->setColorModeName("Adobe RGB", 3), 0u);
    EXPECT_EQ(control->setColorModeName("adobe RGB", 2), 0u);
    const oxsim::Bytes stored = m->slot(0xff0100dc, 3);
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + 9), std::string("Adobe\x01RGB"));
    EXPECT_EQ(control->getModeNameAtIndex(name, 2), 0u);
    EXPECT_EQ(name, "adobe RGB");
}

TEST_F(MonitorControlTest, TheKeeperLeavesSkippedModesAndRestoresOnlyAModeItRead) {
    using Keeper = MonitorControl::ColorModeKeeper;
    struct Case {
        const char* label;
        unsigned int start;
        std::vector<signed char> flags;
        bool firstReadFails;
        unsigned int end;  // mode after the keeper's end
        int modeWrites;
    } cases[] = {
        {"skipped mode: the next usable one above", 1, {0, 1, 1, 0}, false, 3, 1},
        {"none above: the nearest below", 2, {0, 1, 1, 1}, false, 0, 1},
        {"usable mode: nothing happens", 0, {0, 1, 1, 0}, false, 0, 0},
        {"mode outside the flags: nothing happens", 3, {0, 1}, false, 3, 0},
        {"first read failed: nothing restored", 2, {0, 1, 1, 0}, true, 2, 0},
    };
    for (const Case& c : cases) {
        MonitorControl::Ptr control = load("agent-selfcal-flat");
        m->setValue(0xff0000f3, c.start);
        if (c.firstReadFails)
            m->inject({0xff0000f3, oxsim::Outcome::TransferFailure, 1});
        bus.clearTranscript();
        {
            Keeper keeper(control.get());
            keeper.validate(c.flags);
            if (c.firstReadFails)
                control->setColorModeIndex(c.start);  // a procedure's own switch stays
        }
        EXPECT_EQ(m->value(0xff0000f3), c.end) << c.label;
        EXPECT_EQ(m->sets(0xff0000f3), c.modeWrites) << c.label;
    }

    // A keeper whose validation did not move the monitor puts it back at its end.
    MonitorControl::Ptr control = load("agent-selfcal-flat");
    {
        Keeper keeper(control.get());
        control->setColorModeIndex(3);
    }
    EXPECT_EQ(m->value(0xff0000f3), 1u);
}

TEST_F(MonitorControlTest, AKeeperWhoseSwitchFailsThrowsAndStillRestores) {
    // Mode 3 is beyond what this monitor takes: the library refuses it as a bad argument,
    // which is not "not supported", so the validation stops with the monitor's code.
    const char* model = R"({"extends": "agent-selfcal-flat",
        "items": [{"code": "0xff0000f3", "bits": 8, "min": 0, "max": 2, "value": 1}]})";
    m = &bus.loadText(model);
    ASSERT_EQ(MonitorControl::GetMonitors(true).size(), 1u);
    MonitorControl::Ptr control = MonitorControl::GetMonitorControl(m->serial(), m->product());
    ASSERT_FALSE(control.isNull());
    {
        MonitorControl::ColorModeKeeper keeper(control.get());
        control->setColorModeIndex(2);
        m->setValue(0xff0000f3, 1);  // the user went back to the skipped mode meanwhile
        try {
            keeper.validate({0, 1, 1, 0});
            ADD_FAILURE() << "validate did not throw";
        } catch (const hg::fleetlink::OxErrorException& e) {
            EXPECT_EQ(e.result(), 0x80000001u);
            EXPECT_STREQ(e.name(), "Monitor Exception");
            EXPECT_EQ(e.message(), "Error: 2147483649.");
        }
        control->setColorModeIndex(2);
    }
    EXPECT_EQ(m->value(0xff0000f3), 1u);  // restored at the keeper's end
}

TEST_F(MonitorControlTest, AFailedCheckedCallLogsItsLineAtDebugLevel) {
    // In a folder of its own: the log is not kept where others may write (as /tmp).
    Poco::TemporaryFile folder;
    folder.createDirectories();
    const Poco::File log(folder.path() + "/agent.log");
    hg::fleetlink::SetupLogger(log.path(), false, false);
    hg::fleetlink::SetLogLevel("debug");
    MonitorControl::Ptr control = load("agent-selfcal-g5plus");
    m->inject({0x04, oxsim::Outcome::TransferFailure, -1});
    size_t index = 7;
    const OxError failed =
        hg::fleetlink::device::GetColorModeIndex(m->serial(), m->product(), &index);
    EXPECT_NE(failed, 0u);
    EXPECT_EQ(index, 7u);
    hg::fleetlink::ReleaseLogger();
    std::ifstream in(log.path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(std::regex_search(text.str(), std::regex("Error at: [0-9]+"))) << text.str();
}

TEST_F(MonitorControlTest, ASelfCorrectionMonitorSwitchesOnlyWithItsCalibrationModeKnown) {
    MonitorControl::Ptr control = load("agent-selfcorr");  // codes 3, 4, 28; now 28
    // The shown input cannot be read, so the calibration mode in use is not known.
    m->inject({0x71, oxsim::Outcome::TransferFailure, -1});
    EXPECT_EQ(control->setColorModeIndex(0), 0x80000000u);
    EXPECT_EQ(m->sets(0x04), 0);
    EXPECT_FALSE(control->supports10bitLutProfile());
}

// Walks of the simulated bus so far: one for each monitor search.
size_t BusWalks() {
    size_t walks = 0;
    for (const usbsim::Call& call : usbsim::transcript())
        walks += call.function == "usb_get_busses";
    return walks;
}

// What one call of the agent did: the monitor searches it made and the pauses it took through
// the agent's sleeper (not waited; in microseconds), each with the number of its searches made
// before it. Every search follows a random pause of 10 to 500 ms in steps of 10 ms, which may be
// 200 ms too: a retry's pause is told from it by where it stands, not by its length.
struct SearchRun {
    size_t searches = 0;
    std::vector<std::pair<size_t, long long>> pauses;

    // The pause taken last before each search.
    std::vector<long long> drawn() const {
        std::vector<long long> out;
        for (size_t i = 0; i < pauses.size(); ++i)
            if (pauses[i].first < searches &&
                (i + 1 == pauses.size() || pauses[i + 1].first != pauses[i].first))
                out.push_back(pauses[i].second);
        return out;
    }
    // The other pauses between two searches: those of the retries.
    std::vector<long long> retries() const {
        std::vector<long long> out;
        for (size_t i = 0; i < pauses.size(); ++i)
            if (pauses[i].first > 0 && pauses[i].first < searches && i + 1 < pauses.size() &&
                pauses[i + 1].first == pauses[i].first)
                out.push_back(pauses[i].second);
        return out;
    }
};

template <typename Call>
SearchRun Searching(Call call) {
    SearchRun run;
    const size_t before = BusWalks();
    hg::fleetlink::task::SetSleeper([&](std::chrono::microseconds d) {
        run.pauses.emplace_back(BusWalks() - before, d.count());
    });
    call();
    hg::fleetlink::task::SetSleeper(nullptr);
    run.searches = BusWalks() - before;
    const std::vector<long long> drawn = run.drawn();
    EXPECT_EQ(drawn.size(), run.searches) << "a random pause before each search";
    for (const long long us : drawn)
        EXPECT_TRUE(us >= 10000 && us <= 500000 && us % 10000 == 0) << us << " us";
    return run;
}

TEST_F(MonitorControlTest, TheMonitorExportsSearchCountReleaseAndSwitchCompatibilityOn) {
    // Searches that find nothing are retried 200 ms apart. (The screen search, which finds no
    // screen here, pauses 500 ms after the last one.)
    MonitorControl::ReleaseMonitors();
    int count = -1;
    SearchRun run = Searching([&] { count = InitializeMonitors(); });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(run.searches, 10u);  // nothing plugged: ten searches
    EXPECT_EQ(run.retries(), std::vector<long long>(9, 200000));

    const char* model = R"({"extends": "agent-report",
        "items": [{"code": "0xff0100fe", "bits": 8, "min": 0, "max": 1, "value": 0}]})";
    m = &bus.loadText(model);
    run = Searching([&] { count = UpdateMonitors(); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(run.searches, 1u);
    EXPECT_EQ(GetMonitorCount(), 1);
    ReleaseMonitors();
    EXPECT_EQ(GetMonitorCount(), 0);

    bus.clearTranscript();
    run = Searching([] { EnableCompatibilityMode(); });
    EXPECT_EQ(run.searches, 1u);
    EXPECT_EQ(m->value(0xff0100fe), 1u);
    EXPECT_EQ(m->sets(0xff0100fe), 1);
    EXPECT_EQ(GetMonitorCount(), 0);  // let go again
    run = Searching([] { EnableCompatibilityMode(); });  // already on: nothing written
    EXPECT_EQ(run.searches, 1u);
    EXPECT_EQ(m->sets(0xff0100fe), 1);
    // Right after a release the monitor is found at once: one search, no retry.
    run = Searching([&] { count = InitializeMonitors(); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(run.searches, 1u);
    EXPECT_TRUE(run.retries().empty());
}

TEST(CandelaMaps, ConversionsThroughTheBuiltInMap) {
    using namespace hg::fleetlink;
    const PercentCandelaMap map = MakeCandelaMap(10, 20, 30, 40, 50, 60);
    ASSERT_EQ(map.size(), 6u);
    EXPECT_EQ(map[2].ratio, 0.4);
    EXPECT_EQ(map[5].candela, 60);
    const PercentCandelaMap zb106 = detail::GetDefaultCandelaMaps("ZB106").uniformity;
    struct {
        double candela;
        double percent;
    } cases[] = {{147.8, 40}, {26.99, 0}, {10, 0}, {326.2, 100}, {400, 100}, {177.85, 50}};
    for (const auto& c : cases)
        EXPECT_NEAR(detail::GetPercentFromCandela(zb106, c.candela), c.percent, 1e-9) << c.candela;
    EXPECT_NEAR(detail::GetCandelaFromPercent(zb106, 50), 177.85, 1e-9);
    EXPECT_TRUE(IsPercentCandelaModel("ZB105"));
    EXPECT_FALSE(IsPercentCandelaModel("ZB110"));
    EXPECT_THROW(detail::GetDefaultCandelaMaps("ZB110"), std::out_of_range);
}

TEST_F(MonitorControlTest, CandelaMapsFromCALDataAndConversionsThatCannotWork) {
    oxsim::Overrides zb106;
    zb106.product = "ZB106";
    MonitorControl::Ptr control = load("agent-csflat", zb106);
    hg::CandelaMap record;
    record.uniformity = hg::CandelaMap::map_t{{1000000, 2000000, 3000000, 4000000, 5000000}, ""};
    record.brightness =
        hg::CandelaMap::map_t{{1000000, 2000000, 3000000, 4000000, 5000000, 6000000, 7}, ""};
    control->setCandelaMaps(record);
    const hg::fleetlink::CandelaMaps maps = control->getCandelaMaps();
    EXPECT_TRUE(maps.uniformity.empty());  // five values are not a map
    ASSERT_EQ(maps.brightness.size(), 6u);
    EXPECT_EQ(maps.brightness[5].candela, 6.0);

    // A priority that is neither uniformity nor brightness has no map: no percentage.
    m->setValue(0xff010069, 2);
    double percent = -1;
    EXPECT_EQ(hg::fleetlink::GetPercentFromCandela(m->serial(), "ZB106", 100, maps, &percent),
              0x80000000u);
    EXPECT_EQ(percent, -1);
    // Another model without built-in maps or maps of its own.
    m->setValue(0xff010069, 0);
    EXPECT_EQ(hg::fleetlink::GetPercentFromCandela(m->serial(), "ZB110", 100, {}, &percent),
              0x80000000u);
    EXPECT_EQ(percent, -1);
}

// The primaries as the monitor keeps them: x and y of red, green, blue and white in 1/10000.
std::string ChromaticityBytes(const double (&xy)[8]) {
    std::string out;
    char byte[4];
    for (double v : xy) {
        const unsigned raw = static_cast<unsigned>(v * 10000 + 0.5);
        std::snprintf(byte, sizeof byte, "%02x ", raw & 0xff);
        out += byte;
        std::snprintf(byte, sizeof byte, "%02x ", (raw >> 8) & 0xff);
        out += byte;
    }
    return out;
}

// A 3 x 3 matrix in the monitor's fixed-point form (2^29 is 1).
std::string MatrixBytes(const double (&m)[9]) {
    std::string out;
    char byte[4];
    for (double v : m) {
        const uint32_t raw = static_cast<uint32_t>(static_cast<int32_t>(v * 536870912.0));
        for (int i = 0; i < 4; ++i) {
            std::snprintf(byte, sizeof byte, "%02x ", (raw >> (8 * i)) & 0xff);
            out += byte;
        }
    }
    return out;
}

TEST_F(MonitorControlTest, TheLuminanceDecayRateIsTheYOfWhiteThroughTheMonitorsMatrix) {
    // Judged with the published Y rows: BT.709 0.2126 0.7152 0.0722, Adobe RGB (1998) 0.2974
    // 0.6274 0.0753. Only the row sums of the monitor's matrix count (2, 1 and 0.5 here), and
    // only when the matrix is applied before the primaries' matrix.
    const double bt709[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
    const double adobe[8] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290};
    const double rows[9] = {1.5, 0.5, 0, 0.25, 0.5, 0.25, 0, 0, 0.5};
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double half[9] = {0.25, 0.25, 0, 0, 0.5, 0, 0.5, 0, 0};
    struct Case {
        const char* label;
        const double (*primaries)[8];
        const double (*matrix)[9];
        double rate;
    } cases[] = {
        {"BT.709, identity", &bt709, &identity, 1.0},
        {"BT.709", &bt709, &rows, 0.2126 * 2 + 0.7152 + 0.0722 * 0.5},
        {"Adobe RGB", &adobe, &rows, 0.2974 * 2 + 0.6274 + 0.0753 * 0.5},
        {"BT.709, all rows 0.5", &bt709, &half, 0.5},
    };
    for (const Case& c : cases) {
        const std::string model = R"({"extends": "agent-csflat", "identity": {"product": "ZB106"},
            "items": [{"code": "0xff010050", "size": 16, "bytes": ")" +
                                  ChromaticityBytes(*c.primaries) + R"("},
                      {"code": "0xff0100d8", "size": 36, "bytes": ")" +
                                  MatrixBytes(*c.matrix) + R"("},
                      {"code": "0xff010069", "bits": 8, "min": 0, "max": 2, "value": 0}]})";
        MonitorControl::ReleaseMonitors();
        if (m != nullptr)
            m->unplug();
        m = &bus.loadText(model);
        ASSERT_EQ(MonitorControl::GetMonitors(true).size(), 1u);
        EXPECT_NEAR(hg::fleetlink::detail::GetLuminanceDecayRate(m->serial(), "ZB106"), c.rate,
                    2e-4)
            << c.label;
        // The built-in uniformity map of ZB106: 147.8 cd/m2 is 40 % at full rate.
        double percent = -1;
        EXPECT_EQ(hg::fleetlink::GetPercentFromCandela(m->serial(), "ZB106", 147.8 * c.rate, {},
                                                       &percent),
                  0u);
        EXPECT_NEAR(percent, 40, 0.05) << c.label;
        double candela = -1;
        EXPECT_EQ(hg::fleetlink::GetCandelaFromPercent(m->serial(), "ZB106", 50, {}, &candela), 0u);
        EXPECT_NEAR(candela, 177.85 * c.rate, 0.05) << c.label;
    }

    // A matrix that takes all light away leaves no rate to divide by.
    m->setBytes(0xff0100d8, oxsim::Bytes(36, 0));
    double percent = -1;
    EXPECT_EQ(hg::fleetlink::GetPercentFromCandela(m->serial(), "ZB106", 100, {}, &percent),
              0x80000000u);
    EXPECT_EQ(percent, -1);
    // A failed read of the matrix ends the conversion with the library's code.
    m->inject({0xff0100d8, oxsim::Outcome::TransferFailure, -1});
    const OxError failed =
        hg::fleetlink::GetPercentFromCandela(m->serial(), "ZB106", 100, {}, &percent);
    EXPECT_NE(failed, 0u);
    EXPECT_EQ(percent, -1);
}

}  // namespace
