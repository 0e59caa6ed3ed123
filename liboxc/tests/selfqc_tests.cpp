// Self-QC over simulated monitors: parameter pages and V1 lists read into the records and
// written back only where the monitor holds a slot that takes the value, results scaled by the
// LUT maximum level, the small controls, LEA records, the self-QC schedules, and the
// category-ID read and write protocols.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "SimMonitorTest.h"

namespace {

using Bytes = oxsim::Bytes;

constexpr oxsim::ItemCode kCalTarget = 0xFF030028;
constexpr oxsim::ItemCode kCalTargetV1 = 0xFF030024;
constexpr oxsim::ItemCode kGSCTarget = 0xFF030032;
constexpr oxsim::ItemCode kGSCTargetV1 = 0xFF030031;
constexpr oxsim::ItemCode kCalResult = 0xFF03005B;
constexpr oxsim::ItemCode kCalState = 0xFF030001;
constexpr oxsim::ItemCode kGSCState = 0xFF030003;
constexpr oxsim::ItemCode kLEAState = 0xFF030004;
constexpr oxsim::ItemCode kMeasTiming = 0xFF030040;
constexpr oxsim::ItemCode kSelectMode = 0xFF030081;
constexpr oxsim::ItemCode kRecalibration = 0xFF030086;
constexpr oxsim::ItemCode kGSCSchedule = 0xFF030030;
constexpr oxsim::ItemCode kLEARecords = 0xFF030090;
constexpr oxsim::ItemCode kTargetV5 = 0xFF03002B;

constexpr OxError kWrongSize = 0x80000003u;
constexpr OxError kNotSupported = 0x80000007u;

Bytes hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size() + 1 && i < text.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string zeros(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += i ? " 00" : "00";
    return out;
}

// Writes that replace a page or a category (byte 1, the count, set) rather than select one.
int blockWrites(const oxsim::Monitor& m, oxsim::ItemCode code) {
    int n = 0;
    for (const oxsim::TranscriptLine& line : m.transcript())
        if (line.direction == 'S' && line.code == code && line.data.size() > 1 && line.data[1] != 0)
            ++n;
    return n;
}

// A derived self-QC model whose calibration-target pages are given.
std::string calTargetModel(const std::string& size, const std::string& categories) {
    const char* count = categories.find("\"2\": {") != std::string::npos ? "3" : "1";
    return R"({"extends": "selfqc", "name": "SelfQC-Pages", "modules": [
        {"module": "category-blocks", "name": "selfqc-cal-target", "code": "0xff030028",
         "size": )" +
           size + R"(, "count": )" + count + R"(, "categories": )" + categories + "}]}";
}

// Every calibration-target parameter in a slot of its own size; the curves optional.
std::string fullCalTarget(bool curves) {
    std::string c =
        R"({"0": {"1": "ff", "2": "00 00 00 00", "3": "00", "4": "00 00 00 00", "5": "00 00",
        "6": "00", "7": ")" +
        zeros(16) + R"(", "8": "ff", "9": "00", "10": ")" + zeros(8) +
        R"(", "11": "00 00 00 00", "12": ")" + zeros(16) + R"(", "13": "00 00 00 00", "14": ")" +
        zeros(16) + "\"}";
    if (curves) {
        const std::string curve = "\"" + zeros(256) + "\"";
        c += R"(, "1": {"15": )" + curve + R"(, "16": )" + curve + R"(}, "2": {"17": )" + curve +
             R"(, "18": )" + curve + "}";
    }
    return c + "}";
}

OxCtrlSelfQCCalTarget sampleCalTarget() {
    OxCtrlSelfQCCalTarget t{};
    t.number1 = 3;
    t.value1 = 1.5;
    t.flag1 = 1;
    t.value2 = 0.25;
    t.colorTemperature = 0;
    t.number2 = 9;
    std::strcpy(t.text1, "TARGET-1");
    t.flag2 = 1;
    t.value3 = 2.5;
    t.value4 = 120.0;
    std::strcpy(t.text3, "THIRD");
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 64; ++i)
            t.curves[k][i] = (k * 64 + i) / 256.0;
    return t;
}

class SelfQC : public SimMonitorTest {};

// ---- Parameter pages and V1 lists ---------------------------------------------------------------

