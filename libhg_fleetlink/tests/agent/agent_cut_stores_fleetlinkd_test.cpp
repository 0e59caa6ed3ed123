// The real fleetlinkd against the stand-in server, with a post-process whose CAL data store is
// cut short: the simulated monitor is unplugged, or the agent killed, when a chosen slot (the
// record form) or page (the one-blob form) of the calibration-data file is written. Plugged in
// again, or under a fresh agent, the monitor holds its earlier CAL data byte for byte and its
// key lock, and the next report shows its earlier configuration. A monitor whose stored CAL
// data cannot be decoded stays in the reports without it.
#include <hg/MonitorConfiguration.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>

#include "tests/agent/AgentSupport.h"
#include "tests/agent/LogText.h"
#include "tests/agent/ResultText.h"
#include "tests/procedures/ProcedureSupport.h"
#include "tests/protocol/ProtocolSupport.h"
#include "tests/unit/StoredRecords.h"
#include "tests/unit/TestSupport.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"
#include "utils/SHA256.h"

namespace agent_test {
namespace {

namespace device = hg::fleetlink::device;
using Bytes = std::vector<unsigned char>;
using fleetlink_test::ModeEntry;

constexpr unsigned kKeyLock = 0x6e;
constexpr unsigned kFilePage = 0xff0200c4;
const char kOldKeyLock[] = "01";  // the user's; the store holds the keys at 2 meanwhile

// ---- the CAL data ---------------------------------------------------------------------------

// A MonitorInfo text whose colour modes carry the names given.
std::string CalData(const std::vector<std::string>& names) {
    std::string modes;
    for (size_t i = 0; i < names.size(); ++i)
        modes += "<ColorMode Type=\"Standard\"><Index>" + std::to_string(i) + "</Index><Name>" +
                 names[i] + "</Name><Availability>1</Availability></ColorMode>";
    return "<MonitorInfo><MonitorConfiguration><ColorModeSettings Version=\"3\" "
           "MinorVersion=\"1\">" +
           modes +
           "</ColorModeSettings><KeyLock>1</KeyLock></MonitorConfiguration>"
           "<CalibrationModeResult/><AssetInfo><Asset1>Desk 4</Asset1></AssetInfo></MonitorInfo>";
}

std::vector<std::string> Named(const std::string& stem, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(stem + std::to_string(i));
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names)
        text += (text.empty() ? "" : ",") + n;
    return text;
}

// The bytes of hexadecimal text as Hex writes it.
Bytes HexBytes(const std::string& text) {
    Bytes bytes;
    std::istringstream in(text);
    for (std::string pair; in >> pair;)
        bytes.push_back(static_cast<unsigned char>(std::stoul(pair, nullptr, 16)));
    return bytes;
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The calibration-data file's slots holding the text, in the monitor's form.
std::vector<Bytes> Slots(const std::string& text, bool oneBlob, size_t slotSize) {
    if (oneBlob) {
        const std::string zlib = device::DeflateRecord(text);
        return {device::PackCALDataSlot(Bytes(zlib.begin(), zlib.end()), slotSize)};
    }
    std::vector<Bytes> slots;
    for (const std::string& record : device::CreateRecordsXMLStringsByCALDataXMLString(text)) {
        Bytes slot = device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(record), record);
        slot.resize(slotSize, 0);
        slots.push_back(slot);
    }
    while (slots.size() < 11)
        slots.push_back(Bytes(slotSize, 0xFF));
    return slots;
}

// ---- the monitors ---------------------------------------------------------------------------

using fleetlink_test::CalibrationEntry;

std::string Configuration(const std::vector<hg::ColorModeSettingsObject>& modes) {
    return fleetlink_test::ServerConfiguration(modes);
}

struct Form {
    const char* name;
    std::string scene;
    const char* serial;
    const char* product;
    bool oneBlob;
    size_t slotSize;
    std::string configuration;  // what the post-process stores
    std::vector<std::string> oldNames, newNames;
};

const Form& CSFlat() {
    static const Form form{
        "CSFlat",
        R"({"extends": "proc-csflat"})",
        "PCS00001",
        "ZB103",
        false,
        4096,
        Configuration({ModeEntry("Calibration", 3, "New0", 1), ModeEntry("Standard", 2, "New1", 0),
                       ModeEntry("Calibration", 0, "New2", 1),
                       ModeEntry("Standard", 1, "New3", 1)}),
        Named("Old", 10),
        Named("New", 4)};
    return form;
}

const Form& SelfV5() {
    static const Form form = [] {
        std::vector<hg::ColorModeSettingsObject> modes{CalibrationEntry(0, "New0")};
        for (unsigned i = 1; i <= 9; ++i)
            modes.push_back(ModeEntry("Standard", i, "New" + std::to_string(i), i % 2));
        return Form{
            "SelfV5",
            R"({"extends": "proc-selfv5", "modules": [{"module": "self-calibration", "runsPrepared": true}]})",
            "PV500001",
            "ZA134",
            false,
            8192,
            Configuration(modes),
            Named("Old", 10),
            Named("New", 10)};
    }();
    return form;
}

const Form& G5() {
    static const Form form = [] {
        std::vector<hg::ColorModeSettingsObject> modes{ModeEntry("Standard", 0, "New0", 1)};
        for (unsigned i = 1; i <= 6; ++i)
            modes.push_back(ModeEntry("Standard", i, "New" + std::to_string(i), 0));
        modes.push_back(CalibrationEntry(7, "New7"));
        return Form{"G5", R"({"extends": "proc-g5"})", "PG500001",       "ZA124",        true,
                    4096, Configuration(modes),        Named("Old", 10), Named("New", 8)};
    }();
    return form;
}

// ---- the run --------------------------------------------------------------------------------

std::string PostProcess(const Form& f) {
    return R"({"Command": "6", "RemoteIDCode": "post", "ForceExecutionDate": "2026-03-04 05:06:00", "MonitorConfiguration": ")" +
           JSONText(f.configuration) + R"("})";
}

// The monitor's first detail report gets the post-process (unless there is no control text),
// after the control text has gone to the simulated monitor; every later report (of any
// monitor) an upload of the monitor information.
std::string Script(const AgentRoot& agent, const Form& f, const std::string& control) {
    const std::string upload =
        R"("reply_type": "CommandSetB", "commands": [{"Command": "3", "RemoteIDCode": "upload"}]})";
    const std::string post =
        control.empty()
            ? std::string()
            : R"({"command": "ClientReport", "type": "DetailMonitorInfo", "serial": ")" +
                  std::string(f.serial) + R"(", "times": 1,
         "control": {"file": ")" +
                  SimulatedScene::ControlFile(agent) + R"(", "text": ")" + control +
                  R"("}, "reply_type": "CommandSetB", "commands": [)" + PostProcess(f) + "]},";
    return R"({"rules": [
        {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},)" +
           post + R"(
        {"command": "ClientReport", "type": "DetailMonitorInfo", )" +
           upload + R"(,
        {"command": "ClientReport", "type": "SimpleMonitorInfo", )" +
           upload + "]}";
}

// The monitor's calibration-data file and key lock, as the state file that the simulated
// monitor starts from.
std::string StateLines(const Form& f, const std::vector<Bytes>& slots, const char* keyLock) {
    std::string lines;
    for (size_t i = 0; i < slots.size(); ++i)
        lines += std::string("file ") + f.serial + " AIC652 " + std::to_string(i) + " " +
                 Hex(slots[i]) + "\n";
    return lines + "set " + f.serial + " " + std::to_string(kKeyLock) + " " + keyLock + "\n";
}

std::string ModeNamesIn(const std::string& param) {
    auto document = protocol_test::ParseXML(param);
    Poco::XML::Node* store = document->documentElement()->getNodeByPath("Monitor/MonitorStore");
    if (store == nullptr)
        return "(no MonitorStore)";
    Poco::AutoPtr<Poco::XML::NodeList> lists =
        static_cast<Poco::XML::Element*>(store)->getElementsByTagName("ColorModeSettings");
    if (lists->length() == 0)
        return "(no CAL data)";
    Poco::AutoPtr<Poco::XML::NodeList> names =
        static_cast<Poco::XML::Element*>(lists->item(0))->getElementsByTagName("Name");
    std::string text;
    for (unsigned long i = 0; i < names->length(); ++i)
        text += (text.empty() ? "" : ",") + names->item(i)->innerText();
    return text;
}

// One agent root with the simulated monitor holding the old CAL data; the program's pauses
// shortened by the sleep scale.
class CutRun {
public:
    CutRun(const Form& f, const std::string& control, const std::string& scene = "",
           const std::string& sleepScale = "0.2")
        : form_(f),
          agent_(""),
          state_("HG_OXSIM_STATE", (agent_.root() / "oxsim-state").string()),
          old_(Slots(CalData(f.oldNames), f.oneBlob, f.slotSize)) {
        std::ofstream((agent_.root() / "oxsim-state").string()) << StateLines(f, old_, kOldKeyLock);
        agent_.server().addRules(Script(agent_, f, control));
        std::filesystem::create_directories(agent_.root() / "state");
        scene_ =
            std::make_unique<SimulatedScene>(agent_, scene.empty() ? f.scene : scene, sleepScale);
    }

    AgentRoot& agent() { return agent_; }
    SceneControl control() const { return SceneControl(agent_); }
    const std::vector<Bytes>& old() const { return old_; }
    std::string journal() const {
        return (agent_.dataFolder() / "Adjustmentdata" /
                (std::string(form_.product) + "." + form_.serial + "Adjustmentdata.journal"))
            .string();
    }
    std::string log() const { return ReadFile(agent_.logFile()); }

    // The agent searches the monitors itself on every round. A killed agent leaves the
    // inter-process monitor lock taken for a fresh one, so runs with a kill take the stand-in
    // lock library, which grants every lock.
    pid_t start(bool standInLock = false) {
        return Start(agent_, std::string(standInLock ? HG_OXLOCK_STUB_DIR ":" : "") +
                                 HG_LIBUSB_NOHOTPLUG_DIR + ":" + HG_USBSIM_DIR);
    }

    // The first set B report with the upload's result, once there is one.
    std::string uploadReport() { return resultReport("upload"); }

