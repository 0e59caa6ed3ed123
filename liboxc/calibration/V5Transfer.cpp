#include "calibration/V5Transfer.h"

namespace qora_oxc::v5transfer {

namespace {

constexpr unsigned long kMinimumBlock = kCategoryHeaderSize;

// The count with the code of the read that gave it.
OxError ReadCount(QORAMonitorInterface& monitor, _OxID item, uint64_t* count) {
    *count = 0;
    unsigned long size = 0;
    OxError rc = monitor.GetFixedSize(item, &size, kMinimumBlock);
    if (!oxc::done(rc))
        return rc;
    ByteVector block(size, 0);
    rc = monitor.GetWholeData(item, block.data(), size);
    if (oxc::done(rc))
        *count = block[1];
    return rc;
}

}  // namespace

OxError ReadCategories(QORAMonitorInterface& monitor, _OxID item, CategoryData* out, bool category0Only) {
    out->clear();
    unsigned long size = 0;
    OxError rc = monitor.GetFixedSize(item, &size, kMinimumBlock);
    if (!oxc::done(rc))
        return rc;
    ByteVector select(size, 0);
    rc = monitor.SetData(item, select.data(), size, 0);
    if (!oxc::done(rc))
        return rc;
    // Category 0 names the number of categories in its byte 1, so the count costs no read of
    // its own: select, then one read per category.
    uint64_t count = 1;
    for (uint64_t i = 0; i < count; ++i) {
        // A category cut short would read as entries of zeros: it fails the read instead.
        ByteVector block(size, 0);
        rc = monitor.GetWholeData(item, block.data(), size);
        if (!oxc::done(rc))
            return rc;
        if (i == 0 && !category0Only) {
            count = block[1];
            if (count == 0)
                return rc;
        }
        (*out)[i] = ParseIDData(block);
    }
    return rc;
}

OxError WriteCategories(QORAMonitorInterface& monitor, _OxID item, const CategoryData& categories) {
    // A count that cannot be read is that read's failure, not a write of nothing that passes.
    uint64_t count = 0;
    OxError rc = ReadCount(monitor, item, &count);
    if (!oxc::done(rc))
        return rc;
    unsigned long size = 0;
    rc = monitor.GetFixedSize(item, &size, kMinimumBlock);
    if (!oxc::done(rc))
        return rc;
    // Every block is built before the first is sent: a category that does not fit throws here.
    std::vector<ByteVector> blocks = BuildCategoryBlocks(static_cast<unsigned int>(size), count, categories);
    for (ByteVector& block : blocks) {
        rc = monitor.SetData(item, block.data(), block.size(), 0);
        if (!oxc::done(rc))
            return rc;
    }
    return rc;
}

}  // namespace qora_oxc::v5transfer
