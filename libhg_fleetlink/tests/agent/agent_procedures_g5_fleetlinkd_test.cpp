// The real fleetlinkd with a simulated single-index (G5) monitor against the stand-in server: a
// command set with pre-process, status, post-process and cancel comes back with the codes and
// items of the G5 procedures, and the CAL data that the post-process stores on the monitor comes
// back with the next report; the profiles the post-process makes open in Little CMS.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <lcms2.h>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/G5Configuration.h"
#include "tests/agent/ResultText.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

// The detail report is answered with set A (the status), set A with set B (pre-process and
// post-process), and the next simple report with a set B of a cancel.
std::string Script() {
    const std::string configuration = JSONText(G5Configuration());
    return R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
        {"command": "ClientReport", "type": "DetailMonitorInfo", "times": 1,
         "reply_type": "CommandSetA", "commands": [{"Command": "4", "RemoteIDCode": "status"}]},
        {"command": "ClientReport", "type": "CommandSetA", "times": 1,
         "reply_type": "CommandSetB", "commands": [
             {"Command": "5", "RemoteIDCode": "pre", "ReflectTiming": "0",
              "ForceExecutionDate": "2026-03-04 05:06:00", "MonitorConfiguration": ")" +
           configuration + R"("},
             {"Command": "6", "RemoteIDCode": "post", "MonitorConfiguration": ")" +
           configuration + R"("}]},
        {"command": "ClientReport", "type": "SimpleMonitorInfo", "times": 1,
         "reply_type": "CommandSetB", "commands": [{"Command": "1", "RemoteIDCode": "cancel"}]}
        ]})";
}

TEST(FleetlinkdG5Procedures, ACommandSetPreparesTakesOverAndCancels) {
    AgentRoot agent(Script());
    std::filesystem::create_directories(agent.root() / "state");
    // The monitor runs its prepared calibration as soon as it has the forced date (long past),
    // so the post-process finds measured results to make the profiles from.
    SimulatedScene scene(agent, R"({"extends": "proc-g5", "name": "proc-g5-forced",
        "modules": [{"module": "self-calibration", "runsPrepared": true}]})");

    const pid_t pid = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    // The results of every set, in the order they were sent.
    const auto results = [&] {
        std::vector<std::string> all;
        for (const auto& r : agent.server().requests()) {
            if (r.command == "ClientReport" && (r.type == "CommandSetA" || r.type == "CommandSetB"))
                for (const std::string& line : ResultTexts(r.param))
                    all.push_back(line);
        }
        return all;
    };
    const bool reached = WaitFor([&] { return results().size() >= 4; }, std::chrono::seconds(90));
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(reached) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The status reads the standard result the monitor starts with (status 0: ran without
    // error); the cancel after the take-over finds an accepted target: cancelled.
    EXPECT_EQ((std::vector<std::string>{"status 0x00000000", "pre 0x00000000", "post 0x00000000",
                                        "cancel 0x40000004 HGNetError=70002"}),
              results())
        << ReadFile(agent.logFile());

    const std::string log = ReadFile(agent.logFile());
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("Command failed.")));
    // The cancel's report carries the monitor's CAL data: the calibration-mode record of the
    // accepted mode as the post-process stored it.
    std::string last;
    for (const auto& r : agent.server().requests())
        if (r.command == "ClientReport" && r.type == "CommandSetB")
            last = r.param;
    EXPECT_THAT(last, ::testing::HasSubstr("<CalibrationModeResult"));
    EXPECT_THAT(last, ::testing::HasSubstr("<Name>Print</Name>"));
    EXPECT_THAT(last, ::testing::HasSubstr("<CalibratedTime>2026-03-04 05:06:00</CalibratedTime>"));

    // The post-process made the profiles in the agent's profile folder: at least the
    // calibration mode's, and every one is an RGB display profile to Little CMS.
    const std::filesystem::path profiles = agent.root() / "var/opt/QORA/profiles";
    EXPECT_TRUE(std::filesystem::is_regular_file(profiles / "ZA124(PG500001)_HG_Print.icc")) << log;
    int made = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(profiles, error)) {
        if (entry.path().extension() != ".icc")
            continue;
        ++made;
        cmsHPROFILE profile = cmsOpenProfileFromFile(entry.path().c_str(), "r");
        ASSERT_NE(profile, nullptr) << entry.path();
        EXPECT_EQ(cmsGetDeviceClass(profile), cmsSigDisplayClass) << entry.path();
        EXPECT_EQ(cmsGetColorSpace(profile), cmsSigRgbData) << entry.path();
        cmsCloseProfile(profile);
    }
    EXPECT_GT(made, 0) << log;
}

}  // namespace
}  // namespace agent_test
