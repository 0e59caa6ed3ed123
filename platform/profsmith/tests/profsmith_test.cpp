// The profile library judged by Little CMS and argyll's iccdump: what it writes must read the
// same in any ICC reader.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <hg/testing/FileHooks.h>

#include "IccJudge.h"
#include "profsmith.h"

namespace fs = std::filesystem;

namespace {

// Builds ICC profiles through a handle-based C interface, saves them to a scratch folder and
// checks the result from outside with Little CMS, iccdump, Python and the raw bytes. Most tests
// run the same path: displayProfile gives a complete profile, the test changes or adds tags,
// saves, closes the handle and reopens the file with a reader that shares no state with that
// handle. Others feed in damaged files, bad arguments or a failing rename and check the returned
// code and what is left on disk. The Adaptation test needs no files and compares matrices
// directly.
const uint32_t kMft2 = 0x6D667432;

// Gives a test its own scratch folder and a ready display profile. Tests count the folder's
// entries to prove that a save leaves nothing extra, so helpers must not put files of their own
// there.
class ProfileFiles : public ::testing::Test {
protected:
    // The process number and test name keep test processes running side by side out of each
    // other's folder. A killed run never reaches TearDown and its process number can come round
    // again, so leftovers are removed before the folder is created.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("profsmith-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A matrix/TRC display profile of sRGB's D50 colorants with gamma curves.
    int displayProfile(double version) {
        // The caller owns the returned handle and closes it. Checks in here are EXPECT, because a
        // failing ASSERT returns without a value and so cannot be used in a function that returns
        // int.
        int h = 0;
        EXPECT_EQ(version < 4 ? IccProfV2CreateQoraProfile(&h) : IccProfCreate(&h), ICCPROF_OK);
        EXPECT_EQ(IccProfSetVersion(h, version), ICCPROF_OK);
        IccProfSetProfClass(h, IccProfStrToSig("mntr"));
        IccProfSetColorSpace(h, IccProfStrToSig("RGB"));
        IccProfSetPCS(h, IccProfStrToSig("XYZ"));
        IccProfSetCurrentDateTime(h);
        // The three colorants add up to the white point set below, within rounding: X 0.4361 +
        // 0.3851 + 0.1431 = 0.9643, Y 0.2225 + 0.7169 + 0.0606 = 1.0, Z 0.0139 + 0.0971 + 0.7139 =
        // 0.8249. Change one and the others must follow.
        EXPECT_EQ(IccProfSetRedXYZtag(h, 0.4361, 0.2225, 0.0139), ICCPROF_OK);
        EXPECT_EQ(IccProfSetGreenXYZtag(h, 0.3851, 0.7169, 0.0971), ICCPROF_OK);
        EXPECT_EQ(IccProfSetBlueXYZtag(h, 0.1431, 0.0606, 0.7139), ICCPROF_OK);
        EXPECT_EQ(IccProfSetWTPTtag(h, 0.9642, 1.0, 0.8249), ICCPROF_OK);
        // The two versions store texts differently: version 2 takes one plain string, version 4 a
        // string per language and country. Tests that add version 4 descriptions start with this
        // one entry already present.
        if (version < 4) {
            EXPECT_EQ(IccProfV2SetDESCtag(h, "test display"), ICCPROF_OK);
            EXPECT_EQ(IccProfV2SetCPRTtag(h, "no rights"), ICCPROF_OK);
        } else {
            EXPECT_EQ(IccProfV4SetDESCtagUTF8(h, 0x656E, 0x5553, "test display"), ICCPROF_OK);
            EXPECT_EQ(IccProfV4SetCPRTtag(h, 0x656E, 0x5553, "no rights"), ICCPROF_OK);
        }
        // The three setters share one signature, so a single loop covers them. Tests that need
        // another curve call a setter again, which replaces the gamma 2.2 given here.
        for (auto* set :
             {IccProfSetRedTRCtagGamma, IccProfSetGreenTRCtagGamma, IccProfSetBlueTRCtagGamma})
            EXPECT_EQ(set(h, 2.2), ICCPROF_OK);
        return h;
    }
    fs::path file(const std::string& name) const { return folder_ / name; }

    fs::path folder_;
};

uint32_t sig(const char* s) {
    return IccProfStrToSig(s);
}

}  // namespace

