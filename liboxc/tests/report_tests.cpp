// Report callbacks: what each report kind decodes and hands its user function, the generic
// dispatcher's masks and order, registration and delivery to the monitor a report came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/QORAMonitor.h"
#include "core/QORAMonitorReport.h"
#include "oxctrl.h"
#include "oxsim/oxsim.h"

namespace {

using namespace QORAMonitorReport;

// What the user functions saw, one line per call.
std::vector<std::string> calls;

// Joins the keys with commas and appends the count, so 0, 2 and 15 become "0,2,15/3". A null
// pointer is spelled out to tell it from an empty list; it must come with count 0, since the loop
// reads the array without a check.
std::string keyList(const int32_t* keys, unsigned int count) {
    std::string out = keys == nullptr ? "null" : "";
    for (unsigned int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(keys[i]);
    return out + "/" + std::to_string(count);
}

// The user pointer must be a C string here, because it is appended to the line; the serial and the
// tag together show which registration was called and for which monitor.
void onDirection(const char* s, const char*, OxCtrlDirection v, void* u) {
    calls.push_back(std::string(s) + " direction " + std::to_string(v) + " " + static_cast<char*>(u));
}
void onLumaform(const char*, const char*, OxCtrlLumaform v, void*) {
    calls.push_back("lumaform " + std::to_string(v));
}
void onMode(const char*, const char*, unsigned int v, void*) {
    calls.push_back("mode " + std::to_string(v));
}
void onKeys(const char*, const char*, const OxCtrlVirtualKey* k, unsigned int n, void*) {
    calls.push_back("keys " + keyList(k, n));
}
void onKeysMF(const char*, const char*, const OxCtrlVirtualKeyMF* k, unsigned int n, void*) {
    calls.push_back("keysMF " + keyList(k, n));
}
void onUSB(const char*, const char*, OxCtrlUSBSelection a, OxCtrlUSBSelection b, void*) {
    calls.push_back("usb " + std::to_string(a) + "," + std::to_string(b));
}
// The tag is all this line records, so registrations sharing the function can be told apart only
// by their user pointer.
void onGeneric(const char*, const char*, void* u) {
    calls.push_back(std::string("generic ") + static_cast<char*>(u));
}
void onTeardown(const char* s, const char* p, void*) {
    calls.push_back(std::string("teardown ") + s + "/" + p);
}

// Writable arrays, because the user pointer is a plain void* and a string literal would not
// convert to it; being globals, they outlive every manager and monitor that keeps their address.
char tagA[] = "A";
char tagB[] = "B";

// Feeds raw bytes to a manager holding one callback per item and compares the recorded line. Words
// arrive low byte first: 1c 01 is 0x011c, or 284, and 05 80 is 0x8005, whose set bits 0, 2 and 15
// become the key list. A direction uses just its first byte, so the 09 is ignored. Missing USB
// bytes read as 255 instead of failing.
TEST(ReportCallbacks, EachKindDecodesItsReport) {
    CallbackManager manager;
    // Only the direction function reads its user pointer, so it alone needs a tag; the others
    // ignore theirs and get null.
    manager.registerReportOn(kDirectionItem, std::make_unique<DirectionReportCallback>(onDirection, tagA));
    manager.registerReportOn(kLumaformItem, std::make_unique<LumaformReportCallback>(onLumaform, nullptr));
    manager.registerReportOn(kModeItem, std::make_unique<ModeReportCallback>(onMode, nullptr));
    manager.registerReportOn(kVirtualKeyItem, std::make_unique<VirtualKeyReportCallback>(onKeys, nullptr));
    manager.registerReportOn(kVirtualKeyMFItem, std::make_unique<VirtualKeyMFReportCallback>(onKeysMF, nullptr));
    manager.registerReportOn(kUSBSelectionItem, std::make_unique<USBSelectionReportCallback>(onUSB, nullptr));
    struct Case {
        _OxID item;
        std::vector<unsigned char> data;
        OxError rc;
        std::string seen;  // empty: the user function is not called
    } cases[] = {
        {kDirectionItem, {0x02, 0x09}, 0, "S direction 2 A"},
        {kDirectionItem, {}, 0x80000000u, ""},
        {kLumaformItem, {0x1c, 0x01}, 0, "lumaform 284"},
        {kLumaformItem, {0x1c}, 0x80000000u, ""},  // a code needs two bytes
        {kModeItem, {0x07}, 0, "mode 7"},
        {kVirtualKeyItem, {0x05, 0x80}, 0, "keys 0,2,15/3"},
        {kVirtualKeyItem, {0x00, 0x00}, 0, "keys null/0"},
        {kVirtualKeyItem, {0x05}, 0x80000000u, ""},
        {kVirtualKeyMFItem, {0x00, 0x01}, 0, "keysMF 8/1"},
        {kUSBSelectionItem, {0x01}, 0, "usb 1,255"},
        {kUSBSelectionItem, {}, 0, "usb 255,255"},
        {kUSBSelectionItem, {0x02, 0x03}, 0, "usb 2,3"},
        {0x88, {0x01}, 0, ""},  // no callback for the item
    };
    for (const Case& c : cases) {
        // The record is global and shared by all tests, so it is emptied before each report.
        calls.clear();
        // An empty report is passed as a null pointer with size 0, so the decoders must check the
        // size before reading.
        EXPECT_EQ(manager.execReportOn("S", "P", c.item, c.data.empty() ? nullptr : c.data.data(),
                                       c.data.size()),
                  c.rc)
            << c.item;
        // The whole list is compared, so a second call, or a call for a rejected report, fails
        // too.
        EXPECT_EQ(calls, c.seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.seen})
            << c.item;
    }
    calls.clear();
    EXPECT_EQ(manager.execReportOff("S", "P"), 0u);  // no teardown callback: nothing to call
    EXPECT_TRUE(calls.empty());
}

// A generic report carries a word of flags, and a callback runs when its mask shares at least one
// bit with it. Word 0x0002 meets mask 0x3 but not 0x1, so only B runs; 0x0003 meets both, in the
// order they were registered; 0x0004 meets neither.
TEST(ReportCallbacks, GenericMasksInRegistrationOrder) {
    CallbackManager manager;
    manager.registerReportOnForGenericReport(0x1, std::make_unique<GenericReportCallbackProcess>(onGeneric, tagA));
    manager.registerReportOnForGenericReport(0x3, std::make_unique<GenericReportCallbackProcess>(onGeneric, tagB));
    struct Case {
        std::vector<unsigned char> word;
        std::vector<std::string> seen;
    } cases[] = {
        {{0x02, 0x00}, {"generic B"}},
        {{0x03, 0x00}, {"generic A", "generic B"}},
        {{0x04, 0x00}, {}},
        {{0x03}, {}},  // a word needs two bytes
    };
    for (const Case& c : cases) {
        calls.clear();
        manager.execReportOn("S", "P", kGenericItem, c.word.data(), c.word.size());
        EXPECT_EQ(calls, c.seen);
    }
    // Registering mask 0x1 again replaces its entry and moves it to the end.
    manager.registerReportOnForGenericReport(0x1, std::make_unique<GenericReportCallbackProcess>(onGeneric, tagA));
    // Bit 0 is in both masks, so this word shows the new order, and A appearing once shows that
    // its old entry is gone.
    calls.clear();
    const unsigned char word[2] = {0x01, 0x00};
    manager.execReportOn("S", "P", kGenericItem, word, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"generic B", "generic A"}));

    manager.unregisterAll();
    // With the manager emptied, registering a null callback returns an error.
    EXPECT_EQ(manager.registerReportOnForGenericReport(0x1, nullptr), 0x80000000u);
}

