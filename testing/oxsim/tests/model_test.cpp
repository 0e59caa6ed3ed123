// Model files: every shipped model loads, `extends` adds only differences, tag blocks read back
// through the capability tag parser, and broken models are refused with a clear message.
#include <gtest/gtest.h>

#include <map>

#include "libproftag.h"
#include "oxsim/oxsim.h"

namespace {

using oxsim::Bytes;
using oxsim::ItemCode;
namespace item = oxsim::item;

// The tags of a block as the library's tag parser reads them.
std::map<int, Bytes> tags(const Bytes& block) {
    // The parser takes the length as a 16-bit value through a pointer, so a block must stay below
    // 65536 bytes.
    const uint16_t length = static_cast<uint16_t>(block.size());
    std::map<int, Bytes> out;
    // A block that doesn't parse gives an empty map, which a caller can tell from a good one only
    // by checking for it.
    if (OxpTagParse(block.data(), &length) != 0)
        return out;
    // Stops short of 0xFF, the end tag. Tags that the block lacks fail the size query and are
    // skipped.
    for (uint16_t tag = 0; tag < 0xFF; ++tag) {
        uint16_t size = 0;
        if (OxpGetTagDataSize(&tag, &size) != 0)
            continue;
        Bytes data(size);
        if (OxpGetTagData(&tag, data.data(), &size) == 0)
            out[tag] = data;
    }
    // The parser keeps the parsed block between calls and takes no handle, so only one block can
    // be open at a time. The data was copied into the map before this release.
    OxpReleaseTagData();
    return out;
}

// Built from the iterators, so zero padding stays in the string and counts in comparisons.
std::string identity(const oxsim::Monitor& m) {
    const Bytes b = m.bytes(item::kIdentity);
    return std::string(b.begin(), b.end());
}

TEST(Models, EveryShippedModelLoads) {
    struct Case {
        const char* file;
        std::string identity;  // the whole identity block
        bool reduced, capability, modeProfile;
        ItemCode lutData;
    } cases[] = {
        {"base", std::string("OX000001ZA000") + std::string(11, '\0'), false, true, true, item::kLutData},
        {"za117", std::string("ZA117001ZA117  ") + std::string(9, '\0'), true, true, true, item::kLutData2},
        {"za101", std::string("ZA101001ZA101") + std::string(11, '\0'), false, true, false, item::kLutData},
        {"no-profile", std::string("ZP112001ZP112") + std::string(11, '\0'), false, false, false, item::kLutData},
        {"identity-short", "OX0000", false, true, true, item::kLutData},
    };
    // Expected identities add their zeros as a separate string because a literal would end at the
    // first one. For base that makes 13 characters and 11 zeros, 24 bytes in all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        oxsim::Bus bus;
        oxsim::Monitor& m = bus.load(c.file);
        EXPECT_EQ(identity(m), c.identity);
        EXPECT_EQ(m.usb()->model() == usbsim::MonitorModel::Model::Reduced, c.reduced);
        EXPECT_EQ(m.has(item::kCapability), c.capability);
        EXPECT_EQ(m.has(item::kModeProfile), c.modeProfile);
        EXPECT_TRUE(m.has(c.lutData));
        EXPECT_EQ(m.size(item::kEdidBlock), 256u);  // as monitors answer
        EXPECT_EQ(m.devices(), 1u);
        // An unplugged monitor has the id -1, so this says that loading also plugged it in.
        EXPECT_GE(m.deviceId(), 0);
    }
}

// All three models share one bus, and monitor(n) counts in load order: 0 is base, 1 is za117, 2 is
// za101.
TEST(Models, ExtendsChangesOnlyTheDifferences) {
    oxsim::Bus bus;
    const auto base = tags(bus.load("base").bytes(item::kCapability));
    const auto za117 = tags(bus.load("za117").bytes(item::kCapability));
    const auto za101 = tags(bus.load("za101").bytes(item::kCapability));
    // Stops here if the base block didn't parse; otherwise the at() calls below would throw and
    // hide the cause.
    ASSERT_FALSE(base.empty());
    EXPECT_EQ(base.at(2), (Bytes{0xFF, 0x03}));
    EXPECT_EQ(base.at(5), (Bytes{0x18, 0, 0, 0x70}));
    EXPECT_EQ(za117.at(2), base.at(2)) << "inherited";
    EXPECT_EQ(za117.at(5), (Bytes{0x18, 0, 0x3C, 0x70, 0x01, 0x00})) << "replaced";
    EXPECT_EQ(za117.at(81), (Bytes{10})) << "added";
    EXPECT_EQ(za101.at(14), (Bytes{0x7C, 0, 0, 0}));
    EXPECT_EQ(za101.count(42), 0u) << "removed";
    EXPECT_EQ(bus.monitor(2).bytes(item::kCapability).back(), 0xFF) << "the end tag";

    // The brightness item comes from the base model, the USB product id from each model.
    EXPECT_EQ(bus.monitor(1).value(item::kBrightness), 50u);
    EXPECT_EQ(bus.monitor(1).deviceEntry().product, 0x4002);
    EXPECT_EQ(bus.monitor(0).deviceEntry().product, 0x4001);
}

