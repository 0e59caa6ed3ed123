// USB and HID descriptor records of the transport, the maker's ids and their text forms.
#ifndef PANELIO_DEFUSB_H
#define PANELIO_DEFUSB_H

#include <usb.h>

#include <cstdint>
#include <ostream>

namespace panelio {

// Descriptor types as they appear in wValue of GET_DESCRIPTOR.
enum Descriptor_Type : uint8_t {
    kDevice = 1,
    kConfiguration = 2,
    kString = 3,
    kInterface = 4,
    kEndpoint = 5,
    kDeviceQualifier = 6,
    kOtherSpeedConfiguration = 7,
    kInterfacePower = 8,
    kHid = 0x21,
    kReport = 0x22,
    kPhysical = 0x23,
    kHub = 0x29,
};

// The HID class descriptor, filled field by field from the device's bytes.
struct _hid_descriptor {
    uint8_t bLength = 0;
    uint8_t bDescriptorType = 0;
    uint16_t bcdHID = 0;
    uint8_t bCountryCode = 0;
    uint8_t bNumDescriptors = 0;
    uint8_t bClassDescriptorType = 0;  // type of the first class descriptor
    uint16_t wDescriptorLength = 0;    // its length
};

constexpr uint8_t kHidClass = 3;
constexpr size_t kHidDescriptorSize = 9;
constexpr size_t kPathSize = LIBUSB_PATH_MAX + 1;

std::ostream& operator<<(std::ostream& out, Descriptor_Type type);
std::ostream& operator<<(std::ostream& out, const _hid_descriptor& d);
std::ostream& operator<<(std::ostream& out, const usb_config_descriptor& d);
std::ostream& operator<<(std::ostream& out, const usb_interface_descriptor& d);
std::ostream& operator<<(std::ostream& out, const usb_device_descriptor& d);

}  // namespace panelio

#endif  // PANELIO_DEFUSB_H
