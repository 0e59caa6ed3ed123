// Self-calibration V1 to V4 and self-correction over simulated monitors: the gamma offset of
// ZA114 and ZA124, the schedule forms, the self index of numbered-mode monitors and the
// standard mode's self-correction gains in the monitor's files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

using Bytes = oxsim::Bytes;

constexpr oxsim::ItemCode kTargetV2 = 0xFF030026;
constexpr oxsim::ItemCode kResultV4 = 0xFF03005E;
constexpr oxsim::ItemCode kSchedule = 0xFF030022;
constexpr oxsim::ItemCode kTargetIndex = 0xFF030085;
constexpr oxsim::ItemCode kPairing = 0xFF030027;

class SelfCalibration : public ::testing::Test {
protected:
    void TearDown() override { OxCtrlRelease(); }
    oxsim::Monitor& load(const std::string& model) {
        oxsim::Monitor& m = bus.load(model);
        EXPECT_EQ(OxCtrlFind(nullptr, 0), 1u);
        serial = m.serial();
        product = m.product();
        bus.clearTranscript();
        return m;
    }
    const char* s() const { return serial.c_str(); }
    const char* p() const { return product.c_str(); }
    oxsim::Bus bus;
    std::string serial;
    std::string product;
};

// The gamma byte as last written to an item: byte 23 of the target block, byte 32 of the V4
// result block; bytes 0 to 16 stand for the indexes 1 to 17.
int writtenByte(const oxsim::Bus& bus, oxsim::ItemCode code, size_t at) {
    int byte = -1;
    for (const oxsim::TranscriptLine& line : bus.transcript()) {
        if (line.direction == 'S' && line.code == code && line.data.size() > at) byte = line.data[at];
    }
    return byte;
}

