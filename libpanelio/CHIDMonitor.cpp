/*
 * Reads and writes a monitor's HID feature reports, either directly or wrapped in requests on page
 * 0xFF30. The constructor settles which: if the device has the fetch report, reduced_ is set and
 * the report descriptor is collected in chunks into descriptor_. The dispatching methods then
 * choose between the Raw methods and tunnelGet or tunnelSet, and both routes end in transfer,
 * which sends and logs one report. Tunnel requests carry a PIN and take another form while the
 * monitor lock is held, so pin() and the lock report affect each of them. The per-thread answer
 * count is set by array reads and read through lastAnswerLength.
 */
#include "CHIDMonitor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qsdkb.h"

// Process-wide override for the PIN of every CHIDMonitor; 0 means no override. Changing it while a
// lock is held makes pin() differ from the stored owner, so exitCriticalSection then answers
// OX_ERR_LOCK_HELD.
std::atomic<uint16_t> specificPINCode{0};

namespace panelio {

namespace {

using reportdescriptor::MainItem;
using reportdescriptor::hidmonitor::findFeature;
using reportdescriptor::hidmonitor::findInput;

// Counts misses in a row: 20 are tolerated and the 21st ends the fetch.
constexpr int kMaxFetchMisses = 20;
// With kTunnelRetryMs this bounds a read whose echo never matches: ten rounds with 100 ms after
// each, so about one second of sleeping plus the transfers.
constexpr int kTunnelAttempts = 10;
constexpr unsigned kTunnelRetryMs = 100;
constexpr size_t kHeaderBytes = 6;  // page, usage and PIN
constexpr size_t kOwnerBytes = 2;
// Compared with a strict greater-than: an array item of 32 bytes still takes the short tunnel
// form, one of 33 bytes the long form.
constexpr uint64_t kLongFormThreshold = 32;
// Lies above kLongFormThreshold on purpose of the comparison in tunnelGet and tunnelSet: an array
// item of unknown size goes through the long form.
constexpr uint64_t kUnknownReportBytes = 512;
// Report lengths are passed to transfer as uint16_t, so anything larger has to be refused before
// the cast would cut it.
constexpr uint64_t kMaxReport = 0xFFFF;

struct Pair {
    uint16_t page;
    uint16_t usage;
};

// Commands a monitor answers with a mismatch when it does not support them.
constexpr Pair kNeverRetried[] = {{0xFF02, 0xC4}, {0xFF02, 0xC7}, {0xFF02, 0xF2}, {0xFF21, 0x02}};

bool neverRetried(uint16_t page, uint16_t usage) {
    return std::any_of(std::begin(kNeverRetried), std::end(kNeverRetried),
                       [&](const Pair& p) { return p.page == page && p.usage == usage; });
}

// Looks at the usage alone, so callers must have passed isSpecialCommand first: 0x35 becomes usage
// 8 and 0xCE becomes 9, but so would any other value.
Pair convertSpecialCommand(uint16_t usage) {
    return {kTunnelPage, static_cast<uint16_t>(usage == 0x35 ? 8 : 9)};
}

// Low byte first, whatever the host's byte order: 0xFF30 is stored as 0x30, 0xFF. get16 is the
// exact reverse.
void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t get16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// Report bytes of a tunnelled item: each field rounded up to whole bytes.
uint64_t reportBytes(const MainItem& node) {
    // Both values are taken as unsigned and multiplied in 64 bits, so the product cannot overflow.
    // Fields of 12 bits with a count of 3 give (12 + 7) / 8 = 2 bytes each, 6 in total, where
    // tight packing would need only 5.
    const auto size = node.findItem(0x74);
    const auto count = node.findItem(0x94);
    if (!size || !count)
        return kUnknownReportBytes;
    return (static_cast<uint64_t>(static_cast<uint32_t>(size->data())) + 7) / 8 *
           static_cast<uint32_t>(count->data());
}

// Lays out a tunnel request: [owner], page, usage, PIN, data. The fields go as far as they
// fit whole; false when the data does not fit.
bool buildPayload(std::vector<uint8_t>& payload, bool exclusive, uint16_t pin, uint16_t page,
                  uint16_t usage, const void* data, uint64_t length) {
    // Tunnel reads reuse one buffer for request and answer, so old answer bytes must be cleared
    // before each new request.
    std::fill(payload.begin(), payload.end(), 0);
    size_t at = 0;
    if (exclusive) {
        if (payload.size() < 3)
            return false;
        // In exclusive mode the PIN goes out twice, here as the owner and again in the header.
        // With a 64-byte payload the header then starts at byte 2, the data at byte 8, and 56
        // bytes are left for data.
        put16(payload.data(), pin);
        at = kOwnerBytes;
    }
    const size_t room = payload.size() - at;
    uint8_t* out = payload.data() + at;
    if (room >= 2)
        put16(out, page);
    if (room >= 4)
        put16(out + 2, usage);
    if (room >= 6)
        put16(out + 4, pin);
    if (length == 0)
        return true;
    // The order of the two tests matters: room is unsigned, so subtracting the header from a
    // smaller room would wrap to a huge value and let the copy through.
    if (room < kHeaderBytes || length > room - kHeaderBytes)
        return false;
    std::memcpy(out + kHeaderBytes, data, length);
    return true;
}

// Data bytes the last array read of the calling thread brought from the device.
thread_local uint64_t tAnswered = 0;

}  // namespace

// Meaningful right after an array read that returned kOk, on the same thread. Value reads and all
// writes leave the count as it was.
uint64_t lastAnswerLength() {
    return tAnswered;
}

bool isSpecialCommand(uint16_t page, uint16_t usage) {
    return page == 0xFF00 && (usage == 0x35 || usage == 0xCE);
}

// The device must be open before the support checks. The fetch report decides the model: reduced_
// is set as soon as it exists, even if fetchDescriptor then gives up and leaves descriptor_ empty.
CHIDMonitor::CHIDMonitor(hid::myDev_t* device) : device_(device) {
    hid::OpenDevice(device_);
    if (support(kTunnelPage, kPinUsage)) {
        uint8_t buffer[3] = {};
        getFeature(kTunnelPage, kPinUsage, buffer, sizeof buffer);
        // Byte 0 is the report id; the PIN follows in bytes 1 and 2, low byte first.
        pin_ = get16(buffer + 1);
    }
    if (support(kTunnelPage, kFetchUsage)) {
        reduced_ = true;
        fetchDescriptor();
    }
}

CHIDMonitor::~CHIDMonitor() {
    hid::CloseDevice(device_);
}

// Collects the report descriptor chunk by chunk. Each answer holds the report id, a 16-bit offset,
// a 16-bit total and then data. With a 64-byte report a chunk is 59 bytes, so a total of 130
// arrives as 59, 59 and 12. Every early return leaves descriptor_ untouched; it is replaced only
// after the whole text has been parsed.
void CHIDMonitor::fetchDescriptor() {
    hid::Detail detail;
    getDetail(kTunnelPage, kFetchUsage, &detail);
    // A report without room for a chunk after its 5 header bytes could never advance.
    if (detail.byteLength <= 5 || detail.byteLength > kMaxReport)
        return;
    const uint16_t length = static_cast<uint16_t>(detail.byteLength);
    const size_t chunk = length - 5u;
    std::vector<uint8_t> buffer(length, 0);
    std::vector<uint8_t> collected;
    // The all-zero request asks for offset 0, matching the initial value of expected.
    if (setFeature(kTunnelPage, kFetchUsage, buffer.data(), length).failed())
        return;
    uint16_t expected = 0;
    int misses = 0;
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        // A device that stops answering will not deliver the rest.
        if (getFeature(kTunnelPage, kFetchUsage, buffer.data(), length).failed())
            return;
        const uint16_t offset = get16(&buffer[1]);
        const uint16_t total = get16(&buffer[3]);
        // Only the chunk that continues the collected bytes is accepted, so a repeated or skipped
        // one can neither be stored twice nor leave a gap.
        if (offset != expected) {
            if (++misses > kMaxFetchMisses)
                return;
            // The wait varies with the random number: a remainder of 0 gives 50 ms, one of 9 gives
            // 500 ms. The request after it names the offset still needed, so the transfer resumes
            // there instead of starting again.
            sleepMs((nextRandom() % 10 + 1) * 50);
            std::fill(buffer.begin(), buffer.end(), 0);
            put16(&buffer[1], expected);
            if (setFeature(kTunnelPage, kFetchUsage, buffer.data(), length).failed())
                return;
            continue;
        }
        // The last chunk is cut to what the total still needs, which keeps the padding of the
        // report out of the descriptor.
        const size_t n = std::min<size_t>(static_cast<uint16_t>(total - expected), chunk);
        collected.insert(collected.end(), buffer.begin() + 5, buffer.begin() + 5 + n);
        expected = static_cast<uint16_t>(expected + n);
        if (expected >= total)
            break;
        misses = 0;
    }
    std::vector<MainItem> tree;
    reportdescriptor::parse(tree, collected);
    // Only the first top-level item is kept; later lookups search that tree alone.
    if (!tree.empty())
        descriptor_ = std::move(tree.front());
}