    // The first set B report with the result of the command of that RemoteIDCode, once there
    // is one.
    std::string resultReport(const std::string& remoteId) {
        std::string found;
        WaitFor([&] { return !(found = resultReportNow(remoteId)).empty(); },
                std::chrono::seconds(120));
        return found;
    }
    // The same, as it stands now ("" when there is none yet).
    std::string resultReportNow(const std::string& remoteId) {
        const std::string record = "<RemoteIDCode>" + remoteId + "</RemoteIDCode>";
        for (const auto& r : agent_.server().requests())
            if (r.command == "ClientReport" && r.type == "CommandSetB" &&
                r.param.find(record) != std::string::npos)
                return r.param;
        return "";
    }

    // Whether the agent sent another request after the one that carried the upload's result,
    // that is, whether it finished that exchange.
    bool movedOnFromUpload() {
        return WaitFor(
            [&] {
                const auto requests = agent_.server().requests();
                for (size_t i = 0; i < requests.size(); ++i)
                    if (requests[i].command == "ClientReport" &&
                        requests[i].type == "CommandSetB" &&
                        requests[i].param.find("<RemoteIDCode>upload</RemoteIDCode>") !=
                            std::string::npos)
                        return i + 1 < requests.size();
                return false;
            },
            hg::testing::kHangLimit);
    }

    // The monitor holds the old slots byte for byte and the user's key lock; the report shows
    // the old configuration; the journal is gone.
    void expectOldData(const std::string& report) {
        SceneControl c = control();
        ASSERT_FALSE(report.empty()) << log();
        EXPECT_EQ(Texts{"upload 0x00000000"}, ResultTexts(report));
        EXPECT_EQ(Joined(form_.oldNames), ModeNamesIn(report));
        for (size_t i = 0; i < old_.size(); ++i)
            EXPECT_EQ(Hex(old_[i]), c.file(form_.serial, "AIC652", static_cast<int>(i)))
                << "slot " << i;
        EXPECT_EQ(kOldKeyLock, c.get(form_.serial, kKeyLock));
        EXPECT_FALSE(std::filesystem::exists(journal()));
    }
    // The store had written all it writes: the monitor keeps it and the report shows the new
    // configuration; the key lock that the store held is the user's again.
    void expectNewData(const std::string& report) {
        ASSERT_FALSE(report.empty()) << log();
        EXPECT_EQ(Texts{"upload 0x00000000"}, ResultTexts(report));
        EXPECT_EQ(Joined(form_.newNames), ModeNamesIn(report));
        EXPECT_EQ(kOldKeyLock, control().get(form_.serial, kKeyLock));
        EXPECT_FALSE(std::filesystem::exists(journal()));
    }

    std::string named() const { return std::string(form_.product) + "(" + form_.serial + ")"; }
    std::string tornMark() const {
        return (agent_.dataFolder() / "Adjustmentdata" /
                (std::string(form_.product) + "." + form_.serial + "Adjustmentdata.torn"))
            .string();
    }
    // The scene's environment (the preloaded loader above all) is the agent's only: once the
    // agent has started, the next run's stand-in server starts without it.
    void leaveScene() { scene_.reset(); }

private:
    using Texts = std::vector<std::string>;
    const Form& form_;
    AgentRoot agent_;
    EnvironmentScope state_;
    std::vector<Bytes> old_;
    std::unique_ptr<SimulatedScene> scene_;
};

// What the monitor holds when it is seen again after a cut store, and the line that says so.
enum class Left { Torn, Untouched, Whole };

const char* LeftLine(Left left) {
    switch (left) {
        case Left::Torn:
            return " A CAL data store was cut short; the monitor holds again the CAL data and "
                   "the key lock (1) that it had before the store.";
        case Left::Untouched:
            return " A CAL data store was cut short before it changed the monitor's CAL data; "
                   "the monitor keeps it. The keys that it held locked are back in their earlier "
                   "state.";
        case Left::Whole:
            return " A CAL data store that was cut short had written all its CAL data; the "
                   "monitor keeps it. The keys that it held locked are back in their earlier "
                   "state.";
    }
    return "";
}

// Agents that run side by side, each on its own root, scene and server. Each run's environment
// is its own while it is made and its agent started (leaveScene after the start); the runs are
// dropped in the reverse order, which puts the environment back as it was.
struct SideBySide {
    std::vector<std::unique_ptr<CutRun>> list;
    ~SideBySide() {
        while (!list.empty())
            list.pop_back();
    }
};

// Where a store is cut: the record (slot) and page written, and how; what it leaves.
struct CutAt {
    const Form* form;
    int record;
    int page;
    bool kill;
    Left left;
};

void PrintTo(const CutAt& at, std::ostream* out) {
    *out << at.form->name << " record " << at.record << " page " << at.page
         << (at.kill ? " kill" : " unplug");
}

std::string CaseName(const ::testing::TestParamInfo<CutAt>& info) {
    return std::string(info.param.form->name) +
           (info.param.kill ? "KilledAtRecord" : "UnpluggedAtRecord") +
           std::to_string(info.param.record) + "Page" + std::to_string(info.param.page);
}

class FleetlinkdCutStore : public ::testing::TestWithParam<CutAt> {};

// Unplugged: the journal stays while the monitor is away, and the monitor is held at the
// store's key lock. Plugged in again, a torn store is put back before it is reported, and the
// key lock of a store that changed nothing or had written everything. Killed: a fresh agent
// does so before its first report.
TEST_P(FleetlinkdCutStore, TheMonitorHoldsItsEarlierCALDataAfterwards) {
    const CutAt& at = GetParam();
    const Form& f = *at.form;
    const std::string cut = std::string("cut ") + f.serial + " AIC652 " +
                            std::to_string(at.record) + " " + std::to_string(at.page) +
                            (at.kill ? " kill" : " unplug");
    CutRun run(f, cut);
    SceneControl control = run.control();

    pid_t pid = run.start(at.kill);
    ASSERT_GT(pid, 0);
    if (at.kill) {
        int status = 0;
        const bool died = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                  std::chrono::seconds(120));
        ASSERT_TRUE(died) << run.log();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(std::filesystem::exists(run.journal())) << run.log();
        pid = run.start(true);
        ASSERT_GT(pid, 0);
    } else {
        const bool gone = WaitFor(
            [&] { return run.log().find("The monitor does not answer") != std::string::npos; },
            std::chrono::seconds(120));
        ASSERT_TRUE(gone) << run.log();
        EXPECT_TRUE(std::filesystem::exists(run.journal()));
        EXPECT_EQ("02", control.get(f.serial, kKeyLock));
        EXPECT_EQ("ok", control.ask(std::string("plug ") + f.serial));
    }
    if (at.left == Left::Whole)
        run.expectNewData(run.uploadReport());
    else
        run.expectOldData(run.uploadReport());
    const int status = StopWith(pid, SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(1, Count(run.log(), run.named() + LeftLine(at.left))) << run.log();
}

// Cut at the first record, the store had not changed any CAL data yet.
std::vector<CutAt> RecordForm(const Form& f) {
    std::vector<CutAt> cuts;
    for (int record = 0; record < 11; ++record)
        cuts.push_back({&f, record, 0, false, record == 0 ? Left::Untouched : Left::Torn});
    cuts.push_back({&f, 5, 0, true, Left::Torn});
    return cuts;
}

INSTANTIATE_TEST_SUITE_P(CSFlat, FleetlinkdCutStore, ::testing::ValuesIn(RecordForm(CSFlat())),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(SelfV5, FleetlinkdCutStore, ::testing::ValuesIn(RecordForm(SelfV5())),
                         CaseName);
// The one blob of 4,096 bytes goes in 32 pages of 128 bytes. Both blobs end well before page
// 16: cut there, the store had written every byte that differs.
INSTANTIATE_TEST_SUITE_P(G5, FleetlinkdCutStore,
                         ::testing::Values(CutAt{&G5(), 0, 0, false, Left::Untouched},
                                           CutAt{&G5(), 0, 1, false, Left::Torn},
                                           CutAt{&G5(), 0, 2, false, Left::Torn},
                                           CutAt{&G5(), 0, 16, false, Left::Whole},
                                           CutAt{&G5(), 0, 31, false, Left::Whole},
                                           CutAt{&G5(), 0, 16, true, Left::Whole}),
                         CaseName);

// A one-blob store whose page 2 the monitor never takes: the store fails and is undone while
// the monitor answers; the monitor keeps its old blob and its key lock, and stays in the
// reports with its CAL data.
TEST(FleetlinkdCutStores, AOneBlobPageNeverTakenLeavesTheOldBlob) {
    const Form& f = G5();
    CutRun run(
        f, "clear " + std::string(f.serial),
        R"({"extends": "proc-g5", "inject": [{"code": "0xff0200c4", "result": "transfer-failure",
                   "times": -1, "page": 2, "direction": "set"}]})");
    const pid_t pid = run.start();
    ASSERT_GT(pid, 0);
    run.expectOldData(run.uploadReport());
    const int status = StopWith(pid, SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = run.log();
    EXPECT_THAT(log, ::testing::HasSubstr("<PostProcess> ZA124(PG500001) Command failed."));
    EXPECT_EQ(0, Count(log, "Cannot get monitor info.")) << log;
}

