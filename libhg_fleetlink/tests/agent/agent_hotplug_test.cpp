// The executable's device-notification callback, reached through the agent's hot-plug
// manager with scripted USB events: only the maker's monitors make the agent search again.
#include <atomic>
#include <future>
#include <thread>

#include "DeviceNotificationProc.h"
#include "device/DeviceNotification.h"
#include "tests/agent/AgentSupport.h"
#include "tests/agent/LogText.h"

namespace agent_test {
namespace {

std::atomic<int> searches{0};
std::atomic<int> pauses{0};

TEST(AgentHotPlug, OnlyTheMakersMonitorsTriggerTwoSearches) {
    const struct {
        DNHelperEvent event;
        uint16_t vendor, product;
        int searches;
    } cases[] = {
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x4000, 2},
        {DNHelperEventLeft, fleetlinkd::kMakerVendorId, 0x7FFF, 2},
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x0002, 2},
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x000D, 0},  // the maker's sensor
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x8000, 0},
        {DNHelperEventArrived, fleetlinkd::kMakerVendorId, 0x3FFF, 0},
        {DNHelperEventArrived, 0x046D, 0x4000, 0},  // another maker's device
        {DNHelperEventLeft, 0x32A9, 0x4000, 0},
    };
    hg::fleetlink::device::SetMonitorSource([](bool find) {
        if (find)
            ++searches;
        return std::vector<hg::fleetlink::device::monitor_t>();
    });
    fleetlinkd::SetSleeper([](unsigned) { ++pauses; });
    hg::fleetlink::task::SetSleeper([](std::chrono::microseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    DNHelperHandle handle = DNHelperSetupDeviceNotification();
    ASSERT_NE(nullptr, handle);
    DNHelperRegisterDeviceNotification(handle, &fleetlinkd::DeviceNotificationProc, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.vendor << ":" << c.product);
        searches = 0;
        pauses = 0;
        DNHelperDeviceData data{};
        data.vendorId = c.vendor;
        data.productId = c.product;
        hg::fleetlink::device::DeliverDeviceEvent(handle, c.event, data);
        EXPECT_EQ(c.searches, searches.load());
        EXPECT_EQ(c.searches, pauses.load());
    }
    DNHelperUnregisterDeviceNotification(handle, &fleetlinkd::DeviceNotificationProc);
    DNHelperDeviceData monitor{};
    monitor.vendorId = fleetlinkd::kMakerVendorId;
    monitor.productId = 0x4000;
    searches = 0;
    hg::fleetlink::device::DeliverDeviceEvent(handle, DNHelperEventArrived, monitor);
    EXPECT_EQ(0, searches.load());
    DNHelperCleanupDeviceNotification(handle);
    hg::fleetlink::task::SetSleeper(nullptr);
    fleetlinkd::SetSleeper(nullptr);
    hg::fleetlink::device::SetMonitorSource(nullptr);
}

// What a run of fleetlinkd under unplug/plug churn gave: whether it ended after SIGTERM (before
// the hang limit), and the command sets that the server gave the monitor that stayed plugged
// and those that came back reported.
struct ChurnRun {
    bool ended = false;
    size_t setsGiven = 0;
    size_t setsReported = 0;
};

