// Builds HID report descriptors item by item, in the smallest short-item form.
#ifndef USBSIM_DESCRIPTOR_H
#define USBSIM_DESCRIPTOR_H

#include <cstdint>

#include "usbsim/usbsim.h"

namespace usbsim {

class DescriptorWriter {
public:
    // Items whose data is an unsigned field (pages, usages, ids, sizes, counts).
    void unsignedItem(uint8_t tag, uint32_t value);
    // Items whose data is signed (logical and physical limits).
    void signedItem(uint8_t tag, int32_t value);
    void main(uint8_t tag, uint8_t flags) { unsignedItem(tag, flags); }
    void beginApplication(uint16_t page, uint16_t usage);
    void end() { bytes_.push_back(0xC0); }
    // One report with its page, usage, id, size, count and logical limits.
    void report(const Item& item);
    const Bytes& bytes() const { return bytes_; }

private:
    void put(uint8_t tag, uint32_t value, int size);
    Bytes bytes_;
};

}  // namespace usbsim

#endif  // USBSIM_DESCRIPTOR_H
