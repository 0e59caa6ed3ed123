// Key push counts (item 0xff01006f, 3 bytes): the host writes {key, 0, 0} and reads {key, count
// low, count high}; a key the monitor does not count answers {0xFF, 0, 0}.
// Parameter: "counts" ({"<key>": count}).
#include <map>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kKeyPushCount = 0xff01006f;

class KeyPush : public Behaviour {
public:
    explicit KeyPush(const ModuleDef& def) {
        if (json::Object::Ptr counts = json::object(def.params, "counts"))
            for (const auto& [key, value] : *counts)
                counts_[std::stoi(key)] = static_cast<unsigned>(json::number(value, def.name));
    }

    std::vector<ItemDef> items() const override { return {byteItem(kKeyPushCount, 3)}; }

    uint8_t write(Store&, ItemCode, const Bytes& data) override {
        key_ = data.empty() ? 0 : data[0];
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode) override {
        const auto found = counts_.find(key_);
        if (found == counts_.end())
            return {0xFF, 0, 0};
        return {static_cast<uint8_t>(key_), static_cast<uint8_t>(found->second),
                static_cast<uint8_t>(found->second >> 8)};
    }

private:
    std::map<int, unsigned> counts_;
    int key_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makeKeyPush(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<KeyPush>(def);
}

}  // namespace oxsim
