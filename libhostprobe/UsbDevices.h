// Names of USB devices from the USB id database (usb.ids).
#pragma once

#include <cstdint>
#include <string>

struct usb_device;

namespace qsys {

bool getNameVendorProduct(uint16_t vendor, uint16_t product, std::string& vendorName,
                          std::string& productName);
bool getNameOfID(uint16_t id, const std::string& line, std::string& name);
bool splitIDName(const std::string& line, std::string& id, std::string& name);
bool convertIDStringToNumber(const std::string& text, uint16_t& number);
// The device's product string, or the empty text when it has none or cannot be opened.
std::string productString(struct usb_device* device);

}  // namespace qsys
