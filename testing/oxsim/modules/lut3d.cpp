// The monitor's 3D LUT engine: whole tables of grid^3 nodes (R, G, B, 16 bits each), a working
// and a factory copy, and per table selection a working and a factory copy too.
//
// Parameters: "grid" (17), "fast" (true: the 512-byte protocol 0xff0100b8/b9 exists besides
// the 128-byte one 0xff0100b1/b2), "selection" (true: the selection item 0xff0100cf).
//
// A table travels per colour channel and sub-grid s (bit 2: parity of the slowest axis i,
// bit 1: of j, bit 0: of the fastest axis k): the sub-grid's nodes form a cube of
// n = (grid + 1) / 2 places per axis, value of node (i, j, k) at byte 2 * ((ii * n + jj) * n + kk)
// with i = 2 ii + bit 2 and so on; places without a node (odd grids) read as zero.
//
// Normal protocol: 0xff0100b1 = page | s << 8 | colour << 13 | factory << 15 | selection << 16
// (the last two for reads only), then one 128-byte page of 0xff0100b2. Fast protocol:
// 0xff0100b8 = s | colour << 3 | 0x80 when a selection is given | selection << 8 | factory << 15,
// then consecutive 512-byte pages of 0xff0100b9.
//
// Slots (Monitor::slot(0xff0100b2, k * 4096 + c)): chunk c of 128 bytes of table k, the nodes
// as 6 little-endian bytes each; k = 0 working, 1 factory, 2 + 2 t the working copy of
// selection t, 3 + 2 t its factory copy.
#include <map>

#include "behaviour.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

constexpr ItemCode kEnable = 0xff0100b0;
constexpr ItemCode kSelection = 0xff0100cf;
constexpr ItemCode kPageSelect = 0xff0100b1;
constexpr ItemCode kPageData = 0xff0100b2;
constexpr ItemCode kFastSelect = 0xff0100b8;
constexpr ItemCode kFastData = 0xff0100b9;
constexpr size_t kPage = 128;
constexpr size_t kFastPage = 512;
constexpr int kChunks = 4096;  // slot selectors per table

ItemDef valueItem(ItemCode code, uint16_t bits, int32_t max, uint64_t initial) {
    ItemDef item;
    item.code = code;
    item.usage = *usageOf(code);
    item.bits = bits;
    item.min = 0;
    item.max = max;
    for (size_t b = 0; b < item.length(); ++b) item.initial.push_back(static_cast<uint8_t>(initial >> (8 * b)));
    return item;
}

class Lut3D : public Behaviour {
public:
    explicit Lut3D(const ModuleDef& def)
        : grid_(static_cast<size_t>(json::number(def.params, "grid", 17))),
          fast_(json::flag(def.params, "fast", true)),
          selection_(json::flag(def.params, "selection", true)) {
        if (grid_ < 2 || grid_ > 255) throw ModelError("lut3d: grid out of range");
        n_ = (grid_ + 1) / 2;
        // Factory: a slightly bent identity; working: the factory with a twist, so that a read
        // of the wrong copy shows.
        Table factory(3 * grid_ * grid_ * grid_);
        for (size_t node = 0; node < grid_ * grid_ * grid_; ++node) {
            const size_t i = node / (grid_ * grid_), j = node / grid_ % grid_, k = node % grid_;
            factory[3 * node] = static_cast<uint16_t>(i * 65535 / (grid_ - 1));
            factory[3 * node + 1] = static_cast<uint16_t>(j * 65535 / (grid_ - 1) ^ 0x0101);
            factory[3 * node + 2] = static_cast<uint16_t>(k * 65535 / (grid_ - 1) ^ 0x0202);
        }
        Table working = factory;
        for (size_t v = 0; v < working.size(); ++v) working[v] = static_cast<uint16_t>(working[v] ^ (v * 7));
        tables_[0] = working;
        tables_[1] = factory;
    }

    std::vector<ItemDef> items() const override {
        std::vector<ItemDef> list = {valueItem(kEnable, 8, 1, 1), valueItem(kPageSelect, 32, 0x7fffffff, 0),
                                      byteItem(kPageData, kPage)};
        if (selection_) list.push_back(valueItem(kSelection, 16, 65535, 0));
        if (fast_) {
            list.push_back(valueItem(kFastSelect, 16, 65535, 0));
            list.push_back(byteItem(kFastData, kFastPage));
        }
        return list;
    }

    uint8_t write(Store& store, ItemCode code, const Bytes& data) override {
        if (code == kPageSelect || code == kFastSelect || code == kEnable || code == kSelection) {
            StoredItem& item = store.at(code);
            item.bytes = data;
            item.bytes.resize(item.def.length(), 0);
            if (code == kFastSelect) fastPage_ = 0;
            return usbsim::status::kDone;
        }
        if (code == kPageData) {
            const uint32_t v = static_cast<uint32_t>(store.value(kPageSelect));
            if (v >> 15) return usbsim::status::kRefused;  // writes name neither factory nor selection
            return put(0, v >> 13 & 3, v >> 8 & 7, (v & 0xFF) * kPage, data, kPage);
        }
        if (code == kFastData) {
            const uint32_t v = static_cast<uint32_t>(store.value(kFastSelect));
            const uint8_t status = put(key(v), v >> 3 & 3, v & 7, fastPage_ * kFastPage, data, kFastPage);
            ++fastPage_;
            return status;
        }
        return Behaviour::write(store, code, data);
    }

