// The real fleetlinkd in hot-plug mode with two simulated ZA134 monitors A and B, whose CAL data
// holds two colour modes with profile policies: each gets the profiles of its colour modes even
// when they cannot be made the first time the agent sees it. A's profiles wait for what holds
// them up (another program holding its lock, a CAL data store cut short that the monitor does
// not take back yet, its plug-in during B's profile work); once that is over, A gets them
// within the next passes. A monitor whose profiles wait is told of once, and once when they are
// made.
#include <sys/stat.h>

#include <optional>

#include "device/CalDataJournal.h"
#include "tests/agent/AgentSupport.h"
#include "tests/agent/ForeignLock.h"
#include "tests/agent/LogText.h"
#include "tests/monitordata/ModeRecords.h"
#include "utils/MonitorUtils.h"
#include "utils/RecordCodec.h"
#include "utils/SHA256.h"

namespace agent_test {
namespace {

using Bytes = std::vector<unsigned char>;

const char kProduct[] = "ZA134";
constexpr size_t kSlotSize = 8192;  // the calibration-data file of the model: 11 slots
constexpr unsigned kSlotCount = 11;
constexpr size_t kPage = 512;

// The monitors' serial numbers, of this process's own (their locks are shared by the host).
std::string Serial(char monitor) {
    return monitor + UniqueSerial().substr(1);
}

std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The calibration-data slots of a monitor that holds the two modes, in the model's record form.
std::vector<Bytes> CalDataSlots() {
    const std::string text =
        monitordata_test::ModeInfo({{0, "Standard"}, {1, "Print"}}).toXMLString(false, false);
    std::vector<Bytes> slots;
    for (const std::string& record :
         hg::fleetlink::device::CreateRecordsXMLStringsByCALDataXMLString(text)) {
        Bytes slot =
            hg::fleetlink::device::EncodeMonitorRecord(hg::fleetlink::SHA256::Of(record), record);
        slot.resize(kSlotSize, 0);
        slots.push_back(slot);
    }
    while (slots.size() < kSlotCount)
        slots.push_back(Bytes(kSlotSize, 0xFF));
    return slots;
}

// State-file lines that give the monitor its slots.
std::string SlotLines(const std::string& serial, const std::vector<Bytes>& slots) {
    std::string lines;
    for (size_t i = 0; i < slots.size(); ++i)
        lines += "file " + serial + " AIC652 " + std::to_string(i) + " " + Hex(slots[i]) + "\n";
    return lines;
}

// A store that was cut after it wrote slot 0's first page and before slot 1's: the journal that
// it left, and the page that the monitor holds in slot 0 now.
struct CutStore {
    hg::fleetlink::device::CalDataJournal journal;
    Bytes written;
};

CutStore CutAfterTheFirstPage(const std::string& serial, const std::vector<Bytes>& slots) {
    CutStore cut;
    cut.written.assign(kPage, 0x5A);
    cut.journal.serial = serial;
    cut.journal.model = kProduct;
    cut.journal.slotSize = kSlotSize;
    cut.journal.slotCount = kSlotCount;
    for (unsigned index : {0u, 1u})
        cut.journal.add(index, Bytes(slots[index].begin(), slots[index].begin() + kPage),
                        cut.written);
    return cut;
}

// The agent's profile of one colour mode of the monitor, where the agent keeps it.
std::filesystem::path ProfileOf(const AgentRoot& agent, const std::string& serial,
                                const std::string& mode) {
    return agent.root() / "var/opt/QORA/profiles" /
           (std::string(kProduct) + "(" + serial + ")_HG_" + mode + ".icc");
}

struct Case {
    const char* name;
    // What holds A's profiles up at first: state-file lines, and what the test does before the
    // agent starts; "" and null: nothing.
    std::function<std::string(AgentRoot&, const std::string& serialA)> state;
    std::function<void(std::optional<ForeignLockHolder>&, const std::string& serialA)> hold;
    // A control line that ends the hold ("" : the held lock is let go).
    std::string release;
    // The line that tells that A's profiles wait ("": none is told).
    std::string told;
};

TEST(FleetlinkdHotPlugProfiles, AMonitorGetsItsProfilesOnceWhatHeldThemUpIsOver) {
    const std::string a = Serial('P'), b = Serial('Q');
    const std::string namedA = std::string(kProduct) + "(" + a + ")";
    const std::string waits = "<Profile> " + namedA + " The profiles cannot be made now (";
    const std::string madeNow =
        "<Profile> " + namedA + " The profiles that could not be made are made now.";
    // The file-store items through which the model takes written pages (of 512 bytes, and
    // atomic ones).
    const std::string refuseWrites =
        "inject " + a + " 0xff0200c7 refused -1 set ; inject " + a + " 0xff0200fe refused -1 set";
    const std::vector<Case> cases = {
        {"another program holds A's lock", nullptr,
         [](std::optional<ForeignLockHolder>& holder, const std::string& serial) {
             holder.emplace(serial, kProduct);
         },
         "", "Lock failed: another program holds the monitor's lock"},
        {"a CAL data store cut short on A, which A takes back only later",
         [&](AgentRoot& agent, const std::string& serial) {
             const std::vector<Bytes> slots = CalDataSlots();
             const CutStore cut = CutAfterTheFirstPage(serial, slots);
             const std::filesystem::path folder = agent.dataFolder() / "Adjustmentdata";
             std::filesystem::create_directories(folder);
             ::chmod(folder.c_str(), 0755);
             const std::filesystem::path journal =
                 folder / (std::string(kProduct) + "." + serial + "Adjustmentdata.journal");
             std::ofstream(journal, std::ios::binary)
                 << hg::fleetlink::device::EncodeCalDataJournal(cut.journal);
             ::chmod(journal.c_str(), 0600);
             std::vector<Bytes> torn = slots;
             std::copy(cut.written.begin(), cut.written.end(), torn[0].begin());
             return SlotLines(serial, torn) + refuseWrites + "\n";
         },
         nullptr, "uninject " + a, "a CAL data store cut short on it is not put back yet"},
        // A is plugged in as B's first pass reads B's CAL data (B's next transfer slowed
        // meanwhile): the search that this sets off waits for B's profile work.
        {"A plugged in during B's profile work",
         [&](AgentRoot&, const std::string& serial) {
             return SlotLines(serial, CalDataSlots()) + "unplug " + serial + "\nafter " + b +
                    " 0xff0200c2 1 slow " + b + " 1500 ; plug " + serial + "\n";
         },
         nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgentRoot agent("");
        std::filesystem::create_directories(agent.root() / "state");
        const std::filesystem::path stateFile = agent.root() / "oxsim-state";
        std::ofstream(stateFile) << SlotLines(b, CalDataSlots())
                                 << (c.state ? c.state(agent, a) : SlotLines(a, CalDataSlots()));
        EnvironmentScope state("HG_OXSIM_STATE", stateFile.string());
        std::optional<ForeignLockHolder> holder;
        if (c.hold) {
            c.hold(holder, a);
            ASSERT_TRUE(holder->taken());
        }
        SimulatedScene scene(agent,
                             R"({"monitors": [{"model": "proc-selfv5", "serial": ")" + a +
                                 R"("}, {"model": "proc-selfv5", "serial": ")" + b + R"("}]})",
                             "0.25");
        const pid_t pid = Start(agent, std::string(HG_LIBUSB_USBSIM_DIR) + ":" + HG_USBSIM_DIR);
        ASSERT_GT(pid, 0);
        const auto log = [&] { return ReadFile(agent.logFile()); };
        bool held = true;
        if (!c.told.empty()) {
            // B's profiles are made; A's wait, and a few passes later still wait, told once.
            held = WaitFor(
                [&] {
                    return Count(log(), waits) > 0 &&
                           std::filesystem::exists(ProfileOf(agent, b, "Print"));
                },
                hg::testing::kHangLimit);
            // A few more passes (ticks of a quarter second) that try A again.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_FALSE(std::filesystem::exists(ProfileOf(agent, a, "Print")));
            EXPECT_EQ(1, Count(log(), waits + c.told)) << FailureLines(log());
            if (c.release.empty())
                holder.reset();
            else
                EXPECT_EQ("ok", SceneControl(agent).ask(c.release));
        }
        const bool made = WaitFor(
            [&] {
                for (const std::string& serial : {a, b})
                    for (const char* mode : {"Standard", "Print", "CurrentColorMode"})
                        if (!std::filesystem::exists(ProfileOf(agent, serial, mode)))
                            return false;
                return true;
            },
            hg::testing::kHangLimit);
        const int status = StopWith(pid, SIGTERM);
        const std::string text = log();
        EXPECT_TRUE(held && made) << text << ReadFile(ErrorOutput(agent));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(c.told.empty() ? 0 : 1, Count(text, waits)) << FailureLines(text);
        EXPECT_EQ(c.told.empty() ? 0 : 1, Count(text, madeNow)) << FailureLines(text);
        ExpectEveryLineSaysWhatHappened(text);
    }
}

}  // namespace
}  // namespace agent_test
