#include "calibration/V5Transfer.h"

namespace qora_oxc::v5transfer {

namespace {
constexpr unsigned long kMinimumBlock = kCategoryHeaderSize;
}

namespace {

// The count with the code of the read that gave it.
OxError ReadCount(QORAMonitorInterface& monitor, _OxID item, uint64_t* count) {
    *count = 0;
    unsigned long size = 0;
    OxError rc = monitor.GetFixedSize(item, &size, kMinimumBlock);
    if (!oxc::done(rc))
        return rc;
    ByteVector block(size, 0);
    rc = monitor.GetData(item, block.data(), size);
    if (oxc::done(rc))
        *count = block[1];
    return rc;
}

}  // namespace

uint64_t CategoryCount(QORAMonitorInterface& monitor, _OxID item) {
    uint64_t count = 0;
    ReadCount(monitor, item, &count);
    return count;
}

OxError ReadCategories(QORAMonitorInterface& monitor, _OxID item, CategoryData* out, bool category0Only) {
    out->clear();
    // The count is asked before any selection; a count that cannot be read fails the read
    // rather than handing back an empty record as if the monitor had sent one.
    uint64_t count = 1;
    OxError rc = 0;
    if (!category0Only) {
        rc = ReadCount(monitor, item, &count);
        if (!oxc::done(rc))
            return rc;
    }
    unsigned long size = 0;
    rc = monitor.GetFixedSize(item, &size, kMinimumBlock);
    if (!oxc::done(rc))
        return rc;
    ByteVector select(size, 0);
    rc = monitor.SetData(item, select.data(), size, 0);
    if (!oxc::done(rc) || count == 0)
        return rc;
    for (uint64_t i = 0; i < count; ++i) {
        ByteVector block(size, 0);
        rc = monitor.GetData(item, block.data(), size);
        if (!oxc::done(rc))
            return rc;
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
