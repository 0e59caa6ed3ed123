/*
 * Walks the libusb buses, keeps the devices whose vendor and product numbers are recognised and
 * whose driver software loads, and returns them as heap records sorted by ID and path. The caller
 * of a scan frees it with clear_devinfo_vec(). detect() merges a fresh scan into the shared list,
 * moving each record to one owner or deleting it. No lock guards that list, so calls of detect()
 * must not overlap.
 */
#include "USBDevices.h"

#include <usb.h>

#include <algorithm>

#include "DllModule.h"
#include "Subprocess.h"

const char* const PIDINSERIAL_KONIKA_MINOLTA_CA410 = "AA1J";
const char* const PIDINSERIAL_KONIKA_MINOLTA_MYIRO1 = "9C1D";

namespace md {
bool LoadEyeOneDisplayProSDK() {
    try {
        // Called for its side effect: a library that cannot be loaded throws, and the instrument
        // is then simply not listed.
        DllEyeOneDisplayPro::Inst();
        return true;
    } catch (const load_dll_exception&) {
        return false;
    }
}
bool LoadTZ2SDK() {
    try {
        DllLiblumscout::Inst();
        return true;
    } catch (const load_dll_exception&) {
        return false;
    }
}
}  // namespace md

namespace {
constexpr uint16_t kXRite = 0x0765;
constexpr uint16_t kI1DisplayPro = 0x5020;
constexpr uint16_t kMakerVendors[] = {0x32A8, 0x32A9, 0x32AA};
constexpr uint16_t kTZ2 = 0x8000;

MDDeviceID recognise(uint16_t vendor, uint16_t product) {
    if (vendor == kXRite && product == kI1DisplayPro) {
        // The target check comes first, so the SDK is not loaded here for an instrument meant for
        // the worker.
        if (!MDSubprocess::IsTargetDeviceID(11) && md::LoadEyeOneDisplayProSDK())
            return 11;
        return 0;
    }
    // For example, vendor 0x32A9 with product 0x8000 gives 19 if the library loads; 0 means not
    // listed.
    if (product == kTZ2 &&
        std::find(std::begin(kMakerVendors), std::end(kMakerVendors), vendor) !=
            std::end(kMakerVendors))
        return md::LoadTZ2SDK() ? 19 : 0;
    return 0;
}
}  // namespace

bool CompareUSBDeviceInfoPtr(const USBDeviceInfo* a, const USBDeviceInfo* b) {
    if (a->id != b->id)
        return a->id < b->id;
    return a->path < b->path;  // byte-wise as unsigned characters, a prefix first
}

USBDeviceList GetCurrentUSBDevices() {
    USBDeviceList found;
    // Order matters: usb_find_devices() searches the buses that usb_find_busses() has found.
    usb_init();
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
            const MDDeviceID id = recognise(dev->descriptor.idVendor, dev->descriptor.idProduct);
            if (id == 0)
                continue;
            auto* info = new USBDeviceInfo;
            info->id = id;
            info->path = std::string(bus->dirname) + "/" + dev->filename;
            info->productId = dev->descriptor.idProduct;
            found.push_back(info);
        }
    }
    std::sort(found.begin(), found.end(), CompareUSBDeviceInfoPtr);
    return found;
}

USBDeviceList::const_iterator FindWithDeviceID(USBDeviceList::const_iterator first,
                                               USBDeviceList::const_iterator last, MDDeviceID id) {
    return std::find_if(first, last, [id](const USBDeviceInfo* d) { return d->id == id; });
}

USBDeviceList::const_iterator FindWithDevicePath(USBDeviceList::const_iterator first,
                                                 USBDeviceList::const_iterator last,
                                                 const std::string& path) {
    return std::find_if(first, last, [&path](const USBDeviceInfo* d) { return d->path == path; });
}

void clear_devinfo_vec(USBDeviceList& list) {
    for (auto* d : list)
        delete d;
    list.clear();
}

bool USBDeviceIsConnected(MDDeviceID id) {
    if (id == 0)
        return false;
    USBDeviceList scan = GetCurrentUSBDevices();
    // Decided before the records are freed, since the search reads them.
    const bool found = FindWithDeviceID(scan.begin(), scan.end(), id) != scan.end();
    clear_devinfo_vec(scan);
    return found;
}

USBDevices& USBDevices::Inst() {
    static USBDevices list;
    return list;
}

void USBDevices::detect() {
    USBDeviceList scan = GetCurrentUSBDevices();
    USBDeviceList next;
    for (auto*& scanned : scan) {
        auto kept = std::find_if(devices_.begin(), devices_.end(),
                                 [&](const USBDeviceInfo* d) { return d->path == scanned->path; });
        if (kept != devices_.end()) {
            // The record handed out earlier stays, so its individual ID stays valid.
            next.push_back(*kept);
            // Taken out of the old list so that the clean-up after the loop does not free a record
            // still in use.
            devices_.erase(kept);
            delete scanned;
        } else if (FindWithDeviceID(next.begin(), next.end(), scanned->id) == next.end()) {
            // A new path is added only if its ID is not yet in the list. Of two new devices with
            // ID 19, the scan's sort order lets the lower path win.
            next.push_back(scanned);
        } else {
            delete scanned;
        }
        scanned = nullptr;
    }
    // What is left here was not found again; pointers to these records end with this call.
    clear_devinfo_vec(devices_);
    devices_ = std::move(next);
    try {
        // Runs after the list is in place, so a missing library leaves the result intact. Each
        // entry is tested because it may be absent.
        auto& panelio = DllLibpanelio::Inst();
        if (auto release = panelio.fn<panelio_fn::ReleaseExFn>(panelio_fn::ReleaseEx))
            release(2);
        if (auto find = panelio.fn<panelio_fn::FindExFn>(panelio_fn::FindEx))
            find(2);
    } catch (const load_dll_exception&) {
    }
}
