// The JETI spectroradiometers over the D2XX stand-in, whose converters lead to the same
// simulated instruments (on their own threads): converter choice, open, measurements, dark
// measurement, laser and synchronisation, and a list longer than the driver looks at.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>

#include "MDSpecbos1211ImpFTD2XX.h"
#include "MDSpectraval1501ImpFTD2XX.h"
#include "instrument_support.h"

namespace {

using serialsim::JetiInstrument;
using serialsim::Whole;

const std::string kDir = std::string(METERSTUBS_DIR) + "/full";

template <typename Fn>
Fn standin(const char* name) {
    void* library = dlopen((kDir + "/libftd2xx.so").c_str(), RTLD_LAZY);
    return library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

class Ftdi : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(kDir.c_str()), 0u);
        reset = standin<void (*)()>("standin_ftd2xx_reset");
        // A fatal failure here ends SetUp and skips the test body, so the null hooks are not
        // called.
        ASSERT_NE(reset, nullptr);
        add = standin<void (*)(const char*, const char*)>("standin_ftd2xx_add");
        fail = standin<void (*)(const char*, uint32_t)>("standin_ftd2xx_fail");
        calls = standin<const char* (*)()>("standin_ftd2xx_calls");
        openHandles = standin<int (*)()>("standin_ftd2xx_open_handles");
        reset();
        // Short converter time-outs keep the waits of unanswered reads small.
        std::ofstream(settings_)
            << "{\"155\":{\"timeout\":40},\"158\":{\"timeout\":40,\"max_average_count\":5}}";
        // The temporary stream above is destroyed at the end of its statement, so the file is
        // complete before its path is handed over.
        MDSetDeviceSettingsFilePath(settings_.c_str());
        // Set before the simulators start, as they answer on their own threads from then on.
        specbos.measureMs = spectraval.measureMs = 150;
        specbos.syncMs = spectraval.syncMs = 100;
        specbosSim.start();
        spectravalSim.start();
    }
    void TearDown() override {
        specbosSim.stop();
        spectravalSim.stop();
        // The path is withdrawn before the file is deleted, so the next test does not start with
        // the name of a missing file.
        MDSetDeviceSettingsFilePath(nullptr);
        std::remove(settings_.c_str());
    }
    // Counts matches in the log since the last reset. It searches for text, not whole names:
    // "FT_Open" would also count each "FT_OpenEx".
    int count(const std::string& name) const {
        const std::string all = calls();
        int n = 0;
        for (size_t p = all.find(name); p != std::string::npos; p = all.find(name, p + 1))
            ++n;
        return n;
    }

    void (*reset)() = nullptr;
    void (*add)(const char*, const char*) = nullptr;
    void (*fail)(const char*, uint32_t) = nullptr;
    const char* (*calls)() = nullptr;
    int (*openHandles)() = nullptr;
    drivertest::ClockScope scope;  // the drivers' own pauses on the virtual clock
    JetiInstrument specbos{false};
    JetiInstrument spectraval{true};
    // Declared after the instruments: members are destroyed in reverse order, so each simulator
    // goes before the instrument it was given.
    serialsim::PtySim specbosSim{specbos};
    serialsim::PtySim spectravalSim{spectraval};
    // The process id keeps test processes that run at the same time from overwriting each other's
    // settings.
    std::string settings_ =
        ::testing::TempDir() + "ftdi_settings_" + std::to_string(getpid()) + ".json";
};

