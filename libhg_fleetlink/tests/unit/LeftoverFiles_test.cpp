// What the start of the agent clears: the temporary files of its own writers, by name and in
// the folders they write, and a profile that a cut write had moved aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "TestSupport.h"
#include "config/DetailConfig.h"
#include "config/LeftoverFiles.h"

namespace fleetlink_test {
namespace {

namespace fs = std::filesystem;
using hg::fleetlink::config::DetailConfig;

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

TEST_F(LeftoverFiles, OnlyTheWritersOwnTemporaryFilesGo) {
    struct Case {
        const char* folder;
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {"config", "Connection.xml.a1B2c3", true},
        {"config", "Proxy.xml.ZZZZZZ", true},
        {"config", "Connection.xml", false},
        {"config", "Connection.xml.bak", false},  // not six letters or digits
        {"config", "Connection.xml.a1B2c3d", false},
        {"config", "config.xml.a1B2c3", false},  // config.xml lives in another folder
        {"state", "config.xml.a1B2c3", true},
        {"state", "notes.xml.a1B2c3", false},
        {"cal", "ZA134PV500001Adjustmentdata0.Xy12Ab", true},
        {"cal", "ZA134PV500001Adjustmentdata10.Xy12Ab", true},
        {"cal", "ZA134PV500001Adjustmentdata0", false},
        {"cal", "Adjustmentdata0.Xy12Ab", false},  // no monitor before it
        {"cal", "ZA134PV500001Adjustmentdata.Xy12Ab", false},
        {"cal", "ZA134PV500001Adjustmentdata.journal.Xy12Ab", true},  // the store journal's
        {"cal", "ZA134PV500001Adjustmentdata.journal", false},
        {"cal", "Adjustmentdata.journal.Xy12Ab", false},
        {"profiles", ".goutputstream-profsmith-Q9w8E7", true},
        {"profiles", ".profsmith-Q9w8E7", true},                     // earlier releases
        {"profiles", "ZA134(PV500001)_HG_Office.icc.Q9w8E7", true},  // earlier releases
        {"profiles", "ZA134(PV500001)_HG_Office.icc", false},
        {"profiles", ".goutputstream-Q9w8E7", false},  // another program's
        {"profiles", "sRGB.icc.Q9w8E7", false},        // not a mode profile
        {"profiles", "ZA134(PV500001)_HG_Office.icc.Q9w8E", false},
    };
    for (const Case& c : cases)
        WriteFile(folder / c.folder + "/" + c.name, "x");
    // A folder of a temporary file's name is not a file the writers made.
    fs::create_directory(folder / "profiles/.profsmith-Dir123");

    hg::fleetlink::config::RemoveLeftoverFiles();

    for (const Case& c : cases)
        EXPECT_EQ(!fs::exists(folder / c.folder + "/" + c.name), c.removed)
            << c.folder << "/" << c.name;
    EXPECT_TRUE(fs::is_directory(folder / "profiles/.profsmith-Dir123"));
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
