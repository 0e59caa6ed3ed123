// Select-then-transfer families: a write to a select item decides what the family's data
// items read and write. Paged tables and EDID by selector are such families.
#ifndef OXSIM_MODULES_SELECT_TRANSFER_H
#define OXSIM_MODULES_SELECT_TRANSFER_H

#include <map>
#include <utility>
#include <vector>

#include "behaviour.h"

namespace oxsim {

class SelectTransfer : public Behaviour {
public:
    // Parameters: "select" (code), "data" (code or list of codes), "selectSize" and
    // "dataSize" (bytes of items the model does not declare; 1 and 128), "selectors" (the
    // values the select item takes: numbers or [first, last] ranges; others are refused),
    // "readOnly" (writes of data items are refused), "slots" ({"<selector>": bytes} of the
    // first data item).
    SelectTransfer(const ModuleDef& def, size_t defaultDataSize);

    std::vector<ItemDef> items() const override;
    uint8_t write(Store& store, ItemCode code, const Bytes& data) override;
    Bytes read(Store& store, ItemCode code) override;
    int selector(const Store& store, ItemCode code, const Bytes* written) const override;
    bool slot(ItemCode data, int selector, Bytes* out) const override;
    bool setSlot(ItemCode data, int selector, const Bytes& bytes) override;

protected:
    bool accepts(int64_t selector) const;
    bool isData(ItemCode code) const;
    // What a data item answers for a selector no slot holds yet.
    virtual Bytes emptySlot(ItemCode data, int selector) const;

    ItemCode select_ = 0;
    std::vector<ItemCode> data_;
    size_t selectSize_ = 1;
    size_t dataSize_ = 128;
    bool readOnly_ = false;
    std::vector<std::pair<int64_t, int64_t>> selectors_;  // empty: every value
    std::map<std::pair<ItemCode, int>, Bytes> slots_;
};

// Little-endian value of up to the first four bytes.
int64_t littleEndian(const Bytes& bytes);
// The module entry with "select" and "data" set to the family's usual items where not given.
ModuleDef withItems(const ModuleDef& def, ItemCode select, ItemCode data);

}  // namespace oxsim

#endif  // OXSIM_MODULES_SELECT_TRANSFER_H
