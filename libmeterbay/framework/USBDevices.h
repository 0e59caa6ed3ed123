// Instruments attached over USB, found by walking the buses with libusb-0.1 and listed only
// when their driver software loads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "meterbay.h"

struct USBDeviceInfo {
    MDDeviceID id = 0;
    std::string path;  // bus directory name, a slash, the device file name
    uint16_t productId = 0;
    std::string reserved;
};

using USBDeviceList = std::vector<USBDeviceInfo*>;

bool CompareUSBDeviceInfoPtr(const USBDeviceInfo* a, const USBDeviceInfo* b);
// A new sorted list of new records, one per listed device now attached; the caller owns them.
USBDeviceList GetCurrentUSBDevices();
bool USBDeviceIsConnected(MDDeviceID id);
USBDeviceList::const_iterator FindWithDeviceID(USBDeviceList::const_iterator first,
                                               USBDeviceList::const_iterator last, MDDeviceID id);
USBDeviceList::const_iterator FindWithDevicePath(USBDeviceList::const_iterator first,
                                                 USBDeviceList::const_iterator last,
                                                 const std::string& path);
void clear_devinfo_vec(USBDeviceList& list);

extern const char* const PIDINSERIAL_KONIKA_MINOLTA_CA410;
extern const char* const PIDINSERIAL_KONIKA_MINOLTA_MYIRO1;

class USBDevices {
public:
    static USBDevices& Inst();
    ~USBDevices() { clear_devinfo_vec(devices_); }
    void detect();
    // A copy of the list (the records stay owned by the list).
    USBDeviceList devices() const { return devices_; }

private:
    USBDevices() = default;
    USBDeviceList devices_;
};

// The vendor SDK conditions of the recognition table.
namespace md {
bool LoadEyeOneDisplayProSDK();  // the X-Rite SDK loads
bool LoadTZ2SDK();               // the lumscout library loads
}  // namespace md
