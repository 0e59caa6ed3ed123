// The JETI spectroradiometers over their simulated instrument: settings, search, set-up,
// measurements, laser and synchronisation (with the frequency checked before it is sent back).
#include <cstring>
#include <fstream>

#include "CommaLocale.h"
#include "JetiLine.h"
#include "MDSpecbos1211.h"
#include "MDSpectraval1501.h"
#include "instrument_support.h"

namespace {

using drivertest::ClockScope;
using drivertest::PortSettings;
using serialsim::JetiInstrument;
using serialsim::Whole;

// The implementations are built under their own ids 157 and 160 but take their settings from the
// blocks 155 and 158, the ids that the fronts are opened with. The last row shows it: blocks under
// 157 and 160 change nothing.
TEST(Jeti, SettingsFromTheFrontsBlock) {
    const std::string path =
        ::testing::TempDir() + "jeti_settings_" + std::to_string(getpid()) + ".json";
    struct Case {
        const char* doc;
        uint32_t baudrate, timeout;
        int16_t comPort;
        int32_t maxAverage;
    };
    // A setting of the wrong kind leaves the default: the text "2000" keeps the timeout at 1000. A
    // fraction is rounded, so port 2.6 becomes 3, and a negative baud rate is clamped, so -1
    // becomes 0 and not 4294967295.
    const Case cases[] = {
        {"{}", 921600, 1000, -1, -1},
        {"{\"155\":{\"baudrate\":115200,\"timeout\":\"2000\"},\"158\":{\"max_average_count\":5}}",
         115200, 1000, -1, 5},
        {"{\"155\":{\"com_port\":2.6,\"baudrate\":-1},\"158\":{\"com_port\":40000}}", 0, 1000, 3,
         -1},
        {"{\"157\":{\"timeout\":5},\"160\":{\"timeout\":5}}", 921600, 1000, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        // The unnamed stream closes at the end of this statement, so the whole document is written
        // before the path is handed over.
        std::ofstream(path) << c.doc;
        MDSetDeviceSettingsFilePath(path.c_str());
        MDSpecbos1211Implement specbos(157, "specbos 1211");
        MDSpectraval1501Implement spectraval(160, "spectraval 1501");
        EXPECT_EQ(specbos.baudrate, c.baudrate);
        EXPECT_EQ(specbos.timeout, c.timeout);
        EXPECT_EQ(specbos.comPort, c.comPort);
        EXPECT_EQ(specbos.maxAverageCount, -1);  // the specbos has no such setting
        EXPECT_EQ(spectraval.maxAverageCount, c.maxAverage);
    }
    MDSetDeviceSettingsFilePath(nullptr);
    std::remove(path.c_str());

    // A rate that the line lacks is raised to the next one it has: 100000 gives 115200, 1800 gives
    // 2400 and 921601 jumps to 3000000. Zero gives 300.
    const std::pair<uint32_t, unsigned long> speeds[] = {
        {921600, 921600}, {921601, 3000000}, {100000, 115200}, {0, 300}, {1800, 2400}};
    for (const auto& s : speeds)
        EXPECT_EQ(md::JetiLine::SpeedFor(s.first), s.second) << s.first;
}

TEST(Jeti, ReplySplittingOfEachInstrument) {
    using V = std::vector<std::string>;
    // On the specbos a part counts only once its carriage return has come, so a cut reply loses
    // its tail: in the second check the b is dropped while the empty part before it is kept.
    EXPECT_EQ(MDSpecbos1211Implement::getComponents("a\rb\rc\r"), (V{"a", "b", "c"}));
    EXPECT_EQ(MDSpecbos1211Implement::getComponents("a\r\rb"), (V{"a", ""}));
    EXPECT_EQ(MDSpecbos1211Implement::getComponents("no end"), V{});
    // On the spectraval single blanks separate the parts and the line ending is stripped. The last
    // part needs no terminator, so an empty reply gives one empty part, not none.
    EXPECT_EQ(MDSpectraval1501Implement::getComponents("0.3127 0.3290\r\n"),
              (V{"0.3127", "0.3290"}));
    EXPECT_EQ(MDSpectraval1501Implement::getComponents("50.0\r"), V{"50.0"});
    EXPECT_EQ(MDSpectraval1501Implement::getComponents("a  b"), (V{"a", "", "b"}));
    EXPECT_EQ(MDSpectraval1501Implement::getComponents(""), V{""});
}

struct JetiBench {
    explicit JetiBench(bool spectraval) : instrument(spectraval) {
        scope.clock.sims.push_back(&sim);
    }
    ClockScope scope;
    PortSettings settings;
    JetiInstrument instrument;
    // Refers to the instrument above, so it must stay declared after it: members are built in this
    // order and destroyed in reverse.
    serialsim::PtySim sim{instrument};
};

TEST(Jeti, SpecbosSearchSetUpAndMeasurement) {
    JetiBench bench(false);
    JetiInstrument other(true);  // answers with the other instrument's identity
    serialsim::PtySim otherSim(other);
    bench.scope.clock.sims.push_back(&otherSim);
    bench.settings.set(155, {drivertest::MissingPort(), otherSim.path(), bench.sim.path()});
    void* h = nullptr;
    ASSERT_EQ(MDOpen(155, &h), 0u);
    // A wrong identity is asked for again, five times in all, and no other command goes to that
    // instrument.
    EXPECT_EQ(other.commands(), std::vector<std::string>(5, "*IDN?\r"));
    // The full list pins the order of the set-up as well as its content: identity, serial number,
    // then the configuration, with the dark mode queried before it is set.
    EXPECT_EQ(
        bench.instrument.commands(),
        (std::vector<std::string>{"*IDN?\r", "*PARA:SPNUM?\r", "*CONF:EXPO 1\r", "*CONF:CYCMOD 0\r",
                                  "*CONF:AVER 1\r", "*CONF:DARKM?\r", "*CONF:DARKM 1\r"}));
    EXPECT_STREQ(MDGetSerialNumber(h), "12345678");
    EXPECT_STREQ(MDGetName(h), "specbos 1211");
    EXPECT_EQ(MDSetMode(h, 0, 1), 0x80000007u);
    EXPECT_EQ(MDSetMode(h, 0, 0), 0u);

    bench.instrument.clearCommands();
    colour c{};
    ASSERT_EQ(MDMeasureXYZ(h, &c), 0u);
    EXPECT_EQ(bench.instrument.commands(), std::vector<std::string>{"*MEAS:XYZ 0 1\r"});
    EXPECT_DOUBLE_EQ(c.X, 1.5);
    EXPECT_DOUBLE_EQ(c.y, 0.5);
    bench.instrument.X = bench.instrument.Y = bench.instrument.Z = 0;
    // Three zeros are a valid reading, but x and y would divide by their sum. The 0.25 is planted
    // to show that x is not written.
    c.x = 0.25;
    ASSERT_EQ(MDMeasureXYZ(h, &c), 0u);
    EXPECT_EQ(c.Y, 0);
    EXPECT_EQ(c.x, 0.25);  // a zero sum leaves the chromaticity
    // The reply comes in three pieces, 0x06, 0x07 and the data, and here the data lacks its Z
    // line. The 9 planted in X shows that a partial reading stores nothing there.
    bench.instrument.always("*MEAS:XYZ 0 1\r", {{0, "\x06"}, {10, "\x07"}, {10, "X: 1\rY: 2\r"}});
    c.X = 9;
    EXPECT_EQ(MDMeasureXYZ(h, &c), 0x80000000u);
    EXPECT_EQ(c.X, 9);
    // Values that are no readings: the colour keeps what it held.
    for (const char* data : {"X:\rY: 2\rZ: 3\r", "X: nan\rY: 2\rZ: 3\r", "X: 1\rY: -2\rZ: 3\r",
                             "X: 1\rY: 2\rZ: 1e999\r", "X: 1x\rY: 2\rZ: 3\r", "X: 1\rY: 0x2\rZ: 3\r",
                             "X: 1\rY: 2 3\rZ: 3\r", "X: 1e308\rY: 1e308\rZ: 1e308\r"}) {
        SCOPED_TRACE(data);
        // Each row replaces the standing reply. In the last one every value is finite, but the sum
        // of 3e308 exceeds the largest double, about 1.8e308, so the reading is refused as a
        // whole.
        bench.instrument.always("*MEAS:XYZ 0 1\r", {{0, "\x06"}, {10, "\x07"}, {10, data}});
        EXPECT_EQ(MDMeasureXYZ(h, &c), 0x80000000u);
        EXPECT_EQ(c.X, 9);
    }
    MDClose(&h);
}

TEST(Jeti, LaserThroughTheTargetMarker) {
    for (bool spectraval : {false, true}) {
        SCOPED_TRACE(spectraval);
        JetiBench bench(spectraval);
        const MDDeviceID id = spectraval ? 158 : 155;
        bench.settings.set(id, {bench.sim.path()});
        void* h = nullptr;
        int status = 5;
        EXPECT_EQ(MDOpen(id, &h), 0u);
        EXPECT_EQ(MDHasTargetMarker(h), 1);
        // The marker status is inverted against the laser: 0 switches it on, and a lit laser is
        // read back as 0.
        EXPECT_EQ(MDSetTargetMarker(h, 0), 0u);
        EXPECT_TRUE(bench.instrument.laser);
        EXPECT_EQ(MDGetTargetMarker(h, &status), 0u);
        EXPECT_EQ(status, 0);
        // A nonzero status such as 3 switches the laser off, and reading it back gives 1 and not
        // 3, because the answer comes from the instrument.
        EXPECT_EQ(MDSetTargetMarker(h, 3), 0u);
        EXPECT_FALSE(bench.instrument.laser);
        EXPECT_EQ(MDGetTargetMarker(h, &status), 0u);
        EXPECT_EQ(status, 1);
        // An answer without a value fails and reports the laser off.
        bench.instrument.script("*CONTR:LASER?\r", Whole(spectraval ? "on\r" : "LASER 1\r"));
        status = 0;
        EXPECT_EQ(MDGetTargetMarker(h, &status), 0x80000000u);
        EXPECT_EQ(status, 1);
        MDClose(&h);
        EXPECT_EQ(MDGetTargetMarker(h, &status), 0x80000001u);
    }
    // A front that was never opened fails the laser and synchronisation calls, yet closing it
    // succeeds.
    MDSpecbos1211 closed;
    int status = 0;
    EXPECT_EQ(closed.setTargetMarkerStatus(0), 0x80000000u);
    EXPECT_EQ(closed.getTargetMarkerStatus(&status), 0x80000000u);
    EXPECT_FALSE(closed.setSync());
    EXPECT_EQ(closed.doClose(), 0u);
    EXPECT_EQ(closed.calibrate(), 0x80000007u);
}

// The laser state is one whole number in its field (after the TAB up to the carriage return on
// the specbos, the whole reply on the spectraval): 1 is on, another number off, anything else no
// answer, which the front reports as a failure with the laser off.
TEST(Jeti, LaserStateIsOneWholeNumber) {
    // Each row holds the text of the field, the expected result and the marker status, which is 0
    // for on. So "2" is a valid answer that means off, while "1x" is a failure, although both
    // report 1.
    const struct {
        const char* field;
        OxError rc;
        int status;
    } cases[] = {
        {"1", 0, 0},           {"0", 0, 1},           {"2", 0, 1},
        {" 1", 0, 0},          {"1x", 0x80000000u, 1}, {"1 0", 0x80000000u, 1},
        {"0x1", 0x80000000u, 1}, {"1.0", 0x80000000u, 1}, {"99999999999999999999", 0x80000000u, 1},
        {"", 0x80000000u, 1},
    };
    for (bool spectraval : {false, true}) {
        JetiBench bench(spectraval);
        const MDDeviceID id = spectraval ? 158 : 155;
        bench.settings.set(id, {bench.sim.path()});
        void* h = nullptr;
        ASSERT_EQ(MDOpen(id, &h), 0u);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(spectraval ? "spectraval " : "specbos ") + c.field);
            bench.instrument.script(
                "*CONTR:LASER?\r",
                Whole((spectraval ? std::string() : std::string("LASER:\t")) + c.field + "\r"));
            int status = 5;
            EXPECT_EQ(MDGetTargetMarker(h, &status), c.rc);
            EXPECT_EQ(status, c.status);
        }
        if (!spectraval) {
            // The specbos field ends at its carriage return, whatever follows.
            bench.instrument.script("*CONTR:LASER?\r", Whole("LASER:\t1\r0\r"));
            int status = 5;
            EXPECT_EQ(MDGetTargetMarker(h, &status), 0u);
            EXPECT_EQ(status, 0);
        }
        MDClose(&h);
    }
}

