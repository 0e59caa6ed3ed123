// The fixed table from monitor item codes to HID (usage page, usage) pairs.
#pragma once

#include <cstdint>
#include <map>

#include "libHIDpanelio.h"

namespace hidpanelio {

struct UsageData {
    UsageData() = default;
    UsageData(uint16_t page, uint16_t use) : usage(use), usagePage(page) {}
    // A self-describing code 0xPPPPUUUU.
    explicit UsageData(_OxID code)
        : usage(static_cast<uint16_t>(code & 0xFFFF)),
          usagePage(static_cast<uint16_t>(code >> 16)) {}

    uint16_t usage = 0;
    uint16_t usagePage = 0;
};

class UsageGetter {
public:
    using Table = std::map<_OxID, UsageData>;

    // Built on first use; the table never changes afterwards.
    static UsageGetter& GetInstance();
    // Frees the table; the next GetInstance builds it again. No other thread may be using it.
    static void DestructInstance();

    // The pair of the code; false, with the outputs untouched, for a code not in the table.
    bool GetUsageData(_OxID code, uint16_t* usagePage, uint16_t* usage) const;
    // The code of the pair; false when no code has it.
    bool RevertUsageToOxID(uint16_t usagePage, uint16_t usage, _OxID* code) const;

    const Table& table() const { return table_; }

private:
    UsageGetter();
    static void AddUsage(Table& table, _OxID code);

    Table table_;
};

}  // namespace hidpanelio
