// Rear LUTs: pages of item 0xff020083 behind the page select 0xff020082, or the rear gamma
// files AIC500 (colour picture) and AIC955 (monochrome picture); the LUT-A file AIC950.
//
// A page that fails ends a transfer with its result: carrying on would report a curve as read
// that holds stale entries, and a write that first reads the colours it was not given would
// write whatever a failed read left behind.
#include <algorithm>
#include <vector>

#include "core/Numbers.h"
#include "logic/ByteHelpers.h"
#include "logic/QORAMonitorInterface.h"
#include "logic/ToneTables.h"

using oxc::done;

namespace {

// Carries rear curves over two routes: direct items, where a page number is selected and then 128
// bytes are moved, and files holding one record per colour. GetRearLUTData and SetRearLUTData
// serve the direct route, and the FS methods serve the gamma files, whose public entry points step
// aside when either direct item is supported. GetRearLUTSize decides the point count, which in
// turn gives the record size the gamma files are checked against. The LUT-A methods stand apart,
// with fixed 512-byte records and values scaled to doubles. Words are 16-bit little-endian
// throughout.
constexpr _OxID kRearLUTPage = 0xff020082;
constexpr _OxID kRearLUTData = 0xff020083;
constexpr _OxID kRearLUT16Bit = 0xff020063;
constexpr unsigned int kPagesPerColour = 11;
constexpr unsigned int kWordsPerPage = 64;
constexpr unsigned int kRearGammaPoints = 653;
constexpr unsigned int kRear16BitPoints = 1003;
// Three colours of 11 pages make 33 pages, numbered 0 to 32. It has to change together with
// kPagesPerColour.
constexpr unsigned int kLastPage = 32;
constexpr const char* kRearGammaColour = "AIC500";
constexpr const char* kRearGammaMono = "AIC955";
constexpr const char* kLUTAFile = "AIC950";
// 256 entries of two bytes each.
constexpr unsigned int kLUTARecord = 512;

}  // namespace

signed char QORAMonitorInterface::SupportedRearLUT() {
    return Supported(kRearLUTPage);
}

signed char QORAMonitorInterface::SupportedRearLUT16Bit() {
    return Supported(kRearLUT16Bit);
}

// Tries the 16-bit item first, then the page item, then the two files, so the first match sets the
// point count. When none matches, *size is set to 0 and the result is kNotSupported, which lets
// callers use either the value or the code.
OxError QORAMonitorInterface::GetRearLUTSize(unsigned int* size) {
    unsigned int n = 0;
    if (SupportedRearLUT16Bit()) {
        n = kRear16BitPoints;
    } else if (SupportedRearLUT()) {
        n = kRearGammaPoints;
    } else {
        unsigned int recordSize = 0, records = 0;
        // The expected record is 2 * 653 = 1306 bytes, three times over. The monochrome file is
        // asked about only if the colour file fails the check.
        if (done(FSGetFileSizeWithCheckSize(kRearGammaColour, &recordSize, &records, 2 * kRearGammaPoints, 3)) ||
            done(FSGetFileSizeWithCheckSize(kRearGammaMono, &recordSize, &records, 2 * kRearGammaPoints, 3))) {
            n = kRearGammaPoints;
        }
    }
    if (size != nullptr) *size = n;
    return n == 0 ? oxc::kNotSupported : oxc::kOk;
}

// Both targets share one page item: ROM pages go out as 0 to 32, the others with 0x80 added, so
// page 5 becomes 0x85. The range check keeps the page number from running into that added bit.
OxError QORAMonitorInterface::SetRearLUTPage(unsigned int page, signed char rom) {
    if (page > kLastPage) return oxc::kBadArgument;
    return SetValue(kRearLUTPage, rom ? page : page + 0x80, 0);
}

