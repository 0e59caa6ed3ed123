// Colour modes through the exports over simulated monitors: the two ways a model names its
// modes (codes, or numbered modes translated by the mode profile), names and skip flags on
// items and in the mode files, medical modes, firmware versions and the EDID write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/QORAMonitor.h"
#include "core/Timing.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

using Bytes = oxsim::Bytes;

class ColourModes : public ::testing::Test {
protected:
    void SetUp() override {
        oxc::timing::install([this](std::chrono::microseconds d) { waits.push_back(d); }, nullptr);
    }
    void TearDown() override {
        OxCtrlRelease();
        oxc::timing::install(nullptr, nullptr);
    }
    void load(const std::string& model) {
        m = &bus.load(model);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m->serial();
        product = m->product();
        bus.clearTranscript();
    }
    QORAMonitorInterface& object() {
        return *QORAMonitor::GetAllMonitor().begin()->second->interfaces().front();
    }
    const char* s() const { return serial.c_str(); }
    const char* p() const { return product.c_str(); }

    oxsim::Bus bus;
    oxsim::Monitor* m = nullptr;
    std::string serial;
    std::string product;
    std::vector<std::chrono::microseconds> waits;
};

TEST_F(ColourModes, EnumerationWalksTheModelsListAndEnds) {
    struct Case {
        const char* model;
        std::vector<OxCtrlLumaform> codes;
    } cases[] = {
        {"za115", {3, 32, 4, 19, 18, 20, 21, 28, 29, 30}},    // fixed list of a mode-file model
        {"za134", {48, 18, 21, 49, 50, 51, 32, 4, 28, 29}},   // numbered modes
        {"za117", {3, 4, 18, 19, 20, 21, 28, 29, 30, 32}},    // the profile's masks, in bit order
        {"no-profile", {0, 3, 4}},                            // ZP112's default record
    };
    for (const Case& c : cases) {
        load(c.model);
        std::vector<OxCtrlLumaform> seen;
        OxError rc = 0;
        for (unsigned long i = 0; (rc = OxCtrlEnumLumaform(s(), p(), i, &seen.emplace_back())) == 0; ++i) {
        }
        seen.pop_back();
        EXPECT_EQ(rc, 0x8000000bu) << c.model;
        EXPECT_EQ(seen, c.codes) << c.model;
        for (OxCtrlLumaform code : c.codes) EXPECT_EQ(OxCtrlHasLumaform(s(), p(), code), 1) << code;
        EXPECT_EQ(OxCtrlHasLumaform(s(), p(), 63), 0);
        EXPECT_EQ(bus.takeTranscript(), "") << c.model << ": the lists are the profiles'";
        OxCtrlRelease();
        m->unplug();
    }
}

// Per-model facts win over what the monitor reports: ZA108 has a 17-point 3D LUT grid though it
// reports no 3D LUT item.
TEST_F(ColourModes, PerModelFactsOfAFoundMonitor) {
    load("za108");
    const QORAMonitorProfile* profile = QORAMonitor::GetAllMonitor().begin()->second->profile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->getLut3DGridCount(), 17);
    EXPECT_EQ(profile->getLut3DGridLevels().size(), 17u);
}

TEST_F(ColourModes, SelectingAModeByCode) {
    load("za134");  // numbered modes: the code becomes the mode index
    EXPECT_EQ(OxCtrlSetLumaform(s(), p(), 21), 0u);
    EXPECT_EQ(m->value(0xff0000f3), 2u);
    OxCtrlLumaform code = -1;
    EXPECT_EQ(OxCtrlGetLumaform(s(), p(), &code), 0u);
    EXPECT_EQ(code, 21);
    EXPECT_EQ(OxCtrlSetLumaform(s(), p(), 3), 0x80000007u);  // not a mode of this model
    OxCtrlRelease();
    m->unplug();

    load("za115");  // codes travel as they are, only those of the profile
    EXPECT_EQ(OxCtrlSetLumaform(s(), p(), 19), 0u);
    EXPECT_EQ(m->value(0x04), 19u);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetLumaform(s(), p(), 33), 0x80000000u);
    EXPECT_EQ(bus.takeTranscript(), "");
}