TEST_F(SelfQC, CalTargetReadsTheSameFromPagesAndFromV1Lists) {
    struct Case {
        const char* model;
        oxsim::ItemCode item;
        int sets, gets;  // the transfers of the read
        int number2;     // id 8 is only on the pages
    } cases[] = {
        // first page, the page-0 selection, both pages
        {"selfqc", kCalTarget, 1, 3, 255},
        // the support list, then one request and answer per index held (0, 1, 2, 4, 6)
        {"selfqc-v1", kCalTargetV1, 6, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        load(c.model);
        OxCtrlSelfQCCalTarget t{};
        ASSERT_EQ(OxCtrlGetSelfQCCalTarget(s(), p(), &t), 0u);
        EXPECT_EQ(t.number1, 2);
        EXPECT_DOUBLE_EQ(t.value1, 1.5);
        EXPECT_EQ(t.flag1, 1);
        EXPECT_STREQ(t.text1, "CHECK-A");
        EXPECT_EQ(t.number2, c.number2);
        EXPECT_EQ(t.gamma, 0u) << "missing: 0";
        EXPECT_EQ(m->sets(c.item), c.sets);
        EXPECT_EQ(m->gets(c.item), c.gets);
    }
}

TEST_F(SelfQC, CalTargetWriteRoundTripsWhereEverySlotIsHeld) {
    loadText(calTargetModel("530", fullCalTarget(true)));
    const OxCtrlSelfQCCalTarget t = sampleCalTarget();
    ASSERT_EQ(OxCtrlSetSelfQCCalTarget(s(), p(), t), 0u);
    EXPECT_EQ(blockWrites(*m, kCalTarget), 3) << "every page written back";
    auto back = std::make_unique<OxCtrlSelfQCCalTarget>();
    ASSERT_EQ(OxCtrlGetSelfQCCalTarget(s(), p(), back.get()), 0u);
    EXPECT_EQ(back->number1, 3);
    EXPECT_DOUBLE_EQ(back->value1, 1.5);
    EXPECT_DOUBLE_EQ(back->value4, 120.0);
    EXPECT_EQ(back->number2, 9);
    EXPECT_STREQ(back->text1, "TARGET-1");
    EXPECT_STREQ(back->text3, "THIRD");
    EXPECT_NEAR(back->curves[3][63], 255 / 256.0, 1e-5);
    EXPECT_EQ(back->gamma, 0u) << "gamma 0 left out: the monitor keeps its own";
}

// A monitor that lacks a parameter, holds it in a slot shorter than the value, or carries a
// page whose entry lengths run past its end: the write is refused and no page changes.
TEST_F(SelfQC, CalTargetWriteRefusesWhatTheMonitorCannotTake) {
    std::string shortSlot = fullCalTarget(true);
    shortSlot.replace(shortSlot.find("\"2\": \"00 00 00 00\""), 18, "\"2\": \"00 00\"");
    struct Case {
        const char* what;
        std::string size, categories;
    } cases[] = {
        {"no curves", "530", fullCalTarget(false)},
        {"value1 slot of 2 bytes", "530", shortSlot},
        {"length past the page", "64", R"({"0": "01 01 00 07 02 ff 00 05"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loadText(calTargetModel(c.size, c.categories));
        const Bytes before = m->slot(kCalTarget, 0);
        EXPECT_EQ(OxCtrlSetSelfQCCalTarget(s(), p(), sampleCalTarget()), kWrongSize);
        EXPECT_EQ(blockWrites(*m, kCalTarget), 0);
        EXPECT_EQ(m->slot(kCalTarget, 0), before);
    }
    // The page with the runaway length still reads what lies before it.
    OxCtrlSelfQCCalTarget t{};
    ASSERT_EQ(OxCtrlGetSelfQCCalTarget(s(), p(), &t), 0u);
    EXPECT_EQ(t.number1, 7);
    EXPECT_DOUBLE_EQ(t.value1, 0.0);
}

TEST_F(SelfQC, GSCTargetWritePadsAShorterValueAndKeepsWhatIsLeftOut) {
    load("selfqc-results");
    OxCtrlSelfQCGSCTarget t{1, -1, 2.0, 0.5};
    ASSERT_EQ(OxCtrlSetSelfQCGSCTarget(s(), p(), t), 0u);
    EXPECT_EQ(
        m->slot(kGSCTarget, 0),
        hex("00 01 01 04 00 01 00 00 00 02 01 00 05 03 04 00 40 0d 03 00 04 04 00 50 c3 00 00 " +
            zeros(13)));
    OxCtrlSelfQCGSCTarget back{};
    ASSERT_EQ(OxCtrlGetSelfQCGSCTarget(s(), p(), &back), 0u);
    EXPECT_EQ(back.flag1, 1);
    EXPECT_EQ(back.number1, 5) << "number1 -1: the monitor's value stays";
    EXPECT_DOUBLE_EQ(back.value1, 2.0);
}

TEST_F(SelfQC, V1ListWritesOnlyWhenEveryParameterHasAnIndex) {
    // The calibration target of the V1 model holds five indexes: a whole target does not fit.
    load("selfqc-v1");
    EXPECT_EQ(OxCtrlSetSelfQCCalTarget(s(), p(), sampleCalTarget()), kWrongSize);
    for (const oxsim::TranscriptLine& line : m->transcript())
        EXPECT_FALSE(line.direction == 'S' && line.data.size() > 1 && line.data[0] == 1)
            << "a value was written";

    loadText(R"({"extends": "selfqc-v1", "name": "SelfQC-GSC-V1", "modules": [
        {"module": "self-qc-v1", "name": "gsc-v1", "code": "0xff030031", "size": 40,
         "values": {"0": "00", "1": "05", "2": "00 00 00 00", "3": "00 00 00 00"}}]})");
    OxCtrlSelfQCGSCTarget t{1, -1, 1.0, 0.5};
    ASSERT_EQ(OxCtrlSetSelfQCGSCTarget(s(), p(), t), 0u);
    EXPECT_EQ(m->slot(kGSCTargetV1, 0)[0], 1);
    EXPECT_EQ(m->slot(kGSCTargetV1, 1)[0], 5) << "number1 -1 is not written";
    EXPECT_EQ(m->slot(kGSCTargetV1, 2)[2], 0x01);  // 100000 = 0x0186A0
    OxCtrlSelfQCGSCTarget back{};
    ASSERT_EQ(OxCtrlGetSelfQCGSCTarget(s(), p(), &back), 0u);
    EXPECT_DOUBLE_EQ(back.value2, 0.5);
    EXPECT_EQ(back.number1, 5);

    // A value the monitor refuses is reported; the other values are still written.
    m->inject({kGSCTargetV1, oxsim::Outcome::Refused, 1, 2, oxsim::Direction::Set});
    t = {0, 6, 3.0, 0.75};
    EXPECT_NE(OxCtrlSetSelfQCGSCTarget(s(), p(), t), 0u);
    EXPECT_EQ(m->slot(kGSCTargetV1, 1)[0], 6);
    EXPECT_EQ(m->slot(kGSCTargetV1, 2)[2], 0x01) << "index 2 kept its value";
    EXPECT_EQ(m->slot(kGSCTargetV1, 3)[2], 0x01);  // 75000 = 0x0124F8
}