// Reads 11 pages for each colour wanted, selecting a page before each transfer. With single set,
// only the first colour's pages are read and the result is copied to the other buffers. A failure
// part way leaves the entries read so far in the caller's arrays, so their content counts only
// when the result is good.
OxError QORAMonitorInterface::GetRearLUTData(unsigned int* first, unsigned int* second,
                                             unsigned int* third, unsigned int count,
                                             signed char single, signed char rom) {
    if (first == nullptr && second == nullptr && third == nullptr) return oxc::kBadArgument;
    if (single && first == nullptr) return oxc::kNoBuffer;  // the copy needs the first curve
    unsigned int* curves[3] = {first, second, third};
    const unsigned int colours = single ? 1 : 3;
    OxError rc = oxc::kOk;
    for (unsigned int k = 0; k < colours; ++k) {
        if (curves[k] == nullptr) continue;  // a colour nobody asked for costs no transfer
        for (unsigned int p = 0; p < kPagesPerColour; ++p) {
            // Colours lie one after another: colour 2, page 10 is 11 * 2 + 10 = 32, the last page
            // allowed. The data item carries no page number, so this selection decides what the
            // next transfer reads.
            rc = SetRearLUTPage(kPagesPerColour * k + p, rom);
            if (!done(rc)) return rc;
            unsigned char page[2 * kWordsPerPage] = {};
            rc = GetData(kRearLUTData, page, sizeof page);
            if (!done(rc)) return rc;
            for (unsigned int j = 0; j < kWordsPerPage; ++j) {
                const unsigned int i = kWordsPerPage * p + j;
                // Pages are transferred whole, but the caller's array ends at count. With 653
                // points, page 10 supplies entries 640 to 652 and its other 51 words are dropped.
                if (i < count) curves[k][i] = lebytes_to_uint16(&page[2 * j]);
            }
        }
    }
    if (single) {
        if (second != nullptr) std::copy_n(first, count, second);
        if (third != nullptr) std::copy_n(first, count, third);
    }
    return rc;
}

// Writes the curves page by page. With single set, one curve goes to the first colour's pages
// alone; otherwise all three colours are written, and any that were not given are first read back
// and written again unchanged up to count.
OxError QORAMonitorInterface::SetRearLUTData(unsigned int const* first, unsigned int const* second,
                                             unsigned int const* third, unsigned int count,
                                             signed char single, signed char rom) {
    if (first == nullptr && second == nullptr && third == nullptr) return oxc::kBadArgument;
    unsigned int const* curves[3] = {first, second, third};
    // Declared outside the branch because curves may point into these vectors until the write loop
    // ends.
    std::vector<unsigned int> kept[3];
    unsigned int colours = 3;
    if (single) {
        colours = 1;
        // Takes the first curve that is not null; the check at the top guarantees there is one.
        curves[0] = first ? first : second ? second : third;
    } else if (!first || !second || !third) {
        for (auto& v : kept) v.assign(count, 0);
        // The pointers are inverted here: a colour the caller gave is passed as null and costs no
        // read, a missing one gets a buffer. The same rom flag is used, so the kept colours come
        // from the place they are written back to.
        const OxError rc = GetRearLUTData(first ? nullptr : kept[0].data(), second ? nullptr : kept[1].data(),
                                          third ? nullptr : kept[2].data(), count, 0, rom);
        if (!done(rc)) return rc;
        for (unsigned int k = 0; k < 3; ++k) {
            if (curves[k] == nullptr) curves[k] = kept[k].data();
        }
    }
    OxError rc = oxc::kOk;
    for (unsigned int k = 0; k < colours; ++k) {
        for (unsigned int p = 0; p < kPagesPerColour; ++p) {
            rc = SetRearLUTPage(kPagesPerColour * k + p, rom);
            if (!done(rc)) return rc;
            // Cleared for each page, so words at or beyond count go out as 0 and not as leftovers
            // from the page before.
            unsigned char page[2 * kWordsPerPage] = {};
            for (unsigned int j = 0; j < kWordsPerPage; ++j) {
                const unsigned int i = kWordsPerPage * p + j;
                // Only the low 16 bits fit in a word, so entries are expected in 0 to 65535.
                if (i < count) write_lebytes_uint16(&page[2 * j], static_cast<unsigned short>(curves[k][i]));
            }
            rc = SetData(kRearLUTData, page, sizeof page, 0);
            if (!done(rc)) return rc;
        }
    }
    return rc;
}

OxError QORAMonitorInterface::GetRearLUTDirectWithROM(unsigned int* first, unsigned int* second,
                                                      unsigned int* third, unsigned int count,
                                                      signed char single) {
    return GetRearLUTData(first, second, third, count, single, 1);
}

