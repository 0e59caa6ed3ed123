// The client of the monitor's file store. Nothing is cached: every call asks the monitor for
// the file's size and the supported page items again.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Timing.h"
#include "logic/ByteHelpers.h"
#include "logic/ItemCodes.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using oxc::negative;
using namespace oxc::item;

namespace {

// Six name bytes, two for the record and two for the page. An atomic block puts one 512-byte page
// behind this header, 522 bytes in all.
constexpr unsigned int kSelectSize = 10;
constexpr unsigned int kAtomicPage = 512;
constexpr unsigned int kAtomicSize = kSelectSize + kAtomicPage;
constexpr int kReadAttempts = 50;
constexpr int kWriteAttempts = 51;
// Record sizes are 16-bit: no request reaches beyond the largest record.
constexpr unsigned long kRecordLimit = 0xFFFF;

// Name (first six characters, zero-padded), record and page, little-endian.
bool selectBlock(const char* name, unsigned int record, unsigned int page, unsigned char* out) {
    // Both numbers travel as 16 bits, and a larger one would be cut and select the wrong record or
    // page. On false `out` is untouched, so the caller must not send it.
    if (record > 0xFFFF || page > 0xFFFF) {
        return false;
    }
    std::memset(out, 0, kSelectSize);
    // A name of six characters fills its field without a NUL: "AIC651", record 3, page 1 becomes
    // the six letters, then 03 00 01 00.
    std::memcpy(out, name, strnlen(name, 6));
    write_lebytes_uint16(out + 6, static_cast<unsigned short>(record));
    write_lebytes_uint16(out + 8, static_cast<unsigned short>(page));
    return true;
}

}  // namespace

signed char QORAMonitorInterface::FSSupportedFileRWAtomic() {
    return Supported(kFileAtomicRead);
}

signed char QORAMonitorInterface::FSSupportedFileRW512() {
    return Supported(kFilePage512);
}

signed char QORAMonitorInterface::FSSupportedFileRW128() {
    return Supported(kFilePage128);
}

// Atomic access always works in 512-byte pages, so it counts the same as the 512-byte page item. 0
// means that no page item is supported, and callers must catch it before dividing by it.
unsigned int QORAMonitorInterface::FSUtilGetPageSize() {
    if (FSSupportedFileRWAtomic() || FSSupportedFileRW512()) {
        return 512;
    }
    return FSSupportedFileRW128() ? 128 : 0;
}

OxError QORAMonitorInterface::FSUtilGetDataRange(unsigned int size, unsigned int offset,
                                                 unsigned int* firstPage, unsigned int* firstOffset,
                                                 unsigned int* lastPage, unsigned int* lastOffset) {
    const unsigned int page = FSUtilGetPageSize();
    if (page == 0) {
        return oxc::kNotSupported;
    }
    // A size of 0 is refused because an empty range has no last byte to locate.
    if (size == 0 || firstPage == nullptr || firstOffset == nullptr || lastPage == nullptr ||
        lastOffset == nullptr) {
        return oxc::kBadArgument;
    }
    // The last byte is inclusive: size 600 at offset 500 with 512-byte pages ends at byte 1099, so
    // the range runs from page 0, offset 500, to page 2, offset 75.
    const unsigned long last = static_cast<unsigned long>(offset) + size - 1;
    *firstPage = offset / page;
    *firstOffset = offset % page;
    *lastPage = static_cast<unsigned int>(last / page);
    *lastOffset = static_cast<unsigned int>(last % page);
    return 0;
}

