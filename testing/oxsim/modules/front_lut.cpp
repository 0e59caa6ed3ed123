// The front LUT in pages of item 0xff01010f (518 bytes): byte 0 is 1 for a select and 0 for page
// data, bytes 1-2 the marker 0xFFF0, then depth, colour and page, then 128 entries of 32 bits.
// A read answers the selected page with byte 0 = 1 for a depth the monitor takes, 0 otherwise.
// Parameter: "depths" (the depths taken, [8, 10, 12]); a depth has 2, 8 or 32 pages per colour
// (1 for any other). Blocks without the marker, or for a page or colour out of range, are
// refused. Slot (depth << 16 | colour << 8 | page) holds a page's 512 data bytes.
#include <algorithm>
#include <map>
#include <set>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kFrontLUT = 0xff01010f;
constexpr size_t kBlock = 518;
constexpr size_t kData = 512;

class FrontLUT : public Behaviour {
public:
    explicit FrontLUT(const ModuleDef& def) {
        if (json::Array::Ptr list = json::array(def.params, "depths")) {
            for (size_t n = 0; n < list->size(); ++n)
                depths_.insert(static_cast<int>(json::number(list->get(static_cast<unsigned>(n)), def.name)));
        } else {
            depths_ = {8, 10, 12};
        }
    }

    std::vector<ItemDef> items() const override { return {byteItem(kFrontLUT, kBlock)}; }

    uint8_t write(Store&, ItemCode, const Bytes& data) override {
        if (data.size() < kBlock || data[1] != 0xF0 || data[2] != 0xFF)
            return usbsim::status::kRefused;
        const int depth = data[3], colour = data[4], page = data[5];
        if (colour > 2 || page >= pagesOf(depth))
            return usbsim::status::kRefused;
        selected_ = key(depth, colour, page);
        if (data[0] == 0) {
            if (!depths_.count(depth))
                return usbsim::status::kRefused;
            slots_[selected_] = Bytes(data.begin() + 6, data.begin() + 6 + kData);
        }
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode) override {
        Bytes out(kBlock, 0);
        const int depth = (selected_ >> 16) & 0xFF;
        out[0] = depths_.count(depth) ? 1 : 0;
        out[1] = 0xF0;
        out[2] = 0xFF;
        out[3] = static_cast<uint8_t>(depth);
        out[4] = static_cast<uint8_t>((selected_ >> 8) & 0xFF);
        out[5] = static_cast<uint8_t>(selected_ & 0xFF);
        const auto found = slots_.find(selected_);
        if (found != slots_.end())
            std::copy(found->second.begin(), found->second.end(), out.begin() + 6);
        return out;
    }

    int selector(const Store&, ItemCode code, const Bytes* written) const override {
        if (code != kFrontLUT)
            return -1;
        if (written == nullptr)
            return selected_;
        if (written->size() < 6)
            return -1;
        return key((*written)[3], (*written)[4], (*written)[5]);
    }

    bool slot(ItemCode code, int selector, Bytes* out) const override {
        if (code != kFrontLUT)
            return false;
        const auto found = slots_.find(selector);
        *out = found != slots_.end() ? found->second : Bytes(kData, 0);
        return true;
    }

    bool setSlot(ItemCode code, int selector, const Bytes& bytes) override {
        if (code != kFrontLUT)
            return false;
        Bytes data(kData, 0);
        std::copy_n(bytes.begin(), std::min(bytes.size(), kData), data.begin());
        slots_[selector] = data;
        return true;
    }

private:
    static int key(int depth, int colour, int page) { return depth << 16 | colour << 8 | page; }
    static int pagesOf(int depth) { return depth == 8 ? 2 : depth == 10 ? 8 : depth == 12 ? 32 : 1; }

    std::set<int> depths_;
    std::map<int, Bytes> slots_;
    int selected_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makeFrontLUT(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<FrontLUT>(def);
}

}  // namespace oxsim