// What the monitor holds when it comes back decides what a cut store's journal does, not the
// journal alone. The post-process's store is cut (the monitor unplugged) at a record; while the
// monitor is away another PC may store it, or its user set its keys (the control channel
// stands for both). Plugged in again, the agent writes back only a torn store of its own, and
// only the key lock that the store itself had taken; everything else stays as it finds it.
TEST(FleetlinkdCutStores, WhatTheMonitorHoldsWhenItIsBackDecides) {
    static const Form fourOld = [] {
        Form f = CSFlat();
        f.oldNames = Named("Old", 4);  // records 0 to 4; slots 5 to 10 hold none
        return f;
    }();
    using SlotList = std::vector<Bytes>;
    const struct Case {
        const char* name;
        const Form* form;
        int cutRecord;
        // What happens while the monitor is away, given the slots it holds at the cut.
        std::function<void(SceneControl&, SlotList&)> meanwhile;
        bool writesBack;                 // the monitor's earlier slots are put back
        const char* keyLock;             // afterwards
        std::vector<std::string> names;  // reported afterwards
        std::string line;
    } cases[] = {
        {"an identical store completed elsewhere", &CSFlat(), 10,
         [](SceneControl& c, SlotList& slots) {
             // The other PC's store of the same text writes only the slot this one had not
             // reached: the header of no record in a page of its own. It leaves the keys as it
             // found them.
             Bytes& last = slots[10];
             std::fill(last.begin(), last.begin() + 41, 0xFF);
             std::fill(last.begin() + 41, last.begin() + 128, 0x00);
             EXPECT_EQ("ok",
                       c.ask("file " + std::string(CSFlat().serial) + " AIC652 10 " + Hex(last)));
         },
         false, kOldKeyLock, CSFlat().newNames, LeftLine(Left::Whole)},
        {"a different store elsewhere",
         &CSFlat(),
         3,
         [](SceneControl& c, SlotList& slots) {
             slots = Slots(CalData({"Other0", "Other1"}), false, CSFlat().slotSize);
             for (size_t i = 0; i < slots.size(); ++i)
                 EXPECT_EQ("ok", c.ask("file " + std::string(CSFlat().serial) + " AIC652 " +
                                       std::to_string(i) + " " + Hex(slots[i])));
             EXPECT_EQ("ok", c.ask("set " + std::string(CSFlat().serial) + " " +
                                   std::to_string(kKeyLock) + " 00"));
         },
         false,
         "00",
         {"Other0", "Other1"},
         " A CAL data store was cut short, but the monitor's CAL data has been stored again "
         "since; the monitor keeps it."},
        {"a store elsewhere in a slot this one did not write",
         &fourOld,
         2,
         [](SceneControl& c, SlotList& slots) {
             slots[7] = Slots(CalData({"Other0", "Other1"}), false, CSFlat().slotSize)[1];
             EXPECT_EQ("ok", c.ask("file " + std::string(CSFlat().serial) + " AIC652 7 " +
                                   Hex(slots[7])));
             EXPECT_EQ("ok", c.ask("set " + std::string(CSFlat().serial) + " " +
                                   std::to_string(kKeyLock) + " 00"));
         },
         false,
         "00",
         {"(no CAL data)"},
         " A CAL data store was cut short, but the monitor's CAL data has been stored again "
         "since; the monitor keeps it."},
        {"a store that wrote nothing, the keys set since", &CSFlat(), 0,
         [](SceneControl& c, SlotList&) {
             EXPECT_EQ("ok", c.ask("set " + std::string(CSFlat().serial) + " " +
                                   std::to_string(kKeyLock) + " 00"));
         },
         false, "00", CSFlat().oldNames,
         " A CAL data store was cut short before it changed the monitor's CAL data; the "
         "monitor keeps it."},
        {"a torn store", &CSFlat(), 3, [](SceneControl&, SlotList&) {}, true, kOldKeyLock,
         CSFlat().oldNames, LeftLine(Left::Torn)},
    };
    SideBySide runs;
    std::vector<pid_t> pids;
    for (const Case& c : cases) {
        // The pauses pass faster still: the monitor is away until the test plugs it back.
        runs.list.push_back(std::make_unique<CutRun>(*c.form,
                                                     "cut " + std::string(c.form->serial) +
                                                         " AIC652 " + std::to_string(c.cutRecord) +
                                                         " 0 unplug",
                                                     "", "0.05"));
        pids.push_back(runs.list.back()->start());
        runs.list.back()->leaveScene();
    }
    std::vector<SlotList> expected(runs.list.size());
    for (size_t i = 0; i < runs.list.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        CutRun& run = *runs.list[i];
        const Form& f = *cases[i].form;
        ASSERT_GT(pids[i], 0);
        ASSERT_TRUE(WaitFor(
            [&] { return run.log().find("The monitor does not answer") != std::string::npos; },
            std::chrono::seconds(120)))
            << run.log();
        ASSERT_TRUE(std::filesystem::exists(run.journal())) << run.log();
        SceneControl control = run.control();
        for (int slot = 0; slot < 11; ++slot)
            expected[i].push_back(HexBytes(control.file(f.serial, "AIC652", slot)));
        cases[i].meanwhile(control, expected[i]);
        if (cases[i].writesBack)
            expected[i] = run.old();
        EXPECT_EQ("ok", control.ask("clear " + std::string(f.serial)));
        EXPECT_EQ("ok", control.ask("plug " + std::string(f.serial)));
    }
    for (size_t i = 0; i < runs.list.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        CutRun& run = *runs.list[i];
        const Case& c = cases[i];
        const std::string report = run.uploadReport();
        SceneControl control = run.control();
        const std::string writes =
            control.ask("sets " + std::string(c.form->serial) + " " + std::to_string(kFilePage));
        for (size_t slot = 0; slot < expected[i].size(); ++slot)
            EXPECT_EQ(Hex(expected[i][slot]),
                      control.file(c.form->serial, "AIC652", static_cast<int>(slot)))
                << "slot " << slot;
        EXPECT_EQ(c.keyLock, control.get(c.form->serial, kKeyLock));
        const int status = StopWith(pids[i], SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_FALSE(report.empty()) << run.log();
        EXPECT_EQ(c.writesBack, writes != "0") << writes;
        EXPECT_EQ(Joined(c.names), ModeNamesIn(report));
        EXPECT_FALSE(std::filesystem::exists(run.journal()));
        EXPECT_EQ(1, Count(run.log(), run.named() + c.line)) << run.log();
    }
}

// The monitor's reports and upload results sent from the request `from` on: the colour-mode
// names each carries and, for the uploads, the result.
struct Sent {
    std::string names;
    std::vector<std::string> results;  // empty for a monitor report
};

std::vector<Sent> SentAbout(AgentRoot& agent, const Form& f, size_t from) {
    std::vector<Sent> sent;
    const auto requests = agent.server().requests();
    for (size_t i = from; i < requests.size(); ++i) {
        const auto& r = requests[i];
        const bool report = (r.type == "DetailMonitorInfo" || r.type == "SimpleMonitorInfo") &&
                            r.serial == f.serial;
        const bool upload =
            r.type == "CommandSetB" && r.serial == f.serial &&
            r.param.find("<RemoteIDCode>upload</RemoteIDCode>") != std::string::npos;
        if (report || upload)
            sent.push_back({ModeNamesIn(r.param), upload ? ResultTexts(r.param) : Sent{}.results});
    }
    return sent;
}

// Whether the agent has sent the result of the server's post-process from the request `from` on.
bool PostProcessAnswered(AgentRoot& agent, size_t from) {
    const auto requests = agent.server().requests();
    for (size_t i = from; i < requests.size(); ++i)
        if (requests[i].type == "CommandSetB" &&
            requests[i].param.find("<RemoteIDCode>post</RemoteIDCode>") != std::string::npos)
            return true;
    return false;
}

// The agent killed as its post-process writes the chosen record (the run's cut): true once it
// has died and left the store's journal.
bool KilledMidStore(CutRun& run) {
    const pid_t pid = run.start(true);
    int status = 0;
    return pid > 0 &&
           WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                   std::chrono::seconds(120)) &&
           std::filesystem::exists(run.journal());
}

// A torn store that the monitor does not take back in three report rounds leaves it marked torn
// on disk. The agent killed as the post-process writes record 3, a fresh one finds the monitor
// refusing its saved data and moves the journal aside on the third report round; then the agent
// is restarted with the monitor taking writes again. No report or upload carries the torn mix
// (new records 0 to 2, old ones after): the restarted agent reports and uploads the monitor
// without CAL data, with a warning naming the mark, and makes no profiles of it, until a store
// completes (the server's next post-process), after which the reports carry what it stored; or,
// the journal moved back by an administrator, the first report after the put-back carries the
// earlier data and the upload succeeds.
TEST(FleetlinkdCutStores, AMonitorMarkedTornHasNoCALDataUntilAStoreOrAPutBack) {
    const Form& f = CSFlat();
    enum class End { Store, MovedBack };
    const struct Case {
        const char* name;
        End end;
    } cases[] = {{"a store completes", End::Store}, {"the journal moved back", End::MovedBack}};
    const std::string noCALData = "(no CAL data)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CutRun run(f, "cut " + std::string(f.serial) + " AIC652 3 0 kill", "", "0.05");
        const std::string stateFile = (run.agent().root() / "oxsim-state").string();
        const std::string profiles = "<Profile> " + run.named() + " Create profiles.";
        ASSERT_TRUE(KilledMidStore(run)) << run.log();
        EXPECT_GE(Count(run.log(), profiles), 1) << run.log();  // of the earlier CAL data
        const size_t afterCut = run.agent().server().requests().size();

        // The monitor refuses every write to its calibration-data file.
        const std::string torn = ReadFile(stateFile);
        std::ofstream(stateFile) << torn << "inject " << f.serial << " " << kFilePage
                                 << " refused -1 set\n";
        pid_t pid = run.start(true);
        ASSERT_GT(pid, 0);
        const std::string aside = run.named() +
                                  " The monitor refused to take back the CAL data "
                                  "saved in " +
                                  run.journal() + " for 3 rounds";
        ASSERT_TRUE(WaitFor([&] { return run.log().find(aside) != std::string::npos; },
                            std::chrono::seconds(180)))
            << run.log();
        int status = StopWith(pid, SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        ASSERT_TRUE(std::filesystem::exists(run.journal() + ".unrestored"));
        ASSERT_TRUE(std::filesystem::exists(run.tornMark()));

        // Restarted, the monitor taking writes again.
        std::ofstream(stateFile) << torn;
        if (c.end == End::MovedBack)
            std::filesystem::rename(run.journal() + ".unrestored", run.journal());
        const size_t restart = run.agent().server().requests().size();
        const size_t logFrom = run.log().size();
        pid = run.start(true);
        ASSERT_GT(pid, 0);
        if (c.end == End::MovedBack) {
            const bool uploaded = WaitFor(
                [&] {
                    for (const Sent& s : SentAbout(run.agent(), f, restart))
                        if (!s.results.empty())
                            return true;
                    return false;
                },
                std::chrono::seconds(120));
            status = StopWith(pid, SIGTERM);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ASSERT_TRUE(uploaded) << run.log();
            const std::vector<Sent> sent = SentAbout(run.agent(), f, restart);
            EXPECT_EQ(Joined(f.oldNames), sent.front().names);  // the first report
            for (const Sent& s : sent) {
                if (s.names != "(no MonitorStore)") {  // a simple report carries none
                    EXPECT_EQ(Joined(f.oldNames), s.names);
                }
                if (!s.results.empty()) {
                    EXPECT_EQ(std::vector<std::string>{"upload 0x00000000"}, s.results);
                }
            }
            EXPECT_FALSE(std::filesystem::exists(run.journal()));
            EXPECT_FALSE(std::filesystem::exists(run.tornMark()));
            EXPECT_EQ(1, Count(run.log().substr(logFrom), run.named() + LeftLine(Left::Torn)))
                << run.log();
        } else {
            // Two uploads without CAL data; then the server stores the monitor again.
            const auto uploads = [&] {
                int n = 0;
                for (const Sent& s : SentAbout(run.agent(), f, restart))
                    n += !s.results.empty();
                return n;
            };
            ASSERT_TRUE(WaitFor([&] { return uploads() >= 2; }, std::chrono::seconds(120)))
                << run.log();
            const std::string beforeStore = run.log().substr(logFrom);
            const size_t stored = run.agent().server().requests().size();
            // Given with a monitor's report: the answer to a set's results report starts no set.
            run.agent().server().addRules(
                R"({"rules": [{"command": "ClientReport", "type": "SimpleMonitorInfo", "serial": ")" +
                std::string(f.serial) +
                R"(", "times": 1, "reply_type": "CommandSetB", "commands": [)" + PostProcess(f) +
                "]}]}");
            const auto newData = [&] {
                if (!PostProcessAnswered(run.agent(), stored))
                    return false;
                for (const Sent& s : SentAbout(run.agent(), f, stored))
                    if (!s.results.empty() && s.names == Joined(f.newNames))
                        return true;
                return false;
            };
            const bool storedAgain = WaitFor(newData, std::chrono::seconds(120));
            status = StopWith(pid, SIGTERM);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            ASSERT_TRUE(storedAgain) << run.log();
            for (const Sent& s : SentAbout(run.agent(), f, restart)) {
                if (s.names == Joined(f.newNames))
                    break;  // the store has completed
                EXPECT_TRUE(s.names == noCALData || s.names == "(no MonitorStore)") << s.names;
                if (!s.results.empty()) {
                    EXPECT_EQ(std::vector<std::string>{"upload 0x40000006 HGNetError=70030"},
                              s.results);
                }
            }
            EXPECT_EQ(0, Count(beforeStore, profiles)) << beforeStore;
            EXPECT_GE(Count(beforeStore, run.named() +
                                             " The monitor holds a torn CAL data store "
                                             "that it did not take back (marked in " +
                                             run.tornMark() + ")"),
                      1)
                << beforeStore;
            EXPECT_FALSE(std::filesystem::exists(run.tornMark()));
        }
        // Never the torn mix, in any run after the cut.
        for (const Sent& s : SentAbout(run.agent(), f, afterCut))
            EXPECT_FALSE(s.names.find("New") != std::string::npos &&
                         s.names.find("Old") != std::string::npos)
                << s.names;
    }
}