OxError QORAMonitorInterface::FSGetFileSize(const char* name, unsigned int* recordSize,
                                            unsigned int* recordCount) {
    if (name == nullptr || recordSize == nullptr || recordCount == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned char select[kSelectSize];
    // Record 0 and page 0 always fit, so the result needs no check.
    selectBlock(name, 0, 0, select);
    SetData(kFileSelect, select, kSelectSize, 0);
    // Both results are left aside: only a matching echo tells that the monitor has the file.
    unsigned char info[16] = {};
    GetData(kFileInfo, info, sizeof info);
    // Only the six name bytes are compared, because the bytes behind them carry the record size
    // and count in the reply, not the record and page that were sent.
    if (std::memcmp(info, select, 6) != 0) {
        return oxc::kFailed;
    }
    *recordSize = lebytes_to_uint16(info + 6);
    *recordCount = lebytes_to_uint16(info + 8);
    return 0;
}

OxError QORAMonitorInterface::FSGetFileSizeWithCheckSize(const char* name, unsigned int* recordSize,
                                                         unsigned int* recordCount,
                                                         unsigned int minimumSize,
                                                         unsigned int minimumCount) {
    const OxError rc = FSGetFileSize(name, recordSize, recordCount);
    if (!done(rc)) {
        return rc;
    }
    // Both results are already stored at this point, so a caller sees the real size and count even
    // when they are too small.
    if (*recordSize < minimumSize || *recordCount < minimumCount) {
        return oxc::kNotSupported;
    }
    return rc;
}

OxError QORAMonitorInterface::FSGetFileDataPage(const char* name, unsigned int record,
                                                unsigned int page, unsigned char* out) {
    unsigned char select[kSelectSize];
    if (!selectBlock(name, record, page, select)) {
        return oxc::kBadArgument;
    }
    // The page items carry no address of their own, so the page has to be selected first; if that
    // fails, reading on would return whatever page was selected before.
    OxError rc = SetData(kFileSelect, select, kSelectSize, 0);
    if (!done(rc)) {
        return rc;
    }
    const _OxID pageItem = FSSupportedFileRW512() ? kFilePage512 : kFilePage128;
    unsigned long size = 0;
    rc = GetFixedData(pageItem, nullptr, nullptr, nullptr, &size);
    if (!done(rc)) {
        return rc;
    }
    // The caller's slot holds one page of the store's page size; a page item of another size
    // would not fit it (or leave part of it stale).
    if (size != FSUtilGetPageSize()) {
        return oxc::kWrongSize;
    }
    return GetWholeData(pageItem, out, size);  // a page cut short would read as zeros
}

OxError QORAMonitorInterface::FSGetFileDataPageAtomic(const char* name, unsigned int record,
                                                      unsigned int page, unsigned char* out) {
    std::vector<unsigned char> block(kAtomicSize, 0);
    if (!selectBlock(name, record, page, block.data())) {
        return oxc::kBadArgument;
    }
    // The reply is read into the same block, so the header sent is kept aside to be compared with
    // the one that comes back.
    const std::vector<unsigned char> sent(block.begin(), block.begin() + kSelectSize);
    OxError rc = SetData(kFileAtomicRead, block.data(), kAtomicSize, 0);
    if (!done(rc)) {
        return rc;
    }
    rc = GetWholeData(kFileAtomicRead, block.data(), kAtomicSize);
    if (!done(rc)) {
        return rc;
    }
    if (!std::equal(sent.begin(), sent.end(), block.begin())) {
        return oxc::kFailed;  // the page of another file, record or page
    }
    std::memcpy(out, block.data() + kSelectSize, kAtomicPage);
    return rc;
}

OxError QORAMonitorInterface::FSGetFileDataPages(const char* name, unsigned int record,
                                                 unsigned int firstPage, unsigned int lastPage,
                                                 unsigned char* out) {
    // The range includes both ends, and `out` must have room for (lastPage - firstPage + 1) pages.
    if (lastPage < firstPage) {
        return oxc::kFailed;
    }
    const unsigned int pageSize = FSUtilGetPageSize();
    OxError rc = 0;
    for (unsigned int page = firstPage; page <= lastPage; ++page) {
        rc = FSSupportedFileRWAtomic() ? FSGetFileDataPageAtomic(name, record, page, out)
                                       : FSGetFileDataPage(name, record, page, out);
        if (!done(rc)) {
            return rc;
        }
        out += pageSize;
    }
    return rc;
}

OxError QORAMonitorInterface::FSGetFileDataWithOffset(const char* name, unsigned int record,
                                                      unsigned char* out, unsigned int length,
                                                      unsigned int offset) {
    if (name == nullptr || out == nullptr) {
        return oxc::kBadArgument;
    }
    const unsigned int pageSize = FSUtilGetPageSize();
    if (pageSize == 0) {
        return oxc::kNotSupported;
    }
    if (length == 0) {
        return 0;
    }
    // The end of the range is limited too, not just its length: offset 65000 with length 600 is
    // refused.
    if (static_cast<unsigned long>(offset) + length > kRecordLimit) {
        return oxc::kBadArgument;
    }
    const unsigned int first = offset / pageSize;
    // With 128-byte pages, 200 bytes at offset 300 end at byte 499 and touch pages 2 and 3. The
    // buffer then holds 256 bytes, and the copy at the end starts at 300 % 128 = 44.
    const unsigned int last = (offset + length - 1) / pageSize;
    std::vector<unsigned char> pages;
    OxError rc = oxc::kFailed;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
        // Each attempt reads the whole range again into a zeroed buffer; unlike writing, reading
        // does not resume at the failed page.
        pages.assign(static_cast<size_t>(last - first + 1) * pageSize, 0);
        rc = FSGetFileDataPages(name, record, first, last, pages.data());
        if (done(rc)) {
            break;
        }
        oxc::timing::backOff();
        if (attempt == kReadAttempts) {
            return rc;
        }
    }
    // Reached only when all pages have arrived, so a failed call leaves the caller's buffer
    // untouched.
    std::memcpy(out, pages.data() + offset % pageSize, length);
    return rc;
}