TEST_F(SelfQC, ReadFailuresLeaveTheRecordAlone) {
    struct Case {
        oxsim::Injection injection;
        OxError expected;
    } cases[] = {
        {{kCalTarget, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Get}, 0x80000000u},
        {{kCalTarget, oxsim::Outcome::Refused, 1, -1, oxsim::Direction::Set}, 0x80000000u},
    };
    for (const Case& c : cases) {
        load("selfqc");
        m->inject(c.injection);
        OxCtrlSelfQCCalTarget t{};
        t.number1 = 77;
        EXPECT_EQ(OxCtrlGetSelfQCCalTarget(s(), p(), &t), c.expected);
        EXPECT_EQ(t.number1, 77);
    }
    load("za101");
    OxCtrlSelfQCCalTarget t{};
    EXPECT_EQ(OxCtrlGetSelfQCCalTarget(s(), p(), &t), kNotSupported);
    EXPECT_EQ(OxCtrlGetSelfQCCalTarget("NOSUCH", "ZZ", &t), 0x80000000u);
}

// ---- Results and summaries ----------------------------------------------------------------------

TEST_F(SelfQC, CalResultOnTheLUTMaximumLevel) {
    load("selfqc-results");
    auto r = std::make_unique<OxCtrlSelfQCCalResult>();
    ASSERT_EQ(OxCtrlGetSelfQCCalResult(s(), p(), r.get()), 0u);
    const OxCtrlSelfQCCalSummary& first = r->summaries[0];
    EXPECT_EQ(first.date.year, 2024);
    EXPECT_EQ(first.date.month, 6);
    EXPECT_EQ(first.date.day, 15);
    EXPECT_EQ(first.date.hour, 10);
    EXPECT_EQ(first.date.minute, 30);
    EXPECT_DOUBLE_EQ(first.value1, 1.0);
    EXPECT_EQ(first.errorCode, 0x1234u) << "4 bytes: the whole number";
    EXPECT_EQ(r->summaries[1].errorCode, 7u) << "2 bytes";
    EXPECT_EQ(r->summaries[2].errorCode, 0xFFFFu) << "missing";
    EXPECT_EQ(r->patches[0].level, 0x10u);
    EXPECT_NEAR(r->patches[0].measured.x, 0.31248, 1e-9);
    EXPECT_DOUBLE_EQ(r->patches[0].measured.Y, 10.0);
    EXPECT_GT(r->patches[0].measured.X, 0.0);
    EXPECT_DOUBLE_EQ(r->curves[0][0], 1.0) << "1023 on a LUT maximum of 1023";
    EXPECT_DOUBLE_EQ(r->curves[0][1], 511 / 1023.0);

    // No LUT maximum level in the profile: no curve can be given.
    loadText(
        R"({"extends": "selfqc-results", "name": "SelfQC-NoLevel", "capability": [{"tag": 2, "remove": true}]})");
    r->summaries[0].errorCode = 99;
    EXPECT_EQ(OxCtrlGetSelfQCCalResult(s(), p(), r.get()), kNotSupported);
    EXPECT_EQ(r->summaries[0].errorCode, 99u);
}

