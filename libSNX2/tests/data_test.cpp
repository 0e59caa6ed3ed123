// The data accessors: data table choice, grayscale blocks, correction matrices, the
// reference instrument and the luminance-level parameters kept in the file store.
#include <cmath>

#include "fixture.h"

namespace {

using namespace snx2test;

TEST_F(SensorTest, DataTableSelection) {
    const int index = registerMonitor("sensor-zf104");
    CSNX2Manage& m = deviceManage();
    EXPECT_EQ(SNX2_SetColorSensorDataIndex(index, 3, 4), 0x80000001u);
    // The refused choice of correction 4 must leave the selection as it was, still on the factory
    // data.
    EXPECT_TRUE(m.IsColorSensorDataFactory(index));
    EXPECT_EQ(SNX2_SetColorSensorDataIndex(index, 3, 2), 0u);  // the state mirror fails: no 0xFF01/105
    EXPECT_FALSE(m.IsColorSensorDataFactory(index));
    bus_.clearTranscript();
    int table = -1, correction = -1;
    EXPECT_EQ(SNX2_GetColorSensorDataIndex(index, &table, &correction), 0u);
    EXPECT_EQ(table, 3);  // the user table is reported without asking the device
    EXPECT_EQ(correction, 2);
    EXPECT_EQ(monitor_->gets(code(0xFF14, 128)), 0);
    // With this setting the accepted tables change: table 1 is refused while table 0 is taken, and
    // choosing 0 counts as factory data again.
    m.GetDevDevice(index)->SetIFSv3(1);
    EXPECT_EQ(SNX2_SetColorSensorDataIndex(index, 1, 0), 0x80000001u);
    EXPECT_EQ(SNX2_SetColorSensorDataIndex(index, 0, 1), 0u);
    EXPECT_TRUE(m.IsColorSensorDataFactory(index));
    EXPECT_EQ(SNX2_GetColorSensorDataIndex(index, &table, &correction), 0u);
    EXPECT_EQ(table, 0);
    EXPECT_EQ(correction, 1);
}

// Nine transfers carry 256 entries because the last entry is sent once more after the table. Both
// buffers have 257 rows, so the row behind the table can be watched as well.
TEST_F(SensorTest, GrayscaleTableTravelsInBlocksAndTheLastEntryTwice) {
    const int index = registerMonitor("sensor-zf104");
    std::vector<double> flat(257 * 3);
    // Component c of entry e is (3 * e + c) * 0.25, at most 767 * 0.25 = 191.75 among the compared
    // rows. Such values are exact as float, so the cast in the comparison loses nothing.
    for (size_t i = 0; i < flat.size(); ++i) flat[i] = i * 0.25;
    auto* table = reinterpret_cast<double(*)[3]>(flat.data());
    EXPECT_EQ(SNX2_SetGrayscaleCorrelationTable(index, table, 258), 0x8000001bu);
    EXPECT_EQ(SNX2_SetGrayscaleCorrelationTable(index, nullptr, 256), 0x80000001u);
    ASSERT_EQ(SNX2_SetGrayscaleCorrelationTable(index, table, 256), 0u);
    EXPECT_EQ(monitor_->sets(code(0xFF14, 32)), 9);
    monitor_->clearTranscript();
    std::vector<double> back(257 * 3, -1);
    auto* out = reinterpret_cast<double(*)[3]>(back.data());
    ASSERT_EQ(SNX2_GetGrayscaleCorrelationTable(index, out, 256), 0u);
    // A read needs as many sets as gets, because a block is selected by a set before it is
    // fetched.
    EXPECT_EQ(monitor_->sets(code(0xFF14, 32)), 9);
    EXPECT_EQ(monitor_->gets(code(0xFF14, 32)), 9);
    for (int e = 0; e < 256; ++e)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(out[e][c], static_cast<float>(table[e][c])) << e;
    // The repeated last entry belongs to the transfer and not to the result: a caller who asked
    // for 256 rows may have no room for another one, so row 256 keeps its -1.
    EXPECT_EQ(out[256][0], -1);
}

TEST_F(SensorTest, XYZCorrectionMatrixThroughTheEightRowForm) {
    const int index = registerMonitor("sensor-zf104");
    EXPECT_TRUE(SNX2_SupportedXYZCorrectionMatrix(index));
    const double m[9] = {1.1, 0.2, 0.3, 0.4, 1.5, 0.6, 0.7, 0.8, 1.9};
    ASSERT_EQ(SNX2_SetXYZCorrectionMatrix(index, m), 0u);
    // The array is left uninitialised on purpose of the check: zeros in row 0 and rows 4 to 7 must
    // have been written by the call. Rows 1 to 3 are not compared here; the matrix itself is read
    // back through the nine-value form.
    double rows[8][3];
    ASSERT_EQ(SNX2_GetXYZCorrectionMatrix8DXT(index, rows), 0u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(rows[0][c], 0);
        for (int r = 4; r < 8; ++r) EXPECT_EQ(rows[r][c], 0);
    }
    double back[9];
    ASSERT_EQ(SNX2_GetXYZCorrectionMatrix(index, back), 0u);
    // The matrix comes back in float precision, and a value such as 1.1 has no exact float, so the
    // expectation is rounded the same way.
    for (int k = 0; k < 9; ++k) EXPECT_EQ(back[k], static_cast<float>(m[k]));
}

TEST_F(SensorTest, CriterionDescriptionDatesAreChecked) {
    const int index = registerMonitor("sensor-zf104");
    const char text[33] = "REFERENCE-0001";
    // The first three cases each break one field: the year, the month 13 and the minute 60. A date
    // of all zeros is accepted. The full valid date must stay last, because the read below expects
    // what the last accepted call stored.
    const struct {
        SNX2_Date date;
        OxError expected;
    } cases[] = {{{3001, 1, 1, 0, 0, {}}, 0x80000001}, {{2020, 13, 1, 0, 0, {}}, 0x80000001},
                 {{2020, 1, 1, 0, 60, {}}, 0x80000001}, {{0, 0, 0, 0, 0, {}}, 0}, {{2026, 12, 12, 16, 30, {}}, 0}};
    for (const auto& c : cases) EXPECT_EQ(SNX2_SetCriterionSensorDescription(index, c.date, 7, text), c.expected);
    SNX2_Date date{};
    int id = 0;
    char back[32] = {};
    ASSERT_EQ(SNX2_GetCriterionSensorDescription(index, &date, &id, back), 0u);
    EXPECT_EQ(date.year, 2026);
    EXPECT_EQ(date.minute, 30);
    EXPECT_EQ(id, 7);
    // The length of 14 is given explicitly, so the comparison does not depend on a terminator in
    // the 32-byte buffer.
    EXPECT_EQ(std::string(back, 14), "REFERENCE-0001");
}

TEST_F(SensorTest, LuminanceLevelKeepsTheRestOfTheFileAndRefusesShortFiles) {
    const int index = registerMonitor(
        R"({"extends": "sensor-zf104", "modules": [{"module": "sensor", "files":
            {"BAK105": {"size": 8, "count": 2, "pattern": true}, "BAK104": {"size": 2, "count": 1}}}]})");
    ASSERT_TRUE(SNX2_SupportedLuminanceLevelCorrectionParams(index));
    // The second argument picks record 1 of BAK105. The level is stored in tenths: 12.36 gives
    // 123.6, rounded to 124, which reads back as 12.4.
    ASSERT_EQ(SNX2_SetLuminanceLevelCorrectionParams(index, 0, 1, 3, 12.36), 0u);
    uint8_t file[8] = {};
    ASSERT_EQ(SNX2P_FSGetFileData(index, "BAK105", 1, file, 8), 0u);
    EXPECT_EQ(file[0] | file[1] << 8, 124);
    EXPECT_EQ(file[2] | file[3] << 8, 3);
    // The parameters take the first four bytes. Bytes 4 to 7 must still hold the pattern 29, 36,
    // 43, 50, so the setter has to read the record, change its own part and write the whole back.
    for (int i = 4; i < 8; ++i) EXPECT_EQ(file[i], (7 * i + 1) & 0xFF) << "byte " << i << " not kept";
    double level = 0;
    int16_t second = 0;
    ASSERT_EQ(SNX2_GetLuminanceLevelCorrectionParams(index, 0, 1, &level, &second), 0u);
    EXPECT_DOUBLE_EQ(level, 12.4);
    EXPECT_EQ(second, 3);
    // The first argument 1 leads to BAK104, whose two bytes cannot hold the four that level and
    // second value need.
    EXPECT_EQ(SNX2_SetLuminanceLevelCorrectionParams(index, 1, 0, 0, 1.0), 0x80000000u);  // BAK104: 2 bytes
    // A level whose tenths the 16-bit field cannot hold is refused before the device is asked
    // anything; the file keeps its level.
    for (const double bad : {6553.6, -1.0, 1e300, std::nan("")}) {
        // 6553.6 would become 65536, one more than 16 bits hold. NaN compares false with every
        // bound, so a check that only looks for values outside the range would let it through.
        SCOPED_TRACE(bad);
        monitor_->clearTranscript();
        EXPECT_EQ(SNX2_SetLuminanceLevelCorrectionParams(index, 0, 1, 3, bad), 0x80000001u);
        EXPECT_EQ(monitor_->transcriptText(), "");
    }
    ASSERT_EQ(SNX2_SetLuminanceLevelCorrectionParams(index, 0, 1, 3, 6553.4), 0u);  // 65534.5
    ASSERT_EQ(SNX2P_FSGetFileData(index, "BAK105", 1, file, 8), 0u);
    EXPECT_EQ(file[0] | file[1] << 8, 65534);
}

TEST_F(SensorTest, HumanDetectSettings) {
    const int index = registerMonitor("sensor-zf104");
    bool on = false;
    // The injection is used up by one read, so the read at the end of the test reaches the device.
    // The flag starts as false, so the true after the failure must come from the call.
    monitor_->inject({code(0xFF10, 67), oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Get});
    EXPECT_EQ(SNX2_GetHumanDetectAutoTransitionOnOff(index, &on), 0x80000000u);
    EXPECT_TRUE(on);  // a failed read reports "on"
    EXPECT_EQ(SNX2_SetHumanDetectCorrectionOffset(index, 256), 0x80000000u);
    EXPECT_EQ(SNX2_SetHumanDetectAutoTransitionOnOff(index, false), 0u);
    // The flag is still true from the failed read, so false here shows that the written setting
    // was fetched.
    EXPECT_EQ(SNX2_GetHumanDetectAutoTransitionOnOff(index, &on), 0u);
    EXPECT_FALSE(on);
}

}  // namespace