// ---- USB reports ----------------------------------------------------------------------------

CERR CHIDMonitor::getDetail(uint16_t page, uint16_t usage, hid::Detail* out) const {
    CERR err(kMonitorGetDetail);
    if (!device_)
        return err;
    CERR detail = hid::getDetail(device_, page, usage, out);
    return detail.ok() ? err.set(kOk) : err.from(detail);
}

// One feature report each way, written to the HID command log with the data bytes (the report
// id left out).
CERR CHIDMonitor::transfer(FunctionId function, const char* label, FeatureTransfer send,
                           uint16_t page, uint16_t usage, uint8_t* buffer, uint16_t length) {
    CERR err(function);
    if (!device_)
        return err;
    // Taken before the transfer so the log shows when the command started. The entry itself is
    // written afterwards, because a read has its data and result only then.
    const std::string stamp = timeStamp();
    CERR result = send(device_, page, usage, buffer, length);
    // Guards the logging alone: without it a null buffer would be offset and a length of 0 would
    // wrap in the subtraction.
    if (buffer && length > 0)
        Logger::instance().logCmd(device_, label, stamp, page, usage, buffer + 1, length - 1u,
                                  result);
    return result.ok() ? err.set(kOk) : err.from(result);
}

CERR CHIDMonitor::setFeature(uint16_t page, uint16_t usage, uint8_t* buffer, uint16_t length) {
    return transfer(kMonitorSetFeature, "CHIDMonitor.setFeature", hid::setFeature, page, usage,
                    buffer, length);
}

