// Signal selection over the input-port item 0x71: the block lists the monitor's port words, the
// port shown first. A write that carries one port word (the rest zero) selects that port, which
// then reads first with the others behind it in their own order; a word the monitor does not
// have is refused. A write of several words replaces the list.
// Parameters: "ports" (port words, the first shown), "size" (bytes of the block, 8).
#include <algorithm>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kInputPorts = 0x71;

class SignalSelect : public Behaviour {
public:
    explicit SignalSelect(const ModuleDef& def)
        : size_(static_cast<size_t>(json::number(def.params, "size", 8))) {
        if (size_ < 2 || size_ > 0xFF || size_ % 2 != 0)
            throw ModelError(def.name + ": \"size\" an even number from 2 to 254");
        if (json::Array::Ptr list = json::array(def.params, "ports")) {
            for (size_t n = 0; n < list->size(); ++n)
                ports_.push_back(static_cast<uint16_t>(json::number(list->get(static_cast<unsigned>(n)), def.name + " ports")));
        }
        if (ports_.size() > size_ / 2)
            throw ModelError(def.name + ": more ports than the block holds");
    }

    std::vector<ItemDef> items() const override { return {byteItem(kInputPorts, size_)}; }

    uint8_t write(Store&, ItemCode, const Bytes& data) override {
        std::vector<uint16_t> words;
        for (size_t at = 0; at + 1 < data.size(); at += 2) {
            const uint16_t w = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
            if (w != 0 && w != 0xFFFF)
                words.push_back(w);
        }
        const bool single = data.size() >= 2 && std::all_of(data.begin() + 2, data.end(), [](uint8_t b) { return b == 0; });
        if (!single) {
            ports_ = words;
            return usbsim::status::kDone;
        }
        const uint16_t wanted = static_cast<uint16_t>(data[0] | data[1] << 8);
        const auto found = std::find(ports_.begin(), ports_.end(), wanted);
        if (wanted == 0 || found == ports_.end())
            return usbsim::status::kRefused;
        std::rotate(ports_.begin(), found, found + 1);
        return usbsim::status::kDone;
    }

    Bytes read(Store&, ItemCode) override {
        Bytes out(size_, 0);
        for (size_t n = 0; n < ports_.size() && 2 * n + 1 < size_; ++n) {
            out[2 * n] = static_cast<uint8_t>(ports_[n] & 0xFF);
            out[2 * n + 1] = static_cast<uint8_t>(ports_[n] >> 8);
        }
        return out;
    }

private:
    size_t size_;
    std::vector<uint16_t> ports_;
};

}  // namespace

std::unique_ptr<Behaviour> makeSignalSelect(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<SignalSelect>(def);
}

}  // namespace oxsim
