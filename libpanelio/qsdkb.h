// The process-wide device list and the device search over the USB buses.
#ifndef PANELIO_QSDKB_H
#define PANELIO_QSDKB_H

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "CHIDMonitor.h"
#include "err.h"
#include "libpanelio.h"

// The device list. Handles handed out are tokens that are never reused, so a handle that
// left the list can never reach another device. The list lock is held only briefly; the
// search lock serialises whole searches, refreshes and releases.
namespace panelio {
struct ListEntry {
    uintptr_t token;
    std::shared_ptr<CHIDMonitor> monitor;
};
}  // namespace panelio

class OxDeviceList {
public:
    std::mutex mutex;
    std::mutex searchMutex;
    std::list<panelio::ListEntry> entries;
    uintptr_t lastToken = 0;
};

namespace panelio {

// The waits of the search, the descriptor fetch and the tunnel's retries. Tests replace the
// sleeper so long waits cost nothing.
using Sleeper = void (*)(unsigned milliseconds);
void sleepMs(unsigned milliseconds);
void setSleeper(Sleeper sleeper);  // null restores the real one
// The library's own pseudo-random generator, seeded once with the process id.
unsigned nextRandom();

// The monitor of a listed handle; null for anything else.
std::shared_ptr<CHIDMonitor> lookup(OxHandle handle);

}  // namespace panelio

namespace qsdkb {

using panelio::CERR;
using IdList = std::vector<uint16_t>;

IdList GetVendorIDs();
IdList GetProductIDs(uint32_t flags);
uint16_t productFamily(uint16_t productId);

// The random pause before the calling thread's next search or refresh, for the caller to wait
// itself: that search then starts without one.
unsigned drawSearchPause();

CERR init();
CERR findEx(int* count, const IdList* vendors, const IdList* products);
CERR retrieveEx(int index, OxHandle* handle, const IdList* vendors, const IdList* products);
CERR releaseEx(const IdList* vendors, const IdList* products);
CERR updateEx(int* count, const IdList* vendors, const IdList* products);
CERR getDeviceNum(int* count);
bool IsValidHandle(OxHandle handle);
int CountDevices(const IdList* products);

}  // namespace qsdkb

#endif  // PANELIO_QSDKB_H
