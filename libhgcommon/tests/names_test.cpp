// Profile names, the profile folder, copies under a new description and the LUT test.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <hg/ColorModeSettings.h>
#include <profsmith.h>

#include "Fixtures.h"
#include "IccJudge.h"
#include "Internal.h"

namespace fs = std::filesystem;

namespace {

// Tests the names given to profiles, the folder that holds them, copying a profile under a new
// description and the detection of LUT tags. The text getters are called twice, with a null buffer
// for the size and then with a buffer of that size. The copy tests take profiles made by the
// library or installed on the system, and judge the results by raw tag bytes, Little CMS and
// argyll's iccdump. The files they write go to the fixture's folder.
std::string nameOf(const char* model, const char* serial, const char* mode) {
    unsigned long size = 0;
    EXPECT_TRUE(hg::profile::GetProfileNameString(model, serial, mode, nullptr, &size));
    std::string buffer(size, '#');
    EXPECT_TRUE(hg::profile::GetProfileNameString(model, serial, mode, buffer.data(), &size));
    EXPECT_EQ(buffer.back(), '\0');
    // Going through c_str() drops the counted terminating zero; returning the buffer itself would
    // never compare equal to a plain literal.
    return buffer.c_str();
}

class Names : public fixtures::TestFolder {};

}  // namespace

