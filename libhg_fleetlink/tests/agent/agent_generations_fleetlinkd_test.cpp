// The real fleetlinkd against the stand-in server with one simulated monitor of every generation
// the procedures serve, all on one bus: the server takes each through the self-calibration
// status, a pre-process, a post-process, asset information and a cancel, with an upload of the
// monitor information in every set, one command set at a time. After each set the test reads
// the simulated monitors (targets, stored CAL data, colour-mode names) and the report that
// carried the results (the self-calibration results and the CAL data read back from the
// monitor).
#include <hg/MonitorConfiguration.h>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/ResultText.h"
#include "tests/procedures/ProcedureSupport.h"
#include "tests/protocol/ProtocolSupport.h"

namespace agent_test {
namespace {

using fleetlink_test::ModeEntry;
using fleetlink_test::ServerConfiguration;
using Texts = std::vector<std::string>;

// ---- what the server sends ------------------------------------------------------------------

using fleetlink_test::CalibrationEntry;

// ---- the generations ------------------------------------------------------------------------

// Where a calibration target's ID lies on the simulated monitor: an item's slot and the offset
// of the 16-bit ID in it.
struct TargetPlace {
    unsigned item;
    int selector;
    size_t offset;
};

constexpr unsigned kTargetV2 = 0xFF030026;          // by self index, target index
constexpr unsigned kTargetV5 = 0xff03002b;          // per self target, category 0
constexpr unsigned kCorrectionTarget = 0xFF030025;  // the self-correction target
constexpr int SelfIndex(int code, int index) {
    return (code | index << 8) << 8;
}

const char kPrepared[] = "61000";
const char kAccepted[] = "60000";

struct Generation {
    const char* name;
    std::string model;  // written beside the scene
    const char* serial;
    std::string configuration;
    std::vector<unsigned> calibrationModes;  // colour-mode indexes of the calibration modes
    std::vector<TargetPlace> targets;        // their targets on the monitor
    bool selfCalibration;                    // prepared, taken over and cancelled
    unsigned calDataRecords;                 // slots of the CAL data file in use
    Texts setA, prepare, takeOver, finish;   // the results of each command set
    const char* scheduleAfterTakeOver;       // the stored schedule's timing
};

const Texts kStatusOK{"status 0x00000000"};
const Texts kNoStatus{"status 0x40000001 OxError=2147483655"};
const Texts kPrepared_{"upload 0x40000006 HGNetError=70030", "pre 0x00000000"};
const Texts kNotPrepared{"upload 0x40000006 HGNetError=70030",
                         "pre 0x40000001 OxError=2147483655"};
const Texts kTakenOver{"upload 0x00000000", "post 0x00000000"};
const Texts kCancelledAfterTakeOver{"asset 0x00000000", "upload 0x00000000",
                                    "cancel 0x40000004 HGNetError=70002"};
const Texts kNoCancel{"asset 0x00000000", "upload 0x00000000",
                      "cancel 0x40000001 OxError=2147483655"};

const std::vector<Generation>& Generations() {
    static const std::vector<Generation> all = [] {
        // The self-calibrating monitors run a prepared calibration as soon as they have the
        // forced date (long past), so the post-process finds measured results.
        const std::string runs = R"(, "modules": [{"module": "self-calibration", "runsPrepared": true}]})";
        std::vector<hg::ColorModeSettingsObject> g5{ModeEntry("Standard", 0, "Office", 1)};
        for (unsigned i = 1; i <= 6; ++i)
            g5.push_back(ModeEntry("Standard", i, "M" + std::to_string(i), 0));
        g5.push_back(CalibrationEntry(7, "Print"));
        std::vector<hg::ColorModeSettingsObject> v5{CalibrationEntry(0, "Cal")};
        for (unsigned i = 1; i <= 9; ++i)
            v5.push_back(ModeEntry("Standard", i, "S" + std::to_string(i), i % 2));
        std::vector<Generation> g;
        g.push_back({"G5", R"({"extends": "proc-g5")", "PG500001", ServerConfiguration(g5), {7},
                     {{kTargetV2, SelfIndex(28, 0), 0}}, true, 1, kStatusOK, kPrepared_,
                     kTakenOver, kCancelledAfterTakeOver, "PowerSave"});
        g.push_back({"G5Plus", R"({"extends": "proc-g5plus")", "PG5P0001",
                     ServerConfiguration({ModeEntry("Standard", 0, "sRGB", 1), ModeEntry("Standard", 2, "Paper", 0),
                                          CalibrationEntry(5, "Cal1"), CalibrationEntry(6, "Cal2")}),
                     {5, 6},
                     {{kTargetV2, SelfIndex(28, 0), 0}, {kTargetV2, SelfIndex(29, 0), 0}},
                     true, 1, kStatusOK, kPrepared_, kTakenOver, kCancelledAfterTakeOver,
                     "PowerSave"});
        g.push_back({"G5PlusFlat", R"({"extends": "proc-g5plusflat")", "AG5F0001",
                     ServerConfiguration({ModeEntry("Standard", 0, "Standard", 1), CalibrationEntry(1, "Cal L", true),
                                          CalibrationEntry(2, "Cal 22"), ModeEntry("Standard", 3, "User", 0)}),
                     {1, 2}, {{kTargetV2, 1 << 24, 0}, {kTargetV2, 2 << 24, 0}}, true, 1,
                     kStatusOK, kPrepared_, kTakenOver, kCancelledAfterTakeOver, "PowerSave"});
        g.push_back({"SelfV5", R"({"extends": "proc-selfv5")", "PV500001", ServerConfiguration(v5), {0},
                     {{kTargetV5, 0 << 8, 5}}, true, 11, kStatusOK, kPrepared_, kTakenOver,
                     kCancelledAfterTakeOver, "PowerSave"});
        g.push_back({"SelfCorrectionG5Plus", R"({"extends": "proc-selfcorr")", "PSC00001",
                     ServerConfiguration({ModeEntry("Standard", 0, "Office", 1), ModeEntry("Standard", 1, "Web", 0),
                                          ModeEntry("Calibration", 2, "Print", 1)}),
                     {2}, {{kCorrectionTarget, SelfIndex(28, 0), 0}}, false, 1, kNoStatus,
                     kNotPrepared, kTakenOver, kNoCancel, "PowerSave"});
        g.push_back({"SelfCorrectionG5PlusFlat", R"({"extends": "proc-selfcorr-flat")",
                     "PSCF0001",
                     ServerConfiguration({ModeEntry("Standard", 0, "Office", 1), ModeEntry("Standard", 1, "Web", 0),
                                          ModeEntry("Calibration", 3, "Print", 1)}),
                     {3}, {{kCorrectionTarget, 3 << 24, 0}}, false, 1, kNoStatus, kNotPrepared,
                     kTakenOver, kNoCancel, "PowerSave"});
        // A record-form monitor of four colour modes over a record set of ten.
        g.push_back({"CSFlat", R"({"extends": "proc-csflat")", "PCS00001",
                     ServerConfiguration({ModeEntry("Calibration", 3, "Print", 1), ModeEntry("Standard", 2, "Video", 0),
                                          ModeEntry("Calibration", 0, "Cal", 1), ModeEntry("Standard", 1, "Web", 1)}),
                     {}, {}, false, 11, kNoStatus, kNotPrepared, kTakenOver, kNoCancel, "Off"});
        for (Generation& one : g)
            one.model += one.selfCalibration ? runs : "}";
        return g;
    }();
    return all;
}

std::string ModelName(const Generation& g) {
    return std::string("gen-") + g.name;
}

std::string Layout() {
    std::string monitors;
    for (const Generation& g : Generations())
        monitors += std::string(monitors.empty() ? "" : ", ") + R"({"model": ")" + ModelName(g) +
                    R"("})";
    return R"({"monitors": [)" + monitors + "]}";
}