// Every tone curve form, in both versions, read back by Little CMS and by our own reader.
TEST_F(ProfileFiles, ToneCurvesReadTheSameInLittleCms) {
    // Order is exponent, scale, offset inside the power, offset added after it. The scale is the
    // 2.4th root of 0.999, so raising it to 2.4 gives 0.999 * x^2.4 + 0.001, which runs from 0.001
    // at x = 0 to exactly 1 at x = 1.
    const double params[4] = {2.4, std::pow(0.999, 1 / 2.4), 0.0, 0.001};
    std::vector<double> table(1024);
    // Dividing by 1023, not 1024, puts the last of the 1024 samples exactly at 1.0.
    for (int i = 0; i < 1024; ++i)
        table[i] = std::pow(i / 1023.0, 1.8);
    // One curve form in one profile version, with the type and entry count it must end up as. Only
    // the parametric curve differs by version: version 2 gets it sampled into 1024 table entries,
    // version 4 keeps it as its 4 parameters.
    struct Case {
        double version;
        const char* kind;
        uint32_t savedType;
        int savedCount;
    } cases[] = {
        {2.2, "gamma", sig("curv"), 1},    {4.2, "gamma", sig("curv"), 1},
        {2.2, "table", sig("curv"), 1024}, {4.2, "table", sig("curv"), 1024},
        {2.2, "param", sig("curv"), 1024}, {4.2, "param", sig("para"), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.kind);
        const int h = displayProfile(c.version);
        const std::string kind = c.kind;
        std::function<double(double)> expected;
        if (kind == "gamma") {
            ASSERT_EQ(IccProfSetRedTRCtagGamma(h, 1.8), ICCPROF_OK);
            expected = [](double x) { return std::pow(x, 1.8); };
        } else if (kind == "table") {
            ASSERT_EQ(IccProfSetRedTRCtagEntries(h, 1024, table.data()), ICCPROF_OK);
            expected = [](double x) { return std::pow(x, 1.8); };
        } else {
            ASSERT_EQ(IccProfSetRedTRCtagParam(h, 2, params), ICCPROF_OK);
            expected = [](double x) { return 0.999 * std::pow(x, 2.4) + 0.001; };
        }
        int count = 0;
        uint32_t type = 0;
        // Asked before the save, so the type and count already have to reflect the profile's
        // version at this point, not only in the written file.
        ASSERT_EQ(IccProfGetRedTRCtagInfo(h, &count, &type), ICCPROF_OK);
        EXPECT_EQ(type, c.savedType);
        EXPECT_EQ(count, c.savedCount);
        double last = 0;
        ASSERT_EQ(IccProfGetRedTRCtagEntry(h, count - 1, &last), ICCPROF_OK);
        // The last entry equals the curve's value at 1.0 only when the entries are samples. A lone
        // gamma entry holds the exponent, and the entries of a parametric curve are its
        // parameters, so both are left out.
        if (c.savedType == sig("curv") && count > 1) {
            EXPECT_NEAR(last, expected(1.0), 1e-6);
        }
        // Entries are numbered from 0, so count itself is the first index past the end and must be
        // refused.
        EXPECT_EQ(IccProfGetRedTRCtagEntry(h, count, &last), ICCPROF_E_ARGUMENT);

        const fs::path path = file("curve.icc");
        ASSERT_EQ(IccProfSave(h, path.c_str()), ICCPROF_OK);
        ASSERT_EQ(IccProfClose(h), ICCPROF_OK);
        const auto bytes = icctest::readBytes(path);
        // A tag's data starts with its four-byte type signature, so offset 0 within the tag shows
        // what form really reached the file.
        EXPECT_EQ(icctest::be32(icctest::tagBytes(bytes, sig("rTRC")), 0), c.savedType);

        icctest::Lcms lcms(path);
        ASSERT_NE(lcms.p, nullptr);
        // The major version sits in the top byte and the minor in the next four bits, so 2.2 reads
        // as 0x02200000.
        EXPECT_EQ(cmsGetEncodedICCversion(lcms.p), c.version < 4 ? 0x02200000u : 0x04200000u);
        EXPECT_TRUE(cmsIsMatrixShaper(lcms.p));
        auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(lcms.p, cmsSigRedTRCTag));
        ASSERT_NE(curve, nullptr);
        // The tolerance leaves room for stored precision. A single-entry gamma is kept in steps of
        // 1/256, so 1.8 becomes 461/256, about 1.8008, which moves the curve by less than 0.0002.
        for (double x : {0.0, 0.1, 0.5, 0.9, 1.0})
            EXPECT_NEAR(cmsEvalToneCurveFloat(curve, static_cast<float>(x)), expected(x), 2e-3)
                << x;
        std::string dump;
        if (c.version < 4) {
            EXPECT_TRUE(icctest::iccdumpReadsCleanly(path, &dump)) << dump;
        }
    }
}

