// The pixel inspection 0xff01012e: a write with command word 1 starts a run that answers busy
// (status word 22 = 0xFFFE) for "busyPolls" reads (-1 for ever), then the nine result words
// (4 to 20) and status "status" (0 done). Command 0 shows or hides the marker (kept as written).
// Parameters: "size" (24), "busyPolls" (2), "status" (0), "results" (nine numbers).
#include <vector>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kPixelInspection = 0xff01012e;

class PixelInspection : public Behaviour {
public:
    explicit PixelInspection(const ModuleDef& def)
        : size_(static_cast<size_t>(json::number(def.params, "size", 24))),
          busyPolls_(static_cast<int>(json::number(def.params, "busyPolls", 2))),
          status_(static_cast<unsigned>(json::number(def.params, "status", 0))) {
        if (size_ < 24 || size_ > 0xFF)
            throw ModelError(def.name + ": \"size\" from 24 to 255");
        if (json::Array::Ptr list = json::array(def.params, "results"))
            for (size_t n = 0; n < list->size() && n < 9; ++n)
                results_[n] = static_cast<unsigned>(json::number(list->get(static_cast<unsigned>(n)), def.name));
        block_.assign(size_, 0);
    }

    std::vector<ItemDef> items() const override { return {byteItem(kPixelInspection, size_)}; }

    uint8_t write(Store&, ItemCode, const Bytes& data) override {
        block_.assign(size_, 0);
        for (size_t n = 0; n < data.size() && n < size_; ++n) block_[n] = data[n];
        running_ = block_[0] == 1 && block_[1] == 0;
        polls_ = 0;
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode) override {
        if (!running_)
            return block_;
        Bytes out = block_;
        if (busyPolls_ < 0 || polls_ < busyPolls_) {
            ++polls_;
            put(out, 22, 0xFFFE);
            return out;
        }
        for (size_t k = 0; k < 9; ++k) put(out, 4 + 2 * k, results_[k]);
        put(out, 22, status_);
        return out;
    }

private:
    static void put(Bytes& b, size_t at, unsigned v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }

    size_t size_;
    int busyPolls_;
    unsigned status_;
    unsigned results_[9] = {};
    Bytes block_;
    bool running_ = false;
    int polls_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makePixelInspection(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<PixelInspection>(def);
}

}  // namespace oxsim
