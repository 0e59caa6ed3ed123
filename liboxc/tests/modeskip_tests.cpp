// The skip table of all colour modes and input ports as it lands in the monitor's files. Callers
// hand one row per input port with one flag per colour mode; the monitor keeps one record per
// mode: numbered-mode models a 16-bit word in PRM156/BAK156 (bit 0 always set, bit i + 1 = the
// mode is offered on input i), mode-file models byte 1 of MON613/MON329 (bit i = offered on
// input i). The flags below differ per port and per mode, so a table written or read the wrong
// way round cannot pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimMonitorTest.h"

namespace {

using ModeSkipTable = SimMonitorTest;
using Bytes = oxsim::Bytes;
using Rows = std::vector<std::vector<signed char>>;

// Three input ports (DVI1, HDMI1, DP1 in this order).
std::string withThreePorts(const char* model) {
    return std::string(R"({"extends": ")") + model +
           R"(", "capability": {"tags": [{"tag": 66, "u32s": [256, 512, 768]}]}})";
}

constexpr unsigned int kPorts = 3;

// Port p skips every third mode starting at mode p.
Rows stripes(unsigned int modes) {
    Rows rows(kPorts, std::vector<signed char>(modes, 0));
    for (unsigned int p = 0; p < kPorts; ++p)
        for (unsigned int mode = p; mode < modes; mode += kPorts) rows[p][mode] = 1;
    return rows;
}

// Bits of the ports that offer `mode`, bit p for port p.
unsigned int offeredBits(const Rows& rows, unsigned int mode) {
    unsigned int bits = 0;
    for (unsigned int p = 0; p < rows.size(); ++p)
        if (rows[p][mode] == 0) bits |= 1u << p;
    return bits;
}

OxError writeTable(const char* s, const char* p, const Rows& rows) {
    std::vector<signed char const*> pointers;
    for (const auto& r : rows) pointers.push_back(r.data());
    return OxCtrlSetModeSkipAll(s, p, pointers.data(), static_cast<unsigned int>(rows.size()),
                                static_cast<unsigned int>(rows.front().size()));
}

Rows readTable(const char* s, const char* p, unsigned int modes, OxError* rc) {
    Rows rows(kPorts, std::vector<signed char>(modes, 9));
    std::vector<signed char*> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    *rc = OxCtrlGetModeSkipAll(s, p, pointers.data(), kPorts, modes);
    return rows;
}

TEST_F(ModeSkipTable, NumberedModesKeepOneRecordPerModeWithABitPerPort) {
    loadText(withThreePorts("za134"));
    ASSERT_EQ(OxCtrlGetSupportedInputPortCount(s(), p()), kPorts);
    const unsigned int modes = 10;  // records of PRM156, entries of the model's list

    const Rows rows = stripes(modes);
    ASSERT_EQ(writeTable(s(), p(), rows), 0u);
    for (const char* file : {"PRM156", "BAK156"})
        for (unsigned int mode = 0; mode < modes; ++mode)
            EXPECT_EQ(m->fileRecord(file, mode),
                      (Bytes{static_cast<uint8_t>(1 | offeredBits(rows, mode) << 1), 0}))
                << file << " mode " << mode;
    OxError rc = 1;
    EXPECT_EQ(readTable(s(), p(), modes, &rc), rows);
    EXPECT_EQ(rc, 0u);

    // Read on its own: mode 4 offered on the first port only, mode 7 on the last port only.
    m->setFileRecord("PRM156", 4, {0x03, 0x00});
    m->setFileRecord("PRM156", 7, {0x09, 0x00});
    const Rows back = readTable(s(), p(), modes, &rc);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ((std::vector<signed char>{back[0][4], back[1][4], back[2][4]}), (std::vector<signed char>{0, 1, 1}));
    EXPECT_EQ((std::vector<signed char>{back[0][7], back[1][7], back[2][7]}), (std::vector<signed char>{1, 1, 0}));
    EXPECT_EQ(back[1][0], 0) << "the other records are read as they are";
    EXPECT_EQ(back[0][0], 1);
}