std::string Record(unsigned type, const std::string& id, const std::string& more = "") {
    return R"({"Command": ")" + std::to_string(type) + R"(", "RemoteIDCode": ")" + id + "\"" +
           more + "}";
}

std::string WithConfiguration(const Generation& g) {
    return R"(, "ForceExecutionDate": "2026-03-04 05:06:00", "MonitorConfiguration": ")" +
           JSONText(g.configuration) + "\"";
}

// A rule answering the monitor's next report (of the type, when given) with a command set.
std::string Rule(const Generation& g, const std::string& type, const std::string& set,
                 const Texts& records) {
    std::string list;
    for (const std::string& r : records)
        list += (list.empty() ? "" : ", ") + r;
    return R"({"command": "ClientReport", "serial": ")" + std::string(g.serial) + "\"" +
           (type.empty() ? "" : R"(, "type": ")" + type + "\"") +
           R"(, "times": 1, "reply_type": ")" + set + R"(", "commands": [)" + list + "]}";
}

// ---- what the agent reports -----------------------------------------------------------------

// The TargetID of the report's self-calibration result of each colour mode.
Texts ReportedTargets(const std::string& param, const std::vector<unsigned>& modes) {
    Texts ids(modes.size(), "none");
    auto document = protocol_test::ParseXML(param);
    Poco::AutoPtr<Poco::XML::NodeList> entries = document->getElementsByTagName("ColorMode");
    for (unsigned long i = 0; i < entries->length(); ++i) {
        const auto* entry = static_cast<const Poco::XML::Element*>(entries->item(i));
        const Poco::XML::Element* index = entry->getChildElement("Index");
        const Poco::XML::Element* target = entry->getChildElement("TargetID");
        if (index == nullptr || target == nullptr)
            continue;  // a colour mode of the stored CAL data
        for (size_t m = 0; m < modes.size(); ++m)
            if (index->innerText() == std::to_string(modes[m]))
                ids[m] = target->innerText();
    }
    return ids;
}

