// The real fleetlinkd with two simulated monitors of two generations, found through the real
// monitor control library, against the stand-in server: each monitor gets a detail report with
// the values read from it.
#include <cstdlib>
#include <fstream>
#include <set>

#include "tests/agent/AgentSupport.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

// Starts the agent on a scene of two simulated monitors, polls the server's recorded requests
// until two detail reports are in, then stops the agent and checks what was recorded. Every check
// on report content runs after the process has ended, against one copied list. Reports are matched
// to monitors by serial, so their order of arrival does not matter.
TEST(FleetlinkdMonitors, TwoGenerationsGetDetailReportsWithTheirValues) {
    // The single rule names PCInfo, so the DetailMonitorInfo reports awaited below have no rule of
    // their own.
    AgentRoot agent(R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 60}]})");
    std::filesystem::create_directories(agent.root() / "state");
    // The first monitor is given no serial here, yet the table below looks it up as AG5P0001.
    SimulatedScene scene(agent, R"({"monitors": [{"model": "agent-report-g5plus"},
                                             {"model": "proc-selfcorr-flat", "serial": "ASCF0001"}]})");

    const pid_t pid = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    // Filters the recorded requests afresh on each call, so it can serve as a polling condition.
    // The type has to be compared too, as PCInfo reports share the ClientReport command.
    const auto details = [&] {
        std::vector<hg::testing::RecordedRequest> found;
        for (const auto& r : agent.server().requests()) {
            if (r.command == "ClientReport" && r.type == "DetailMonitorInfo")
                found.push_back(r);
        }
        return found;
    };
    // Two reports could both come from one monitor; the lookup by serial further down is what
    // proves that each one reported.
    const bool reached = WaitFor([&] { return details().size() >= 2; }, hg::testing::kHangLimit);
    // Stopping comes before the assertion on reached, because a failed ASSERT returns at once and
    // would leave the agent running.
    const int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(reached) << ReadFile(agent.logFile()) << ReadFile(ErrorOutput(agent));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The colour mode is a zero-based position, not the monitor's own code: in 3, 4, 28 the code
    // 28 sits at position 2.
    struct Expected {
        const char* serial;
        const char* product;
        const char* colourMode;                   // index of the current mode
    } expected[] = {{"AG5P0001", "ZX210", "2"},   // colour-mode code 28 of 3, 4, 28
                    {"ASCF0001", "ZX221", "1"}};  // numbered mode 1
    const std::vector<hg::testing::RecordedRequest> reports = details();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.serial);
        const auto report = std::find_if(reports.begin(), reports.end(),
                                         [&](const auto& r) { return r.serial == e.serial; });
        // Must be fatal, since the lines below dereference the iterator.
        ASSERT_NE(report, reports.end());
        EXPECT_EQ(report->product, e.product);
        const std::string& param = report->param;
        EXPECT_EQ(protocol_test::TextAt(param, "Monitor/CurrentUsageTime"), "12345");
        EXPECT_EQ(protocol_test::TextAt(param, "Monitor/CurrentColorMode"), e.colourMode);
        EXPECT_EQ(protocol_test::TextAt(param, "Monitor/JRVPriority"), "1");
        EXPECT_EQ(protocol_test::TextAt(param, "Monitor/RangeExtension"), "2");
        EXPECT_EQ(protocol_test::TextAt(param, "Monitor/SuperWhite"), "1");
        EXPECT_EQ(protocol_test::TextAt(param, "Monitor/KeyLock"), "2");
        EXPECT_EQ(protocol_test::TextAt(param, "Monitor/FirmwareVersion/System"), "00123");
        EXPECT_EQ(protocol_test::TextAt(param, "Monitor/FirmwareVersion/Controller"), "00045");
        EXPECT_EQ(protocol_test::TextAt(param, "Monitor/FirmwareVersion/DP"), "00067");
        // Matched as raw text so that the Id attribute and its value are checked as a pair; a
        // change in quoting or spacing also fails here.
        EXPECT_THAT(param, ::testing::HasSubstr("<Port Id=\"0\">30</Port>"));
        EXPECT_THAT(param, ::testing::HasSubstr("<Port Id=\"1\">40</Port>"));
        // Every colour mode that a self-calibration target names is a mode of the monitor:
        // each is reported once.
        std::set<std::string> indexes;
        auto document = protocol_test::ParseXML(param);
        // The caller owns the returned list, and AutoPtr releases it. The search covers all depths
        // but matches the whole tag name, so CurrentColorMode is not included.
        Poco::AutoPtr<Poco::XML::NodeList> modes = document->getElementsByTagName("ColorMode");
        for (unsigned long i = 0; i < modes->length(); ++i) {
            const auto* mode = static_cast<const Poco::XML::Element*>(modes->item(i));
            if (const Poco::XML::Element* index = mode->getChildElement("Index")) {
                // insert() yields false in second when the index is already in the set, which is
                // how a duplicate shows up.
                EXPECT_TRUE(indexes.insert(index->innerText()).second)
                    << "ColorMode " << index->innerText() << " twice";
            }
        }
        // Without this, a report with no indexed ColorMode would pass the loop unchecked.
        EXPECT_FALSE(indexes.empty());
    }
}

}  // namespace
}  // namespace agent_test
