// Self-QC parameters: the paged and V1-list transfers that fill a parameter map, and the
// targets, last targets, results and summaries read from and written to those maps. Which
// parameter fills which field is the codec's (calibration/codec/qc_targets.h).
#include <algorithm>
#include <memory>
#include <vector>

#include "calibration/codec/qc_pages.h"
#include "calibration/codec/qc_targets.h"
#include "logic/BlockTransfer.h"
#include "logic/QORAMonitorInterface.h"

using oxc::done;
using namespace qora_oxc;

namespace {

// Moves self-QC records between the caller's structures and the monitor by way of a
// SelfQCParameterMap. A getter names a RecordItems entry, readRecord fetches the map from the
// paged item or else from the V1 list, and a codec converter fills the caller's structure once the
// read has passed; a setter runs the same path backwards through writeRecord. Both transports work
// in pairs: a page select or an index request is written first and decides what the following read
// returns, so such a pair must not be split by other transfers on the same item.
constexpr _OxID kCalTargetV1 = 0xFF030024;
constexpr _OxID kCalTargetV2 = 0xFF030028;
constexpr _OxID kGSCTargetV1 = 0xFF030031;
constexpr _OxID kGSCTargetV2 = 0xFF030032;
constexpr _OxID kCalLastTargetV1 = 0xFF030054;
constexpr _OxID kCalLastTargetV2 = 0xFF03005A;
constexpr _OxID kGSCLastTargetV1 = 0xFF030060;
constexpr _OxID kGSCLastTargetV2 = 0xFF030062;
constexpr _OxID kCalResultV1 = 0xFF030055;
constexpr _OxID kCalResultV2 = 0xFF03005B;
constexpr _OxID kGSCResultV1 = 0xFF030061;
constexpr _OxID kGSCResultV2 = 0xFF030063;

// The error-code parameter of the first summary.
constexpr uint32_t kErrorCodeParameter = 3;
// The error code of a V1 result list is 16 bits wide.
constexpr unsigned int kV1ErrorCodeSize = 2;
// Upper bound of the summary copies at the end: they read from the `summaries` member of a result
// record, and a larger count from the caller is cut down to this.
constexpr unsigned int kSummaries = 5;

// One self-QC record: its paged item, its V1 list and the list's table.
struct RecordItems {
    _OxID paged;
    _OxID list;
    // A function instead of a table pointer, so the table is fetched just when the V1 path is
    // taken. The walk over it stops at the first entry whose size is 0.
    const SelfQCV1Info* (*table)();
};

constexpr RecordItems kCalTarget{kCalTargetV2, kCalTargetV1, GetSelfQCCalTargetV1Info};
constexpr RecordItems kGSCTarget{kGSCTargetV2, kGSCTargetV1, GetSelfQCGSCTargetV1Info};
constexpr RecordItems kCalLastTarget{kCalLastTargetV2, kCalLastTargetV1,
                                     GetSelfQCCalLastTargetV1Info};
constexpr RecordItems kGSCLastTarget{kGSCLastTargetV2, kGSCLastTargetV1,
                                     GetSelfQCGSCLastTargetV1Info};
constexpr RecordItems kCalResult{kCalResultV2, kCalResultV1, GetSelfQCCalResultV1Info};
constexpr RecordItems kGSCResult{kGSCResultV2, kGSCResultV1, GetSelfQCGSCResultV1Info};
// The summaries live in the result items, so both items equal those of kCalResult. The table alone
// differs, which narrows what the V1 path fetches; on the paged path the callers ask for the first
// page only.
constexpr RecordItems kCalSummary{kCalResultV2, kCalResultV1, GetSelfQCCalResultSummaryV1Info};
constexpr RecordItems kGSCSummary{kGSCResultV2, kGSCResultV1, GetSelfQCGSCResultSummaryV1Info};

// The parameters of a record from its paged item, else from its V1 list.
OxError readRecord(QORAMonitorInterface& o, const RecordItems& items, SelfQCParameterMap* map,
                   bool firstPageOnly = false) {
    // The paged item wins when the monitor supports both. `firstPageOnly` means nothing to the V1
    // path, where the table decides how much is read.
    if (o.Supported(items.paged)) {
        return o.GetSelfQCParameterMap(items.paged, map, firstPageOnly);
    }
    if (o.Supported(items.list)) {
        return o.GetSelfQCParameterMapForV1(items.list, items.table(), map);
    }
    return oxc::kNotSupported;
}

// Picks the item in the same order as readRecord, so a target is written to the place a later read
// takes it from.
OxError writeRecord(QORAMonitorInterface& o, const RecordItems& items,
                    const SelfQCParameterMap& map) {
    if (o.Supported(items.paged)) {
        return o.SetSelfQCParameterMap(items.paged, map);
    }
    if (o.Supported(items.list)) {
        return o.SetSelfQCParameterMapForV1(items.list, items.table(), map);
    }
    return oxc::kNotSupported;
}

// Reads a record's map and converts it into `out` only when the read passed.
template <typename Convert>
OxError readAndConvert(QORAMonitorInterface& o, const RecordItems& items, Convert convert,
                       bool firstPageOnly = false) {
    SelfQCParameterMap map;
    const OxError rc = readRecord(o, items, &map, firstPageOnly);
    // A failed read can leave the map partly filled, for example when a later page or one V1
    // parameter fails. Returning here keeps such a map away from the converter, and the caller's
    // record stays as it was.
    if (!done(rc)) {
        return rc;
    }
    convert(map);
    // The result is kOk and not `rc`, so whatever code `done` accepted reaches the caller as plain
    // success.
    return oxc::kOk;
}

// A record the caller hands over, filled by `convert(map, record)` after a read that passed.
template <typename Record, typename Convert>
OxError readInto(QORAMonitorInterface& o, const RecordItems& items, Record* record,
                 Convert convert) {
    // Checked before the monitor is asked for anything, so a null record costs no transfer.
    if (record == nullptr) {
        return oxc::kBadArgument;
    }
    return readAndConvert(o, items, [&](const SelfQCParameterMap& map) { convert(map, record); });
}

// The page size of a paged item and the number of pages, from whichever page answers first.
OxError readPageCount(QORAMonitorInterface& o, _OxID item, unsigned long* size,
                      unsigned int* count) {
    // The size found here is the length of all later page transfers on this item; the callers hand
    // it on to the page select and to the page reads.
    OxError rc = o.GetFixedSize(item, size, kCategoryHeaderSize);
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> first;
    // No page is selected first, because byte 1 is taken as the page count whichever page comes
    // back. Being a single byte, the count is at most 255.
    rc = oxc::block::read(o, item, first, *size);
    if (done(rc)) {
        *count = first[1];
    }
    return rc;
}

}  // namespace

