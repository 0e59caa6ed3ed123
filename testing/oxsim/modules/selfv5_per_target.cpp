// Self-calibration V5 records kept per self target: the target, result and result-setting
// items in category blocks (as the "category-blocks" module keeps them), one set of blocks for
// each value of the self-target index item 0xFF030085 (255: the standard mode's target). Every
// target starts from the categories the model gives. Writes to the index item itself are left
// to the module that owns it.
//
// Parameters: "items": a list of {"code", "size" (261), "count", "categories"} as for
// "category-blocks"; "targets" {"<index>": {"<code>": {"<category>": {"<id>": data}}}}
// overrides entries of single targets.
#include <map>

#include "behaviour.h"
#include "category_entries.h"
#include "json.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

// Keeps one Record per item code, holding shared initial entries and the blocks stored for single
// (target, category) pairs. The constructor fills the records from the model: items first, then
// target overrides, which look up their item there. Reads and writes take the target from the
// Store at the moment of access, so a changed index item switches the set of blocks without any
// call to this class. A write picks the category the next read answers, and reads then step
// through the categories. Slot access reaches a block directly and leaves that position alone.
constexpr ItemCode kTargetIndex = 0xFF030085;

// Replaces or adds the entries of `update` in the entry list `base`.
Bytes Merge(const Bytes& base, const Bytes& update) {
    // Keyed by entry id, so an entry of the second list replaces one with the same id from the
    // first, and the output comes out in ascending id order. Base {1, 1, 0, A} merged with update
    // {1, 2, 0, B, C} gives {1, 2, 0, B, C}.
    std::map<int, Bytes> byId;
    for (const Bytes* list : {&base, &update}) {
        for (size_t at = 0; at + 3 <= list->size();) {
            // An entry is id, length low byte, length high byte, then the data. Id 0 marks the
            // zero padding after the last entry, and an entry that would run past the end stops
            // the walk as well.
            const size_t length = (*list)[at + 1] | ((*list)[at + 2] << 8);
            if ((*list)[at] == 0 || at + 3 + length > list->size())
                break;
            byId[(*list)[at]] = Bytes(list->begin() + static_cast<std::ptrdiff_t>(at + 3),
                                      list->begin() + static_cast<std::ptrdiff_t>(at + 3 + length));
            at += 3 + length;
        }
    }
    Bytes out;
    for (const auto& [id, data] : byId) {
        out.push_back(static_cast<uint8_t>(id));
        out.push_back(static_cast<uint8_t>(data.size()));
        out.push_back(static_cast<uint8_t>(data.size() >> 8));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

class SelfV5PerTarget : public Behaviour {
public:
    explicit SelfV5PerTarget(const ModuleDef& def) {
        const json::Object::Ptr& p = def.params;
        const std::string what = def.name;
        json::Array::Ptr items = json::array(p, "items");
        if (!items)
            throw ModelError(what + ": needs \"items\"");
        for (size_t n = 0; n < items->size(); ++n) {
            json::Object::Ptr item = items->getObject(static_cast<unsigned>(n));
            if (!item || !json::has(item, "code"))
                throw ModelError(what + ": an item needs \"code\"");
            Record r;
            const ItemCode code = json::code(item->get("code"), what + " code");
            r.size = static_cast<size_t>(json::number(item, "size", 261));
            // Starts at -1 so that "count" defaults to 0 when no categories are given, which the
            // range check below refuses: such an item has to state its count.
            int64_t highest = -1;
            if (json::Object::Ptr categories = json::object(item, "categories")) {
                for (const auto& [key, value] : *categories) {
                    const int64_t index = json::number(json::Var(key), what);
                    if (index < 0 || index > 255)
                        throw ModelError(what + ": category " + key + " out of range");
                    r.initial[static_cast<int>(index)] = categoryEntries(value, what + " category " + key);
                    highest = std::max(highest, index);
                }
            }
            r.count = static_cast<int>(json::number(item, "count", highest + 1));
            // The count travels in one byte of the block header, hence the limit of 255, and the
            // size must leave room for the two header bytes that block() writes unconditionally. A
            // category at or above the count is refused because reads wrap before reaching it.
            if (r.size < 2 || r.size > 0xFFFF || r.count < 1 || r.count > 255 || highest >= r.count)
                throw ModelError(what + ": block size or category count out of range");
            records_[code] = r;
        }
        // Runs after the loop over the items because an override is merged with the initial
        // entries of a record that must already exist.
        if (json::Object::Ptr targets = json::object(p, "targets")) {
            for (const auto& [target, codes] : *targets) {
                const int key = static_cast<int>(json::number(json::Var(target), what));
                for (const auto& [codeText, categories] : *codes.extract<json::Object::Ptr>()) {
                    const ItemCode code = json::code(json::Var(codeText), what + " code");
                    auto record = records_.find(code);
                    if (record == records_.end())
                        throw ModelError(what + ": target override of an unknown item");
                    for (const auto& [category, value] : *categories.extract<json::Object::Ptr>()) {
                        const int c = static_cast<int>(json::number(json::Var(category), what));
                        Bytes& blocks = record->second.blocks[{key, c}];
                        auto base = record->second.initial.find(c);
                        // The override is laid over the initial entries, so ids it does not name
                        // keep their initial data for this target. The merged list is stored as
                        // the target's own block, and block() then no longer consults the initial
                        // entries for this pair.
                        blocks = Merge(base == record->second.initial.end() ? Bytes{} : base->second,
                                       categoryEntries(value, what + " override"));
                    }
                }
            }
        }
    }

    std::vector<ItemDef> items() const override {
        std::vector<ItemDef> out;
        for (const auto& [code, record] : records_)
            out.push_back(byteItem(code, record.size));
        return out;
    }

    // Byte 0 selects the category and byte 1 tells a selection from a store: with 0 there, or with
    // a single byte, nothing but the read position changes. With any other value the bytes from
    // offset 2 replace the whole block of the present target; they are not merged.
    uint8_t write(Store& store, ItemCode code, const Bytes& data) override {
        auto it = records_.find(code);
        if (it == records_.end())
            return Behaviour::write(store, code, data);
        Record& r = it->second;
        if (data.empty() || data[0] >= r.count)
            return usbsim::status::kRefused;
        r.current = data[0];
        if (data.size() > 1 && data[1] != 0)
            r.blocks[{target(store), r.current}] = Bytes(data.begin() + 2, data.end());
        return usbsim::status::kDone;
    }

    // Answers the selected category and moves on to the next, wrapping at the count: with 3
    // categories, reads after selecting 1 give 1, 2, 0. The position belongs to the item, not to
    // the target, so it survives a change of target.
    Bytes read(Store& store, ItemCode code) override {
        auto it = records_.find(code);
        if (it == records_.end())
            return Behaviour::read(store, code);
        Record& r = it->second;
        Bytes out = block(r, target(store), r.current);
        r.current = (r.current + 1) % r.count;
        return out;
    }

    // Slot (target << 8 | category): that category of that target as a whole block.
    bool slot(ItemCode code, int selector, Bytes* out) const override {
        auto it = records_.find(code);
        if (it == records_.end() || selector < 0 || (selector & 0xFF) >= it->second.count)
            return false;
        *out = block(it->second, selector >> 8, selector & 0xFF);
        return true;
    }

    // Takes the same layout slot() gives out, so the two header bytes are dropped before storing;
    // block() builds them anew. Selector 0x0203 is category 3 of target 2. Input of two bytes or
    // fewer stores an empty block.
    bool setSlot(ItemCode code, int selector, const Bytes& bytes) override {
        auto it = records_.find(code);
        if (it == records_.end() || selector < 0 || (selector & 0xFF) >= it->second.count)
            return false;
        it->second.blocks[{selector >> 8, selector & 0xFF}] =
            bytes.size() > 2 ? Bytes(bytes.begin() + 2, bytes.end()) : Bytes{};
        return true;
    }

private:
    struct Record {
        size_t size = 261;
        int count = 1;
        int current = 0;
        std::map<int, Bytes> initial;                // per category
        std::map<std::pair<int, int>, Bytes> blocks;  // per (target, category)
    };

    // A store without the index item counts as target 0. The mask keeps the low byte, so targets
    // run from 0 to 255.
    static int target(const Store& store) {
        return store.items.count(kTargetIndex) ? static_cast<int>(store.value(kTargetIndex) & 0xFF)
                                               : 0;
    }

    // Builds the block as category, category count, entries, then zeros up to the item size.
    // Entries longer than the room after the header are cut: at 261 bytes, 259 remain for them.
    static Bytes block(const Record& r, int targetIndex, int index) {
        Bytes out(r.size, 0);
        out[0] = static_cast<uint8_t>(index);
        out[1] = static_cast<uint8_t>(r.count);
        const Bytes* entries = nullptr;
        auto own = r.blocks.find({targetIndex, index});
        // Presence decides, not content: an empty block stored for the target still hides the
        // initial entries.
        if (own != r.blocks.end()) {
            entries = &own->second;
        } else {
            auto base = r.initial.find(index);
            if (base != r.initial.end())
                entries = &base->second;
        }
        if (entries != nullptr)
            std::copy(entries->begin(),
                      entries->begin() + static_cast<std::ptrdiff_t>(std::min(entries->size(), r.size - 2)),
                      out.begin() + 2);
        return out;
    }

    std::map<ItemCode, Record> records_;
};

}  // namespace

std::unique_ptr<Behaviour> makeSelfV5PerTarget(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<SelfV5PerTarget>(def);
}

}  // namespace oxsim
