// R2XC records on the wire, their calculations, and the black cancel update that borrows the
// monitor's 10-bit LUTs and must leave them as it found them.
#include <cmath>
#include <functional>

#include "fixture.h"
#include "r2xc_wire.h"

namespace {

using namespace snx2test;

// Entries left out are zero, so value(-0.5) fills only v[0], and value(1, 0, 0, 1) fills the first
// and the fourth of the six.
R2XC_Value value(double a, double b = 0, double c = 0, double d = 0, double e = 0, double f = 0) {
    return R2XC_Value{{a, b, c, d, e, f}};
}

// Reads four little-endian bytes as a signed number. The top byte becomes unsigned before its
// shift, because a byte of 0x80 or more would not fit a signed int there; FF FF FF FF gives -1.
int32_t wireInt(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// A value is multiplied by its scale, 0.5 is added and the fraction is cut off toward zero. So
// 12345.6 becomes 12346, but -1.6 becomes -1.1 and then -1, where rounding to the nearest would
// give -2.
TEST(R2XCWire, ValuesScaleRoundAndTruncate) {
    const struct {
        double v;
        double scale;
        int32_t wire;
    } cases[] = {{1.23456, 10000, 12346}, {-0.00016, 10000, -1}, {-0.00004, 10000, 0}, {0.1234, 1000, 123}};
    for (const auto& c : cases) {
        uint8_t b[24] = {};
        // The same number goes into entries 0 and 3, which land at bytes 0 and 12 of the six
        // four-byte integers, so both halves of the record are checked.
        snx2::write_lebytes_R2XC_Value(b, value(c.v, 0, 0, c.v), c.scale, c.scale);
        EXPECT_EQ(wireInt(b), c.wire) << c.v;
        EXPECT_EQ(wireInt(b + 12), c.wire) << c.v;
        EXPECT_DOUBLE_EQ(snx2::read_lebytes_R2XC_Value(b, c.scale, c.scale).v[0], c.wire / c.scale);
    }
}

TEST_F(SensorTest, R2XCCommandsOnTheWire) {
    const int index = registerMonitor("sensor-zf104");  // 10-bit panel: M = 1023
    R2XC_NormalizedMeasurementValue n{};
    // The fourth entry travels in thousandths: 0.1234 becomes 123.4, then 123.9 with the half
    // added, is cut to 123 and reads back as 0.123.
    n.R = value(1, 2, 3, 0.1234);
    ASSERT_EQ(SNX2C_R2XCSetNormalizedMeasurementValue(index, n), 0u);
    R2XC_NormalizedMeasurementValue back{};
    ASSERT_EQ(SNX2C_R2XCGetNormalizedMeasurementValue(index, &back), 0u);
    EXPECT_DOUBLE_EQ(back.R.v[3], 0.123);
    EXPECT_DOUBLE_EQ(back.R.v[2], 3.0);

    R2XC_DimmerOutParam d{};
    // The level keeps only its low 16 bits on the wire: 70000 - 65536 = 4464.
    d.level[0] = 70000;
    d.slope1.K = value(-0.5);
    ASSERT_EQ(SNX2C_R2XCSetDimmerOutParam(index, d), 0u);
    R2XC_DimmerOutParam dback{};
    ASSERT_EQ(SNX2C_R2XCGetDimmerOutParam(index, &dback), 0u);
    EXPECT_EQ(dback.level[0], 4464);
    EXPECT_DOUBLE_EQ(dback.slope1.K.v[0], -0.4999);  // trunc(-5000 + 0.5)

    R2XC_RefToneParam tone{};
    // A level is scaled by M and rounded: 0.5 x 1023 = 511.5 goes out as 512. An exponent is
    // scaled by 100 and cut without rounding: 2.219 goes out as 221 and reads back as 2.21.
    tone.level[0] = 0.5;
    tone.exponent[0] = 2.219;
    ASSERT_EQ(SNX2C_R2XCSetRefToneParam(index, &tone), 0u);
    const oxsim::Bytes sent = monitor_->bytes(code(0xFF14, 230));
    // Two bytes of PIN come first, then seven levels of two bytes each, so the exponents start at
    // byte 2 + 7 x 2 = 16.
    EXPECT_EQ(sent[2] | sent[3] << 8, 512);
    EXPECT_EQ(sent[16] | sent[17] << 8, 221);
    R2XC_RefToneParam tback{};
    ASSERT_EQ(SNX2C_R2XCGetRefToneParam(index, &tback), 0u);
    EXPECT_DOUBLE_EQ(tback.level[0], 512.0 / 1023);
    EXPECT_DOUBLE_EQ(tback.exponent[0], 2.21);

    colour white{};
    white.R = white.G = white.B = 1.0;
    // White at 8 bits is 255, and a 10-bit panel has four steps for each 8-bit step, so 1020 is
    // sent and not 1023. A depth of 12 is more than the panel's 10 and is refused.
    ASSERT_EQ(SNX2C_R2XCSetMeasurementPatchParamWithColorDepth(index, 8, white), 0u);
    const oxsim::Bytes patch = monitor_->bytes(code(0xFF14, 231));
    EXPECT_EQ(patch[2] | patch[3] << 8, 1020);
    EXPECT_EQ(SNX2C_R2XCSetMeasurementPatchParamWithColorDepth(index, 12, white), 0x80000001u);

    // Values travel in thousandths, each as its low 16 bits followed by two zero bytes: 0.5 gives
    // 500 (F4 01), -0.0019 gives -1 (FF FF, with no sign carried into the upper bytes), and 70.0
    // gives 70000, of which 4464 (70 11) remains.
    ASSERT_EQ(SNX2C_R2XCSetBlackCancelParam(index, 0.5, -0.0019, 70.0), 0u);
    EXPECT_EQ(monitor_->bytes(code(0xFF14, 232)),
              (oxsim::Bytes{0x6b, 0x2d, 0xF4, 0x01, 0, 0, 0xFF, 0xFF, 0, 0, 0x70, 0x11, 0, 0}));

    R2XC_DarkFrequencyTempParam f{1.5, {0.25, -0.125, 1e-3}};
    ASSERT_EQ(SNX2C_R2XCSetDarkFrequencyTempParam(index, f), 0u);
    R2XC_DarkFrequencyTempParam fback{};
    ASSERT_EQ(SNX2C_R2XCGetDarkFrequencyTempParam(index, &fback), 0u);
    EXPECT_EQ(fback.reference, 1.5);
    // These values travel as singles. 1.5 is exact in one and compares directly, but 1e-3 is not,
    // so the expected value has to pass through a float as well.
    EXPECT_EQ(fback.slope[2], static_cast<double>(1e-3f));
}

// A colour depth from the monitor's profile data that no panel has: every command that scales
// tone levels by it fails with 0x80000000 before any traffic and leaves its output alone.
TEST_F(SensorTest, R2XCToneLevelsNeedAUsableColourDepth) {
    // Both depths are reported as 0, unknown. With 0 there is no M to scale by, so getters and
    // setters must both stop before they talk to the monitor.
    for (int depth : {0, 200}) {
        SCOPED_TRACE(depth);
        const int index = registerMonitor(R"({"extends": "sensor-zf104", "capability": [{"tag": 95, "u8": )" +
                                          std::to_string(depth) + "}]}");
        EXPECT_EQ(deviceManage().GetNativeColorDepth(index), 0u);
        R2XC_RefToneParam tone;
        // The outputs hold a known 0.25 before the getters run, so a getter that wrote anything
        // before failing would show in the checks below.
        for (double& l : tone.level) l = 0.25;
        for (double& e : tone.exponent) e = 2.2;
        R2XC_RefParam ref{};
        ref.tone[0] = 0.25;
        colour white{};
        white.R = white.G = white.B = 1.0;
        EXPECT_EQ(SNX2_R2XCGetRefToneParam(index, &tone), 0x80000000u);
        EXPECT_EQ(SNX2_R2XCGetRefParam(index, &ref), 0x80000000u);
        EXPECT_EQ(SNX2_R2XCSetRefToneParam(index, tone), 0x80000000u);
        EXPECT_EQ(SNX2_R2XCSetRefParam(index, ref), 0x80000000u);
        EXPECT_EQ(SNX2_R2XCSetMeasurementPatchParam(index, white), 0x80000000u);
        EXPECT_EQ(SNX2_R2XCSetMeasurementPatchParamWithColorDepth(index, 8, white), 0x80000000u);
        EXPECT_EQ(tone.level[0], 0.25);
        EXPECT_EQ(ref.tone[0], 0.25);
        EXPECT_EQ(monitor_->transcriptText(), "");
        // The next depth registers a monitor of its own, so the handle and the library's hold on
        // the first one have to go before the loop comes round.
        deviceManage().DeleteAllHandle();
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

// Values that are no numbers or do not fit the wire are refused before anything is sent, and a
// record the sensor holds with a value that is no number is no record.
TEST_F(SensorTest, R2XCValuesThatAreNoNumbers) {
    const int index = registerMonitor("sensor-zf104");
    const double nan = std::nan("");
    R2XC_RefToneParam tone{};
    tone.level[0] = 0.5;
    R2XC_RefToneParam badTone = tone;
    badTone.exponent[3] = INFINITY;
    R2XC_ValueRGBK rgbk{};
    rgbk.G.v[4] = 1e6;  // 1e10 once scaled: beyond an int32
    R2XC_DimmerOutParam model{};
    model.slope2.B.v[1] = nan;
    const double three[3] = {1, nan, 2};
    // The setters run while this array is being filled, before the loop starts. The one transcript
    // check after the loop therefore covers all six calls. 1e39 is a finite double but lies above
    // the largest single, about 3.4e38.
    const struct {
        const char* name;
        OxError rc;
    } sets[] = {
        {"tone exponent", SNX2C_R2XCSetRefToneParam(index, &badTone)},
        {"set temperature", SNX2C_R2XCSetSetTempParam(index, rgbk)},
        {"dimmer-out model", SNX2C_R2XCSetDimmerOutParam(index, model)},
        {"black cancel", SNX2C_R2XCSetBlackCancelParam(index, 0.5, nan, 1)},
        {"view angle", SNX2C_R2XCSetViewAngleParamForBlack(index, three[0], three[1], three[2])},
        {"dark frequency", SNX2C_R2XCSetDarkFrequencyParam(index, R2XC_DarkFrequencyParam{{1, 1e39, 1}})},
    };
    for (const auto& c : sets) EXPECT_EQ(c.rc, 0x80000001u) << c.name;
    EXPECT_EQ(monitor_->transcriptText(), "");

    // The sensor's own record with a single-precision value that is not finite.
    R2XC_DarkFrequencyTempParam f{1.5, {0.25, -0.125, 1e-3}};
    ASSERT_EQ(SNX2C_R2XCSetDarkFrequencyTempParam(index, f), 0u);
    oxsim::Bytes stored = monitor_->bytes(code(0xFF14, 82));
    // The single is little-endian, so its sign and exponent sit in the last two bytes. 7F C0 sets
    // every exponent bit and the top fraction bit, which makes a NaN whatever the two lower bytes
    // hold.
    stored[stored.size() - 4 + 3] = 0x7F;  // the last single becomes NaN
    stored[stored.size() - 4 + 2] = 0xC0;
    monitor_->setBytes(code(0xFF14, 82), stored);
    R2XC_DarkFrequencyTempParam back{7, {7, 7, 7}};
    EXPECT_EQ(SNX2C_R2XCGetDarkFrequencyTempParam(index, &back), 0x80000000u);
    EXPECT_EQ(back.reference, 7);
}

// Tone levels, exponents and patch levels that their 16-bit fields cannot hold are refused
// before anything is sent, at the widest native depth too: on a 16-bit panel (M = 65535) a tone
// level of 0.5 would travel as -32768 and read back as -0.5.
TEST_F(SensorTest, R2XCValuesBeyondTheirFieldsAreNeverSent) {
    const int index = registerMonitor("sensor-zf104-16bit");
    ASSERT_EQ(deviceManage().GetNativeColorDepth(index), 16u);
    // One level and one exponent are set and the rest stay zero, so a refusal can only come from
    // the pair under test.
    const auto refTone = [&](int i, double level, double exponent) {
        R2XC_RefToneParam t{};
        t.level[i] = level;
        t.exponent[i] = exponent;
        return SNX2C_R2XCSetRefToneParam(index, &t);
    };
    const auto ref = [&](double tone) {
        R2XC_RefParam r{};
        r.tone[2] = tone;
        return SNX2C_R2XCSetRefParam(index, r);
    };
    // Red and blue stay at 0.5, which fits, so that green alone decides the result.
    const auto patch = [&](double level) {
        colour c{};
        c.R = c.B = 0.5;
        c.G = level;
        return SNX2C_R2XCSetMeasurementPatchParam(index, c);
    };
    // With M = 65535 a signed field is full at 32767. A level of -0.5 gives -32767.5 + 0.5 =
    // -32767 and fits, while 0.5 gives 32768, one too many. Exponents are scaled by 100, so 327.67
    // is the last that fits. Patch levels are unsigned and may reach 65535, which is why 1.0
    // passes there and 1.0001 does not.
    const struct {
        const char* name;
        // The call is kept as a function so that it runs inside the loop, after the transcript is
        // cleared. Accepted cases do send, and their traffic must not count against the next
        // refused one.
        std::function<OxError()> set;
        OxError rc;
    } cases[] = {
        {"tone level 0.25", [&] { return refTone(6, 0.25, 0); }, 0},
        {"tone level -0.5", [&] { return refTone(6, -0.5, 0); }, 0},  // -32767
        {"tone level 0.5", [&] { return refTone(6, 0.5, 0); }, 0x80000001u},
        {"tone level 1", [&] { return refTone(0, 1.0, 0); }, 0x80000001u},
        {"tone level -0.6", [&] { return refTone(3, -0.6, 0); }, 0x80000001u},
        {"reference tone 0.4999", [&] { return ref(0.4999); }, 0},
        {"reference tone 0.5", [&] { return ref(0.5); }, 0x80000001u},
        {"exponent 327.67", [&] { return refTone(0, 0, 327.67); }, 0},
        {"exponent 400", [&] { return refTone(0, 0, 400); }, 0x80000001u},
        {"exponent -400", [&] { return refTone(6, 0, -400); }, 0x80000001u},
        {"patch level 1", [&] { return patch(1.0); }, 0},
        {"patch level 1.0001", [&] { return patch(1.0001); }, 0x80000001u},
        {"patch level -0.1", [&] { return patch(-0.1); }, 0x80000001u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus_.clearTranscript();
        EXPECT_EQ(c.set(), c.rc);
        if (c.rc != 0) {
            EXPECT_EQ(bus_.transcriptText(), "");
        }
    }
    // What fits reads back as it was meant.
    R2XC_RefToneParam tone{};
    // 0.25 x 65535 = 16383.75 is rounded to 16384, so the level reads back as 16384 / 65535, a
    // little above 0.25.
    tone.level[0] = 0.25;
    tone.level[1] = -0.5;
    ASSERT_EQ(SNX2C_R2XCSetRefToneParam(index, &tone), 0u);
    R2XC_RefToneParam back{};
    ASSERT_EQ(SNX2C_R2XCGetRefToneParam(index, &back), 0u);
    EXPECT_DOUBLE_EQ(back.level[0], 16384.0 / 65535);
    EXPECT_DOUBLE_EQ(back.level[1], -32767.0 / 65535);
    ASSERT_EQ(patch(1.0), 0u);
    const oxsim::Bytes sent = monitor_->bytes(code(0xFF14, 231));
    EXPECT_EQ(sent[4] | sent[5] << 8, 65535);  // green, after the PIN and red
}

TEST(R2XCCalc, DimmerOutModelAndNormalisation) {
    const double levels[3] = {200, 0, 0};
    R2XC_NormalizedMeasurementValue m0{};
    for (double& v : m0.R.v) v = 50;
    for (double& v : m0.G.v) v = 50;
    for (double& v : m0.B.v) v = 50;
    for (double& v : m0.K.v) v = 50;
    R2XC_DimmerOutParam model{};
    // With one level given, the line runs through zero and predicts 100 at level 200, although the
    // measurement there is 50: slope 0.5, offset 0. The other lines stay zero.
    ASSERT_EQ(SNX2_R2XCCalcDimmerOutParam(levels, &m0, 1, &model), 0u);
    EXPECT_EQ(model.level[0], 200);
    EXPECT_EQ(model.level[1], 0);
    EXPECT_DOUBLE_EQ(model.slope1.G.v[4], 0.5);
    EXPECT_EQ(model.slope2.G.v[4], 0.0);
    EXPECT_EQ(model.offset1.K.v[0], 0.0);
    R2XC_ValueRGBK measured{};
    for (double& v : measured.R.v) v = 10;
    R2XC_NormalizedMeasurementValue out{};
    // At level 100 the model predicts 0.5 x 100 = 50, so a measured 10 becomes 100 / 50 x 10 = 20.
    // At level 0 the first line would predict 0, and the result is 0, not an infinite quotient.
    ASSERT_EQ(SNX2_R2XCCalcNormalizedMeasurementValue(&out, 100, model, measured), 0u);
    EXPECT_DOUBLE_EQ(out.R.v[0], 20);
    ASSERT_EQ(SNX2_R2XCCalcNormalizedMeasurementValue(&out, 0, model, measured), 0u);
    EXPECT_EQ(out.R.v[0], 0);

    // A level exactly on a break point takes the line below it: level 1 the second line, level 2
    // the third. The lines predict different values there, so the result shows which was taken.
    R2XC_DimmerOutParam lines{};
    lines.level[0] = 300, lines.level[1] = 200, lines.level[2] = 100;
    for (int i = 0; i < 6; ++i) {
        lines.slope1.R.v[i] = 1, lines.offset1.R.v[i] = -100;  // 100 at 200
        lines.slope2.R.v[i] = 0.25;                            // 50 at 200, 25 at 100
        lines.slope3.R.v[i] = 0.2;                             // 20 at 100
    }
    // At 200 the second line predicts 50 and gives 20, where the first would predict 100 and give
    // 10. Just above, at 200.5, the first line applies and predicts 100.5. In the same way 100
    // uses the third line (20, giving 50) and 100.5 the second (25.125).
    const struct {
        double level, normalised;  // of a measured 10: 100 / y x 10
    } breaks[] = {{200, 20}, {200.5, 1000 / 100.5}, {100, 50}, {100.5, 1000 / 25.125}};
    R2XC_ValueRGBK ten{};
    for (double& v : ten.R.v) v = 10;
    for (const auto& b : breaks) {
        ASSERT_EQ(SNX2_R2XCCalcNormalizedMeasurementValue(&out, b.level, lines, ten), 0u);
        EXPECT_DOUBLE_EQ(out.R.v[0], b.normalised) << b.level;
    }
    // 3e9 is above 2147483647, the largest signed 32-bit integer, so the level is refused and not
    // wrapped.
    const double beyond[3] = {3e9, 0, 0};
    EXPECT_EQ(SNX2_R2XCCalcDimmerOutParam(beyond, &m0, 1, &model), 0x80000001u);

    // Levels are rounded to whole numbers with halves going up: 50.5 becomes 51, where rounding
    // halves to even would give 50.
    const double rounded[3] = {199.5, 100.4, 50.5};
    R2XC_NormalizedMeasurementValue three[3] = {m0, m0, m0};
    ASSERT_EQ(SNX2_R2XCCalcDimmerOutParam(rounded, three, 3, &model), 0u);
    EXPECT_EQ(model.level[0], 200);
    EXPECT_EQ(model.level[1], 100);
    EXPECT_EQ(model.level[2], 51);
    // The model has three lines, so it takes one to three levels. A count of 4 must be refused
    // before the measurements are read, since only one is passed here.
    for (unsigned count : {0u, 4u}) EXPECT_EQ(SNX2_R2XCCalcDimmerOutParam(levels, &m0, count, &model), 0x80000001u);
    // Two equal levels leave no distance to divide by, so the line becomes flat: slope 0 and
    // offset 100.
    const double equal[3] = {100, 100, 0};
    ASSERT_EQ(SNX2_R2XCCalcDimmerOutParam(equal, three, 2, &model), 0u);
    EXPECT_EQ(model.slope1.R.v[0], 0.0);
    EXPECT_DOUBLE_EQ(model.offset1.R.v[0], 100.0);
}

TEST(R2XCCalc, ToneCorrectionAndDarkValues) {
    // Each measured channel is 25 against a reference of 100, a ratio of 0.25. At tone level 0.5
    // the exponent is ln 0.25 / ln 0.5 = 2.
    R2XC_ValueRGB measured[7] = {};
    for (auto& m : measured) {
        m.R.v[0] = 25;
        m.G.v[1] = 25;
        m.B.v[2] = 25;
    }
    R2XC_ValueRGB reference{};
    for (double& v : reference.R.v) v = 100;
    for (double& v : reference.G.v) v = 100;
    for (double& v : reference.B.v) v = 100;
    R2XC_RefToneParam tone{};
    for (double& l : tone.level) l = 0.5;
    // The logarithm of level 0 is of no use, so this entry gets exponent 1. The eighth exponent
    // has no measurement of its own and repeats the seventh. A zero in the first level is refused
    // outright, as the call below shows.
    tone.level[2] = 0;
    R2XC_ToneCorrectionParam out{};
    ASSERT_EQ(SNX2_R2XCCalcToneCorrectionParam(measured, &tone, &out, reference), 0u);
    EXPECT_DOUBLE_EQ(tone.exponent[0], 2.0);
    EXPECT_EQ(tone.exponent[2], 1.0);
    EXPECT_EQ(tone.exponent[7], tone.exponent[6]);
    tone.level[0] = 0;
    EXPECT_EQ(SNX2_R2XCCalcToneCorrectionParam(measured, &tone, &out, reference), 0x80000001u);

    // The first three entries of R, G and B form the columns of P and the last three those of Q.
    // Here both are the identity, so T is too, and the dark values are K's last three less T times
    // its first three: 11 - 1, 12 - 2 and 13 - 3.
    R2XC_ValueRGBK v{value(1, 0, 0, 1), value(0, 1, 0, 0, 1), value(0, 0, 1, 0, 0, 1), value(1, 2, 3, 11, 12, 13)};
    R2XC_DarkFrequencyParam dark{};
    ASSERT_EQ(SNX2_R2XCCalcDarkFrequencyParam(&dark, v), 0u);
    EXPECT_EQ(dark.dark[0], 10);
    EXPECT_EQ(dark.dark[1], 10);
    EXPECT_EQ(dark.dark[2], 10);
    R2XC_ValueRGBK singular = v;  // P singular: T = Q x P
    singular.R = value(0, 0, 0, 2);
    ASSERT_EQ(SNX2_R2XCCalcDarkFrequencyParam(&dark, singular), 0u);
    EXPECT_EQ(dark.dark[0], 11 - 0);  // row 0 of Q x P is zero
    // T comes from the first measurement alone. The second adds only its K, whose dark values are
    // 21 - 1, 22 - 2 and 23 - 3, each 20.
    R2XC_ValueRGBK pair[2] = {v, v};
    pair[1].K = value(1, 2, 3, 21, 22, 23);
    pair[1].R = value(9, 9, 9, 9, 9, 9);  // not used
    const double same[2] = {25, 25}, apart[2] = {25, 35};
    R2XC_DarkFrequencyTempParam slope{};
    // Equal temperatures would mean dividing by zero, so the slope is 0. The first temperature
    // becomes the reference.
    ASSERT_EQ(SNX2_R2XCCalcDarkFrequencyTempParam(pair, same, &slope), 0u);
    EXPECT_EQ(slope.reference, 25);
    EXPECT_EQ(slope.slope[0], 0);
    // The slope is relative to the first dark value: (20 - 10) / 10 = 1, spread over 35 - 25 = 10
    // degrees, gives 0.1 and not 1.
    ASSERT_EQ(SNX2_R2XCCalcDarkFrequencyTempParam(pair, apart, &slope), 0u);
    EXPECT_DOUBLE_EQ(slope.slope[1], 0.1);  // dark 10 to 20 over 10 degrees
}

// ---- black cancel update ---------------------------------------------------------------------

class BlackCancel : public SensorTest {
protected:
    // Copies the twelve stored blocks, four for each of three tables, in a fixed order so that two
    // copies can be compared as a whole. A block's slot number is table x 4 + block, as in the
    // injections below.
    std::vector<oxsim::Bytes> luts() const {
        std::vector<oxsim::Bytes> out;
        for (int table : {18, 34, 66})
            for (int block = 0; block < 4; ++block) out.push_back(monitor_->slot(code(0xFF00, 66), table * 4 + block));
        return out;
    }
};

TEST_F(BlackCancel, MeasuresOnTheRampAndRestoresTablesAndState) {
    const int index = registerMonitor("sensor-zf104");
    const auto before = luts();
    ASSERT_EQ(SNX2C_R2XCUpdateBlackCancelParam(index), 0u);
    EXPECT_EQ(luts(), before);
    // The state must be back at 0 once the update ends; a monitor left at 1 would be taken by the
    // next update as already in the state.
    EXPECT_EQ(monitor_->value(code(0xFF01, 82)), 0u);
    EXPECT_EQ(monitor_->sets(code(0xFF14, 232)), 1);
    EXPECT_EQ(monitor_->sets(code(0xFF00, 66)), 3 * 4 * 2);  // the ramp, then the tables back
}

TEST_F(BlackCancel, FailuresLeaveTablesAndStateAsTheyWere) {
    // Each case puts one fault at a different step: saving the tables, entering the state, leaving
    // it, writing the ramp and starting a measurement. Whatever the update returns, the tables and
    // the state must match what was there before.
    struct Case {
        const char* name;
        oxsim::Injection injection;
        bool fails;
    } cases[] = {
        {"read of table 34, block 2", {code(0xFF00, 66), oxsim::Outcome::TransferFailure, 1, 34 * 4 + 2, oxsim::Direction::Get}, true},
        {"state write to 1", {code(0xFF01, 82), oxsim::Outcome::TransferFailure, 1, 1, oxsim::Direction::Set}, true},
        // A passing fault on the way back: the write is tried again and the update succeeds.
        {"state write back to 0", {code(0xFF01, 82), oxsim::Outcome::TransferFailure, 1, 0, oxsim::Direction::Set}, false},
        {"ramp write to table 66", {code(0xFF00, 66), oxsim::Outcome::TransferFailure, 1, 66 * 4 + 1, oxsim::Direction::Set}, true},
        {"measurement start", {code(0xFF10, 101), oxsim::Outcome::TransferFailure, 2, -1, oxsim::Direction::Set}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bus for each case keeps an injected fault from reaching the next one. monitor_
        // is pointed at the new monitor because luts() reads through it.
        oxsim::Bus bus;
        monitor_ = &bus.load("sensor-zf104");
        ASSERT_EQ(deviceManage().AddHandle(listMonitor()), 0u);
        const auto before = luts();
        monitor_->inject(c.injection);
        // 1000 is the index of the first registered monitor. The return code is reduced to failed
        // or not, since the steps need not fail with the same code.
        EXPECT_EQ(SNX2C_R2XCUpdateBlackCancelParam(1000) != 0, c.fails);
        EXPECT_EQ(luts(), before);
        EXPECT_EQ(monitor_->value(code(0xFF01, 82)), 0u);
        deviceManage().DeleteAllHandle();
        OxReleaseEx(OX_FAMILY_ALL);
    }
}

TEST_F(BlackCancel, AMonitorAlreadyInTheStateKeepsItsTables) {
    const int index = registerMonitor("sensor-zf104");
    // With the state already at 1 the update neither reads nor writes the tables and does not
    // reset the state to 0 at the end, because it was not the one that set it.
    monitor_->setValue(code(0xFF01, 82), 1);
    ASSERT_EQ(SNX2C_R2XCUpdateBlackCancelParam(index), 0u);
    EXPECT_EQ(monitor_->sets(code(0xFF00, 66)), 0);
    EXPECT_EQ(monitor_->gets(code(0xFF00, 66)), 0);
    EXPECT_EQ(monitor_->value(code(0xFF01, 82)), 1u);
}

}  // namespace
