// Configuration values: keyed 16-bit values (item 0xff01005a, 6 bytes) and the profile that
// lists them (header 0xff010058, 4 bytes; pages 0xff010059, 64 bytes). A read request
// {1, key (3 bytes, high first), 0, 0} makes the next read answer {0, key, value}; a write
// {0, key, value} stores the value. Writing the header rewinds the profile to its first page;
// each page read answers the next 62 bytes after two leading bytes {page, 0}.
// Parameters: "values" ({"<key>": value}; keys not listed read 0), "profile" (bytes),
// "answerKey" (a key every answer names instead of the one asked).
#include <algorithm>
#include <map>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kValue = 0xff01005a;
constexpr ItemCode kHeader = 0xff010058;
constexpr ItemCode kPage = 0xff010059;

class Configuration : public Behaviour {
public:
    explicit Configuration(const ModuleDef& def) {
        if (json::Object::Ptr values = json::object(def.params, "values"))
            for (const auto& [key, value] : *values)
                values_[static_cast<uint32_t>(std::stoul(key, nullptr, 0))] =
                    static_cast<uint16_t>(json::number(value, def.name));
        if (json::has(def.params, "answerKey"))
            answerKey_ = json::number(def.params->get("answerKey"), def.name);
        if (json::has(def.params, "profile"))
            profile_ = json::bytes(def.params->get("profile"), def.name + " profile");
    }

    std::vector<ItemDef> items() const override {
        return {byteItem(kValue, 6), byteItem(kHeader, 4), byteItem(kPage, 64)};
    }

    uint8_t write(Store&, ItemCode code, const Bytes& data) override {
        if (code == kHeader) {
            page_ = 0;
            return usbsim::status::kDone;
        }
        if (code != kValue || data.size() < 6)
            return usbsim::status::kRefused;
        key_ = static_cast<uint32_t>(data[1] << 16 | data[2] << 8 | data[3]);
        if (data[0] == 0)
            values_[key_] = static_cast<uint16_t>(data[4] | data[5] << 8);
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode code) override {
        if (code == kHeader)
            return {0, 0, static_cast<uint8_t>(profile_.size()), static_cast<uint8_t>(profile_.size() >> 8)};
        if (code == kPage) {
            Bytes out(64, 0);
            out[0] = static_cast<uint8_t>(page_);
            const size_t first = page_ * 62;
            for (size_t n = 0; n < 62 && first + n < profile_.size(); ++n)
                out[2 + n] = profile_[first + n];
            ++page_;
            return out;
        }
        const uint16_t v = values_.count(key_) ? values_[key_] : 0;
        const uint32_t named = answerKey_ >= 0 ? static_cast<uint32_t>(answerKey_) : key_;
        return {0, static_cast<uint8_t>(named >> 16), static_cast<uint8_t>(named >> 8),
                static_cast<uint8_t>(named), static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    }

private:
    std::map<uint32_t, uint16_t> values_;
    Bytes profile_;
    int64_t answerKey_ = -1;
    uint32_t key_ = 0;
    size_t page_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makeConfiguration(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<Configuration>(def);
}

}  // namespace oxsim
