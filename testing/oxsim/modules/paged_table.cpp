// Paged tables: a table too long for one report travels page by page; a write to the page
// select item (24, or 114 on some models) chooses the page the data item (25, or 115) carries.
// The library sends a tone LUT of 256 values as four 128-byte pages, selecting each first.
#include "select_transfer.h"

namespace oxsim {

namespace {

class PagedTable : public SelectTransfer {
public:
    explicit PagedTable(const ModuleDef& def)
        : SelectTransfer(withItems(def, item::kLutPage, item::kLutData), 128) {}
};

}  // namespace

std::unique_ptr<Behaviour> makePagedTable(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<PagedTable>(def);
}

}  // namespace oxsim
