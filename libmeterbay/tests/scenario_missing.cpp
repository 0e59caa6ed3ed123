// A libraries folder that holds nothing: every loader fails once, logs one line, and every
// open that needs a missing library answers 0x80000010 without trying again.
#include <cstdio>

#include "meterbay.h"
#include "scenario_support.h"

namespace {

// Answers an empty string when LOGLOOM_FILE is unset, because building a std::string from a null
// pointer is undefined.
std::string logFile() {
    const char* f = std::getenv("LOGLOOM_FILE");
    return f ? f : "";
}

TEST(Missing, EachMissingLibraryLogsOnceAndFailsEveryOpenThatNeedsIt) {
    // The counts below cover the whole file, so lines left by an earlier run have to go before the
    // first load is tried. The result is ignored, as there may be no file yet.
    std::remove(logFile().c_str());
    const std::string missing = scenario::folder("missing");
    ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(missing.c_str()), 0u);
    scenario::plugDevices();

    int hid = 0;
    // A non-null marker: the null expected afterwards can then only come from the failing open
    // itself. It is set again before the next open for the same reason.
    void* h = reinterpret_cast<void*>(3);
    EXPECT_EQ(MDOpenWithHIDHandle(&hid, &h), 0x80000010u);
    EXPECT_EQ(h, nullptr);
    h = reinterpret_cast<void*>(3);
    EXPECT_EQ(MDOpen(19, &h), 0x80000010u);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(MDInitEyeOneDisplayProEDRDirectoryPath("/x"), 0x80000010u);

    const std::string panelio = "Can not load dll from " + missing + "/libpanelio_x64.so";
    const std::string sdk = "Can not load dll from " + missing + "/libi1d3_x64.so";
    EXPECT_EQ(scenario::countLines(logFile(), panelio), 1);
    EXPECT_EQ(scenario::countLines(logFile(), sdk), 1);
    // This text names no library, so a total of 2 means the three failing calls above logged no
    // such line beyond the two just counted.
    EXPECT_EQ(scenario::countLines(logFile(), "fn:DllModule::initModule\tmsg:Can not load dll"), 2);

    // Naming a folder that holds them changes nothing for loaders that were tried.
    ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(scenario::folder("full").c_str()), 0u);
    EXPECT_EQ(MDOpenWithHIDHandle(&hid, &h), 0x80000010u);
    EXPECT_EQ(MDInitEyeOneDisplayProEDRDirectoryPath("/x"), 0x80000010u);
    // Still 1 after the repeated calls: the remembered failure is answered without a second log
    // line.
    EXPECT_EQ(scenario::countLines(logFile(), panelio), 1);
    EXPECT_EQ(scenario::countLines(logFile(), sdk), 1);
    EXPECT_FALSE(scenario::openedFrom(scenario::folder("full"), "libpanelio_x64.so"));
    EXPECT_FALSE(scenario::openedFrom(scenario::folder("full"), "libi1d3_x64.so"));
}

TEST(Missing, USBDetectionListsNothingWhoseSDKIsMissing) {
    // Named again here because the test above ends with the full folder set.
    ASSERT_EQ(MDInitDeviceLibrariesDirectoryPath(scenario::folder("missing").c_str()), 0u);
    scenario::plugDevices();
    EXPECT_EQ(MDEnumConnectedDevices(0, nullptr, nullptr), 1u);
    MDDeviceID id = 0;
    // Differs from the call before only in passing a place for an identifier, still with a count
    // of 0; the answer turns from 1 into 0x8000000b.
    EXPECT_EQ(MDEnumConnectedDevices(0, &id, nullptr), 0x8000000bu);
    EXPECT_EQ(MDIsConnected(11), 0u);
    EXPECT_EQ(MDIsConnected(19), 0u);
}

}  // namespace