// ---- Parameter pages ----------------------------------------------------------------------------

OxError QORAMonitorInterface::GetSelfQCParameterMap(_OxID item, SelfQCParameterMap* out,
                                                    bool firstPageOnly) {
    if (out == nullptr) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    unsigned int count = 0;
    OxError rc = readPageCount(*this, item, &size, &count);
    if (!done(rc)) {
        return rc;
    }
    // With `firstPageOnly` one page is read whatever the count says; otherwise a count of 0 reads
    // no page and leaves the map as it was.
    const unsigned int pages = firstPageOnly ? 1 : count;
    // readPageCount has already taken one answer from the monitor, so the sequence may stand at a
    // later page. Selecting page 0 puts it back to the start; without this the loop could begin in
    // the middle of the record.
    rc = oxc::block::write(*this, item, SelfQCPageSelectBlock(size, 0));
    if (!done(rc)) {
        return rc;
    }
    // The monitor answers successive reads with successive pages from page 0 on.
    for (unsigned int p = 0; p < pages; ++p) {
        std::vector<unsigned char> page;
        rc = oxc::block::read(*this, item, page, size);
        if (!done(rc)) {
            return rc;
        }
        // Pages go into the one map as they arrive. If the third of four reads fails, what the
        // first two pages contributed is still in `out`, so callers must look at the result before
        // using the map.
        ParseSelfQCPage(page, out);
    }
    return rc;
}

