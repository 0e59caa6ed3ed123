// Front LUT pages as the monitor takes them: 518 bytes, byte 0 (1 select, 0 data), the marker
// 0xFFF0, depth, colour, page, then 128 entries of 32 bits.
#ifndef OXC_LOGIC_TONETABLES_H
#define OXC_LOGIC_TONETABLES_H

#include <cstdint>

class QORAMonitorInterface;

namespace oxc::tonelut {

// The monitor marks words above a table's maximum as luminance warnings (item 0xff010113).
bool LuminanceWarning(QORAMonitorInterface& monitor);

constexpr unsigned long kFrontLUTBlock = 518;
constexpr unsigned int kFrontLUTPageEntries = 128;

// The word a host value stands for: rounded; above the maximum the warning mark where it is in
// use, else the maximum; below 0 and not-a-number 0.
uint64_t EncodeEntry(double value, uint64_t maximum, bool marker, uint64_t mark);
// Page `page` of a colour's curve of `count` entries into `block` (kFrontLUTBlock bytes);
// entries past the count are 0.
void BuildFrontLUTPage(int depth, unsigned int colour, unsigned int page, double const* in,
                       unsigned int count, uint64_t maximum, bool marker, uint64_t mark,
                       unsigned char* block);

}  // namespace oxc::tonelut

#endif
