/*
 * Opens USB HID interfaces through libusb, learns their reports and transfers feature reports.
 * makeHandle builds the device object, parse reads the descriptors into its features table, and
 * setFeature and getFeature take the report id from that table, so they refuse a pair until it has
 * been stored there. CloseDevice ends the object's life. A separate parser turns descriptor bytes
 * into a tree of main items, each carrying the global and local items in force, which the
 * hidmonitor functions search by page and usage.
 */
#include "hid.h"

#include <cstring>
#include <memory>

namespace hid {

using namespace panelio;

namespace {

constexpr int kTimeoutMs = 5000;
constexpr int kClaimAttempts = 3;

// Records one HID alternate setting of an opened device as its device object.
myDev_t* newDeviceObject(usb_dev_handle* handle, const struct usb_device* device, int number) {
    // The caller owns the object, which carries the open handle with it.
    auto* dev = new myDev_t;
    dev->handle = handle;
    dev->interfaceNumber = number;
    if (device->bus)
        std::memcpy(dev->busDirName, device->bus->dirname, kPathSize);
    std::memcpy(dev->deviceFileName, device->filename, kPathSize);
    // The copies take the full array size, so the last byte is forced to zero to end both strings
    // whatever the source held.
    dev->busDirName[kPathSize - 1] = dev->deviceFileName[kPathSize - 1] = '\0';
    dev->vendorId = device->descriptor.idVendor;
    dev->productId = device->descriptor.idProduct;
    return dev;
}

// Claims an interface, detaching the kernel driver after each failed claim.
// Returns false when the last claim and its detach both failed.
bool claim(usb_dev_handle* handle, int number) {
    bool detached = false;
    for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
        if (usb_claim_interface(handle, number) == 0)
            return true;
        // Only the latest detach counts. If the third claim fails but its detach works, the result
        // is true although no claim followed; OpenDevice claims again.
        detached = usb_detach_kernel_driver_np(handle, number) == 0;
    }
    return detached;
}

const repinf_t* lookup(const myDev_t* dev, uint16_t page, uint16_t usage) {
    // Uses find rather than indexing, so asking for an unknown pair adds nothing to the table. The
    // result points into the table and is not a copy.
    auto p = dev->features.find(page);
    if (p == dev->features.end())
        return nullptr;
    auto u = p->second.find(usage);
    return u == p->second.end() ? nullptr : &u->second;
}

// The checks and report id of a feature transfer; code 0 when the transfer may go.
CERR prepareTransfer(myDev_t* dev, const uint16_t& page, const uint16_t& usage,
                     const uint8_t* buffer, uint16_t length, int32_t function) {
    // The error carries the id of the transfer that asked, so a refusal names setFeature or
    // getFeature; a failure of checkSupport keeps its own id.
    CERR err(function);
    if (!dev)
        return err.set(kNoObject);
    // At least one byte is needed because the transfers write the report id into buffer[0].
    if (!buffer || length == 0)
        return err.set(kNoBuffer);
    bool found = false;
    CERR support = checkSupport(dev, page, usage, &found);
    if (support.failed())
        return err.from(support);
    // checkSupport reports an absent pair as success with found false; here it becomes an error
    // that stops the transfer.
    return err.set(found ? kOk : kNotInTable);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const repinf_t& r) {
    const auto flags = out.flags();
    out << std::hex << std::showbase << r.usagePage << " " << r.usage << " " << r.reportId << " "
        << std::dec << r.reportSize << " " << r.reportCount << " " << r.logicalMin << "〜"
        << r.logicalMax << " " << r.physicalMin << "〜" << r.physicalMax << " ";
    out.flags(flags);
    return out;
}

CERR makeHandle(myDev_t** out, struct usb_device* device) {
    // Goes through the alternate settings of all interfaces and configurations and makes an object
    // for those of the HID class. If there are several, the last one replaces the earlier objects,
    // while all of them share the one handle. Without a HID setting the code stays kIncomplete and
    // *out becomes null; on the earlier error returns *out is not written.
    CERR err(kMakeHandle);
    if (!out || !device)
        return err.set(kNoBuffer);
    usb_dev_handle* handle = usb_open(device);
    if (!handle)
        return err.set(kCannotOpen);
    std::unique_ptr<myDev_t> made;
    for (int c = 0; device->config && c < device->descriptor.bNumConfigurations; ++c) {
        const usb_config_descriptor& config = device->config[c];
        for (int i = 0; config.interface && i < config.bNumInterfaces; ++i) {
            const usb_interface& interface = config.interface[i];
            for (int a = 0; interface.altsetting && a < interface.num_altsetting; ++a) {
                const usb_interface_descriptor& alt = interface.altsetting[a];
                if (alt.bInterfaceClass != kHidClass)
                    continue;
                if (!claim(handle, alt.bInterfaceNumber)) {
                    // No object leaves the function on this path, so the handle is closed here; an
                    // object made for an earlier setting is freed by the unique_ptr.
                    usb_close(handle);
                    return err.set(kCannotClaim);
                }
                made.reset(newDeviceObject(handle, device, alt.bInterfaceNumber));
                err.set(kOk);
            }
        }
    }
    // Once an object exists it carries the handle, and CloseDevice closes it.
    if (!made)
        usb_close(handle);
    *out = made.release();
    return err;
}

CERR OpenDevice(myDev_t* dev) {
    CERR err(kOpenDevice);
    if (!dev)
        return err.set(kNoObject);
    usb_set_altinterface(dev->handle, dev->interfaceNumber);
    usb_claim_interface(dev->handle, dev->interfaceNumber);
    return err.set(kOk);
}

CERR CloseDevice(myDev_t* dev) {
    CERR err(kCloseDevice);
    if (!dev)
        return err.set(kNoObject);
    // The handle is read from the object, so closing comes before the delete. The caller's pointer
    // is dead afterwards.
    usb_close(dev->handle);
    delete dev;
    return err.set(kOk);
}

bool getDescriptor(usb_dev_handle* handle, int requestType, int request, int index,
                   uint8_t descriptorType, uint8_t* buffer, uint16_t length) {
    // Clearing first means that a short answer, which counts as success, leaves zeros in the rest.
    // The buffer must hold length bytes.
    std::memset(buffer, 0, length);
    // The descriptor type goes in the high byte of wValue, so 0x22 is sent as 0x2200; index is
    // sent as wIndex, which the callers here use for the interface number.
    const int rc = usb_control_msg(handle, requestType, request, descriptorType << 8, index,
                                   reinterpret_cast<char*>(buffer), length, kTimeoutMs);
    return rc >= 0 && rc <= length;
}

bool getHidDescriptor(usb_dev_handle* handle, int interfaceNumber, _hid_descriptor* out) {
    // Reads in two steps: the first two bytes give the descriptor's length, then a second request
    // fetches that many. Output fields are written only after both reads succeed.
    uint8_t head[2];
    if (!getDescriptor(handle, 0x81, USB_REQ_GET_DESCRIPTOR, interfaceNumber, kHid, head, 2))
        return false;
    // A class descriptor too short for its own fields cannot be read.
    const uint8_t length = head[0];
    // The last field ends at byte 8, so nine bytes are the least that can be decoded.
    if (length < kHidDescriptorSize)
        return false;
    std::vector<uint8_t> bytes(length + 1u, 0);
    if (!getDescriptor(handle, 0x81, USB_REQ_GET_DESCRIPTOR, interfaceNumber, kHid, bytes.data(),
                       length))
        return false;
    out->bLength = bytes[0];
    out->bDescriptorType = bytes[1];
    // Two-byte fields arrive low byte first: 11 01 is 0x0111.
    out->bcdHID = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    out->bCountryCode = bytes[4];
    out->bNumDescriptors = bytes[5];
    out->bClassDescriptorType = bytes[6];
    out->wDescriptorLength = static_cast<uint16_t>(bytes[7] | bytes[8] << 8);
    return true;
}

bool getReportDescriptor(usb_dev_handle* handle, int interfaceNumber, uint8_t* buffer,
                         uint16_t length) {
    return getDescriptor(handle, 0x81, USB_REQ_GET_DESCRIPTOR, interfaceNumber, kReport, buffer,
                         length);
}

CERR getVendorProduct(const myDev_t* dev, uint16_t* vendor, uint16_t* product) {
    CERR err(kGetVendorProduct);
    if (!dev)
        return err.set(kFailed);
    // Either output may be null if the caller wants just the other.
    if (vendor)
        *vendor = dev->vendorId;
    if (product)
        *product = dev->productId;
    return err.set(kOk);
}

CERR getDevicePath(const myDev_t* dev, char* busDirName, char* deviceFileName) {
    CERR err(kGetDevicePath);
    if (!dev)
        return err.set(kFailed);
    if (!busDirName || !deviceFileName)
        return err.set(kNoBuffer);
    // Both buffers must have room for kPathSize bytes, as the whole arrays are copied.
    std::memcpy(busDirName, dev->busDirName, kPathSize);
    std::memcpy(deviceFileName, dev->deviceFileName, kPathSize);
    return err.set(kOk);
}

CERR checkSupport(const myDev_t* dev, const uint16_t& page, const uint16_t& usage, bool* found) {
    CERR err(kCheckSupport);
    if (!dev)
        return err.set(kNoObject);
    // An absent pair is no error: the code is kOk and the answer is in *found.
    if (!found)
        return err.set(kNoBuffer);
    *found = lookup(dev, page, usage) != nullptr;
    return err.set(kOk);
}

CERR setFeature(myDev_t* dev, const uint16_t& page, const uint16_t& usage, uint8_t* buffer,
                uint16_t length) {
    CERR err = prepareTransfer(dev, page, usage, buffer, length, kHidSetFeature);
    if (!err.ok())
        return err;
    // The first byte is overwritten with the report id, so the caller's data start at buffer[1]
    // and length counts the id too. The lookup cannot be null, since prepareTransfer has just
    // found the pair.
    buffer[0] = static_cast<uint8_t>(lookup(dev, page, usage)->reportId);
    // SET_REPORT to the interface; the 3 in the high byte of wValue means a feature report, so id
    // 5 is sent as 0x0305.
    const int rc = usb_control_msg(dev->handle, 0x21, 9, 0x0300 | buffer[0], dev->interfaceNumber,
                                   reinterpret_cast<char*>(buffer), length, kTimeoutMs);
    return err.set(rc < 0 ? kTransferFailed : kOk);
}

namespace {
// One count per thread, so a transfer on another thread does not change what the caller reads
// after its own getFeature.
thread_local int tLastFeatureBytes = 0;
}  // namespace

int lastFeatureBytes() {
    return tLastFeatureBytes;
}

CERR getFeature(myDev_t* dev, const uint16_t& page, const uint16_t& usage, uint8_t* buffer,
                uint16_t length) {
    // Reset before the checks, so a refused transfer leaves 0 and not the count of an earlier one.
    tLastFeatureBytes = 0;
    CERR err = prepareTransfer(dev, page, usage, buffer, length, kHidGetFeature);
    if (!err.ok())
        return err;
    // Bytes the device does not send read as zero.
    std::memset(buffer, 0, length);
    buffer[0] = static_cast<uint8_t>(lookup(dev, page, usage)->reportId);
    const int rc = usb_control_msg(dev->handle, 0xA1, 1, 0x0300 | buffer[0], dev->interfaceNumber,
                                   reinterpret_cast<char*>(buffer), length, kTimeoutMs);
    tLastFeatureBytes = rc < 0 ? 0 : rc;
    return err.set(rc < 0 ? kTransferFailed : kOk);
}

// ---- the table parser -----------------------------------------------------------------------

CERR parse(myDev_t* dev) {
    // The HID descriptor gives the length of the report descriptor, which is then fetched and
    // passed to parseReport.
    CERR err(kParse);
    if (!dev)
        return err.set(kNoObject);
    _hid_descriptor hidDescriptor;
    if (!getHidDescriptor(dev->handle, dev->interfaceNumber, &hidDescriptor))
        return err.set(kNoDescriptor);
    if (hidDescriptor.bDescriptorType != kHid)
        return err.set(kNotHidDescriptor);
    // The code is still kIncomplete here: the first class descriptor is no report descriptor, so
    // its length cannot be used.
    if (hidDescriptor.bClassDescriptorType != kReport)
        return err;
    const uint16_t length = hidDescriptor.wDescriptorLength;
    // The extra byte keeps the vector from being empty when the length is 0.
    std::vector<uint8_t> bytes(length + 1u, 0);
    if (!getReportDescriptor(dev->handle, dev->interfaceNumber, bytes.data(), length))
        return err.set(kNoDescriptor);
    CERR report = parseReport(dev, bytes.data(), length);
    return report.ok() ? err.set(kOk) : err.from(report);
}

CERR parseReport(myDev_t* dev, const uint8_t* bytes, size_t length) {
    CERR err(kParseReport);
    if (!dev)
        return err.set(kNoObject);
    // Holds the item state per collection level. The bottom record is there from the start and is
    // not popped, so back() is valid throughout.
    std::vector<repinf_t> stack(1);
    size_t pos = 0;
    while (bytes && pos < length) {
        const uint8_t prefix = bytes[pos];
        const size_t size = static_cast<size_t>(reportdescriptor::Item::size(prefix));
        // An item whose data would run past the end stops the walk; records stored so far stay and
        // the result is still kOk.
        if (length - pos - 1 < size)
            break;
        uint32_t value = 0;
        // Data are joined low byte first without sign extension: 2C 01 gives 300, and a single FF
        // gives 255, not -1.
        for (size_t n = 0; n < size; ++n)
            value |= static_cast<uint32_t>(bytes[pos + 1 + n]) << (8 * n);
        pos += 1 + size;
        repinf_t& current = stack.back();
        const uint16_t low = static_cast<uint16_t>(value);
        // The low two bits hold the data size, so masking them brings 0x05 and 0x06 to the same
        // usage page case.
        switch (prefix & 0xFC) {
            case 0x04:
                current.usagePage = low;
                break;
            case 0x08:
                // A later usage replaces the one before, so a main item after several usages is
                // stored under the last.
                current.usage = low;
                break;
            case 0x84:
                current.reportId = low;
                break;
            case 0x74:
                current.reportSize = low;
                break;
            case 0x94:
                current.reportCount = low;
                break;
            case 0x14:
                current.logicalMin = value;
                break;
            case 0x24:
                current.logicalMax = value;
                break;
            case 0x34:
                current.physicalMin = value;
                break;
            case 0x44:
                current.physicalMax = value;
                break;
            case 0x80:
            case 0x90:
            case 0xB0:
                current.kind = prefix & 0xFC;
                storeReport(dev, current);
                break;
            case 0xA0:
                // The collection works on a copy of the state, and its end drops that copy, so
                // settings made inside do not reach the items after it.
                stack.push_back(current);
                break;
            case 0xC0:
                // Surplus end items are ignored rather than emptying the stack.
                if (stack.size() > 1)
                    stack.pop_back();
                break;
            default:
                break;
        }
    }
    return err.set(kOk);
}

CERR storeReport(myDev_t* dev, const repinf_t& record) {
    CERR err(kParseReport);
    if (!dev)
        return err.set(kNoObject);
    // Indexing creates the page's entry if it is new; the check at the end removes it again when
    // nothing was stored.
    auto& byUsage = dev->features[record.usagePage];
    // A feature record is kept only if the pair is still free, while an input or output record
    // replaces whatever is there.
    if (record.kind == 0xB0) {
        byUsage.emplace(record.usage, record);
    } else if (record.kind == 0x80 || record.kind == 0x90) {
        byUsage[record.usage] = record;
    }
    if (byUsage.empty())
        dev->features.erase(record.usagePage);
    return err.set(kOk);
}

CERR getDetail(const myDev_t* dev, uint16_t page, uint16_t usage, Detail* out) {
    CERR err(kHidGetDetail);
    if (!dev)
        return err.set(kNoObject);
    Detail detail;
    if (const repinf_t* r = lookup(dev, page, usage)) {
        detail.found = true;
        detail.logicalMin = r->logicalMin;
        detail.logicalMax = r->logicalMax;
        detail.reportSize = r->reportSize;
        detail.reportCount = r->reportCount;
        // Bits are rounded up to whole bytes, plus one for the report id: 8 bits times 2 gives 3,
        // and 1 bit times 3 gives 2. The 64-bit product cannot overflow before the rounding.
        detail.byteLength = (static_cast<uint64_t>(r->reportSize) * r->reportCount + 7) / 8 + 1;
        detail.reportId = static_cast<uint8_t>(r->reportId);
    }
    if (out)
        *out = detail;
    // An unknown pair also ends in kOk; callers tell the cases apart by detail.found.
    return err.set(kOk);
}

}  // namespace hid

