// Items that a monitor keeps once per value of another item: the calibration execution time of
// each self target (kept per self-target index), the flavour of each colour mode (kept per
// mode number). A read answers the value stored for the selector's current value, or the
// item's initial bytes when none was written yet.
//
// Parameters: "selector" (the item code whose value selects), "items" ({"<code>": "<initial
// bytes>"}; the bytes give the item's length). Slots: Monitor::slot(item, selector value).
#include <map>
#include <utility>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

class PerSelection : public Behaviour {
public:
    explicit PerSelection(const ModuleDef& def) {
        const std::string what = def.name.empty() ? "per-selection" : def.name;
        if (!def.params->has("selector") || !json::has(def.params, "items"))
            throw ModelError(what + ": needs \"selector\" and \"items\"");
        selector_ = json::code(def.params->get("selector"), what + " selector");
        json::Object::Ptr items = json::object(def.params, "items");
        for (const std::string& key : items->getNames()) {
            const ItemCode c = json::code(Poco::Dynamic::Var(key), what + " item");
            initial_[c] = json::bytes(items->get(key), what + " " + key);
            if (initial_[c].empty())
                throw ModelError(what + ": item " + key + " has no length");
        }
    }

    std::vector<ItemDef> items() const override {
        std::vector<ItemDef> out;
        for (const auto& [c, bytes] : initial_) {
            ItemDef item = byteItem(c, bytes.size());
            item.initial = bytes;
            out.push_back(item);
        }
        return out;
    }

    uint8_t write(Store& store, ItemCode c, const Bytes& data) override {
        slots_[{c, selection(store)}] = data;
        store.at(c).bytes = data;
        return usbsim::status::kDone;
    }

    Bytes read(Store& store, ItemCode c) override {
        auto it = slots_.find({c, selection(store)});
        if (it != slots_.end())
            return it->second;
        Bytes b = initial_.at(c);
        b.resize(store.at(c).def.length(), 0);
        return b;
    }

    int selector(const Store& store, ItemCode, const Bytes*) const override {
        return selection(store);
    }

    bool slot(ItemCode c, int s, Bytes* out) const override {
        if (initial_.count(c) == 0)
            return false;
        auto it = slots_.find({c, s});
        *out = it != slots_.end() ? it->second : initial_.at(c);
        return true;
    }

    bool setSlot(ItemCode c, int s, const Bytes& bytes) override {
        if (initial_.count(c) == 0)
            return false;
        slots_[{c, s}] = bytes;
        return true;
    }

private:
    int selection(const Store& store) const {
        return store.items.count(selector_) ? static_cast<int>(store.value(selector_)) : 0;
    }

    ItemCode selector_ = 0;
    std::map<ItemCode, Bytes> initial_;
    std::map<std::pair<ItemCode, int>, Bytes> slots_;
};

}  // namespace

std::unique_ptr<Behaviour> makePerSelection(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<PerSelection>(def);
}

}  // namespace oxsim
