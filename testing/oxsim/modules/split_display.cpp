// Split display settings, item 0xFF01012B: a write with byte 0 = 0 stores the block for the
// mode code in byte 1; a write with byte 0 = 1 asks for that mode's settings, which the next
// read answers (zeros, with the direction and mode bytes, for a mode never stored).
// Parameters: "size" (15, at least 15), "settings" ({"<mode code>": bytes}).
#include <map>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kSplitDisplaySettings = 0xFF01012B;

class SplitDisplay : public Behaviour {
public:
    explicit SplitDisplay(const ModuleDef& def)
        : size_(static_cast<size_t>(json::number(def.params, "size", 15))) {
        if (size_ < 15 || size_ > 0xFF)
            throw ModelError(def.name + ": \"size\" from 15 to 255");
        if (json::Object::Ptr settings = json::object(def.params, "settings")) {
            for (const auto& [key, value] : *settings) {
                Bytes block = json::bytes(value, def.name + " settings");
                block.resize(size_, 0);
                stored_[std::stoi(key)] = block;
            }
        }
    }

    std::vector<ItemDef> items() const override { return {byteItem(kSplitDisplaySettings, size_)}; }

    uint8_t write(Store&, ItemCode, const Bytes& data) override {
        if (data.size() < 2)
            return usbsim::status::kRefused;
        mode_ = data[1];
        if (data[0] == 0) {
            Bytes block = data;
            block.resize(size_, 0);
            stored_[mode_] = block;
        }
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode) override {
        const auto found = stored_.find(mode_);
        Bytes out = found != stored_.end() ? found->second : Bytes(size_, 0);
        out[0] = 1;
        out[1] = static_cast<uint8_t>(mode_);
        return out;
    }

private:
    size_t size_;
    std::map<int, Bytes> stored_;
    int mode_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makeSplitDisplay(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<SplitDisplay>(def);
}

}  // namespace oxsim
