// Item codes (_OxID, 32-bit) of the monitor protocol and the HID usage each names. This is the
// test side's own copy of the table; one test holds it against libHIDpanelio's, row by row.
#ifndef OXSIM_ITEM_CODES_H
#define OXSIM_ITEM_CODES_H

#include <cstdint>
#include <optional>
#include <vector>

namespace oxsim {

using ItemCode = uint32_t;

struct Usage {
    uint16_t page = 0;
    uint16_t usage = 0;
    bool operator==(const Usage& o) const { return page == o.page && usage == o.usage; }
};

struct ItemCodeRow {
    ItemCode code;
    uint16_t page;
    uint16_t usage;
};

// Every row: the small codes first, then the codes 0xPPPPUUUU that name their own pair.
const std::vector<ItemCodeRow>& itemCodeTable();
// The pair of a code; none for a code the table lacks.
std::optional<Usage> usageOf(ItemCode code);
// The code of a pair; none when no code names it.
std::optional<ItemCode> codeOf(uint16_t page, uint16_t usage);
// The code a monitor files the item of a pair under: the table's code, or 0xPPPPUUUU for a
// raw HID item that no code names.
ItemCode codeOrRaw(uint16_t page, uint16_t usage);

// Codes the simulated monitors give meaning to.
namespace item {
constexpr ItemCode kPortSelect = 0x01;
constexpr ItemCode kIdentity = 0x11;         // 8 characters of serial, then the model name
constexpr ItemCode kLutPage = 0x18;          // page select of the LUT pages (24)
constexpr ItemCode kLutData = 0x19;          // one 128-byte LUT page (25)
constexpr ItemCode kCapability = 0x50;       // capability tag block (80)
constexpr ItemCode kLutPage2 = 0x72;         // second LUT page pair (114)
constexpr ItemCode kLutData2 = 0x73;         // (115)
constexpr ItemCode kBrightness = 0x88;       // 136
constexpr ItemCode kContrast = 0x89;         // 137
constexpr ItemCode kEdidSelect = 0xB9;       // EDID block selector (185)
constexpr ItemCode kEdidBlock = 0xBA;        // EDID block (186)
constexpr ItemCode kModeProfile = 0xFF0000F1;  // mode-profile tag block
}  // namespace item

}  // namespace oxsim

#endif  // OXSIM_ITEM_CODES_H