// Texts: one version 2 description, and version 4 entries per language and country.
TEST_F(ProfileFiles, TextsReadInLittleCms) {
    const std::string japanese = "\xE8\xA1\xA8\xE7\xA4\xBA (ja)";  // two kanji
    int v4 = displayProfile(4.2);
    ASSERT_EQ(IccProfV4SetDESCtagUTF8(v4, 0x656E, 0x5553, "Display"), ICCPROF_OK);
    ASSERT_EQ(IccProfV4SetDESCtagUTF8(v4, 0x6A61, 0x4A50, japanese.c_str()), ICCPROF_OK);
    ASSERT_EQ(IccProfV4SetDESCtagUTF8(v4, 0x656E, 0x5553, "Display 2"), ICCPROF_OK);  // replaces
    // A UTF-8 lead byte with no continuation byte is refused. The read below still finds "Display
    // 2", so the refused call must leave the existing entry alone.
    EXPECT_EQ(IccProfV4SetDESCtagUTF8(v4, 0x656E, 0x5553, "\xC3"), ICCPROF_E_ARGUMENT);
    ASSERT_EQ(IccProfSave(v4, file("v4.icc").c_str()), ICCPROF_OK);
    IccProfClose(v4);

    icctest::Lcms lcms(file("v4.icc"));
    ASSERT_NE(lcms.p, nullptr);
    auto* mlu = static_cast<cmsMLU*>(cmsReadTag(lcms.p, cmsSigProfileDescriptionTag));
    ASSERT_NE(mlu, nullptr);
    // Four texts were accepted, counting the one from displayProfile, but language and country
    // together form the key. Three went to en-US, each replacing the last, and one to ja-JP, which
    // leaves two.
    EXPECT_EQ(cmsMLUtranslationsCount(mlu), 2u);
    wchar_t text[64];
    // The buffer size is given in bytes, hence sizeof and not the element count of 64.
    cmsMLUgetWide(mlu, "en", "US", text, sizeof text);
    EXPECT_EQ(std::wstring(text), L"Display 2");
    cmsMLUgetWide(mlu, "ja", "JP", text, sizeof text);
    EXPECT_EQ(std::wstring(text), L"\u8868\u793a (ja)");

    int v2 = displayProfile(2.2);
    ASSERT_EQ(IccProfV2SetDESCtag(v2, ("Mode " + japanese).c_str()), ICCPROF_OK);
    ASSERT_EQ(IccProfSave(v2, file("v2.icc").c_str()), ICCPROF_OK);
    IccProfClose(v2);
    icctest::Lcms old(file("v2.icc"));
    ASSERT_NE(old.p, nullptr);
    char ascii[64];
    cmsGetProfileInfoASCII(old.p, cmsInfoDescription, "en", "US", ascii, sizeof ascii);
    EXPECT_STREQ(ascii, "Mode ?? (ja)");
    std::string dump;
    EXPECT_TRUE(icctest::iccdumpReadsCleanly(file("v2.icc"), &dump)) << dump;
    EXPECT_NE(dump.find("Mode ?? (ja)"), std::string::npos) << dump;
}

