// The framing of the transport and the registry's commands, judged by the item transcript.
#include "fixture.h"
#include "sensor_pin.h"

namespace {

using namespace snx2test;

// Gives a 16-bit value as the transcript prints it, high byte first in lower-case hex: 0x4D2A
// becomes "4d 2a".
std::string hex16(uint16_t v) {
    char t[8];
    std::snprintf(t, sizeof t, "%02x %02x", v >> 8, v & 0xFF);
    return t;
}

// The register holds four bytes, of which the framed get hands over the last two; the framed set
// puts the PIN, high byte first, in front of the payload.
TEST_F(SensorTest, FramedGetDropsTwoBytesAndFramedSetCarriesThePinThenPauses) {
    const int index = registerMonitor("sensor-zf104");
    CSNX2Control* d = deviceManage().GetDevDevice(index);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->GetPIN(), snx2::monitorSensorPin());
    // The transcript names a register by page and usage in one number: page 0xFF14 and usage 104
    // (0x68) appear as 0xff140068.
    monitor_->setBytes(code(0xFF14, 104), {0xAA, 0xBB, 0x01, 0x00});

    uint8_t two[2] = {9, 9};
    EXPECT_EQ(d->DoGetCommand(0xFF14, 104, two, 2), 0u);
    EXPECT_EQ(two[0], 0x01);
    EXPECT_EQ(two[1], 0x00);

    const uint8_t payload[2] = {0x01, 0x00};
    EXPECT_EQ(d->DoSetCommand(0xFF14, 104, payload, 2, 1), 0u);
    // slept() adds up, so the unchanged 100 after the second set proves that a last argument of 0
    // adds no pause.
    EXPECT_EQ(slept(), 100u);
    EXPECT_EQ(d->DoSetCommand(0xFF14, 104, nullptr, 0, 0), 0u);  // the PIN alone, no pause
    EXPECT_EQ(slept(), 100u);
    // The set without a payload still fills the register's four bytes: the PIN, then two zeros.
    EXPECT_EQ(bus_.takeTranscript(),
              "G 0xff140068 aa bb 01 00\n"
              "S 0xff140068 " + hex16(snx2::monitorSensorPin()) + " 01 00\n"
              "S 0xff140068 " + hex16(snx2::monitorSensorPin()) + " 00 00\n");
}

TEST_F(SensorTest, AUsageTheDescriptorLacksGivesNotSupportedWithNoTraffic) {
    const int index = registerMonitor("sensor-zf104");
    uint8_t b[4] = {};
    CSNX2Manage& m = deviceManage();
    EXPECT_EQ(m.GetDevDevice(index)->DoGetCommand(0xFF14, 250, b, 4), 0x80000007u);
    EXPECT_EQ(m.GetDevDevice(index)->DoSetCommand(0xFF14, 250, b, 4, 1), 0x80000007u);
    EXPECT_EQ(bus_.takeTranscript(), "");
    EXPECT_EQ(slept(), 0u);
}