CERR CHIDMonitor::getFeature(uint16_t page, uint16_t usage, uint8_t* buffer, uint16_t length) {
    return transfer(kMonitorGetFeature, "CHIDMonitor.getFeature", hid::getFeature, page, usage,
                    buffer, length);
}

bool CHIDMonitor::support(uint16_t page, uint16_t usage) const {
    bool found = false;
    // A missing device, a failed check and an absent report all give false; callers cannot tell
    // them apart.
    return device_ && hid::checkSupport(device_, page, usage, &found).ok() && found;
}

uint16_t CHIDMonitor::getVendorID() const {
    return device_ ? device_->vendorId : 255;
}
uint16_t CHIDMonitor::getProductID() const {
    return device_ ? device_->productId : 255;
}

void CHIDMonitor::getDevicePath(char* busDirName, char* deviceFileName) const {
    if (device_)
        hid::getDevicePath(device_, busDirName, deviceFileName);
}

// ---- the plain layer ------------------------------------------------------------------------

OxError CHIDMonitor::fixedDataRaw(uint16_t page, uint16_t usage, FixedData* out) const {
    // An absent report is still kOk, with notSupported set; kFailed means the lookup itself
    // failed. A null out turns the call into a mere test of that lookup.
    hid::Detail d;
    if (!getDetail(page, usage, &d).ok())
        return kFailed;
    if (!out)
        return kOk;
    out->notSupported = !d.found;
    out->haveReportId = out->haveMax = out->haveMin = out->haveSize = out->haveCount = true;
    out->reportId = d.reportId;
    out->logicalMax = d.logicalMax;
    out->logicalMin = d.logicalMin;
    out->reportSize = static_cast<int16_t>(d.reportSize);
    out->reportCount = static_cast<int16_t>(d.reportCount);
    // The length from the device counts the report id, so 65 becomes 64 data bytes. A report with
    // nothing after the id sets no length.
    out->haveLength = d.byteLength > 1;
    out->byteLength = d.byteLength > 1 ? d.byteLength - 1 : 0;
    return kOk;
}