// A lut16 tag whose channels came with tables of different lengths: Little CMS evaluates it
// as the tables and the CLUT say.
TEST_F(ProfileFiles, LutTagWithPerChannelTablesEvaluatesInLittleCms) {
    const int h = displayProfile(2.2);
    const int grid[3] = {3, 3, 3};
    // The Basic call creates the tag and fixes its dimensions; filling an entry before it has
    // nothing to write to and reports a missing tag.
    ASSERT_EQ(IccProfSetAToB0TagCLUTEntryInLutType(h, sig("RGB"), 0, 0, 0, 0), ICCPROF_E_NO_TAG);
    ASSERT_EQ(IccProfSetAToB0TagBasic(h, 3, grid, 3, kMft2, 2), ICCPROF_OK);
    // An identity matrix and straight two-point lines pass values through unchanged, so the result
    // below depends only on the colour table and the one curve that differs.
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_EQ(IccProfSetAToB0TagMatrixInLutType(h, identity), ICCPROF_OK);
    const double line[2] = {0, 1};
    std::vector<double> square(256);
    for (int i = 0; i < 256; ++i)
        square[i] = (i / 255.0) * (i / 255.0);
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(IccProfSetAToB0TagInputChannelInLutType(h, c, 2, line), ICCPROF_OK);
        ASSERT_EQ(IccProfSetAToB0TagOutputChannelInLutType(h, c, 2, line), ICCPROF_OK);
    }
    // Replaces the two-entry table of channel 0 while channels 1 and 2 keep theirs. A lut16 tag
    // stores one input table length for all channels, so the shorter tables have to be brought to
    // a common length without changing their shape.
    ASSERT_EQ(IccProfSetAToB0TagInputChannelInLutType(h, 0, 256, square.data()), ICCPROF_OK);
    // CLUT: output = input swapped (b, g, r) so that the node order shows.
    for (int i = 0; i < 27; ++i) {
        // The first channel varies slowest and the last fastest. Node 5 has r = 5/9 = 0, g = 5/3 %
        // 3 = 1 and b = 5 % 3 = 2, so it stands at (0, 0.5, 1) and receives (1, 0.5, 0).
        const double r = (i / 9) / 2.0, g = (i / 3 % 3) / 2.0, b = (i % 3) / 2.0;
        ASSERT_EQ(IccProfSetAToB0TagCLUTEntryInLutType(h, sig("RGB"), i, b, g, r), ICCPROF_OK);
    }
    // Three grid points in three channels make 27 nodes, numbered 0 to 26, and channels run from 0
    // to 2. Both calls use the first index past the end.
    EXPECT_EQ(IccProfSetAToB0TagCLUTEntryInLutType(h, sig("RGB"), 27, 0, 0, 0), ICCPROF_E_ARGUMENT);
    EXPECT_EQ(IccProfSetAToB0TagInputChannelInLutType(h, 3, 2, line), ICCPROF_E_ARGUMENT);
    const int uneven[3] = {3, 3, 5};
    // A lut16 tag has a single grid size for all its channels, so an uneven grid cannot be
    // expressed and is refused as unsupported rather than as a bad argument.
    EXPECT_EQ(IccProfSetAToB1TagBasic(h, 3, uneven, 3, kMft2, 2), ICCPROF_E_UNSUPPORTED);
    EXPECT_EQ(IccProfSetAToB1TagBasic(h, 3, grid, 3, 0x6D667431, 1), ICCPROF_E_UNSUPPORTED);
    // 255 * 255 * 255 * 15 is 248,720,625 table values. A size like this must be turned down from
    // the dimensions alone, as a bad argument.
    const int huge[3] = {255, 255, 255};
    EXPECT_EQ(IccProfSetAToB1TagBasic(h, 3, huge, 15, kMft2, 2), ICCPROF_E_ARGUMENT);

    // One output channel: entry calls for this tag still take three values, but only the first is
    // read.
    ASSERT_EQ(IccProfSetGamutTagBasic(h, 3, grid, 1, kMft2, 2), ICCPROF_OK);
    for (int i = 0; i < 27; ++i)
        ASSERT_EQ(IccProfSetGamutTagCLUTEntryInLutType(h, sig("RGB"), i, 0.0, 0, 0), ICCPROF_OK);
    ASSERT_EQ(IccProfSave(h, file("lut.icc").c_str()), ICCPROF_OK);
    IccProfClose(h);

    icctest::Lcms lcms(file("lut.icc"));
    ASSERT_NE(lcms.p, nullptr);
    auto* lut = static_cast<cmsPipeline*>(cmsReadTag(lcms.p, cmsSigAToB0Tag));
    ASSERT_NE(lut, nullptr);
    // The table swaps linearly, so interpolating between nodes adds no error of its own. For (0.8,
    // 0.5, 0.2) the input curve first squares 0.8 to 0.64, then the swap gives (0.2, 0.5, 0.64).
    const float inputs[][3] = {{1, 0, 0}, {0.5f, 0.25f, 1}, {0.8f, 0.5f, 0.2f}};
    for (const auto& in : inputs) {
        float out[3];
        cmsPipelineEvalFloat(in, out, lut);
        EXPECT_NEAR(out[0], in[2], 2e-3);
        EXPECT_NEAR(out[1], in[1], 2e-3);
        EXPECT_NEAR(out[2], in[0] * in[0], 2e-3);  // the 256-entry curve of channel 0
    }
    EXPECT_NE(cmsReadTag(lcms.p, cmsSigGamutTag), nullptr);
    std::string dump;
    EXPECT_TRUE(icctest::iccdumpReadsCleanly(file("lut.icc"), &dump)) << dump;
}

