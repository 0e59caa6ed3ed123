// The EDID write over the display data channel: the host writes 255 to start it, then polls
// the same item, which answers a busy state for "busyPolls" reads and then "result" (1 done,
// 0 failed). Before a start the item reads "result". "busyPolls" -1 stays busy for ever.
#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kEdidDDCWrite = 0xff020037;
constexpr uint8_t kStart = 255;
constexpr uint8_t kBusy = 2;

class EdidDDCWrite : public Behaviour {
public:
    explicit EdidDDCWrite(const ModuleDef& def)
        : busyPolls_(json::number(def.params, "busyPolls", 3)),
          result_(static_cast<uint8_t>(json::number(def.params, "result", 1))) {}

    std::vector<ItemDef> items() const override {
        return {byteItem(kEdidDDCWrite, 1)};
    }

    uint8_t write(Store&, ItemCode, const Bytes& data) override {
        if (data.empty() || data[0] != kStart)
            return usbsim::status::kRefused;
        left_ = busyPolls_;
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode) override {
        if (left_ < 0)
            return {kBusy};
        if (left_ > 0) {
            --left_;
            return {kBusy};
        }
        return {result_};
    }

private:
    int64_t busyPolls_;
    uint8_t result_;
    int64_t left_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makeEdidDDCWrite(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<EdidDDCWrite>(def);
}

}  // namespace oxsim
