// The simulated monitor: items by usage, the result register, PIN and lock, and the tunnel of
// the reduced descriptor model.
#include <cerrno>
#include <stdexcept>

#include "descriptor.h"
#include "usbsim/usbsim.h"

namespace usbsim {

namespace {

constexpr uint16_t kTunnelPage = 0xFF30;
constexpr uint16_t kFetch = 1, kPinUsage = 6, kResultUsage = 7, kSpecial35 = 8, kSpecialCE = 9,
                   kLockUsage = 10;
constexpr uint16_t kResultPage = 0xFF01, kResultRegister = 0xC0;
constexpr uint16_t kMonitorPage = 0x80;
constexpr size_t kHeader = 6;  // page, usage and PIN of a tunnel payload

// A payload too short for both bytes reads as 0 instead of running past the end, so a truncated
// tunnel write names page 0 and usage 0. Low byte first: {0x34, 0x12} gives 0x1234 at 0, and 0 at
// 1.
uint16_t le16(const Bytes& b, size_t at) {
    return at + 1 < b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}

// Writes both bytes or neither: a field that does not fit is dropped and the buffer never grows.
void put16(Bytes& b, size_t at, uint16_t v) {
    if (at + 1 < b.size()) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
}

bool isTunnelWrite(uint16_t usage) {
    return usage == 2 || usage == 4 || usage == 11 || usage == 13;
}
bool isTunnelRead(uint16_t usage) {
    return usage == 3 || usage == 5 || usage == 12 || usage == 14;
}
// Exclusive forms carry the two-byte lock owner ahead of the page, which moves every later field
// by 2.
bool isExclusive(uint16_t usage) {
    return usage >= 11 && usage <= 14;
}

}  // namespace

// Report ids are handed out in the order of these calls, so moving a line renumbers the reports
// after it. On a plain monitor the items added later draw from the same sequence.
MonitorModel::MonitorModel(Model model, TunnelLengths tunnel) : model_(model), tunnel_(tunnel) {
    if (model_ == Model::Plain) {
        addUsbReport(kResultPage, kResultRegister, 2);
        return;
    }
    addUsbReport(kTunnelPage, kFetch, tunnel_.fetch);
    addUsbReport(kTunnelPage, 2, tunnel_.shortForm);
    addUsbReport(kTunnelPage, 3, tunnel_.shortForm);
    addUsbReport(kTunnelPage, 4, tunnel_.longForm);
    addUsbReport(kTunnelPage, 5, tunnel_.longForm);
    addUsbReport(kTunnelPage, kResultUsage, 7);
    // The two extra bytes hold the lock owner, so an exclusive form carries as much item data as
    // its ordinary counterpart.
    addUsbReport(kTunnelPage, 11, tunnel_.shortForm + 2);
    addUsbReport(kTunnelPage, 12, tunnel_.shortForm + 2);
    addUsbReport(kTunnelPage, 13, tunnel_.longForm + 2);
    addUsbReport(kTunnelPage, 14, tunnel_.longForm + 2);
    // The special commands stand for their items and take their length (0: looked up).
    addUsbReport(kTunnelPage, kSpecial35, 0);
    addUsbReport(kTunnelPage, kSpecialCE, 0);
    offerPinAndLock();
}

MonitorModel::~MonitorModel() = default;

// The flag keeps a repeated call from adding a second pair of reports. The constructor reaches
// this for the reduced model alone; a plain monitor has the pair only after a separate call.
void MonitorModel::offerPinAndLock() {
    if (pinAndLock_)
        return;
    pinAndLock_ = true;
    addUsbReport(kTunnelPage, kPinUsage, 2);
    addUsbReport(kTunnelPage, kLockUsage, 2);
}

uint8_t MonitorModel::nextReportId() {
    // A report id is one byte on USB: a plain monitor cannot offer more than 255 reports.
    if (lastReportId_ == 0xFF)
        throw std::length_error("usbsim: more than 255 USB reports on a plain monitor");
    return ++lastReportId_;
}

// Items of the reduced model travel through the tunnel by usage; their report ids appear only
// in the tunnelled descriptor and address nothing, so they repeat after 255 and the number of
// items is not limited.
uint8_t MonitorModel::nextItemReportId() {
    if (model_ == Model::Plain)
        return nextReportId();
    // Steps 254 to 255 and 255 to 1. It never yields 0, which addItem takes to mean that no id was
    // chosen.
    lastTunnelReportId_ = static_cast<uint8_t>(lastTunnelReportId_ % 0xFF + 1);
    return lastTunnelReportId_;
}

void MonitorModel::addUsbReport(uint16_t page, uint16_t usage, size_t length) {
    usbReports_.push_back({page, usage, nextReportId(), length});
}

// A nonzero report id is kept as given, without a check for duplicates. An item already stored
// under the same page and usage is replaced, value included.
Item& MonitorModel::addItem(Item item) {
    if (item.reportId == 0)
        item.reportId = nextItemReportId();
    item.value.resize(item.dataLength(), 0);
    Item& stored = items_[{item.page, item.usage}];
    stored = std::move(item);
    return stored;
}

Item* MonitorModel::item(uint16_t page, uint16_t usage) {
    auto it = items_.find({page, usage});
    return it == items_.end() ? nullptr : &it->second;
}

const Item* MonitorModel::item(uint16_t page, uint16_t usage) const {
    auto it = items_.find({page, usage});
    return it == items_.end() ? nullptr : &it->second;
}

void MonitorModel::setHandler(uint16_t page, uint16_t usage, ItemHandler handler) {
    handlers_[{page, usage}] = std::move(handler);
}

Bytes MonitorModel::value(uint16_t page, uint16_t usage) const {
    const Item* i = item(page, usage);
    return i ? i->value : Bytes{};
}

// Unlike value(), which answers an unknown item with empty bytes, this throws. Padding or cutting
// keeps the stored value exactly dataLength() bytes long.
void MonitorModel::setValue(uint16_t page, uint16_t usage, Bytes value) {
    Item* i = item(page, usage);
    if (!i)
        throw std::invalid_argument("usbsim: no such item");
    value.resize(i->dataLength(), 0);
    i->value = std::move(value);
}

// Little-endian over at most the first eight bytes: {0x23, 0x01} gives 0x0123. A missing item
// gives 0, the same as a stored zero.
uint64_t MonitorModel::intValue(uint16_t page, uint16_t usage) const {
    const Bytes v = value(page, usage);
    uint64_t result = 0;
    for (size_t n = 0; n < v.size() && n < 8; ++n)
        result |= static_cast<uint64_t>(v[n]) << (8 * n);
    return result;
}

// Hands over all eight bytes and lets setValue cut them to the item's length, so high bytes that
// do not fit are lost: 0x12345 in a two-byte item becomes 0x2345.
void MonitorModel::setIntValue(uint16_t page, uint16_t usage, uint64_t value) {
    Bytes bytes(8);
    for (size_t n = 0; n < 8; ++n)
        bytes[n] = static_cast<uint8_t>(value >> (8 * n));
    setValue(page, usage, std::move(bytes));
}

void MonitorModel::setIdentity(const std::string& serial, const std::string& productName) {
    Item identity;
    identity.page = 0xFF00;
    identity.usage = 0x35;
    identity.count = 24;
    // An identity item that exists already is kept, so a second call changes the value but not the
    // report id.
    if (!item(identity.page, identity.usage))
        addItem(identity);
    // Bytes 0 to 7 hold the serial and 8 to 23 the product name. Shorter strings leave zeros
    // behind them and longer ones are cut, with no terminator.
    Bytes bytes(24, 0);
    for (size_t n = 0; n < 8 && n < serial.size(); ++n)
        bytes[n] = static_cast<uint8_t>(serial[n]);
    for (size_t n = 0; n < 16 && n < productName.size(); ++n)
        bytes[8 + n] = static_cast<uint8_t>(productName[n]);
    setValue(identity.page, identity.usage, bytes);
}

// The count is used up by writes in transferItem, not by reads: with times 2, two writes get the
// status and the third has its own again. A negative count never runs out.
void MonitorModel::forceStatus(uint8_t status, int times) {
    forcedStatus_ = status;
    forcedTimes_ = times;
}

// Shared by the forced status, busy, wrong echo and stale chunk counters: 0 is off, a positive
// count is good for that many uses, and a negative one stays on.
bool MonitorModel::consume(int& counter) {
    if (counter == 0)
        return false;
    if (counter > 0)
        --counter;
    return true;
}

// ---- descriptors ----------------------------------------------------------------------------

Bytes MonitorModel::usbReportDescriptor() const {
    DescriptorWriter w;
    w.beginApplication(model_ == Model::Plain ? kMonitorPage : kTunnelPage, 1);
    for (const UsbReport& r : usbReports_) {
        Item report;
        report.page = r.page;
        report.usage = r.usage;
        report.reportId = r.reportId;
        report.count = static_cast<uint16_t>(r.length);
        if (r.length == 0) {
            // The length comes from the item at the time of the call. While the item does not
            // exist its report is left out of the descriptor, though it keeps its id.
            const Item* target = item(0xFF00, r.usage == kSpecial35 ? 0x35 : 0xCE);
            if (!target)
                continue;
            report.count = static_cast<uint16_t>(target->usbLength());
        }
        w.report(report);
    }
    // Only a plain monitor shows its items on USB. Those of the reduced model are listed by
    // tunnelDescriptor, which the host reads in chunks through the fetch report.
    if (model_ == Model::Plain)
        for (const auto& entry : items_)
            w.report(entry.second);
    w.end();
    return w.bytes();
}

Bytes MonitorModel::tunnelDescriptor() const {
    if (hasTunnelOverride_)
        return tunnelOverride_;
    DescriptorWriter w;
    w.beginApplication(kMonitorPage, 1);
    for (const auto& entry : items_)
        w.report(entry.second);
    w.end();
    return w.bytes();
}

void MonitorModel::replaceTunnelDescriptor(Bytes descriptor) {
    tunnelOverride_ = std::move(descriptor);
    // A flag of its own lets an empty descriptor count as a replacement too.
    hasTunnelOverride_ = true;
}

const MonitorModel::UsbReport* MonitorModel::usbReport(uint8_t reportId) const {
    for (const UsbReport& r : usbReports_)
        if (r.reportId == reportId)
            return &r;
    return nullptr;
}

// Gives 0 for an unknown usage, and also for an item of the reduced model, which has no USB report
// to itself.
uint8_t MonitorModel::usbReportId(uint16_t page, uint16_t usage) const {
    for (const UsbReport& r : usbReports_)
        if (r.page == page && r.usage == usage)
            return r.reportId;
    if (model_ == Model::Plain)
        if (const Item* i = item(page, usage))
            return i->reportId;
    return 0;
}

// The pair {0, 0} means an unknown id; setReport and getReport turn it into -EPIPE.
std::pair<uint16_t, uint16_t> MonitorModel::usbUsage(uint8_t reportId) const {
    if (const UsbReport* r = usbReport(reportId))
        return {r->page, r->usage};
    if (model_ == Model::Plain)
        for (const auto& entry : items_)
            if (entry.second.reportId == reportId)
                return entry.first;
    return {0, 0};
}

// ---- items and the result register ----------------------------------------------------------

ItemTransfer MonitorModel::transferItem(Item& item, bool write, const Bytes& data) {
    // Direct reports, tunnel and special commands all reach an item through here. A transfer
    // handler takes over both directions; failing that, a write or read handler serves its own
    // direction, and without one the stored value is used. A write handler must store the value
    // itself, since nothing here does it after the call.
    ItemTransfer t;
    t.write = write;
    t.status = status::kDone;
    auto h = handlers_.find({item.page, item.usage});
    if (write)
        t.data = data;
    if (h != handlers_.end() && h->second.transfer) {
        h->second.transfer(*this, item, t);
    } else if (write) {
        if (h != handlers_.end() && h->second.write) {
            t.status = h->second.write(*this, item, data);
        } else {
            Bytes v(data.begin(), data.begin() + std::min(data.size(), item.dataLength()));
            v.resize(item.dataLength(), 0);
            item.value = std::move(v);
        }
    } else {
        t.data = (h != handlers_.end() && h->second.read) ? h->second.read(*this, item) : item.value;
    }
    // Returning here leaves the forced status count alone, so a failed write does not use one up.
    if (t.error != 0)
        return t;
    if (!write) {
        t.data.resize(item.dataLength(), 0);
        // The handler's length can only shorten the answer: for a four-byte item, 2 gives two
        // bytes, while 9 or a negative length gives all four.
        if (t.length >= 0 && static_cast<size_t>(t.length) < t.data.size())
            t.data.resize(static_cast<size_t>(t.length));
    }
    if (write && consume(forcedTimes_))
        t.status = forcedStatus_;
    return t;
}

void MonitorModel::recordResult(const Item& item, const ItemTransfer& t) {
    result_ = {true, item.page, item.usage, item.reportId, t.status};
    // Makes the register name the next command instead of the one just run: usage 0x10 with id 255
    // is recorded as 0x11 with id 1, as ids skip 0.
    if (t.otherCommand) {
        result_.usage = static_cast<uint16_t>(item.usage + 1);
        result_.reportId = static_cast<uint8_t>(item.reportId % 0xFF + 1);
    }
}

Bytes MonitorModel::resultRegister() {
    // Busy replaces the status only in this answer. The stored result stays, so it shows once the
    // count has run out.
    const uint8_t st = consume(busy_) ? status::kBusy : result_.status;
    if (model_ == Model::Plain)
        return {result_.reportId, st};
    // Page at 0, usage at 2 and status at 6; bytes 4 and 5 stay zero.
    Bytes r(7, 0);
    put16(r, 0, result_.page);
    put16(r, 2, result_.usage);
    r[6] = st;
    return r;
}

// ---- the tunnel -----------------------------------------------------------------------------

int MonitorModel::tunnelWrite(uint16_t usage, const Bytes& data) {
    const size_t base = isExclusive(usage) ? 2 : 0;
    const uint16_t owner = isExclusive(usage) ? le16(data, 0) : 0;
    const uint16_t page = le16(data, base), itemUsage = le16(data, base + 2);
    Item* target = item(page, itemUsage);
    // With no lock owner both forms pass and the owner field is ignored. Once locked, only an
    // exclusive form naming that owner passes.
    const bool allowed = lockOwner_ == 0 ? true : (isExclusive(usage) && owner == lockOwner_);
    if (!target || !allowed) {
        // A refusal is no USB error: the write returns 0 and the host learns of it from the result
        // register.
        result_ = {true, page, itemUsage, 0, status::kRefused};
        return 0;
    }
    // The data starts at byte 6, or at byte 8 in an exclusive form. The clamp turns a payload that
    // ends within the header into an empty write instead of an iterator past the end.
    const size_t start = std::min(data.size(), base + kHeader);
    const ItemTransfer t = transferItem(*target, true, Bytes(data.begin() + start, data.end()));
    if (t.error != 0)
        return -t.error;
    recordResult(*target, t);
    return 0;
}

// Only notes the request; item and lock are looked at when tunnelAnswer runs. There is one slot,
// so a second request replaces the first.
int MonitorModel::tunnelRead(uint16_t usage, const Bytes& data) {
    const size_t base = isExclusive(usage) ? 2 : 0;
    pending_.valid = true;
    pending_.usage = usage;
    pending_.owner = isExclusive(usage) ? le16(data, 0) : 0;
    pending_.page = le16(data, base);
    pending_.item = le16(data, base + 2);
    pending_.pin = le16(data, base + 4);
    return 0;
}

int MonitorModel::tunnelAnswer(uint16_t usage, Bytes& answer) {
    const size_t length = (usage == 3 || usage == 12) ? tunnel_.shortForm : tunnel_.longForm;
    const size_t base = isExclusive(usage) ? 2 : 0;
    answer.assign(length + base, 0);
    // An answer of zeros, with no result recorded, is what the host gets for a missing request,
    // another read usage, an unknown item or a lock held by someone else. The request stays in
    // place after an answer, so reading again runs the transfer again.
    if (!pending_.valid || pending_.usage != usage)
        return 0;
    const bool allowed =
        lockOwner_ == 0 ? true : (isExclusive(usage) && pending_.owner == lockOwner_);
    Item* target = item(pending_.page, pending_.item);
    if (!target || !allowed)
        return 0;
    const ItemTransfer t = transferItem(*target, false, {});
    if (t.error != 0)
        return -t.error;
    const bool mismatch = consume(echoMismatches_) || t.wrongEcho;
    const uint16_t echoUsage = mismatch ? pending_.item + 1 : pending_.item;
    // The owner must go in before the page: in an ordinary form base is 0 and the page overwrites
    // it.
    put16(answer, 0, pending_.owner);
    put16(answer, base, pending_.page);
    put16(answer, base + 2, echoUsage);
    put16(answer, base + 4, pending_.pin);
    for (size_t n = 0; n < t.data.size() && base + kHeader + n < answer.size(); ++n)
        answer[base + kHeader + n] = t.data[n];
    // A length set by the handler also shortens the report: one data byte in an exclusive form
    // leaves 2 + 6 + 1 = 9 bytes.
    if (t.length >= 0)
        answer.resize(std::min(answer.size(), base + kHeader + t.data.size()));
    recordResult(*target, t);
    return 0;
}

// ---- USB reports ----------------------------------------------------------------------------

int MonitorModel::setReport(uint8_t reportId, const Bytes& data) {
    const auto [page, usage] = usbUsage(reportId);
    if (page == 0 && usage == 0)
        return -EPIPE;
    if (page == kTunnelPage && model_ == Model::Reduced) {
        if (usage == kFetch)
            fetchOffset_ = le16(data, 0);
        if (isTunnelWrite(usage))
            return tunnelWrite(usage, data);
        if (isTunnelRead(usage))
            return tunnelRead(usage, data);
        if (usage == kSpecial35 || usage == kSpecialCE) {
            // The special commands leave no result to check.
            if (Item* target = item(0xFF00, usage == kSpecial35 ? 0x35 : 0xCE)) {
                const ItemTransfer t = transferItem(*target, true, data);
                if (t.error != 0)
                    return -t.error;
            }
        }
    }
    // Owner 0 means unlocked, so writing 0 opens the tunnel to both forms again. The data begins
    // with the payload, without the report id.
    if (page == kTunnelPage && usage == kLockUsage && pinAndLock_)
        lockOwner_ = le16(data, 0);
    if (page == kTunnelPage || (page == kResultPage && usage == kResultRegister))
        return 0;
    // Not null by now: USB reports were answered above, so usbUsage took this pair from a key of
    // items_. A new USB report on another page would break that.
    Item* target = item(page, usage);
    const ItemTransfer t = transferItem(*target, true, data);
    if (t.error != 0)
        return -t.error;
    recordResult(*target, t);
    return 0;
}

int MonitorModel::getReport(uint8_t reportId, Bytes& data) {
    const auto [page, usage] = usbUsage(reportId);
    if (page == 0 && usage == 0)
        return -EPIPE;
    data.clear();
    if ((page == kResultPage && usage == kResultRegister && model_ == Model::Plain) ||
        (page == kTunnelPage && usage == kResultUsage)) {
        data = resultRegister();
        return 0;
    }
    if (page == kTunnelPage) {
        if (usage == kPinUsage || usage == kLockUsage) {
            data.assign(2, 0);
            put16(data, 0, usage == kPinUsage ? pin_ : lockOwner_);
        } else if (usage == kFetch) {
            const Bytes descriptor = tunnelDescriptor();
            // Each chunk starts with its offset and the descriptor's total size, four bytes
            // together. A fetch length of 64 therefore moves 60 bytes at a time, with zeros after
            // the end.
            const size_t chunk = tunnel_.fetch > 4 ? tunnel_.fetch - 4 : 0;
            uint16_t offset = fetchOffset_;
            const bool stale = consume(staleChunks_);
            // A stale answer repeats the chunk before, with its old offset, and does not advance.
            // With 60-byte chunks and 120 due, the host sees 60 now and 120 at the next read. With
            // no earlier chunk the offset reads 0xFFFF.
            if (stale)
                offset = offset >= chunk ? static_cast<uint16_t>(offset - chunk) : 0xFFFF;
            data.assign(tunnel_.fetch, 0);
            put16(data, 0, offset);
            put16(data, 2, static_cast<uint16_t>(descriptor.size()));
            for (size_t n = 0; n < chunk && offset + n < descriptor.size(); ++n)
                data[4 + n] = descriptor[offset + n];
            if (!stale)
                fetchOffset_ = static_cast<uint16_t>(fetchOffset_ + chunk);
        } else if (isTunnelRead(usage)) {
            return tunnelAnswer(usage, data);
        } else if (usage == kSpecial35 || usage == kSpecialCE) {
            if (Item* target = item(0xFF00, usage == kSpecial35 ? 0x35 : 0xCE)) {
                const ItemTransfer t = transferItem(*target, false, {});
                if (t.error != 0)
                    return -t.error;
                data = t.data;
                // Pads to the length announced on USB unless the handler set one, which must reach
                // the host as a short report.
                if (t.length < 0)
                    data.resize(target->usbLength());
            }
        } else {
            // Write-only tunnel usages end here and read as zeros of their declared length.
            const UsbReport* r = usbReport(reportId);
            data.assign(r ? r->length : 0, 0);
        }
        return 0;
    }
    Item* target = item(page, usage);
    ItemTransfer t = transferItem(*target, false, {});
    if (t.error != 0)
        return -t.error;
    data = t.data;
    if (t.length < 0)
        data.resize(target->usbLength());
    // A plain report carries no echo of its own: a wrong echo shows in the result register.
    t.otherCommand = t.otherCommand || t.wrongEcho;
    recordResult(*target, t);
    return 0;
}

std::shared_ptr<MonitorModel> makeMonitor(MonitorModel::Model model, const std::string& serial,
                                          const std::string& productName, uint16_t pin) {
    auto monitor = std::make_shared<MonitorModel>(model);
    monitor->setIdentity(serial, productName);
    monitor->setPin(pin);
    return monitor;
}

}  // namespace usbsim
