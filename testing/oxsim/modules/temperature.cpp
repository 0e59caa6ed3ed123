// The temperature request 0xff100072: the host writes 8 bytes naming a sensor type at offset 2
// (little-endian) and reads the answer: the type again (0xFFFF for a type the monitor does not
// have) and, at offsets 4 and 6, the signed integer part and the fraction of the temperature.
// Parameters: "celsius" ({"<type>": degrees as a number}).
#include <cmath>
#include <map>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kTemperatureRequest = 0xff100072;

class TemperatureRequest : public Behaviour {
public:
    explicit TemperatureRequest(const ModuleDef& def) {
        if (json::Object::Ptr table = json::object(def.params, "celsius")) {
            for (const auto& [key, value] : *table) {
                celsius_[static_cast<int>(std::stol(key, nullptr, 0))] = value.convert<double>();
            }
        }
    }

    std::vector<ItemDef> items() const override { return {byteItem(kTemperatureRequest, 8)}; }

    uint8_t write(Store&, ItemCode, const Bytes& data) override {
        type_ = data.size() > 3 ? data[2] | (data[3] << 8) : 0;
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode) override {
        Bytes out(8, 0);
        const auto found = celsius_.find(type_);
        const int type = found == celsius_.end() ? 0xFFFF : type_;
        out[2] = static_cast<uint8_t>(type);
        out[3] = static_cast<uint8_t>(type >> 8);
        if (found != celsius_.end()) {
            const double whole = std::floor(found->second);
            const int integer = static_cast<int>(whole);
            const unsigned fraction = static_cast<unsigned>((found->second - whole) * 65536.0);
            out[4] = static_cast<uint8_t>(integer);
            out[5] = static_cast<uint8_t>(integer >> 8);
            out[6] = static_cast<uint8_t>(fraction);
            out[7] = static_cast<uint8_t>(fraction >> 8);
        }
        return out;
    }

private:
    std::map<int, double> celsius_;
    int type_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makeTemperatureRequest(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<TemperatureRequest>(def);
}

}  // namespace oxsim