// The placeholder that a store writes at its journal's name to make sure it has room, left by
// a kill before any monitor write, is removed: the monitor's data is reported as it is and
// nothing of it is written back.
TEST(FleetlinkdCutStores, TheStoresPlaceholderLeftBeforeAnyMonitorWriteIsRemoved) {
    const Form& f = CSFlat();
    CutRun run(f, "");
    std::filesystem::create_directories(std::filesystem::path(run.journal()).parent_path());
    std::ofstream(run.journal()) << std::string(3000, '\0');
    std::filesystem::permissions(
        run.journal(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    SceneControl control = run.control();
    const pid_t pid = run.start();
    ASSERT_GT(pid, 0);
    run.expectOldData(run.uploadReport());
    EXPECT_EQ("0", control.ask(std::string("sets ") + f.serial + " " + std::to_string(kFilePage)));
    const int status = StopWith(pid, SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(1, Count(run.log(), run.named() + " The CAL data journal " + run.journal() +
                                      " is incomplete (cut while it was written, before any "
                                      "monitor write); it is removed."))
        << run.log();
}

// ---- doubt about a journal or a torn mark ---------------------------------------------------

// A second monitor of the model beside the one whose store is cut, with CAL data of its own:
// whatever holds the first back leaves it as it is.
const char kTwoMonitors[] =
    R"({"monitors": [{"model": "proc-csflat"}, {"model": "proc-csflat", "serial": "PCS00002"}]})";

const Form& ControlMonitor() {
    static const Form form = [] {
        Form f = CSFlat();
        f.serial = "PCS00002";
        f.oldNames = Named("Ctl", 10);
        return f;
    }();
    return form;
}

// Runs body as uid 65534 in a child process, on the folder opened beforehand (the folders
// above it need not be open to that user); true when body succeeded.
bool AsOtherUser(const std::filesystem::path& folder,
                 const std::function<bool(int folderFd)>& body) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const pid_t child = fork();
    if (child == 0)
        _exit(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
                      body(fd)
                  ? 0
                  : 1);
    ::close(fd);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path JournalFolder(const AgentRoot& agent) {
    return agent.dataFolder() / "Adjustmentdata";
}

// What the monitors hold (the state file they start from) and the files of the journal folder.
struct Snapshot {
    std::string state;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

Snapshot Take(CutRun& run) {
    Snapshot shot;
    shot.state = ReadFile(run.agent().root() / "oxsim-state");
    for (const auto& entry : std::filesystem::directory_iterator(JournalFolder(run.agent())))
        if (entry.is_regular_file())
            shot.files.emplace_back(entry.path().filename().string(), ReadFile(entry.path()));
    return shot;
}

// The state file lines of the second monitor: its own CAL data, which nothing changes.
std::string ControlState() {
    const Form& control = ControlMonitor();
    return StateLines(control, Slots(CalData(control.oldNames), false, control.slotSize),
                      kOldKeyLock);
}

void Put(CutRun& run, const Snapshot& shot) {
    std::ofstream(run.agent().root() / "oxsim-state") << shot.state << ControlState();
    const std::filesystem::path folder = JournalFolder(run.agent());
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : shot.files) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        std::filesystem::permissions(folder / name, std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::owner_write);
    }
}

// The monitor of the cut store as the agent leaves it: killed as the post-process writes
// record 3 (its journal pending), then restarted in place with the monitor refusing its saved
// data for three report rounds (its journal kept as ".unrestored", its torn mark on disk).
struct TornStates {
    Snapshot pending, marked;
    bool made = false;
};

// The run of the two monitors whose agent is killed as the post-process writes record 3 of the
// first (KilledAtRecord3).
std::unique_ptr<CutRun> CutAtRecord3() {
    return std::make_unique<CutRun>(
        CSFlat(), "cut " + std::string(CSFlat().serial) + " AIC652 3 0 kill", kTwoMonitors, "0.05");
}

// What the monitors hold and the journal folder once the agent of the run was killed as the
// post-process wrote record 3 of the first: its journal pending. False when the store was not
// cut.
bool KilledAtRecord3(CutRun& run, Snapshot& pending) {
    std::ofstream((run.agent().root() / "oxsim-state").string(), std::ios::app) << ControlState();
    if (!KilledMidStore(run)) {
        ADD_FAILURE() << "the store was not cut\n" << run.log();
        return false;
    }
    pending = Take(run);
    return true;
}

TornStates MakeTornStates() {
    TornStates states;
    const Form& f = CSFlat();
    const std::unique_ptr<CutRun> cut = CutAtRecord3();
    CutRun& run = *cut;
    if (!KilledAtRecord3(run, states.pending))
        return states;
    std::ofstream(run.agent().root() / "oxsim-state")
        << states.pending.state << "inject " << f.serial << " " << kFilePage << " refused -1 set\n";
    const pid_t pid = run.start(true);
    const std::string aside = run.named() +
                              " The monitor refused to take back the CAL data "
                              "saved in " +
                              run.journal() + " for 3 rounds";
    const bool marked =
        pid > 0 && WaitFor([&] { return run.log().find(aside) != std::string::npos; },
                           std::chrono::seconds(180));
    if (pid > 0)
        StopWith(pid, SIGTERM);
    if (!marked || !std::filesystem::exists(run.tornMark())) {
        ADD_FAILURE() << "the monitor was not marked torn\n" << run.log();
        return states;
    }
    states.marked = Take(run);
    states.marked.state = states.pending.state;  // the monitor refused every write
    states.made = true;
    return states;
}

// Whatever the agent cannot trust at a journal's or a torn mark's name, or cannot find where it
// looks, never lets the torn slots be read as CAL data. From the states above (or from a healthy
// pair of monitors), each case puts something in the agent's way and starts it in place: the
// monitor of the cut store is reported and uploaded without CAL data (or, its journal trusted,
// with its earlier data at once), the line tells why, and the second monitor is reported with
// its own data throughout. Then, the agent still running, the administrator mends what the line
// names and takes the README's way out (the journal moved back to its name): the next upload
// carries the earlier data. No report carries the torn mix (new records 0 to 2, old ones after),
// and no file is set aside.
TEST(FleetlinkdCutStores, DoubtAboutAJournalOrAMarkHoldsTheDataBack) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user (uid 65534) can only be made by root";
    const TornStates torn = MakeTornStates();
    ASSERT_TRUE(torn.made);
    const Form& f = CSFlat();
    const Form& control = ControlMonitor();
    const std::string tornLine =
        " The monitor holds a torn CAL data store that it did not take "
        "back (marked in ";
    const auto moveBack = [](CutRun& run, const std::filesystem::path& folder) {
        const std::string name = std::filesystem::path(run.journal()).filename().string();
        std::filesystem::rename(folder / (name + ".unrestored"), folder / name);
    };
    struct Case {
        const char* name;
        const Snapshot* from;  // null: both monitors healthy
        std::function<void(CutRun&)> doubt;
        std::vector<std::string> options;  // of the agent's command line
        // The line that tells what the agent made of it ("%" the mark's path).
        std::string line;
        bool held;                          // reported without CAL data until mended
        std::function<void(CutRun&)> mend;  // the mend and the way out
        int ownerAtMend = -1;   // of what stands at the mark's name, when the case is about it
        bool setAside = false;  // the agent moved another user's file aside (".untrusted")
    };
    const auto journalFolder = [](CutRun& run) { return JournalFolder(run.agent()); };
    const Case cases[] = {
        {"the torn mark at 0640",
         &torn.marked,
         [](CutRun& run) { ::chmod(run.tornMark().c_str(), 0640); },
         {},
         "$ The torn CAL data mark % could be read by other users (mode 0640); its mode is now "
         "0600.",
         true,
         [&](CutRun& run) { moveBack(run, journalFolder(run)); }},
        {"Adjustmentdata at 0775 with a torn mark",
         &torn.marked,
         [&](CutRun& run) { ::chmod(journalFolder(run).c_str(), 0775); },
         {},
         "The folder @ could be written by other users; its mode is now 0755.",
         true,
         [&](CutRun& run) { moveBack(run, journalFolder(run)); }},
        {"Adjustmentdata at 0775 with a pending journal",
         &torn.pending,
         [&](CutRun& run) { ::chmod(journalFolder(run).c_str(), 0775); },
         {},
         "$" + std::string(LeftLine(Left::Torn)),
         false,
         nullptr},
        {"a file of another user at the mark's name",
         &torn.marked,
         [](CutRun& run) { ::chown(run.tornMark().c_str(), 65534, 65534); },
         {},
         "$ The torn CAL data mark % cannot be used: it belongs to user 65534, not to the agent's "
         "user 0.",
         true,
         [&](CutRun& run) {
             ::chown(run.tornMark().c_str(), 0, 0);
             moveBack(run, journalFolder(run));
         },
         65534},
        {"AdjustmentDataPath changed after .unrestored",
         &torn.marked,
         [](CutRun& run) { std::filesystem::create_directories(run.agent().root() / "elsewhere"); },
         {"-AdjustmentDataPath", "<root>/elsewhere"},
         "$ The torn CAL data mark % stands in @, where the agent kept CAL data journals before "
         "AdjustmentDataPath named <root>/elsewhere.",
         true,
         [&](CutRun& run) {
             // The files follow the setting.
             const std::filesystem::path to = run.agent().root() / "elsewhere";
             const std::filesystem::path mark = run.tornMark();
             const std::string journal =
                 std::filesystem::path(run.journal()).filename().string() + ".unrestored";
             std::filesystem::rename(journalFolder(run) / journal, to / journal);
             std::filesystem::rename(mark, to / mark.filename());
             moveBack(run, to);
         }},
        // Put there while the agent's own folder was open to all (here sticky, as /tmp is):
        // nobody but that user could have made it, so it holds nothing back. The agent closes
        // the folder as it starts and moves the file out of the way.
        {"a file of another user at a healthy monitor's mark, put in while the folder was open",
         nullptr,
         [&](CutRun& run) {
             const std::filesystem::path folder = journalFolder(run);
             std::filesystem::create_directories(folder);
             ::chmod(folder.c_str(), 01777);
             const std::string name = std::filesystem::path(run.tornMark()).filename().string();
             EXPECT_TRUE(AsOtherUser(folder, [name](int fd) {
                 const int file =
                     ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                 return file >= 0 && ::write(file, "torn", 4) == 4 && ::close(file) == 0;
             }));
         },
         {},
         "[Information]\t<Application> The file % of user 65534 was put there while other users "
         "could write the folder; the agent does not use it, and it is now %.untrusted.",
         false,
         nullptr,
         -1,
         true},
    };
    const auto filled = [](std::string text, CutRun& run) {
        const std::pair<char, std::string> marks[] = {
            {'$', run.named()}, {'%', run.tornMark()}, {'@', JournalFolder(run.agent()).string()}};
        for (const auto& [mark, value] : marks)
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 1, value);
        const std::string root = "<root>";
        for (size_t at; (at = text.find(root)) != std::string::npos;)
            text.replace(at, root.size(), run.agent().root().string());
        return text;
    };

    SideBySide runs;
    std::vector<pid_t> pids;
    for (const Case& c : cases) {
        runs.list.push_back(std::make_unique<CutRun>(f, "", kTwoMonitors, "0.05"));
        CutRun& run = *runs.list.back();
        if (c.from) {
            Put(run, *c.from);
        } else {
            std::ofstream((run.agent().root() / "oxsim-state").string(), std::ios::app)
                << ControlState();
        }
        c.doubt(run);
        std::vector<std::string> options;
        for (const std::string& option : c.options)
            options.push_back(filled(option, run));
        pids.push_back(Start(run.agent(),
                             std::string(HG_LIBUSB_NOHOTPLUG_DIR) + ":" + HG_USBSIM_DIR, options));
        run.leaveScene();
    }
    // The runs looked at in turn, each stopped as soon as its case is done: held back (its
    // line told, two uploads without CAL data, the second monitor uploaded), then mended and
    // its way out taken, then its earlier data uploaded. Only the requests that came since the
    // last look are read.
    enum Phase { Held, Mended, Done };
    struct Progress {
        Phase phase = Held;
        bool told = false;     // the line was in the log
        bool heldFile = true;  // the file the case is about was where it was put, at the mend
        size_t looked = 0;     // the requests looked at
        std::vector<Sent> uploads, controlUploads;
        size_t mendedAt = 0;  // the uploads before the mend
        int status = -1;
    };
    const auto lookAt = [&](CutRun& run, Progress& p) {
        const auto requests = run.agent().server().requests();
        for (; p.looked < requests.size(); ++p.looked) {
            const auto& r = requests[p.looked];
            if (r.type != "CommandSetB" ||
                r.param.find("<RemoteIDCode>upload</RemoteIDCode>") == std::string::npos)
                continue;
            const Sent sent{ModeNamesIn(r.param), ResultTexts(r.param)};
            if (r.serial == f.serial)
                p.uploads.push_back(sent);
            else if (r.serial == control.serial)
                p.controlUploads.push_back(sent);
        }
    };
    std::vector<Progress> progress(runs.list.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (bool open = true; open && std::chrono::steady_clock::now() < deadline;) {
        open = false;
        for (size_t i = 0; i < runs.list.size(); ++i) {
            Progress& p = progress[i];
            if (p.phase == Done || pids[i] <= 0)
                continue;
            open = true;
            const Case& c = cases[i];
            CutRun& run = *runs.list[i];
            p.told = p.told || run.log().find(filled(c.line, run)) != std::string::npos;
            lookAt(run, p);
            if (p.phase == Held && p.told && p.uploads.size() >= (c.held ? 2u : 1u) &&
                !p.controlUploads.empty()) {
                if (!c.mend) {
                    p.phase = Done;
                } else {
                    // The agent neither moved nor took what it could not trust.
                    struct stat st {};
                    p.heldFile = ::lstat(run.tornMark().c_str(), &st) == 0 &&
                                 (c.ownerAtMend < 0 || st.st_uid == uid_t(c.ownerAtMend));
                    p.mendedAt = p.uploads.size();
                    c.mend(run);
                    p.phase = Mended;
                }
            }
            if (p.phase == Mended)
                for (size_t u = p.mendedAt; u < p.uploads.size(); ++u)
                    if (p.uploads[u].names == Joined(f.oldNames))
                        p.phase = Done;
            if (p.phase == Done) {
                p.status = StopWith(pids[i], SIGTERM);
                lookAt(run, p);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (size_t i = 0; i < runs.list.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        CutRun& run = *runs.list[i];
        const Progress& p = progress[i];
        ASSERT_GT(pids[i], 0);
        if (p.phase != Done) {
            StopWith(pids[i], SIGTERM);
        }
        const std::string log = run.log();
        ASSERT_EQ(Done, p.phase) << (p.phase == Held ? "never held back with its line\n"
                                                     : "never ended after the mend\n")
                                 << log;
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;
        EXPECT_TRUE(p.told);
        EXPECT_TRUE(p.heldFile);
        EXPECT_EQ(c.held ? "(no CAL data)" : Joined(f.oldNames), p.uploads.front().names);
        for (const Sent& s : p.uploads) {
            if (s.names == Joined(f.oldNames)) {
                EXPECT_EQ(std::vector<std::string>{"upload 0x00000000"}, s.results);
                continue;
            }
            EXPECT_TRUE(c.held) << s.names;
            EXPECT_EQ("(no CAL data)", s.names);
            EXPECT_EQ(std::vector<std::string>{"upload 0x40000006 HGNetError=70030"}, s.results);
        }
        // Never the torn mix; the second monitor always with its own data; no mark left once
        // the way out was taken, and nothing set aside.
        for (const Sent& s : SentAbout(run.agent(), f, 0))
            EXPECT_FALSE(s.names.find("New") != std::string::npos &&
                         s.names.find("Old") != std::string::npos)
                << s.names;
        for (const Sent& s : p.controlUploads) {
            EXPECT_EQ(Joined(control.oldNames), s.names);
            EXPECT_EQ(std::vector<std::string>{"upload 0x00000000"}, s.results);
        }
        size_t setAside = 0;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(run.agent().root())) {
            const std::string name = entry.path().filename().string();
            setAside += name.find(".untrusted") != std::string::npos;
            EXPECT_FALSE(name.size() > 5 && name.compare(name.size() - 5, 5, ".torn") == 0)
                << entry.path();
        }
        EXPECT_EQ(setAside, c.setAside ? 1u : 0u);
        if (c.setAside) {
            struct stat st {};
            EXPECT_EQ(::lstat((run.tornMark() + ".untrusted").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, 65534u);
        }
        if (std::string(c.name).find("0775") != std::string::npos || c.setAside) {
            EXPECT_EQ(fleetlink_test::Mode(JournalFolder(run.agent()).string()), 0755u);
        }
    }
}

// A pending journal damaged after the agent wrote it (cut to nothing or to half, one byte
// changed: a failing disk, a copy cut short, a partial restore) may still stand for the store
// cut short, whose saved data it can no longer give back. From the state the agent left when it
// was killed as the post-process wrote record 3 (the torn mix on the monitor: new records 0 to
// 2, old ones after), the journal damaged, the agent started in place: the monitor is reported
// and uploaded without CAL data, nothing writes to it and no profiles are made of it, and the
// file stays as it is, with one error a round that names it and the mend; the second monitor is
// reported with its own data throughout. Then, the agent still running, the administrator takes
// the mend (the file moved aside): the monitor, marked torn, is still reported and uploaded
// without CAL data until it is written again, the server's next post-process completes, and the
// uploads carry what it stored.
TEST(FleetlinkdCutStores, ADamagedJournalHoldsTheMonitorBackAndStays) {
    Snapshot pending;
    {
        const std::unique_ptr<CutRun> cut = CutAtRecord3();
        ASSERT_TRUE(KilledAtRecord3(*cut, pending));
    }
    const Form& f = CSFlat();
    const Form& control = ControlMonitor();
    const struct Case {
        const char* name;
        std::function<std::string(std::string)> damage;
    } cases[] = {
        {"cut to nothing", [](std::string) { return std::string(); }},
        {"cut to half", [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); }},
        {"one byte changed",
         [](std::string bytes) {
             bytes[bytes.size() / 2] ^= 0x20;
             return bytes;
         }},
    };
    struct Run {
        pid_t pid = -1;
        std::string damaged;  // the journal's bytes
    };
    std::vector<Run> runs;
    SideBySide side;  // drops the runs in the reverse order
    for (const Case& c : cases) {
        side.list.push_back(std::make_unique<CutRun>(f, "", kTwoMonitors, "0.05"));
        CutRun& run = *side.list.back();
        Snapshot damaged = pending;
        const std::string name = std::filesystem::path(run.journal()).filename().string();
        bool found = false;
        for (auto& [file, bytes] : damaged.files)
            if (file == name) {
                bytes = c.damage(bytes);
                found = true;
                runs.push_back({-1, bytes});
            }
        ASSERT_TRUE(found) << c.name;
        Put(run, damaged);
        runs.back().pid =
            Start(run.agent(), std::string(HG_LIBUSB_NOHOTPLUG_DIR) + ":" + HG_USBSIM_DIR);
        run.leaveScene();
    }
    const std::string noCALData = "(no CAL data)", noStore = "(no MonitorStore)";
    const std::vector<std::string> withoutCALData = {"upload 0x40000006 HGNetError=70030"};
    const std::vector<std::string> uploaded = {"upload 0x00000000"};
    const auto errorLine = [](CutRun& run) {
        return run.named() + " The CAL data journal " + run.journal() +
               " cannot be used: its "
               "checksum does not match (the file was cut short or changed after the agent "
               "wrote it). The monitor's CAL data counts as none and nothing writes to it until "
               "that is mended; to mend: put a whole copy of it (a backup) in its place, or move "
               "it aside: sudo mv '" +
               run.journal() + "' '" + run.journal() +
               ".damaged'; the "
               "monitor is marked torn and its CAL data counts as none until the server stores "
               "it again.";
    };
    // Each run looked at in turn: held back (its line told, two uploads without CAL data, the
    // second monitor uploaded), then mended, uploaded twice more, and stored again by the server.
    enum Phase { Held, Mended, Storing, Done };
    struct Progress {
        Phase phase = Held;
        std::string heldLog;        // the log up to the mend
        size_t heldRequests = 0;    // the requests up to the mend
        size_t mendedRequests = 0;  // the requests up to the server's store
        std::string writesWhileHeld, fileAtMend;
        bool markedAtMend = false;
        int status = -1;
    };
    std::vector<Progress> progress(runs.size());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    for (bool open = true; open && std::chrono::steady_clock::now() < deadline;) {
        open = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            Progress& p = progress[i];
            CutRun& run = *side.list[i];
            if (p.phase == Done || runs[i].pid <= 0)
                continue;
            open = true;
            const auto requests = run.agent().server().requests();
            if (p.phase == Held) {
                int uploads = 0, controlUploads = 0;
                for (const Sent& s : SentAbout(run.agent(), f, 0))
                    uploads += !s.results.empty();
                for (const Sent& s : SentAbout(run.agent(), control, 0))
                    controlUploads += !s.results.empty();
                const std::string log = run.log();
                if (log.find(errorLine(run)) != std::string::npos && uploads >= 2 &&
                    controlUploads >= 1) {
                    p.writesWhileHeld = run.control().ask("sets " + std::string(f.serial) + " " +
                                                          std::to_string(kFilePage));
                    p.fileAtMend = std::filesystem::exists(run.journal()) ? ReadFile(run.journal())
                                                                          : std::string("(none)");
                    p.heldLog = run.log();
                    p.heldRequests = run.agent().server().requests().size();
                    p.markedAtMend = std::filesystem::exists(run.tornMark());
                    // The mend that the line gives.
                    std::filesystem::rename(run.journal(), run.journal() + ".damaged");
                    p.phase = Mended;
                }
            }
            // The second upload after the mend read the monitor after it (the first may have
            // read it before).
            int uploadsSinceMend = 0;
            if (p.phase == Mended)
                for (const Sent& s : SentAbout(run.agent(), f, p.heldRequests))
                    uploadsSinceMend += !s.results.empty();
            if (uploadsSinceMend >= 2) {
                p.mendedRequests = run.agent().server().requests().size();
                // Given with a monitor's report: the answer to a set's results report starts no
                // set.
                run.agent().server().addRules(
                    R"({"rules": [{"command": "ClientReport", "type": "SimpleMonitorInfo", "serial": ")" +
                    std::string(f.serial) +
                    R"(", "times": 1, "reply_type": "CommandSetB", "commands": [)" +
                    PostProcess(f) + "]}]}");
                p.phase = Storing;
            }
            if (p.phase == Storing && PostProcessAnswered(run.agent(), p.mendedRequests))
                for (const Sent& s : SentAbout(run.agent(), f, p.mendedRequests))
                    if (!s.results.empty() && s.names == Joined(f.newNames))
                        p.phase = Done;
            if (p.phase == Done)
                p.status = StopWith(runs[i].pid, SIGTERM);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        CutRun& run = *side.list[i];
        const Progress& p = progress[i];
        ASSERT_GT(runs[i].pid, 0);
        if (p.phase != Done)
            StopWith(runs[i].pid, SIGTERM);
        ASSERT_EQ(Done, p.phase) << (p.phase == Held     ? "never held back with its line\n"
                                     : p.phase == Mended ? "never uploaded after the mend\n"
                                                         : "never stored again after the mend\n")
                                 << run.log();
        EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == 0) << p.status;

        // Held back: never the torn mix, nor any CAL data; no write, no profiles; the file as
        // it was put there; its line once a round (the monitor's report sessions, and the look
        // of the profile round before the first).
        std::vector<Sent> whileHeld = SentAbout(run.agent(), f, 0);
        whileHeld.resize(whileHeld.size() - SentAbout(run.agent(), f, p.heldRequests).size());
        ASSERT_GE(whileHeld.size(), 2u);
        for (const Sent& s : whileHeld) {
            EXPECT_TRUE(s.names == noCALData || s.names == noStore) << s.names;
            if (!s.results.empty()) {
                EXPECT_EQ(withoutCALData, s.results);
            }
        }
        EXPECT_EQ("0", p.writesWhileHeld);
        EXPECT_EQ(runs[i].damaged, p.fileAtMend);
        EXPECT_EQ(0, Count(p.heldLog, "<Profile> " + run.named() + " Create profiles."))
            << p.heldLog;
        const int told = Count(p.heldLog, errorLine(run));
        EXPECT_GE(told, 2) << p.heldLog;
        EXPECT_LE(told, Count(p.heldLog, "<MonitorInfo> " + run.named() + " Session start.") + 1)
            << p.heldLog;
        EXPECT_EQ(0, Count(p.heldLog, " is incomplete (cut while it was written")) << p.heldLog;

        // Mended: the monitor written again; the file the administrator moved aside is kept.
        EXPECT_EQ(std::vector<std::string>{"post 0x00000000"},
                  ResultTexts(run.resultReport("post")));
        EXPECT_EQ(runs[i].damaged, ReadFile(run.journal() + ".damaged"));
        // Between the mend and the server's store the torn mark that the damaged file left
        // holds the mix back: the monitor is reported and uploaded without CAL data, then with
        // what the server stored, never with the mix.
        EXPECT_TRUE(p.markedAtMend);
        bool stored = false;
        for (const Sent& s : SentAbout(run.agent(), f, p.heldRequests)) {
            EXPECT_TRUE(s.names == noCALData || s.names == noStore || s.names == Joined(f.newNames))
                << s.names;
            stored = stored || s.names == Joined(f.newNames);
            if (!stored && !s.results.empty()) {
                EXPECT_EQ(withoutCALData, s.results);
            }
        }
        EXPECT_FALSE(std::filesystem::exists(run.journal()));
        for (const Sent& s : SentAbout(run.agent(), control, 0)) {
            if (s.names != noStore) {  // a simple report carries none
                EXPECT_EQ(Joined(control.oldNames), s.names);
            }
            if (!s.results.empty()) {
                EXPECT_EQ(uploaded, s.results);
            }
        }
    }
}

// A store cut short whose saved data the monitor takes back but whose saved key lock it refuses
// for good: the agent killed as the post-process writes record 3, then restarted in place with
// the monitor refusing every key-lock write. Its data is put back and read as it is, and every
// command that would write to it in the two report rounds after the put-back fails with the code
// of a monitor held by other work and a line saying that it waits for the key lock of an
// unfinished store; in the third report round the journal is moved aside with one error naming
// the key lock to set on the monitor. Once the key lock is the monitor's again, the server's
// post-process completes.
TEST(FleetlinkdCutStores, AKeyLockRefusedForGoodEndsInTheThirdRound) {
    const Form& f = CSFlat();
    CutRun run(f, "cut " + std::string(f.serial) + " AIC652 3 0 kill", "", "0.05");
    ASSERT_TRUE(KilledMidStore(run)) << run.log();

    const std::string stateFile = (run.agent().root() / "oxsim-state").string();
    const std::string cut = ReadFile(stateFile);
    std::ofstream(stateFile) << cut << "inject " << f.serial << " " << kKeyLock
                             << " refused -1 set\n";
    // Both report rounds of the wait get every command that writes to the monitor.
    const std::string writing =
        R"({"Command": "5", "RemoteIDCode": "pre", "ReflectTiming": "0", "MonitorConfiguration": ")" +
        JSONText(f.configuration) + R"("}, {"Command": "1", "RemoteIDCode": "cancel"}, )" +
        R"({"Command": "2", "RemoteIDCode": "asset", "AssetInfo": "<AssetInfo><Asset1>Desk</Asset1></AssetInfo>"}, )" +
        PostProcess(f);
    const std::string waitRule = R"("serial": ")" + std::string(f.serial) +
                                 R"(", "times": 1, "reply_type": "CommandSetB", "commands": [)" +
                                 writing + "]}";
    run.agent().server().addRules(
        R"({"rules": [{"command": "ClientReport", "type": "DetailMonitorInfo", )" + waitRule +
        R"(, {"command": "ClientReport", "type": "SimpleMonitorInfo", )" + waitRule + "]}");
    const size_t restart = run.agent().server().requests().size();
    const size_t logFrom = run.log().size();
    const pid_t pid = run.start(true);
    ASSERT_GT(pid, 0);
    const std::string aside = run.named() + " The monitor refused the key lock (1) saved in " +
                              run.journal() +
                              " for 3 rounds; its CAL data is whole, so the "
                              "journal is kept as " +
                              run.journal() +
                              ".keylock and the monitor "
                              "may be written again. Set its key lock to 1 on the monitor itself";
    const bool ended = WaitFor([&] { return run.log().find(aside) != std::string::npos; },
                               std::chrono::seconds(180));
    // The administrator sets the key lock on the monitor; the server stores it again.
    SceneControl control = run.control();
    EXPECT_EQ("ok", control.ask("uninject " + std::string(f.serial)));
    const size_t stored = run.agent().server().requests().size();
    run.agent().server().addRules(
        R"({"rules": [{"command": "ClientReport", "type": "SimpleMonitorInfo", "serial": ")" +
        std::string(f.serial) + R"(", "times": 1, "reply_type": "CommandSetB", "commands": [)" +
        PostProcess(f) + "]}]}");
    const bool storedAgain =
        ended && WaitFor(
                     [&] {
                         for (const Sent& s : SentAbout(run.agent(), f, stored))
                             if (!s.results.empty() && s.names == Joined(f.newNames))
                                 return true;
                         return false;
                     },
                     std::chrono::seconds(120));
    const int status = StopWith(pid, SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = run.log().substr(logFrom);
    ASSERT_TRUE(ended) << log;
    ASSERT_TRUE(storedAgain) << log;

    // The two results reports of the wait: every writing command refused, none run.
    const std::string held = std::to_string(0x8000000eu);
    std::vector<std::vector<std::string>> waits;
    std::string postAfter;
    const auto requests = run.agent().server().requests();
    for (size_t i = restart; i < requests.size(); ++i) {
        if (requests[i].type != "CommandSetB")
            continue;
        std::vector<std::string> results = ResultTexts(requests[i].param);
        std::sort(results.begin(), results.end());
        if (results.size() == 4)
            waits.push_back(results);
        else if (i >= stored && results.size() == 1 && results[0].rfind("post ", 0) == 0)
            postAfter = results[0];
    }
    ASSERT_EQ(2u, waits.size()) << log;
    for (const auto& results : waits)
        EXPECT_EQ((std::vector<std::string>{
                      "asset 0x40000001 OxError=" + held, "cancel 0x40000001 OxError=" + held,
                      "post 0x40000001 OxError=" + held, "pre 0x40000001 OxError=" + held}),
                  results);
    EXPECT_EQ("post 0x00000000", postAfter);
    for (const char* tag : {"<AssetInfo>", "<PreProcess>", "<Cancel>", "<PostProcess>"})
        EXPECT_EQ(2, Count(log, std::string(tag) + " " + run.named() +
                                    " The monitor waits for the key lock of an unfinished CAL "
                                    "data store (" +
                                    run.journal() + "): the command is refused."))
            << tag;
    // Moved aside in the third report round, not before: three sessions of the monitor come
    // before the error, two of which carried the refused commands.
    const size_t at = log.find(aside);
    EXPECT_EQ(3, Count(log.substr(0, at), "<MonitorInfo> " + run.named() + " Session start."))
        << log;
    EXPECT_EQ(1, Count(log, aside)) << log;
    EXPECT_FALSE(std::filesystem::exists(run.journal()));
    EXPECT_FALSE(std::filesystem::exists(run.journal() + ".unrestored"));
    EXPECT_FALSE(std::filesystem::exists(run.tornMark()));
    // The data was put back at once and reported as it is: never the torn mix, never none.
    for (const Sent& s : SentAbout(run.agent(), f, restart)) {
        if (s.names == Joined(f.newNames))
            break;
        EXPECT_TRUE(s.names == Joined(f.oldNames) || s.names == "(no MonitorStore)") << s.names;
    }
}