// The buffer must hold the whole report, otherwise the read is refused before any transfer. Bytes
// of a longer buffer past the report are not written.
OxError CHIDMonitor::getArrayRaw(uint16_t page, uint16_t usage, void* buffer, uint64_t length) {
    hid::Detail d;
    if (!getDetail(page, usage, &d).ok() || !d.found || d.byteLength > kMaxReport)
        return kFailed;
    const uint64_t dataBytes = d.byteLength - 1;
    if (length < dataBytes || (!buffer && dataBytes > 0))
        return kFailed;
    std::vector<uint8_t> report(d.byteLength, 0);
    // Cleared first so that a failed transfer does not leave the count of an earlier read behind.
    tAnswered = 0;
    if (!getFeature(page, usage, report.data(), static_cast<uint16_t>(report.size())).ok())
        return kFailed;
    if (dataBytes > 0)
        std::memcpy(buffer, report.data() + 1, dataBytes);
    // The report id is the first byte received.
    const int received = hid::lastFeatureBytes();
    // Of a 64-byte report, 33 bytes received means 32 data bytes. The minimum keeps the count from
    // exceeding what was copied out.
    tAnswered = std::min<uint64_t>(dataBytes, received > 1 ? static_cast<uint64_t>(received - 1) : 0);
    return kOk;
}

OxError CHIDMonitor::setArrayRaw(uint16_t page, uint16_t usage, const void* data, uint64_t length) {
    hid::Detail d;
    if (!getDetail(page, usage, &d).ok() || !d.found || d.byteLength > kMaxReport)
        return kFailed;
    // Data longer than the report would be cut off by the device or overrun it: refuse it.
    if (length > d.byteLength - 1 || (!data && length > 0))
        return kFailed;
    // Sized by the data, not by the report: shorter data goes out as a shorter transfer, with no
    // padding up to the full length. Byte 0 is kept for the report id.
    std::vector<uint8_t> report(length + 1, 0);
    if (length > 0)
        std::memcpy(report.data() + 1, data, length);
    return setFeature(page, usage, report.data(), static_cast<uint16_t>(report.size())).ok()
               ? kOk
               : kFailed;
}

// Takes up to eight data bytes, low byte first, and ignores the rest: bytes 0x34, 0x12 give
// 0x1234. The caller's value is changed only after the transfer has succeeded.
OxError CHIDMonitor::getValueRaw(uint16_t page, uint16_t usage, uint64_t* value) {
    hid::Detail d;
    if (!value || !getDetail(page, usage, &d).ok() || !d.found || d.byteLength <= 1 ||
        d.byteLength > kMaxReport)
        return kFailed;
    std::vector<uint8_t> report(d.byteLength, 0);
    if (!getFeature(page, usage, report.data(), static_cast<uint16_t>(report.size())).ok())
        return kFailed;
    *value = 0;
    for (size_t n = 0; n < 8 && n + 1 < report.size(); ++n)
        *value |= static_cast<uint64_t>(report[n + 1]) << (8 * n);
    return kOk;
}

