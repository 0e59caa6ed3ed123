/*
 * Lists the connected USB devices through the libusb 0.1 interface and gives each one a readable
 * name. Create() walks every bus and first asks the device itself through productString(). Only
 * when that gives nothing does getNameVendorProduct() read the id database, scanning for the
 * vendor line and then through the product lines below it. Each line passes through getNameOfID(),
 * which relies on splitIDName() and convertIDStringToNumber() to parse it.
 */
#include "UsbDevices.h"

#include <usb.h>

#include <cstdlib>
#include <cstring>

#include "HostAccess.h"
#include "HostText.h"
#include "Snapshots.h"

namespace qsys {
namespace {

// hwdata's location first, then where Debian's usb.ids package puts the same file.
std::optional<std::string> readUsbIds() {
    auto content = readHostFile("/usr/share/hwdata/usb.ids");
    return content ? content : readHostFile("/usr/share/misc/usb.ids");
}

}  // namespace

std::string productString(struct usb_device* device) {
    std::string name;
    // Index 0 means in USB descriptors that the device has no such string, so it is not even
    // opened.
    if (device->descriptor.iProduct == 0) {
        return name;
    }
    usb_dev_handle* handle = usb_open(device);
    if (handle == nullptr) {
        return name;
    }
    char buffer[256] = {};
    // One byte less than the buffer is offered, so the last zero byte stays in place as a
    // terminator.
    if (usb_get_string_simple(handle, device->descriptor.iProduct, buffer, sizeof buffer - 1) >=
        0) {
        name.assign(buffer, strnlen(buffer, sizeof buffer - 1));
    }
    usb_close(handle);
    return name;
}

bool convertIDStringToNumber(const std::string& text, uint16_t& number) {
    // Requiring exactly four characters also keeps product lines out of the vendor search:
    // "\t0002" is five characters long with its tab.
    if (text.size() != 4) {
        return false;
    }
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 16);
    if (end == text.c_str() || value < 0 || value > 0xffff) {
        return false;
    }
    number = static_cast<uint16_t>(value);
    return true;
}

bool splitIDName(const std::string& line, std::string& id, std::string& name) {
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        id.clear();
        name.clear();
        return false;
    }
    id = line.substr(0, blank);
    // The database puts two blanks after the id, so all of them are skipped: "1d6b  Linux
    // Foundation" gives "1d6b" and "Linux Foundation".
    std::size_t start = line.find_first_not_of(' ', blank);
    name = start == std::string::npos ? std::string() : line.substr(start);
    return !name.empty();
}

bool getNameOfID(uint16_t id, const std::string& line, std::string& name) {
    std::string idText, nameText;
    uint16_t number = 0;
    if (!splitIDName(line, idText, nameText) || !convertIDStringToNumber(idText, number) ||
        number != id) {
        return false;
    }
    // The output is written only on a match, so a caller can try line after line with the same
    // variable.
    name = nameText;
    return true;
}

bool getNameVendorProduct(uint16_t vendor, uint16_t product, std::string& vendorName,
                          std::string& productName) {
    auto content = readUsbIds();
    if (!content) {
        return false;
    }
    TextStream in(std::move(*content));
    std::string line;
    bool found = false;
    while (!found && in.nextLine(line)) {
        found = getNameOfID(vendor, line, vendorName);
    }
    if (!found) {
        return false;
    }
    // Reading goes on from the line after the vendor. The tab-indented lines belong to that
    // vendor, and the first line without a tab ends its block; the result is then still true, with
    // productName left as it was.
    while (in.nextLine(line)) {
        if (!startsWith(line, "\t")) {
            return true;
        }
        if (getNameOfID(product, line.substr(1), productName)) {
            return true;
        }
    }
    return false;
}

}  // namespace qsys

QSysUSBSnapshot* QSysUSBSnapshot::Create() {
    // The order matters: the library is initialised first, then the busses are found, then the
    // devices on them. usb_get_busses() only returns what those calls collected.
    usb_init();
    usb_find_busses();
    usb_find_devices();
    std::vector<std::unique_ptr<QSysUSB>> devices;
    for (struct usb_bus* bus = usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            std::string name = qsys::productString(device);
            if (name.empty()) {
                std::string vendorName, productName;
                qsys::getNameVendorProduct(static_cast<uint16_t>(device->descriptor.idVendor),
                                           static_cast<uint16_t>(device->descriptor.idProduct),
                                           vendorName, productName);
                // The lookup's result is not checked; whatever names it filled in are joined. A
                // known vendor with an unlisted product gives the vendor name followed by a blank.
                name = vendorName + " " + productName;
            }
            // The descriptor's 16-bit fields widen without sign: 0x8000 stays 32768.
            const int32_t vendor = device->descriptor.idVendor;
            const int32_t product = device->descriptor.idProduct;
            const int32_t release = device->descriptor.bcdDevice;
            devices.push_back(std::make_unique<QSysUSB>(name.c_str(), vendor, product, release));
        }
    }
    return new QSysUSBSnapshot(std::move(devices));
}