// ---- the tree parser ------------------------------------------------------------------------

namespace reportdescriptor {

namespace {

// Deeper nesting than any real descriptor has is taken as malformed and ends the parse, so
// that the tree (copied and destroyed recursively) stays shallow.
constexpr size_t kMaxDepth = 32;

bool isGlobal(uint8_t tag) {
    // The upper bound leaves out 0xA4 and 0xB4, the push and pop items, which the tree parser then
    // passes over.
    return (tag & 0x0C) == 0x04 && tag <= 0x94;
}
bool isLocal(uint8_t tag) {
    // Tag 0x68 is not listed, so an item with it is skipped.
    switch (tag) {
        case 0x08:
        case 0x18:
        case 0x28:
        case 0x38:
        case 0x48:
        case 0x58:
        case 0x78:
        case 0x88:
        case 0x98:
        case 0xA8:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<Item> MainItem::findItem(uint8_t tag) const {
    // The first match wins, and the mask lets callers pass a prefix with its size bits. The
    // overload with a value can find one usage among several.
    for (const Item& i : items_)
        if (i.tag() == (tag & 0xFC))
            return i;
    return std::nullopt;
}

std::optional<Item> MainItem::findItem(uint8_t tag, int32_t value) const {
    for (const Item& i : items_)
        if (i.tag() == (tag & 0xFC) && i.data() == value)
            return i;
    return std::nullopt;
}

void parse(std::vector<MainItem>& out, const std::vector<uint8_t>& d) {
    // Globals are keyed by tag, so a new value replaces the old and stays in force for later
    // nodes; locals pile up for the next main item only. A collection still open when the bytes
    // end is not added to the output.
    std::map<uint8_t, Item> globals;
    std::vector<Item> locals;
    std::vector<MainItem> open;
    size_t pos = 0;
    while (pos < d.size()) {
        const uint8_t prefix = d[pos];
        const size_t size = static_cast<size_t>(Item::size(prefix));
        if (d.size() - pos - 1 < size)
            break;
        int32_t data = 0;
        if (size == 1)
            data = d[pos + 1];
        // Two-byte data are sign-extended, so page 0xFF01 is kept as -255, whereas one-byte data
        // stay positive. Searches must convert their values the same way.
        if (size == 2)
            data = static_cast<int16_t>(d[pos + 1] | d[pos + 2] << 8);
        if (size == 4)
            data = static_cast<int32_t>(static_cast<uint32_t>(d[pos + 1]) | d[pos + 2] << 8 |
                                        d[pos + 3] << 16 | static_cast<uint32_t>(d[pos + 4]) << 24);
        pos += 1 + size;
        // The position has already moved past the item, so a skipped prefix cannot stall the loop.
        if (prefix <= 0x03 || prefix >= 0xC4)
            continue;
        const Item item(prefix, data);
        const uint8_t tag = item.tag();
        // Builds a tree node from the current item, globals first and then locals. Clearing the
        // locals here keeps them from applying to the next main item.
        auto node = [&] {
            MainItem n(item);
            for (const auto& g : globals)
                n.appendItem(g.second);
            for (const Item& l : locals)
                n.appendItem(l);
            locals.clear();
            return n;
        };
        if (isGlobal(tag)) {
            globals[tag] = item;
        } else if (isLocal(tag)) {
            locals.push_back(item);
        } else if (tag == 0x80 || tag == 0x90 || tag == 0xB0) {
            if (open.empty())
                out.push_back(node());
            else
                open.back().appendChild(node());
        } else if (tag == 0xA0) {
            // This leaves the while loop, so collections open at that point are dropped and only
            // finished roots remain in the output.
            if (open.size() >= kMaxDepth)
                break;
            open.push_back(node());
        } else if (tag == 0xC0 && !open.empty()) {
            // Moved out before pop_back destroys it. A collection joins its parent, or the roots,
            // only when it closes; an end item with nothing open is ignored.
            MainItem closed = std::move(open.back());
            open.pop_back();
            if (open.empty())
                out.push_back(std::move(closed));
            else
                open.back().appendChild(std::move(closed));
        }
    }
}

namespace hidmonitor {

bool isHIDMonitor(const MainItem& node) {
    // A missing page or usage is accepted, but one that is present must be 0x80 or 1 respectively,
    // and the item's own data must be 1.
    const auto page = node.findItem(0x04);
    const auto usage = node.findItem(0x08);
    return (!page || page->data() == 0x80) && (!usage || usage->data() == 1) &&
           node.item().data() == 1;
}

const MainItem* findReport(const MainItem& node, uint16_t page, uint16_t usage) {
    // The tree holds two-byte values sign-extended, so the page is converted likewise: 0xFF01 is
    // looked for as -255.
    const int32_t signedPage = static_cast<int16_t>(page);
    if (!node.findItem(0x04, signedPage))
        return nullptr;
    if (node.findItem(0x08, static_cast<int16_t>(usage)))
        return &node;
    // A usage not listed by itself may still fall in the node's range, both ends included: 0x10 to
    // 0x1F covers 0x15.
    const auto minimum = node.findItem(0x18);
    const auto maximum = node.findItem(0x28);
    if (minimum && maximum && static_cast<int64_t>(usage) >= minimum->data() &&
        static_cast<int64_t>(usage) <= maximum->data())
        return &node;
    return nullptr;
}

namespace {

// Depth first, with a node tested before its children, so an outer match wins over an inner one.
// The pointer refers into the caller's tree and lasts no longer than that node.
template <typename Accepts>
const MainItem* search(const MainItem& node, uint16_t page, uint16_t usage, Accepts accepts) {
    if (accepts(node) && findReport(node, page, usage))
        return &node;
    for (const MainItem& child : node)
        if (const MainItem* found = search(child, page, usage, accepts))
            return found;
    return nullptr;
}

}  // namespace

const MainItem* findFeature(const MainItem& node, uint16_t page, uint16_t usage) {
    return search(node, page, usage, [](const MainItem& n) {
        // Besides feature items, a collection whose data is 2 (logical) can match, so the result
        // may be a collection and not a single report item.
        return n.item().tag() == 0xB0 || (n.item().tag() == 0xA0 && n.item().data() == 2);
    });
}

const MainItem* findInput(const MainItem& node, uint16_t page, uint16_t usage) {
    return search(node, page, usage, [](const MainItem& n) { return n.item().tag() == 0x80; });
}

}  // namespace hidmonitor

}  // namespace reportdescriptor