OxError CHIDMonitor::setValueRaw(uint16_t page, uint16_t usage, const uint64_t* value) {
    hid::Detail d;
    if (!value || !getDetail(page, usage, &d).ok() || !d.found || d.byteLength <= 1 ||
        d.byteLength > kMaxReport)
        return kFailed;
    // Sends the full report with at most the low four bytes of the value; the remainder stays
    // zero. A report with two data bytes turns 0x12345 into 0x45, 0x23 and drops the top.
    std::vector<uint8_t> report(d.byteLength, 0);
    for (size_t n = 0; n < 4 && n + 1 < report.size(); ++n)
        report[n + 1] = static_cast<uint8_t>(*value >> (8 * n));
    return setFeature(page, usage, report.data(), static_cast<uint16_t>(report.size())).ok()
               ? kOk
               : kFailed;
}

// ---- the dispatching layer ------------------------------------------------------------------

OxError CHIDMonitor::fixedData(uint16_t page, uint16_t usage, FixedData* out) const {
    if (!reduced_)
        return fixedDataRaw(page, usage, out);
    // Special commands are plain reports of the tunnel page even on reduced models, so their facts
    // come from the USB descriptor and not from descriptor_.
    if (isSpecialCommand(page, usage)) {
        const Pair p = convertSpecialCommand(usage);
        return fixedDataRaw(p.page, p.usage, out);
    }
    // Input items are accepted here as a fallback, while tunnelGet, tunnelSet and checkResult
    // search feature items only. An item can therefore be described here and still be refused
    // there.
    const MainItem* node = findFeature(descriptor_, page, usage);
    if (!node)
        node = findInput(descriptor_, page, usage);
    if (!out)
        return kOk;
    out->notSupported = node == nullptr;
    if (!node)
        return kOk;
    // From here on only items present in the descriptor are copied; a missing one leaves its have
    // flag and field as the caller passed them.
    if (auto id = node->findItem(0x84))
        out->reportId = static_cast<uint8_t>(id->data()), out->haveReportId = true;
    if (auto max = node->findItem(0x24))
        out->logicalMax = max->data(), out->haveMax = true;
    if (auto min = node->findItem(0x14))
        out->logicalMin = min->data(), out->haveMin = true;
    const auto size = node->findItem(0x74);
    const auto count = node->findItem(0x94);
    if (size)
        out->reportSize = static_cast<int16_t>(size->data()), out->haveSize = true;
    if (count)
        out->reportCount = static_cast<int16_t>(count->data()), out->haveCount = true;
    if (size && count) {
        out->byteLength = reportBytes(*node);
        out->haveLength = true;
    }
    return kOk;
}

OxError CHIDMonitor::getArray(uint16_t page, uint16_t usage, void* buffer, uint64_t length) {
    return reduced_ ? tunnelGet(true, page, usage, buffer, length)
                    : getArrayRaw(page, usage, buffer, length);
}

OxError CHIDMonitor::setArray(uint16_t page, uint16_t usage, const void* data, uint64_t length) {
    return reduced_ ? tunnelSet(true, page, usage, data, length)
                    : setArrayRaw(page, usage, data, length);
}

OxError CHIDMonitor::getValue(uint16_t page, uint16_t usage, uint64_t* value) {
    if (!reduced_)
        return getValueRaw(page, usage, value);
    if (!value)
        return kFailed;
    // The tunnel fills all eight bytes of the value, with zeros where the answer has none; the
    // mask then keeps 32 bits. The plain path instead returns up to 64 bits.
    const OxError rc = tunnelGet(false, page, usage, value, sizeof *value);
    if (rc == kOk)
        *value &= 0xFFFFFFFFu;
    return rc;
}