// A whole colour table in one call writes what the entry calls write, in every colour space;
// a refused value leaves the table, or the entry, as it was.
TEST_F(ProfileFiles, WholeColourTableEqualsTheEntryCalls) {
    const int grid[3] = {3, 3, 3};
    // Holds one tag's three setters as function pointers, so the same checks run on several tags
    // and colour spaces. The space is the one in which the values are passed.
    struct Tag {
        int (*basic)(int, int, const int*, int, uint32_t, int);
        int (*entry)(int, uint32_t, int, double, double, double);
        int (*table)(int, uint32_t, int, const double*);
        uint32_t signature;
        int outputs;
        const char* space;
    } tags[] = {{IccProfSetAToB1TagBasic, IccProfSetAToB1TagCLUTEntryInLutType, IccProfSetAToB1TagCLUTInLutType,
                 sig("A2B1"), 3, "XYZ"},
                {IccProfSetBToA2TagBasic, IccProfSetBToA2TagCLUTEntryInLutType, IccProfSetBToA2TagCLUTInLutType,
                 sig("B2A2"), 3, "Lab"},
                {IccProfSetBToA0TagBasic, IccProfSetBToA0TagCLUTEntryInLutType, IccProfSetBToA0TagCLUTInLutType,
                 sig("B2A0"), 3, "RGB"},
                {IccProfSetGamutTagBasic, IccProfSetGamutTagCLUTEntryInLutType, IccProfSetGamutTagCLUTInLutType,
                 sig("gamt"), 1, "RGB"}};
    // Three values per node even for the gamut tag, which has one output and reads the first of
    // each three.
    std::vector<double> values(27 * 3);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = std::sin(0.7 * static_cast<double>(i)) * 1.5;  // some beyond each range
    // The two profiles are created one after the other, and a clock tick between them would break
    // the byte comparison. The fixed time therefore has to be set before either is created.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    for (const Tag& t : tags) {
        SCOPED_TRACE(t.space);
        const int byEntry = displayProfile(2.2), byTable = displayProfile(2.2);
        for (int h : {byEntry, byTable})
            ASSERT_EQ(t.basic(h, 3, grid, t.outputs, kMft2, 2), ICCPROF_OK);
        // Node i takes values 3i to 3i + 2, the layout the whole-table call expects in its flat
        // array. Values outside the space's range are accepted, and both ways must treat them
        // alike for the files to match.
        for (int i = 0; i < 27; ++i)
            ASSERT_EQ(t.entry(byEntry, sig(t.space), i, values[3 * i], values[3 * i + 1], values[3 * i + 2]),
                      ICCPROF_OK);
        ASSERT_EQ(t.table(byTable, sig(t.space), 27, values.data()), ICCPROF_OK);
        ASSERT_EQ(IccProfSave(byEntry, file("entry.icc").c_str()), ICCPROF_OK);
        ASSERT_EQ(IccProfSave(byTable, file("table.icc").c_str()), ICCPROF_OK);
        const std::vector<uint8_t> written = icctest::readBytes(file("table.icc"));
        EXPECT_EQ(written, icctest::readBytes(file("entry.icc")));

        // Refused: a value that is not a number (the last one; the gamut tag does not read
        // it), a count that is not the table's, no values; the table stays as it was.
        std::vector<double> bad = values;
        // The bad number sits in the very last place and a changed value near the start. A table
        // call that wrote while it checked would already have altered node 0 before refusing, and
        // the comparison with the earlier file would show it. Indexes 2 and 80 are both third
        // values of a node, so the gamut tag reads neither and accepts the call without any
        // change.
        bad.back() = std::nan("");
        bad[2] = 0.25;
        EXPECT_EQ(t.table(byTable, sig(t.space), 27, bad.data()), t.outputs == 3 ? ICCPROF_E_ARGUMENT : ICCPROF_OK);
        EXPECT_EQ(t.table(byTable, sig(t.space), 26, values.data()), ICCPROF_E_ARGUMENT);
        EXPECT_EQ(t.table(byTable, sig(t.space), 27, nullptr), ICCPROF_E_ARGUMENT);
        // An entry with a refused second value keeps its first one too (the gamut tag reads the
        // first value alone).
        if (t.outputs == 3) {
            EXPECT_EQ(t.entry(byTable, sig(t.space), 0, 0.125, std::nan(""), 0.5), ICCPROF_E_ARGUMENT);
        }
        ASSERT_EQ(IccProfSave(byTable, file("table.icc").c_str()), ICCPROF_OK);
        // Compared only after all the refused calls, so one check covers them together: if any had
        // left a trace, the bytes would differ.
        EXPECT_EQ(icctest::readBytes(file("table.icc")), written);
        IccProfClose(byEntry);
        IccProfClose(byTable);
    }
    unsetenv("SOURCE_DATE_EPOCH");
    const int bare = displayProfile(2.2);
    EXPECT_EQ(IccProfSetAToB2TagCLUTInLutType(bare, sig("XYZ"), 27, values.data()), ICCPROF_E_NO_TAG);
    IccProfClose(bare);
}