OxError QORAMonitorInterface::FSGetFileData(const char* name, unsigned int record,
                                            unsigned char* out, unsigned int length) {
    return FSGetFileDataWithOffset(name, record, out, length, 0);
}

OxError QORAMonitorInterface::FSSetFileData(const char* name, unsigned int record,
                                            const unsigned char* data, unsigned int length) {
    if (name == nullptr || data == nullptr) {
        return oxc::kBadArgument;
    }
    if (length > kRecordLimit || record > 0xFFFF) {
        return oxc::kBadArgument;
    }
    const bool atomic = Supported(kFileAtomicWrite) != 0;
    const bool has512 = FSSupportedFileRW512() != 0;
    // The page length must agree with the way of writing: atomic blocks always hold 512 bytes,
    // otherwise the length follows the page item chosen below.
    const unsigned int pageLength = atomic || has512 ? 512 : 128;
    const _OxID pageItem = has512 ? kFilePage512 : kFilePage128;
    const unsigned int full = length / pageLength;
    // Holds the first page not yet written, so a new attempt resumes there. The writers report
    // completion as full + 1: 1300 bytes in 512-byte pages have full = 2 and a rest of 276, a
    // failure on page 1 returns 1, and the end returns 3.
    unsigned int progress = 0;
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
        progress = atomic ? FSSetFileDataAtomic(name, record, data, length, progress)
                          : FSSetFileData(name, record, data, length, progress, pageItem, pageLength);
        if (progress > full) {
            return 0;
        }
        if (attempt == kWriteAttempts) {
            break;
        }
        oxc::timing::backOff();
    }
    return oxc::kFailed;
}

unsigned int QORAMonitorInterface::FSSetFileData(const char* name, unsigned int record,
                                                 const unsigned char* data, unsigned int length,
                                                 unsigned int startPage, _OxID pageItem,
                                                 unsigned int pageLength) {
    unsigned char select[kSelectSize];
    // Returning the start page means no progress, and the caller's loop tries the same page again.
    if (pageLength == 0 || !selectBlock(name, record, startPage, select)) {
        return startPage;
    }
    // One select per attempt: the monitor moves its position on after every page written.
    if (negative(SetData(kFileSelect, select, kSelectSize, 0))) {
        return startPage;
    }
    const unsigned int full = length / pageLength;
    std::vector<unsigned char> page(pageLength);
    for (unsigned int p = startPage; p < full; ++p) {
        std::memcpy(page.data(), data + static_cast<size_t>(p) * pageLength, pageLength);
        if (negative(SetData(pageItem, page.data(), pageLength, 0))) {
            // Page p was not accepted, so the next attempt selects exactly this page.
            return p;
        }
    }
    const unsigned int rest = length % pageLength;
    if (rest == 0) {
        // No partial page follows, yet the result must still exceed `full`, since that is how the
        // caller recognises the end. A length of 0 also ends here, after the select alone.
        return full + 1;
    }
    // The buffer still holds the last full page; without clearing, its tail would be stored behind
    // the rest.
    std::fill(page.begin(), page.end(), 0);
    std::memcpy(page.data(), data + static_cast<size_t>(full) * pageLength, rest);
    return negative(SetData(pageItem, page.data(), pageLength, 0)) ? full : full + 1;
}

unsigned int QORAMonitorInterface::FSSetFileDataAtomic(const char* name, unsigned int record,
                                                       const unsigned char* data,
                                                       unsigned int length,
                                                       unsigned int startPage) {
    const unsigned int full = length / kAtomicPage;
    const unsigned int rest = length % kAtomicPage;
    const unsigned int pages = full + (rest != 0 ? 1 : 0);
    std::vector<unsigned char> block(kAtomicSize);
    for (unsigned int p = startPage; p < pages; ++p) {
        std::fill(block.begin(), block.end(), 0);
        // Every block names its own file, record and page, so unlike the plain writer this one
        // does not depend on the position the monitor keeps.
        if (!selectBlock(name, record, p, block.data())) {
            return p;
        }
        const unsigned int n = p < full ? kAtomicPage : rest;
        std::memcpy(block.data() + kSelectSize, data + static_cast<size_t>(p) * kAtomicPage, n);
        if (negative(SetData(kFileAtomicWrite, block.data(), kAtomicSize, 0))) {
            return p;
        }
    }
    // This is full + 1 even when there is no rest: 1024 bytes make two pages but return 3, because
    // the caller waits for a value above `full`.
    return full + 1;
}