TEST_F(SelfQC, SummariesReadOnlyTheFirstPage) {
    load("selfqc-results");
    struct Case {
        unsigned int count;
        int copied;
    } cases[] = {{9, 5}, {2, 2}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        OxCtrlSelfQCCalSummary out[6];
        for (auto& o : out)
            o.errorCode = 0xABCD;
        m->clearTranscript();
        ASSERT_EQ(OxCtrlGetSelfQCCalResultSummary(s(), p(), out, c.count), 0u);
        EXPECT_EQ(m->gets(kCalResult), 2) << "the first block and page 0";
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out[i].errorCode != 0xABCD, i < c.copied) << i;
    }
    OxCtrlSelfQCGSCSummary gsc[5] = {};
    ASSERT_EQ(OxCtrlGetSelfQCGSCResultSummary(s(), p(), gsc, 5), 0u);
    EXPECT_EQ(gsc[0].number1, 7u);
    EXPECT_EQ(gsc[0].errorCode, 0x4321u);
    EXPECT_EQ(gsc[1].number1, 0xFFFFFFFFu);
}

TEST_F(SelfQC, GSCLastTargetsAndCounts) {
    load("selfqc-results");
    EXPECT_EQ(OxCtrlGetSupportedSelfQCGSCLastTargetCount(s(), p()), 2u);
    EXPECT_EQ(OxCtrlGetSupportedSelfQCGSCResultCount(s(), p()), 2u);
    OxCtrlSelfQCGSCLastTarget first{}, second{};
    ASSERT_EQ(OxCtrlGetSelfQCGSCLastTarget(s(), p(), &first, &second), 0u);
    EXPECT_DOUBLE_EQ(first.value1, 0.5);
    EXPECT_EQ(first.number1, 4);
    EXPECT_STREQ(first.text1, "GSC-1");
    EXPECT_EQ(first.flag1, 1);
    EXPECT_DOUBLE_EQ(second.value1, 1.0);
    EXPECT_EQ(second.number1, 9);
    EXPECT_EQ(second.flag2, 1);
    EXPECT_EQ(OxCtrlGetSelfQCGSCLastTarget(s(), p(), &first, nullptr), 0u);

    load("selfqc");
    EXPECT_EQ(OxCtrlGetSupportedSelfQCGSCLastTargetCount(s(), p()), 0u);
    EXPECT_EQ(OxCtrlGetSelfQCGSCLastTarget(s(), p(), &first, &second), kNotSupported);
}

