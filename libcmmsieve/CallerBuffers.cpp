/*
 * Clamps a list to the caller's capacity and copies it into memory the caller owns; the returned
 * number is what was written, not how many the list holds.
 */
#include "CallerBuffers.h"

#include <algorithm>
#include <cstring>

namespace CMM {

unsigned long copyToSlots(const std::vector<std::string>& paths, char* slots,
                          unsigned long maxCount) {
    const unsigned long n = std::min<unsigned long>(maxCount, paths.size());
    for (unsigned long i = 0; i < n; ++i) {
        char* slot = slots + i * CMMR_PROFILE_PATH_SLOT_SIZE;
        const std::size_t length =
            std::min<std::size_t>(paths[i].size(), CMMR_PROFILE_PATH_SLOT_SIZE - 1);
        std::memcpy(slot, paths[i].data(), length);
        // length stops one byte short of the slot, so even a cut path ends in a zero.
        std::memset(slot + length, 0, CMMR_PROFILE_PATH_SLOT_SIZE - length);
    }
    return n;
}

unsigned long copyEntries(const std::vector<CmmrCMMInfo>& cmms, CmmrCMMInfo* out,
                          unsigned long maxCount) {
    const unsigned long n = std::min<unsigned long>(maxCount, cmms.size());
    std::copy_n(cmms.begin(), n, out);
    return n;
}

}  // namespace CMM