// fleetlinkd with two simulated ZA124 monitors: A stays plugged and gets a command set (asset
// information and the upload of its information) on each of its reports, while B is unplugged
// and plugged again without pause. Once the churn has gone on for the given number of cycles
// and A has reported the given number of sets, the program's waits that a stop ends are
// stretched ten thousand times (the hot-plug callback's pauses, its searches' pauses and their
// waits for screens, the loop's ticks: a pause of 10 ms then outlasts the hang limit); once the
// waits under way have given way to stretched ones, SIGTERM. Without a display every monitor
// search of the hot-plug callback also waits for screens (five tries, 500 ms apart).
ChurnRun RunDuringChurn(const std::string& libraryFolders, int cyclesFirst, size_t setsFirst) {
    const char kStays[] = "PG500001";
    AgentRoot agent(std::string(R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
        {"command": "ClientReport", "type": "CommandSetB"},
        {"command": "ClientReport", "serial": ")") +
                    kStays + R"(", "reply_type": "CommandSetB", "commands": [
            {"Command": "2", "RemoteIDCode": "asset",
             "AssetInfo": "<AssetInfo><Asset1>Desk 4</Asset1></AssetInfo>"},
            {"Command": "3", "RemoteIDCode": "upload"}]}]})");
    std::filesystem::create_directories(agent.root() / "state");
    SimulatedScene scene(agent, R"({"monitors": [{"model": "proc-g5", "serial": "PG500001"},
                                                 {"model": "proc-g5", "serial": "PG500002"}]})");
    SceneControl control(agent);
    EnvironmentScope noDisplay("DISPLAY", ":99999");
    // A's reports that the server answered with a set, and A's set reports.
    const auto count = [&](bool sets) {
        size_t n = 0;
        for (const auto& r : agent.server().requests())
            if (r.command == "ClientReport" && r.serial == kStays &&
                (r.type == "CommandSetB") == sets)
                ++n;
        return n;
    };

    const pid_t pid = Start(agent, libraryFolders);
    EXPECT_GT(pid, 0);
    const bool started = WaitFor(
        [&] { return !agent.server().requests().empty(); }, std::chrono::seconds(120));
    EXPECT_TRUE(started) << ReadFile(agent.logFile());
    std::atomic<bool> churning{true};
    std::atomic<int> cycles{0};
    // The control file takes one command at a time: the churn's thread, which asks all the
    // others, also asks for the stretch.
    std::atomic<bool> stretch{false};
    std::promise<std::string> stretched;
    std::future<std::string> stretchAnswer = stretched.get_future();
    std::thread churn([&] {
        // The program answers within milliseconds; once it has ended, nothing answers.
        constexpr std::chrono::seconds kLimit{3};
        bool asked = false;
        while (churning) {
            if (stretch && !asked) {
                stretched.set_value(control.ask("stretch-waits 10000", kLimit));
                asked = true;
            }
            control.ask("unplug PG500002", kLimit);
            control.ask("plug PG500002", kLimit);
            ++cycles;
        }
        if (!asked)
            stretched.set_value("not asked");
    });
    WaitFor([&] { return cycles >= cyclesFirst && count(true) >= setsFirst; },
            std::chrono::seconds(120));
    stretch = true;
    EXPECT_EQ(stretchAnswer.get(), "ok");
    // The longest wait that began before (the callback's pause of a second, a tick) is over
    // meanwhile, while the churn goes on.
    const int cyclesStretched = cycles + 10;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    WaitFor([&] { return cycles >= cyclesStretched; }, std::chrono::seconds(120));
    ChurnRun run;
    int status = -1;
    run.ended = StopBeforeHang(pid, SIGTERM, &status);
    churning = false;
    churn.join();
    const std::string log = ReadFile(agent.logFile());
    if (!run.ended) {
        ADD_FAILURE() << "hung: the program waited out a pause after SIGTERM\n" << log;
        return run;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << ReadFile(ErrorOutput(agent));
    EXPECT_THAT(log, ::testing::HasSubstr("<Application> Exit."));
    ExpectEveryLineSaysWhatHappened(log);
    run.setsGiven = count(false);
    run.setsReported = count(true);
    // Every set given to A was reported, but the one that the stop may have cut before any of
    // its commands ran.
    EXPECT_GE(run.setsReported + 1, run.setsGiven) << FailureLines(log);
    EXPECT_GE(run.setsReported, setsFirst);
    return run;
}

// SIGTERM in hot-plug mode does not wait for the hot-plug callback's pauses and searches: during
// unplug/plug churn the program ends as in fallback mode, although every pause it could wait
// out lasts far beyond the hang limit. Meanwhile every command set given to the monitor that
// stayed plugged is reported: the searches that the churn sets off never pull that monitor out
// from under its commands.
TEST(AgentHotPlug, SigtermDuringPlugChurnEndsWithoutWaitingOutItsPauses) {
    const std::string usbsim = HG_USBSIM_DIR;
    const ChurnRun hotPlug = RunDuringChurn(std::string(HG_LIBUSB_USBSIM_DIR) + ":" + usbsim, 20, 1);
    const ChurnRun fallback =
        RunDuringChurn(std::string(HG_LIBUSB_NOHOTPLUG_DIR) + ":" + usbsim, 20, 1);
    std::cout << "command sets to the monitor that stayed plugged, given/reported: hot-plug mode "
              << hotPlug.setsGiven << "/" << hotPlug.setsReported << ", fallback mode "
              << fallback.setsGiven << "/" << fallback.setsReported << std::endl;
    EXPECT_TRUE(hotPlug.ended) << "hot-plug mode";
    EXPECT_TRUE(fallback.ended) << "fallback mode";
}

TEST(AgentHotPlug, DeviceCategoryByProductId) {
    const struct {
        int productId, category;
    } cases[] = {{0x4000, 1}, {0x5A5A, 1}, {0x7FFF, 1}, {0x8000, 0}, {0xC000, 0},
                 {0xFFFF, 0}, {2, 1},      {13, 2},     {0, 0},      {1, 0},
                 {14, 0},     {0x3FFF, 0}, {0x14000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.category, DNHelperGetQORADeviceCategory(c.productId)) << c.productId;
}

}  // namespace
}  // namespace agent_test