TEST_F(Ftdi, SpecbosOpensOnItsConverterMeasuresAndCalibrates) {
    add("FT230X Basic UART", spectravalSim.path().c_str());  // not a specbos converter
    add("FT232R USB UART", specbosSim.path().c_str());
    MDSpecbos1211ImpFTD2XX imp(157, "specbos 1211");
    ASSERT_EQ(imp.open(0), 0u);
    // One open and no command at the spectraval: the first converter was passed over by its
    // description, without being opened and asked.
    EXPECT_EQ(count("FT_OpenEx"), 1);
    EXPECT_TRUE(spectraval.commands().empty());
    // The whole exchange of an open, in order. The purge check in ConverterChoiceAndFailures
    // counts on these seven writes.
    EXPECT_EQ(
        specbos.commands(),
        (std::vector<std::string>{"*IDN?\r", "*PARA:SPNUM?\r", "*CONF:EXPO 1\r", "*CONF:CYCMOD 0\r",
                                  "*CONF:AVER 1\r", "*CONF:DARKM?\r", "*CONF:DARKM 1\r"}));
    EXPECT_EQ(imp.getSerial(), "12345678");
    EXPECT_EQ(imp.timeout, 40u);

    colour c{};
    ASSERT_EQ(imp.measureXYZ(&c), 0u);
    EXPECT_DOUBLE_EQ(c.X, 1.5);
    EXPECT_DOUBLE_EQ(c.x, 0.3);
    EXPECT_EQ(imp.calibrate(), 0u);
    EXPECT_EQ(specbos.commands().back(), "*MEAS:COMPDARK\r");

    // A byte other than ACK after the start command: nothing more is sent.
    specbos.script("*MEAS:XYZ 0 1\r", Whole("\x15"));
    specbos.clearCommands();
    EXPECT_EQ(imp.measureXYZ(&c), 0x80000000u);
    EXPECT_EQ(specbos.commands().size(), 1u);
    EXPECT_EQ(imp.close(), 0u);
    EXPECT_EQ(openHandles(), 0);
}

// Both drivers are open at once, each on the converter whose description it accepts. The initial
// state is set in the simulator itself, so the driver has to ask for it.
TEST_F(Ftdi, LaserIsSwitchedOnlyFromTheOtherState) {
    add("FT232R USB UART", specbosSim.path().c_str());
    add("FT231X USB UART", spectravalSim.path().c_str());
    MDSpecbos1211ImpFTD2XX a(157, "specbos 1211");
    MDSpectraval1501ImpFTD2XX b(160, "spectraval 1501");
    ASSERT_EQ(a.open(0), 0u);
    ASSERT_EQ(b.open(0), 0u);
    // The 5 is max_average_count from the settings file.
    EXPECT_EQ(spectraval.commands().back(), "*PARA:MAXAVER 5\r");
    EXPECT_EQ(b.calibrate(), 0x80000007u);
    for (MDJetiImplement* imp : std::initializer_list<MDJetiImplement*>{&a, &b}) {
        JetiInstrument& sim = imp == &a ? specbos : spectraval;
        SCOPED_TRACE(imp->getName());
        sim.laser = false;
        EXPECT_FALSE(imp->setLaser(false));  // already off: nothing is switched
        // The state query is still the last command, which shows that no switching command
        // followed it.
        EXPECT_EQ(sim.commands().back(), "*CONTR:LASER?\r");
        EXPECT_TRUE(imp->setLaser(true));
        EXPECT_TRUE(sim.laser);
        bool on = false;
        EXPECT_TRUE(imp->getLaser(&on));
        EXPECT_TRUE(on);
        EXPECT_FALSE(imp->getLaser(nullptr));
    }
}

TEST_F(Ftdi, Synchronisation) {
    add("FT232R USB UART", specbosSim.path().c_str());
    add("FT231X USB UART", spectravalSim.path().c_str());
    MDSpecbos1211ImpFTD2XX a(157, "specbos 1211");
    MDSpectraval1501ImpFTD2XX b(160, "spectraval 1501");
    ASSERT_EQ(a.open(0), 0u);
    ASSERT_EQ(b.open(0), 0u);
    // Takes the last n commands, or all of them if there are fewer: with n = 2 and one command it
    // returns that one instead of stepping before the start.
    const auto tail = [](JetiInstrument& sim, size_t n) {
        const auto all = sim.commands();
        return std::vector<std::string>(all.end() - static_cast<long>(std::min(n, all.size())),
                                        all.end());
    };
    EXPECT_TRUE(a.setSync());
    EXPECT_EQ(tail(specbos, 2),
              (std::vector<std::string>{"*CONF:CYCMOD 1\r", "*CONF:CYCTIM 16\r"}));

    // A flicker reply and what may follow from it. "60.0 Hz" loses its unit and is sent on as
    // 60.0, "0" switches synchronisation off and still succeeds, and a reply with other text
    // behind the number is refused without any of it being sent back.
    const struct {
        const char* flicker;
        bool result;
        std::vector<std::string> after;
    } cases[] = {
        {"60.0 Hz", true, {"*PARA:SYNCMOD 1\r", "*PARA:SYNCFREQ 60.0\r"}},
        {"0", true, {"*PARA:SYNCMOD 0\r"}},
        {"60;*RST", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flicker);
        spectraval.flicker = c.flicker;
        spectraval.clearCommands();
        EXPECT_EQ(b.setSync(), c.result);
        const auto commands = spectraval.commands();
        ASSERT_FALSE(commands.empty());
        // The first command is left out of the comparison. The check for an empty list must come
        // first, since begin() + 1 needs at least one element.
        EXPECT_EQ(std::vector<std::string>(commands.begin() + 1, commands.end()), c.after);
    }
    colour c{};
    ASSERT_EQ(b.measureXYZ(&c), 0u);
    EXPECT_DOUBLE_EQ(c.Y, 100);
    // X follows from Y and the chromaticity as Y * x / y, here about 95.05. The reading also shows
    // that the refused flicker reply left the driver usable.
    EXPECT_NEAR(c.X, 100 * 0.3127 / 0.3290, 1e-9);
}

