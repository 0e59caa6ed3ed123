// The mode block of the output segments (item 0xff0000fa): a byte per segment, where a written
// 0xFF leaves that segment's mode as it is and any other byte replaces it.
//
// Parameters: "code" (0xff0000fa), "size" (4, one byte per segment).
#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr uint8_t kUnchanged = 0xFF;

class SegmentModes : public Behaviour {
public:
    explicit SegmentModes(const ModuleDef& def) {
        const std::string what = def.name.empty() ? "segment-modes" : def.name;
        code_ = def.params->has("code") ? json::code(def.params->get("code"), what + " code") : 0xff0000fa;
        size_ = static_cast<size_t>(json::number(def.params, "size", 4));
        if (size_ == 0)
            throw ModelError(what + ": \"size\" is at least 1");
    }

    std::vector<ItemDef> items() const override { return {byteItem(code_, size_)}; }

    uint8_t write(Store& store, ItemCode c, const Bytes& data) override {
        Bytes& modes = store.at(c).bytes;
        modes.resize(store.at(c).def.length(), 0);
        for (size_t i = 0; i < data.size() && i < modes.size(); ++i)
            if (data[i] != kUnchanged)
                modes[i] = data[i];
        return usbsim::status::kDone;
    }

private:
    ItemCode code_ = 0;
    size_t size_ = 4;
};

}  // namespace

std::unique_ptr<Behaviour> makeSegmentModes(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<SegmentModes>(def);
}

}  // namespace oxsim
