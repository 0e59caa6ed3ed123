// The CR-series colorimeters over their simulated instrument: the exact byte sequences of open,
// measurement and close, the speed table, the user calibration tables and the line's failures.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "MDCR100.h"
#include "MDCR250.h"
#include "MDCR300.h"
#include "MDCRImplement.h"
#include "Registry.h"
#include "SerialLine.h"
#include "instrument_support.h"

namespace {

using drivertest::ClockScope;
using drivertest::PortSettings;
using serialsim::Whole;

// The order of the members matters: the clock is installed first, and sim is built from
// instrument, so it must come after it. Destruction runs backwards, so the clock outlives the
// simulator whose address it holds.
struct CrBench {
    explicit CrBench(const char* model) {
        instrument.model = model;
        scope.clock.sims.push_back(&sim);
    }
    void ports(MDDeviceID id, std::vector<std::string> list = {}) {
        // An empty list stands for the bench's own simulator, so this helper cannot be used to set
        // a list without ports.
        if (list.empty())
            list = {sim.path()};
        settings.set(id, list);
    }
    ClockScope scope;
    PortSettings settings;
    serialsim::CrInstrument instrument;
    serialsim::PtySim sim{instrument};
};

// The two ids with user calibration tables end their set-up with the matrix list and the
// calibration mode. Their eight commands are also the offset that UserCalibrationTablesAtOpen
// skips.
std::vector<std::string> openSequence(MDDeviceID id) {
    if (id == 111 || id == 115)
        return {"RC Model\r",          "RC ID\r",         "SM Mode 0\r", "SM RangeMode 0\r",
                "SM ExposureMode 0\r", "SM SyncMode 1\r", "RC Matrix\r", "RS UserCalibMode\r"};
    return {"RC Model\r", "RC ID\r", "SM Speed 1\r", "SM ExposureMode 0\r", "SM SyncMode 0\r"};
}

TEST(CrSeries, EachModelOpensWithItsSetUpThroughTheInterface) {
    const struct {
        MDDeviceID id;
        const char* model;
    } cases[] = {{111, "CR-100"}, {115, "CR-120"}, {112, "CR-250"}, {113, "CR-300"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        CrBench bench(c.model);
        // The missing port comes first, so the open succeeds only if the scan goes on past a port
        // it cannot open.
        bench.ports(c.id, {drivertest::MissingPort(), bench.sim.path()});
        void* h = nullptr;
        ASSERT_EQ(MDOpen(c.id, &h), 0u);
        EXPECT_EQ(bench.instrument.commands(), openSequence(c.id));
        EXPECT_STREQ(MDGetName(h), c.model);
        EXPECT_STREQ(MDGetSerialNumber(h), "CR250-0042");
        // Every command is paced: 50 ms, then 100 ms after each byte.
        std::string all = bench.sim.received();
        // Cleared here so that the next check sees just what the close sends.
        bench.sim.clearReceived();
        EXPECT_EQ(MDClose(&h), 0u);
        EXPECT_EQ(bench.sim.received(), "");  // the close sends nothing
        // The raw bytes are compared as well as the commands, so a stray byte between two commands
        // would show.
        std::string joined;
        for (const auto& command : openSequence(c.id))
            joined += command;
        EXPECT_EQ(all, joined);
    }
}

TEST(CrSeries, PacingOfACommandOnTheVirtualClock) {
    CrBench bench("CR-250");
    MDCR250 cr;
    md::PacedLine line(&cr, "MDCRImplement", true);
    ASSERT_EQ(line.open(bench.sim.path()), 0u);
    bench.sim.waitForInput(50);
    // Taken after the open, so that time spent opening does not count towards the command.
    const double before = bench.scope.clock.t;
    const std::string command = "RC Model\r";
    ASSERT_TRUE(line.send(command.data(), command.size()));
    // Nine bytes, the carriage return included: 50 + 9 x 100 = 950.
    EXPECT_DOUBLE_EQ(bench.scope.clock.t - before, 950.0);
    // 50 ms before the first byte, then one byte and a pause of 100 ms at a time: each byte is
    // taken in at the end of the pause that follows it, never two in one pause.
    const auto arrivals = bench.sim.arrivals();
    ASSERT_EQ(arrivals.size(), command.size());
    for (size_t i = 0; i < arrivals.size(); ++i) {
        EXPECT_EQ(arrivals[i].byte, command[i]) << i;
        // The first byte is due at 150 and the ninth at 150 + 8 x 100 = 950, the moment send
        // returns.
        EXPECT_DOUBLE_EQ(arrivals[i].atMs - before, 150.0 + 100.0 * static_cast<double>(i)) << i;
    }
}

TEST(CrSeries, AModelThatIsNotTheDriversFailsEveryTryAndTheScanGoesOn) {
    CrBench other("CR-250");
    serialsim::CrInstrument right;
    right.model = "CR-100";
    serialsim::PtySim rightSim(right);
    // The bench registers just its own simulator. The second one has to be added by hand, because
    // the clock pumps only those on its list.
    other.scope.clock.sims.push_back(&rightSim);
    other.ports(111, {other.sim.path(), rightSim.path()});
    MDCR100 cr;
    EXPECT_EQ(cr.open(0), 0u);
    // The CR-250 on the first port is asked for its model twice and gets none of the set-up
    // commands, as its answer is not the driver's model.
    EXPECT_EQ(other.instrument.commands(), (std::vector<std::string>{"RC Model\r", "RC Model\r"}));
    EXPECT_EQ(cr.getName(), "CR-100");

    // No instrument anywhere: two tries per port, then a failure.
    CrBench none("CR-300");
    none.instrument.always("RC Model\r", serialsim::Silence());
    none.ports(113);
    MDCR300 cr300;
    EXPECT_EQ(cr300.open(0), 0x80000000u);
    EXPECT_EQ(none.instrument.commands().size(), 2u);
}

TEST(CrSeries, MeasurementReadsTheObserversTable) {
    // A null readout marks a case where the measurement must fail without sending anything; X is
    // then unused.
    struct Case {
        MDDeviceID id;
        const char* model;
        MDObserverKey observer;
        OxError modeResult;
        const char* readout;
        double X;
    };
    // A refused observer has two outcomes: the CR-250 given observer 2 cannot measure afterwards,
    // while the CR-100 given observer 1 goes on measuring with observer 0.
    const Case cases[] = {
        {113, "CR-300", 0, 0, "RM XYZ\r", 95.047},
        {113, "CR-300", 1, 0, "RM XYZ10\r", 94.811},
        {112, "CR-250", 2, 0x80000007u, nullptr, 0},
        {111, "CR-100", 1, 0x80000007u, "RM XYZ\r", 95.047},  // the observer stays 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " observer " + std::to_string(c.observer));
        CrBench bench(c.model);
        bench.instrument.measureMs = 1500;
        bench.ports(c.id);
        void* h = nullptr;
        ASSERT_EQ(MDOpen(c.id, &h), 0u);
        EXPECT_EQ(MDSetMode(h, 0, c.observer), c.modeResult);
        // Drops the commands of the open, so that the checks below see those of the measurement
        // alone.
        bench.instrument.clearCommands();
        colour col{};
        col.T = 77;
        const OxError rc = MDMeasureXYZ(h, &col);
        if (!c.readout) {
            EXPECT_EQ(rc, 0x80000000u);
            EXPECT_TRUE(bench.instrument.commands().empty());
        } else {
            ASSERT_EQ(rc, 0u);
            EXPECT_EQ(bench.instrument.commands(), (std::vector<std::string>{"M\r", c.readout}));
            EXPECT_DOUBLE_EQ(col.X, c.X);
            EXPECT_DOUBLE_EQ(col.Y, 100.0);
            EXPECT_NEAR(col.x, col.X / (col.X + col.Y + col.Z), 1e-12);
            EXPECT_EQ(col.T, 77u);  // nothing else of the colour is written
        }
        MDClose(&h);
    }
}

TEST(CrSeries, MeasuringSpeedTableBothWays) {
    CrBench bench("CR-250");
    bench.ports(112);
    void* h = nullptr;
    ASSERT_EQ(MDOpen(112, &h), 0u);
    EXPECT_EQ(MDSupportsMeasurementSpeed(h), 1u);
    const struct {
        unsigned value;
        const char* command;
        unsigned readBack;  // "2x Fast" is searched before "Fast"
    } cases[] = {{0x80000000u, "SM Speed 1\r", 0x80000000u},
                 {0x80000001u, "SM Speed 3\r", 0x80000001u},
                 {0x80000002u, "SM Speed 2\r", 0x80000002u},
                 {0x80000003u, "SM Speed 0\r", 0x80000003u}};
    for (const auto& c : cases) {
        bench.instrument.clearCommands();
        EXPECT_EQ(MDSetMeasurementSpeed(h, static_cast<int>(c.value)), 0u);
        int speed = 0;
        EXPECT_EQ(MDGetMeasurementSpeed(h, &speed), 0u);
        EXPECT_EQ(static_cast<unsigned>(speed), c.readBack);
        // One command for the set and one for the get: the set does not read back, and the get
        // asks the instrument instead of answering from memory.
        EXPECT_EQ(bench.instrument.commands(), (std::vector<std::string>{c.command, "RS Speed\r"}));
    }
    // A plain 4, without the high bit the four valid values carry, is refused as a bad argument.
    EXPECT_EQ(MDSetMeasurementSpeed(h, 4), 0x80000001u);
    bench.instrument.speed = 9;  // a word the driver does not know
    int speed = 0;
    EXPECT_EQ(MDGetMeasurementSpeed(h, &speed), 0x80000000u);
    // The output is written on failure too: speed started at 0 and now holds 0x80000000. That is
    // also the first value of the table, so a caller has to look at the return code.
    EXPECT_EQ(static_cast<unsigned>(speed), 0x80000000u);
    MDClose(&h);

    // The CR-100 has no speed: nothing is sent.
    MDCR100 cr100;
    EXPECT_FALSE(cr100.supportsMeasurementSpeed());
    EXPECT_EQ(cr100.setMeasurementSpeed(static_cast<int>(0x80000000u)), 0x80000007u);
    EXPECT_EQ(cr100.getMeasurementSpeed(&speed), 0x80000007u);
}

TEST(CrSeries, UserCalibrationTablesAtOpen) {
    struct Case {
        const char* name;
        std::vector<std::string> matrices;
        std::string countText;
        int mode, active;
        unsigned count, index;
        std::vector<std::string> tail;  // commands after "RS UserCalibMode\r"
    };
    // The factory table is entry 0, which shifts both numbers by one: three matrices give a count
    // of 4, and active matrix 2, counted from 0, gives index 3. A count beyond the lines received
    // is cut to them, and a negative one leaves the factory table alone. In mode 0 the active
    // number is not asked for.
    const Case cases[] = {
        {"none stored", {}, "", 0, 0, 1, 0, {}},
        {"matrix 2 of 3 active", {"A", "B", "C"}, "", 1, 2, 4, 3, {"RS Matrix\r"}},
        {"active number out of range",
         {"A"},
         "",
         1,
         1,
         2,
         0,
         {"RS Matrix\r", "SM UserCalibMode 0\r"}},
        {"negative active number", {"A"}, "", 1, -1, 2, 0, {"RS Matrix\r", "SM UserCalibMode 0\r"}},
        {"match mode", {"A"}, "", 2, 0, 2, 0, {"SM UserCalibMode 0\r"}},
        {"count above the lines", {"A", "B"}, "7", 0, 0, 3, 0, {}},
        {"negative count", {"A", "B"}, "-3", 0, 0, 1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrBench bench("CR-120");
        bench.instrument.matrices = c.matrices;
        bench.instrument.matrixCountText = c.countText;
        bench.instrument.calibMode = c.mode;
        bench.instrument.activeMatrix = c.active;
        bench.ports(115);
        void* h = nullptr;
        ASSERT_EQ(MDOpen(115, &h), 0u);
        EXPECT_EQ(MDGetExCorrectionCount(h), c.count);
        // Starts at 99, which no case expects, so a call that succeeds without writing would show.
        unsigned index = 99;
        EXPECT_EQ(MDGetExCorrectionIndex(h, &index), 0u);
        EXPECT_EQ(index, c.index);
        auto commands = bench.instrument.commands();
        // Skips the eight commands of openSequence(115). The open has succeeded, so they are all
        // there.
        const std::vector<std::string> tail(commands.begin() + 8, commands.end());
        EXPECT_EQ(tail, c.tail);
        MDClose(&h);
    }
}

// The matrix count and the active matrix number are used only when each is one whole number:
// any other reply fails the open, and nothing is switched on the instrument.
TEST(CrSeries, TableNumbersThatAreNotWholeNumbersFailTheOpen) {
    // Blanks around a number are accepted, while a trailing letter, a second number, a hexadecimal
    // prefix or a fraction is not. The long row of nines does not fit in 64 bits and must fail
    // instead of wrapping or being clamped.
    const struct {
        const char* count;
        const char* active;
        OxError rc;
    } cases[] = {
        {"2", "1", 0},           {" 2", "1 ", 0},          {"2x", "1", 0x80000000u},
        {"2 3", "1", 0x80000000u}, {"2\r3", "1", 0x80000000u}, {"0x2", "1", 0x80000000u},
        {"", "1", 0x80000000u},  {"99999999999999999999", "1", 0x80000000u},
        {"2", "1x", 0x80000000u}, {"2", "1 0", 0x80000000u},  {"2", "0x1", 0x80000000u},
        {"2", "1.5", 0x80000000u}, {"2", "99999999999999999999", 0x80000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("count ") + c.count + ", active " + c.active);
        CrBench bench("CR-120");
        bench.instrument.matrices = {"A", "B"};
        // The empty count text stands for a count line of blanks.
        bench.instrument.matrixCountText = *c.count ? c.count : "  ";
        // Mode 1 makes the driver ask for the active matrix; in mode 0 the second column would go
        // untested.
        bench.instrument.calibMode = 1;
        bench.instrument.activeMatrixText = c.active;
        bench.ports(115);
        void* h = nullptr;
        EXPECT_EQ(MDOpen(115, &h), c.rc);
        const auto commands = bench.instrument.commands();
        // Unlike a whole number that is out of range, which UserCalibrationTablesAtOpen expects to
        // be answered by switching the mode off, an unreadable one must leave the instrument as it
        // is.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "SM UserCalibMode 0\r"), 0);
        if (c.rc == 0) {
            unsigned index = 0;
            EXPECT_EQ(MDGetExCorrectionIndex(h, &index), 0u);
            // Active matrix 1 is the second user table, which follows the factory table at index
            // 2.
            EXPECT_EQ(index, 2u);
            MDClose(&h);
        }
    }
}

TEST(CrSeries, SwitchingTablesAndTheirNames) {
    CrBench bench("CR-100");
    bench.instrument.matrices = {"Panel A", "Panel B"};
    bench.ports(111);
    void* h = nullptr;
    ASSERT_EQ(MDOpen(111, &h), 0u);
    // Table n is matrix n - 1 on the instrument, and table 0 just switches the user mode off. The
    // cases share one handle, so their order matters: the refused index 3 comes last and must
    // leave index 1 in force.
    const struct {
        unsigned index;
        OxError rc;
        std::vector<std::string> commands;
    } cases[] = {
        {2, 0, {"SM UserCalibMode 1\r", "SM Matrix 1\r"}},
        {0, 0, {"SM UserCalibMode 0\r"}},
        {1, 0, {"SM UserCalibMode 1\r", "SM Matrix 0\r"}},
        {3, 0x80000001u, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        bench.instrument.clearCommands();
        EXPECT_EQ(MDSetExCorrectionIndex(h, c.index), c.rc);
        EXPECT_EQ(bench.instrument.commands(), c.commands);
    }
    unsigned index = 0;
    MDGetExCorrectionIndex(h, &index);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(bench.instrument.activeMatrix, 0);

    // A failing switch keeps the index.
    bench.instrument.script("SM Matrix 1\r", Whole("ER:20:SM Matrix 1\r\n"));
    EXPECT_EQ(MDSetExCorrectionIndex(h, 2), 0x80000000u);
    MDGetExCorrectionIndex(h, &index);
    EXPECT_EQ(index, 1u);

    // Names are counted without their terminator; a buffer of exactly that length gets the
    // characters alone, a longer one a terminated text, a shorter one nothing.
    unsigned size = 0;
    // A null buffer asks for the length alone; "Factory Cal File" has 16 characters.
    EXPECT_EQ(MDGetExCorrectionName(h, 0, nullptr, &size), 0u);
    EXPECT_EQ(size, 16u);
    const struct {
        unsigned index, size;
        OxError rc;
        std::string bytes;  // the 18-byte buffer afterwards, filled with 'x' before
    } names[] = {
        {0, 16, 0, "Factory Cal File" + std::string(2, 'x')},
        {0, 18, 0, "Factory Cal File" + std::string(1, '\0') + "x"},
        {2, 7, 0, "Panel B" + std::string(11, 'x')},
        {0, 15, 0x80000003u, std::string(18, 'x')},
        {3, 18, 0x80000001u, std::string(18, 'x')},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.size);
        // The filler makes stray writes visible, such as a terminator put behind a buffer of
        // exactly 16.
        std::string buffer(18, 'x');
        size = n.size;
        EXPECT_EQ(MDGetExCorrectionName(h, n.index, &buffer[0], &size), n.rc);
        EXPECT_EQ(buffer, n.bytes);
        // The size stays as the caller gave it, so it does not tell how many characters were
        // written.
        EXPECT_EQ(size, n.size);
    }
    MDClose(&h);

    // The CR-250 and CR-300 answer the table calls as unsupported.
    MDCR300 cr300;
    // A count of 0 means no tables at all. A model that has them counts at least the factory table
    // and answers 1.
    EXPECT_EQ(cr300.GetCorrectionTableCount(), 0u);
    EXPECT_EQ(cr300.GetCorrectionTableIndex(&index), 0x80000007u);
    EXPECT_EQ(cr300.SetCorrectionTableIndex(0), 0x80000007u);
    EXPECT_EQ(cr300.GetCorrectionTableName(0, nullptr, &size), 0x80000007u);
}

// Each reply answers the model query, the first command of an open, so the case decides whether
// the driver gets any further.
TEST(CrSeries, LineFailuresEndTheOpen) {
    struct Case {
        const char* name;
        serialsim::Reply modelReply;
        OxError rc;
    };
    const std::string good = "OK:0:RC Model:CR-250\r\n";
    const Case cases[] = {
        {"silence", serialsim::Silence(), 0x80000000u},
        {"error status", Whole("ER:10:RC Model\r\n"), 0x80000000u},
        {"garbage", Whole("\x01\xfe garbage\r\n"), 0x80000000u},
        // A pause longer than the poll ends the read after the first part; that part is
        // shorter than the echo, so it carries no value.
        {"split by a pause", {{0, "OK:0:RC Mo"}, {200, "del:CR-250\r\n"}}, 0x80000000u},
        {"split without a pause", {{0, "OK:0:RC Mo"}, {20, "del:CR-250\r\n"}}, 0u},
        {"leading line feed", Whole("\n" + good), 0u},
        {"two models in one value", Whole("OK:0:RC Model:CR-250,CR-300\r\n"), 0x80000000u},
        // 2000 bytes without a carriage return: the buffer keeps its terminator.
        {"overlong", Whole("OK:0:RC Model:" + std::string(2000, 'A')), 0x80000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrBench bench("CR-250");
        // The same reply is given to both tries, so the second cannot rescue a case that is meant
        // to fail.
        bench.instrument.always("RC Model\r", c.modelReply);
        bench.ports(112);
        MDCR250 cr;
        EXPECT_EQ(cr.open(0), c.rc);
        // A failed open must also leave the driver marked as closed.
        EXPECT_EQ(cr.opened(), c.rc == 0u);
        cr.close();
    }
}

TEST(CrSeries, RepliesAreCutAtCommasAndAfterTheEcho) {
    // One line ending is dropped and no more, so of two carriage returns the first stays. Blanks
    // around a part are kept, and two commas in a row still give a part between them.
    const struct {
        const char* text;
        std::vector<std::string> parts;
    } splits[] = {
        {"1.5,2.5,3.5\r\n", {"1.5", "2.5", "3.5"}},
        {"a,,b", {"a", "", "b"}},
        {"x\r\r", {"x\r"}},
        {"", {""}},
        {" a , b\n", {" a ", " b"}},
    };
    for (const auto& s : splits)
        EXPECT_EQ(md::Components(s.text), s.parts) << s.text;

    // The value starts behind the status, the echoed command without its carriage return, and a
    // colon: for "OK:0:RS Speed:" that is 5 + 8 + 1 = 14 characters. The line ending stays in the
    // value, so the caller has to remove it.
    const struct {
        const char* command;
        const char* reply;
        const char* value;
    } cuts[] = {
        {"RS Speed\r", "OK:0:RS Speed:Normal\r\n", "Normal\r\n"},
        {"RS Speed\r", "OK:0:RS Sp", ""},  // shorter than its prefix: no value
        {"RS Speed\r", "OK:0:RS Speed:", ""},
    };
    for (const auto& c : cuts) {
        // The old text shows that a reply too short for a value still overwrites the output, while
        // the call answers 0.
        std::string value = "stale";
        EXPECT_EQ(MDCRImplement::RetrieveData(c.command, c.reply, &value), 0u);
        EXPECT_EQ(value, c.value) << c.reply;
    }
    std::string value;
    EXPECT_EQ(MDCRImplement::RetrieveData(nullptr, "OK:", &value), 0x80000000u);
}

TEST(CrSeries, PresenceTestLeavesTheInstrumentClosedAfterItsPause) {
    CrBench bench("CR-250");
    bench.ports(112);
    void* h = nullptr;
    ASSERT_EQ(MDOpen(112, &h), 0u);
    // Taken after the open, whose own pauses would otherwise count towards the 3000 ms.
    const double slept = bench.scope.clock.slept;
    // Run on a driver that is already open, to show that the presence test closes it in the end.
    EXPECT_EQ(MDIsConnected(112), 1u);
    EXPECT_FALSE(MDCR250::Inst().opened());
    EXPECT_GE(bench.scope.clock.slept - slept, 3000.0);
    MDClose(&h);
}

TEST(CrSeries, LineLogLines) {
    const std::string log = ::testing::TempDir() + "cr_line_" + std::to_string(getpid()) + ".log";
    // A log left under the same name could supply the expected lines, so it is removed first.
    std::remove(log.c_str());
    setenv("LOGLOOM_FILE", log.c_str(), 1);
    CrBench bench("CR-250");
    bench.instrument.always("RC Model\r", serialsim::Silence());
    const std::string missing = drivertest::MissingPort();
    // One run covers two failures: the first port cannot be opened, and the second opens but stays
    // silent.
    bench.ports(112, {missing, bench.sim.path()});
    MDCR250 cr;
    EXPECT_EQ(cr.open(0), 0x80000000u);
    // The variable belongs to the whole process, so it is taken back before any later test can
    // write to this log.
    unsetenv("LOGLOOM_FILE");
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    const std::string lines = text.str();
    // The fragments are looked for anywhere in the text, so their order is not tested. The doubled
    // backslashes mean that control characters are logged as visible escapes.
    const std::string expected[] = {
        "fn:MDCRImplement::openWithPort\tmsg:open failed (" + missing + ").\\n2:",
        "fn:MDCRImplement::sendCommand\tmsg:[SEND]RC Model\\r",
        "fn:MDCRImplement::receiveData\tmsg:[RECEIVE]timeout (no response within 3000ms)",
        "did:112\t",
    };
    for (const auto& e : expected)
        EXPECT_NE(lines.find(e), std::string::npos) << e << "\n" << lines.substr(0, 2000);
    std::remove(log.c_str());
}

TEST(CrSeries, PortListsAreSettingsWithTheUsualPortsAsDefaults) {
    const auto usual = md::NumberedPorts("/dev/ttyACM%d", 0, 10);
    // Both ends of the range are included: 0 to 10 makes eleven ports.
    ASSERT_EQ(usual.size(), 11u);
    EXPECT_EQ(usual.front(), "/dev/ttyACM0");
    EXPECT_EQ(usual.back(), "/dev/ttyACM10");
    EXPECT_EQ(md::SerialPortList(111, usual), usual);  // no settings file

    const std::string path = ::testing::TempDir() + "ports_" + std::to_string(getpid()) + ".json";
    // An empty list is a setting of its own and must not fall back to the defaults; a value that
    // is no list, or a block for another id, does. Within a list an entry that is not text, such
    // as 7, is dropped and the rest kept.
    const struct {
        const char* doc;
        std::vector<std::string> ports;
    } cases[] = {
        {"{\"111\":{\"serial_ports\":[\"/dev/ttyACM3\",\"/dev/ttyUSB1\"]}}",
         {"/dev/ttyACM3", "/dev/ttyUSB1"}},
        {"{\"111\":{\"serial_ports\":[]}}", {}},  // probing switched off
        {"{\"111\":{\"serial_ports\":[\"\",7,\"/dev/ttyACM0\"]}}", {"/dev/ttyACM0"}},
        {"{\"111\":{\"serial_ports\":\"/dev/ttyACM0\"}}", usual},  // not a list: the defaults
        {"{\"112\":{\"serial_ports\":[]}}", usual},
    };
    for (const auto& c : cases) {
        // The unnamed stream is destroyed at the end of this statement, so the text is on disk
        // before the path is set.
        std::ofstream(path) << c.doc;
        MDSetDeviceSettingsFilePath(path.c_str());
        EXPECT_EQ(md::SerialPortList(111, usual), c.ports) << c.doc;
    }
    // The path is reset before the file is removed, so later tests do not look for settings in a
    // file that is gone.
    MDSetDeviceSettingsFilePath(nullptr);
    std::remove(path.c_str());
}

}  // namespace
