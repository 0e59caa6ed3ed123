// The firmware version list 0xff010124: every answer carries the entry count in byte 0; the
// host writes the block with an entry index in byte 1 and reads the entry back: the two
// selector bytes of its version text (3, 4), its order key (5) and its display name (from 11).
// Parameters: "size" (32), "entries" ([{"kind", "index", "key", "name"}]).
#include <vector>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kBoardAndPanel = 0xff010124;

class BoardAndPanel : public Behaviour {
public:
    explicit BoardAndPanel(const ModuleSpec& spec)
        : size_(static_cast<size_t>(json::number(spec.params, "size", 32))) {
        if (size_ < 17 || size_ > 0xFF)
            throw ModelError(spec.name + ": \"size\" from 17 to 255");
        if (json::Array::Ptr list = json::array(spec.params, "entries")) {
            for (size_t n = 0; n < list->size(); ++n) {
                const json::Object::Ptr e = list->getObject(static_cast<unsigned>(n));
                entries_.push_back({static_cast<uint8_t>(json::number(e, "kind", 0)),
                                    static_cast<uint8_t>(json::number(e, "index", 0)),
                                    static_cast<uint8_t>(json::number(e, "key", 0)),
                                    e->optValue<std::string>("name", "")});
            }
        }
    }

    std::vector<ItemSpec> items() const override { return {byteItem(kBoardAndPanel, size_)}; }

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
            for (size_t n = 0; n < e.name.size() && 11 + n < size_; ++n)
                out[11 + n] = static_cast<uint8_t>(e.name[n]);
        }
        return out;
    }

private:
    struct Entry {
        uint8_t kind, index, key;
        std::string name;
    };
    size_t size_;
    std::vector<Entry> entries_;
    size_t index_ = 0;
};

}  // namespace

std::unique_ptr<Behaviour> makeBoardAndPanel(const ModuleSpec& spec, const ModuleContext&) {
    return std::make_unique<BoardAndPanel>(spec);
}

}  // namespace oxsim