OxError CHIDMonitor::setValue(uint16_t page, uint16_t usage, uint64_t value) {
    if (!reduced_)
        return setValueRaw(page, usage, &value);
    // Four value bytes travel in an eight-byte field whose upper half is zero. The tunnel report
    // must have room for all eight after its header, or tunnelSet refuses the command.
    uint8_t bytes[8] = {};
    for (size_t n = 0; n < 4; ++n)
        bytes[n] = static_cast<uint8_t>(value >> (8 * n));
    return tunnelSet(false, page, usage, bytes, sizeof bytes);
}

// Reports how the last command ended, provided the device's result report names the same command;
// otherwise the answer is OX_WARN_MISMATCH. Reduced models identify the command by page and usage,
// others by report id. Without a result report the answer is OX_RESULT_NO_RESULT.
OxError CHIDMonitor::checkResult(uint16_t page, uint16_t usage) {
    if (reduced_) {
        if (isSpecialCommand(page, usage))
            return OX_RESULT_NO_RESULT;
        FixedData facts;
        if (fixedDataRaw(kTunnelPage, kResultUsage, &facts) != kOk)
            return kFailed;
        if (facts.notSupported)
            return OX_RESULT_NO_RESULT;
        if (!findFeature(descriptor_, page, usage))
            return OX_WARN_MISMATCH;
        // Page in bytes 0 and 1, usage in 2 and 3, status in byte 6; bytes 4 and 5 are not looked
        // at. getArrayRaw refuses a result report with more than seven data bytes.
        uint8_t result[7] = {};
        if (getArrayRaw(kTunnelPage, kResultUsage, result, sizeof result) != kOk)
            return kFailed;
        if (get16(result) != page || get16(result + 2) != usage)
            return OX_WARN_MISMATCH;
        switch (result[6]) {
            case 0:
                return kOk;
            case 2:
            case 3:
                return OX_RESULT_PENDING;
            case 5:
                return OX_ERR_COMMAND;
            case 0xFF:
                return OX_ERR_BUSY;
            default:
                return kFailed;
        }
    }
    FixedData facts;
    if (fixedDataRaw(0xFF01, 0xC0, &facts) != kOk)
        return kFailed;
    if (facts.notSupported)
        return OX_RESULT_NO_RESULT;
    FixedData pair;
    if (fixedDataRaw(page, usage, &pair) != kOk)
        return kFailed;
    if (pair.notSupported)
        return OX_WARN_MISMATCH;
    uint64_t value = 0;
    if (getValueRaw(0xFF01, 0xC0, &value) != kOk)
        return kFailed;
    // The low byte is the report id of the command and everything above it the status: 0x0205
    // means report 5 with status 2, which is pending.
    if ((value & 0xFF) != pair.reportId)
        return OX_WARN_MISMATCH;
    switch (value >> 8) {
        case 0:
            return kOk;
        case 2:
        case 3:
            return OX_RESULT_PENDING;
        case 0xFF:
            return OX_ERR_BUSY;
        default:
            return kFailed;
    }
}

// ---- the tunnel -----------------------------------------------------------------------------

uint64_t CHIDMonitor::tunnelDataLength(uint16_t usage) const {
    // Returns 0 both for a failed lookup and for an absent report, and the callers treat 0 as a
    // refusal.
    FixedData facts;
    if (fixedDataRaw(kTunnelPage, usage, &facts) != kOk || facts.notSupported)
        return 0;
    return facts.byteLength;
}

// Exclusive mode is on while someone holds the monitor lock; a lock held by another PIN
// refuses the command before anything is sent.
OxError CHIDMonitor::exclusiveCheck(bool& exclusive) {
    exclusive = isExclusiveMode();
    if (!exclusive)
        return kOk;
    uint16_t owner = 0;
    if (criticalSectionId(&owner) == kOk && owner != pin())
        return OX_ERR_LOCK_HELD;
    return kOk;
}

