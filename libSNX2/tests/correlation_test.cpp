// Correlation tables: the classic entries moved one by one, and the extended tables in
// 16-entry blocks with their scales.
#include <cmath>

#include "fixture.h"

namespace {

using namespace snx2test;

// Usages 193 and 196 get ten entries each here; the tests below reach 193 through table kind 3 or
// by passing the usage itself.
const char* kClassic = R"({"extends": "sensor-zf104", "modules": [{"module": "sensor",
    "correlation": {"193": 10, "196": 10}}]})";

// Test data for one table: entry i is named 'A' + i and component c is scale * (i + 1) * (c + 1) *
// 0.25, so the third value of entry B is 2 * 3 * 0.25 = 1.5. With scale 1 the values are multiples
// of a quarter and survive conversion to float, which allows exact comparison. Scale 0 makes an
// empty receive buffer.
struct Table {
    std::vector<char> names;
    std::vector<double> values;  // three per entry
    explicit Table(size_t n, double scale = 1) : names(n), values(3 * n) {
        for (size_t i = 0; i < n; ++i) {
            names[i] = static_cast<char>('A' + i);
            for (int c = 0; c < 3; ++c) values[3 * i + c] = scale * (i + 1) * (c + 1) * 0.25;
        }
    }
    // Views the flat vector as rows of three, the shape the library functions take. The pointer
    // holds only as long as the vector is not resized.
    double (*triples())[3] { return reinterpret_cast<double(*)[3]>(values.data()); }
};

TEST_F(SensorTest, ClassicCorrelationTableRoundTripAndSizeChecks) {
    const int index = registerMonitor(kClassic);
    uint64_t size = 0;
    ASSERT_EQ(SNX2_GetMeasuredCorrelationTableSize(index, &size), 0u);
    EXPECT_EQ(size, 10u);
    Table out(10);
    monitor_->clearTranscript();
    // The count of 20 is above the ten entries the monitor reports. The call has to cut it to ten,
    // since out holds no more than that and a longer read would run past its end.
    ASSERT_EQ(SNX2_SetMeasuredCorrelationTable(index, 3, out.names.data(), out.triples(), 20), 0u);
    EXPECT_EQ(monitor_->sets(code(0xFF14, 193)), 1 + 10);  // the size request, then the entries
    // Nine entries cannot take a table of ten, so the read must stop once the size is known,
    // before an entry is selected.
    Table small(9);
    monitor_->clearTranscript();
    EXPECT_EQ(SNX2_GetMeasuredCorrelationTable(index, 3, small.names.data(), small.triples(), 9), 0x80000000u);
    EXPECT_EQ(monitor_->sets(code(0xFF14, 193)), 1);  // only the size request
    Table back(10, 0);
    // Names of '?' and values of zero differ from what was written, so a match below can only come
    // from the read.
    std::fill(back.names.begin(), back.names.end(), '?');
    ASSERT_EQ(SNX2_GetMeasuredCorrelationTable(index, 3, back.names.data(), back.triples(), 10), 0u);
    EXPECT_EQ(back.names, out.names);
    EXPECT_EQ(back.values, out.values);
    EXPECT_EQ(SNX2_GetMeasuredCorrelationTable(index, 1, back.names.data(), back.triples(), 10), 0x80000000u);
}

TEST_F(SensorTest, AFailingClassicEntryLeavesTheOutputsUntouched) {
    const int index = registerMonitor(kClassic);
    Table out(3);
    ASSERT_EQ(SNX2P_SetCorrelationTable(index, 193, out.names.data(), out.triples(), 3), 0u);
    Table back(3, 0);
    std::fill(back.names.begin(), back.names.end(), '?');
    // The outputs must stay as they were even though three reads were attempted. Entries therefore
    // have to be collected aside and copied out only after the last one succeeded, or a caller
    // would see half a table.
    monitor_->inject({code(0xFF14, 193), oxsim::Outcome::TransferFailure, 1, 2, oxsim::Direction::Get});
    monitor_->clearTranscript();
    EXPECT_EQ(SNX2P_GetCorrelationTable(index, 193, back.names.data(), back.triples(), 3), 0x80000000u);
    EXPECT_EQ(back.names, std::vector<char>(3, '?'));
    EXPECT_EQ(back.values, std::vector<double>(9, 0.0));
    EXPECT_EQ(monitor_->sets(code(0xFF14, 193)), 3);
    EXPECT_EQ(monitor_->gets(code(0xFF14, 193)), 3);
    // With a count of zero there is nothing to transfer or store, so null pointers are accepted.
    EXPECT_EQ(SNX2P_GetCorrelationTable(index, 193, nullptr, nullptr, 0), 0u);
}

