// The sub-polling task over two simulated ZA134 monitors whose CAL data holds ten colour
// modes: profiles on the first tick, colour-mode changes, the profile and signal checks and
// their intervals, as the notifications an embedding application receives.
#include <gtest/gtest.h>

#include <Poco/NObserver.h>
#include <Poco/NotificationCenter.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include <hg/testing/FileHooks.h>
#include <oxlock.h>

#include <fleetlink/ConfigurationFiles.h>

#include "ModeRecords.h"
#include "SimulatedMonitors.h"
#include "app/Notifications.h"
#include "device/MonitorList.h"
#include "device/ScreenManager.h"
#include "task/MainPollingTask.h"
#include "task/Sleeper.h"
#include "task/SubPollingTask.h"
#include "tests/protocol/ProtocolSupport.h"

namespace monitordata_test {
namespace {

namespace fl = hg::fleetlink;
using Lines = std::vector<std::string>;

constexpr oxsim::ItemCode kMode = 0xff0000f3;
constexpr oxsim::ItemCode kPorts = 0x71;
constexpr oxsim::ItemCode kInfoFrame = 0xff01010a;

// The monitors' serial numbers: unique per test process, since the short lock that the
// profile pass takes is shared by every process on the host.
std::string SerialOf(char monitor) {
    std::string digits = std::to_string(static_cast<unsigned>(::getpid()) % 10000000u);
    return monitor + std::string(7 - digits.size(), '0') + digits;
}
const std::string kSerialA = SerialOf('A');
const std::string kSerialB = SerialOf('B');

// Every monitor notification as one line: "mode A 3", "profile A <file> 0", "match A 0",
// "signal A 1 1 0" (A and B for the two monitors).
class Recorder {
public:
    Recorder() {
        Poco::NotificationCenter::defaultCenter().addObserver(
            Poco::NObserver<Recorder, Poco::Notification>(*this, &Recorder::take));
    }
    ~Recorder() {
        Poco::NotificationCenter::defaultCenter().removeObserver(
            Poco::NObserver<Recorder, Poco::Notification>(*this, &Recorder::take));
    }
    Lines take() { return std::exchange(lines_, {}); }
    // Called with every line as it is recorded, on the thread that posts.
    std::function<void(const std::string&)> hook;

private:
    static std::string Who(const fl::MonitorNotification& n) {
        return n.serial.value == kSerialA ? "A" : n.serial.value == kSerialB ? "B" : "?";
    }
    void take(const Poco::AutoPtr<Poco::Notification>& notification) {
        Poco::Notification* n = const_cast<Poco::Notification*>(notification.get());
        if (auto* m = dynamic_cast<fl::MonitorColorModeChangeNotification*>(n))
            lines_.push_back("mode " + Who(*m) + " " + std::to_string(m->colorMode.value));
        else if (auto* p = dynamic_cast<fl::ApplicationChangeProfileNotification*>(n))
            lines_.push_back("profile " + Who(*p) + " " +
                             std::filesystem::path(p->profile.value).filename().string() + " " +
                             std::to_string(p->errorCode.value));
        else if (auto* q = dynamic_cast<fl::ProfileMatchingNotification*>(n))
            lines_.push_back("match " + Who(*q) + " " + std::to_string(q->matching.value));
        else if (auto* s = dynamic_cast<fl::SignalMatchingNotification*>(n))
            lines_.push_back("signal " + Who(*s) + " " +
                             std::to_string(s->rangeExtensionMatching.value) + " " +
                             std::to_string(s->colorDepthMatching.value) + " " +
                             std::to_string(s->eotfMatching.value));
        if (hook && !lines_.empty())
            hook(lines_.back());
    }
    Lines lines_;
};

// Ten colour modes: 2 has no profile policy, 7 is a PQ standard mode, 8 an HLG calibration
// mode.
hg::MonitorInfo TenModes() {
    return ModeInfo({{0, "Standard"},
                     {1, "Print"},
                     {2, "Web", "Standard", 1, false},
                     {3, "DICOM"},
                     {4, "sRGB"},
                     {5, "BT.709"},
                     {6, "BT.2020"},
                     {7, "PQ", "Standard", 1, true, "PQ"},
                     {8, "HLG", "Calibration", 1, true, "HLG"},
                     {9, "User"}});
}

// The info-frame record of a DisplayPort signal: MSA MISC0 (bit depth in bits 5 to 7) and
// the EOTF of the dynamic-range infoframe.
oxsim::Bytes Signal(int depth, int eotf) {
    oxsim::Bytes frame(108, 0);
    frame[1] = 0x03;
    frame[2] = static_cast<uint8_t>((depth == 6 ? 0 : depth == 8 ? 1 : depth == 10 ? 2 : 3) << 5 | 0x0a);
    frame[79] = 7;
    frame[80] = 1;
    frame[81] = 26;
    frame[82] = static_cast<uint8_t>(eotf);
    return frame;
}

class SubPolling : public SimulatedMonitors {
protected:
    void SetUp() override {
        SimulatedMonitors::SetUp();
        oxsim::Overrides first, second;
        first.serial = kSerialA;
        second.serial = kSerialB;
        a = &bus.load("agent-modes", first);
        b = &bus.load("agent-modes", second);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 2u);
        ASSERT_EQ(OXLInit(), 0u);
        const std::string text = TenModes().toXMLString(false, false);
        for (const std::string& serial : {kSerialA, kSerialB})
            ASSERT_EQ(fl::device::MonitorControl::GetMonitorControl(serial, "ZA134")
                          ->setCALDataString(text),
                      0u);
        fl::device::SetMonitorSource([](bool) {
            return std::vector<fl::device::monitor_t>{{kSerialA, "ZA134"}, {kSerialB, "ZA134"}};
        });
        fl::ScreenManager::Inst()->resetScreenUpdatedFlag();
    }
    void TearDown() override {
        fl::device::SetMonitorSource(nullptr);
        OXLRelease();
        SimulatedMonitors::TearDown();
    }
    // Check intervals as the task reads them (-1: never).
    static void Intervals(int colourMode, int profile, int signal) {
        auto* config = fl::config::DetailConfig::Inst();
        config->ColorModeCheckInterval = colourMode;
        config->ProfileCheckInterval = profile;
        config->SignalCheckInterval = signal;
    }
    bool hasProfile(const std::string& serial, const std::string& mode) const {
        return std::filesystem::exists(fl::config::DetailConfig::Inst()->ProfileDirectory.value +
                                       "/ZA134(" + serial + ")_HG_" + mode + ".icc");
    }