// Slashes and control characters, 0x7f included, each become one underscore, while dots, spaces
// and UTF-8 bytes stay. So "../../etc/passwd" turns into ".._.._etc_passwd", which is a single
// file name and no longer a path. The "a\x7f" "b" literal is split because b is a hex digit and
// would otherwise be read as part of the escape.
TEST(ProfileNames, NamesStayInsideTheFolder) {
    struct Case {
        const char* model;
        const char* serial;
        const char* mode;
        const char* name;
    } cases[] = {
        {"ZA124", "12345678", "Calibration1", "ZA124(12345678)_HG_Calibration1.icc"},
        {"ZA124", "12345678", "sRGB", "ZA124(12345678)_HG_sRGB.icc"},
        {"ZA124", "12345678", "Paper (\xE7\xB4\x99)",
         "ZA124(12345678)_HG_Paper (\xE7\xB4\x99).icc"},
        {"ZA124", "1234/5678", "../../etc/passwd", "ZA124(1234_5678)_HG_.._.._etc_passwd.icc"},
        {"ZA\n124", "12\t34",
         "a\x7f"
         "b",
         "ZA_124(12_34)_HG_a_b.icc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameOf(c.model, c.serial, c.mode), c.name);

    unsigned long size = 0;
    ASSERT_TRUE(
        hg::profile::GetCurrentColorModeProfileNameString("ZA124", "12345678", nullptr, &size));
    const std::string current = "ZA124(12345678)_HG_CurrentColorMode.icc";
    // As with the other names, the size includes the terminating zero.
    EXPECT_EQ(size, current.size() + 1);
    // A buffer one byte short is refused and not written.
    std::string small(size - 1, '#');
    unsigned long smallSize = small.size();
    EXPECT_FALSE(hg::profile::GetCurrentColorModeProfileNameString("ZA124", "12345678",
                                                                   small.data(), &smallSize));
    EXPECT_EQ(small, std::string(size - 1, '#'));
    // The refused call still reports the size needed: size - 1 went in and the full size comes
    // back.
    EXPECT_EQ(smallSize, size);

    hg::ColorModeSettingsObject mode;
    mode.name = std::string("sRGB");
    // The description is the file name without its ".icc" ending.
    EXPECT_EQ(hg::profile::CreateProfileDescriptionStr("12345678", "ZA124", mode),
              "ZA124(12345678)_HG_sRGB");
    EXPECT_FALSE(hg::profile::CreateProfileDataForCalibrationMode("a", "b", "c", "d", nullptr));
}

// The folder under the test root: made readable by all and writable by the owner only; a
// missing maker's folder is not made.
TEST_F(Names, FolderIsMadeUnderTheRootWithModestRights) {
    // The variable puts the library's /var/opt below the test folder, so the real system folder is
    // not touched.
    setenv("HG_SYSTEM_ROOT", folder_.c_str(), 1);
    // With the umask at 0 the modes seen below are those the library sets itself. A usual umask of
    // 022 would turn 0777 into 0755 and hide folders made writable by all.
    const mode_t old = umask(0);
    // Only var exists at first. The failing call below still makes var/opt, whose rights are
    // checked next, but stops at the absent QORA folder.
    fs::create_directories(folder_ / "var");
    unsigned long size = 0;
    EXPECT_FALSE(hg::profile::GetDefaultProfileFolderPath(nullptr, &size));  // no QORA folder
    EXPECT_EQ(size, 0u);
    struct stat st {};
    ASSERT_EQ(stat((folder_ / "var/opt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    fs::create_directories(folder_ / "var/opt/QORA");
    ASSERT_TRUE(hg::profile::GetDefaultProfileFolderPath(nullptr, &size));
    std::string path(size, '#');
    ASSERT_TRUE(hg::profile::GetDefaultProfileFolderPath(path.data(), &size));
    // The umask and the environment belong to the whole process, so both are put back for the
    // tests that run later.
    umask(old);
    unsetenv("HG_SYSTEM_ROOT");
    EXPECT_EQ(path.c_str(), (folder_ / "var/opt/QORA/profiles").string());
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The 07777 mask drops the file type and keeps the permission bits together with setuid,
    // setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A copy changes the description and nothing else: every other tag keeps its bytes.
TEST_F(Names, CopyChangesOnlyTheDescription) {
    for (const char* version : {"2.2", "4.2"}) {
        SCOPED_TRACE(version);
        const std::string source = file(std::string("source-") + version + ".icc");
        ASSERT_EQ(hg::profile::CreateICCProfileForSTD(
                      source.c_str(), fixtures::profileData(fixtures::formula(2.2)).c_str(),
                      fixtures::policy(version, "Parametric", true).c_str(),
                      fixtures::parameterSetting().c_str(), 0),
                  0);
        const std::string copy = file("copy.icc");
        ASSERT_TRUE(hg::profile::CopyICCProfile(source.c_str(), copy.c_str(),
                                                "ZA124(12345678)_HG_CurrentColorMode"));
        const auto before = icctest::readBytes(source);
        const auto after = icctest::readBytes(copy);
        // An ICC file has a 128-byte header, then the tag count at byte 128 and, from byte 132,
        // one 12-byte entry per tag that starts with its signature. Equal counts plus the loop
        // below mean that no tag was lost or added.
        ASSERT_EQ(icctest::be32(after, 128), icctest::be32(before, 128));
        for (uint32_t i = 0; i < icctest::be32(before, 128); ++i) {
            const uint32_t s = icctest::be32(before, 132 + 12 * i);
            if (s == IccProfStrToSig("desc"))
                continue;
            // Tags are compared by signature and content, not by offset, because a description of
            // another length may move the data stored after it.
            EXPECT_EQ(icctest::tagBytes(after, s), icctest::tagBytes(before, s)) << s;
        }
        // The range leaves out the header fields that may rightly differ: the file size in bytes 0
        // to 3 and the profile ID, which version 4 keeps from byte 84.
        EXPECT_TRUE(std::equal(before.begin() + 4, before.begin() + 84, after.begin() + 4));

        cmsHPROFILE p = cmsOpenProfileFromFile(copy.c_str(), "r");
        ASSERT_NE(p, nullptr);
        wchar_t text[64];
        for (const char* country : {"US", "JP"}) {
            // Little CMS takes this buffer size in bytes, not characters, hence the plain sizeof
            // on a wchar_t array.
            cmsGetProfileInfo(p, cmsInfoDescription, country[0] == 'U' ? "en" : "ja", country, text,
                              sizeof text);
            EXPECT_EQ(std::wstring(text), L"ZA124(12345678)_HG_CurrentColorMode");
        }
        if (std::string(version) == "4.2") {
            auto* mlu = static_cast<cmsMLU*>(cmsReadTag(p, cmsSigProfileDescriptionTag));
            ASSERT_NE(mlu, nullptr);
            // The text check alone can't prove that both languages are there, since Little CMS
            // falls back to another translation when the one asked for is absent. The count does.
            EXPECT_EQ(cmsMLUtranslationsCount(mlu), 2u);
        } else {
            std::string dump;
            EXPECT_TRUE(icctest::iccdumpReadsCleanly(copy, &dump)) << dump;
        }
        cmsCloseProfile(p);
        // Without a description the copy is the same profile.
        ASSERT_TRUE(hg::profile::CopyICCProfile(source.c_str(), copy.c_str(), nullptr));
        // Here the whole file must match, header included, unlike the copy with a new description.
        EXPECT_EQ(icctest::readBytes(copy), before);
    }
    EXPECT_FALSE(
        hg::profile::CopyICCProfile(file("missing.icc").c_str(), file("x.icc").c_str(), "d"));
    EXPECT_FALSE(hg::profile::CopyICCProfile(nullptr, file("x.icc").c_str(), "d"));
    // Neither a missing source nor a null one may leave a target file behind.
    EXPECT_FALSE(fs::exists(file("x.icc")));
}

// Every version-2 profile (2.2, 2.3 as the system's sRGB, 2.4) keeps a version-2 text
// description when copied; a version-4 one gets the multi-language kind. argyll's iccdump and
// Little CMS judge the copies.
TEST_F(Names, CopyGivesTheDescriptionKindOfTheProfilesVersion) {
    const std::string srgb23 = "/usr/share/color/icc/sRGB.icc";
    std::vector<uint8_t> bytes = icctest::readBytes(srgb23);
    ASSERT_GT(bytes.size(), 128u);
    // Byte 8 of the header is the major version and the high half of byte 9 the minor one. These
    // checks make sure that the installed file really is 2.3 before the change from 0x30 to 0x40
    // makes it 2.4.
    ASSERT_EQ(bytes[8], 2);
    ASSERT_EQ(bytes[9], 0x30);
    bytes[9] = 0x40;
    const std::string srgb24 = file("sRGB-2.4.icc");
    std::ofstream(srgb24, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    const struct {
        std::string source;
        const char* type;
    } cases[] = {
        {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", "desc"},
        {srgb23, "desc"},
        {srgb24, "desc"},
        {"/usr/share/color/icc/colord/sRGB.icc", "mluc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string copy = file("copy.icc");
        ASSERT_TRUE(hg::profile::CopyICCProfile(c.source.c_str(), copy.c_str(), "ZA124(12345678)_HG_sRGB"));
        // The tag's signature is "desc" in both versions; what differs is the type, held in the
        // first four bytes of the tag's data: "desc" for the version-2 text and "mluc" for the
        // multi-language one.
        const std::vector<uint8_t> tag = icctest::tagBytes(icctest::readBytes(copy), IccProfStrToSig("desc"));
        ASSERT_GE(tag.size(), 4u);
        EXPECT_EQ(std::string(tag.begin(), tag.begin() + 4), c.type);
        if (std::string(c.type) == "desc") { // this argyll reads no version 4
            std::string dump;
            EXPECT_TRUE(icctest::iccdumpReadsCleanly(copy, &dump)) << dump;
            // A tag of a kind its version does not have is "Unable to read" to argyll.
            EXPECT_EQ(dump.find("Unable to read"), std::string::npos) << dump;
        }
        cmsHPROFILE p = cmsOpenProfileFromFile(copy.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char text[64] = {};
        cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", text, sizeof text);
        EXPECT_STREQ(text, "ZA124(12345678)_HG_sRGB");
        cmsCloseProfile(p);
    }
}

TEST_F(Names, LutTagsAreFoundInTheTagTable) {
    ASSERT_EQ(hg::profile::CreateICCProfileForSTD(
                  file("matrix.icc").c_str(), fixtures::profileData(fixtures::formula(2.2)).c_str(),
                  fixtures::policy("2.2", "Gamma value", false).c_str(),
                  fixtures::parameterSetting().c_str(), 0),
              0);
    EXPECT_FALSE(hg::profile::HasA2B0TagOrB2A0Tag(file("matrix.icc").c_str()));
    // Each pass opens the matrix profile afresh and saves under another name, so lut.icc holds
    // just one of the two tags and either must be enough for a hit.
    for (bool forward : {true, false}) {
        int h = 0;
        ASSERT_EQ(IccProfOpen(file("matrix.icc").c_str(), &h), 0);
        const int grid[3] = {2, 2, 2};
        ASSERT_EQ((forward ? IccProfSetAToB0TagBasic : IccProfSetBToA0TagBasic)(h, 3, grid, 3,
                                                                                0x6D667432, 2),
                  0);
        ASSERT_EQ(IccProfSave(h, file("lut.icc").c_str()), 0);
        IccProfClose(h);
        EXPECT_TRUE(hg::profile::HasA2B0TagOrB2A0Tag(file("lut.icc").c_str()));
    }
    // A file that can't be read and a null path give the same answer as a profile without LUT
    // tags, so false alone doesn't tell a caller that the profile exists.
    EXPECT_FALSE(hg::profile::HasA2B0TagOrB2A0Tag(file("missing.icc").c_str()));
    EXPECT_FALSE(hg::profile::HasA2B0TagOrB2A0Tag(nullptr));
}