// ---- signals during a store -----------------------------------------------------------------

// A signal that an administrator or a service manager may send (SIGHUP to reload, SIGUSR1,
// SIGUSR2) comes while the post-process stores the CAL data: at a chosen page write of the
// calibration-data file, during the next write (the monitor slow to answer it). The agent runs
// on: the store completes, its result is reported, the next report shows the new CAL data, and
// the signal gets one line that says so. SIGTERM then stops the agent with 0.
TEST(FleetlinkdSignals, OnlyTheStopSignalsEndTheAgentAndAStoreUnderWayCompletes) {
    const Form& f = CSFlat();
    const struct {
        const char* signal;
        // The store's page writes: 10 to slot 0, then 2, 3, 2 and 3 to slots 1 to 4, and one
        // to each emptied slot 5 to 10. The first page of slot 3, 1 and 5.
        int pageWrite;
        const char* line;
    } cases[] = {
        {"HUP", 16,
         "fleetlinkd: SIGHUP: the agent has nothing to reload (it reads its settings when it "
         "starts); it runs on.\n"},
        {"USR1", 11, "fleetlinkd: SIGUSR1: the agent takes no action on it; it runs on.\n"},
        {"USR2", 21, "fleetlinkd: SIGUSR2: the agent takes no action on it; it runs on.\n"},
    };
    SideBySide runs;
    std::vector<pid_t> pids;
    for (const auto& c : cases) {
        runs.list.push_back(std::make_unique<CutRun>(
            f, std::string("after ") + f.serial + " " + std::to_string(kFilePage) + " " +
                   std::to_string(c.pageWrite) + " slow " + f.serial + " 300; signal " + c.signal));
        pids.push_back(runs.list.back()->start());
        runs.list.back()->leaveScene();
    }
    for (size_t i = 0; i < runs.list.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.signal);
        CutRun& run = *runs.list[i];
        ASSERT_GT(pids[i], 0);
        int status = 0;
        bool ended = false;
        WaitFor(
            [&] {
                ended = ::waitpid(pids[i], &status, WNOHANG) == pids[i];
                return ended || !run.resultReportNow("upload").empty();
            },
            std::chrono::seconds(120));
        if (ended) {
            ADD_FAILURE() << "the agent ended with status " << status << "\n" << run.log();
            continue;
        }
        run.expectNewData(run.uploadReport());
        EXPECT_EQ(std::vector<std::string>{"post 0x00000000"},
                  ResultTexts(run.resultReport("post")));
        const std::string writes =
            run.control().ask(std::string("sets ") + f.serial + " " + std::to_string(kFilePage));
        EXPECT_EQ(::waitpid(pids[i], nullptr, WNOHANG), 0);  // still running
        status = StopWith(pids[i], SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string errors = ReadFile(ErrorOutput(run.agent()));
        EXPECT_EQ(1, Count(errors, c.line)) << errors;
        // The signal came during the store, not after it.
        EXPECT_GT(std::atoi(writes.c_str()), c.pageWrite) << writes;
        EXPECT_EQ(1, Count(run.log(), "<PostProcess> ZB103(PCS00001) Command succeed."))
            << run.log();
    }
}