TEST_F(SelfCalibration, GammaOffsetOfTwoModels) {
    struct Case {
        const char* model;
        bool target;    // V3 target corrected
        bool result;    // V4 result corrected
    } cases[] = {{"za114", true, true}, {"za124", false, true}, {"self-v3", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        load(c.model);
        OxCtrlSelfCalibrationTargetV3 target{};
        target.enable = 1;
        target.colorTemperature = 0x1000FFFD;
        target.colorGamut = 1;
        OxCtrlSelfCalibrationResultV4 result{};
        for (OxCtrlGammaIndex written : {5, 240}) {
            // index i travels as byte i - 1; a corrected model sends one lower, but never 240 (L*)
            const int plain = written == 240 ? 240 : written - 1;
            target.gamma = written;
            ASSERT_EQ(OxCtrlSetSelfCalibrationTargetV3(s(), p(), target), 0u);
            EXPECT_EQ(writtenByte(bus, kTargetV2, 23), plain - (c.target && written != 240));
            OxCtrlSelfCalibrationTargetV3 back{};
            ASSERT_EQ(OxCtrlGetSelfCalibrationTargetV3(s(), p(), &back), 0u);
            EXPECT_EQ(back.gamma, written);

            result.gamma = written;
            ASSERT_EQ(OxCtrlSetSelfCalibrationResultV4(s(), p(), result), 0u);
            EXPECT_EQ(writtenByte(bus, kResultV4, 32), plain - (c.result && written != 240));
            OxCtrlSelfCalibrationResultV4 read{};
            ASSERT_EQ(OxCtrlGetSelfCalibrationResultV4(s(), p(), &read), 0u);
            EXPECT_EQ(read.gamma, written);
        }
        OxCtrlRelease();
        for (size_t i = 0; i < bus.size(); ++i) bus.monitor(i).unplug();
    }
}

// A read that failed filled nothing, so nothing is raised: the caller's record stays as given.
TEST_F(SelfCalibration, FailedReadIsNotCorrected) {
    oxsim::Monitor& m = load("za114");
    for (auto outcome : {oxsim::Outcome::Refused, oxsim::Outcome::TransferFailure}) {
        oxsim::Injection fail;
        fail.code = kResultV4;
        fail.outcome = outcome;
        fail.direction = oxsim::Direction::Get;
        m.inject(fail);
        OxCtrlSelfCalibrationResultV4 result{};
        result.gamma = 9;
        EXPECT_NE(OxCtrlGetSelfCalibrationResultV4(s(), p(), &result), 0u);
        EXPECT_EQ(result.gamma, 9);
    }
}

TEST_F(SelfCalibration, ScheduleFormsFollowTheProfile) {
    oxsim::Monitor& m = load("self-v3");
    // No schedule types listed: the V1 schedule and the types 0 to 2.
    EXPECT_EQ(OxCtrlSupportedSelfCalibrationSchedule(s(), p()), 1);
    EXPECT_EQ(OxCtrlSupportedSelfCalibrationScheduleV2(s(), p()), 1);
    OxCtrlSelfCalibrationSchedule v1{};
    v1.timing = 2;
    v1.type = 2;
    v1.byType.hours.interval = 300;
    ASSERT_EQ(OxCtrlSetSelfCalibrationSchedule(s(), p(), v1), 0u);
    const Bytes stored = m.bytes(kSchedule);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{2, 2, 0x2c, 0x01}));
    v1.type = 3;
    EXPECT_EQ(OxCtrlSetSelfCalibrationSchedule(s(), p(), v1), 0x80000001u);
    EXPECT_EQ(m.bytes(kSchedule), stored);

    // A V2 type without fields travels as its two header bytes and zeros; whether the type
    // means anything is the monitor's to say (this one keeps 34 and refuses 60).
    OxCtrlSelfCalibrationScheduleV2 v2{};
    v2.timing = 1;
    v2.hour = 6;
    v2.type = 34;
    EXPECT_EQ(OxCtrlSetSelfCalibrationScheduleV2(s(), p(), v2), 0u);
    Bytes header(m.bytes(kSchedule).size(), 0);
    header[0] = 1;
    header[1] = 34;
    EXPECT_EQ(m.bytes(kSchedule), header);
    bus.clearTranscript();
    v2.type = 60;
    EXPECT_EQ(OxCtrlSetSelfCalibrationScheduleV2(s(), p(), v2), 0x80000000u);
    EXPECT_EQ(m.sets(kSchedule), 1u) << "the header is sent";
    EXPECT_EQ(m.bytes(kSchedule), header);
    v2.type = 32;
    v2.hour = 6;
    v2.minute = 30;
    ASSERT_EQ(OxCtrlSetSelfCalibrationScheduleV2(s(), p(), v2), 0u);
    OxCtrlSelfCalibrationScheduleV2 back{};
    ASSERT_EQ(OxCtrlGetSelfCalibrationScheduleV2(s(), p(), &back), 0u);
    EXPECT_EQ(back.type, 32);
    EXPECT_EQ(back.hour, 6);
    EXPECT_EQ(back.minute, 30);
    EXPECT_EQ(back.year, 0xFFFF);
    EXPECT_EQ(back.interval, 0xFFFFFFFFu);

    struct Case {
        unsigned long index;
        OxError rc;
        OxCtrlSelfCalibrationScheduleType type;
    } types[] = {{0, 0, 0}, {2, 0, 2}, {3, 0x8000000bu, -7}};
    for (const Case& c : types) {
        OxCtrlSelfCalibrationScheduleType type = -7;
        EXPECT_EQ(OxCtrlEnumSupportedSelfCalibrationScheduleType(s(), p(), c.index, &type), c.rc);
        EXPECT_EQ(type, c.type) << c.index;
    }
    EXPECT_EQ(OxCtrlGetSelfIndexCount(s(), p()), 5);
}

