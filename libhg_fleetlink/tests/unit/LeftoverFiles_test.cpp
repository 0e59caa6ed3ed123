// What the start of the agent clears: the temporary files of its own writers, by name and in
// the folders they write, and a profile that a cut write had moved aside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "TestSupport.h"
#include "config/DetailConfig.h"
#include "config/LeftoverFiles.h"

namespace fleetlink_test {
namespace {

namespace fs = std::filesystem;
using hg::fleetlink::config::DetailConfig;

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

class LeftoverFiles : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"config", "state", "cal", "profiles"})
            fs::create_directory(folder / sub);
        DetailConfig* c = DetailConfig::Inst();
        c->reset();
        c->ConnectionFile = folder / "config/Connection.xml";
        c->ProxyFile = folder / "config/Proxy.xml";
        c->ConfigFile = folder / "state/config.xml";
        c->AdjustmentDataPath = folder / "cal";
        c->ProfileDirectory = folder / "profiles";
    }
    void TearDown() override { DetailConfig::Inst()->reset(); }

    TempFolder folder;
};

// Only names with a writer's mark go (and only regular files of the agent's user); a name of
// the shape that earlier versions gave their temporary files may be an administrator's copy:
// it stays, named once in the log.
TEST_F(LeftoverFiles, OnlyTheWritersOwnTemporaryFilesGo) {
    enum Fate { Removed, Kept, Named };  // Named: kept, with one information line
    struct Case {
        const char* folder;
        const char* name;
        Fate fate;
    };
    const Case cases[] = {
        {"config", ".hgfleetlink-tmp-a1B2c3", Removed},
        {"config", "Connection.xml", Kept},
        {"config", "Connection.xml.a1B2c3", Named},
        {"config", "Connection.xml.backup", Named},
        {"config", "Proxy.xml.before", Named},
        {"config", "Connection.xml.bak", Kept},
        {"config", ".hgfleetlink-tmp-a1B2c", Kept},
        {"config", ".hgfleetlink-tmp-a1B2c3d", Kept},
        {"config", "config.xml.a1B2c3", Kept},  // config.xml lives in another folder
        {"state", ".hgfleetlink-tmp-Q1w2E3", Removed},
        {"state", "config.xml.201224", Named},
        {"state", "notes.xml.a1B2c3", Kept},
        {"cal", ".hgfleetlink-tmp-Xy12Ab", Removed},
        {"cal", "ZA134PV500001Adjustmentdata0", Kept},
        {"cal", "ZA134PV500001Adjustmentdata0.backup", Named},
        {"cal", "ZA134PV500001Adjustmentdata10.Xy12Ab", Named},
        {"cal", "ZA134PV500001Adjustmentdata.journal.Xy12Ab", Named},
        {"cal", "ZA134PV500001Adjustmentdata.journal", Kept},
        {"cal", "Adjustmentdata0.Xy12Ab", Kept},
        {"profiles", ".goutputstream-profsmith-Q9w8E7", Removed},
        {"profiles", ".profsmith-Q9w8E7", Removed},  // the profile library's earlier mark
        {"profiles", "ZA124(123)_HG_sRGB.icc.backup", Named},
        {"profiles", "ZA134(PV500001)_HG_Office.icc.Q9w8E7", Named},
        {"profiles", "ZA134(PV500001)_HG_Office.icc", Kept},
        {"profiles", ".goutputstream-Q9w8E7", Kept},    // another program's
        {"profiles", ".hgfleetlink-tmp-Q9w8E7", Kept},  // no writer of this folder's
        {"profiles", "sRGB.icc.Q9w8E7", Kept},
    };
    for (const Case& c : cases)
        WriteFile(folder / c.folder + "/" + c.name, "x");
    // A folder or a link of a marked name is not a file the writers made.
    fs::create_directory(folder / "profiles/.profsmith-Dir123");
    fs::create_symlink(folder / "config/Connection.xml", folder / "config/.hgfleetlink-tmp-Link12");
    // Nor is another user's file.
    const std::string foreign = folder / "state/.hgfleetlink-tmp-Other1";
    WriteFile(foreign, "x");
    const bool chowned = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;

    LogCapture log;
    hg::fleetlink::config::RemoveLeftoverFiles();

    const std::string text = log.text();
    for (const Case& c : cases) {
        const std::string path = folder / c.folder + "/" + c.name;
        EXPECT_EQ(!fs::exists(path), c.fate == Removed) << path;
        EXPECT_EQ(Count(text, "Left " + path + " in place"), c.fate == Named ? 1 : 0)
            << path << "\n"
            << text;
    }
    EXPECT_TRUE(fs::is_directory(folder / "profiles/.profsmith-Dir123"));
    EXPECT_TRUE(fs::is_symlink(folder / "config/.hgfleetlink-tmp-Link12"));
    EXPECT_TRUE(!chowned || fs::exists(foreign));
}

// A profile moved aside by a cut write comes back when its file is missing, and goes when the
// new file made it into place.
TEST_F(LeftoverFiles, AProfileMovedAsideComesBackOnlyWhenItsFileIsMissing) {
    const std::string kept = ".goutputstream-profsmith-kept-";
    WriteFile(folder / "profiles/" + kept + "ZA134(A)_HG_Office.icc", "earlier office");
    WriteFile(folder / "profiles/" + kept + "ZA134(A)_HG_Print.icc", "earlier print");
    WriteFile(folder / "profiles/ZA134(A)_HG_Print.icc", "new print");

    hg::fleetlink::config::RemoveLeftoverFiles();

    EXPECT_EQ(Names(folder / "profiles"),
              (std::set<std::string>{"ZA134(A)_HG_Office.icc", "ZA134(A)_HG_Print.icc"}));
    EXPECT_EQ(ReadFile(folder / "profiles/ZA134(A)_HG_Office.icc"), "earlier office");
    EXPECT_EQ(ReadFile(folder / "profiles/ZA134(A)_HG_Print.icc"), "new print");
}

}  // namespace
}  // namespace fleetlink_test
