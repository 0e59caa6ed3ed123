/*
 * Keeps one block of bytes per data item and selector value, and lets a select item decide which
 * block a data item reads or writes. The host writes the select item first; its value stays in the
 * store, and later data transfers look it up there to form the key into slots_. slot and setSlot
 * reach the same blocks by an explicit selector, without the store. A derived class can replace
 * emptySlot to change what an unfilled block answers.
 */
#include "select_transfer.h"

#include "usbsim/usbsim.h"

namespace oxsim {

// Empty input gives 0. Widening before the shift keeps a set top bit from turning the value
// negative: FF FF FF FF gives 4294967295, and 02 01 gives 258.
int64_t littleEndian(const Bytes& bytes) {
    int64_t v = 0;
    for (size_t n = 0; n < bytes.size() && n < 4; ++n)
        v |= static_cast<int64_t>(bytes[n]) << (8 * n);
    return v;
}

ModuleDef withItems(const ModuleDef& def, ItemCode select, ItemCode data) {
    ModuleDef s = def;
    // Copying a ModuleDef shares its params pointer, so the object is cloned before anything is
    // set; otherwise the defaults would show up in the caller's def.
    s.params = new json::Object(*def.params);
    if (!json::has(s.params, "select"))
        s.params->set("select", static_cast<int64_t>(select));
    if (!json::has(s.params, "data"))
        s.params->set("data", static_cast<int64_t>(data));
    return s;
}

SelectTransfer::SelectTransfer(const ModuleDef& def, size_t defaultDataSize) : dataSize_(defaultDataSize) {
    const json::Object::Ptr& p = def.params;
    const std::string what = def.name;
    if (!json::has(p, "select") || !json::has(p, "data"))
        throw ModelError(what + ": needs \"select\" and \"data\"");
    select_ = json::code(p->get("select"), what + " select");
    if (p->get("data").type() == typeid(json::Array::Ptr)) {
        const json::Array::Ptr list = json::array(p, "data");
        for (size_t n = 0; n < list->size(); ++n)
            data_.push_back(json::code(list->get(static_cast<unsigned>(n)), what + " data"));
    } else {
        data_.push_back(json::code(p->get("data"), what + " data"));
    }
    selectSize_ = static_cast<size_t>(json::number(p, "selectSize", 1));
    dataSize_ = static_cast<size_t>(json::number(p, "dataSize", static_cast<int64_t>(dataSize_)));
    // Four bytes is as much as littleEndian reads, so longer selectors that differ only further on
    // would be taken as equal.
    if (selectSize_ < 1 || selectSize_ > 4 || dataSize_ < 1 || dataSize_ > 0xFFFF)
        throw ModelError(what + ": item sizes out of range");
    readOnly_ = json::flag(p, "readOnly", false);
    if (json::Array::Ptr list = json::array(p, "selectors")) {
        for (size_t n = 0; n < list->size(); ++n) {
            const json::Var v = list->get(static_cast<unsigned>(n));
            if (v.type() == typeid(json::Array::Ptr)) {
                const json::Array::Ptr r = v.extract<json::Array::Ptr>();
                if (r->size() != 2)
                    throw ModelError(what + ": a selector range is [first, last]");
                selectors_.push_back({json::number(r->get(0), what), json::number(r->get(1), what)});
            } else {
                const int64_t s = json::number(v, what);
                // A single number is kept as a range of one, so accepts needs just one kind of
                // test.
                selectors_.push_back({s, s});
            }
        }
    }
    if (json::Object::Ptr slots = json::object(p, "slots"))
        for (const auto& [key, value] : *slots)
            slots_[{data_.front(), static_cast<int>(json::number(json::Var(key), what))}] =
                json::bytes(value, what + " slot " + key);
}

std::vector<ItemDef> SelectTransfer::items() const {
    std::vector<ItemDef> out;
    ItemDef select = byteItem(select_, 1);
    if (selectSize_ > 1) {
        select.count = static_cast<uint16_t>(selectSize_);
        select.initial.assign(selectSize_, 0);
    }
    out.push_back(select);
    for (ItemCode d : data_)
        out.push_back(byteItem(d, dataSize_));
    return out;
}

bool SelectTransfer::accepts(int64_t selector) const {
    if (selectors_.empty())
        return true;
    // Both ends belong to the range: [0, 3] takes 3 and refuses 4.
    for (const auto& [first, last] : selectors_)
        if (selector >= first && selector <= last)
            return true;
    return false;
}

bool SelectTransfer::isData(ItemCode code) const {
    for (ItemCode d : data_)
        if (d == code)
            return true;
    return false;
}

Bytes SelectTransfer::emptySlot(ItemCode, int) const {
    return {};
}

uint8_t SelectTransfer::write(Store& store, ItemCode code, const Bytes& data) {
    if (code == select_) {
        // A refused selector leaves the earlier selection in the store, so data transfers go on
        // using it.
        if (!accepts(littleEndian(data)))
            return usbsim::status::kRefused;
        store.at(code).bytes = data;
        return usbsim::status::kDone;
    }
    if (!isData(code))
        return Behaviour::write(store, code, data);
    if (readOnly_)
        return usbsim::status::kRefused;
    slots_[{code, static_cast<int>(store.value(select_))}] = data;
    return usbsim::status::kDone;
}

Bytes SelectTransfer::read(Store& store, ItemCode code) {
    if (!isData(code))
        return Behaviour::read(store, code);
    const int current = static_cast<int>(littleEndian(store.at(select_).bytes));
    auto it = slots_.find({code, current});
    Bytes out = it != slots_.end() ? it->second : emptySlot(code, current);
    // A block shorter than the item is filled up with zeros and a longer one is cut; this also
    // turns emptySlot's empty default into a full-length block of zeros.
    out.resize(store.at(code).def.length(), 0);
    return out;
}

int SelectTransfer::selector(const Store& store, ItemCode code, const Bytes* written) const {
    // For the select item the value being written counts, not the one the store holds.
    if (code == select_ && written)
        return static_cast<int>(littleEndian(*written));
    if (code == select_ || isData(code))
        return static_cast<int>(littleEndian(store.at(select_).bytes));
    return -1;
}

// Gives the block as stored, without the resizing that read does, and returns true even for a
// selector with no block.
bool SelectTransfer::slot(ItemCode data, int selector, Bytes* out) const {
    if (!isData(data))
        return false;
    auto it = slots_.find({data, selector});
    *out = it != slots_.end() ? it->second : emptySlot(data, selector);
    return true;
}

// Consults neither accepts nor readOnly_, so it can fill blocks that a host write would be
// refused.
bool SelectTransfer::setSlot(ItemCode data, int selector, const Bytes& bytes) {
    if (!isData(data))
        return false;
    slots_[{data, selector}] = bytes;
    return true;
}

std::unique_ptr<Behaviour> makeSelectTransfer(const ModuleDef& def, const ModuleContext&) {
    return std::make_unique<SelectTransfer>(def, 128);
}

}  // namespace oxsim