// Numbered-mode monitors address targets by one index: five per colour mode 28 to 30.
TEST_F(SelfCalibration, SelfIndexOverTheTargetIndex) {
    oxsim::Monitor& m = bus.loadText(
        R"({"extends": "self-v3", "modules": [{"module": "self-calibration", "targets": 15,
            "pairing": "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff"}]})");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    serial = m.serial();
    product = m.product();
    struct Set {
        OxCtrlLumaform mode;
        int index;
        OxError rc;
        uint64_t target;  // the stored target index afterwards
    } sets[] = {
        {30, 4, 0, 14}, {29, 0, 0, 5}, {-1, 0, 0, 255},
        {28, 7, 0x80000000u, 255},  // would be mode 29's target 2
        {-1, 5, 0x80000000u, 255}, {27, 0, 0x80000000u, 255}, {29, -1, 0x80000000u, 255},
    };
    for (const Set& c : sets) {
        EXPECT_EQ(OxCtrlSetSelfIndex(s(), p(), c.mode, c.index), c.rc) << c.mode << "/" << c.index;
        EXPECT_EQ(m.value(kTargetIndex), c.target) << c.mode << "/" << c.index;
    }
    const Bytes pairing = m.bytes(kPairing);
    ASSERT_EQ(pairing.size(), 15u);
    for (size_t k = 0; k < 15; ++k) {
        if (k % 5 != 0) {
            EXPECT_EQ(pairing[k], 0xff) << k;
        }
    }
    EXPECT_EQ(pairing[5], pairing[0] + 1);
    EXPECT_EQ(pairing[10], pairing[0] + 2);

    struct Get {
        uint64_t target;
        OxError rc;
        OxCtrlLumaform mode;
        int index;
    } gets[] = {{7, 0, 29, 2}, {0, 0, 28, 0}, {14, 0, 30, 4}, {255, 0, -1, 0}};
    for (const Get& c : gets) {
        m.setValue(kTargetIndex, c.target);
        OxCtrlLumaform mode = 99;
        int index = 99;
        EXPECT_EQ(OxCtrlGetSelfIndex(s(), p(), &mode, &index), c.rc) << c.target;
        EXPECT_EQ(mode, c.mode) << c.target;
        EXPECT_EQ(index, c.index) << c.target;
    }
}

// The standard mode's self-correction values live in files, record 1 under JRV
// priority 2 (raw 1 of item 0xff010069), else record 0. The gains go to the working file
// PRM193 first and then to its backup BAK193, and a failure of either is the caller's.
TEST_F(SelfCalibration, StandardModeSelfCorrectionFiles) {
    const std::string files = R"({"extends": "base", "identity": {"serial": "ZC104001", "product": "ZC104", "size": 24},
        "items": [{"code": "0xff010069", "bits": 8, "min": 0, "max": 1, "value": 1}],
        "modules": [{"module": "file-store", "page": 128, "files": {
            "INI192": {"size": 12, "count": 2, "records": {"1": "00 00 80 3f 00 00 00 bf 00 00 80 7f"}},
            "BAK193": {"size": 12, "count": 2},
            PRM})";
    const char* prm = R"("PRM193": {"size": 12, "count": 2}}}]})";  // closes files, module, model
    std::string model = files;
    model.replace(model.find("PRM}"), 4, prm);
    oxsim::Monitor& m = bus.loadText(model);
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    serial = m.serial();
    product = m.product();
    EXPECT_EQ(OxCtrlSupportedStandardModeSelfCorrectionTargetFactory(s(), p()), 1);
    OxCtrlSelfCorrectionTarget factory{};
    factory.enable = 1;
    factory.id = 7;
    ASSERT_EQ(OxCtrlGetStandardModeSelfCorrectionTargetFactory(s(), p(), &factory), 0u);
    EXPECT_EQ(factory.enable, 0);
    EXPECT_EQ(factory.id, 0);
    EXPECT_EQ(factory.p, 1.0);
    EXPECT_EQ(factory.q, -0.5);
    EXPECT_TRUE(std::isinf(factory.r));

    bus.clearTranscript();
    ASSERT_EQ(OxCtrlSetStandardModeSelfCorrectionGain(s(), p(), 0.5, 1.0, 0.25), 0u);
    const Bytes gains{0, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0, 0, 0x08};
    EXPECT_EQ(m.fileRecord("PRM193", 1), gains);
    EXPECT_EQ(m.fileRecord("BAK193", 1), gains);
    const std::string transcript = bus.takeTranscript();
    // "PRM193" selected before "BAK193" is written
    EXPECT_LT(transcript.find("50 52 4d 31 39 33 01"), transcript.find("42 41 4b 31 39 33 01"));
    double red = 0, green = 0, blue = 0;
    ASSERT_EQ(OxCtrlGetStandardModeSelfCorrectionGain(s(), p(), &red, &green, &blue), 0u);
    EXPECT_EQ(red, 0.5);
    EXPECT_EQ(green, 1.0);
    EXPECT_EQ(blue, 0.25);

    // Without the working file nothing is written, and the caller hears of it.
    OxCtrlRelease();
    m.unplug();
    model = files;
    model.replace(model.find("PRM}"), 4, R"("PRM194": {"size": 12, "count": 2}}}]})");
    oxsim::Monitor& without = bus.loadText(model);
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    EXPECT_NE(OxCtrlSetStandardModeSelfCorrectionGain(s(), p(), 0.5, 1.0, 0.25), 0u);
    EXPECT_EQ(without.fileRecord("BAK193", 1), Bytes(12, 0));
}

// The self-correction target and result carry P, Q and R as singles: a value that is no single
// (not a number, infinite, or beyond its range) is refused before anything is written, and so
// is a gain that is not a number.
TEST_F(SelfCalibration, SelfCorrectionValuesThatAreNoSinglesAreNeverWritten) {
    oxsim::Monitor& m = bus.loadText(R"({"extends": "base", "items": [
        {"code": "0xff030025", "size": 15}, {"code": "0xff030056", "size": 14}]})");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    serial = m.serial();
    product = m.product();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        OxError rc;
    } cases[] = {{1.5, 0}, {std::nan(""), 0x80000001u}, {inf, 0x80000001u}, {-inf, 0x80000001u},
                 {1e300, 0x80000001u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        for (int field = 0; field < 3; ++field) {
            bus.clearTranscript();
            OxCtrlSelfCorrectionTarget target{1, 60000, 1.0, 1.0, 1.0};
            OxCtrlSelfCorrectionResult result{0, 1.0, 1.0, 1.0};
            (field == 0 ? target.p : field == 1 ? target.q : target.r) = c.value;
            (field == 0 ? result.p : field == 1 ? result.q : result.r) = c.value;
            EXPECT_EQ(OxCtrlSetSelfCorrectionTarget(s(), p(), target), c.rc);
            EXPECT_EQ(OxCtrlSetSelfCorrectionResult(s(), p(), result), c.rc);
            EXPECT_EQ(OxCtrlSetStandardModeSelfCorrectionGain(s(), p(), 1.0, field == 1 ? c.value : 1.0, 1.0) ==
                          0x80000001u,
                      field == 1 && c.rc != 0);
            EXPECT_EQ(m.sets(0xff030025) + m.sets(0xff030056), c.rc == 0 ? 2u : 0u);
        }
    }
}

