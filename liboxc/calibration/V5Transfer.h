// Moving a whole category-ID item between a monitor and a category map: the read selects
// category 0 and then reads one block per category (the monitor answers successive reads with
// successive categories, and category 0 tells how many there are); the write first reads the
// number of categories the monitor holds, then sends one block per category the map holds, each block
// selecting its own category by its first byte. Both run within one call, under the monitor
// lock of the dispatch, so no other call can select another category in between.
#ifndef OXC_CALIBRATION_V5TRANSFER_H
#define OXC_CALIBRATION_V5TRANSFER_H

#include "calibration/codec/category_id.h"
#include "logic/QORAMonitorInterface.h"

namespace qora_oxc::v5transfer {

// Reads category 0 only, or every category the monitor reports. A failing read ends the
// transfer with its code; the categories read before it stay in `out`.
OxError ReadCategories(QORAMonitorInterface& monitor, _OxID item, CategoryData* out, bool category0Only);

// Writes the categories of `categories` below the monitor's count; categories the map lacks
// keep what the monitor holds. A category whose entries do not fit a block refuses the whole
// write (0x80000003) before anything is sent.
OxError WriteCategories(QORAMonitorInterface& monitor, _OxID item, const CategoryData& categories);

}  // namespace qora_oxc::v5transfer

#endif