// ---- stored CAL data that cannot be decoded -------------------------------------------------

// A record nested far deeper, or holding far more elements, or inflating to far more text than
// any the agent writes, or declaring entities, or whose attribute defaults make more text than
// any the agent writes, or damaged, in slot 1; a one-blob store nested beyond the bound in slot
// 0: the agent keeps running, reports the monitor without CAL data and says why in one warning
// per read; an upload of the monitor goes without it, and its line says so as the server gets
// it (the failure 0x40000006, never "Command succeed.").
TEST(FleetlinkdUndecodableCALData, TheMonitorIsReportedWithoutIt) {
    const auto& repeat = fleetlink_test::Repeat;
    auto mode = [](const std::string& inner, const std::string& doctype = "") {
        return fleetlink_test::ModeRecord(inner, doctype);
    };
    auto record = [](const std::string& text) {
        return device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(text), text);
    };
    auto blob = [](const std::string& text) {
        const std::string zlib = device::DeflateRecord(text);
        return device::PackCALDataSlot(Bytes(zlib.begin(), zlib.end()), G5().slotSize);
    };
    const std::string entities =
        "<!DOCTYPE MonitorInfoModeData [<!ENTITY e \"" + std::string(1000, 'e') + "\">]>";
    const std::string deep = "<MonitorInfo><MonitorConfiguration>" + repeat("<a>", 31) +
                             repeat("</a>", 31) + "</MonitorConfiguration></MonitorInfo>";
    const struct {
        const char* name;
        const Form& form;
        size_t slot;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"deep", CSFlat(), 1, record(mode(repeat("<a>", 30000) + repeat("</a>", 30000))),
         "elements nested deeper than 32 levels"},
        {"wide", CSFlat(), 1, record(mode(repeat("<a/>", 20000))), "more than 16384 elements"},
        {"inflating", CSFlat(), 1, record(mode(std::string(3 * 1024 * 1024, ' '))),
         "the record inflates to more than 262144 bytes"},
        {"entities", CSFlat(), 1,
         record(mode("<Name a=\"" + repeat("&e;", 2000) + "\"/>", entities)),
         "a document type that declares the entity \"e\""},
        // Every "a" element gets the declared default value of its attribute, 250 KB apiece.
        {"attribute defaults", CSFlat(), 1,
         record(mode("<b>" + repeat("<a/>", 5) + "</b>",
                     "<!DOCTYPE MonitorInfoModeData [<!ATTLIST a v CDATA \"" +
                         std::string(250000, 'v') + "\">]>")),
         "more than 1048576 bytes of text"},
        {"damaged", CSFlat(), 1,
         device::BuildRecordBlob(device::RecordByteOrder::Monitor, hg::fleetlink::SHA256::Of("x"),
                                 "not a zlib stream"),
         "payload does not inflate"},
        {"one blob, deep", G5(), 0, blob(deep), "elements nested deeper than 32 levels"},
    };
    SideBySide runs;
    std::vector<pid_t> pids;
    for (const auto& c : cases) {
        runs.list.push_back(std::make_unique<CutRun>(c.form, ""));
        CutRun& run = *runs.list.back();
        // One upload only, in the first report: a stop that cut a later upload's exchange
        // would rightly cancel it, and a cancel cannot edit CAL data that cannot be decoded.
        run.agent().server().addRules(R"({"rules": [
            {"command": "ClientReport", "type": "PCInfo", "polling_interval": 1},
            {"command": "ClientReport", "type": "DetailMonitorInfo", "times": 1,
             "reply_type": "CommandSetB", "commands": [{"Command": "3", "RemoteIDCode": "upload"}]}]})");
        std::vector<Bytes> slots = run.old();
        EXPECT_LE(c.bytes.size(), c.form.slotSize) << c.name;
        slots[c.slot] = c.bytes;
        slots[c.slot].resize(c.form.slotSize, 0);
        std::ofstream((run.agent().root() / "oxsim-state").string())
            << StateLines(c.form, slots, kOldKeyLock);
        pids.push_back(run.start());
        run.leaveScene();
    }
    for (size_t i = 0; i < runs.list.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        CutRun& run = *runs.list[i];
        ASSERT_GT(pids[i], 0);
        std::string report;
        const bool reported = WaitFor(
            [&] {
                for (const auto& r : run.agent().server().requests())
                    if (r.type == "DetailMonitorInfo" && r.serial == c.form.serial) {
                        report = r.param;
                        return true;
                    }
                return false;
            },
            hg::testing::kHangLimit);
        const std::string upload = reported ? run.uploadReport() : std::string();
        // The stop comes once the agent has moved on from the exchange that carried the
        // upload's result.
        if (!upload.empty()) {
            EXPECT_TRUE(run.movedOnFromUpload()) << run.log();
        }
        const int status = StopWith(pids[i], SIGTERM);
        const std::string log = run.log();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (!reported || upload.empty()) {
            ADD_FAILURE() << "no detail report or no upload\n" << log;
            continue;
        }
        EXPECT_EQ("(no CAL data)", ModeNamesIn(report));
        EXPECT_EQ("(no CAL data)", ModeNamesIn(upload));
        EXPECT_EQ(std::vector<std::string>{"upload 0x40000006 HGNetError=70030"},
                  ResultTexts(upload));
        // One warning for each read of the monitor's CAL data, and nothing else amiss.
        const int warnings = Count(log, run.named() + " The stored CAL data cannot be decoded");
        EXPECT_GE(warnings, 2) << log;
        EXPECT_EQ(warnings, Count(log, c.reason)) << log;
        EXPECT_EQ(0, Count(log, "Cannot get monitor info.")) << log;
        EXPECT_EQ(0, Count(log, "Command failed.")) << log;
        EXPECT_EQ(0, Count(log, "<UploadMonitorInfo> " + run.named() + " Command succeed.")) << log;
        EXPECT_GE(Count(log, "[Error]\t<UploadMonitorInfo> " + run.named() +
                                 " Command failed: the monitor's CAL data is missing or held "
                                 "back.\n"),
                  1)
            << log;
    }
}