OxError QORAMonitorInterface::SetRearLUTDirectWithROM(unsigned int const* first,
                                                      unsigned int const* second,
                                                      unsigned int const* third, unsigned int count,
                                                      signed char single) {
    return SetRearLUTData(first, second, third, count, single, 1);
}

// Derives the expected record size from the current point count, two bytes per point, so 653
// points require 1306 bytes. This queries the monitor again on each call.
OxError QORAMonitorInterface::FSGetRearGammaFileSize(char const* file, unsigned int* size,
                                                     unsigned int* count) {
    unsigned int points = 0;
    GetRearLUTSize(&points);
    return FSGetFileSizeWithCheckSize(file, size, count, 2 * points, 3);
}

bool QORAMonitorInterface::FSSupportedRearGammaFile(char const* file) {
    unsigned int size = 0, count = 0;
    return done(FSGetRearGammaFileSize(file, &size, &count));
}

// The file route counts as supported only when neither direct item is, so a caller that tests both
// routes finds at most one of them.
signed char QORAMonitorInterface::FSSupportedRearGamma() {
    if (SupportedRearLUT() || SupportedRearLUT16Bit()) return 0;
    return FSSupportedRearGammaFile(kRearGammaColour) ? 1 : 0;
}

signed char QORAMonitorInterface::FSSupportedRearGammaMono() {
    if (SupportedRearLUT() || SupportedRearLUT16Bit()) return 0;
    return FSSupportedRearGammaFile(kRearGammaMono) ? 1 : 0;
}

// Collects the records first and unpacks them afterwards, so a read that fails on the last record
// leaves the caller's arrays untouched. Null curves are skipped when unpacking, though their
// records are still read.
OxError QORAMonitorInterface::FSGetRearGammaFile(char const* file, unsigned short* first,
                                                 unsigned short* second, unsigned short* third,
                                                 unsigned int count) {
    unsigned int size = 0, records = 0;
    OxError rc = FSGetRearGammaFileSize(file, &size, &records);
    if (!done(rc)) return rc;
    std::vector<std::vector<unsigned char>> data(records, std::vector<unsigned char>(size, 0));
    for (unsigned int r = 0; r < records; ++r) {
        rc = FSGetFileData(file, r, data[r].data(), size);
        if (!done(rc)) return rc;
    }
    unsigned short* curves[3] = {first, second, third};
    // Bounded by both the record and the caller's array; a smaller count simply yields the start
    // of the curve.
    const unsigned int n = std::min(size / 2, count);
    for (unsigned int k = 0; k < 3; ++k) {
        if (curves[k] == nullptr) continue;
        for (unsigned int i = 0; i < n; ++i) curves[k][i] = lebytes_to_uint16(&data[k][2 * i]);
    }
    return rc;
}

// Writes whole records in order and stops at the first failure, with earlier records already
// stored. Unlike SetRearLUTData, it reads nothing back: a null curve is written as a record of
// zeros, so pass all three to keep the other colours.
OxError QORAMonitorInterface::FSSetRearGammaFile(char const* file, unsigned short const* first,
                                                 unsigned short const* second,
                                                 unsigned short const* third, unsigned int count) {
    unsigned int size = 0, records = 0;
    OxError rc = FSGetRearGammaFileSize(file, &size, &records);
    if (!done(rc)) return rc;
    unsigned short const* curves[3] = {first, second, third};
    const unsigned int n = std::min(size / 2, count);
    for (unsigned int r = 0; r < records; ++r) {
        // Starts at zero, which also fills the points past n when count is shorter than the
        // record.
        std::vector<unsigned char> record(size, 0);
        if (r < 3 && curves[r] != nullptr) {
            for (unsigned int i = 0; i < n; ++i) write_lebytes_uint16(&record[2 * i], curves[r][i]);
        }
        rc = FSSetFileData(file, r, record.data(), size);
        if (!done(rc)) return rc;
    }
    return rc;
}

// Refuses when a direct item is supported, matching FSSupportedRearGamma. Any count is accepted,
// unlike in the setter, because a short read does no harm to the stored file.
OxError QORAMonitorInterface::FSGetRearGamma(unsigned short* first, unsigned short* second,
                                             unsigned short* third, unsigned int count) {
    if (SupportedRearLUT() || SupportedRearLUT16Bit()) return oxc::kNotSupported;
    return FSGetRearGammaFile(kRearGammaColour, first, second, third, count);
}