// Works as read, change and write back: the current pages are fetched, the parameters of `map` are
// placed in them, and whole pages are returned. Content of a page that no parameter replaces
// therefore has to come from the read.
OxError QORAMonitorInterface::SetSelfQCParameterMap(_OxID item, SelfQCParameterMap const& map) {
    unsigned long size = 0;
    unsigned int count = 0;
    OxError rc = readPageCount(*this, item, &size, &count);
    if (!done(rc) || count == 0) {
        return rc;
    }
    // All pages are read before any is written: where a parameter lives, and whether its slot
    // takes it, is known for every page first, so the monitor never keeps half a target.
    std::vector<ByteVector> pages;
    for (unsigned int p = 0; p < count; ++p) {
        // Here the page is selected before each read, unlike in the getter, so page p is asked for
        // by number. The cast loses nothing, since the count comes from one byte and p stays below
        // 255.
        rc = oxc::block::write(*this, item,
                               SelfQCPageSelectBlock(size, static_cast<unsigned char>(p)));
        if (!done(rc)) {
            return rc;
        }
        std::vector<unsigned char> page;
        rc = oxc::block::read(*this, item, page, size);
        if (!done(rc)) {
            return rc;
        }
        // Byte 0 holds the number of the page that answered. A different number would put a page
        // in the wrong position of `pages`, so the whole call stops here, before any page has been
        // written back.
        if (page[0] != p) {
            return oxc::kFailed;
        }
        pages.push_back(std::move(page));
    }
    // Must stay between the two loops: it needs the full set of pages to find the slots, and the
    // write loop sends whatever it leaves in them.
    PlaceSelfQCParametersInPages(&pages, map);
    // A page that fails is remembered; the other pages are still written.
    OxError result = rc;
    for (ByteVector& page : pages) {
        // The page is moved into the transfer, so `pages` must not be read again after this loop.
        const OxError written = oxc::block::write(*this, item, std::move(page));
        // A later success can't hide a failure, while a later failure replaces an earlier one.
        // With page 0 passing, page 1 failing with A and page 2 passing, the result is A; if page
        // 2 fails with B, it is B.
        if (!done(written) || done(result)) {
            result = written;
        }
    }
    return result;
}

// ---- V1 data lists ------------------------------------------------------------------------------

OxError QORAMonitorInterface::GetSelfQCV1DataSupportList(_OxID item, SelfQCV1Support* bits) {
    unsigned long size = 0;
    OxError rc = GetFixedSize(item, &size, kSelfQCV1SupportListSize);
    if (!done(rc)) {
        return rc;
    }
    // kSelfQCV1SupportIndex is the index that asks for the support list instead of a parameter,
    // which is why the data calls below accept smaller indexes only.
    rc = oxc::block::write(*this, item, SelfQCV1ReadRequest(size, kSelfQCV1SupportIndex));
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> answer;
    rc = oxc::block::read(*this, item, answer, size);
    // `bits` may be null; the exchange still runs and its result is returned.
    if (done(rc) && bits != nullptr) {
        *bits = ParseSelfQCV1SupportList(answer);
    }
    return rc;
}

