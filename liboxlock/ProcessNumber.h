// Which process the library serves, and the forks under way in it.
//
// A child made by fork (or by a raw clone call, which runs no fork handlers) is a new user of the
// lock: it shares its parent's open file descriptions and with them the open-file-description
// locks (the turn, the users' count), which stay the parent's. So it starts afresh before
// anything else (DescriptorTable.h closes what it inherited, PageRegion.h empties the mappings'
// region) and gets a number of its own. The lock objects it inherited are never touched
// (liboxlock.cpp).
//
// The fork handlers are registered as the library is loaded, so that they are inner to every fork
// handler the program registers later (which run around them). They neither wait nor take a lock,
// and they write only a page of the library's that the kernel empties for a child rather than
// copies (MADV_WIPEONFORK), which a fork never makes copy-on-write: a fork costs the parent no
// page it would not have copied without the library. In a process that never kept anything the
// prepare handler only counts the fork, and the child's handler does nothing.
//
// Forks under way, as a grace period (read-copy-update's two counters): a prepare handler counts
// its fork in the parity of the epoch it sees, the parent's handler takes the count off. The epoch
// moves on only when the parity it moves to counts no fork. A descriptor's identity forgotten at
// the epoch of its close plus two was copied into no child that could still need it: every fork
// that began before the close counted itself before the kernel copied its descriptor table, and
// one of the two moves waited for it to end. Nothing ever waits for a fork: a fork that stays
// under way only keeps the epoch from moving, and what it keeps known is bounded.
#pragma once

#include <cstdint>

namespace oxlock {

// The process the library serves now: a number that is new in every child and stays the same for
// the process's life. A child that has not started yet (one of a raw clone, or of a fork from a
// process that kept nothing) starts here.
uint64_t ThisProcess();

// From the first thing the process keeps that a child must close (a descriptor, a page): until
// then a fork's handlers only count it.
void StartsKeeping();

// The fork epoch now.
uint32_t ForkEpoch();
// Whether every fork that could have copied the descriptor table before the epoch given is over;
// moves the epoch on where it may.
bool ForksOverSince(uint32_t epoch);

}  // namespace oxlock
