// 3D LUTs, media emulation, save and reset over simulated monitors: the page and select words
// on the wire, round trips through both protocols against the simulated tables, the checks
// before any traffic, and the save and reset command codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QORAMonitor.h"
#include "core/Timing.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

using Bytes = oxsim::Bytes;
using Lut = std::vector<OXC_3DLUT_VALUE_DIRECT>;

bool failed(OxError e) { return static_cast<int32_t>(e) < 0; }

// A table as the simulator lays it out: 6 little-endian bytes per node.
Bytes bytesOf(const Lut& lut) {
    Bytes out;
    for (const OXC_3DLUT_VALUE_DIRECT& v : lut) {
        for (uint16_t c : {v.R, v.G, v.B}) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
    }
    return out;
}

// Table k of the simulated engine (0 working, 1 factory), read in its 128-byte slot chunks.
Bytes table(oxsim::Monitor& m, int k, size_t grid) {
    const size_t size = 6 * grid * grid * grid;
    Bytes out;
    for (int chunk = 0; out.size() < size; ++chunk) {
        const Bytes part = m.slot(0xff0100b2, k * 4096 + chunk);
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(size);
    return out;
}

Lut pattern(size_t grid) {
    Lut lut(grid * grid * grid);
    for (size_t n = 0; n < lut.size(); ++n) {
        lut[n] = {static_cast<uint16_t>(n * 13 + 1), static_cast<uint16_t>(65535 - n * 7),
                  static_cast<uint16_t>(n * 101 % 65536)};
    }
    return lut;
}

class Lut3D : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }
    oxsim::Monitor& load(const std::string& model) {
        oxsim::Monitor& m = model[0] == '{' ? bus.loadText(model) : bus.load(model);
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m.serial();
        product = m.product();
        bus.clearTranscript();
        return m;
    }
    void next() {
        OxCtrlRelease();
        for (size_t i = 0; i < bus.size(); ++i) bus.monitor(i).unplug();
    }
    QORAMonitorInterface& object() {
        return *QORAMonitor::GetAllMonitor().begin()->second->interfaces().front();
    }
    std::string firstLine() {
        const std::string t = bus.takeTranscript();
        return t.substr(0, t.find('\n'));
    }
    oxsim::Bus bus;
    std::string serial, product;
    const char* s() const { return serial.c_str(); }
    const char* p() const { return product.c_str(); }
};

TEST_F(Lut3D, SelectWordsOnTheWire) {
    load("za112");
    std::vector<unsigned char> buffer(QORAMonitorInterface::Get3DLUTVertexDataBufferSize(17, 512));
    EXPECT_EQ(object().Get3DLUTPageData(5, 17, 2, buffer.data(), 1, 4), 0u);
    EXPECT_NE(bus.takeTranscript().find("S 0xff0100b1 03 c5 04 00\nG 0xff0100b2 "), std::string::npos);
    EXPECT_EQ(object().Set3DLUTPageData(5, 17, 2, buffer.data()), 0u);
    const std::string written = bus.takeTranscript();
    EXPECT_EQ(written.substr(0, written.find('\n')), "S 0xff0100b1 00 45 00 00");
    EXPECT_NE(written.find("S 0xff0100b1 03 45 00 00\nS 0xff0100b2 "), std::string::npos);
    EXPECT_EQ(object().Get3DLUTPageDataFast(5, 17, 2, buffer.data(), 1, 0, 4), 0u);
    EXPECT_EQ(firstLine(), "S 0xff0100b8 95 04");
    struct Case {
        unsigned short selection;
        const char* line;
    } selections[] = {{3, "S 0xff0100cf 08 00"}, {0, "S 0xff0100cf 05 00"}, {0xFFFF, "S 0xff0100cf 04 00"}};
    for (const Case& c : selections) {
        EXPECT_EQ(OxCtrlSet3DLUTSelection(s(), p(), c.selection), 0u);
        EXPECT_EQ(firstLine(), c.line) << c.selection;
    }
    struct Read {
        uint64_t raw;
        unsigned short selection;
    } reads[] = {{0, 0xFF00}, {1, 0xFF00}, {2, 0xFE00}, {4, 0xFE00}, {5, 0}, {9, 4}};
    for (const Read& r : reads) {
        bus.monitor(0).setValue(0xff0100cf, r.raw);
        unsigned short selection = 1;
        EXPECT_EQ(OxCtrlGet3DLUTSelection(s(), p(), &selection), 0u);
        EXPECT_EQ(selection, r.selection) << r.raw;
    }
}