// A profile opened and saved again keeps every tag's bytes; a public profile too.
TEST_F(ProfileFiles, OpenAndSaveKeepEveryTag) {
    const int made = displayProfile(4.2);
    ASSERT_EQ(IccProfSetVCGTTagLiner(made), ICCPROF_OK);
    ASSERT_EQ(IccProfSave(made, file("made.icc").c_str()), ICCPROF_OK);
    IccProfClose(made);

    // The last two profiles come from the system and must be installed at these paths; without
    // them the open fails and ends the test.
    for (const fs::path& source :
         {file("made.icc"), fs::path("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"),
          fs::path("/usr/share/color/icc/colord/sRGB.icc")}) {
        SCOPED_TRACE(source);
        int h = 0;
        ASSERT_EQ(IccProfOpen(source.c_str(), &h), ICCPROF_OK);
        ASSERT_EQ(IccProfSave(h, file("again.icc").c_str()), ICCPROF_OK);
        IccProfClose(h);
        const auto before = icctest::readBytes(source);
        const auto after = icctest::readBytes(file("again.icc"));
        // Covers header bytes 4 to 83. The size field before them may change when tags are laid
        // out anew, and the profile ID from byte 84 on may be computed afresh.
        EXPECT_TRUE(std::equal(before.begin() + 4, before.begin() + 84, after.begin() + 4));
        int summary = 0;
        ASSERT_EQ(IccProfSummaryCreate(source.c_str(), &summary), ICCPROF_OK);
        unsigned int count = 0;
        // Called twice: with no array it only reports the number of tags, then it fills an array
        // of that size.
        ASSERT_EQ(IccProfSummaryGetTagInfo(summary, nullptr, &count), ICCPROF_OK);
        std::vector<IccProfTagInfo> tags(count);
        ASSERT_EQ(IccProfSummaryGetTagInfo(summary, tags.data(), &count), ICCPROF_OK);
        ASSERT_EQ(count, tags.size());
        ASSERT_EQ(IccProfSummaryRelease(summary), ICCPROF_OK);
        EXPECT_EQ(icctest::be32(after, 128), count);
        // The original is read at the offsets from the summary, the saved copy by signature. Tags
        // may therefore move within the file, but their contents must match byte for byte.
        for (const IccProfTagInfo& t : tags) {
            EXPECT_EQ(icctest::tagBytes(after, t.signature),
                      std::vector<uint8_t>(before.begin() + t.offset,
                                           before.begin() + t.offset + t.size));
        }
        if (source == file("made.icc")) {
            EXPECT_EQ(after, before);  // the same ID (MD5) as well
        }
        icctest::Lcms lcms(file("again.icc"));
        EXPECT_NE(lcms.p, nullptr);
    }
    // The version 4 profile ID: the MD5 of the file with flags, intent and ID zeroed, as
    // Python's hashlib computes it.
    const icctest::Run md5 = icctest::run(
        "python3 -c \"import hashlib,sys; b=bytearray(open(sys.argv[1],'rb').read()); "
        "b[44:48]=bytes(4); b[64:68]=bytes(4); stored=bytes(b[84:100]); b[84:100]=bytes(16); "
        "print(hashlib.md5(b).digest()==stored)\" '" +
        file("made.icc").string() + "'");
    // The command's error output is collected too, so a missing python3 or a script error also
    // fails here instead of passing unnoticed.
    EXPECT_EQ(md5.output, "True\n");
    icctest::Lcms lcms(file("made.icc"));
    ASSERT_NE(lcms.p, nullptr);
    EXPECT_NE(cmsReadTag(lcms.p, cmsSigVcgtTag), nullptr);
}

