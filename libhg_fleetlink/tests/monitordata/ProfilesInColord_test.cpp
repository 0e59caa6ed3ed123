// The colour-mode profiles and the current-mode copy written into the folder that a real colord
// watches (directly, or through the agent's profile folder made a symbolic link to it): colord
// registers each file once, under its own name, and a mode change that rewrites the copy
// leaves one object for it, with the new mode's description.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <oxlock.h>

#include "ModeRecords.h"
#include "SimulatedMonitors.h"
#include "device/MonitorList.h"
#include "device/ScreenManager.h"
#include "hg/testing/PrivateColord.h"
#include "task/SubPollingTask.h"

namespace monitordata_test {
namespace {

namespace fl = hg::fleetlink;
namespace fs = std::filesystem;
using hg::testing::PrivateColord;

constexpr oxsim::ItemCode kMode = 0xff0000f3;

// Unique per test process: the short lock of the profile pass is shared by the whole host.
const std::string kSerial = "C" + std::to_string(1000000 + ::getpid() % 1000000);

// colord's profiles in the watched folder: file name -> the titles of the objects that carry it.
std::map<std::string, std::vector<std::string>> Registered(const PrivateColord& colord) {
    std::map<std::string, std::vector<std::string>> found;
    const std::string text = colord.colormgr({"get-profiles"});
    const std::string folder = PrivateColord::colordPath("");
    for (size_t at = text.find("Object Path:"); at != std::string::npos;) {
        const size_t next = text.find("Object Path:", at + 1);
        const std::string block = text.substr(at, next == std::string::npos ? next : next - at);
        const std::string file = PrivateColord::field(block, "Filename:");
        if (file.compare(0, folder.size(), folder) == 0)
            found[file.substr(folder.size())].push_back(PrivateColord::field(block, "Title:"));
        at = next;
    }
    return found;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The title colord shows for a profile description: underscores become blanks.
std::string Title(std::string description) {
    std::replace(description.begin(), description.end(), '_', ' ');
    return description;
}

// colord takes the folder's changes in its own time: waits until the copy carries the title.
bool WaitForCopyTitle(const PrivateColord& colord, const std::string& copy,
                      const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto registered = Registered(colord);
        const auto it = registered.find(copy);
        if (it != registered.end() &&
            std::find(it->second.begin(), it->second.end(), title) != it->second.end())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

class ProfilesInColord : public SimulatedMonitors {
protected:
    void SetUp() override {
        SimulatedMonitors::SetUp();
        oxsim::Overrides overrides;
        overrides.serial = kSerial;
        monitor = &bus.load("agent-modes", overrides);  // in mode 1
        ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
        ASSERT_EQ(OXLInit(), 0u);
        const std::string text =
            ModeInfo({{0, "Standard"}, {1, "Print"}, {2, "Web"}}).toXMLString(false, false);
        ASSERT_EQ(
            fl::device::MonitorControl::GetMonitorControl(kSerial, "ZA134")->setCALDataString(text),
            0u);
        fl::device::SetMonitorSource([](bool) {
            return std::vector<fl::device::monitor_t>{{kSerial, "ZA134"}};
        });
        fl::ScreenManager::Inst()->resetScreenUpdatedFlag();
        auto* config = fl::config::DetailConfig::Inst();
        config->ColorModeCheckInterval = 1;
        config->ProfileCheckInterval = -1;
        config->SignalCheckInterval = -1;
    }
    void TearDown() override {
        fl::device::SetMonitorSource(nullptr);
        OXLRelease();
        SimulatedMonitors::TearDown();
    }

    oxsim::Monitor* monitor = nullptr;
};

TEST_F(ProfilesInColord, EachProfileIsRegisteredOnceUnderItsOwnName) {
    const std::string prefix = "ZA134(" + kSerial + ")_HG_";
    const std::string copy = prefix + "CurrentColorMode.icc";
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "the profile folder links to colord's" : "colord's folder");
        std::unique_ptr<PrivateColord> colord;
        try {
            colord = std::make_unique<PrivateColord>();
        } catch (const hg::testing::ColordUnavailable& e) {
            GTEST_SKIP() << e.what();
        }
        const fs::path watched = colord->machineProfiles();
        std::string profiles = watched.string();
        if (linked) {
            profiles = folder / "linked-profiles";
            fs::create_directory_symlink(watched, profiles);
        }
        fl::config::DetailConfig::Inst()->ProfileDirectory = profiles;
        monitor->setValue(kMode, 1);

        fl::task::SubPollingTask task;
        task.run();  // the profiles of the monitor that appeared
        const std::vector<std::string> made{copy, prefix + "Print.icc", prefix + "Standard.icc",
                                            prefix + "Web.icc"};
        ASSERT_EQ(FilesIn(watched), made);
        ASSERT_TRUE(WaitForCopyTitle(*colord, copy, Title(prefix + "Print_Current")))
            << colord->colormgr({"get-profiles"});
        auto registered = Registered(*colord);
        for (const std::string& name : made)
            EXPECT_EQ(registered[name].size(), 1u) << name;
        EXPECT_EQ(registered.size(), made.size());

        monitor->setValue(kMode, 2);
        task.run();  // the Web profile and the copy written again
        ASSERT_EQ(FilesIn(watched), made);
        ASSERT_TRUE(WaitForCopyTitle(*colord, copy, Title(prefix + "Web_Current")))
            << colord->colormgr({"get-profiles"});
        registered = Registered(*colord);
        for (const std::string& name : made)
            EXPECT_EQ(registered[name].size(), 1u) << name;
        EXPECT_EQ(registered.size(), made.size());
        EXPECT_EQ(registered[copy], std::vector<std::string>{Title(prefix + "Web_Current")});
    }
}

}  // namespace
}  // namespace monitordata_test