// Whole tables through the fast and the normal protocol, even and odd grids.
TEST_F(Lut3D, RoundTripsEqualTheSimulatedTables) {
    struct Case {
        const char* model;
        size_t grid;
        size_t writes;  // item writes of one whole table
    } cases[] = {
        {"za112", 17, 24 + 72},
        {R"({"extends": "za112", "modules": [{"module": "lut3d", "grid": 17, "fast": false}]})", 17, 576},
        {"za113", 10, 24 * 2 * 2},
        {"lut3d-odd", 9, 24 + 24},
    };
    for (const Case& c : cases) {
        oxsim::Monitor& m = load(c.model);
        const auto grid = static_cast<unsigned short>(c.grid);
        Lut read(c.grid * c.grid * c.grid);
        ASSERT_EQ(OxCtrlGet3DLUTDirect(s(), p(), read.data(), grid), 0u) << c.model;
        EXPECT_EQ(bytesOf(read), table(m, 0, c.grid)) << c.model;
        Lut factory(read.size());
        ASSERT_EQ(OxCtrlGet3DLUTFactory(s(), p(), factory.data(), grid), 0u);
        EXPECT_EQ(bytesOf(factory), table(m, 1, c.grid)) << c.model;
        const Lut lut = pattern(c.grid);
        bus.clearTranscript();
        ASSERT_EQ(OxCtrlSet3DLUTDirect(s(), p(), lut.data(), grid), 0u) << c.model;
        const size_t writes = m.sets(0xff0100b1) + m.sets(0xff0100b2) + m.sets(0xff0100b8) + m.sets(0xff0100b9);
        EXPECT_EQ(writes, c.writes) << c.model;
        EXPECT_EQ(table(m, 0, c.grid), bytesOf(lut)) << c.model;
        next();
    }
}

TEST_F(Lut3D, ChecksBeforeAnyTraffic) {
    load("za112");
    Lut lut(18 * 18 * 18);
    struct Case {
        OXC_3DLUT_VALUE_DIRECT* lut;
        unsigned short grid;
        OxError rc;
    } cases[] = {{lut.data(), 16, 0x80000003u}, {lut.data(), 18, 0x80000003u}, {nullptr, 17, 0x80000001u}};
    for (const Case& c : cases) {
        EXPECT_EQ(OxCtrlGet3DLUTDirect(s(), p(), c.lut, c.grid), c.rc) << c.grid;
        EXPECT_EQ(OxCtrlSet3DLUTDirect(s(), p(), c.lut, c.grid), c.rc) << c.grid;
    }
    EXPECT_EQ(bus.takeTranscript(), "");
    next();
    // No user 3D LUT on this model (whatever follows the "-"): the factory table still reads.
    oxsim::Monitor& m = load("za128-ab");
    EXPECT_EQ(OxCtrlSupported3DLUT(s(), p()), 0);
    EXPECT_EQ(OxCtrlGet3DLUTDirect(s(), p(), lut.data(), 17), 0x80000007u);
    EXPECT_EQ(bus.takeTranscript(), "");
    Lut factory(17 * 17 * 17);
    EXPECT_EQ(OxCtrlGet3DLUTFactory(s(), p(), factory.data(), 17), 0u);
    EXPECT_EQ(bytesOf(factory), table(m, 1, 17));
}

// A failing page ends the table: no later sub-grid is sent and the failure is the answer.
TEST_F(Lut3D, FirstFailureEndsTheTable) {
    oxsim::Monitor& m = load("za112");
    m.inject({0xff0100b9, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Set});
    const Lut lut = pattern(17);
    EXPECT_TRUE(failed(OxCtrlSet3DLUTDirect(s(), p(), lut.data(), 17)));
    EXPECT_EQ(m.sets(0xff0100b8), 1u);
    EXPECT_EQ(m.sets(0xff0100b9), 1u);
}

TEST_F(Lut3D, SaveCodes) {
    oxsim::Monitor& m = load("za112");
    // Mode maximum 9, current 8: the second-last slot.
    EXPECT_EQ(OxCtrlSave(s(), p(), 2), 0u);
    EXPECT_EQ(bus.takeTranscript(), "G 0xff0000f3 08\nS 0x00000052 23 01\nS 0xff0100cf 03 00\n");
    struct Case {
        OxCtrlSaveParameter parameter;
        unsigned int index;
        OxError rc;
        oxsim::ItemCode item;
        uint64_t value;
    } cases[] = {
        {3, 4, 0, 0x52, 679}, {4, 0, 0, 0x52, 642}, {3, 5, 0x80000001u, 0, 0}, {1, 5, 0x80000001u, 0, 0},
    };
    for (const Case& c : cases) {
        bus.clearTranscript();
        EXPECT_EQ(OxCtrlSaveAtIndex(s(), p(), c.parameter, c.index), c.rc) << c.parameter << " " << c.index;
        if (c.item) {
            EXPECT_EQ(m.value(c.item), c.value) << c.parameter << " " << c.index;
        } else {
            EXPECT_EQ(bus.takeTranscript(), "");
        }
    }
    struct Plain {
        OxCtrlSaveParameter parameter;
        const char* transcript;
    } plain[] = {
        {7, "S 0x00000052 0d 00\n"},
        {8, "S 0x00000052 0e 00\n"},
        {5, "S 0x00000074 11\n"},
        {11, "S 0x00000074 14\n"},
    };
    for (const Plain& c : plain) {
        bus.clearTranscript();
        EXPECT_EQ(OxCtrlSave(s(), p(), c.parameter), 0u) << c.parameter;
        EXPECT_EQ(bus.takeTranscript(), c.transcript) << c.parameter;
    }
    // A refused group save falls back to the save command 153.
    m.inject({0x74, oxsim::Outcome::Refused, 1});
    EXPECT_EQ(OxCtrlSave(s(), p(), 10), 0u);
    EXPECT_EQ(m.value(0x99), 1u);
    EXPECT_EQ(OxCtrlSave(s(), p(), 13), 0x80000001u);
}