TEST_F(SelfQC, ErrorCodeSize) {
    unsigned int size = 0;
    load("selfqc-results");
    ASSERT_EQ(OxCtrlGetSelfQCErrorCodeSize(s(), p(), &size), 0u);
    EXPECT_EQ(size, 4u) << "the size of the first summary's error code";

    loadText(R"({"extends": "selfqc", "name": "SelfQC-V1-Result", "modules": [
        {"module": "self-qc-v1", "name": "cal-result-v1", "code": "0xff030055", "values": {"2": "01 00"}}]})");
    size = 0;
    ASSERT_EQ(OxCtrlGetSelfQCErrorCodeSize(s(), p(), &size), 0u);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(m->transcript().size(), 0u) << "answered without reading";

    load("selfqc");
    size = 5;
    EXPECT_EQ(OxCtrlGetSelfQCErrorCodeSize(s(), p(), &size), kNotSupported);
    EXPECT_EQ(size, 5u);
}

// ---- States, selection, timing and the enable mask ----------------------------------------------

TEST_F(SelfQC, ControlsReadAndWriteTheirItems) {
    load("selfqc-results");
    EXPECT_EQ(OxCtrlSupportedSelfQCCal(s(), p()), 1);
    EXPECT_EQ(OxCtrlSupportedSelfQCGSC(s(), p()), 1);
    EXPECT_EQ(OxCtrlSupportedSelfQCLEA(s(), p()), 1);
    EXPECT_EQ(OxCtrlSupportedSelfQCLEAMeasTiming(s(), p()), 1);
    EXPECT_EQ(OxCtrlSupportedSelfQCRecalibrationForGSCErrorEnable(s(), p()), 1);
    EXPECT_EQ(OxCtrlSupportedSelfTargetEnable(s(), p()), 1);

    struct Case {
        const char* what;
        OxError (*write)(const char*, const char*);
        oxsim::ItemCode item;
        uint64_t stored;
    } cases[] = {
        {"GSC state 3",
         [](const char* a, const char* b) { return OxCtrlSetSelfQCGSCState(a, b, 3); }, kGSCState,
         3},
        {"LEA stop",
         [](const char* a, const char* b) { return OxCtrlSetSelfQCLEAStateToStop(a, b); },
         kLEAState, 0},
        {"target select 2",
         [](const char* a, const char* b) { return OxCtrlSetSelfQCTargetSelect(a, b, 2); },
         kSelectMode, 2},
        {"timing",
         [](const char* a, const char* b) { return OxCtrlSetSelfQCLEAMeasTiming(a, b, 0x1234); },
         kMeasTiming, 0x1234},
        {"recalibration 1",
         [](const char* a, const char* b) {
             return OxCtrlSetSelfQCRecalibrationForGSCErrorEnable(a, b, 1);
         },
         kRecalibration, 1},
        {"recalibration 2 is off",
         [](const char* a, const char* b) {
             return OxCtrlSetSelfQCRecalibrationForGSCErrorEnable(a, b, 2);
         },
         kRecalibration, 0},
        {"QC cal state",
         [](const char* a, const char* b) { return OxCtrlSetSelfQCCalState(a, b, 1); }, kCalState,
         1},
        {"enable mask",
         [](const char* a, const char* b) { return OxCtrlSetSelfTargetEnable(a, b, 0x8005); },
         0xFF03002A, 0x8005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m->setValue(c.item, 0x55);
        EXPECT_EQ(c.write(s(), p()), 0u);
        EXPECT_EQ(m->value(c.item), c.stored);
    }

    m->setValue(kLEAState, 5);
    OxCtrlSelfQCState state = 9;
    ASSERT_EQ(OxCtrlGetSelfQCLEAState(s(), p(), &state), 0u);
    EXPECT_EQ(state, 1u) << "running, whatever the value";
    m->setValue(kRecalibration, 3);
    signed char on = 0;
    ASSERT_EQ(OxCtrlGetSelfQCRecalibrationForGSCErrorEnable(s(), p(), &on), 0u);
    EXPECT_EQ(on, 1);
    unsigned short mask = 0;
    ASSERT_EQ(OxCtrlGetSelfTargetEnable(s(), p(), &mask), 0u);
    EXPECT_EQ(mask, 0x8005);

    // The self-QC calibration state is the self-calibration state; a failed read leaves the
    // caller's value as it was.
    m->setValue(kCalState, 2);
    OxCtrlSelfCalibrationState qc = 0, plain = 0;
    ASSERT_EQ(OxCtrlGetSelfQCCalState(s(), p(), &qc), 0u);
    ASSERT_EQ(OxCtrlGetSelfCalibrationState(s(), p(), &plain), 0u);
    EXPECT_EQ(qc, 2u);
    EXPECT_EQ(plain, qc);
    m->inject({kCalState, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Get});
    qc = 77;
    EXPECT_NE(OxCtrlGetSelfQCCalState(s(), p(), &qc), 0u);
    EXPECT_EQ(qc, 77u);
    EXPECT_EQ(OxCtrlGetSelfQCCalState(s(), p(), nullptr), 0x80000001u);
    EXPECT_EQ(OxCtrlGetSelfQCCalState("NOSUCH", "ZZ", &qc), 0x80000000u);

    load("za101");
    EXPECT_EQ(OxCtrlSupportedSelfQCGSC(s(), p()), 0);
    EXPECT_EQ(OxCtrlSupportedSelfTargetEnable(s(), p()), 0);
    unsigned int select = 0;
    EXPECT_EQ(OxCtrlGetSelfQCTargetSelect(s(), p(), &select), kNotSupported);
}

// ---- LEA records -------------------------------------------------------------------------------

std::string leaModel(int kind, int size, const std::string& record) {
    return R"({"extends": "selfqc", "name": "SelfQC-LEA", "modules": [
        {"module": "lea-records", "name": "selfqc-lea", "code": "0xff030090", "kind": )" +
           std::to_string(kind) + R"(, "size": )" + std::to_string(size) +
           R"(, "records": {"2": ")" + record + "\"}}]}";
}

