/*
 * Prints descriptor records and descriptor types as labelled text on a stream. An operator first
 * sets up a FlagsGuard, then switches between hex and decimal as its fields need, and the guard
 * puts the caller's flags back on return. The record operators print type fields through the
 * Descriptor_Type operator, which adds the name found by typeName.
 */
#include "defusb.h"

namespace panelio {

namespace {

// Restores the stream's flags when the text form is done.
class FlagsGuard {
public:
    // The flags are saved before the body turns on showbase, so the destructor brings back the
    // caller's state.
    explicit FlagsGuard(std::ostream& out) : out_(out), flags_(out.flags()) {
        out_ << std::showbase;
    }
    ~FlagsGuard() { out_.flags(flags_); }

private:
    std::ostream& out_;
    std::ios_base::fmtflags flags_;
};

// The names end in an open parenthesis that the operator closes: 0x21 prints as HID(0x21), and a
// value outside the enum, such as 0x30, as Unknown(0x30).
const char* typeName(unsigned type) {
    switch (type) {
        case kDevice:
            return "Device(";
        case kConfiguration:
            return "Configuration(";
        case kString:
            return "String(";
        case kInterface:
            return "Interface(";
        case kEndpoint:
            return "Endpoint(";
        case kDeviceQualifier:
            return "Device Qualifier(";
        case kOtherSpeedConfiguration:
            return "Other Speed Configuration(";
        case kInterfacePower:
            return "Interface Power(";
        case kHid:
            return "HID(";
        case kReport:
            return "Report(";
        case kPhysical:
            return "Physical(";
        case kHub:
            return "HUB(";
        default:
            return "Unknown(";
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, Descriptor_Type type) {
    FlagsGuard guard(out);
    // Without the cast this call would pick the same operator again and recurse.
    return out << typeName(type) << std::hex << static_cast<unsigned>(type) << ")";
}

std::ostream& operator<<(std::ostream& out, const _hid_descriptor& d) {
    FlagsGuard guard(out);
    // Single-byte fields are widened with unsigned{}, since a stream prints uint8_t as a
    // character. The nested type operator restores the flags it found.
    out << "***** HID Descriptor *****\n"
        << "Descriptor size = " << std::dec << unsigned{d.bLength} << "\n"
        << "HID Version = " << std::hex << d.bcdHID << "\n"
        << "country = " << unsigned{d.bCountryCode} << "\n"
        << "Number of Dependent Descriptors = " << std::dec << unsigned{d.bNumDescriptors} << "\n"
        << "Dependent Descriptor Type = " << static_cast<Descriptor_Type>(d.bClassDescriptorType)
        << "\n"
        << "Dependent Descriptor size = " << std::dec << d.wDescriptorLength << "\n";
    return out;
}

std::ostream& operator<<(std::ostream& out, const usb_config_descriptor& d) {
    FlagsGuard guard(out);
    out << "***** Configuration Descriptor *****\n"
        << "type = " << static_cast<Descriptor_Type>(d.bDescriptorType) << "\n"
        << "Interface Number = " << std::hex << unsigned{d.bNumInterfaces} << "\n";
    return out;
}

std::ostream& operator<<(std::ostream& out, const usb_interface_descriptor& d) {
    FlagsGuard guard(out);
    out << "***** Interface Descriptor *****\n"
        << "type = " << static_cast<Descriptor_Type>(d.bDescriptorType) << "\n"
        << "Descriptor size = " << std::dec << unsigned{d.bLength} << "\n"
        << "Interface Class = " << std::hex << unsigned{d.bInterfaceClass} << "\n";
    return out;
}

std::ostream& operator<<(std::ostream& out, const usb_device_descriptor& d) {
    FlagsGuard guard(out);
    // The hex set for the vendor id still holds for the product id.
    out << "***** Device Descriptor *****\n"
        << "type = " << static_cast<Descriptor_Type>(d.bDescriptorType) << "\n"
        << "Vendor ID = " << std::hex << d.idVendor << "\n"
        << "Product ID = " << d.idProduct << "\n";
    return out;
}

}  // namespace panelio