// The row of one port: only that port's bit changes, in every mode's record.
TEST_F(ModeSkipTable, NumberedModesRowOfOnePortIsOneBitInEveryRecord) {
    loadText(withThreePorts("za134"));
    const unsigned int modes = 10;
    std::vector<signed char> row(modes, 0);
    row[9] = 1;
    row[2] = 1;
    ASSERT_EQ(OxCtrlSetModeSkipAtPort(s(), p(), 20, row.data(), modes), 0u);  // HDMI1, the second port
    for (unsigned int mode = 0; mode < modes; ++mode) {
        const uint8_t expected = mode == 9 || mode == 2 ? 0x0B : 0x0F;  // inputs 0 and 2 still offered
        EXPECT_EQ(m->fileRecord("PRM156", mode), (Bytes{expected, 0})) << mode;
    }
    std::vector<signed char> read(modes, 9);
    ASSERT_EQ(OxCtrlGetModeSkipAtPort(s(), p(), 20, read.data(), modes), 0u);
    EXPECT_EQ(read, row);
    ASSERT_EQ(OxCtrlGetModeSkipAtPort(s(), p(), 10, read.data(), modes), 0u);
    EXPECT_EQ(read, std::vector<signed char>(modes, 0));
}

// Mode-file models: byte 1 of each colour mode's record, bit i for input i; byte 0, the name and
// the bits of ports the caller did not give stay as they were.
TEST_F(ModeSkipTable, ModeFilesKeepOneRecordPerColourModeWithABitPerPort) {
    loadText(withThreePorts("za115-10004"));
    ASSERT_EQ(OxCtrlGetSupportedInputPortCount(s(), p()), kPorts);
    const unsigned int modes = 12;  // records of MON613 and MON329
    Bytes before[2][12];
    const char* files[2] = {"MON613", "MON329"};
    for (int f = 0; f < 2; ++f)
        for (unsigned int c = 0; c < 12; ++c) before[f][c] = m->fileRecord(files[f], c);

    const Rows rows = stripes(modes);
    ASSERT_EQ(writeTable(s(), p(), rows), 0u);
    for (int f = 0; f < 2; ++f)
        for (unsigned int c = 0; c < modes; ++c) {
            Bytes expected = before[f][c];
            expected[1] = static_cast<uint8_t>((expected[1] & ~0x07u) | offeredBits(rows, c));
            EXPECT_EQ(m->fileRecord(files[f], c), expected) << files[f] << " mode " << c;
        }
    OxError rc = 1;
    EXPECT_EQ(readTable(s(), p(), modes, &rc), rows);
    EXPECT_EQ(rc, 0u);

    Bytes record = m->fileRecord("MON613", 5);
    record[1] = 0x04;  // offered on the last port only
    m->setFileRecord("MON613", 5, record);
    const Rows back = readTable(s(), p(), modes, &rc);
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ((std::vector<signed char>{back[0][5], back[1][5], back[2][5]}), (std::vector<signed char>{1, 1, 0}));
}

// A missing row is refused before anything travels, on both forms.
TEST_F(ModeSkipTable, AMissingRowIsRefused) {
    for (const char* model : {"za134", "za115-10004"}) {
        loadText(withThreePorts(model));
        signed char row[12] = {};
        signed char* rows[kPorts] = {row, nullptr, row};
        m->clearTranscript();
        EXPECT_EQ(OxCtrlGetModeSkipAll(s(), p(), rows, kPorts, 10), 0x80000001u) << model;
        EXPECT_EQ(OxCtrlSetModeSkipAll(s(), p(), const_cast<signed char const**>(rows), kPorts, 10), 0x80000001u)
            << model;
        EXPECT_EQ(OxCtrlGetModeSkipAll(s(), p(), nullptr, kPorts, 10), 0x80000001u) << model;
        EXPECT_EQ(m->transcriptText(), "") << model;
    }
}

}  // namespace
