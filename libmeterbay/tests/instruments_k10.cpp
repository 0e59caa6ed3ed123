// The K-10 over its simulated instrument: packed numbers, identification, the calibration file
// list and table selection, retries, error statuses and the clean-up of failed opens.
#include <cmath>
#include <cstring>
#include <vector>

#include "MDK10.h"
#include "instrument_support.h"

namespace {

using drivertest::ClockScope;
using drivertest::PortSettings;
using serialsim::K10Instrument;
using serialsim::Whole;

// A number is three bytes: a fraction in the first two, scaled by 1/32768, and an exponent of two
// in the third. So 0x60 0x00 0x08 is 0.75 * 256 = 192. The exponent is signed, 0xFF being -1,
// except that 0x80 counts as +128 and gives 0.5 * 2^128.
TEST(K10, PackedNumbers) {
    const struct {
        unsigned char bytes[3];
        double value;
    } cases[] = {
        {{0x40, 0x00, 0x01}, 1.0},
        {{0xC0, 0x00, 0x01}, -1.0},
        {{0x40, 0x00, 0x00}, 0.5},
        {{0x60, 0x00, 0x08}, 192.0},
        {{0x40, 0x00, 0xFF}, 0.25},
        {{0x00, 0x00, 0x00}, 0.0},
        {{0x7F, 0xFF, 0x00}, 0.999969482421875},
        {{0x40, 0x00, 0x80}, std::ldexp(1.0, 127)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MDK10Implement::unpackFloat(c.bytes), c.value) << c.value;
        // The simulator's own encoder agrees.
        const std::string packed = K10Instrument::Pack(c.value);
        EXPECT_EQ(
            MDK10Implement::unpackFloat(reinterpret_cast<const unsigned char*>(packed.data())),
            c.value);
    }
    // The seventh byte begins a number that never completes and is dropped.
    const unsigned char six[7] = {0x40, 0, 1, 0x40, 0, 2, 9};
    EXPECT_EQ(MDK10Implement::getDoubleData(six, 7), (std::vector<double>{1.0, 2.0}));
}

struct K10Bench {
    K10Bench() {
        instrument.slotNames[5] = "Panel five";
        // Not symmetric: applied by rows, the raw reading 1, 2, 3 becomes 3, 1, 3.5; applied
        // by columns it would become 2, 1.5, 3.5.
        const double five[9] = {2, 0.5, 0, 0, 0.5, 0, 0, 0.25, 1};
        memcpy(instrument.matrices[5], five, sizeof five);
        scope.clock.sims.push_back(&sim);
    }
    ClockScope scope;
    PortSettings settings;
    K10Instrument instrument;
    serialsim::PtySim sim{instrument};
};

TEST(K10, OpenListsTheFilesAndMeasures) {
    K10Bench bench;
    serialsim::CrInstrument silentOne;  // opens, but never answers "P0"
    silentOne.always("P0\r", serialsim::Silence());
    serialsim::PtySim silent(silentOne);
    bench.scope.clock.sims.push_back(&silent);
    bench.settings.set(108, {drivertest::MissingPort(), silent.path(), bench.sim.path()});
    void* h = nullptr;
    ASSERT_EQ(MDOpen(108, &h), 0u);
    EXPECT_EQ(silentOne.commands(), std::vector<std::string>(3, "P0\r"));  // three attempts
    // D7 brings the file names during the open. No matrix is read until a table is chosen, so the
    // first measurement gives the raw 1, 2, 3.
    EXPECT_EQ(bench.instrument.commands(), (std::vector<std::string>{"P0\r", "D7\r"}));
    EXPECT_STREQ(MDGetName(h), "K-10-A");
    EXPECT_STREQ(MDGetSerialNumber(h), "1234567");
    EXPECT_EQ(MDGetExCorrectionCount(h), 94u);

    colour c{};
    ASSERT_EQ(MDMeasureXYZ(h, &c), 0u);
    EXPECT_DOUBLE_EQ(c.X, 1);
    EXPECT_DOUBLE_EQ(c.Y, 2);
    EXPECT_DOUBLE_EQ(c.Z, 3);
    EXPECT_DOUBLE_EQ(c.x, 1.0 / 6);

    unsigned size = 0;
    EXPECT_EQ(MDGetExCorrectionName(h, 0, nullptr, &size), 0u);
    EXPECT_EQ(size, 17u);
    char name[32] = {};
    size = sizeof name;
    EXPECT_EQ(MDGetExCorrectionName(h, 5, name, &size), 0u);
    EXPECT_STREQ(name, "Panel five");
    EXPECT_EQ(MDGetExCorrectionName(h, 6, name, &size), 0u);
    EXPECT_STREQ(name, "Blank");
    // "Panel five" needs 11 bytes with its terminator, so 5 is refused. Index 94 fails with
    // another code, since 94 files run from 0 to 93.
    size = 5;
    EXPECT_EQ(MDGetExCorrectionName(h, 5, name, &size), 0x80000003u);
    EXPECT_EQ(MDGetExCorrectionName(h, 94, name, &size), 0x80000001u);
    MDClose(&h);
    EXPECT_EQ(MDK10::Inst().implementation(), nullptr);
}

TEST(K10, TableSelection) {
    K10Bench bench;
    bench.settings.set(108, {bench.sim.path()});
    MDK10 k10;
    EXPECT_EQ(k10.SetCorrectionTableIndex(5), 0x80000000u);  // closed
    ASSERT_EQ(k10.open(0), 0u);
    // The rows build on each other and must keep their order. Choosing file 0 returns to raw
    // readings without traffic and forgets the loaded file, so the next 5 is read again. A failed
    // read of 6 and the out-of-range 94 leave the matrix of file 5 in force.
    const struct {
        unsigned index;
        OxError rc;
        bool traffic;
        double X, Y, Z;  // the corrected reading
    } cases[] = {
        {5, 0, true, 3, 1, 3.5},
        {5, 0, false, 3, 1, 3.5},  // the current file again: nothing is read
        {0, 0, false, 1, 2, 3},
        {5, 0, true, 3, 1, 3.5},            // read a second time
        {6, 0x80000000u, true, 3, 1, 3.5},  // an erased slot keeps the matrix
        {94, 0x80000001u, false, 3, 1, 3.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        bench.instrument.clearCommands();
        const double before = bench.scope.clock.slept;
        EXPECT_EQ(k10.SetCorrectionTableIndex(c.index), c.rc);
        const auto commands = bench.instrument.commands();
        if (c.traffic) {
            ASSERT_EQ(commands.size(), 2u);
            EXPECT_EQ(commands[0], "D1\r");
            // The file number travels as one raw byte and not as digits: 5 is the byte 0x05
            // followed by a carriage return.
            EXPECT_EQ(commands[1], std::string({static_cast<char>(c.index), '\r'}));
        } else {
            EXPECT_TRUE(commands.empty());
            // Exact equality is meant: the call must not even wait when it has nothing to read.
            EXPECT_EQ(bench.scope.clock.slept, before);
        }
        colour col{};
        ASSERT_EQ(k10.measureXYZ(&col), 0u);
        EXPECT_DOUBLE_EQ(col.X, c.X);
        EXPECT_DOUBLE_EQ(col.Y, c.Y);
        EXPECT_DOUBLE_EQ(col.Z, c.Z);
    }
    k10.close();
}

TEST(K10, RepliesInPiecesErrorStatusesAndRetries) {
    K10Bench bench;
    bench.settings.set(108, {bench.sim.path()});
    MDK10 k10;
    ASSERT_EQ(k10.open(0), 0u);
    // The driver halves what is sent, so the packed 2, 4, 6 read as 1, 2, 3. The cuts at bytes 4
    // and 9 fall inside the first and third numbers, so no piece holds a complete reply.
    const std::string good =
        "N5" + K10Instrument::Pack(2) + K10Instrument::Pack(4) + K10Instrument::Pack(6) + "<0>";
    // A reply in pieces is gathered until its status.
    bench.instrument.script(
        "N5\r", {{0, good.substr(0, 4)}, {300, good.substr(4, 5)}, {300, good.substr(9)}});
    colour c{};
    EXPECT_EQ(k10.measureXYZ(&c), 0u);
    EXPECT_DOUBLE_EQ(c.Z, 3);

    // Two failed readings (three error statuses each) and a good one: two half-second waits.
    bench.instrument.clearCommands();
    for (int i = 0; i < 6; ++i)
        bench.instrument.script("N5\r", Whole("N5<1>"));
    const double before = bench.scope.clock.slept;
    EXPECT_EQ(k10.measureXYZ(&c), 0u);
    EXPECT_EQ(bench.instrument.commands().size(), 7u);
    EXPECT_GE(bench.scope.clock.slept - before, 1000.0);
    EXPECT_LT(bench.scope.clock.slept - before, 1500.0);  // error statuses end at once

    // Nine error statuses use up three readings of three attempts each, after which the call gives
    // up and X keeps its 42.
    for (int i = 0; i < 9; ++i)
        bench.instrument.script("N5\r", Whole("N5<1>"));
    c.X = 42;
    EXPECT_EQ(k10.measureXYZ(&c), 0x80000000u);
    EXPECT_EQ(c.X, 42);
    k10.close();
}

TEST(K10, FailedOpensKeepNoPortAndNoImplementation) {
    // The first row fails at identification, the second later, when D7 answers with a nonzero
    // status; both must undo the open.
    const struct {
        const char* name;
        const char* command;
        serialsim::Reply reply;
    } cases[] = {
        {"identification too short", "P0\r", Whole("P0K-1<0>")},
        {"file list fails", "D7\r", Whole("<3>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        K10Bench bench;
        bench.instrument.always(c.command, c.reply);
        bench.settings.set(108, {bench.sim.path()});
        MDK10 k10;
        // The bench's own descriptors are already open here, so the comparison sees only those of
        // the open.
        const int before = drivertest::OpenDescriptors();
        EXPECT_EQ(k10.open(0), 0x80000000u);
        EXPECT_EQ(k10.implementation(), nullptr);
        EXPECT_EQ(drivertest::OpenDescriptors(), before);
    }
    // Mode 1 is refused; the front without an implementation answers its fixed values.
    MDK10 k10;
    EXPECT_EQ(k10.GetCorrectionTableCount(), 94u);
    EXPECT_EQ(k10.calibrate(), 0x80000000u);
    colour c{};
    EXPECT_EQ(k10.doMeasureXYZ(&c), 0x80000000u);
}

TEST(K10, AFullCalibrationFileIsReadAsBytes) {
    K10Bench bench;
    bench.settings.set(108, {bench.sim.path()});
    MDK10 k10;
    ASSERT_EQ(k10.open(0), 0u);
    // 131 bytes without a zero byte fill the caller's buffer to its end.
    std::string file(101, 'z');
    // Indexes 0, 4 and 8 are the diagonal, so the matrix is 3 times the identity. Its 27 bytes
    // after the 101 make 128, and the status adds 3.
    for (int i = 0; i < 9; ++i)
        file += K10Instrument::Pack(i % 4 == 0 ? 3.0 : 0.0);
    for (char& ch : file)
        if (ch == 0)
            ch = 1;  // tiny numbers instead of zeros, so no terminator is left anywhere
    // The braces make a string of two characters, the byte 7 and a carriage return, not seven
    // carriage returns.
    bench.instrument.script(std::string{7, '\r'}, Whole(file + "<0>"));
    EXPECT_EQ(k10.SetCorrectionTableIndex(7), 0u);
    // Turning the zero byte of a packed 3.0 into 1 adds 4/32768, about 0.00012, which the
    // tolerance absorbs.
    EXPECT_NEAR(k10.implementation()->matrix()[0], 3.0, 1e-3);
    k10.close();
}

}  // namespace
