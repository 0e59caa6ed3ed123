// The identity item (17): eight characters of serial, then the model name and its padding.
// A short model answers fewer bytes than the serial needs; a failing one is a model with a
// standing transfer-failure injection on the item.
#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

class Identity : public Behaviour {
public:
    Identity(ItemCode code, size_t size, Bytes pad) : code_(code), size_(size), pad_(std::move(pad)) {}

    std::vector<ItemDef> items() const override { return {byteItem(code_, size_)}; }

    void start(Store& store) override {
        Bytes block(store.serial.begin(), store.serial.end());
        block.resize(8, ' ');
        block.insert(block.end(), store.product.begin(), store.product.end());
        block.insert(block.end(), pad_.begin(), pad_.end());
        StoredItem& item = store.at(code_);
        block.resize(item.def.length(), 0);
        item.bytes = block;
    }

    uint8_t write(Store&, ItemCode, const Bytes&) override { return usbsim::status::kRefused; }

private:
    ItemCode code_;
    size_t size_;
    Bytes pad_;
};

}  // namespace

std::unique_ptr<Behaviour> makeIdentity(const ModuleDef& def, const ModuleContext&) {
    const ItemCode code =
        json::has(def.params, "code") ? json::code(def.params->get("code"), "identity") : item::kIdentity;
    const int64_t size = json::number(def.params, "size", 24);
    if (size < 1 || size > 0xFFFF)
        throw ModelError("identity: \"size\" out of range");
    const Bytes pad = json::has(def.params, "pad") ? json::bytes(def.params->get("pad"), "identity pad")
                                                    : Bytes{};
    return std::make_unique<Identity>(code, static_cast<size_t>(size), pad);
}

}  // namespace oxsim