// Malformed files are refused with a code, never read past their end.
TEST_F(ProfileFiles, MalformedFilesAreRefused) {
    const int h = displayProfile(2.2);
    ASSERT_EQ(IccProfSave(h, file("good.icc").c_str()), ICCPROF_OK);
    IccProfClose(h);
    const auto good = icctest::readBytes(file("good.icc"));
    // Writes a 32-bit value with the high byte first, as ICC files store it. The vector is taken
    // by value, so each case damages its own copy and the good bytes stay intact.
    auto put32 = [](std::vector<uint8_t> b, std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        return b;
    };
    // A name for the trace and a whole damaged file. The patched offsets follow the layout: size
    // at 0, magic at 36, tag count at 128, then the first tag's signature at 132, offset at 136
    // and size at 140. A tag of 4 bytes has no room for its type signature and the four reserved
    // bytes after it.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 128)},
        {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 10)},
        {"no magic", put32(good, 36, 0)},
        {"huge tag count", put32(good, 128, 0xFFFFFFFF)},
        {"tag past the end", put32(good, 136, 0xFFFFFFF0)},
        {"tag too small", put32(good, 140, 4)},
        {"size field beyond file", put32(good, 0, static_cast<uint32_t>(good.size() + 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = file("bad.icc");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        // Starts at 0 so that the check after the refused open can show that no handle was given
        // out.
        int handle = 0;
        EXPECT_EQ(IccProfOpen(path.c_str(), &handle), ICCPROF_E_FORMAT);
        EXPECT_EQ(handle, 0);
        int summary = 0;
        EXPECT_EQ(IccProfSummaryCreate(path.c_str(), &summary), ICCPROF_E_FORMAT);
    }
    int handle = 0;
    // A file that cannot be opened, a null path and an unknown handle each have a code of their
    // own, distinct from the one for malformed content.
    EXPECT_EQ(IccProfOpen(file("missing.icc").c_str(), &handle), ICCPROF_E_IO);
    EXPECT_EQ(IccProfOpen(nullptr, &handle), ICCPROF_E_ARGUMENT);
    EXPECT_EQ(IccProfClose(12345678), ICCPROF_E_HANDLE);
    EXPECT_EQ(IccProfSetRedXYZtag(12345678, 0, 0, 0), ICCPROF_E_HANDLE);
}

// A valid handle handed to the maker's version 2 constructor keeps its tags; the header
// returns to the defaults.
TEST_F(ProfileFiles, QoraProfileKeepsAValidHandle) {
    int h = 0;
    ASSERT_EQ(IccProfCreate(&h), ICCPROF_OK);
    ASSERT_EQ(IccProfSetWTPTtag(h, 0.9642, 1.0, 0.8249), ICCPROF_OK);
    const int given = h;
    ASSERT_EQ(IccProfV2CreateQoraProfile(&h), ICCPROF_OK);
    EXPECT_EQ(h, given);
    double version = 0;
    ASSERT_EQ(IccProfGetVersion(h, &version), ICCPROF_OK);
    EXPECT_DOUBLE_EQ(version, 2.2);
    ASSERT_EQ(IccProfSave(h, file("qora.icc").c_str()), ICCPROF_OK);
    IccProfClose(h);
    const auto bytes = icctest::readBytes(file("qora.icc"));
    // The white point was set before the second constructor call, so finding it in the file proves
    // that the tags survived, while the header fields at 12 and 48 show the defaults.
    EXPECT_FALSE(icctest::tagBytes(bytes, sig("wtpt")).empty());
    EXPECT_EQ(icctest::be32(bytes, 12), sig("mntr"));
    EXPECT_EQ(icctest::be32(bytes, 48), sig("Qora"));

    int stale = given;  // closed: a new profile is made
    ASSERT_EQ(IccProfV2CreateQoraProfile(&stale), ICCPROF_OK);
    // The closed number must not come back for the new profile, or an old copy of the handle would
    // reach it.
    EXPECT_NE(stale, given);
    EXPECT_NE(stale, 0);
    IccProfClose(stale);
}

// A save replaces a symbolic link in its place instead of writing through it, and the file
// gets mode 0644 whatever the umask.
TEST_F(ProfileFiles, SaveReplacesLinksAndSetsTheMode) {
    const fs::path target = file("elsewhere.txt");
    std::ofstream(target) << "keep";
    fs::create_symlink(target, file("link.icc"));
    const int h = displayProfile(2.2);
    // Under this umask a file created with mode 0644 would end up as 0600, so the save has to set
    // the mode explicitly to pass. The old mask is restored right after the save.
    const mode_t old = umask(077);
    ASSERT_EQ(IccProfSave(h, file("link.icc").c_str()), ICCPROF_OK);
    umask(old);
    IccProfClose(h);
    EXPECT_FALSE(fs::is_symlink(file("link.icc")));
    struct stat st {};
    ASSERT_EQ(stat(file("link.icc").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    std::string kept;
    std::ifstream(target) >> kept;
    EXPECT_EQ(kept, "keep");
    // Nothing but the two files: no temporary left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
    const int missing = displayProfile(2.2);
    EXPECT_EQ(IccProfSave(missing, (folder_ / "no/such/folder.icc").c_str()), ICCPROF_E_IO);
    EXPECT_EQ(errno, ENOENT);  // the system's reason, for the caller's log
    IccProfClose(missing);
}

// A save whose new file cannot take the profile's name (the disk fails at the rename) leaves
// the earlier profile at its name at once, byte for byte, and nothing beside it: the earlier
// file was moved aside first and is put back before the save returns.
TEST_F(ProfileFiles, AFailedRenameLeavesTheEarlierProfileInPlace) {
    const fs::path path = file("ZA124(1)_HG_Print.icc");
    std::ofstream(path, std::ios::binary) << "earlier profile";
    const int h = displayProfile(2.2);
    // The record has to exist before the save, since its steps are examined afterwards.
    hg::testing::FileStepRecord steps;
    hg::testing::FailNextRenameTo("/ZA124(1)_HG_Print.icc", EIO);
    EXPECT_EQ(IccProfSave(h, path.c_str()), ICCPROF_E_IO);
    EXPECT_EQ(errno, EIO);
    IccProfClose(h);
    // No longer pending means the armed failure was used up, so the EIO above came from the rename
    // and not from some other step.
    EXPECT_FALSE(hg::testing::RenameFailurePending());
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier profile");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    // The earlier file was indeed moved aside before the failed rename.
    int renames = 0;
    // Adds 1 for each rename that starts from the profile's own name. Renaming the new file onto
    // that name has a different source and is not counted.
    for (const hg::testing::FileStep& step : steps.steps())
        renames += step.kind == hg::testing::FileStep::Rename && step.from == path.string();
    EXPECT_EQ(renames, 1);
}

// The Bradford matrices agree with Little CMS's own adaptation, and the white adapts to D50.
TEST(Adaptation, BradfordAgreesWithLittleCms) {
    const cmsCIEXYZ d50{0.9642, 1.0, 0.8249};
    // The whites come at different scales, with Y from 0.3 to 120, because only the ratio to Y may
    // matter to the result.
    for (const cmsCIEXYZ white : {cmsCIEXYZ{95.047, 100.0, 108.883}, cmsCIEXYZ{0.9642, 1, 0.8249},
                                  cmsCIEXYZ{114.2, 120.0, 98.1}, cmsCIEXYZ{0.28, 0.30, 0.45}}) {
        double ours[9];
        ASSERT_EQ(
            IccProfGetChromaticAdaptationTransformsByBradford(ours, white.X, white.Y, white.Z),
            ICCPROF_OK);
        // Dividing by Y brings the white to the scale of D50: (0.28, 0.30, 0.45) becomes about
        // (0.933, 1, 1.5).
        const cmsCIEXYZ normalised{white.X / white.Y, 1.0, white.Z / white.Y};
        // Column j of the matrix is the adapted unit vector j.
        for (int j = 0; j < 3; ++j) {
            const cmsCIEXYZ unit{j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, j == 2 ? 1.0 : 0.0};
            cmsCIEXYZ column;
            ASSERT_TRUE(cmsAdaptToIlluminant(&column, &normalised, &d50, &unit));
            // The nine numbers are stored row by row, so column j is found at j, 3 + j and 6 + j.
            EXPECT_NEAR(ours[j], column.X, 1e-9);
            EXPECT_NEAR(ours[3 + j], column.Y, 1e-9);
            EXPECT_NEAR(ours[6 + j], column.Z, 1e-9);
        }
        double X, Y, Z;
        // The white is passed both as the colour to adapt and as the white to adapt from, so it
        // must land on D50 itself, with Y at 1 even when the measured Y was 100.
        ASSERT_EQ(IccProfMeasuredXYZToAdaptedXYZByBradford(&X, &Y, &Z, white.X, white.Y, white.Z, 0,
                                                           0, 0, white.X, white.Y, white.Z),
                  ICCPROF_OK);
        EXPECT_NEAR(X, 0.9642, 1e-12);
        EXPECT_NEAR(Y, 1.0, 1e-12);
        EXPECT_NEAR(Z, 0.8249, 1e-12);
    }
    double m[9];
    // The white is scaled by its Y, so a Y of zero has to be refused before the division.
    EXPECT_EQ(IccProfGetChromaticAdaptationTransformsByBradford(m, 1, 0, 1), ICCPROF_E_ARGUMENT);
}

// Damaged profiles, byte by byte: every reader refuses or reads them without a crash.
TEST_F(ProfileFiles, DamagedFilesNeverCrashTheReaders) {
    // The starting file holds three curve forms for the damage to hit: red keeps its gamma, green
    // gets a short table and blue a parametric curve.
    const int h = displayProfile(4.2);
    const double table[4] = {0, 0.2, 0.6, 1};
    ASSERT_EQ(IccProfSetGreenTRCtagEntries(h, 4, table), ICCPROF_OK);
    const double params[4] = {2.2, 1, 0, 0};
    ASSERT_EQ(IccProfSetBlueTRCtagParam(h, 2, params), ICCPROF_OK);
    ASSERT_EQ(IccProfSave(h, file("good.icc").c_str()), ICCPROF_OK);
    IccProfClose(h);
    const auto good = icctest::readBytes(file("good.icc"));
    // A fixed seed produces the same 400 files on every run, so a failure can be repeated from its
    // round. The multiplication wraps as unsigned arithmetic, and the shift drops the low bits,
    // which repeat quickly in this kind of generator.
    unsigned int seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = good;
        // Overwrites one to four bytes anywhere in the file, header and tag table included.
        for (int n = 1 + static_cast<int>(next() % 4); n > 0; --n)
            bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
        // Every fifth round, 80 of the 400, also cuts the file to a random shorter length, which
        // may be zero.
        if (round % 5 == 0)
            bytes.resize(next() % bytes.size());
        const fs::path path = file("damaged.icc");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        int p = 0;
        // Either outcome is accepted, because the damage may hit a byte that does not matter for
        // opening. What does open must also survive curve queries and a save.
        if (IccProfOpen(path.c_str(), &p) == ICCPROF_OK) {
            for (auto* info :
                 {IccProfGetRedTRCtagInfo, IccProfGetGreenTRCtagInfo, IccProfGetBlueTRCtagInfo}) {
                int count = 0;
                uint32_t type = 0;
                if (info(p, &count, &type) == ICCPROF_OK && count > 0) {
                    double v;
                    IccProfGetRedTRCtagEntry(p, count - 1, &v);
                }
            }
            EXPECT_EQ(IccProfSave(p, file("resaved.icc").c_str()), ICCPROF_OK);
            IccProfClose(p);
        }
        int summary = 0;
        if (IccProfSummaryCreate(path.c_str(), &summary) == ICCPROF_OK)
            IccProfSummaryRelease(summary);
    }
}

// Latin-1 text for the plain version 4 description.
TEST_F(ProfileFiles, Latin1Description) {
    const int h = displayProfile(4.2);
    // The byte E9 is a whole character in Latin-1 but an incomplete sequence in UTF-8, so this
    // call has to convert it and cannot share the UTF-8 setter's reading of the text.
    ASSERT_EQ(IccProfV4SetDESCtag(h, 0x656E, 0x5553, "Caf\xE9"), ICCPROF_OK);
    ASSERT_EQ(IccProfSave(h, file("latin1.icc").c_str()), ICCPROF_OK);
    IccProfClose(h);
    icctest::Lcms lcms(file("latin1.icc"));
    ASSERT_NE(lcms.p, nullptr);
    wchar_t text[16];
    cmsGetProfileInfo(lcms.p, cmsInfoDescription, "en", "US", text, sizeof text);
    EXPECT_EQ(std::wstring(text), L"Caf\u00e9");
}
