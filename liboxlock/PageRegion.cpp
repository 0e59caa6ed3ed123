#include "PageRegion.h"

#include <errno.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace oxlock {
namespace {

constexpr int kPages = 4096;
char* region = nullptr;
size_t pageSize = 4096;
pthread_once_t regionMade = PTHREAD_ONCE_INIT;
// The pages given back (a stack), the pages from `given` up never given out yet, and the pages a
// failed mapping left in an unknown state.
int freePages[kPages];
int freeCount = 0;
int given = 0;
int inUse = 0;
bool lost[kPages];

// Pages reserved and empty: the region as it is made, and each page where nothing is mapped.
bool Reserve(void* at, size_t pages) {
    const int fixed = at ? MAP_FIXED : 0;
    void* made = mmap(at, pageSize * pages, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | fixed, -1, 0);
    if (made == MAP_FAILED)
        return false;
    if (!at)
        region = static_cast<char*>(made);
    return true;
}

void MakeRegion() {
    pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    Reserve(nullptr, kPages);
}

}  // namespace

int TakePage() {
    pthread_once(&regionMade, &MakeRegion);
    int page = -1;
    if (freeCount > 0)
        page = freePages[--freeCount];
    while (page < 0 && region && given < kPages)
        page = lost[given] ? (++given, -1) : given++;
    if (page < 0) {
        errno = ENOMEM;
        return -1;
    }
    ++inUse;
    return page;
}

void GivePageBack(int page) {
    if (page < 0)
        return;
    freePages[freeCount++] = page;
    --inUse;
}

void* PageAddress(int page) {
    return region + pageSize * static_cast<size_t>(page);
}

void LosePage(int page) {
    if (page < 0)
        return;
    lost[page] = true;
    --inUse;
}

bool EmptyPage(int page) {
    if (Reserve(PageAddress(page), 1))
        return true;
    munmap(PageAddress(page), pageSize);
    LosePage(page);
    return false;
}

void ClearRegion() {
    if (!region || given == 0)
        return;
    bool anyLost = false;
    for (int i = 0; i < given && !anyLost; ++i)
        anyLost = lost[i];
    if (!anyLost) {
        Reserve(region, static_cast<size_t>(given));
    } else {
        for (int i = 0; i < given; ++i)
            if (!lost[i])
                Reserve(PageAddress(i), 1);
    }
    freeCount = 0;
    inUse = 0;
    for (int i = 0; i < given; ++i)
        if (!lost[i])
            freePages[freeCount++] = i;
}

bool RegionEmpty() {
    return inUse == 0;
}

}  // namespace oxlock