// Sends one request and does not read back: kOk means the transfer went through, and checkResult
// is the way to learn what the monitor made of it. Special commands bypass the lock check and the
// header.
OxError CHIDMonitor::tunnelSet(bool array, uint16_t page, uint16_t usage, const void* data,
                               uint64_t length) {
    if (isSpecialCommand(page, usage)) {
        const Pair p = convertSpecialCommand(usage);
        if (array)
            return setArrayRaw(p.page, p.usage, data, length);
        uint32_t low = 0;
        if (data)
            std::memcpy(&low, data, std::min<uint64_t>(length, sizeof low));
        const uint64_t value = low;
        return setValueRaw(p.page, p.usage, &value);
    }
    const MainItem* node = findFeature(descriptor_, page, usage);
    if (!node)
        return kFailed;
    const bool wide = array && reportBytes(*node) > kLongFormThreshold;
    bool exclusive = false;
    if (const OxError rc = exclusiveCheck(exclusive))
        return rc;
    // The tunnel usage depends on lock state and size: 2 or 4 without a lock, 11 or 13 with one,
    // the second of each pair being the long form. Single values always use the short form.
    const uint16_t tunnel = exclusive ? (wide ? 13 : 11) : (wide ? 4 : 2);
    const uint64_t size = tunnelDataLength(tunnel);
    if (size == 0 || size > kMaxReport)
        return kFailed;
    std::vector<uint8_t> payload(size);
    // A payload without room for the data would send the header alone: refuse it.
    if (!buildPayload(payload, exclusive, pin(), page, usage, data, length))
        return kFailed;
    return setArrayRaw(kTunnelPage, tunnel, payload.data(), payload.size());
}

// Writes a request holding only the header, then reads the same tunnel report until the answer
// repeats page, usage and PIN. A failed transfer ends the call at once; only a wrong echo is
// retried.
OxError CHIDMonitor::tunnelGet(bool array, uint16_t page, uint16_t usage, void* data,
                               uint64_t length) {
    if (isSpecialCommand(page, usage)) {
        const Pair p = convertSpecialCommand(usage);
        if (array)
            return getArrayRaw(p.page, p.usage, data, length);
        uint64_t value = 0;
        const OxError rc = getValueRaw(p.page, p.usage, &value);
        if (rc == kOk && data)
            *static_cast<uint64_t*>(data) = value & 0xFFFFFFFFu;
        return rc;
    }
    const MainItem* node = findFeature(descriptor_, page, usage);
    if (!node)
        return kFailed;
    const bool wide = array && reportBytes(*node) > kLongFormThreshold;
    bool exclusive = false;
    if (const OxError rc = exclusiveCheck(exclusive))
        return rc;
    const uint16_t tunnel = exclusive ? (wide ? 14 : 12) : (wide ? 5 : 3);
    const uint64_t size = tunnelDataLength(tunnel);
    if (size == 0 || size > kMaxReport)
        return kFailed;
    const size_t base = exclusive ? kOwnerBytes : 0;
    // Guarantees room for the complete header, which is why the result of buildPayload in the loop
    // needs no check, and keeps the later subtractions from wrapping.
    if (size < base + kHeaderBytes || (!data && length > 0))
        return kFailed;
    std::vector<uint8_t> buffer(size);
    // Read once, so request and comparison use the same PIN even if specificPINCode changes during
    // the retries.
    const uint16_t myPin = pin();
    for (int attempt = 0; attempt < kTunnelAttempts; ++attempt) {
        // Rebuilt on every round because the read overwrites the request with the answer.
        buildPayload(buffer, exclusive, myPin, page, usage, nullptr, 0);
        if (setArrayRaw(kTunnelPage, tunnel, buffer.data(), buffer.size()) != kOk)
            return kFailed;
        if (getArrayRaw(kTunnelPage, tunnel, buffer.data(), buffer.size()) != kOk)
            return kFailed;
        const uint8_t* answer = buffer.data() + base;
        if (get16(answer) == page && get16(answer + 2) == usage && get16(answer + 4) == myPin) {
            // What came after the tunnel's own header is what the monitor answered.
            const uint64_t tunnelBytes = tAnswered;
            // With the lock held and 64 tunnel bytes received, 64 - 2 - 6 = 56 belong to the
            // answer; a caller asking for 32 gets a count of 32.
            tAnswered = std::min<uint64_t>(length, tunnelBytes > base + kHeaderBytes ? tunnelBytes - base - kHeaderBytes : 0);
            // The caller's buffer is always filled to its full length: what the tunnel report
            // cannot supply arrives as zeros, not as old content.
            std::vector<uint8_t> out(length, 0);
            const size_t available = size - base - kHeaderBytes;
            std::memcpy(out.data(), answer + kHeaderBytes, std::min<uint64_t>(available, length));
            if (length > 0)
                std::memcpy(data, out.data(), length);
            return kOk;
        }
        if (neverRetried(page, usage))
            return OX_ERR_TUNNEL_ECHO;
        sleepMs(kTunnelRetryMs);
    }
    return OX_ERR_TUNNEL_ECHO;
}

