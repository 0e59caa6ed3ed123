// The read and write protocols of the category-ID items: the monitor keeps a current category
// per item; a written block selects the category named in its byte 0 and every read answers the
// current category and moves on to the next. Block layout and the plan of a write are the
// codec's (calibration/codec/category_id.h).
#include <vector>

#include "calibration/codec/category_id.h"
#include "logic/BlockTransfer.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace qora_oxc;

uint64_t QORAMonitorInterface::GetCategoryCount(_OxID item) {
    unsigned long size = 0;
    if (!done(GetFixedSize(item, &size, kCategoryHeaderSize))) {
        return 0;
    }
    std::vector<unsigned char> block;
    if (!done(oxc::block::read(*this, item, block, size))) {
        return 0;
    }
    return block[1];
}

OxError QORAMonitorInterface::SelectCategory(_OxID item, unsigned long category) {
    unsigned long size = 0;
    const OxError rc = GetFixedSize(item, &size, kCategoryHeaderSize);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> block(size, 0);
    block[0] = static_cast<unsigned char>(category);
    return oxc::block::write(*this, item, std::move(block));
}

OxError QORAMonitorInterface::GetDataForCategoryIDDataFormattedCommand(_OxID item,
                                                                       CategoryData* out,
                                                                       bool category0Only) {
    if (out == nullptr) {
        return oxc::kBadArgument;
    }
    out->clear();
    // The count is read before any selection: whichever category answers, its byte 1 counts.
    const uint64_t count = category0Only ? 1 : GetCategoryCount(item);
    OxError rc = SelectCategory(item, 0);
    if (!done(rc)) {
        return rc;
    }
    unsigned long size = 0;
    rc = GetFixedSize(item, &size, kCategoryHeaderSize);
    if (!done(rc) || count == 0) {
        return rc;
    }
    for (uint64_t i = 0; i < count; ++i) {
        std::vector<unsigned char> block;
        rc = oxc::block::read(*this, item, block, size);
        if (!done(rc)) {
            return rc;
        }
        // Successive reads answer successive categories from the selected 0 on.
        (*out)[i] = ParseIDData(block);
    }
    return rc;
}

OxError QORAMonitorInterface::SetDataForCategoryIDDataFormattedCommand(
    _OxID item, CategoryData const& categories) {
    const uint64_t count = GetCategoryCount(item);
    unsigned long size = 0;
    OxError rc = GetFixedSize(item, &size, kCategoryHeaderSize);
    if (!done(rc)) {
        return rc;
    }
    // Every block is built before the first is sent: a category that does not fit its block
    // refuses the write and the monitor keeps all of its record.
    const std::vector<ByteVector> blocks =
        BuildCategoryBlocks(static_cast<unsigned int>(size), count, categories);
    for (const ByteVector& block : blocks) {
        rc = oxc::block::write(*this, item, block);
        if (!done(rc)) {
            return rc;
        }
    }
    return rc;
}
