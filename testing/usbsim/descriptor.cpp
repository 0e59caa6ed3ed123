/*
 * Encodes HID short items into a growing byte vector: the item methods pick the smallest data size
 * and put() writes the prefix and data, low byte first.
 */
#include "descriptor.h"

namespace usbsim {

void DescriptorWriter::put(uint8_t tag, uint32_t value, int size) {
    // Size codes 0 to 3 stand for 0, 1, 2 and 4 bytes; tag 0x24 with two bytes gets the prefix
    // 0x26.
    const uint8_t code = size == 0 ? 0 : size == 1 ? 1 : size == 2 ? 2 : 3;
    bytes_.push_back(static_cast<uint8_t>(tag | code));
    for (int i = 0; i < size; ++i)
        bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void DescriptorWriter::unsignedItem(uint8_t tag, uint32_t value) {
    put(tag, value, value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4);
}

void DescriptorWriter::signedItem(uint8_t tag, int32_t value) {
    // 255 needs two bytes, FF 00, because a single FF would read back as -1.
    const int size = (value >= -128 && value <= 127)       ? 1
                     : (value >= -32768 && value <= 32767) ? 2
                                                           : 4;
    put(tag, static_cast<uint32_t>(value), size);
}

void DescriptorWriter::beginApplication(uint16_t page, uint16_t usage) {
    unsignedItem(0x04, page);
    unsignedItem(0x08, usage);
    unsignedItem(0xA0, 0x01);
}

void DescriptorWriter::report(const Item& item) {
    unsignedItem(0x04, item.page);
    unsignedItem(0x08, item.usage);
    unsignedItem(0x84, item.reportId);
    unsignedItem(0x74, item.sizeBits);
    unsignedItem(0x94, item.count);
    signedItem(0x14, item.logicalMin);
    signedItem(0x24, item.logicalMax);
    main(static_cast<uint8_t>(item.kind), 0x02);
}

}  // namespace usbsim
