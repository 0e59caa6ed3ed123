// The driver base's template methods, corrections through readingfix, and recording.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "fake_driver.h"

namespace {

using Calls = std::vector<std::string>;

// Only X, Y and Z are given; chromaticity x and y, R and the other members stay zero.
colour xyz(double X, double Y, double Z) {
    colour c{};
    c.X = X;
    c.Y = Y;
    c.Z = Z;
    return c;
}

// The fake notes each hook it is asked to run in `calls`, so a case checks the order of the steps
// as well as the result. Opening runs "open" then "mode"; an already open driver is closed first,
// and a mode that fails after a good open closes the driver again, so a failed open never leaves
// it open.
TEST(DriverBase, OpenAndCloseTemplateMethods) {
    struct Case {
        const char* name;
        bool openFirst;
        MDOpenOptionFlags flags;
        OxError openResult, modeResult;
        OxError want;
        Calls calls;
        bool openAfter;
    };
    // Columns: name, openFirst, flags, openResult, modeResult, want, calls, openAfter. Flag bit 1
    // leaves out the "mode" step, so with flags 1 a good open records just "open".
    const Case cases[] = {
        {"plain open", false, 0, 0, 0, 0, {"open", "mode"}, true},
        {"open again closes first", true, 0, 0, 0, 0, {"close", "open", "mode"}, true},
        {"keep mode", false, 1, 0, 0, 0, {"open"}, true},
        {"failed open", false, 0, 0x80000000u, 0, 0x80000000u, {"open"}, false},
        {"failed mode closes", false, 0, 0, 0x80000003u, 0x80000003u, {"open", "mode", "close"}, false},
        {"a warning from doOpen counts as a failure", false, 1, 0x80000006u, 0, 0x80000006u, {"open"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDriver d;
        if (c.openFirst) {
            ASSERT_EQ(d.open(0), 0u);
            d.calls.clear();
        }
        // Mode 5 is set beforehand so that the check after an open with flag 1 can tell a kept
        // mode from a default one. The calls are cleared afterwards because only those made by the
        // open under test are compared.
        d.setMode(5, 6, 1);
        d.calls.clear();
        d.openResult = c.openResult;
        d.modeResult = c.modeResult;
        EXPECT_EQ(d.open(c.flags), c.want);
        EXPECT_EQ(d.calls, c.calls);
        EXPECT_EQ(d.opened(), c.openAfter);
        if (c.flags & 1) {
            EXPECT_EQ(d.currentMode(), 5);
        }
    }
    // Closing a driver that is not open fails without reaching the hook. A failure of the hook
    // itself is not passed on: close still answers 0 and the driver counts as closed, so the next
    // close fails too and only one "close" is recorded.
    FakeDriver d;
    EXPECT_EQ(d.close(), 0x80000000u);
    EXPECT_TRUE(d.calls.empty());
    d.open(0);
    d.closeResult = 0x80000000u;
    EXPECT_EQ(d.close(), 0u);
    EXPECT_EQ(d.close(), 0x80000000u);
    EXPECT_EQ(d.calls, (Calls{"open", "mode", "close"}));
}

// Gives a test its own correction catalogue: `write` replaces the file's text and points
// readingfix to it through the environment, and the teardown undoes both, so no later test sees
// these entries. Call `write` before applying a correction. The process id in the name keeps test
// processes running side by side from sharing a file.
class Catalogue : public ::testing::Test {
protected:
    void write(const std::string& text) {
        std::ofstream(path_) << text;
        setenv("READINGFIX_CATALOGUE", path_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("READINGFIX_CATALOGUE");
        std::remove(path_.c_str());
    }
    std::string path_ = ::testing::TempDir() + "meterbay_catalogue_" + std::to_string(getpid()) + ".txt";
};

TEST_F(Catalogue, AnAcceptedPlainCorrectorCorrectsLaterMeasurementsWarningsIncluded) {
    // The fake must pick the entry of its own device id, 900, with calibration type 3 and factor
    // 2. The 901 entry is there to be passed over: picking it would give type 4 and factor 3.
    write("plain 900 3 2 0 0 0 2 0 0 0 2\n"
          "plain 901 4 3 0 0 0 3 0 0 0 3\n");
    const std::string log = ::testing::TempDir() + "meterbay_caltype_" + std::to_string(getpid());
    // The line count below is exact, so a log left by an earlier process with the same id must go
    // first.
    std::remove(log.c_str());
    setenv("LOGLOOM_FILE", log.c_str(), 1);
    FakeDriver d;
    d.measured = xyz(1, 2, 3);
    ASSERT_EQ(d.applyPlainCorrection(), 0u);
    EXPECT_EQ(d.lastCalType, 3);
    std::ifstream lines(log);
    std::string line, all;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        all = line;
    }
    EXPECT_EQ(count, 1);
    EXPECT_NE(all.find("did:900\t"), std::string::npos) << all;
    EXPECT_NE(all.find("\tfn:MDMeterbay::applyPlainCorrection\tmsg:Calibration type3"),
              std::string::npos)
        << all;
    unsetenv("LOGLOOM_FILE");
    std::remove(log.c_str());
    // Success and the warning 0x80000020 are both corrected: X 1 becomes 2 and Z 3 becomes 6.
    // After the failure 0x80000001 the one-colour form hands back the uncorrected values, while
    // the two-colour form fills `raw` and leaves `corrected` at its preset -1.
    for (OxError result : {0u, 0x80000020u, 0x80000001u}) {
        SCOPED_TRACE(result);
        d.measureResult = result;
        colour c{};
        EXPECT_EQ(d.measureXYZ(&c), result);
        const double scale = result == 0x80000001u ? 1 : 2;
        EXPECT_DOUBLE_EQ(c.X, 1 * scale);
        EXPECT_DOUBLE_EQ(c.Z, 3 * scale);
        colour raw{}, corrected = xyz(-1, -1, -1);
        EXPECT_EQ(d.measureXYZ(&raw, &corrected), result);
        EXPECT_DOUBLE_EQ(raw.Y, 2);
        EXPECT_DOUBLE_EQ(corrected.Y, result == 0x80000001u ? -1 : 4);
    }
}

// With no corrector in place `corrected` receives the reading itself, so callers of the two-colour
// form need not ask whether a correction applies. A failure still leaves it untouched.
TEST(DriverBase, WithoutACorrectorTheCorrectedColourIsTheReading) {
    FakeDriver d;
    d.measured = xyz(1, 2, 3);
    for (OxError result : {0u, 0x80000020u, 0x80000001u}) {
        SCOPED_TRACE(result);
        d.measureResult = result;
        colour raw{}, corrected = xyz(-1, -1, -1);
        EXPECT_EQ(d.measureXYZ(&raw, &corrected), result);
        EXPECT_DOUBLE_EQ(raw.Z, 3);
        EXPECT_DOUBLE_EQ(corrected.Z, result == 0x80000001u ? -1 : 3);
    }
}

// A NaN or infinity in X, Y or Z turns success or a warning into 0x80000000, but a driver's own
// error code is kept, as the third case shows with 0x80000001.
TEST(DriverBase, AColourThatIsNoNumberIsNeverAMeasurement) {
    const struct {
        const char* name;
        colour measured;
        OxError driver, want;
    } cases[] = {
        {"NaN X", xyz(NAN, 1, 1), 0, 0x80000000u},
        {"infinite Y with a warning", xyz(1, INFINITY, 1), 0x80000020u, 0x80000000u},
        {"NaN from a failing driver", xyz(1, 1, NAN), 0x80000001u, 0x80000001u},
        {"a reading", xyz(1, 1, 2), 0, 0},
    };
    // What the caller's colour held and the driver left alone is not the driver's reading.
    FakeDriver black;
    // Black has no chromaticity, its sum being 0, so NaN in x and y must not make the reading
    // fail; X, Y and Z are finite and the result is 0.
    black.measured = xyz(0, 0, 0);
    black.measured.x = black.measured.y = NAN;
    colour kept = xyz(5, 5, 5);
    kept.x = kept.y = NAN;
    EXPECT_EQ(black.measureXYZ(&kept), 0u);
    EXPECT_EQ(kept.X, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDriver d;
        d.measured = c.measured;
        d.measureResult = c.driver;
        colour one = xyz(-1, -1, -1), raw = xyz(-1, -1, -1), corrected = xyz(-1, -1, -1);
        EXPECT_EQ(d.measureXYZ(&one), c.want);
        EXPECT_EQ(d.measureXYZ(&raw, &corrected), c.want);
        // The preset -1 has to survive every refused reading, in both colour forms and in the raw
        // values; just the last case delivers its 2.
        const double z = c.want == 0 ? 2 : -1;
        EXPECT_EQ(one.Z, z);
        EXPECT_EQ(raw.Z, z);
        EXPECT_EQ(corrected.Z, z);
        MDMeasurementData values{{-1, -1, -1}};
        EXPECT_EQ(d.measureRaw(&values), c.want);
        EXPECT_EQ(values.values[2], z);
    }
}

TEST_F(Catalogue, ACorrectionThatOverflowsIsNoMeasurement) {
    // 10 times 1e308 is beyond the largest double, about 1.8e308, so the corrected value becomes
    // infinite although the reading itself is fine.
    write("plain 900 3 1e308 0 0 0 1e308 0 0 0 1e308\n");
    FakeDriver d;
    d.measured = xyz(10, 10, 10);
    ASSERT_EQ(d.applyPlainCorrection(), 0u);
    colour one = xyz(-1, -1, -1), raw{}, corrected = xyz(-1, -1, -1);
    EXPECT_EQ(d.measureXYZ(&one), 0x80000000u);
    EXPECT_EQ(one.X, -1);
    EXPECT_EQ(d.measureXYZ(&raw, &corrected), 0x80000000u);
    EXPECT_EQ(corrected.X, -1);
}

// A new corrector replaces the old one only after the driver has answered 0 to its calibration
// type. The factors tell them apart: a reading of 1 gives 2 with the plain corrector, 5 with the
// emission one and 1 with none.
TEST_F(Catalogue, ARefusedCalibrationTypeKeepsTheOldCorrector) {
    write("plain 900 3 2 0 0 0 2 0 0 0 2\n"
          "emission 900 1 CG1 7 9 5 0 0 0 5 0 0 0 5\n");
    FakeDriver d;
    d.measured = xyz(1, 1, 1);
    ASSERT_EQ(d.applyPlainCorrection(), 0u);
    void* plain = d.currentCorrector();
    // The driver is asked and sees type 9 from the emission entry, yet its refusal is returned as
    // it is and the corrector pointer does not change.
    d.calTypeResult = 0x80000007u;
    EXPECT_EQ(d.applyEmissionCorrection(1, "CG1", 7), 0x80000007u);
    EXPECT_EQ(d.lastCalType, 9);
    EXPECT_EQ(d.currentCorrector(), plain);
    d.calTypeResult = 1;  // a positive answer refuses as well
    EXPECT_EQ(d.applyEmissionCorrection(1, "CG1", 7), 1u);
    EXPECT_EQ(d.currentCorrector(), plain);
    EXPECT_EQ(d.applyPaperWhiteCorrection(0), 0x80000000u);  // none in the catalogue
    EXPECT_EQ(d.currentCorrector(), plain);
    colour c{};
    d.measureXYZ(&c);
    EXPECT_DOUBLE_EQ(c.Y, 2);
    d.releaseCorrection();
    d.measureXYZ(&c);
    EXPECT_DOUBLE_EQ(c.Y, 1);
}

TEST_F(Catalogue, TwoDegreeCorrectionsTakeTheirReferenceFromTheMatrixFirst) {
    // Each ten-degree entry is found by the reference device, name and number that a correlation
    // or matrix entry carries: 11, CG-corr, 5 leads to factor 20, and 107, CG-mat, 9 leads to
    // factor 10. The resulting X therefore shows which one supplied the reference.
    write("correlation 42 900 - 11 f CG-corr t 5\n"
          "matrix 77 900 CG-mat 9 107 m 0 2024 1 2 3 4 1 0 0 0 1 0 0 0 1\n"
          "tendeg 107 CG-mat 9 10 0 0 0 10 0 0 0 10\n"
          "tendeg 11 CG-corr 5 20 0 0 0 20 0 0 0 20\n");
    FakeDriver d;
    EXPECT_EQ(d.apply10DegCorrectionFor2DegCorrelatedMeasurement(), 0x80000000u);  // no tie
    ASSERT_EQ(d.applyCorrelationCorrection(42), 0u);
    EXPECT_EQ(d.apply10DegCorrectionFor2DegCorrelatedMeasurement(), 0u);
    d.measured = xyz(1, 1, 1);
    colour c{};
    d.measureXYZ(&c);
    EXPECT_DOUBLE_EQ(c.X, 20);
    // Correlation 42 was applied before, but the matrix now decides the reference, so X changes
    // from 20 to 10. The matrix is the identity and adds no factor of its own.
    ASSERT_EQ(d.applyCorrelationMatrix(77), 0u);
    EXPECT_EQ(d.currentCorrelationMatrixID(), 77u);
    EXPECT_EQ(d.apply10DegCorrectionFor2DegCorrelatedMeasurement(), 0u);
    d.measureXYZ(&c);
    EXPECT_DOUBLE_EQ(c.X, 10);
    // The catalogue holds no plain entry, so this fails even with a reference known.
    EXPECT_EQ(d.applyPlainCorrectionFor2DegCorrelatedMeasurement(), 0x80000000u);
}

TEST_F(Catalogue, CorrelationMatricesAndEnumerations) {
    write("correlation 42 900 SER1 11 first second third 5\n"
          "matrix 77 900 CG 9 107 mname 0 2024 1 2 3 4 2 0 0 0 2 0 0 0 2\n");
    FakeDriver d;
    // The -1 proves that id 0 really sends the identity matrix to the driver, rather than leaving
    // what was there. No catalogue entry is needed for it.
    d.lastMatrix[0] = -1;
    ASSERT_EQ(d.applyCorrelationMatrix(0), 0u);
    EXPECT_EQ(std::vector<double>(d.lastMatrix, d.lastMatrix + 9),
              (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(d.applyCorrelationMatrix(99), 0x8000000bu);  // readingfix's own answer
    // The driver receives matrix 77, as the 2 in `lastMatrix` shows, but refuses it. The current
    // id stays 0, since it is to name a matrix the driver accepted.
    d.matrixResult = 0x80000000u;
    EXPECT_EQ(d.applyCorrelationMatrix(77), 0x80000000u);
    EXPECT_EQ(d.currentCorrelationMatrixID(), 0u);
    EXPECT_EQ(d.lastMatrix[0], 2);
    EXPECT_EQ(d.enumCorrelationCorrection(0, nullptr, nullptr, nullptr, nullptr, nullptr),
              0x8000000bu);  // the fake's serial is empty, the entry's is SER1
    MDDeviceID reference = 0;
    char name[33] = {};
    unsigned long id = 0;
    ASSERT_EQ(d.enumCorrelationMatrix("CG", 9, 0, &reference, &name, &id), 0u);
    EXPECT_EQ(reference, 107);
    EXPECT_STREQ(name, "mname");
    EXPECT_EQ(id, 77u);
}

// A line has two leading fields, empty here, then X, Y and Z with six significant digits:
// 123456789 is written as 1.23457e+08. The failing second measurement is recorded as well, while
// the third comes after the refused file and leaves no line.
TEST(Recorder, WritesOneLinePerMeasurementAlsoAfterFailures) {
    const std::string file = ::testing::TempDir() + "meterbay_record_" + std::to_string(getpid()) + ".csv";
    FakeDriver d;
    ASSERT_EQ(d.setRecorder(file), 0u);
    d.measured = xyz(95.0456, 100, 108.906);
    colour c{};
    d.measureXYZ(&c);
    d.measured = xyz(1.2345e-05, 123456789, 0);
    d.measureResult = 0x80000000u;
    d.measureXYZ(&c);
    EXPECT_EQ(d.setRecorder(file + ".second"), 0x80000000u);  // a second file is refused
    d.measureXYZ(&c);                                         // and recording has stopped
    std::ifstream in(file);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, ",,95.0456,100,108.906\n,,1.2345e-05,1.23457e+08,0\n");
    EXPECT_EQ(FakeDriver().setRecorder("/nonexistent/dir/file"), 0x80000000u);
}

// Blank lines and lines with too few fields are skipped, and extra fields are ignored, so the
// second colour comes from the fourth line. The "abc" line is played as zeros, and so is
// everything past the end of the file.
TEST(Recorder, PlaybackHandsOutRecordedColoursThenZeros) {
    const std::string file = ::testing::TempDir() + "meterbay_play_" + std::to_string(getpid()) + ".csv";
    std::ofstream(file) << ",,95.0456,100,108.906\n"
                        << "\n"
                        << "a,b,1,2\n"
                        << "x,y,10,20,30,extra\n"
                        << ",,abc,5,6\n";
    FakeDriver d;
    ASSERT_EQ(d.setPlayer(file), 0u);
    const double want[][3] = {{95.0456, 100, 108.906}, {10, 20, 30}, {0, 0, 0}, {0, 0, 0}};
    for (const auto& w : want) {
        colour c = xyz(-1, -1, -1);
        // Playback replaces the whole colour, so a 7 left in R must come back as 0.
        c.R = 7;
        EXPECT_EQ(d.measureXYZWithPatch(&c, colour{}), 0u);
        EXPECT_DOUBLE_EQ(c.X, w[0]);
        EXPECT_DOUBLE_EQ(c.Y, w[1]);
        EXPECT_DOUBLE_EQ(c.Z, w[2]);
        EXPECT_EQ(c.R, 0);
    }
    // During playback both result pointers may be null.
    EXPECT_NEAR(d.measureXYZ(nullptr, nullptr), 0, 0);
    EXPECT_TRUE(d.calls.empty());  // nothing reached the driver, the patch neither
    // Setting the same file again starts from its first line. The file holds no chromaticity, so x
    // is worked out from the played values: 95.0456 / 303.9516, about 0.3127.
    d.setPlayer(file);
    colour first{};
    d.measureXYZ(&first);
    EXPECT_NEAR(first.x, 95.0456 / (95.0456 + 100 + 108.906), 1e-12);

    // A line longer than the reader's buffer ends the file there.
    std::ofstream(file) << ",,1,2,3\n" << std::string(2000, '9') << "\n,,4,5,6\n";
    ASSERT_EQ(d.setPlayer(file), 0u);
    ASSERT_EQ(d.measureXYZ(&first), 0u);
    EXPECT_EQ(first.X, 1);
    // The 4,5,6 line behind the overlong one is never reached: X is 0, not 4.
    d.measureXYZ(&first);
    EXPECT_EQ(first.X, 0);
    // A missing file turns playback off and the measurements reach the driver again.
    EXPECT_EQ(d.setPlayer(file + ".missing"), 0x80000000u);
    d.measureXYZ(&first);
    EXPECT_EQ(d.calls, Calls{"measure"});
}

// A played number is its whole field: a field that is not one number gives 0, as does every
// later field of its line, and nothing of one field carries into the next.
TEST(Recorder, PlayedNumbersAreWholeFields) {
    const std::string file =
        ::testing::TempDir() + "meterbay_fields_" + std::to_string(getpid()) + ".csv";
    // A trailing space or carriage return is accepted, but hexadecimal, overflowing and "nan"
    // fields are not. Fields before the bad one keep their values: "1.5,2abc,3" plays as 1.5, 0,
    // 0. Such a line still counts as played and the call answers 0.
    const struct {
        const char* line;
        double x, y, z;
    } cases[] = {
        {",,1.5,2,3", 1.5, 2, 3},          {",,1.5 ,2,3\r", 1.5, 2, 3},
        {",,1.5,2abc,3", 1.5, 0, 0},       {",,1 2,3,4", 0, 0, 0},
        {",,1,2\r3,4", 1, 0, 0},           {",,0x10,2,3", 0, 0, 0},
        {",,1,1e999,3", 1, 0, 0},          {",,1,2,nan", 1, 2, 0},
        {",,,2,3", 0, 0, 0},
    };
    {
        // The inner scope closes the stream, so the whole text is on disk before the player opens
        // it.
        std::ofstream out(file);
        for (const auto& c : cases)
            out << c.line << "\n";
    }
    FakeDriver d;
    ASSERT_EQ(d.setPlayer(file), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        colour played = xyz(9, 9, 9);
        ASSERT_EQ(d.measureXYZ(&played), 0u);
        EXPECT_EQ(played.X, c.x);
        EXPECT_EQ(played.Y, c.y);
        EXPECT_EQ(played.Z, c.z);
    }
    std::remove(file.c_str());
}

TEST(Recorder, ThreeRecordedLinesPlayedFourTimes) {
    const std::string file =
        ::testing::TempDir() + "meterbay_roundtrip_" + std::to_string(getpid()) + ".csv";
    // These values fit in the recorder's six significant digits, which is why they can be compared
    // as equal doubles after the round trip. A longer one such as 95.04561 would come back
    // rounded.
    const colour recorded[] = {xyz(95.0456, 100, 108.906), xyz(1, 2, 3), xyz(0.5, 1e-05, 250)};
    {
        // The recorder is destroyed at the end of this scope, before the player reads its file.
        FakeDriver recorder;
        ASSERT_EQ(recorder.setRecorder(file), 0u);
        for (const auto& c : recorded) {
            recorder.measured = c;
            colour out{};
            recorder.measureXYZ(&out);
        }
    }
    FakeDriver player;
    ASSERT_EQ(player.setPlayer(file), 0u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        colour c = xyz(9, 9, 9);
        EXPECT_EQ(player.measureXYZ(&c), 0u);
        // The fourth measurement finds no line left and has to give a zero colour, still with
        // result 0.
        const colour want = i < 3 ? recorded[i] : colour{};
        EXPECT_DOUBLE_EQ(c.X, want.X);
        EXPECT_DOUBLE_EQ(c.Y, want.Y);
        EXPECT_DOUBLE_EQ(c.Z, want.Z);
    }
    EXPECT_TRUE(player.calls.empty());
    std::remove(file.c_str());
}

// The patch is shown before measuring, and its error ends the call: "measure" never appears and
// the code is returned unchanged. The mock answers the same 0x80000007 without being set up for
// it.
TEST(Recorder, PatchFailureStopsTheMeasurement) {
    FakeDriver d;
    d.patchResult = 0x80000007u;
    colour c{};
    EXPECT_EQ(d.measureXYZWithPatch(&c, colour{}), 0x80000007u);
    EXPECT_EQ(d.calls, Calls{"patch"});
    MDMock& mock = MDMock::Inst();
    EXPECT_EQ(mock.measureXYZWithPatch(&c, colour{}), 0x80000007u);
}

}  // namespace