// What the report's MonitorStore (the CAL data read back from the monitor) says.
struct Stored {
    std::string asset, timing, standardModeCalibration, modes;
};

Stored StoredInReport(const std::string& param) {
    const std::string base = "Monitor/MonitorStore/MonitorInfo/";
    Stored s;
    s.asset = protocol_test::TextAt(param, base + "AssetInfo/Asset1");
    s.standardModeCalibration =
        protocol_test::TextAt(param, base + "MonitorConfiguration/StandardModeCalibration");
    auto document = protocol_test::ParseXML(param);
    Poco::XML::Node* store = document->documentElement()->getNodeByPath("Monitor/MonitorStore");
    if (store == nullptr)
        return s;
    Poco::AutoPtr<Poco::XML::NodeList> timings =
        static_cast<Poco::XML::Element*>(store)->getElementsByTagName("Timing");
    if (timings->length() > 0)
        s.timing = timings->item(0)->innerText();
    Poco::AutoPtr<Poco::XML::NodeList> names =
        static_cast<Poco::XML::Element*>(store)->getElementsByTagName("ColorModeSettings");
    if (names->length() > 0) {
        Poco::AutoPtr<Poco::XML::NodeList> entries =
            static_cast<Poco::XML::Element*>(names->item(0))->getElementsByTagName("Name");
        for (unsigned long i = 0; i < entries->length(); ++i)
            s.modes += (s.modes.empty() ? "" : ",") + entries->item(i)->innerText();
    }
    return s;
}

std::string ModeNames(const Generation& g) {
    hg::MonitorConfiguration c;
    c.parseXMLString(g.configuration);
    std::string names;
    for (const auto& mode : c.colorModeSettings.value.items.value)
        names += (names.empty() ? "" : ",") + mode.name.value;
    return names;
}

// ---- what the simulated monitor holds --------------------------------------------------------

Texts TargetsOnMonitor(const SceneControl& control, const Generation& g) {
    Texts ids;
    for (const TargetPlace& place : g.targets) {
        const std::string hex = control.slot(g.serial, place.item, place.selector);
        if (hex.rfind("error", 0) == 0 || hex.size() < 3 * place.offset + 5) {
            ids.push_back(hex);
            continue;
        }
        const unsigned low = std::stoul(hex.substr(3 * place.offset, 2), nullptr, 16);
        const unsigned high = std::stoul(hex.substr(3 * place.offset + 3, 2), nullptr, 16);
        ids.push_back(std::to_string(low | high << 8));
    }
    return ids;
}

// The CAL data file's records in use, as a digest that changes with any byte of them.
std::string CALDataOnMonitor(const SceneControl& control, const Generation& g) {
    std::string all;
    for (unsigned r = 0; r < g.calDataRecords; ++r)
        all += control.file(g.serial, "AIC652", static_cast<int>(r)) + "\n";
    return std::to_string(all.size()) + ":" + std::to_string(std::hash<std::string>()(all));
}

// ---- the run ------------------------------------------------------------------------------------

class Reports {
public:
    explicit Reports(AgentRoot& agent) : agent_(agent) {}

    // Waits until every monitor has sent the given number of set B reports.
    bool setBReports(size_t count) const {
        return WaitFor(
            [&] {
                for (const Generation& g : Generations())
                    if (reports(g, "CommandSetB").size() < count)
                        return false;
                return true;
            },
            std::chrono::seconds(120));
    }
    std::vector<hg::testing::RecordedRequest> reports(const Generation& g,
                                                      const std::string& type) const {
        std::vector<hg::testing::RecordedRequest> found;
        for (const auto& r : agent_.server().requests())
            if (r.command == "ClientReport" && r.serial == g.serial && r.type == type)
                found.push_back(r);
        return found;
    }
    std::string setB(const Generation& g, size_t n) const {
        const auto all = reports(g, "CommandSetB");
        return n < all.size() ? all[n].param : std::string();
    }

private:
    AgentRoot& agent_;
};