OxError QORAMonitorInterface::GetSelfQCV1DataAtIndex(_OxID item, unsigned long index,
                                                     unsigned int id, unsigned long largest,
                                                     SelfQCParameterMap* out) {
    // Refuses the support list's own index and anything above it, whose answer would otherwise be
    // stored as if it were the value of parameter `id`.
    if (out == nullptr || index >= kSelfQCV1SupportIndex) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    OxError rc = GetFixedSize(item, &size, kCategoryHeaderSize);
    if (!done(rc)) {
        return rc;
    }
    const auto at = static_cast<unsigned char>(index);
    // The request names the index and the read after it fetches the answer, so the order is fixed.
    // The same `at` goes to StoreSelfQCV1Answer along with the answer.
    rc = oxc::block::write(*this, item, SelfQCV1ReadRequest(size, at));
    if (!done(rc)) {
        return rc;
    }
    std::vector<unsigned char> answer;
    rc = oxc::block::read(*this, item, answer, size);
    if (!done(rc)) {
        return rc;
    }
    StoreSelfQCV1Answer(answer, at, id, largest, out);
    return rc;
}

OxError QORAMonitorInterface::SetSelfQCV1DataAtIndex(_OxID item, unsigned long index,
                                                     ByteVector const& value) {
    // A write to the support list's index is refused before the monitor is contacted.
    if (index >= kSelfQCV1SupportIndex) {
        return oxc::kBadArgument;
    }
    unsigned long size = 0;
    const OxError rc = GetFixedSize(item, &size, kCategoryHeaderSize);
    if (!done(rc)) {
        return rc;
    }
    // A write is a single transfer: the request carries the value itself and no answer is read
    // back here.
    return oxc::block::write(*this, item,
                             SelfQCV1WriteRequest(size, static_cast<unsigned char>(index), value));
}

OxError QORAMonitorInterface::GetSelfQCParameterMapForV1(_OxID item, SelfQCV1Info const* table,
                                                         SelfQCParameterMap* out) {
    if (table == nullptr || out == nullptr) {
        return oxc::kBadArgument;
    }
    // The support list is read first because a V1 table can name parameters this monitor lacks. If
    // the list can't be read, no parameter is asked for.
    SelfQCV1Support support;
    OxError result = GetSelfQCV1DataSupportList(item, &support);
    if (!done(result)) {
        return result;
    }
    for (const SelfQCV1Info* e = table; e->size != 0; ++e) {
        // The range test has to come first, so that the support bits are never asked about an
        // index outside the data range. A skipped entry is no error: its parameter is simply not
        // fetched into the map.
        if (e->index >= kSelfQCV1SupportIndex || !support.test(e->index)) {
            continue;
        }
        const OxError rc =
            GetSelfQCV1DataAtIndex(item, e->index, static_cast<unsigned int>(e->id), e->size, out);
        // The last failure is what the caller gets, even if later parameters pass. `out` then
        // holds the parameters that could be read, and readAndConvert will not convert it.
        if (!done(rc)) {
            result = rc;  // the walk goes on with the other parameters
        }
    }
    return result;
}

OxError QORAMonitorInterface::SetSelfQCParameterMapForV1(_OxID item, SelfQCV1Info const* table,
                                                         SelfQCParameterMap const& map) {
    if (table == nullptr) {
        return oxc::kBadArgument;
    }
    SelfQCV1Support support;
    OxError result = GetSelfQCV1DataSupportList(item, &support);
    if (!done(result)) {
        return result;
    }
    // The block size is needed before planning, as PlanSelfQCV1Writes takes it along with the
    // table, the support bits and the map.
    unsigned long size = 0;
    result = GetFixedSize(item, &size, kCategoryHeaderSize);
    if (!done(result)) {
        return result;
    }
    // Every parameter has a slot the monitor holds, or nothing is written.
    for (const auto& [index, value] : PlanSelfQCV1Writes(table, support, map, size)) {
        const OxError rc = SetSelfQCV1DataAtIndex(item, index, value);
        // Same rule as for pages: the remaining writes still run, a success never clears a
        // failure, and the last failure is returned. With nothing planned, the result of the size
        // query stands.
        if (!done(rc) || done(result)) {
            result = rc;
        }
    }
    return result;
}

// ---- Which records the monitor keeps ------------------------------------------------------------