TEST_F(Ftdi, ConverterChoiceAndFailures) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>>
            converters;  // description, "s" specbos / "v" spectraval
        const char* failing;
        OxError rc;
        int opened;  // FT_OpenEx calls
    };
    // The search goes on after a failed FT_OpenEx, so two converters give two attempts. It ends at
    // the first one that opens: a spectraval behind a matching description fails the open although
    // a specbos comes next.
    const Case cases[] = {
        {"nothing attached", {}, nullptr, 0x80000000u, 0},
        {"another instrument first",
         {{"FT232R USB UART", "v"}, {"FT232R USB UART", "s"}},
         nullptr,
         0x80000000u,
         1},
        {"open fails, the next one is tried",
         {{"FT232R USB UART", "s"}, {"FT232R USB UART", "s"}},
         "FT_OpenEx",
         0x80000000u,
         2},
        {"settings fail", {{"FT232R USB UART", "s"}}, "FT_SetTimeouts", 0x80000000u, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        for (const auto& conv : c.converters)
            add(conv.first.c_str(),
                (conv.second == "s" ? specbosSim : spectravalSim).path().c_str());
        if (c.failing)
            fail(c.failing, 4);
        MDSpecbos1211ImpFTD2XX imp(157, "specbos 1211");
        EXPECT_EQ(imp.open(0), c.rc);
        EXPECT_EQ(count("FT_OpenEx"), c.opened);
        // The test has not called close(), so a failed open must have released its own handle.
        EXPECT_EQ(openHandles(), 0);
        if (c.failing && std::string(c.failing) == "FT_OpenEx") {
            EXPECT_EQ(imp.errorText, "error : FT_OpenEx");
        }
    }
    // Twelve converters: only the first ten are looked at, and the list is not overrun.
    reset();
    // Eleven entries with another description push the matching one to twelfth place, out of
    // reach, so not even one open is attempted.
    for (int i = 0; i < 11; ++i)
        add("FT4232H", "/nonexistent");
    add("FT232R USB UART", specbosSim.path().c_str());
    MDSpecbos1211ImpFTD2XX imp(157, "specbos 1211");
    EXPECT_EQ(imp.open(0), 0x80000000u);
    EXPECT_EQ(count("FT_OpenEx"), 0);

    // A serial-number reply longer than the read: the read stops one byte short of the buffer,
    // which stays a terminated text.
    reset();
    add("FT232R USB UART", specbosSim.path().c_str());
    specbos.script("*PARA:SPNUM?\r", Whole("Spectrometer number: " + std::string(300, '7') + "\r"));
    ASSERT_EQ(imp.open(0), 0u);
    // Of the 255 characters read, the prefix takes 21 and one more is dropped, which leaves 233
    // sevens.
    EXPECT_EQ(imp.getSerial(), std::string(255 - 22, '7'));
    imp.close();

    // A failed purge sends nothing; a close without a device calls nothing.
    reset();
    add("FT232R USB UART", specbosSim.path().c_str());
    ASSERT_EQ(imp.open(0), 0u);
    specbos.clearCommands();
    // Scripted after the open, whose own commands must still get through.
    fail("FT_Purge", 4);
    colour col{};
    EXPECT_EQ(imp.measureXYZ(&col), 0x80000000u);
    EXPECT_EQ(imp.errorText, "error : measure(write)");
    EXPECT_EQ(count("FT_Write"), 7);  // the open's commands only
    imp.close();
    // Empties the log after the real close, so a call made by doClose() would show.
    reset();
    EXPECT_EQ(imp.doClose(), 0u);
    EXPECT_STREQ(calls(), "");
}

}  // namespace