TEST_F(SensorTest, ExtendedCorrelationTableScalesItsEntries) {
    const int index = registerMonitor(
        R"({"extends": "sensor-zf104", "modules": [{"module": "sensor", "extended": {"indexMax": 2, "commands": [2]}}]})");
    ASSERT_TRUE(SNX2P_SupportsExtendedCorretionTableCtrl(index));
    uint64_t size = 0;
    ASSERT_EQ(SNX2_GetMeasuredCorrelationTableSize(index, &size), 0u);
    // An indexMax of 2 gives two blocks of 16 entries, hence 32.
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(SNX2_GetRatioCorrelationTableSize(index, &size), 0x80000007u);  // no command bit 3
    // Twenty entries fill the first block and four places of the second, so the transfer has to
    // cross a block border.
    Table out(20, 3.7);
    ASSERT_EQ(SNX2P_SetExtendedCorrelationTable(index, 4, 2, out.names.data(), out.triples(), 20), 0u);
    Table back(20, 0);
    ASSERT_EQ(SNX2P_GetExtendedCorrelationTable(index, 4, 2, back.names.data(), back.triples(), 20), 0u);
    EXPECT_EQ(back.names, out.names);
    // Values grow with the entry number, so entry 19, at 57 to 59, holds the largest of each
    // column. One step of a 16-bit scale is that maximum / 65535; for the first column 18.5 /
    // 65535, about 0.0003, which is the rounding the comparison allows.
    const double largest[3] = {out.values[57], out.values[58], out.values[59]};
    for (size_t i = 0; i < out.values.size(); ++i)
        EXPECT_NEAR(back.values[i], out.values[i], largest[i % 3] / 65535) << i;
    Table zeroX(4);
    // A first column of zeros has no largest value to derive a scale from, so the table is refused
    // without traffic.
    for (size_t i = 0; i < 4; ++i) zeroX.values[3 * i] = 0;
    monitor_->clearTranscript();
    EXPECT_EQ(SNX2P_SetExtendedCorrelationTable(index, 4, 2, zeroX.names.data(), zeroX.triples(), 4), 0x80000000u);
    EXPECT_EQ(monitor_->transcriptText(), "");
    // A negative entry has no place on the 16-bit scale: refused before anything is sent.
    Table negative(4);
    // Index 7 is 3 * 2 + 1, the second value of the third entry. The transcript is not cleared
    // again, so the last check covers both refused calls.
    negative.values[7] = -1;
    EXPECT_EQ(SNX2P_SetExtendedCorrelationTable(index, 4, 2, negative.names.data(), negative.triples(), 4),
              0x80000001u);
    EXPECT_EQ(monitor_->transcriptText(), "");
}

}  // namespace

namespace {

using namespace snx2test;

TEST_F(SensorTest, TemperatureCoefficientTableRowsAndAFailingRow) {
    const int index = registerMonitor(
        R"({"extends": "sensor-zf104", "modules": [{"module": "sensor", "temperatureTable": 10}]})");
    double rows[12][4];
    // Steps of a half are exact in binary, so the rows can be compared for equality after the
    // round trip.
    for (int r = 0; r < 12; ++r)
        for (int k = 0; k < 4; ++k) rows[r][k] = r + k * 0.5;
    EXPECT_EQ(SNX2_SetTemperatureCoefficientTable(index, rows, 8), 0x80000000u);  // fewer than 10
    ASSERT_EQ(SNX2_SetTemperatureCoefficientTable(index, rows, 12), 0u);        // all 12 written
    double back[10][4] = {};
    ASSERT_EQ(SNX2_GetTemperatureCoefficientTable(index, back, 10), 0u);
    for (int r = 0; r < 10; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(back[r][k], rows[r][k]);
    // The -7 marks every cell, so a single row copied out before the failing read would show. As
    // with the correlation tables, results may reach the caller only when all rows have arrived.
    double untouched[10][4];
    for (auto& row : untouched)
        for (double& v : row) v = -7;
    monitor_->inject({code(0xFF14, 198), oxsim::Outcome::TransferFailure, 1, 3, oxsim::Direction::Get});
    EXPECT_EQ(SNX2_GetTemperatureCoefficientTable(index, untouched, 10), 0x80000000u);
    for (const auto& row : untouched)
        for (double v : row) ASSERT_EQ(v, -7);
}

}  // namespace