signed char QORAMonitorInterface::SupportedSelfQCCalTargetV1() {
    return Supported(kCalTargetV1);
}
signed char QORAMonitorInterface::SupportedSelfQCCalTargetV2() {
    return Supported(kCalTargetV2);
}
signed char QORAMonitorInterface::SupportedSelfQCGSCTargetV1() {
    return Supported(kGSCTargetV1);
}
signed char QORAMonitorInterface::SupportedSelfQCGSCTargetV2() {
    return Supported(kGSCTargetV2);
}
signed char QORAMonitorInterface::SupportedSelfQCCalLastTargetV1() {
    return Supported(kCalLastTargetV1);
}
signed char QORAMonitorInterface::SupportedSelfQCCalLastTargetV2() {
    return Supported(kCalLastTargetV2);
}
signed char QORAMonitorInterface::SupportedSelfQCGSCLastTargetV1() {
    return Supported(kGSCLastTargetV1);
}
signed char QORAMonitorInterface::SupportedSelfQCGSCLastTargetV2() {
    return Supported(kGSCLastTargetV2);
}
signed char QORAMonitorInterface::SupportedSelfQCCalResultV1() {
    return Supported(kCalResultV1);
}
signed char QORAMonitorInterface::SupportedSelfQCCalResultV2() {
    return Supported(kCalResultV2);
}
signed char QORAMonitorInterface::SupportedSelfQCGSCResultV1() {
    return Supported(kGSCResultV1);
}
signed char QORAMonitorInterface::SupportedSelfQCGSCResultV2() {
    return Supported(kGSCResultV2);
}

// Tells how many last targets GetSelfQCGSCLastTarget can deliver: 2 from the paged item, 1 from
// the V1 list, 0 without either. The paged item is tested first, as in readRecord, so a monitor
// with both reports 2.
OxError QORAMonitorInterface::GetSupportedSelfQCGSCLastTargetCount(unsigned int* count) {
    if (count == nullptr) {
        return oxc::kBadArgument;
    }
    *count = Supported(kGSCLastTargetV2) ? 2 : Supported(kGSCLastTargetV1) ? 1 : 0;
    return oxc::kOk;
}

// The same rule applied to the result items; lacking both is reported as a count of 0 with kOk,
// not as an error.
OxError QORAMonitorInterface::GetSupportedSelfQCGSCResultCount(unsigned int* count) {
    if (count == nullptr) {
        return oxc::kBadArgument;
    }
    *count = Supported(kGSCResultV2) ? 2 : Supported(kGSCResultV1) ? 1 : 0;
    return oxc::kOk;
}

OxError QORAMonitorInterface::GetSelfQCErrorCodeSize(unsigned int* size) {
    if (size == nullptr) {
        return oxc::kBadArgument;
    }
    // V1 is tested first here, the reverse of readRecord. A monitor with both items gets the fixed
    // 2 bytes and no page is read.
    if (Supported(kCalResultV1)) {
        *size = kV1ErrorCodeSize;
        return oxc::kOk;
    }
    if (!Supported(kCalResultV2)) {
        return oxc::kNotSupported;
    }
    SelfQCParameterMap map;
    // The size is not fixed for the paged item: it is the length of the stored value of
    // kErrorCodeParameter, so a 4-byte value gives 4. The first page is enough for this lookup.
    const OxError rc = GetSelfQCParameterMap(kCalResultV2, &map, true);
    auto it = map.find(kErrorCodeParameter);
    if (!done(rc) || it == map.end()) {
        return rc;
    }
    *size = static_cast<unsigned int>(it->second.size());
    return oxc::kOk;
}

// ---- Targets, last targets, results and summaries -----------------------------------------------

OxError QORAMonitorInterface::GetSelfQCCalTarget(OxCtrlSelfQCCalTarget* target) {
    return readInto(*this, kCalTarget, target, ConvertSelfQCParameterMapToCalTarget);
}