// ---- the folders of the journals ------------------------------------------------------------

// The error lines that hold the text (a stop during an exchange may fail a command besides).
int ErrorsAbout(const std::string& log, const std::string& text) {
    std::istringstream in(log);
    int count = 0;
    for (std::string line; std::getline(in, line);)
        count +=
            line.find("\t[Error]\t") != std::string::npos && line.find(text) != std::string::npos;
    return count;
}

// The uploads of the monitor's information (from the request `from` on) that carry these
// colour modes.
size_t UploadsWith(AgentRoot& agent, const Form& f, size_t from,
                   const std::vector<std::string>& names) {
    size_t count = 0;
    for (const Sent& s : SentAbout(agent, f, from))
        count += !s.results.empty() && s.names == Joined(names);
    return count;
}

// An administrator moved the data folder to a larger disk and left root's link at its name,
// and AdjustmentDataPath names a folder of its own. The link leads to the data folder wherever
// the agent judges or opens it, as at the start: the first store puts the journal folder on the
// record in the data folder, and every later read, store and restart reads the monitor's CAL
// data. The default journal folder, left open to its group, is closed to others with one line.
TEST(FleetlinkdCutStores, ADataFolderBehindRootsLinkKeepsTheCALData) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a link of root's can only be made by root";
    namespace fs = std::filesystem;
    const Form& f = CSFlat();
    CutRun run(f, std::string("uninject ") + f.serial);
    AgentRoot& agent = run.agent();
    const fs::path data = agent.dataFolder(), moved = agent.root() / "disk/fleetlink";
    fs::create_directories(moved.parent_path());
    fs::rename(data, moved);
    fs::create_directory_symlink(moved, data);
    fs::create_directory(moved / "Adjustmentdata");
    ::chmod((moved / "Adjustmentdata").c_str(), 0775);
    const fs::path journals = agent.root() / "caldata";
    fs::create_directory(journals);
    ::chmod(journals.c_str(), 0755);
    const std::vector<std::string> options{"-AdjustmentDataPath", journals.string()};
    const std::string libraries = std::string(HG_LIBUSB_NOHOTPLUG_DIR) + ":" + HG_USBSIM_DIR;

    // Stored, then read again in a later round, with the record written by then.
    pid_t pid = Start(agent, libraries, options);
    ASSERT_GT(pid, 0);
    const bool stored = WaitFor(
        [&] { return PostProcessAnswered(agent, 0) && UploadsWith(agent, f, 0, f.newNames) >= 2; },
        std::chrono::seconds(120));
    // The monitor as the store left it is where the next run's monitor starts from.
    std::vector<Bytes> slots;
    SceneControl scene = run.control();
    for (int i = 0; stored && i < 11; ++i)
        slots.push_back(HexBytes(scene.file(f.serial, "AIC652", i)));
    const std::string keyLock = stored ? scene.get(f.serial, kKeyLock) : "";
    int status = StopWith(pid, SIGTERM);
    ASSERT_TRUE(stored) << run.log();
    std::ofstream(agent.root() / "oxsim-state") << StateLines(f, slots, keyLock.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ResultTexts(run.resultReport("post")), std::vector<std::string>{"post 0x00000000"});
    EXPECT_EQ(ReadFile(moved / "Adjustmentdata.folders"), journals.string() + "\n");

    // A restart in place reads it again.
    const size_t restart = agent.server().requests().size();
    pid = Start(agent, libraries, options);
    ASSERT_GT(pid, 0);
    const bool readAgain = WaitFor([&] { return UploadsWith(agent, f, restart, f.newNames) >= 1; },
                                   std::chrono::seconds(120));
    status = StopWith(pid, SIGTERM);
    const std::string log = run.log();
    EXPECT_TRUE(readAgain) << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const Sent& s : SentAbout(agent, f, 0))
        EXPECT_NE(s.names, "(no CAL data)") << log;
    EXPECT_EQ(ErrorsAbout(log, "Adjustmentdata") + ErrorsAbout(log, journals.string()), 0) << log;
    EXPECT_EQ(Count(log, "The folder " + (moved / "Adjustmentdata").string() +
                             " could be written by other users; its mode is now 0755."),
              1)
        << log;
    EXPECT_EQ(fleetlink_test::Mode((moved / "Adjustmentdata").string()), 0755u);
}

