// Self-QC V1 data lists and LEA records: items that answer one value per request block.
//
// V1 list: a write {0, index} asks for a value, {1, index, value} stores one; the next read
// answers {operation, index, value}. Index 255 answers the support bitmap (bit j of byte 2 + i:
// index 8 i + j exists). Requests for indexes the monitor does not hold are refused.
//
// LEA records: byte 0 of a write selects the record index (the rest is ignored); a read answers
// {index, kind, record data}, zeros for a record the monitor has not kept.
#include <map>

#include "behaviour.h"
#include "json.h"
#include "usbsim/usbsim.h"

namespace oxsim {

namespace {

// {"<index>": bytes} of a module's parameters.
std::map<int, Bytes> indexedBytes(const json::Object::Ptr& p, const std::string& key, const std::string& what,
                                  int last) {
    std::map<int, Bytes> out;
    if (json::Object::Ptr list = json::object(p, key))
        for (const auto& [name, value] : *list) {
            const int64_t index = json::number(json::Var(name), what);
            if (index < 0 || index > last)
                throw ModelError(what + ": index " + name + " out of range");
            out[static_cast<int>(index)] = json::bytes(value, what + " " + name);
        }
    return out;
}

class SelfQCV1List : public Behaviour {
public:
    // Parameters: "code", "size" (258: a 256-byte value with the header; at least 34), "values"
    // ({"<index>": bytes}, indexes 0 to 254: the indexes the monitor holds).
    explicit SelfQCV1List(const ModuleDef& def) {
        const std::string what = def.name;
        if (!json::has(def.params, "code"))
            throw ModelError(what + ": needs \"code\"");
        code_ = json::code(def.params->get("code"), what + " code");
        size_ = static_cast<size_t>(json::number(def.params, "size", 258));
        if (size_ < 34 || size_ > 0xFFFF)
            throw ModelError(what + ": size out of range");
        values_ = indexedBytes(def.params, "values", what, 254);
        for (auto& [index, value] : values_)
            value.resize(size_ - 2, 0);
    }

    std::vector<ItemDef> items() const override { return {byteItem(code_, size_)}; }

    uint8_t write(Store& store, ItemCode code, const Bytes& data) override {
        if (code != code_)
            return Behaviour::write(store, code, data);
        if (data.size() < 2 || data[0] > 1)
            return usbsim::status::kRefused;
        const int index = data[1];
        const bool support = index == 255;
        if ((!support && !values_.count(index)) || (support && data[0] == 1))
            return usbsim::status::kRefused;
        if (data[0] == 1)
            values_[index] = Bytes(data.begin() + 2, data.end());
        operation_ = data[0];
        index_ = index;
        return usbsim::status::kDone;
    }

    Bytes read(Store& store, ItemCode code) override {
        if (code != code_)
            return Behaviour::read(store, code);
        Bytes out(size_, 0);
        out[0] = operation_;
        out[1] = static_cast<uint8_t>(index_);
        if (index_ == 255) {
            for (const auto& entry : values_)
                out[2 + entry.first / 8] |= static_cast<uint8_t>(1u << (entry.first % 8));
        } else {
            const Bytes& value = values_.at(index_);
            std::copy(value.begin(), value.end(), out.begin() + 2);
        }
        return out;
    }

    int selector(const Store&, ItemCode code, const Bytes* written) const override {
        if (code != code_)
            return -1;
        return written && written->size() > 1 ? (*written)[1] : index_;
    }

    // Slot k is the value of index k.
    bool slot(ItemCode code, int selector, Bytes* out) const override {
        auto it = values_.find(selector);
        if (code != code_ || it == values_.end())
            return false;
        *out = it->second;
        return true;
    }

    bool setSlot(ItemCode code, int selector, const Bytes& bytes) override {
        if (code != code_ || selector < 0 || selector > 254)
            return false;
        values_[selector] = bytes;
        values_[selector].resize(size_ - 2, 0);
        return true;
    }

private:
    ItemCode code_ = 0;
    size_t size_ = 258;
    uint8_t operation_ = 0;
    int index_ = 255;
    std::map<int, Bytes> values_;
};

// Data bytes of each record kind.
size_t recordSize(int64_t kind) {
    switch (kind) {
    case 0: return 210;
    case 1: return 142;
    case 2: return 228;
    case 3: return 160;
    default: return 0;
    }
}

class LEARecords : public Behaviour {
public:
    // Parameters: "code" (0xff030090), "kind" (0 four-channel, 1 single-channel, 2 and 3 the
    // same with ambient light; 1 by default), "size" (the kind's record plus the header:
    // 212, 144, 230 or 162), "records" ({"<index>": record data}).
    explicit LEARecords(const ModuleDef& def) {
        const json::Object::Ptr& p = def.params;
        const std::string what = def.name;
        code_ = json::code(json::has(p, "code") ? p->get("code") : json::Var("0xff030090"), what + " code");
        kind_ = json::number(p, "kind", 1);
        if (recordSize(kind_) == 0)
            throw ModelError(what + ": kind out of range");
        size_ = static_cast<size_t>(json::number(p, "size", static_cast<int64_t>(recordSize(kind_) + 2)));
        if (size_ < 2 || size_ > 0xFFFF)
            throw ModelError(what + ": size out of range");
        records_ = indexedBytes(p, "records", what, 255);
    }

    std::vector<ItemDef> items() const override { return {byteItem(code_, size_)}; }

    uint8_t write(Store& store, ItemCode code, const Bytes& data) override {
        if (code != code_)
            return Behaviour::write(store, code, data);
        if (!data.empty())
            index_ = data[0];
        return usbsim::status::kDone;
    }

    Bytes read(Store& store, ItemCode code) override {
        if (code != code_)
            return Behaviour::read(store, code);
        Bytes out(size_, 0);
        out[0] = static_cast<uint8_t>(index_);
        out[1] = static_cast<uint8_t>(kind_);
        auto it = records_.find(index_);
        if (it != records_.end())
            std::copy(it->second.begin(),
                      it->second.begin() + static_cast<std::ptrdiff_t>(std::min(it->second.size(), size_ - 2)),
                      out.begin() + 2);
        return out;
    }

    int selector(const Store&, ItemCode code, const Bytes* written) const override {
        if (code != code_)
            return -1;
        return written && !written->empty() ? (*written)[0] : index_;
    }

    bool slot(ItemCode code, int selector, Bytes* out) const override {
        auto it = records_.find(selector);
        if (code != code_ || it == records_.end())
            return false;
        *out = it->second;
        return true;
    }

    bool setSlot(ItemCode code, int selector, const Bytes& bytes) override {
        if (code != code_ || selector < 0 || selector > 255)
            return false;
        records_[selector] = bytes;
        return true;
    }

private:
    ItemCode code_ = 0;
    int64_t kind_ = 1;
    size_t size_ = 144;
    int index_ = 0;
    std::map<int, Bytes> records_;
};

}  // namespace

std::unique_ptr<Behaviour> makeSelfQCV1List(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<SelfQCV1List>(def);
}

std::unique_ptr<Behaviour> makeLEARecords(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<LEARecords>(def);
}

}  // namespace oxsim
