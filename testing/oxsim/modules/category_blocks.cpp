// Category blocks: one item that carries a record too large for one block, a category per
// block (byte 0 the category, byte 1 the number of categories, then the entries: id, 16-bit
// length, data). A write selects the category named in its byte 0; a write whose byte 1 is
// not 0 (a whole block) also replaces that category. Every read answers the current category
// and moves on to the next, back to 0 after the last. The self-calibration V5 items and the
// self-QC parameter pages behave so.
#include <map>

#include "behaviour.h"
#include "category_entries.h"
#include "json.h"
#include "usbsim/usbsim.h"

namespace oxsim {

Bytes categoryEntries(const json::Var& value, const std::string& what) {
    if (value.type() != typeid(json::Object::Ptr))
        return json::bytes(value, what);
    std::map<int64_t, Bytes> byId;
    for (const auto& [id, data] : *value.extract<json::Object::Ptr>())
        byId[json::number(json::Var(id), what)] = json::bytes(data, what + " id " + id);
    Bytes out;
    for (const auto& [id, data] : byId) {
        if (id < 1 || id > 255 || data.size() > 0xFFFF)
            throw ModelError(what + ": entry " + std::to_string(id) + " out of range");
        out.push_back(static_cast<uint8_t>(id));
        out.push_back(static_cast<uint8_t>(data.size()));
        out.push_back(static_cast<uint8_t>(data.size() >> 8));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

namespace {

class CategoryBlocks : public Behaviour {
public:
    // Parameters: "code" (the item), "size" (bytes of a block, 261 by default: a LUT part of
    // 256 bytes with its headers), "count" (categories; by default one past the highest given),
    // "categories" ({"<index>": entry bytes after the header, or {"<id>": data}}).
    explicit CategoryBlocks(const ModuleDef& def) {
        const json::Object::Ptr& p = def.params;
        const std::string what = def.name;
        if (!json::has(p, "code"))
            throw ModelError(what + ": needs \"code\"");
        code_ = json::code(p->get("code"), what + " code");
        size_ = static_cast<size_t>(json::number(p, "size", 261));
        int64_t highest = -1;
        if (json::Object::Ptr categories = json::object(p, "categories")) {
            for (const auto& [key, value] : *categories) {
                const int64_t index = json::number(json::Var(key), what);
                if (index < 0 || index > 255)
                    throw ModelError(what + ": category " + key + " out of range");
                blocks_[static_cast<int>(index)] = categoryEntries(value, what + " category " + key);
                highest = std::max(highest, index);
            }
        }
        count_ = static_cast<int>(json::number(p, "count", highest + 1));
        if (size_ < 2 || size_ > 0xFFFF || count_ < 1 || count_ > 255 || highest >= count_)
            throw ModelError(what + ": block size or category count out of range");
        for (auto& [index, block] : blocks_)
            if (block.size() > size_ - 2)
                throw ModelError(what + ": category " + std::to_string(index) + " does not fit its block");
    }

    std::vector<ItemDef> items() const override { return {byteItem(code_, size_)}; }

    uint8_t write(Store& store, ItemCode code, const Bytes& data) override {
        if (code != code_)
            return Behaviour::write(store, code, data);
        if (data.empty() || data[0] >= count_)
            return usbsim::status::kRefused;
        current_ = data[0];
        if (data.size() > 1 && data[1] != 0)
            blocks_[current_] = Bytes(data.begin() + 2, data.end());
        return usbsim::status::kDone;
    }

    Bytes read(Store& store, ItemCode code) override {
        if (code != code_)
            return Behaviour::read(store, code);
        Bytes out = block(current_);
        current_ = (current_ + 1) % count_;
        return out;
    }

    int selector(const Store&, ItemCode code, const Bytes* written) const override {
        if (code != code_)
            return -1;
        return written && !written->empty() ? (*written)[0] : current_;
    }

    // Slot k is category k as a whole block.
    bool slot(ItemCode code, int selector, Bytes* out) const override {
        if (code != code_ || selector < 0 || selector >= count_)
            return false;
        *out = block(selector);
        return true;
    }

    bool setSlot(ItemCode code, int selector, const Bytes& bytes) override {
        if (code != code_ || selector < 0 || selector >= count_)
            return false;
        blocks_[selector] = bytes.size() > 2 ? Bytes(bytes.begin() + 2, bytes.end()) : Bytes{};
        return true;
    }

private:
    Bytes block(int index) const {
        Bytes out(size_, 0);
        out[0] = static_cast<uint8_t>(index);
        out[1] = static_cast<uint8_t>(count_);
        auto it = blocks_.find(index);
        if (it != blocks_.end())
            std::copy(it->second.begin(), it->second.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(it->second.size(), size_ - 2)),
                      out.begin() + 2);
        return out;
    }

    ItemCode code_ = 0;
    size_t size_ = 261;
    int count_ = 1;
    int current_ = 0;
    std::map<int, Bytes> blocks_;  // entry bytes after the header
};

}  // namespace

std::unique_ptr<Behaviour> makeCategoryBlocks(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<CategoryBlocks>(def);
}

}  // namespace oxsim