TEST_F(SelfQC, LEARecordsTurnTheItemToTheIndexAndCheckTheForm) {
    load("selfqc");
    OxCtrlSelfQCLEAData data{};
    ASSERT_EQ(OxCtrlGetSelfQCLEAData(s(), p(), 4, &data), 0u);
    EXPECT_EQ(data.kind, 3);
    EXPECT_EQ(data.u.mono.data.number1, 0x5678);
    EXPECT_STREQ(data.u.mono.data.text1, "LEA-4");
    // Read the block, write it back turned to the index, read the record.
    ASSERT_EQ(m->transcript().size(), 3u);
    EXPECT_EQ(m->transcript()[1].direction, 'S');
    EXPECT_EQ(m->transcript()[1].data[0], 4);

    OxCtrlSelfQCLEADataRaw raw{};
    ASSERT_EQ(OxCtrlGetSelfQCLEADataRaw(s(), p(), 0, &raw), 0u);
    EXPECT_EQ(raw.kind, 3);
    EXPECT_EQ(raw.data[0], 0x34);
    EXPECT_EQ(raw.data[2], 'L');

    // A single-channel record of 143 bytes: the kind is reported, nothing else is touched.
    loadText(leaModel(1, 145, "34 12"));
    std::memset(&data, 0, sizeof data);
    data.u.mono.data.number1 = 77;
    EXPECT_EQ(OxCtrlGetSelfQCLEAData(s(), p(), 2, &data), kNotSupported);
    EXPECT_EQ(data.kind, 1);
    EXPECT_EQ(data.u.mono.data.number1, 77);

    // Raw data longer than the record's 228 bytes.
    loadText(leaModel(2, 240, "01"));
    EXPECT_EQ(OxCtrlGetSelfQCLEADataRaw(s(), p(), 2, &raw), kNotSupported);

    // No LUT maximum level: the level field cannot be given.
    loadText(
        R"({"extends": "selfqc", "name": "SelfQC-LEA-NoLevel", "capability": [{"tag": 2, "remove": true}]})");
    EXPECT_EQ(OxCtrlGetSelfQCLEAData(s(), p(), 4, &data), kNotSupported);

    load("selfqc");
    m->inject({kLEARecords, oxsim::Outcome::TransferFailure, 1, -1, oxsim::Direction::Set});
    EXPECT_EQ(OxCtrlGetSelfQCLEADataRaw(s(), p(), 4, &raw), 0x80000000u);
}

// ---- Schedules ----------------------------------------------------------------------------------

