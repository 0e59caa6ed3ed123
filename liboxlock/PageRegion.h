// The pages the library maps the semaphores' files at: a region of its own, reserved once and
// emptied by a child as it starts. A mapping is not inherited (MADV_DONTFORK), but one made in the
// instant of a fork, before it was so marked, would be: a child's copy would keep the file open
// for writing and hide a dead holder from the proof. The library's calls (one thread at a time)
// take and give back pages; a child's start empties what its parent had.
#pragma once

namespace oxlock {

// A page for an object that maps a file, kept by the object for its life and given back when it
// goes: -1 (errno ENOMEM) when the library maps as many at once as it can.
int TakePage();
// The page given back; lost: a page whose mapping failed and may be in any state, never given out
// or touched again.
void GivePageBack(int page, bool lost = false);
void* PageAddress(int page);
// The page back as it was taken, reserved and empty: false (the page lost) when that fails.
bool EmptyPage(int page);

// In a child, as it starts: no mapping of the parent's is left in the region, and every page is
// free.
void ClearRegion();

}  // namespace oxlock
