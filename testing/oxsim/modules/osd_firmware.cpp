// The on-screen menu's firmware list, one entry per request: the host writes the block with the
// entry's index in byte 1 and reads it back: byte 0 the number of entries, byte 1 the index,
// bytes 3 and 4 the selector of the entry's version text (module "firmware-text"), byte 5 the
// order key (0: not listed), the display name from byte 11 (cut by the block's end).
// Parameters: "size" (40, at least 17), "entries" ([{"kind", "index", "key", "name"}]).
#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kOSDFirmware = 0xff010124;
constexpr size_t kNameOffset = 11;

class OSDFirmware : public Behaviour {
public:
    explicit OSDFirmware(const ModuleDef& def)
        : size_(static_cast<size_t>(json::number(def.params, "size", 40))) {
        if (size_ < 17 || size_ > 0xFF)
            throw ModelError(def.name + ": \"size\" from 17 to 255");
        if (json::Array::Ptr list = json::array(def.params, "entries")) {
            for (size_t n = 0; n < list->size(); ++n) {
                json::Object::Ptr e = list->getObject(static_cast<unsigned>(n));
                if (!e)
                    throw ModelError(def.name + ": entries are objects");
                entries_.push_back({static_cast<uint8_t>(json::number(e, "kind", 0)),
                                    static_cast<uint8_t>(json::number(e, "index", 0)),
                                    static_cast<uint8_t>(json::number(e, "key", 0)),
                                    json::text(e, "name", "")});
            }
        }
        if (entries_.size() > 0xFF)
            throw ModelError(def.name + ": at most 255 entries");
    }

    std::vector<ItemDef> items() const override { return {byteItem(kOSDFirmware, size_)}; }

    uint8_t write(Store&, ItemCode, const Bytes& data) override {
        index_ = data.size() > 1 ? data[1] : 0;
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode) override {
        Bytes out(size_, 0);
        out[0] = static_cast<uint8_t>(entries_.size());
        out[1] = static_cast<uint8_t>(index_);
        if (index_ < entries_.size()) {
            const Entry& e = entries_[index_];
            out[3] = e.kind;
            out[4] = e.index;
            out[5] = e.key;
            for (size_t n = 0; n < e.name.size() && kNameOffset + n < size_; ++n)
                out[kNameOffset + n] = static_cast<uint8_t>(e.name[n]);
        }
        return out;
    }

private:
    struct Entry {
        uint8_t kind;
        uint8_t index;
        uint8_t key;
        std::string name;
    };
    size_t size_;
    std::vector<Entry> entries_;
    size_t index_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makeOSDFirmware(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<OSDFirmware>(def);
}

}  // namespace oxsim