TEST(Jeti, SpecbosSynchronisation) {
    struct Case {
        const char* name;
        serialsim::Reply reply;
        bool result;
        std::vector<std::string> after;  // commands after the cycle-time request
    };
    // The measured cycle is multiplied by 1000 and cut to a whole number: 0.0166 gives 16.6 and is
    // sent as 16. A second reply that begins with 0x05 reports no cycle, which is a success that
    // turns the mode off. The rows that fail expect no further command, so the instrument keeps
    // its mode.
    const Case cases[] = {
        {"cycle time",
         {{0, "\x06"}, {300, "CYCTIM value:0.0166\r"}},
         true,
         {"*CONF:CYCMOD 1\r", "*CONF:CYCTIM 16\r"}},
        {"no cycle found", {{0, "\x06"}, {300, "\x05 none\r"}}, true, {"*CONF:CYCMOD 0\r"}},
        {"refused", Whole("\x15\r"), false, {}},
        {"second reply too short", {{0, "\x06"}, {300, "CYCTIM\r"}}, false, {}},
        // A cycle time that is not a positive number switches nothing.
        {"cycle time not a number", {{0, "\x06"}, {300, "CYCTIM value:nan\r"}}, false, {}},
        {"cycle time beyond", {{0, "\x06"}, {300, "CYCTIM value:1e300\r"}}, false, {}},
        {"cycle time negative", {{0, "\x06"}, {300, "CYCTIM value:-0.0166\r"}}, false, {}},
        {"cycle time with a unit", {{0, "\x06"}, {300, "CYCTIM value:0.0166s\r"}}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JetiBench bench(false);
        bench.instrument.always("*CONTR:CYCTIM 200 5000\r", c.reply);
        bench.settings.set(155, {bench.sim.path()});
        void* h = nullptr;
        ASSERT_EQ(MDOpen(155, &h), 0u);
        bench.instrument.clearCommands();
        // The outcome follows the instrument's answer and not the option value: with 0 passed here
        // the first row still ends in CYCMOD 1.
        EXPECT_EQ(MDSetDeviceOptionValue(h, "OPT_SYNCSET", 0), c.result ? 0u : 0x80000000u);
        auto commands = bench.instrument.commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(std::vector<std::string>(commands.begin() + 1, commands.end()), c.after);
        EXPECT_EQ(MDSetDeviceOptionValue(h, "OPT_OTHER", 0), 0x80000007u);
        MDClose(&h);
    }
}

TEST(Jeti, SpectravalSetUpMeasurementAndSynchronisation) {
    JetiBench bench(true);
    bench.settings.set(158, {bench.sim.path()});
    void* h = nullptr;
    ASSERT_EQ(MDOpen(158, &h), 0u);
    EXPECT_EQ(bench.instrument.commands(),
              (std::vector<std::string>{"*IDN?\r", "*PARA:DEVNUM?\r", "*PARA:SYNCMOD 0\r",
                                        "*PARA:AVER 1\r"}));
    EXPECT_STREQ(MDGetSerialNumber(h), "12345678");

    struct Reading {
        const char* photo;
        const char* chroma;
        OxError rc;
        double X, Y, x;
    };
    // X is Y times x over y: 100 * 0.3127 / 0.3290 is about 95.05. With y = 0 that division is
    // impossible, so the call succeeds with the chromaticity and leaves X and Y at -1. A
    // chromaticity of 1.5 is refused although it is a plain number.
    const Reading readings[] = {
        {"100", "0.3127 0.3290", 0, 100 * 0.3127 / 0.3290, 100, 0.3127},
        {"100", "0.3127 0", 0, -1, -1, 0.3127},  // y = 0: the chromaticity only
        {"100", "0.3127", 0x80000000u, -1, -1, -1},
        {"nan", "0.3127 0.3290", 0x80000000u, -1, -1, -1},
        {"-5", "0.3127 0.3290", 0x80000000u, -1, -1, -1},
        {"100", "inf 0.3290", 0x80000000u, -1, -1, -1},
        {"100", "0.3127 1.5", 0x80000000u, -1, -1, -1},
        {"100 cd", "0.3127 0.3290", 0x80000000u, -1, -1, -1},
        {"0x64", "0.3127 0.3290", 0x80000000u, -1, -1, -1},
        {"100", "0.3127x 0.3290", 0x80000000u, -1, -1, -1},
    };
    for (const auto& r : readings) {
        SCOPED_TRACE(r.chroma);
        bench.instrument.photo = r.photo;
        bench.instrument.chroma = r.chroma;
        bench.instrument.clearCommands();
        colour c{};
        c.X = c.Y = c.x = -1;
        EXPECT_EQ(MDMeasureXYZ(h, &c), r.rc);
        EXPECT_NEAR(c.X, r.X, 1e-9);
        EXPECT_EQ(c.Y, r.Y);
        EXPECT_EQ(c.x, r.x);
        // A bad photo value does not cut the exchange short: all three commands go out in every
        // row.
        EXPECT_EQ(
            bench.instrument.commands(),
            (std::vector<std::string>{"*MEAS:REFER 0 1 0\r", "*CALC:PHOTO\r", "*CALC:CHROMXY\r"}));
    }

    // The measured frequency goes back to the instrument only as a plain number.
    struct Sync {
        const char* flicker;
        bool result;
        std::vector<std::string> after;
    };
    // The text before the blank is sent back as it came, 60.0 and not 60. Zero or an empty reply
    // means no flicker and switches the mode off with success. Exponents are refused although 6e1
    // is a number, and a semicolon would otherwise carry a second command into SYNCFREQ.
    const Sync syncs[] = {
        {"60.0 Hz", true, {"*PARA:SYNCMOD 1\r", "*PARA:SYNCFREQ 60.0\r"}},
        {"0", true, {"*PARA:SYNCMOD 0\r"}},
        {"", true, {"*PARA:SYNCMOD 0\r"}},
        {"6e1", false, {}},
        {"60;*PARA:AVER", false, {}},
        {"60..0", false, {}},
    };
    for (const auto& s : syncs) {
        SCOPED_TRACE(s.flicker);
        bench.instrument.flicker = s.flicker;
        bench.instrument.clearCommands();
        EXPECT_EQ(MDSetDeviceOptionValue(h, "OPT_SYNCSET", 1), s.result ? 0u : 0x80000000u);
        const auto commands = bench.instrument.commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands[0], "*MEAS:FLIC\r");
        EXPECT_EQ(std::vector<std::string>(commands.begin() + 1, commands.end()), s.after);
    }
    MDClose(&h);

    // An averaging limit from the settings.
    JetiBench limited(true);
    const std::string path =
        ::testing::TempDir() + "jeti_limit_" + std::to_string(getpid()) + ".json";
    std::ofstream(path) << "{\"158\":{\"max_average_count\":5,\"serial_ports\":[\"" +
                               limited.sim.path() + "\"]}}";
    MDSetDeviceSettingsFilePath(path.c_str());
    ASSERT_EQ(MDOpen(158, &h), 0u);
    // The limit is the last command of the set-up. The first open had no limit in its settings and
    // sent no such command.
    EXPECT_EQ(limited.instrument.commands().back(), "*PARA:MAXAVER 5\r");
    MDClose(&h);
    std::remove(path.c_str());
}

