// The USB HID device layer: opening, claiming, descriptors, feature reports by usage, and
// the two report-descriptor parsers (the feature table and the item tree).
#ifndef PANELIO_HID_H
#define PANELIO_HID_H

#include <usb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "defusb.h"
#include "err.h"

namespace hid {

using panelio::CERR;

// One report of the feature table.
struct repinf_t {
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    uint16_t reportId = 0;
    uint8_t kind = 0;  // 0x80 Input, 0x90 Output, 0xB0 Feature
    int64_t logicalMax = 0;
    int64_t logicalMin = 0;
    int64_t physicalMax = 0;
    int64_t physicalMin = 0;
    uint16_t reportSize = 0;
    uint16_t reportCount = 0;
};
std::ostream& operator<<(std::ostream& out, const repinf_t& r);

using FeatureTable = std::map<uint16_t, std::map<uint16_t, repinf_t>>;

// One opened USB device and the HID interface it addresses.
struct myDev_t {
    usb_dev_handle* handle = nullptr;
    int interfaceNumber = 0;
    FeatureTable features;
    char busDirName[panelio::kPathSize] = {};
    char deviceFileName[panelio::kPathSize] = {};
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

// Report facts of one (page, usage); byteLength includes the report id byte.
struct Detail {
    int64_t logicalMin = 0;
    int64_t logicalMax = 0;
    uint16_t reportSize = 0;
    uint16_t reportCount = 0;
    uint64_t byteLength = 0;
    uint8_t reportId = 0;
    bool found = false;
};

CERR makeHandle(myDev_t** out, struct usb_device* device);
CERR OpenDevice(myDev_t* dev);
CERR CloseDevice(myDev_t* dev);

bool getDescriptor(usb_dev_handle* handle, int requestType, int request, int index,
                   uint8_t descriptorType, uint8_t* buffer, uint16_t length);
bool getHidDescriptor(usb_dev_handle* handle, int interfaceNumber, panelio::_hid_descriptor* out);
bool getReportDescriptor(usb_dev_handle* handle, int interfaceNumber, uint8_t* buffer,
                         uint16_t length);

CERR getVendorProduct(const myDev_t* dev, uint16_t* vendor, uint16_t* product);
CERR getDevicePath(const myDev_t* dev, char* busDirName, char* deviceFileName);
CERR checkSupport(const myDev_t* dev, const uint16_t& page, const uint16_t& usage, bool* found);
CERR setFeature(myDev_t* dev, const uint16_t& page, const uint16_t& usage, uint8_t* buffer,
                uint16_t length);
// Bytes (report id included) that the last getFeature of the calling thread received; a device
// may answer fewer than asked, the rest of the buffer then stays zero.
int lastFeatureBytes();
CERR getFeature(myDev_t* dev, const uint16_t& page, const uint16_t& usage, uint8_t* buffer,
                uint16_t length);

CERR parse(myDev_t* dev);
CERR parseReport(myDev_t* dev, const uint8_t* bytes, size_t length);
CERR storeReport(myDev_t* dev, const repinf_t& record);
CERR getDetail(const myDev_t* dev, uint16_t page, uint16_t usage, Detail* out);

}  // namespace hid

namespace reportdescriptor {

// One short item with its data: one byte unsigned, two bytes signed, four as they are.
class Item {
public:
    Item() = default;
    Item(uint8_t prefix, int32_t data) : prefix_(prefix), data_(data) {}
    virtual ~Item() = default;
    Item(const Item&) = default;
    Item& operator=(const Item&) = default;

    uint8_t prefix() const { return prefix_; }
    uint8_t tag() const { return prefix_ & 0xFC; }
    int32_t data() const { return data_; }
    int size() const { return size(prefix_); }
    static int size(uint8_t prefix) { return 4 >> (~prefix & 3); }

private:
    uint8_t prefix_ = 0;
    int32_t data_ = 0;
};

// A main item (Input, Output, Feature or Collection) with the items in force for it and, for
// a collection, its children.
class MainItem {
public:
    MainItem() = default;
    explicit MainItem(Item item) : item_(item) {}
    virtual ~MainItem() = default;
    MainItem(const MainItem&) = default;
    MainItem& operator=(const MainItem&) = default;

    const Item& item() const { return item_; }
    bool empty() const { return item_.prefix() == 0 && items_.empty() && children_.empty(); }
    void appendItem(const Item& item) { items_.push_back(item); }
    void appendChild(const MainItem& node) { children_.push_back(node); }
    void appendChild(MainItem&& node) { children_.push_back(std::move(node)); }
    std::optional<Item> findItem(uint8_t tag) const;
    std::optional<Item> findItem(uint8_t tag, int32_t value) const;
    std::vector<MainItem>::const_iterator begin() const { return children_.begin(); }
    std::vector<MainItem>::const_iterator end() const { return children_.end(); }

private:
    Item item_;
    std::vector<Item> items_;
    std::vector<MainItem> children_;
};

void parse(std::vector<MainItem>& out, const std::vector<uint8_t>& descriptor);

namespace hidmonitor {
bool isHIDMonitor(const MainItem& node);
const MainItem* findReport(const MainItem& node, uint16_t page, uint16_t usage);
const MainItem* findFeature(const MainItem& node, uint16_t page, uint16_t usage);
const MainItem* findInput(const MainItem& node, uint16_t page, uint16_t usage);
}  // namespace hidmonitor

}  // namespace reportdescriptor

#endif  // PANELIO_HID_H