// Where the monitor offers its critical section, the mutex is read and written inside it: a
// section held by another host means no mutex traffic at all, and a taken section is given back.
TEST_F(SelfCalibration, MutexInsideTheMonitorsCriticalSection) {
    oxsim::Monitor& m = bus.loadText(R"({"extends": "self-v3", "lock": true})");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    serial = m.serial();
    product = m.product();
    m.usb()->setLockOwner(0x4321);
    bus.clearTranscript();
    EXPECT_EQ(OxCtrlLockSelfCalibration(s(), p(), 2, 2), 0x80000000u);
    EXPECT_EQ(bus.takeTranscript(), "");
    EXPECT_EQ(m.usb()->lockOwner(), 0x4321);
    EXPECT_EQ(m.bytes(0xFF030080), (Bytes{0, 0}));

    m.usb()->setLockOwner(0);
    EXPECT_EQ(OxCtrlLockSelfCalibration(s(), p(), 2, 2), 0u);
    EXPECT_EQ(m.bytes(0xFF030080), (Bytes{2, 2}));
    EXPECT_EQ(m.usb()->lockOwner(), 0);
    EXPECT_EQ(OxCtrlUnlockSelfCalibration(s(), p(), 2), 0u);
    EXPECT_EQ(m.bytes(0xFF030080), (Bytes{0, 0}));
    EXPECT_EQ(m.usb()->lockOwner(), 0);
}

// The V1 records of ZA114 carry the raw gamma value: 255 (none) is never moved, and 0 is not
// lowered to -1 on writing.
TEST_F(SelfCalibration, RawGammaOfV1RecordsOnZA114) {
    load("za114");
    struct Case {
        uint32_t given;
        int sent;        // byte 23 of the V1 target block
        uint32_t back;   // read back
    } cases[] = {{9, 8, 9}, {255, 255, 255}, {0, 0, 1}, {1, 0, 1}};
    for (const Case& c : cases) {
        OxCtrlSelfCalibrationTarget target{};
        target.gamma = c.given;
        ASSERT_EQ(OxCtrlSetSelfCalibrationTarget(s(), p(), target), 0u);
        EXPECT_EQ(writtenByte(bus, 0xFF030020, 23), c.sent) << c.given;
        OxCtrlSelfCalibrationTarget back{};
        ASSERT_EQ(OxCtrlGetSelfCalibrationTarget(s(), p(), &back), 0u);
        EXPECT_EQ(back.gamma, c.back) << c.given;
    }
}

}  // namespace