TEST_F(SelfQC, SchedulesAndTheNextRunWithoutTheQueryItem) {
    load("selfqc-results");
    OxCtrlSelfQCSchedule schedule{};
    schedule.type = 17;
    schedule.byType.time = {2024, 5, 6, 7, 8};
    ASSERT_EQ(OxCtrlSetSelfQCGSCSchedule(s(), p(), schedule), 0u);
    EXPECT_EQ(m->bytes(kGSCSchedule), hex("00 11 00 00 00 07 08 06 05 e8 07 " + zeros(53)));
    schedule.type = 20;
    EXPECT_EQ(OxCtrlSetSelfQCCalSchedule(s(), p(), schedule), 0x80000001u);

    // Without the query item, type 0 comes from the stored schedule of the feature.
    m->setBytes(kGSCSchedule, hex("00 23 04 00 00 09 0a 0b 0c e9 07 " + zeros(53)));
    OxCtrlSelfNextSchedule next{};
    ASSERT_EQ(OxCtrlGetSelfQCNextSchedule(s(), p(), 1, 0, &next), 0u);
    EXPECT_EQ(next.kind, 2);
    EXPECT_EQ(next.at.time.year, 2025);
    EXPECT_EQ(next.at.time.hour, 9);
    EXPECT_EQ(OxCtrlGetSelfQCNextSchedule(s(), p(), 1, 1, &next), kNotSupported);
    OxCtrlSelfQCSchedule back{};
    ASSERT_EQ(OxCtrlGetSelfQCGSCSchedule(s(), p(), &back), 0u);
    EXPECT_EQ(back.type, 35u);
}

// ---- Facade sizes and the target colour-mode mask -----------------------------------------------

TEST_F(SelfQC, LUTSizeByPatchDepthAndTargetCount) {
    struct Case {
        const char* model;
        unsigned int lut;
    } cases[] = {{"selfcal-v5-10bit", 1024}, {"selfcal-v5-8bit", 256}, {"selfqc", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        load(c.model);
        EXPECT_EQ(OxCtrlGetSelfCalLUTSize(s(), p()), c.lut);
        EXPECT_EQ(m->transcript().size(), 0u);
    }
    unsigned int size = 7;
    EXPECT_EQ(monitor().OxGetSelfCalLUTSize(&size), kNotSupported);
    EXPECT_EQ(size, 0u);

    // A monitor with the grey-scale check counts its targets from what it offers: five with
    // the managed-target enable mask, none without a target choice.
    load("selfqc-results");
    EXPECT_EQ(OxCtrlGetSelfTargetCount(s(), p()), 5u);
    load("selfqc");
    EXPECT_EQ(OxCtrlGetSelfTargetCount(s(), p()), 0u);
    load("self-v3");
    EXPECT_EQ(OxCtrlGetSelfTargetCount(s(), p()), 5u) << "the target items' own count";
}

// The model's mode list has three modes, the last of the calibration flavour: bit 0 is the flag
// of mode slot 2, bit 15 the last flag; the bits of calibration modes the list lacks are dropped
// and the flags of other slots (slot 0 is set on the model) stay as they were.
TEST_F(SelfQC, TargetColorModeMaskOnNumberedModes) {
    load("self-v3");
    ASSERT_EQ(OxCtrlSetSelfCalibrationTargetColorMode(s(), p(), 0x8003), 0u);
    EXPECT_EQ(m->value(0xFF03002A), 0x8005u);
    unsigned int mask = 0;
    ASSERT_EQ(OxCtrlGetSelfCalibrationTargetColorMode(s(), p(), &mask), 0u);
    EXPECT_EQ(mask, 0x8001u);
    ASSERT_EQ(OxCtrlSetSelfCalibrationTargetColorMode(s(), p(), 0x0002), 0u);
    EXPECT_EQ(m->value(0xFF03002A), 1u);
}

// Only ZA114 and ZA124 (the whole name) keep an execution time per calibration mode.
TEST_F(SelfQC, CalibrationExecutionTimePerModeOnTwoModels) {
    load("za114-g5-times");
    unsigned long time = 0;
    ASSERT_EQ(OxCtrlGetCalibrationExecutionTimeForG5(s(), p(), 29, &time), 0u);
    EXPECT_EQ(time, 600u);
    ASSERT_EQ(OxCtrlGetCalibrationExecutionTimeForG5(s(), p(), -1, &time), 0u);
    EXPECT_EQ(time, 16u);
    ASSERT_EQ(OxCtrlSetCalibrationExecutionTimeForG5(s(), p(), 30, 0x1234), 0u);
    EXPECT_EQ(m->fileRecord("MON655", 10), hex("34 12"));
    EXPECT_EQ(m->fileRecord("MON376", 10), hex("34 12")) << "the copy follows the working file";
    EXPECT_EQ(OxCtrlGetCalibrationExecutionTimeForG5(s(), p(), 5, &time), 0x80000001u);

    const char* others[] = {
        R"({"extends": "za114-g5-times", "name": "suffix", "identity": {"product": "ZA114-X"}})",
        R"({"extends": "za114-g5-times", "name": "other", "identity": {"product": "ZA117"}})",
    };
    for (const char* model : others) {
        loadText(model);
        SCOPED_TRACE(product);
        time = 7;
        EXPECT_EQ(OxCtrlGetCalibrationExecutionTimeForG5(s(), p(), 28, &time), kNotSupported);
        EXPECT_EQ(OxCtrlSetCalibrationExecutionTimeForG5(s(), p(), 28, 1), kNotSupported);
        EXPECT_EQ(time, 7u);
        EXPECT_EQ(m->transcript().size(), 0u);
    }
}

// ---- Category-ID protocols ----------------------------------------------------------------------

// The interface members hand a refusal on as the exception that the exports turn into a code.
template <typename Call>
OxError resultOf(Call call) {
    try {
        return call();
    } catch (const oxc::OxErrorException& e) {
        return e.code;
    }
}

class CategoryID : public SimMonitorTest {
protected:
    void SetUp() override {
        loadText(
            R"({"extends": "base", "name": "Categories", "identity": {"serial": "CI000001", "product": "CI-3"},
            "modules": [{"module": "category-blocks", "name": "target", "code": "0xff03002b", "size": 20,
                         "count": 3, "categories": {"0": {"1": "0a"}, "1": {"2": "0b 0c"}, "2": {"3": "0d"}}}]})");
    }
    std::string lines() {
        std::string out;
        for (const oxsim::TranscriptLine& line : m->transcript())
            out += std::string(1, line.direction) +
                   std::to_string(line.data.empty() ? -1 : line.data[0]) + " ";
        return out;
    }
};