TEST_F(SensorTest, RegistryCommandsByIndex) {
    const int index = registerMonitor("sensor-zf104");
    CSNX2Manage& m = deviceManage();
    uint8_t b[2] = {};
    // A negative index, a far one and the next one after the monitor must give 0x8000000a; the
    // valid index shows that the same calls otherwise succeed.
    struct Case {
        int index;
        OxError expected;
    } cases[] = {{-1, 0x8000000a}, {5, 0x8000000a}, {index + 1, 0x8000000a}, {index, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(m.DoSetCommand(c.index, 0xFF14, 104, b, 2, 1, 1), c.expected) << c.index;
        EXPECT_EQ(m.DoGetCommandRaw(c.index, 0xFF01, 192, b, 2), c.expected) << c.index;
    }
    // Without a PIN only the force release passes the PIN check.
    m.SetPIN(index, 0);
    // Drops the traffic of the loop above, so that the empty transcript below proves that the
    // refused set never reached the bus.
    bus_.clearTranscript();
    EXPECT_EQ(m.DoSetCommand(index, 0xFF14, 104, b, 2, 1, 1), 0x8000000eu);
    EXPECT_EQ(bus_.takeTranscript(), "");
    EXPECT_EQ(m.DoSetCommand(index, 0xFF10, 9, nullptr, 0, 0, 0), 0u);
}

TEST_F(SensorTest, TheWaitForSuccessReadsTheMonitorResultRegister) {
    const int index = registerMonitor("sensor-zf104");
    CSNX2Manage& m = deviceManage();
    const uint8_t on[2] = {1, 0};
    // A refused command (status 5) is done and failed; a command that stays "working" (2)
    // ends after 300 polls of 100 ms.
    struct Case {
        oxsim::Outcome outcome;
        OxError expected;
        // Each expected time includes the 100 ms pause after the set. Done and Refused finish on
        // the first poll and add nothing; Working adds 300 sleeps, 30100 ms in all.
        uint64_t sleptMs;
    } cases[] = {{oxsim::Outcome::Done, 0, 100},
                 {oxsim::Outcome::Refused, 0x80000000, 100},
                 {oxsim::Outcome::Working, 0x80000000, 100 + 300 * 100}};
    for (const auto& c : cases) {
        monitor_->clearInjections();
        monitor_->inject({code(0xFF14, 104), c.outcome, 1});
        slept() = 0;
        EXPECT_EQ(m.DoSetCommand(index, 0xFF14, 104, on, 2, 1, 1), c.expected);
        EXPECT_EQ(slept(), c.sleptMs);
    }
    // A failing transfer is passed on unchanged, with no wait.
    monitor_->inject({code(0xFF14, 104), oxsim::Outcome::TransferFailure, 1});
    EXPECT_EQ(m.DoSetCommand(index, 0xFF14, 104, on, 2, 1, 1), 0x80000000u);
}

TEST_F(SensorTest, ClipOnResultRegisterAndNoPollingOnGets) {
    const int index = findClipOn();
    CSNX2Manage& m = deviceManage();
    EXPECT_TRUE(m.IsSNX2(index));
    uint8_t b[2] = {};
    EXPECT_EQ(m.DoGetCommand(index, 0xFF14, 104, b, 2, 1), 0u);
    EXPECT_EQ(bus_.takeTranscript(), "G 0xff140068 00 00 00 00\n");  // no result poll
    uint16_t pin = 0;
    ASSERT_EQ(SNX2C_AquireControlPIN(index, &pin), 0u);
    EXPECT_EQ(pin, 0x4D2A);
    // A second request while the PIN is held is refused, and the caller's variable still holds the
    // first PIN.
    EXPECT_EQ(SNX2C_AquireControlPIN(index, &pin), 0x80000004u);
    EXPECT_EQ(pin, 0x4D2A);
    bus_.clearTranscript();
    const uint8_t on[2] = {1, 0};
    // The wait reads page 0xFF10, usage 7 once. After the two framing bytes come 68 00 00 00 00
    // 00: command 104, a zero for finished and a zero for succeeded, so polling ends at once.
    EXPECT_EQ(m.DoSetCommand(index, 0xFF14, 104, on, 2, 1, 1), 0u);
    EXPECT_EQ(bus_.takeTranscript(),
              "S 0xff140068 4d 2a 01 00\n"
              "G 0xff100007 00 00 68 00 00 00 00 00\n");
    // Returning the PIN also clears it in the registry, so the next set fails the PIN check.
    EXPECT_EQ(SNX2C_ReturnControlPIN(index), 0u);
    EXPECT_EQ(m.GetPIN(index), 0);
    EXPECT_EQ(m.DoSetCommand(index, 0xFF14, 104, on, 2, 1, 1), 0x8000000eu);
}

}  // namespace
