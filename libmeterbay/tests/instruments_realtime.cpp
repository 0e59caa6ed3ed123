// One test per line kind on the real clock, with the simulated instrument on its own thread:
// the timing rules themselves are the behaviour here.
#include <chrono>

#include "JetiLine.h"
#include "MDCR250.h"
#include "MDK10.h"
#include "MDPM5639.h"
#include "MDSpecbos1211ImpVCP.h"
#include "SerialLine.h"
#include "instrument_support.h"

namespace {

using serialsim::Whole;

// Keeps fractions of a millisecond, so the bounds below are not compared with a truncated value.
// The steady clock is unaffected by changes to the system time.
double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The reply is split by a gap of 400 ms. The first read must return the part before the gap, and
// the second must find the remainder intact.
TEST(RealTimeLines, PacedLineReadEndsAtTheFirstPauseOfAPoll) {
    serialsim::CrInstrument instrument;
    instrument.always("X\r", {{0, "OK:0:X:"}, {400, "late\r\n"}});
    serialsim::PtySim sim(instrument);
    sim.start();
    MDCR250 cr;
    // The line is given a pointer to the driver, so the driver is declared first and outlives it.
    md::PacedLine line(&cr, "MDCRImplement", true);
    ASSERT_EQ(line.open(sim.path()), 0u);
    // Taken before the send, so the send's own pacing can be measured and then subtracted from the
    // time of the read.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(line.send("X\r", 2));
    const double sent = msSince(start);
    EXPECT_GE(sent, 250.0);  // 50 ms + 2 x 100 ms
    char buffer[64] = {};
    ASSERT_TRUE(line.receive(buffer, sizeof buffer, 3000, 1));
    EXPECT_STREQ(buffer, "OK:0:X:");  // the rest came after a pause
    // Far below the 3000 passed to the read, so it was the pause that ended it and not the
    // deadline.
    EXPECT_LT(msSince(start) - sent, 350.0);

    // The late part is still on the line; the next read takes it, up to its carriage return.
    char rest[64] = {};
    ASSERT_TRUE(line.receive(rest, sizeof rest, 3000, 1));
    EXPECT_STREQ(rest, "late\r\n");
    sim.stop();
}

TEST(RealTimeLines, PM5639ReadGathersPiecesAcrossItsBackOffs) {
    serialsim::PmInstrument instrument;
    serialsim::PtySim sim(instrument);
    drivertest::PortSettings settings;
    settings.set(106, {sim.path()});
    MDPM5639 pm;
    {
        // The virtual clock lasts only for this block. The simulator's thread is not running yet,
        // so the clock has to serve the instrument during the open; the measurement afterwards
        // runs in real time.
        drivertest::ClockScope scope;  // the open on the virtual clock
        scope.clock.sims.push_back(&sim);
        ASSERT_EQ(pm.open(0), 0u);
    }
    // The carriage return comes only with the second piece, and so does the Y value, so a read
    // that gave up after the first could not pass.
    instrument.always("TM\r", {{0, "1.5,"}, {1200, "2.5,3.5\r"}});
    sim.start();
    colour c{};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(pm.measureXYZ(&c), 0u);
    EXPECT_DOUBLE_EQ(c.Y, 2.5);
    // The 1200 ms is the delay of the second piece. The driver's own waiting adds at least 1500
    // ms, which makes 2700 ms in all.
    EXPECT_GE(msSince(start), 1500.0 + 1200.0);
    sim.stop();
    // The simulator's thread has already stopped, so the close has to finish without an answer.
    pm.close();
}

TEST(RealTimeLines, K10ReadGathersPiecesUntilItsStatus) {
    serialsim::K10Instrument instrument;
    serialsim::PtySim sim(instrument);
    drivertest::PortSettings settings;
    settings.set(108, {sim.path()});
    MDK10 k10;
    {
        drivertest::ClockScope scope;
        scope.clock.sims.push_back(&sim);
        ASSERT_EQ(k10.open(0), 0u);
    }
    // The first packed value is the one read back as Y below, hence the expected 2.
    const std::string good = "N5" + serialsim::K10Instrument::Pack(2) +
                             serialsim::K10Instrument::Pack(4) + serialsim::K10Instrument::Pack(6) +
                             "<0>";
    // The cuts at 5 and 9 cover the text without gap or overlap. The status at its end arrives
    // after 150 + 150 = 300 ms, the lower bound checked below.
    instrument.always("N5\r",
                      {{0, good.substr(0, 5)}, {150, good.substr(5, 4)}, {150, good.substr(9)}});
    sim.start();
    colour c{};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(k10.measureXYZ(&c), 0u);
    EXPECT_DOUBLE_EQ(c.Y, 2);
    EXPECT_GE(msSince(start), 300.0);
    EXPECT_LT(msSince(start), 900.0);  // one attempt, no retry
    sim.stop();
    k10.close();
}

// Two kinds of waiting on one line: a text reply is complete at its carriage return, while a
// measurement is acknowledged at once and reports its end later with a bell.
TEST(RealTimeLines, JetiReplyIsGatheredUntilItsCarriageReturnAndBellEndsTheWait) {
    serialsim::JetiInstrument instrument(false);
    instrument.always("*CONF:DARKM?\r", {{0, "dark"}, {200, "mode 1\r"}});
    instrument.always("*MEAS:XYZ 0 1\r", {{0, "\x06"}, {300, "\x07"}});
    serialsim::PtySim sim(instrument);
    sim.start();
    MDSpecbos1211ImpVCP owner(157, "specbos 1211");
    md::JetiLine line(&owner, "MDSpecbos1211ImpVCP", true);
    ASSERT_EQ(line.openWithPort(sim.path(), 921600, 1000), 0u);
    char reply[64] = {};
    ASSERT_TRUE(line.SendCmd("*CONF:DARKM?\r", reply, sizeof reply, 1000));
    EXPECT_STREQ(reply, "darkmode 1\r");
    char ack[8] = {};
    ASSERT_TRUE(line.SendCmd("*MEAS:XYZ 0 1\r", ack, sizeof ack, 1000));
    // The clock starts only after the acknowledgement was read, when part of the bell's 300 ms may
    // have passed, so the lower bound is 200. The upper bound of 2000 is well short of the 5000
    // allowed, so the bell ended the wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(line.WaitBell(5000));
    EXPECT_GE(msSince(start), 200.0);
    EXPECT_LT(msSince(start), 2000.0);
    sim.stop();
}

}  // namespace
