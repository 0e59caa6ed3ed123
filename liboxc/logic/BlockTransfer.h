// Whole-block reads and writes of one item, as the calibration features move their records.
#ifndef OXC_LOGIC_BLOCKTRANSFER_H
#define OXC_LOGIC_BLOCKTRANSFER_H

#include <vector>

#include "logic/QORAMonitorInterface.h"

namespace oxc::block {

// Reads `size` bytes of `item` into `block`, zeroed first.
inline OxError read(QORAMonitorInterface& o, _OxID item, std::vector<unsigned char>& block,
                    size_t size) {
    block.assign(size, 0);
    return o.GetData(item, block.data(), static_cast<unsigned long>(size));
}

// Writes `length` bytes of `block` (all of it by default) with the flag 0.
inline OxError write(QORAMonitorInterface& o, _OxID item, std::vector<unsigned char> block,
                     size_t length) {
    return o.SetData(item, block.data(), static_cast<unsigned long>(length), 0);
}
inline OxError write(QORAMonitorInterface& o, _OxID item, std::vector<unsigned char> block) {
    const size_t length = block.size();
    return write(o, item, std::move(block), length);
}

}  // namespace oxc::block

#endif
