// Paged tables: a table too long for one report travels page by page; a write to the page
// select item (24, or 114 on some models) chooses the page the data item (25, or 115) carries.
// The library sends a tone LUT of 256 values as four 128-byte pages, selecting each first.
#include "select_transfer.h"

namespace oxsim {

namespace {

class PagedTable : public SelectTransfer {
public:
    explicit PagedTable(const ModuleSpec& spec) : SelectTransfer(withDefaults(spec), 128) {}

private:
    // "select" and "data" default to the first LUT page pair.
    static ModuleSpec withDefaults(const ModuleSpec& spec) {
        ModuleSpec s = spec;
        json::Object::Ptr p = new json::Object(*spec.params);
        if (!json::has(p, "select"))
            p->set("select", static_cast<int>(item::kLutPage));
        if (!json::has(p, "data"))
            p->set("data", static_cast<int>(item::kLutData));
        s.params = p;
        return s;
    }
};

}  // namespace

std::unique_ptr<Behaviour> makePagedTable(const ModuleSpec& spec, const ModuleContext&) {
    return std::make_unique<PagedTable>(spec);
}

}  // namespace oxsim