// A mode's tags start at eight times its number. For mode 7, tag 58 holds the flavour and tag 59
// the bytes 7, 0, 0, 0. Modes 0 to 9 exist, so tag 81, where mode 10 would begin, must be absent.
TEST(Models, ModeProfileModesBecomeTheirTags) {
    oxsim::Bus bus;
    const auto modes = tags(bus.load("za117").bytes(item::kModeProfile));
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(modes.count(8 * k + 1), 1u) << "mode " << k;
    EXPECT_EQ(modes.count(8 * 10 + 1), 0u);
    EXPECT_EQ(modes.at(8 * 7 + 2), (Bytes{1})) << "calibration modes have preset flavour 2";
    EXPECT_EQ(modes.at(8 * 7 + 3), (Bytes{7, 0, 0, 0}));
}

TEST(Models, LayoutsAndOverrides) {
    oxsim::Bus bus;
    const auto monitors = bus.loadScene("za117-three-devices");
    // Three devices but two monitors: the first has two HID devices.
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0]->devices(), 2u);
    // Compares the 8 characters of the serial and the padded name, leaving out the zeros behind
    // them.
    EXPECT_EQ(identity(*monitors[0]).substr(0, 15), "ABCD1234ZA117  ");
    EXPECT_EQ(identity(*monitors[1]).substr(0, 15), "WXYZ0001ZA117  ");
    EXPECT_EQ(bus.find("WXYZ0001"), monitors[1]);

    oxsim::Overrides o;
    o.serial = "S0000009";
    o.product = "ZA134";
    o.usbProduct = 0x4444;
    // The monitor is loaded but stays off the bus until plug() is called, so its device entry is
    // read only after that.
    o.plug = false;
    oxsim::Monitor& m = bus.load("base", o);
    EXPECT_EQ(identity(m).substr(0, 13), "S0000009ZA134");
    EXPECT_EQ(m.deviceId(), -1);
    EXPECT_FALSE(m.plugged());
    m.plug();
    EXPECT_TRUE(m.plugged());
    EXPECT_EQ(m.deviceEntry().product, 0x4444);
}

// Each case holds a piece of text that the error must contain, so the rest of the message can
// change freely.
TEST(Models, BrokenModelsAreRefusedWithTheirReason) {
    const struct {
        const char* json;
        const char* reason;
    } cases[] = {
        {"{", "JSON"},
        {R"({"items": [{"code": "0x6c"}]})", "not an item code of the table"},
        {R"({"items": [{"code": "0x88", "bits": 40}]})", "item size out of range"},
        {R"({"items": [{"code": "0x88", "count": -1}]})", "item size out of range"},
        {R"({"transport": "usb"})", "\"transport\""},
        {R"({"modules": [{"module": "teleport"}]})", "unknown module \"teleport\""},
        {R"({"extends": "no-such-model"})", "no model file \"no-such-model\""},
        {R"({"inject": [{"code": "0x88", "result": "maybe"}]})", "unknown result \"maybe\""},
        {R"({"items": [{"code": "0x88"}], "inject": [{"code": "0x89", "result": "busy"}]})",
         "which the model lacks"},
        {R"({"modules": [{"module": "edid", "blocks": {"0": "none.bin"}}]})", "no EDID file"},
        {R"({"modules": [{"module": "paged-table"}, {"module": "select-transfer", "select": 1,
             "data": "0x19"}]})", "already belongs to another module"},
        {R"({"capability": [{"tag": 1, "bytes": [1, 2, 300]}]})", "byte out of range"},
    };
    for (const auto& c : cases) {
        // A new bus for each case, so that the size check at the end sees only this model.
        oxsim::Bus bus;
        try {
            bus.loadText(c.json);
            // Reached only if loading didn't throw. An exception of another type isn't caught here
            // and fails the whole test.
            ADD_FAILURE() << c.json << " loaded";
        } catch (const oxsim::ModelError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // A refused model must leave nothing behind, not even when the error is found late, as
        // with an injection for an item that the model lacks.
        EXPECT_EQ(bus.size(), 0u);
    }
}

}  // namespace