    Bytes read(Store& store, ItemCode code) override {
        if (code == kPageData) {
            const uint32_t v = static_cast<uint32_t>(store.value(kPageSelect));
            const int table = (v >> 16) == 0 ? static_cast<int>(v >> 15 & 1)
                                             : 2 + 2 * static_cast<int>(v >> 16) + static_cast<int>(v >> 15 & 1);
            return get(table, v >> 13 & 3, v >> 8 & 7, (v & 0xFF) * kPage, kPage);
        }
        if (code == kFastData) {
            const uint32_t v = static_cast<uint32_t>(store.value(kFastSelect));
            Bytes page = get(key(v), v >> 3 & 3, v & 7, fastPage_ * kFastPage, kFastPage);
            ++fastPage_;
            return page;
        }
        return Behaviour::read(store, code);
    }

    bool slot(ItemCode code, int selector, Bytes* out) const override {
        if (code != kPageData || selector < 0) return false;
        const auto found = tables_.find(selector / kChunks);
        const Table& t = found == tables_.end() ? tables_.at(selector / kChunks & 1) : found->second;
        const size_t first = static_cast<size_t>(selector % kChunks) * kPage / 2;
        out->clear();
        for (size_t v = first; v < t.size() && v < first + kPage / 2; ++v) {
            out->push_back(static_cast<uint8_t>(t[v]));
            out->push_back(static_cast<uint8_t>(t[v] >> 8));
        }
        return true;
    }

    bool setSlot(ItemCode code, int selector, const Bytes& bytes) override {
        if (code != kPageData || selector < 0) return false;
        Table& t = table(selector / kChunks);
        const size_t first = static_cast<size_t>(selector % kChunks) * kPage / 2;
        for (size_t v = 0; first + v < t.size() && 2 * v + 1 < bytes.size(); ++v) {
            t[first + v] = static_cast<uint16_t>(bytes[2 * v] | bytes[2 * v + 1] << 8);
        }
        return true;
    }

private:
    using Table = std::vector<uint16_t>;

    static int key(uint32_t fastSelect) {
        const int factory = fastSelect >> 15 & 1;
        if (!(fastSelect & 0x80)) return factory;
        return 2 + 2 * static_cast<int>(fastSelect >> 8 & 0x7F) + factory;
    }

    // A table not written yet reads as the copy it stands in for.
    Table& table(int k) {
        auto found = tables_.find(k);
        if (found != tables_.end()) return found->second;
        return tables_[k] = tables_.at(k & 1);
    }

    // Position of each node of sub-grid s in its buffer.
    template <typename Visit>
    void walk(unsigned s, Visit visit) const {
        const size_t di = s >> 2 & 1, dj = s >> 1 & 1, dk = s & 1;
        for (size_t i = di; i < grid_; i += 2)
            for (size_t j = dj; j < grid_; j += 2)
                for (size_t k = dk; k < grid_; k += 2)
                    visit((i * grid_ + j) * grid_ + k, 2 * (((i / 2) * n_ + j / 2) * n_ + k / 2));
    }

    size_t bufferSize(size_t page) const {
        return (2 * n_ * n_ * n_ + page - 1) / page * page;
    }

    Bytes get(int k, unsigned colour, unsigned s, size_t offset, size_t length) {
        if (colour > 2 || offset + length > bufferSize(length)) return Bytes(length, 0);
        Bytes buffer(bufferSize(length), 0);
        const Table& t = table(k);
        walk(s, [&](size_t node, size_t p) {
            buffer[p] = static_cast<uint8_t>(t[3 * node + colour]);
            buffer[p + 1] = static_cast<uint8_t>(t[3 * node + colour] >> 8);
        });
        return Bytes(buffer.begin() + static_cast<long>(offset), buffer.begin() + static_cast<long>(offset + length));
    }

    uint8_t put(int k, unsigned colour, unsigned s, size_t offset, const Bytes& data, size_t length) {
        if (colour > 2 || offset + length > bufferSize(length)) return usbsim::status::kRefused;
        Table& t = table(k);
        walk(s, [&](size_t node, size_t p) {
            if (p < offset || p + 1 >= offset + length || p - offset + 1 >= data.size()) return;
            t[3 * node + colour] = static_cast<uint16_t>(data[p - offset] | data[p - offset + 1] << 8);
        });
        return usbsim::status::kDone;
    }

    size_t grid_;
    size_t n_;
    bool fast_;
    bool selection_;
    size_t fastPage_ = 0;
    std::map<int, Table> tables_;
};

}  // namespace

std::unique_ptr<Behaviour> makeLut3D(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<Lut3D>(def);
}

}  // namespace oxsim
