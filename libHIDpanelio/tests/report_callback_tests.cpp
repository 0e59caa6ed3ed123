// The bridge from the transport's input reports to the caller's callbacks by item code.
// The transport answers report requests with "not supported" on this platform, so the bridge
// is driven here the way a transport that delivers reports would drive it.
#include <gtest/gtest.h>

#include <vector>

#include "ReportCallback.h"

using hidpanelio::OxHIDReportCallback;

namespace {

struct Received {
    std::vector<_OxID> items;
    std::vector<uint64_t> lengths;
    std::vector<const uint8_t*> data;
    int ends = 0;
    OxHandle endHandle = nullptr;
};

void onReport(OxHandle, _OxID item, const uint8_t* data, uint64_t length, void* user) {
    auto* received = static_cast<Received*>(user);
    received->items.push_back(item);
    received->lengths.push_back(length);
    received->data.push_back(data);
}

void onEnd(OxHandle handle, void* user) {
    auto* received = static_cast<Received*>(user);
    ++received->ends;
    received->endHandle = handle;
}

OxHandle fakeHandle() {
    return reinterpret_cast<OxHandle>(0x1000);
}

TEST(HIDpanelioReportCallback, PassesReportsOnByItemCode) {
    Received received;
    auto* context = new OxHIDReportCallback(onReport, onEnd, &received);
    const uint8_t bytes[8] = {};
    // 12-bit fields, 3 of them: 36 bits, passed on as 4 whole bytes.
    OxHIDReportCallback::ReportOn(fakeHandle(), 0xFF01, 0xC0, 12, 3, bytes, context);
    OxHIDReportCallback::ReportOn(fakeHandle(), 0xFF01, 0x31, 8, 2, bytes, context);
    OxHIDReportCallback::ReportOn(fakeHandle(), 0xFF30, 0x01, 8, 2, bytes, context);  // no item
    EXPECT_EQ(received.items, (std::vector<_OxID>{0x79, 0xFF010031}));
    EXPECT_EQ(received.lengths, (std::vector<uint64_t>{4, 2}));
    EXPECT_EQ(received.data.front(), bytes);

    OxHIDReportCallback::ReportOff(fakeHandle(), context);  // frees the context
    EXPECT_EQ(received.ends, 1);
    EXPECT_EQ(received.endHandle, fakeHandle());
}

// A report without context reaches nobody; a context with only one of its callbacks calls
// that one and skips the other; the off-callback frees the context whether or not it has a
// callback (the leak checker sees a context left behind).
TEST(HIDpanelioReportCallback, MissingCallbacksAndContextAreIgnored) {
    const uint8_t byte = 7;
    Received untouched;
    OxHIDReportCallback::ReportOn(fakeHandle(), 0xFF01, 0xC0, 8, 1, &byte, nullptr);
    OxHIDReportCallback::ReportOff(fakeHandle(), nullptr);

    Received onOnly;
    auto* reports = new OxHIDReportCallback(onReport, nullptr, &onOnly);
    OxHIDReportCallback::ReportOn(fakeHandle(), 0xFF01, 0xC0, 8, 1, &byte, reports);
    OxHIDReportCallback::ReportOff(fakeHandle(), reports);
    EXPECT_EQ(onOnly.items, std::vector<_OxID>{0x79});
    EXPECT_EQ(onOnly.data, std::vector<const uint8_t*>{&byte});
    EXPECT_EQ(onOnly.ends, 0);

    Received offOnly;
    auto* ends = new OxHIDReportCallback(nullptr, onEnd, &offOnly);
    OxHIDReportCallback::ReportOn(fakeHandle(), 0xFF01, 0xC0, 8, 1, &byte, ends);
    OxHIDReportCallback::ReportOff(fakeHandle(), ends);
    EXPECT_TRUE(offOnly.items.empty());
    EXPECT_EQ(offOnly.ends, 1);
    EXPECT_EQ(offOnly.endHandle, fakeHandle());

    auto* silent = new OxHIDReportCallback(nullptr, nullptr, &untouched);
    OxHIDReportCallback::ReportOn(fakeHandle(), 0xFF01, 0xC0, 8, 1, &byte, silent);
    OxHIDReportCallback::ReportOff(fakeHandle(), silent);
    EXPECT_TRUE(untouched.items.empty());
    EXPECT_EQ(untouched.ends, 0);
}

}  // namespace
