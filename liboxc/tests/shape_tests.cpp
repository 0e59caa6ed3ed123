// The generated export shapes, over monitor objects whose transport answers as a test wants:
// a yes/no of form B reads a failure as no, form C returns the flag its member set before it
// failed, a count is 0 for a monitor nobody knows.
#include <gtest/gtest.h>

#include "api/MonitorManager.h"
#include "core/QORAHIDMonitor.h"
#include "core/QORAMonitor.h"
#include "oxctrl.h"

namespace {

// A transport object that sets the supported flag and then fails.
class FlagThenFail : public QORAHIDMonitor {
public:
    FlagThenFail() : QORAHIDMonitor(nullptr, "SHAPE001", "ZS001") {}
    OxError GetSerialProduct(_OxID const&, std::string* serial, std::string* product) override {
        *serial = "SHAPE001";
        *product = "ZS001";
        return 0;
    }
    OxError SupportedGamma(_OxID const&, signed char* supported) override {
        *supported = 1;
        return 0x80000003u;
    }
    OxError SupportedVirtualKey(_OxID const&, signed char* supported) override {
        *supported = 1;
        return 0x80000003u;
    }
};

TEST(Shapes, YesNoFormsAndCounts) {
    FlagThenFail object;
    QORAMonitor::AddMonitors({&object}, OXC_COMMUNICATION_PASS_USB_HID);
    oxc::api::CopyRegistry();
    EXPECT_EQ(OxCtrlSupportedGamma("SHAPE001", "ZS001"), 1);       // form C: the flag as set
    EXPECT_EQ(OxCtrlSupportedVirtualKey("SHAPE001", "ZS001"), 0);  // form B: a failure is no
    EXPECT_EQ(OxCtrlSupportedGamma("NOPE0000", "ZS001"), 0);
    EXPECT_EQ(OxCtrlGetModeCount("NOPE0000", "ZS001"), 0u);
    EXPECT_EQ(OxCtrlGetLumaformNameSize("NOPE0000", "ZS001"), 0u);
    OxCtrlRelease();
}

}  // namespace
