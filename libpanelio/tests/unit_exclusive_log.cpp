// The HID command log of a monitor held in exclusive mode: the tunnel's exclusive forms carry
// the PIN twice (as the owner and in the header) and the log shows neither, while the pair and
// the data stay readable. The lines go through the logging library to a file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "libpanelio.h"
#include "qsdkb.h"
#include "usbsim/usbsim.h"

namespace {

using Model = usbsim::MonitorModel::Model;

void noSleep(unsigned) {}

class ExclusiveLog : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/panelio-exclusive-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        file_ = dir_ + "/log.txt";
        setenv("LOGLOOM_FILE", file_.c_str(), 1);
        usbsim::reset();
        panelio::setSleeper(noSleep);
    }
    void TearDown() override {
        OxReleaseEx(OX_FAMILY_ALL);
        panelio::setSleeper(nullptr);
        unsetenv("LOGLOOM_FILE");
        unlink(file_.c_str());
        rmdir(dir_.c_str());
    }
    std::vector<std::string> lines() const {
        std::ifstream in(file_);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::string dir_, file_;
};

TEST_F(ExclusiveLog, PinsOfTheExclusiveFormsAreMasked) {
    auto monitor = usbsim::makeMonitor(Model::Reduced, "S0000001", "LOGMON", 0x1234);
    usbsim::Item level;
    level.page = 0xFF01;
    level.usage = 0x10;
    level.sizeBits = 16;
    level.logicalMax = 300;
    monitor->addItem(level);
    usbsim::Item table;
    table.page = 0xFF01;
    table.usage = 0x2A;
    table.count = 40;
    monitor->addItem(table);
    usbsim::load({usbsim::monitorDevice(OX_VENDOR_ID_0, 0x4001, monitor)});
    ASSERT_EQ(OxFindEx(OX_FAMILY_MONITOR), 1);
    OxHandle h = nullptr;
    ASSERT_EQ(OxRetrieve(0, &h), 0);

    ASSERT_EQ(OxEnterCriticalSection(h), 0);
    EXPECT_EQ(OxSetFeatureValue(h, 0xFF01, 0x10, 200), 0);
    uint64_t value = 0;
    EXPECT_EQ(OxGetFeatureValue(h, 0xFF01, 0x10, &value), 0);
    EXPECT_EQ(value, 200u);
    const std::vector<uint8_t> bytes(40, 0xAB);
    EXPECT_EQ(OxSetFeatureArray(h, 0xFF01, 0x2A, bytes.data(), bytes.size()), 0);
    std::vector<uint8_t> back(40, 0);
    EXPECT_EQ(OxGetFeatureArray(h, 0xFF01, 0x2A, back.data(), back.size()), 0);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(OxExitCriticalSection(h), 0);

    // The first bytes of udata per exclusive tunnel usage, for the write (S) and read (G)
    // lines: owner masked, page, usage, PIN masked, then the data.
    const std::string ab = "ABABABAB";
    const std::map<std::string, std::string> expected = {
        {"S11", "****01FF1000****C8000000"}, {"S12", "****01FF1000****"},
        {"G12", "****01FF1000****C800"},     {"S13", "****01FF2A00****" + ab},
        {"S14", "****01FF2A00****"},         {"G14", "****01FF2A00****" + ab},
    };
    std::map<std::string, int> seen;
    const std::vector<std::string> logged = lines();
    ASSERT_FALSE(logged.empty()) << "the logging library wrote nothing";
    for (const std::string& line : logged) {
        EXPECT_EQ(line.find("3412"), std::string::npos) << "the PIN leaked: " << line;
        const size_t uid = line.find("upage:0xFF30\tuid:0x000");
        if (uid == std::string::npos)
            continue;
        const int usage = std::stoi(line.substr(uid + 22, 1), nullptr, 16);
        if (usage < 0xB)
            continue;
        const bool write = line.find("fn:CHIDMonitor.setFeature") != std::string::npos;
        const std::string key = (write ? "S" : "G") + std::to_string(usage);
        const std::string udata = line.substr(line.find("udata:") + 6);
        ++seen[key];
        auto it = expected.find(key);
        ASSERT_NE(it, expected.end()) << line;
        EXPECT_EQ(udata.rfind(it->second, 0), 0u) << line;
    }
    for (const auto& [key, prefix] : expected)
        EXPECT_EQ(seen[key], 1) << key;
}

}  // namespace