TEST_F(ColourModes, NamesByModeIndexFileOrMedicalNumber) {
    struct Case {
        const char* model;
        OxCtrlLumaform code;
        unsigned long length;
        unsigned int nameSize;
        std::string name;
    } cases[] = {
        {"za134", 18, 64, 17, "Print"},   // mode 1 through the name item
        {"za115", 4, 64, 17, "Cal1"},     // position 2 of the product's list in MON613
        {"zp115", 12, 64, 7, "CAL-2"},    // medical mode number 2
        {"zp115", 13, 4, 7, "Mam"},       // a short buffer is still terminated
    };
    for (const Case& c : cases) {
        load(c.model);
        EXPECT_EQ(OxCtrlGetLumaformNameSize(s(), p()), c.nameSize) << c.model;
        char name[64];
        std::memset(name, 'x', sizeof name);
        EXPECT_EQ(OxCtrlGetLumaformName(s(), p(), c.code, name, c.length), 0u) << c.model;
        EXPECT_EQ(std::string(name), c.name) << c.model;
        OxCtrlRelease();
        m->unplug();
    }
    load("zf105");
    EXPECT_EQ(OxCtrlGetLumaformNameSize(s(), p()), 10u);
    EXPECT_EQ(bus.takeTranscript(), "");
    EXPECT_EQ(OxCtrlGetModeNameSize(s(), p()), 0u);  // no numbered modes
    char name[8];
    EXPECT_EQ(OxCtrlGetModeName(s(), p(), 0, name, sizeof name), 0x80000007u);
}

TEST_F(ColourModes, WritingNamesChangesOnlyTheName) {
    load("za115");
    EXPECT_EQ(OxCtrlSetLumaformName(s(), p(), 4, "Mine"), 0u);
    for (const char* file : {"MON613", "MON329"}) {
        const Bytes record = m->fileRecord(file, 2);
        EXPECT_EQ(Bytes(record.begin(), record.begin() + 7), (Bytes{0x00, 0xFF, 'M', 'i', 'n', 'e', 0}));
    }
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlSetLumaformName(s(), p(), 4, "Mine"), 0u);
    EXPECT_EQ(m->sets(0xff0200c4), 0) << "an unchanged name is not written";
}