// A journal folder open to all under the sticky bit, in which another user put a file at the
// monitor's journal's name before the agent started. The agent's own (the default folder) is
// closed to others as the agent starts, with one line, and the file moved out of the way: the
// monitor's CAL data is reported and uploaded, and the post-process stores the new data. One
// that AdjustmentDataPath names elsewhere is refused at the start with one line and the mend,
// and keeps its mode and the file: the monitor's CAL data is reported and uploaded all the
// same (nothing the agent did not make holds it back), and no store begins there.
TEST(FleetlinkdCutStores, AJournalFolderOpenToAllIsClosedOrRefusedAtTheStart) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another user (uid 65534) can only be made by root";
    namespace fs = std::filesystem;
    const Form& f = CSFlat();
    const std::string journalName =
        std::string(f.product) + "." + f.serial + "Adjustmentdata.journal";
    const struct {
        const char* name;
        bool own;
    } cases[] = {{"the default folder", true}, {"a folder AdjustmentDataPath names", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CutRun run(f, std::string("uninject ") + f.serial);
        AgentRoot& agent = run.agent();
        const fs::path folder =
            c.own ? agent.dataFolder() / "Adjustmentdata" : agent.root() / "shared";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 01777);
        ASSERT_TRUE(AsOtherUser(folder, [&](int fd) {
            const int file =
                ::openat(fd, journalName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            return file >= 0 && ::write(file, "not a journal", 13) == 13 && ::close(file) == 0;
        }));
        std::vector<std::string> options;
        if (!c.own)
            options = {"-AdjustmentDataPath", folder.string()};
        const pid_t pid =
            Start(agent, std::string(HG_LIBUSB_NOHOTPLUG_DIR) + ":" + HG_USBSIM_DIR, options);
        ASSERT_GT(pid, 0);
        const auto& after = c.own ? f.newNames : f.oldNames;
        const bool done = WaitFor(
            [&] { return PostProcessAnswered(agent, 0) && UploadsWith(agent, f, 0, after) >= 1; },
            std::chrono::seconds(120));
        const int status = StopWith(pid, SIGTERM);
        const std::string log = run.log();
        ASSERT_TRUE(done) << log;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        for (const Sent& s : SentAbout(agent, f, 0))
            EXPECT_NE(s.names, "(no CAL data)") << log;
        const std::string planted = (folder / journalName).string();
        const std::vector<std::string> post = ResultTexts(run.resultReport("post"));
        struct stat st {};
        if (c.own) {
            EXPECT_EQ(post, std::vector<std::string>{"post 0x00000000"});
            EXPECT_EQ(Count(log, "<Application> The folder " + folder.string() +
                                     " could be written by other users; its mode is now 0755."),
                      1)
                << log;
            EXPECT_EQ(Count(log, "[Information]\t<Application> The file " + planted +
                                     " of user 65534 was put there while other users could "
                                     "write the folder; the agent does not use it, and it is "
                                     "now " +
                                     planted + ".untrusted."),
                      1)
                << log;
            EXPECT_EQ(fleetlink_test::Mode(folder.string()), 0755u);
            EXPECT_EQ(::lstat((planted + ".untrusted").c_str(), &st), 0);
            EXPECT_EQ(ErrorsAbout(log, "Adjustmentdata"), 0) << log;
        } else {
            EXPECT_NE(post, std::vector<std::string>{"post 0x00000000"});
            EXPECT_EQ(Count(log, "[Error]\t<Application> CAL data journals cannot be kept in " +
                                     folder.string() + " (AdjustmentDataPath): the folder " +
                                     folder.string() +
                                     " can be written by other users (owner 0, mode 1777); no "
                                     "CAL data store begins there, and nothing another user puts "
                                     "there is taken for the agent's, until it is mended; to "
                                     "mend: check what it holds, then: sudo chmod go-w '" +
                                     folder.string() + "'"),
                      1)
                << log;
            EXPECT_EQ(fleetlink_test::Mode(folder.string()), 01777u);
            EXPECT_EQ(::lstat(planted.c_str(), &st), 0);
            EXPECT_EQ(ReadFile(planted), "not a journal");
        }
        EXPECT_EQ(st.st_uid, 65534u);
    }
}

}  // namespace
}  // namespace agent_test
