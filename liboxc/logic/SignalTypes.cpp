// The signal type chosen per input, item 0xFF01003B. Its size tells the form: one value (the
// selection of the port shown, its maximum telling the set of choices), or a block of one
// selection byte per position followed by a 32-byte mask of the codes the monitor offers (the
// top bit of the last byte never counts). Any other size: not supported.
#include <algorithm>
#include <vector>

#include "logic/BlockTransfer.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

// Reads and sets the signal type in either of the item's two forms. Each operation starts with
// formOf, which asks the monitor afresh for size and maximum, and then branches on the form;
// nothing is remembered between calls. In the block form the codes are the monitor's own bytes. In
// the one-value form codeForm chooses between raw values and the library's codes, which codesFor
// and rawOf translate in both directions.
constexpr _OxID kSignalType = 0xFF01003B;
constexpr unsigned long kMaskSize = 32;

// Raw values of the one-value form as the library's codes, by the item's maximum.
const std::vector<OxCtrlSignalTypeSelection>& codesFor(long max) {
    // The position in a list is the raw value: with a maximum of 1, raw 0 is 256 and raw 1 is 257.
    // No code appears in two lists, which rawOf depends on.
    static const std::vector<OxCtrlSignalTypeSelection> two{256, 257};
    static const std::vector<OxCtrlSignalTypeSelection> three{258, 259, 260};
    // The order is the monitor's, not ascending: raw 4 is 129. Sorting the list would change what
    // is selected.
    static const std::vector<OxCtrlSignalTypeSelection> full{
        128, 131, 134, 137, 129, 132, 135, 138, 130, 133, 136, 139, 140, 143, 141, 144, 142, 145};
    static const std::vector<OxCtrlSignalTypeSelection> none;
    if (max == 1) return two;
    if (max == 2) return three;
    if (max >= 3) return full;
    return none;
}

// A library code back to its raw value; any other value passes unchanged.
long rawOf(OxCtrlSignalTypeSelection code) {
    // One maximum for each list is enough to search them all: 259 is found in the second at index
    // 1, 129 in the third at index 4.
    for (long max : {1L, 2L, 3L}) {
        const auto& codes = codesFor(max);
        const auto found = std::find(codes.begin(), codes.end(), code);
        if (found != codes.end()) return found - codes.begin();
    }
    return static_cast<long>(code);
}

// The item's fixed data for one operation. A size that is neither 1 nor at least 32 makes both
// tests false, which the callers answer with kNotSupported or the query's own result.
struct Form {
    OxError rc = 0;
    long max = 0;
    unsigned long size = 0;
    // A size of exactly 32 is a mask without positions, so position checks then refuse every
    // index.
    bool block() const { return size >= kMaskSize; }
    bool single() const { return size == 1; }
};

Form formOf(QORAMonitorInterface& o) {
    Form f;
    f.rc = o.GetFixedData(kSignalType, &f.max, nullptr, nullptr, &f.size);
    return f;
}

// The codes offered by the block form's mask, in ascending order.
std::vector<OxCtrlSignalTypeSelection> offered(const std::vector<unsigned char>& block) {
    std::vector<OxCtrlSignalTypeSelection> codes;
    // The mask is the last 32 bytes, whatever the number of positions before it. The block must
    // hold at least that many, or this subtraction wraps.
    const size_t mask = block.size() - kMaskSize;
    // Code 10 is bit 2 of mask byte 1. Stopping at 254 leaves out the top bit of the last byte.
    for (unsigned int code = 0; code < 255; ++code) {
        if (block[mask + code / 8] & (1u << (code % 8))) codes.push_back(code);
    }
    return codes;
}

}  // namespace

signed char QORAMonitorInterface::SupportedSignalTypeSelection() {
    return Supported(kSignalType);
}

