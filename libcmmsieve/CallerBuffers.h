// Copies lists into the fixed-size caller buffers of the C interface.
#pragma once

#include <string>
#include <vector>

#include "libcmmsieve.h"

namespace CMM {

// Fills min(maxCount, paths) consecutive slots of CMMR_PROFILE_PATH_SLOT_SIZE bytes, each
// with one path cut to 1023 characters and zero bytes after it; returns how many.
unsigned long copyToSlots(const std::vector<std::string>& paths, char* slots,
                          unsigned long maxCount);

// Copies min(maxCount, cmms) entries; returns how many.
unsigned long copyEntries(const std::vector<CmmrCMMInfo>& cmms, CmmrCMMInfo* out,
                          unsigned long maxCount);

}  // namespace CMM