OxError QORAMonitorInterface::SetSelfQCCalTarget(OxCtrlSelfQCCalTarget const& target) {
    return writeRecord(*this, kCalTarget, ConvertSelfQCCalTargetToParameterMap(target));
}

OxError QORAMonitorInterface::GetSelfQCGSCTarget(OxCtrlSelfQCGSCTarget* target) {
    return readInto(*this, kGSCTarget, target, ConvertSelfQCParameterMapToGSCTarget);
}

OxError QORAMonitorInterface::SetSelfQCGSCTarget(OxCtrlSelfQCGSCTarget const& target) {
    return writeRecord(*this, kGSCTarget, ConvertSelfQCGSCTargetToParameterMap(target));
}

OxError QORAMonitorInterface::GetSelfQCCalLastTarget(OxCtrlSelfQCCalLastTarget* target) {
    return readInto(*this, kCalLastTarget, target, ConvertSelfQCParameterMapToCalLastTarget);
}

OxError QORAMonitorInterface::GetSelfQCGSCLastTarget(OxCtrlSelfQCGSCLastTarget* first,
                                                     OxCtrlSelfQCGSCLastTarget* second) {
    // Uses readAndConvert directly because there are two output records. Neither pointer is
    // checked here; both go to the converter as they came.
    return readAndConvert(*this, kGSCLastTarget, [&](const SelfQCParameterMap& map) {
        ConvertSelfQCParameterMapToGSCLastTarget(map, first, second);
    });
}

OxError QORAMonitorInterface::GetSelfQCCalResult(OxCtrlSelfQCCalResult* result,
                                                 unsigned long divisor) {
    // The lambda carries `divisor` into the converter, since readInto calls its converter with
    // just the map and the record.
    return readInto(*this, kCalResult, result,
                    [divisor](const SelfQCParameterMap& map, OxCtrlSelfQCCalResult* r) {
                        ConvertSelfQCParameterMapToCalResult(map, r, divisor);
                    });
}

// No field of the grey-scale-check result is put on the LUT maximum level.
OxError QORAMonitorInterface::GetSelfQCGSCResult(OxCtrlSelfQCGSCResult* result,
                                                 unsigned long /*divisor*/) {
    return readInto(*this, kGSCResult, result, ConvertSelfQCParameterMapToGSCResult);
}

OxError QORAMonitorInterface::GetSelfQCCalResultSummary(OxCtrlSelfQCCalSummary* out,
                                                        unsigned int count) {
    return readAndConvert(
        *this, kCalSummary,
        [&](const SelfQCParameterMap& map) {
            // The converter fills a whole result record, so a temporary one is built on the heap
            // and dropped once its summaries are copied.
            auto record = std::make_unique<OxCtrlSelfQCCalResult>();
            // A divisor of 1 will do, because nothing but the summaries leaves this record.
            ConvertSelfQCParameterMapToCalResult(map, record.get(), 1);
            // A null `out` or a count of 0 skips the copy, yet the read has taken place and its
            // result is returned.
            if (out != nullptr && count != 0) {
                // With a count of 8, five summaries are copied and out[5] to out[7] stay
                // untouched; with a count of 2, two are copied.
                std::copy_n(record->summaries, std::min(count, kSummaries), out);
            }
        },
        true);
}

// Works like GetSelfQCCalResultSummary, with the same limit on the copy; this converter takes no
// divisor.
OxError QORAMonitorInterface::GetSelfQCGSCResultSummary(OxCtrlSelfQCGSCSummary* out,
                                                        unsigned int count) {
    return readAndConvert(
        *this, kGSCSummary,
        [&](const SelfQCParameterMap& map) {
            auto record = std::make_unique<OxCtrlSelfQCGSCResult>();
            ConvertSelfQCParameterMapToGSCResult(map, record.get());
            if (out != nullptr && count != 0) {
                std::copy_n(record->summaries, std::min(count, kSummaries), out);
            }
        },
        true);
}