// A program that loads the library may have set a locale with a decimal comma: a flicker of half
// a hertz is still a frequency to synchronise to.
TEST(Jeti, SpectravalSynchronisationUnderADecimalCommaLocale) {
    const hg::testing::CommaLocale comma;
    if (!comma.made())
        GTEST_SKIP() << comma.why();
    JetiBench bench(true);
    bench.settings.set(158, {bench.sim.path()});
    void* h = nullptr;
    ASSERT_EQ(MDOpen(158, &h), 0u);
    // The value is below one on purpose: a reader that obeys the locale stops at the point and
    // gets 0, which would send SYNCMOD 0 and still succeed.
    bench.instrument.flicker = "0.5 Hz";
    bench.instrument.clearCommands();
    EXPECT_EQ(MDSetDeviceOptionValue(h, "OPT_SYNCSET", 1), 0u);
    EXPECT_EQ(bench.instrument.commands(),
              (std::vector<std::string>{"*MEAS:FLIC\r", "*PARA:SYNCMOD 1\r", "*PARA:SYNCFREQ 0.5\r"}));
    MDClose(&h);
}

TEST(Jeti, FailedOpensKeepNoImplementationAndNoPort) {
    struct Case {
        const char* name;
        const char* command;
        serialsim::Reply reply;
    };
    // Each row breaks the open at a chosen command, the serial number or the later set-up. The
    // identity is answered as usual, so the port is already open when the failure comes.
    const Case cases[] = {
        {"serial number too short", "*PARA:SPNUM?\r", Whole("Spectrometer no\r")},
        {"set-up refused", "*CONF:AVER 1\r", serialsim::Silence()},
        {"reply longer than the buffer", "*PARA:SPNUM?\r", Whole(std::string(400, 'n') + "\r")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JetiBench bench(false);
        bench.instrument.always(c.command, c.reply);
        bench.settings.set(155, {bench.sim.path()});
        MDSpecbos1211 front;
        // Counted after the bench has opened its own descriptors, so a difference can only come
        // from the open under test.
        const int before = drivertest::OpenDescriptors();
        EXPECT_EQ(front.open(0), 0x80000000u);
        EXPECT_EQ(front.currentImplementation(), nullptr);
        EXPECT_EQ(drivertest::OpenDescriptors(), before);
        EXPECT_EQ(front.getName(), "specbos 1211");
    }
}

}  // namespace