TEST(FleetlinkdGenerations, EveryGenerationThroughACommandCycle) {
    std::string rules = R"({"command": "ClientReport", "type": "PCInfo", "polling_interval": 1})";
    for (const Generation& g : Generations()) {
        rules += ",\n" + Rule(g, "DetailMonitorInfo", "CommandSetA", {Record(4, "status")});
        rules += ",\n" + Rule(g, "CommandSetA", "CommandSetB",
                              {Record(5, "pre", R"(, "ReflectTiming": "0")" + WithConfiguration(g)),
                               Record(3, "upload")});
    }
    AgentRoot agent(R"({"rules": [)" + rules + "]}");
    std::filesystem::create_directories(agent.root() / "state");
    for (const Generation& g : Generations())
        SimulatedScene::WriteModel(agent, ModelName(g), g.model);
    SimulatedScene scene(agent, Layout(), "0.1");
    SceneControl control(agent);
    Reports run(agent);

    const pid_t pid = Start(agent, HG_USBSIM_DIR);
    ASSERT_GT(pid, 0);
    const bool prepared = run.setBReports(1);
    std::map<std::string, std::string> calData;
    for (const Generation& g : Generations()) {
        SCOPED_TRACE(std::string(g.name) + " status and pre-process");
        ASSERT_EQ(run.reports(g, "CommandSetA").size(), 1u);
        EXPECT_EQ(g.setA, ResultTexts(run.reports(g, "CommandSetA")[0].param));
        const std::string report = run.setB(g, 0);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(g.prepare, ResultTexts(report));
        const Texts expected(g.targets.size(), g.selfCalibration ? kPrepared : "0");
        EXPECT_EQ(expected, TargetsOnMonitor(control, g));
        if (g.selfCalibration) {
            EXPECT_EQ(Texts(g.calibrationModes.size(), kPrepared),
                      ReportedTargets(report, g.calibrationModes));
        }
        calData[g.serial] = CALDataOnMonitor(control, g);
    }

    std::string next;
    for (const Generation& g : Generations())
        next += std::string(next.empty() ? "" : ",\n") +
                Rule(g, "", "CommandSetB",
                     {Record(6, "post", WithConfiguration(g)), Record(3, "upload")});
    agent.server().addRules(R"({"rules": [)" + next + "]}");
    const bool takenOver = prepared && run.setBReports(2);
    for (const Generation& g : Generations()) {
        SCOPED_TRACE(std::string(g.name) + " post-process");
        const std::string report = run.setB(g, 1);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(g.takeOver, ResultTexts(report));
        EXPECT_EQ(Texts(g.targets.size(), kAccepted), TargetsOnMonitor(control, g));
        if (g.selfCalibration) {
            EXPECT_EQ(Texts(g.calibrationModes.size(), kAccepted),
                      ReportedTargets(report, g.calibrationModes));
        }
        const std::string stored = CALDataOnMonitor(control, g);
        EXPECT_NE(calData[g.serial], stored) << "the CAL data is stored on the monitor";
        calData[g.serial] = stored;
        const Stored s = StoredInReport(report);
        EXPECT_EQ(ModeNames(g), s.modes);
        EXPECT_EQ(g.scheduleAfterTakeOver, s.timing);
        EXPECT_EQ("1", s.standardModeCalibration);
    }
    // The post-process names the colour modes on the monitor.
    EXPECT_EQ("50 72 69 6e 74 00 00 00 00 00 00 00 00 00 00 00",
              control.slot("PCS00001", 0xff0100dc, 3));

    next.clear();
    for (const Generation& g : Generations())
        next += std::string(next.empty() ? "" : ",\n") +
                Rule(g, "", "CommandSetB",
                     {Record(2, "asset", R"(, "AssetInfo": "<AssetInfo><Asset1>Desk )" +
                                             std::string(g.serial) + R"(</Asset1></AssetInfo>")"),
                      Record(3, "upload"), Record(1, "cancel")});
    agent.server().addRules(R"({"rules": [)" + next + "]}");
    const bool finished = takenOver && run.setBReports(3);
    for (const Generation& g : Generations()) {
        SCOPED_TRACE(std::string(g.name) + " asset information and cancel");
        const std::string report = run.setB(g, 2);
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(g.finish, ResultTexts(report));
        // A cancel after a take-over leaves the targets as they are.
        EXPECT_EQ(Texts(g.targets.size(), kAccepted), TargetsOnMonitor(control, g));
        EXPECT_NE(calData[g.serial], CALDataOnMonitor(control, g));
        const Stored s = StoredInReport(report);
        EXPECT_EQ(std::string("Desk ") + g.serial, s.asset);
        // The cancel switches the schedule and the standard-mode calibration off in the CAL
        // data; where it failed, they stay.
        EXPECT_EQ(g.selfCalibration ? "Off" : g.scheduleAfterTakeOver, s.timing);
        EXPECT_EQ(g.selfCalibration ? "0" : "1", s.standardModeCalibration);
    }

    const int status = StopWith(pid, SIGTERM);
    EXPECT_TRUE(prepared && takenOver && finished) << ReadFile(agent.logFile());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << status << ReadFile(ErrorOutput(agent));
}

}  // namespace
}  // namespace agent_test