// ---- the monitor lock -----------------------------------------------------------------------

uint16_t CHIDMonitor::pin() const {
    // Loaded once so that the test and the returned value cannot come from two different
    // overrides.
    const uint16_t override = specificPINCode.load();
    return override ? override : pin_;
}

// The lock report holds the owner's PIN, or 0 when free. On failure owner is left alone.
OxError CHIDMonitor::criticalSectionId(uint16_t* owner) {
    uint64_t value = 0;
    const OxError rc = getValueRaw(kTunnelPage, kLockUsage, &value);
    if (rc == kOk && owner)
        *owner = static_cast<uint16_t>(value);
    return rc;
}

bool CHIDMonitor::isExclusiveMode() {
    uint16_t owner = 0;
    // A device without the lock report, or one whose lock cannot be read, counts as not exclusive.
    return support(kTunnelPage, kLockUsage) && criticalSectionId(&owner) == kOk && owner != 0;
}

OxError CHIDMonitor::enterCriticalSection() {
    if (!support(kTunnelPage, kLockUsage))
        return OX_ERR_NOT_SUPPORTED;
    uint16_t owner = 0;
    if (const OxError rc = criticalSectionId(&owner))
        return rc;
    const uint16_t myPin = pin();
    // Entering again with the PIN that already owns the lock succeeds. Nothing is counted, so a
    // single exit releases it however often it was entered.
    if (owner != 0 && owner != myPin)
        return OX_ERR_LOCK_NOT_OBTAINED;
    const uint64_t value = myPin;
    if (const OxError rc = setValueRaw(kTunnelPage, kLockUsage, &value))
        return rc;
    // Reading the lock back shows whether another PIN was written in the meantime; the successful
    // write alone does not prove ownership.
    if (const OxError rc = criticalSectionId(&owner))
        return rc;
    return owner == myPin ? kOk : OX_ERR_LOCK_NOT_OBTAINED;
}

OxError CHIDMonitor::exitCriticalSection() {
    if (!support(kTunnelPage, kLockUsage))
        return OX_ERR_NOT_SUPPORTED;
    uint16_t owner = 0;
    if (const OxError rc = criticalSectionId(&owner))
        return rc;
    const uint16_t myPin = pin();
    // Leaving a lock that is already free is a success, and one owned by another PIN is never
    // cleared.
    if (owner != myPin)
        return owner != 0 ? OX_ERR_LOCK_HELD : kOk;
    const uint64_t zero = 0;
    return setValueRaw(kTunnelPage, kLockUsage, &zero);
}

}  // namespace panelio
