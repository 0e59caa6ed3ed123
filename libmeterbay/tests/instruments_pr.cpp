// The PR-655 and PR-680 over their simulated instrument: remote-mode open per model, XYZ and
// spectral measurements with their observer selection, the spectrum's size and the close.
#include <vector>

#include "MDPR655.h"
#include "instrument_support.h"

namespace {

using drivertest::ClockScope;
using drivertest::PortSettings;
using serialsim::Whole;

// The members are built in the order declared, so the instrument must stand before the simulator
// that is constructed from it. The constructor's body runs after all of them, which is why it can
// already hand out the simulator's path.
struct PrBench {
    explicit PrBench(const char* model) {
        instrument.model = model;
        scope.clock.sims.push_back(&sim);
        settings.set(107, {sim.path()});
    }
    ClockScope scope;
    PortSettings settings;
    serialsim::PrInstrument instrument;
    serialsim::PtySim sim{instrument};
};

// Each model gets a fresh bench and a fresh driver, so the name and sample grid expected before
// the open are the driver's defaults and not left over from the previous case.
TEST(PR655, OpenPerModelAndClose) {
    struct Case {
        const char* model;
        const char* name;  // the driver's name afterwards
        std::vector<std::string> commands;
        // The count follows from the step over 380 to 780 nm with both ends included: 400 / 4 + 1
        // = 101, and 400 / 2 + 1 = 201.
        unsigned long step, count;
    };
    const Case cases[] = {
        {"PR-655", "PR-655", {"Q", "PHOTO", "D110\r", "D111\r", "SS1\r"}, 4, 101},
        {"PR-680", "PR-680", {"Q", "PHOTO", "D110\r", "D111\r", "SI1\r", "SS1\r"}, 2, 201},
        // A model text without "PR-" keeps the name: a 2 nm model without "SI1".
        {"SPECTRA", "PR655", {"Q", "PHOTO", "D110\r", "D111\r", "SS1\r"}, 2, 201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        PrBench bench(c.model);
        MDPR655 pr;
        unsigned long first = 0, last = 0, step = 0, count = 0;
        pr.getSpectralRadianceFixedData(&first, &last, &step, &count);
        EXPECT_EQ(step, 2u);  // before any open
        EXPECT_EQ(count, 201u);
        ASSERT_EQ(pr.open(0), 0u);
        EXPECT_EQ(bench.instrument.commands(), c.commands);
        EXPECT_EQ(pr.getName(), c.name);
        EXPECT_EQ(pr.getSerial(), "65512345");
        // The four values are fetched in two halves with null for the others, so a caller may ask
        // for just what it needs.
        EXPECT_EQ(pr.getSpectralRadianceFixedData(&first, &last, nullptr, nullptr), 0u);
        pr.getSpectralRadianceFixedData(nullptr, nullptr, &step, &count);
        EXPECT_EQ(first, 380u);
        EXPECT_EQ(last, 780u);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(count, c.count);
        // Drops the bytes of the open, so the comparison below sees only what the close sends.
        bench.sim.clearReceived();
        EXPECT_EQ(pr.close(), 0u);
        EXPECT_EQ(bench.sim.received(), "Q");  // leaves remote mode
    }
}

// Breaks one step of the open at a time: no reply, a negative status, and text that is no number.
// Each must fail the whole open.
TEST(PR655, OpenFailsOnAMissingOrBadReply) {
    const struct {
        const char* command;
        serialsim::Reply reply;
    } cases[] = {
        {"D110\r", serialsim::Silence()},
        {"D111\r", Whole("-0001\r\n")},
        {"SS1\r", Whole("garbage\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The PR-680 has the longest open sequence, so the SS1 case also passes through SI1 before
        // it fails.
        PrBench bench("PR-680");
        bench.instrument.always(c.command, c.reply);
        MDPR655 pr;
        // The open must stop at the first bad reply. With D110 silent, for example, D110 is still
        // the last command recorded, and D111 is not sent.
        EXPECT_EQ(pr.open(0), 0x80000000u);
        // The port was closed after leaving remote mode was attempted.
        EXPECT_EQ(bench.instrument.commands().back(), c.command);
    }
}

// Observer 0 must select SO2 and observer 1 SO10, with a C before and after the selection and
// ahead of the measurement itself.
TEST(PR655, XYZWithTheObserversSelection) {
    for (MDObserverKey observer : {0, 1}) {
        PrBench bench("PR-655");
        void* h = nullptr;
        ASSERT_EQ(MDOpen(107, &h), 0u);
        EXPECT_EQ(MDSetMode(h, 0, observer), 0u);
        bench.instrument.clearCommands();
        colour c{};
        ASSERT_EQ(MDMeasureXYZ(h, &c), 0u);
        EXPECT_EQ(bench.instrument.commands(),
                  (std::vector<std::string>{"C\r", observer ? "SO10\r" : "SO2\r", "C\r", "M2\r"}));
        EXPECT_DOUBLE_EQ(c.X, 41.24);
        EXPECT_DOUBLE_EQ(c.Z, 1.93);
        // The chromaticity is computed from the reading: 21.26 / 64.43, about 0.330.
        EXPECT_NEAR(c.y, 21.26 / (41.24 + 21.26 + 1.93), 1e-12);
        // Only the second argument differs in kind from the accepted call above: mode 1 is
        // refused, while mode 0 took both observers.
        EXPECT_EQ(MDSetMode(h, 1, 0), 0x80000007u);
        MDClose(&h);
    }
    // No answer to the error clearing: the measurement fails.
    PrBench bench("PR-655");
    MDPR655 pr;
    ASSERT_EQ(pr.open(0), 0u);
    // Set after the open, which sends no C, so the failure can come only from the measurement.
    bench.instrument.always("C\r", serialsim::Silence());
    colour c{};
    EXPECT_EQ(pr.measureXYZ(&c), 0x80000000u);
    // This text has one field fewer than the complete one below and is refused as a bad reply. The
    // complete text with a null result gets the argument error instead.
    EXPECT_EQ(pr.parseMeasurementData("0000,0,1,2\r\n", &c), 0x80000000u);
    EXPECT_EQ(pr.parseMeasurementData("0000,0,1,2,3\r\n", nullptr), 0x80000001u);
}

// The caller's array has no size parameter, so the driver must stop at the count it reported
// itself. The second half feeds the parser directly with too many, malformed and no samples.
TEST(PR655, SpectrumFillsExactlyTheModelsSamples) {
    for (const char* model : {"PR-655", "PR-680"}) {
        SCOPED_TRACE(model);
        PrBench bench(model);
        void* h = nullptr;
        ASSERT_EQ(MDOpen(107, &h), 0u);
        unsigned long count = 0;
        MDSpectralRadianceFixedData(h, nullptr, nullptr, nullptr, &count);
        // Exactly the model's count on the heap, so a sample too many is caught.
        std::vector<MDSpectralRadianceData> samples(count);
        // No mode is set on this handle, and the measurement is expected to select SO2.
        bench.instrument.clearCommands();
        ASSERT_EQ(MDMeasureSpectralRadiance(h, samples.data()), 0u);
        EXPECT_EQ(bench.instrument.commands(),
                  (std::vector<std::string>{"C\r", "SO2\r", "C\r", "M5\r"}));
        EXPECT_DOUBLE_EQ(samples.front().wavelength, 380);
        // The last sample shows that count and step agree: 380 + 100 x 4 and 380 + 200 x 2 both
        // give 780.
        EXPECT_DOUBLE_EQ(samples.back().wavelength, 780);
        EXPECT_NEAR(samples.back().radiance, serialsim::PrInstrument::radiance(780), 1e-6);
        MDClose(&h);
    }

    MDPR655 pr;  // a 201-sample model until an open says otherwise
    std::vector<MDSpectralRadianceData> samples(201);
    std::string many = "0000,0\r\n";
    // Writes 260 lines, 380 to 639 nm in steps of 1, which is 59 more than the array holds.
    for (int i = 0; i < 260; ++i)
        many += std::to_string(380 + i) + ",1.0\r\n";
    EXPECT_EQ(pr.parseSpectralData(many.c_str(), samples.data()), 0u);  // the rest is not written
    // Index 200 holds 380 + 200 = 580, so wavelengths are taken from the text. Derived from the
    // model's 2 nm step it would be 780.
    EXPECT_DOUBLE_EQ(samples[200].wavelength, 580);
    // A sample line with no value after its comma fails the parse, and so does the next one, which
    // has no comma. A status line with no samples after it is accepted.
    EXPECT_EQ(pr.parseSpectralData("0000\r\n380,\r\n", samples.data()), 0x80000000u);
    EXPECT_EQ(pr.parseSpectralData("0000\r\n380 1.0\r\n", samples.data()), 0x80000000u);
    EXPECT_EQ(pr.parseSpectralData("0000\r\n", samples.data()), 0u);
}

}  // namespace
