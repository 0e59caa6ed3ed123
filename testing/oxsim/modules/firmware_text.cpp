// The firmware version texts: the host writes a block whose first two bytes name a kind and an
// index, and reads the same item back: the kind, the index and the text, zero-padded.
// Parameters: "size" (bytes of the item, 16), "texts" ({"<kind>.<index>": "text"}); an unknown
// pair answers an empty text.
#include <map>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kFirmwareText = 0xff0000d8;

class FirmwareText : public Behaviour {
public:
    explicit FirmwareText(const ModuleDef& def)
        : size_(static_cast<size_t>(json::number(def.params, "size", 16))) {
        if (size_ < 3 || size_ > 0xFF)
            throw ModelError(def.name + ": \"size\" from 3 to 255");
        if (json::Object::Ptr texts = json::object(def.params, "texts")) {
            for (const auto& [key, value] : *texts) {
                const size_t dot = key.find('.');
                if (dot == std::string::npos)
                    throw ModelError(def.name + ": texts are keyed \"<kind>.<index>\"");
                const int kind = std::stoi(key.substr(0, dot));
                const int index = std::stoi(key.substr(dot + 1));
                texts_[{kind, index}] = value.toString();
            }
        }
    }

    std::vector<ItemDef> items() const override { return {byteItem(kFirmwareText, size_)}; }

    uint8_t write(Store&, ItemCode, const Bytes& data) override {
        kind_ = data.size() > 0 ? data[0] : 0;
        index_ = data.size() > 1 ? data[1] : 0;
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode) override {
        Bytes out(size_, 0);
        out[0] = static_cast<uint8_t>(kind_);
        out[1] = static_cast<uint8_t>(index_);
        const auto found = texts_.find({kind_, index_});
        if (found != texts_.end())
            for (size_t n = 0; n < found->second.size() && n + 2 < size_; ++n)
                out[n + 2] = static_cast<uint8_t>(found->second[n]);
        return out;
    }

private:
    size_t size_;
    std::map<std::pair<int, int>, std::string> texts_;
    int kind_ = 0;
    int index_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makeFirmwareText(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<FirmwareText>(def);
}

}  // namespace oxsim
