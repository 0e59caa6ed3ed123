#include "PageRegion.h"

#include <errno.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "ProcessNumber.h"

namespace oxlock {
namespace {

constexpr int kPages = 4096;
char* region = nullptr;
size_t pageSize = 4096;
pthread_once_t regionMade = PTHREAD_ONCE_INIT;
// Each page: free, taken by an object, or lost (a failed mapping left it in an unknown state:
// never given out or touched again).
enum : unsigned char { kFreePage, kTaken, kLost };
unsigned char pages[kPages];
int taken = 0;

// Pages reserved and empty: the region as it is made, and each page where nothing is mapped.
bool Reserve(void* at, size_t count) {
    void* made = mmap(at, pageSize * count, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (at ? MAP_FIXED : 0), -1, 0);
    if (made != MAP_FAILED && !at)
        region = static_cast<char*>(made);
    return made != MAP_FAILED;
}

void MakeRegion() {
    pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    Reserve(nullptr, kPages);
}

}  // namespace

int TakePage() {
    StartsKeeping();
    pthread_once(&regionMade, &MakeRegion);
    unsigned char* page = region ? std::find(pages, pages + kPages, kFreePage) : pages + kPages;
    if (page == pages + kPages) {
        errno = ENOMEM;
        return -1;
    }
    *page = kTaken;
    ++taken;
    return static_cast<int>(page - pages);
}

void GivePageBack(int page, bool lost) {
    if (page >= 0 && pages[page] == kTaken) {
        pages[page] = lost ? kLost : kFreePage;
        --taken;
    }
}

void* PageAddress(int page) {
    return region + pageSize * static_cast<size_t>(page);
}

bool EmptyPage(int page) {
    if (Reserve(PageAddress(page), 1))
        return true;
    munmap(PageAddress(page), pageSize);
    GivePageBack(page, true);
    return false;
}

void ClearRegion() {
    if (taken == 0)
        return;
    const bool anyLost = std::find(pages, pages + kPages, kLost) != pages + kPages;
    for (int page = 0; page < kPages; ++page) {
        if (anyLost && pages[page] == kTaken)
            Reserve(PageAddress(page), 1);
        if (pages[page] == kTaken)
            pages[page] = kFreePage;
    }
    if (!anyLost)
        Reserve(region, kPages);
    taken = 0;
}

}  // namespace oxlock