TEST_F(ColourModes, SkipFlagsOnItems) {
    load("za134");
    signed char skipped = -1;
    EXPECT_EQ(OxCtrlSetLumaformSkip(s(), p(), 49, 1), 0u);  // mode 3
    EXPECT_EQ(m->bytes(0xff0000f4), (Bytes{1, 1, 1, 0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(OxCtrlGetLumaformSkip(s(), p(), 49, &skipped), 0u);
    EXPECT_EQ(skipped, 1);
    OxCtrlRelease();
    m->unplug();

    load("zp115");  // medical modes: byte number - 1 of the medical skip block
    EXPECT_EQ(OxCtrlSupportedLumaformSkip(s(), p()), 1);
    EXPECT_EQ(OxCtrlGetLumaformSkip(s(), p(), 13, &skipped), 0u);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(OxCtrlGetLumaformSkip(s(), p(), 0, &skipped), 0u);  // number 4, byte 3
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(OxCtrlGetLumaformSkip(s(), p(), 5, &skipped), 0x80000000u);
    EXPECT_EQ(OxCtrlSetLumaformSkip(s(), p(), 11, 1), 0u);
    EXPECT_EQ(m->bytes(0xff010039), (Bytes{0, 1, 0, 1}));
}

// The skip table of a mode-file model: ZA115 up to firmware 10003 keeps one port flag in each
// of the last three records, later firmware the whole table.
TEST_F(ColourModes, SkipTableLayoutFollowsTheFirmware) {
    struct Case {
        const char* model;
        Bytes last;  // byte 1 of records 9, 10, 11 after skipping everything on three ports
    } cases[] = {
        {"za115", {0xFE, 0xFD, 0xFB}},
        {"za115-10004", {0xF8, 0xF8, 0xF8}},
        {"zc101", {0xFE, 0xFD, 0xFB}},
        {"za125", {0xFE, 0xFD, 0xFB}},  // firmware 10000, its last of the old layout
    };
    const signed char all[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const signed char* rows[3] = {all, all, all};
    for (const Case& c : cases) {
        load(c.model);
        ASSERT_EQ(OxCtrlSetModeSkipAll(s(), p(), rows, 3, 12), 0u) << c.model;
        for (const char* file : {"MON613", "MON329"}) {
            EXPECT_EQ(m->fileRecord(file, 0)[1], 0xF8) << c.model << " " << file;
            for (unsigned r = 0; r < 3; ++r)
                EXPECT_EQ(m->fileRecord(file, 9 + r)[1], c.last[r]) << c.model << " " << file << " " << r;
        }
        signed char back[3][12] = {};
        signed char* out[3] = {back[0], back[1], back[2]};
        EXPECT_EQ(OxCtrlGetModeSkipAll(s(), p(), out, 3, 12), 0u);
        EXPECT_EQ(back[0][0], 1);
        OxCtrlRelease();
        m->unplug();
    }
}

// A mode record that cannot be read is reported, and the backup file is left as it was.
TEST_F(ColourModes, AnUnreadableModeRecordStopsTheSkipTable) {
    load("za134");
    oxsim::Injection fault;
    fault.code = 0xff0200fd;
    fault.outcome = oxsim::Outcome::TransferFailure;
    fault.direction = oxsim::Direction::Get;
    fault.times = -1;
    m->inject(fault);
    // One row per port, one flag per mode: the first and the last of three ports skip every mode.
    const signed char skipped[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const signed char offered[10] = {};
    const signed char* rows[3] = {skipped, offered, skipped};
    EXPECT_TRUE(oxc::negative(OxCtrlSetModeSkipAll(s(), p(), rows, 3, 10)));
    EXPECT_EQ(m->sets(0xff0200fe), 0);
    m->clearInjections();
    ASSERT_EQ(OxCtrlSetModeSkipAll(s(), p(), rows, 3, 10), 0u);
    for (const char* file : {"PRM156", "BAK156"}) EXPECT_EQ(m->fileRecord(file, 4), (Bytes{0x05, 0x00}));
}

// Switching a calibration mode (the last three of ten) back to flavour 1 rewrites its brightness
// type in both files, selects the mode again, restores the brightness and saves; any other mode
// only changes the flavour.
TEST_F(ColourModes, FlavourSwitchOfCalibrationModes) {
    struct Case {
        unsigned int mode;
        int sets;  // item writes
        Bytes brightnessType;
    } cases[] = {{5, 1, {0}}, {8, 8, {1}}};  // flavour; + two file writes with their selects, mode, brightness, save
    for (const Case& c : cases) {
        load("za134");
        m->setValue(0xff0000f3, c.mode);
        m->setValue(0xff0000f2, 1);  // flavour 2
        m->setValue(0x88, 42);
        bus.clearTranscript();
        EXPECT_EQ(object().SetFlavorUsingFileSystem(1, 10, 3), 0u) << c.mode;
        EXPECT_EQ(m->value(0xff0000f2), 0u);
        for (const char* file : {"PRM163", "BAK163"})
            EXPECT_EQ(m->fileRecord(file, c.mode + 1), c.brightnessType) << c.mode << file;
        int sets = 0;
        for (const oxsim::TranscriptLine& line : m->transcript()) sets += line.direction == 'S';
        EXPECT_EQ(sets, c.sets) << c.mode;
        EXPECT_EQ(m->value(0x88), 42u);
        OxCtrlRelease();
        m->unplug();
    }
    load("za134");
    EXPECT_EQ(object().SetFlavorUsingFileSystem(3, 10, 3), 0x80000001u);
}

TEST_F(ColourModes, FunctionsOfAMode) {
    load("za117");
    OXC_FC_INFORMATION info{};
    EXPECT_EQ(OxCtrlGetFCInformation(s(), p(), 63, &info), 0x80000000u);
    EXPECT_EQ(OxCtrlGetFCInformation(s(), p(), 3, &info), 0u);
    EXPECT_EQ(OxCtrlSupportedFCFunction(s(), p(), 63, 0), 0);
}

TEST_F(ColourModes, FirmwareVersionForms) {
    struct Case {
        const char* json;
        OxError rc;
        uint32_t main;
        uint32_t second = 0;
        uint32_t third = 0;
    } cases[] = {
        {R"({"extends": "za115", "items": [{"code": "0x51", "size": 4, "bytes": "13 27 00 00"}]})", 0, 10003},
        // A block too short to hold the version is no version.
        {R"({"extends": "za115", "items": [{"code": "0x51", "size": 1, "bytes": "13"}]})", 0x80000007u, 0},
        {R"({"extends": "za115", "modules": [{"module": "firmware-text",
             "texts": {"0.1": "1.0203", "1.1": "2.5", "0.5": "3.5"}}]})", 0, 10203, 25000, 350},
        {R"({"extends": "za115", "modules": [{"module": "firmware-text",
             "texts": {"0.1": " 1.0203 ", "1.1": "2", "0.5": "12"}}]})", 0, 10203, 20000, 12},
        // Each number is its whole text: anything else is no number, and the field 0.
        {R"({"extends": "za115", "modules": [{"module": "firmware-text",
             "texts": {"0.1": "1.0203a", "1.1": "2.5 1", "0.5": "3x"}}]})", 0, 0, 0, 0},
        {R"({"extends": "za115", "modules": [{"module": "firmware-text",
             "texts": {"0.1": "0x1", "1.1": "1e99", "0.5": "4294967296"}}]})", 0, 0, 0, 0},
        {R"({"extends": "za115", "modules": [{"module": "firmware-text",
             "texts": {"0.1": "1.2.3", "1.1": "nan", "0.5": "3.5.1"}}]})", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        m = &bus.loadText(c.json);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        OXC_FIRMWARE_VERSION v{};
        EXPECT_EQ(OxCtrlGetFirmwareVersion("ZA115001", "ZA115", &v), c.rc) << c.json;
        EXPECT_EQ(v.main, c.main) << c.json;
        EXPECT_EQ(v.second, c.second) << c.json;
        EXPECT_EQ(v.third, c.third) << c.json;
        OxCtrlRelease();
        m->unplug();
    }
}