TEST_F(Lut3D, ResetFallsBackToTheSaveCommand) {
    oxsim::Monitor& m = load("za112");
    m.inject({0x75, oxsim::Outcome::OtherCommand, 1});
    EXPECT_EQ(OxCtrlReset(s(), p(), 1), 0u);
    EXPECT_EQ(m.value(0x52), 10u);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlReset(s(), p(), 1), 0u);
    EXPECT_EQ(bus.takeTranscript(), "S 0x00000075 01\n");
    EXPECT_EQ(OxCtrlReset(s(), p(), 6), 0u);
    EXPECT_EQ(m.value(0x75), 6u);
}

// The three entries after the 1021 points continue the last step, within 0..65472.
TEST(MediaEmulation1D, TailStaysInRange) {
    struct Case {
        double before, last;
        unsigned short e1021, e1022, e1023;
    } cases[] = {
        {0.5, 0.5, 32640, 32640, 32640},
        {1.0, 0.1, 4352, 2176, 0},       // falling: would wrap below zero
        {0.9, 1.0, 65344, 65408, 65472},  // rising: held at the top
    };
    for (const Case& c : cases) {
        double values[1021] = {};
        values[1019] = c.before;
        values[1020] = c.last;
        unsigned short entries[1024] = {};
        QORAMonitorInterface::MediaEmu1DLUTEntries(&values, entries);
        EXPECT_EQ(entries[1021], c.e1021) << c.before << " " << c.last;
        EXPECT_EQ(entries[1022], c.e1022) << c.before << " " << c.last;
        EXPECT_EQ(entries[1023], c.e1023) << c.before << " " << c.last;
    }
}

// Without 3D LUT selections the factory table is restored when the working one differs, and
// the slot saved; with selections the selection is toggled around a wait of 100 ms.
TEST_F(Lut3D, ResetOfThe3DLUT) {
    std::vector<long long> waits;
    oxc::timing::install([&](std::chrono::microseconds d) { waits.push_back(d.count()); }, nullptr);
    oxsim::Monitor& m = load(R"({"extends": "za112", "modules": [{"module": "lut3d", "grid": 17, "selection": false}]})");
    EXPECT_NE(table(m, 0, 17), table(m, 1, 17));
    EXPECT_EQ(OxCtrlReset(s(), p(), 3), 0u);
    EXPECT_EQ(table(m, 0, 17), table(m, 1, 17));
    EXPECT_EQ(m.value(0x52), 291u);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlReset(s(), p(), 3), 0u);  // already the factory table: read, nothing written
    EXPECT_EQ(m.sets(0xff0100b9), 0u);
    EXPECT_EQ(m.sets(0x52), 0u);
    EXPECT_TRUE(waits.empty());
    next();
    oxsim::Monitor& second = load("za112");
    EXPECT_EQ(OxCtrlReset(s(), p(), 3), 0u);
    EXPECT_EQ(second.transcriptText(), "S 0xff0100cf 01 00\nS 0xff0100cf 00 00\n");
    EXPECT_EQ(waits, std::vector<long long>{100000});
    oxc::timing::install(nullptr, nullptr);
}

// Resetting the 3D emulation table of a slot switches the 3D emulation off and writes the
// identity of the grid's levels as that slot's factory table.
TEST_F(Lut3D, ResetOfAnEmulationTable) {
    oxsim::Monitor& m = load("za112");
    m.setBytes(0xff0100f5, {3, 2});  // 3D emulation 2, 1D emulation 1
    EXPECT_EQ(OxCtrlResetAtIndex(s(), p(), 5, 2), 0u);
    EXPECT_EQ(m.bytes(0xff0100f5), (Bytes{0, 2}));
    std::vector<unsigned short> levels(17);
    ASSERT_EQ(OxCtrlHelperGetStandardGridLevels(17, levels.data()), 0u);
    Lut identity(17 * 17 * 17);
    auto scale = [](unsigned short level) { return static_cast<uint16_t>(level / 255.0 * 65535.0 + 0.5); };
    for (size_t i = 0; i < 17; ++i)
        for (size_t j = 0; j < 17; ++j)
            for (size_t k = 0; k < 17; ++k)
                identity[(i * 17 + j) * 17 + k] = {scale(levels[i]), scale(levels[j]), scale(levels[k])};
    EXPECT_EQ(table(m, 2 + 2 * 2 + 1, 17), bytesOf(identity));
    EXPECT_EQ(OxCtrlResetAtIndex(s(), p(), 5, 5), 0x80000001u);
}

}  // namespace