TEST_F(CategoryID, ReadSelectsCategoryZeroThenReadsEachCategoryOnce) {
    qora_oxc::CategoryData data;
    ASSERT_EQ(object().GetDataForCategoryIDDataFormattedCommand(kTargetV5, &data, false), 0u);
    EXPECT_EQ(lines(), "G0 S0 G0 G1 G2 ") << "count, selection, three categories";
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[1][2], (qora_oxc::ByteVector{0x0b, 0x0c}));

    m->clearTranscript();
    ASSERT_EQ(object().GetDataForCategoryIDDataFormattedCommand(kTargetV5, &data, true), 0u);
    EXPECT_EQ(lines(), "S0 G0 ");
    EXPECT_EQ(data.size(), 1u);

    m->clearTranscript();
    m->inject({kTargetV5, oxsim::Outcome::TransferFailure, 1, 2, oxsim::Direction::Get});
    EXPECT_EQ(object().GetDataForCategoryIDDataFormattedCommand(kTargetV5, &data, false),
              0x80000000u);
    EXPECT_EQ(data.size(), 2u) << "the categories read before the failure stay";
}

TEST_F(CategoryID, WriteCoversTheMonitorsCategoriesAndRefusesWhatDoesNotFit) {
    const Bytes middle = m->slot(kTargetV5, 1);
    qora_oxc::CategoryData data = {{0, {{1, {0x11}}}}, {2, {{3, {0x33}}}}, {5, {{1, {0x55}}}}};
    ASSERT_EQ(resultOf([&] {
                  return object().SetDataForCategoryIDDataFormattedCommand(kTargetV5, data);
              }),
              0u);
    EXPECT_EQ(lines(), "G0 S0 S2 ") << "the count, then categories 0 and 2; key 5 left out";
    EXPECT_EQ(m->slot(kTargetV5, 0), hex("00 03 01 01 00 11 " + zeros(14)));
    EXPECT_EQ(m->slot(kTargetV5, 1), middle);

    // 2 + 3 + 16 bytes do not fit a block of 20: nothing is written.
    m->clearTranscript();
    data = {{0, {{1, {0x22}}}}, {1, {{4, qora_oxc::ByteVector(16, 0x44)}}}};
    EXPECT_EQ(resultOf([&] {
                  return object().SetDataForCategoryIDDataFormattedCommand(kTargetV5, data);
              }),
              kWrongSize);
    EXPECT_EQ(m->sets(kTargetV5), 0);
    EXPECT_EQ(m->slot(kTargetV5, 0)[5], 0x11);
}

}  // namespace
