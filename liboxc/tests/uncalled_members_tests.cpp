// Members that nothing in the system calls, over a simulated monitor: the transport's two-point
// basis gradient of the automatic brightness and the profile's capabilities without a tag.
#include <gtest/gtest.h>

#include "SimMonitorTest.h"
#include "core/QORAHIDMonitor.h"
#include "core/QORAMonitorProfile.h"

namespace {

class UncalledMembers : public SimMonitorTest {};

TEST_F(UncalledMembers, TwoPointBasisGradientAsksOnlyForTheItemsSize) {
    // The base profile gets an extra item 0x0B of four bytes. Their values 01 to 04 are compared
    // at the end to show that the set did not reach the monitor.
    loadText(R"({"extends": "base", "identity": {"serial": "ZA120001", "product": "ZA120"},
        "items": [{"code": "0x0B", "size": 4, "bytes": "01 02 03 04"}]})");
    // These members belong to the transport class, not to the interface the fixture hands out,
    // hence the cast. The check after it stops the test before a null pointer is used.
    auto* transport = dynamic_cast<QORAHIDMonitor*>(&object());
    ASSERT_NE(transport, nullptr);
    const struct {
        const char* what;
        _OxID item;
        signed char supported;  // afterwards
    } cases[] = {
        {"an item of four bytes", 0x0B, 1},
        {"an item of two bytes", 0x88, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // -1 is neither answer, so both rows prove that the flag is written, also where the item
        // is too small.
        signed char supported = -1;
        _OX2PTGLWST_BASISGRAD first{0x1111};
        _OX2PTGLWST_BASISGRAD second{0x2222};
        // The result is 0 for both sizes, so a caller has to look at the flag. The two points keep
        // their starting values even where the flag is 1.
        EXPECT_EQ(transport->GetFixedData2PtGlwstBasisGrad(c.item, &supported, &first, &second),
                  0u);
        EXPECT_EQ(supported, c.supported);
        EXPECT_EQ(first.value, 0x1111);
        EXPECT_EQ(second.value, 0x2222);
    }
    // An item the monitor does not have: the answer is still 0.
    signed char supported = 0;
    // Null is accepted for both points.
    EXPECT_EQ(transport->GetFixedData2PtGlwstBasisGrad(0x0C, &supported, nullptr, nullptr),
              0u);

    // Reading and writing the points touch nothing.
    bus.clearTranscript();
    _OX2PTGLWST_BASISGRAD first{0x1111};
    _OX2PTGLWST_BASISGRAD second{0x2222};
    EXPECT_EQ(transport->Get2PtGlwstBasisGrad(0x0B, &first, &second), 0u);
    // The set reports success without sending anything, so 0 from this call does not mean that the
    // monitor holds the points.
    EXPECT_EQ(transport->Set2PtGlwstBasisGrad(0x0B, first, second), 0u);
    EXPECT_EQ(first.value, 0x1111);
    EXPECT_EQ(second.value, 0x2222);
    EXPECT_EQ(bus.takeTranscript(), "");
    EXPECT_EQ(m->bytes(0x0B), (oxsim::Bytes{1, 2, 3, 4}));
}

TEST_F(UncalledMembers, ProfileCapabilitiesWithoutATagAnswerZeroAndWriteNothing) {
    load("base");
    const QORAMonitorProfile* profile = monitor().profile();
    ASSERT_NE(profile, nullptr);
    // Every output starts at 7, a value the calls would have to overwrite if they answered
    // anything. Four times 7 is the 28 checked at the end.
    _OXPROFILE_FRONTKEY frontKey = 7;
    _OXPROFILE_SOUND sound = 7;
    _OXPROFILE_VIRTUALKEY_EX virtualKey = 7;
    _OXPROFILE_HOTKEYFUNCTION hotKey = 7;
    EXPECT_EQ(profile->GetTagFrontKey(&frontKey), 0u);
    EXPECT_EQ(profile->GetTagSound(&sound), 0u);
    EXPECT_EQ(profile->GetTagVirtualuKeyEX(&virtualKey), 0u);
    EXPECT_EQ(profile->GetTagHotkeyFunction(&hotKey), 0u);
    EXPECT_EQ(frontKey + sound + virtualKey + hotKey, 28u);
}

}  // namespace