    oxsim::Monitor* a = nullptr;
    oxsim::Monitor* b = nullptr;
    Recorder recorder;
};

TEST_F(SubPolling, FirstTickMakesProfilesAndReportsEachMonitorOnce) {
    Intervals(1, 1, 1);
    fl::task::SubPollingTask task;
    {
        fleetlink_test::LogCapture log("debug");
        ASSERT_TRUE(task.run());
        // The mode without a profile policy (stored with an empty policy element) is passed
        // over, not tried and warned about.
        EXPECT_EQ(log.text().find("Failed to create profile"), std::string::npos) << log.text();
    }
    // Both monitors are in mode 1 with an SDR signal of 10 bits; no screen shows them.
    EXPECT_EQ(recorder.take(),
              (Lines{"match A 0", "match B 0", "signal A 1 1 1", "signal B 1 1 1"}));
    for (const std::string& serial : {kSerialA, kSerialB}) {
        EXPECT_TRUE(hasProfile(serial, "Print")) << serial;
        EXPECT_TRUE(hasProfile(serial, "CurrentColorMode")) << serial;
        EXPECT_FALSE(hasProfile(serial, "Web")) << serial;  // no profile policy
    }
    // Known monitors get no new profiles until the screens change.
    std::filesystem::remove_all(fl::config::DetailConfig::Inst()->ProfileDirectory.value);
    task.run();
    EXPECT_FALSE(hasProfile(kSerialA, "Print"));
    fl::ScreenManager::Inst()->release();  // raises the screen-updated flag
    task.run();
    EXPECT_TRUE(hasProfile(kSerialA, "Print"));
    EXPECT_FALSE(fl::ScreenManager::Inst()->getScreenUpdatedFlag());
}

TEST_F(SubPolling, ChecksAsATableOfTicks) {
    struct Step {
        std::function<void(oxsim::Monitor& a, oxsim::Monitor& b)> change;
        Lines expected;
    };
    struct Case {
        const char* name;
        int colourMode, profile, signal;
        std::vector<Step> ticks;
    };
    const auto mode = [](int m) { return [m](oxsim::Monitor& a, oxsim::Monitor&) { a.setValue(kMode, m); }; };
    const auto signal = [](int m, int depth, int eotf) {
        return [=](oxsim::Monitor& a, oxsim::Monitor&) {
            a.setValue(kMode, m);
            a.setBytes(kInfoFrame, Signal(depth, eotf));
        };
    };
    const auto nothing = [](oxsim::Monitor&, oxsim::Monitor&) {};
    const Case cases[] = {
        {"mode change 1 to 3: the new mode's profile before the mode", 1, -1, -1,
         {{nothing, {}},
          {mode(3), {"profile A ZA134(" + kSerialA + ")_HG_DICOM.icc 0", "mode A 3"}},
          {nothing, {}}}},
        {"a mode without profile policy: only the mode", 1, -1, -1,
         {{nothing, {}}, {mode(2), {"mode A 2"}}}},
        {"PQ mode, 8-bit PQ signal: depth fails", -1, -1, 1,
         {{signal(7, 8, 2), {"signal A 1 0 1", "signal B 1 1 1"}}}},
        {"PQ mode, 10-bit SDR signal: EOTF fails", -1, -1, 1,
         {{signal(7, 10, 0), {"signal A 1 1 0", "signal B 1 1 1"}}}},
        {"HLG calibration mode, PQ signal: EOTF fails", -1, -1, 1,
         {{signal(8, 10, 2), {"signal A 1 1 0", "signal B 1 1 1"}}}},
        {"HLG calibration mode, 6-bit HLG signal: depth fails", -1, -1, 1,
         {{signal(8, 6, 3), {"signal A 1 0 1", "signal B 1 1 1"}}}},
        {"SDR mode, PQ signal: EOTF fails", -1, -1, 1,
         {{signal(4, 10, 2), {"signal A 1 1 0", "signal B 1 1 1"}}}},
        {"two input ports: not judged", -1, -1, 1,
         {{[](oxsim::Monitor& a, oxsim::Monitor&) {
               a.setValue(kMode, 7);
               a.setBytes(kInfoFrame, Signal(8, 0));
               a.setBytes(kPorts, {0x00, 0x03, 0x00, 0x04, 0xff, 0xff, 0, 0});
           },
           {"signal A 1 1 1", "signal B 1 1 1"}}}},
        {"a current mode beyond the stored modes: not judged", -1, -1, 1,
         {{signal(12, 8, 2), {"signal A 1 1 1", "signal B 1 1 1"}}}},
        {"colour-mode interval 0: every tick", 0, -1, -1,
         {{nothing, {}}, {mode(3), {"profile A ZA134(" + kSerialA + ")_HG_DICOM.icc 0", "mode A 3"}},
          {mode(4), {"profile A ZA134(" + kSerialA + ")_HG_sRGB.icc 0", "mode A 4"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->setValue(kMode, 1);
        a->setBytes(kInfoFrame, Signal(10, 0));
        a->setBytes(kPorts, {0x00, 0x03, 0xff, 0xff, 0, 0, 0, 0});
        Intervals(c.colourMode, c.profile, c.signal);
        fl::task::SubPollingTask task;
        for (size_t t = 0; t < c.ticks.size(); ++t) {
            c.ticks[t].change(*a, *b);
            task.run();
            EXPECT_EQ(recorder.take(), c.ticks[t].expected) << "tick " << t + 1;
        }
    }
}

TEST_F(SubPolling, ProfileIntervalSixtyChecksOnTheFirstAndEverySixtiethTick) {
    Intervals(-1, 60, -1);
    fl::task::SubPollingTask task;
    std::vector<int> checked;
    for (int tick = 1; tick <= 121; ++tick) {
        task.run();
        if (!recorder.take().empty())
            checked.push_back(tick);
    }
    EXPECT_EQ(checked, (std::vector<int>{1, 61, 121}));
}

// Whether the profile's bytes hold the text, in ASCII or UTF-16BE (the two profile versions).
bool Holds(const std::string& bytes, const std::string& text) {
    std::string wide;
    for (char c : text)
        wide += std::string(1, '\0') + c;
    return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

// A current-mode copy that the disk refused (a file error at its rename) is made at the next
// profile round, whether it failed with the monitor's profiles or after a change of colour mode;
// the copy that stays meanwhile is the earlier one, whole.
TEST_F(SubPolling, ACurrentModeCopyThatFailedIsMadeAtTheNextProfileRound) {
    const std::string folder = fl::config::DetailConfig::Inst()->ProfileDirectory.value;
    const std::string copy = folder + "/ZA134(" + kSerialA + ")_HG_CurrentColorMode.icc";
    const struct {
        const char* name;
        int failAtTick;      // the copy's rename fails in this tick (1: with the profiles)
        int modeAtTick2;     // the monitor's colour mode from tick 2 on (1: Print, 3: DICOM)
        const char* before;  // the copy's mode until the next profile round ("": no copy)
        const char* after;   // and from then on
    } cases[] = {
        {"with the monitor's profiles", 1, 1, "", "Print"},
        {"after a change of colour mode", 2, 3, "Print", "DICOM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        a->setValue(kMode, 1);
        Intervals(1, 2, -1);  // profile rounds at ticks 1, 3, 5, ...
        fl::task::SubPollingTask task;
        for (int tick = 1; tick <= 3; ++tick) {
            SCOPED_TRACE(tick);
            if (tick == c.failAtTick)
                hg::testing::FailNextRenameTo(copy, EIO);
            if (tick == 2)
                a->setValue(kMode, c.modeAtTick2);
            task.run();
            EXPECT_FALSE(hg::testing::RenameFailurePending());
            if (tick < c.failAtTick)
                continue;
            const std::string bytes = fleetlink_test::ReadFile(copy);
            const std::string mode = tick < 3 ? c.before : c.after;
            if (mode.empty())
                EXPECT_FALSE(std::filesystem::exists(copy));
            else
                EXPECT_TRUE(Holds(bytes, "_HG_" + mode + "_Current"));
        }
        recorder.take();
    }
}

// The main polling task runs the checks on every tick, also without a server connection.
TEST_F(SubPolling, TheMainPollingTaskRunsItEveryTick) {
    Intervals(-1, -1, 1);
    auto* config = fl::config::DetailConfig::Inst();
    config->RunWithoutConnectionFile = true;
    config->ConnectionFile = folder.path() + "/Connection.xml";
    config->ProxyFile = folder.path() + "/Proxy.xml";
    config->ConfigFile = folder.path() + "/config.xml";
    fl::task::MainPollingTask polling;
    for (int tick = 1; tick <= 3; ++tick) {
        polling.onTimer();
        EXPECT_EQ(recorder.take(), (Lines{"signal A 1 1 1", "signal B 1 1 1"})) << tick;
    }
    config->EnableSubMonitoring = false;
    polling.onTimer();
    EXPECT_EQ(recorder.take(), Lines{});
}

// A stop requested during a step of the monitor checks ends the loop at the end of that tick:
// no exchange with the server starts after it, and nothing of the stop is logged as an error.
// The stop comes at each kind of step, as the embedding application's observer hears it.
TEST_F(SubPolling, AStopDuringTheChecksStartsNoExchangeAndLogsNoError) {
    const struct {
        const char* name;
        std::string moment;  // the notification during which the stop is requested
    } moments[] = {
        {"the new mode's profile made", "profile A ZA134(" + kSerialA + ")_HG_DICOM.icc 0"},
        {"the mode change announced", "mode A 3"},
        {"the first profile check", "match A 0"},
        {"the last profile check", "match B 0"},
        {"the first signal check", "signal A 1 1 1"},
    };
    Intervals(1, 1, 1);
    auto* config = fl::config::DetailConfig::Inst();
    config->PollingInterval = 1;
    config->ConnectionFile = folder.path() + "/Connection.xml";
    config->ProxyFile = folder.path() + "/Proxy.xml";
    config->ConfigFile = folder.path() + "/config.xml";
    // Every tick is a report tick, to a server that is not there.
    const std::string url = "https://127.0.0.1:" + std::to_string(protocol_test::ClosedPort()) + "/";
    ASSERT_TRUE(hg::fleetlink::WriteConnectionFile(config->ConnectionFile.value.c_str(),
                                                   url.c_str(), "network", "", 0));
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        a->setValue(kMode, 1);
        fl::task::MainPollingTask polling;
        polling.onTimer();  // the first tick knows the modes (its registration fails)
        recorder.take();
        a->setValue(kMode, 3);
        bool stopped = false;
        recorder.hook = [&](const std::string& line) {
            if (line == m.moment && !stopped) {
                stopped = true;
                fl::task::TaskBase::requestExit();
            }
        };
        std::string log;
        {
            fleetlink_test::LogCapture capture("debug");
            polling.onTimer();
            log = capture.text();
        }
        recorder.hook = nullptr;
        fl::task::ResumeWaits();
        ASSERT_TRUE(stopped);
        EXPECT_TRUE(polling.cancelled.value);
        EXPECT_EQ(log.find("[Error]"), std::string::npos) << log;
        EXPECT_EQ(log.find("<ClientSession>"), std::string::npos) << log;
        EXPECT_EQ(log.find("<RegisterPC>"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace monitordata_test