OxError QORAMonitorInterface::GetSupportedSignalTypeSelectionsCount(unsigned int* count) {
    const Form f = formOf(*this);
    if (f.block()) {
        std::vector<unsigned char> block;
        const OxError rc = oxc::block::read(*this, kSignalType, block, f.size);
        if (done(rc) && count != nullptr) *count = static_cast<unsigned int>(offered(block).size());
        return rc;
    }
    if (f.single()) {
        // Raw values run from 0 to the maximum, so a maximum of 2 means three choices.
        if (count != nullptr) *count = static_cast<unsigned int>(f.max + 1);
        return f.rc;
    }
    return oxc::kNotSupported;
}

// count is the room in codes, not a result. If it is too small, nothing is copied and kWrongSize
// is returned, so ask GetSupportedSignalTypeSelectionsCount first. codeForm matters only for the
// one-value form.
OxError QORAMonitorInterface::GetSupportedSignalTypeSelections(OxCtrlSignalTypeSelection* codes,
                                                               unsigned int count, bool codeForm) {
    const Form f = formOf(*this);
    if (f.block()) {
        std::vector<unsigned char> block;
        const OxError rc = oxc::block::read(*this, kSignalType, block, f.size);
        if (!done(rc)) return rc;
        const auto list = offered(block);
        // A null array passes only with an empty list, where the copy below does nothing.
        if (list.size() > count || (codes == nullptr && !list.empty())) return oxc::kWrongSize;
        std::copy(list.begin(), list.end(), codes);
        return rc;
    }
    if (!f.single()) return oxc::kNotSupported;
    if (!codeForm) {
        // A maximum of 2 needs room for 3 entries, hence <= and not <.
        if (f.max < 0 || count <= static_cast<unsigned long>(f.max) || codes == nullptr) {
            return oxc::kWrongSize;
        }
        for (long v = 0; v <= f.max; ++v) codes[v] = static_cast<OxCtrlSignalTypeSelection>(v);
        return f.rc;
    }
    const auto& list = codesFor(f.max);
    if (list.size() > count || (codes == nullptr && !list.empty())) return oxc::kWrongSize;
    std::copy(list.begin(), list.end(), codes);
    return f.rc;
}

// position counts only in the block form; the one-value form always tells the port shown.
OxError QORAMonitorInterface::GetSignalTypeSelection(unsigned int position,
                                                     OxCtrlSignalTypeSelection* selection,
                                                     bool codeForm) {
    const Form f = formOf(*this);
    if (f.size == 0) return f.rc;
    std::vector<unsigned char> block;
    const OxError rc = oxc::block::read(*this, kSignalType, block, f.size);
    if (!done(rc)) return rc;
    if (f.block()) {
        // The mask bytes behind the selections are not positions: a block of 36 bytes accepts 0 to
        // 3.
        if (position >= f.size - kMaskSize) return oxc::kBadArgument;
        if (selection != nullptr) *selection = block[position];
        return rc;
    }
    if (!f.single()) return oxc::kNotSupported;
    const unsigned int raw = block[0];
    if (!codeForm) {
        if (selection != nullptr) *selection = raw;
        return rc;
    }
    const auto& list = codesFor(f.max);
    // A raw value without a code in the list leaves *selection unchanged, so preset it to
    // recognise that case.
    if (raw < list.size() && selection != nullptr) *selection = list[raw];
    return rc;
}

OxError QORAMonitorInterface::SetSignalTypeSelection(unsigned int position,
                                                     OxCtrlSignalTypeSelection selection,
                                                     bool codeForm) {
    const Form f = formOf(*this);
    if (f.block()) {
        if (position >= f.size - kMaskSize) return oxc::kBadArgument;
        // The item is written at its full size, with 0xFF in all bytes but the chosen one. 255 is
        // never among the offered codes, so it cannot be taken for a selection.
        std::vector<unsigned char> block(f.size, 0xFF);
        block[position] = static_cast<unsigned char>(selection);
        return oxc::block::write(*this, kSignalType, std::move(block));
    }
    if (!f.single()) return oxc::kNotSupported;
    const long raw = codeForm ? rawOf(selection) : static_cast<long>(selection);
    // Checked after the translation, because the item's maximum is in raw values: 260 becomes 2
    // and is refused where the maximum is 1.
    if (raw > f.max) return oxc::kBadArgument;
    return SetValue(kSignalType, raw, 0);
}