class Reports : public ::testing::Test {
protected:
    // Runs before the bus member is destroyed, so the library releases its monitors while the
    // simulator still exists.
    void TearDown() override { OxCtrlRelease(); }
    oxsim::Bus bus;
};

// Registers through the exports, then plays the transport's part by calling the report entry
// points directly with a device handle and the monitor object.
TEST_F(Reports, RegisteredThroughTheExportsDeliveredFromTheMonitorsOwnDevice) {
    bus.load("base");
    ASSERT_EQ(OxCtrlFind(nullptr, 0), 1u);
    const char* s = "OX000001";
    const char* p = "ZA000";
    // The HID transport carries no reports.
    EXPECT_EQ(OxCtrlStartReport(s, p), 0x80000009u);
    EXPECT_EQ(OxCtrlStopReport(s, p), 0x80000009u);
    // An unknown serial gives a different code from a known monitor whose transport has no
    // reports.
    EXPECT_EQ(OxCtrlStartReport("NOPE0000", p), 0x80000000u);

    EXPECT_EQ(OxCtrlRegisterCallbackForMonitorDirectionReport(s, p, onDirection, tagA), 0u);
    // A second registration for the same report replaces the first, so only tag B shows up in the
    // calls below.
    EXPECT_EQ(OxCtrlRegisterCallbackForMonitorDirectionReport(s, p, onDirection, tagB), 0u);
    EXPECT_EQ(OxCtrlRegisterCallbackForTeardownReport(s, p, onTeardown, nullptr), 0u);
    // The search found one monitor, so the first map entry is the one whose handle is fetched
    // next.
    QORAMonitor* monitor = QORAMonitor::GetAllMonitor().begin()->second;
    void* handle = nullptr;
    ASSERT_EQ(OxCtrlGetHIDHandle(s, p, &handle), 0u);
    const unsigned char data[1] = {3};
    calls.clear();
    // Three calls, two recorded lines: the matching handle delivers direction 3, the foreign
    // handle 0x1234 is dropped although the monitor object is right, and the off report runs the
    // teardown function.
    CallbackReportOn(handle, kDirectionItem, data, 1, monitor);
    CallbackReportOn(reinterpret_cast<void*>(0x1234), kDirectionItem, data, 1, monitor);  // another device
    CallbackReportOff(handle, monitor);
    EXPECT_EQ(calls, (std::vector<std::string>{"OX000001 direction 3 B", "teardown OX000001/ZA000"}));

    EXPECT_EQ(OxCtrlUnregisterCallbackAll(s, p), 0u);
    EXPECT_EQ(OxCtrlRegisterCallbackForGenericReport(s, p, 1, onGeneric, tagA), 0x80000000u);
    calls.clear();
    // The same report that reached tag B above now calls nothing, since its registration was
    // removed.
    CallbackReportOn(handle, kDirectionItem, data, 1, monitor);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