OxError QORAMonitorInterface::FSGetRearGammaMono(unsigned short* first, unsigned short* second,
                                                 unsigned short* third, unsigned int count) {
    if (SupportedRearLUT() || SupportedRearLUT16Bit()) return oxc::kNotSupported;
    return FSGetRearGammaFile(kRearGammaMono, first, second, third, count);
}

// Demands exactly 653 points before contacting the monitor, since a shorter curve would be padded
// with zeros in the file.
OxError QORAMonitorInterface::FSSetRearGamma(unsigned short const* first, unsigned short const* second,
                                             unsigned short const* third, unsigned int count) {
    if (count != kRearGammaPoints) return 0x8000001bu;
    if (SupportedRearLUT() || SupportedRearLUT16Bit()) return oxc::kNotSupported;
    return FSSetRearGammaFile(kRearGammaColour, first, second, third, kRearGammaPoints);
}

OxError QORAMonitorInterface::FSSetRearGammaMono(unsigned short const* first,
                                                 unsigned short const* second,
                                                 unsigned short const* third, unsigned int count) {
    if (count != kRearGammaPoints) return 0x8000001bu;
    if (SupportedRearLUT() || SupportedRearLUT16Bit()) return oxc::kNotSupported;
    return FSSetRearGammaFile(kRearGammaMono, first, second, third, kRearGammaPoints);
}

// The file must have exactly three records of 512 bytes; size and count are looked at only once
// the size query has succeeded. Both LUT-A transfers depend on this, as they use fixed buffers and
// record numbers 0 to 2.
signed char QORAMonitorInterface::SupportedLUTAData() {
    unsigned int size = 0, count = 0;
    return done(FSGetFileSize(kLUTAFile, &size, &count)) && size == kLUTARecord && count == 3 ? 1 : 0;
}

// Divides each word by maximum, so with maximum 1024 a word of 512 becomes 0.5. Curves are filled
// one record at a time, so a later failure leaves earlier curves already updated.
OxError QORAMonitorInterface::GetLUTAData(double (*first)[256], double (*second)[256],
                                          double (*third)[256], unsigned long maximum) {
    if (!SupportedLUTAData()) return oxc::kNotSupported;
    if (maximum == 0) return oxc::kBadArgument;
    double (*curves[3])[256] = {first, second, third};
    OxError rc = oxc::kOk;
    for (unsigned int k = 0; k < 3; ++k) {
        unsigned char record[kLUTARecord] = {};
        rc = FSGetFileData(kLUTAFile, k, record, kLUTARecord);
        if (!done(rc)) return rc;
        // Tested after the read, so a failing record ends the call even if its colour was not
        // wanted.
        if (curves[k] == nullptr) continue;
        for (int i = 0; i < 256; ++i) {
            (*curves[k])[i] = static_cast<double>(lebytes_to_uint16(&record[2 * i])) / static_cast<double>(maximum);
        }
    }
    return rc;
}

// Needs all three curves, as it neither reads back nor skips a missing one.
OxError QORAMonitorInterface::SetLUTAData(double const (*first)[256], double const (*second)[256],
                                          double const (*third)[256], unsigned long maximum) {
    if (!SupportedLUTAData()) return oxc::kNotSupported;
    if (first == nullptr || second == nullptr || third == nullptr) return oxc::kNoBuffer;
    double const (*curves[3])[256] = {first, second, third};
    // Runs over the three curves before any record is written, so a NaN in the last one can't
    // leave the file half updated.
    for (auto curve : curves) {
        if (!oxc::noneIsNaN(*curve, 256)) return oxc::kBadArgument;
    }
    OxError rc = oxc::kOk;
    for (unsigned int k = 0; k < 3; ++k) {
        unsigned char record[kLUTARecord] = {};
        for (int i = 0; i < 256; ++i) {
            write_lebytes_uint16(&record[2 * i], static_cast<unsigned short>(
                                                     oxc::tonelut::EncodeEntry((*curves[k])[i], maximum, false, 0)));
        }
        rc = FSSetFileData(kLUTAFile, k, record, kLUTARecord);
        if (!done(rc)) return rc;
    }
    return rc;
}