TEST_F(ColourModes, TheEDIDWritePollsThroughTheSleeper) {
    struct Case {
        const char* json;
        OxError rc;
        size_t waits;
    } cases[] = {
        {R"({"extends": "za134", "modules": [{"module": "edid-ddc-write", "busyPolls": 3, "result": 1}]})", 0, 3},
        {R"({"extends": "za134", "modules": [{"module": "edid-ddc-write", "busyPolls": 1, "result": 0}]})", 0x80000000u, 1},
        // Busy for ever: after 3000 polls 100 ms apart the write has not finished.
        {R"({"extends": "za134", "modules": [{"module": "edid-ddc-write", "busyPolls": -1}]})", 0x80000013u, 3000},
    };
    for (const Case& c : cases) {
        waits.clear();
        m = &bus.loadText(c.json);
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        EXPECT_EQ(OxCtrlSupportedEDIDDDCWrite("ZA134001", "ZA134"), 1);
        EXPECT_EQ(OxCtrlExecuteEDIDDDCWrite("ZA134001", "ZA134"), c.rc) << c.json;
        EXPECT_EQ(waits.size(), c.waits);
        for (auto w : waits) EXPECT_EQ(w, std::chrono::milliseconds(100));
        OxCtrlRelease();
        m->unplug();
    }
}

}  // namespace
