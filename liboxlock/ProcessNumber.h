// Which process the library serves, and the forks under way in it.
//
// A child made by fork (or by a raw clone call, which runs no fork handlers) is a new user of the
// lock: it shares its parent's open file descriptions and with them the open-file-description
// locks (the turn, the users' count), which stay the parent's. So it starts afresh before
// anything else (ChildStart.h closes what it inherited, PageRegion.h empties the mappings'
// region) and gets a number of its own. The lock objects it inherited are never touched
// (liboxlock.cpp).
//
// A child of fork knows itself from the library's own child handler, which runs in every child of
// fork and in no other process: whatever kcmp answers, its table is its own and it closes what it
// inherited. A handler of the program's that ran before it (registered before the library was
// loaded) and called the library started the child already; where the kernel could not tell it
// then whether it shares its parent's table, that start set the inherited descriptors aside, and
// the library's child handler closes them.
//
// The fork handlers are registered as the library is loaded, so that they are inner to every fork
// handler the program registers later (which run around them). They neither wait nor take a lock.
// What they count lies on a page of the library's that the kernel empties for a child rather than
// copies (MADV_WIPEONFORK), so that the parent's handler writes no page that the fork made
// copy-on-write; the prepare handler writes the thread's key once (pthread_setspecific), before
// the kernel copies anything.
//
// Forks under way, as a grace period (read-copy-update's two counters): a prepare handler counts
// its fork in the parity of the epoch it sees, the parent's handler takes the count off; the
// epoch moves on only when the parity it moves to counts no fork. Each forking thread keeps, in a
// slot of that page, the parity of each of its forks under way (handlers of the program's may
// fork inside a fork's handlers: they nest), so that the parent's handler and the thread's end
// take off the right count. A descriptor's identity forgotten at the epoch of its close plus two
// was copied into no child that could still need it: every fork that began before the close
// counted itself before the kernel copied its descriptor table, and one of the two moves waited
// for it to end. Nothing ever waits for a fork: a fork that stays under way only keeps the epoch
// from moving, and what it keeps known is bounded (DescriptorTable.h). A fork whose thread ended
// before it returned (cancelled or ended in a handler of the program's) is taken off as the
// thread ends.
#pragma once

#include <cstdint>

namespace oxlock {

// The number of the process the library serves: new in every child and the same for the
// process's life. A child that has not started yet (of a raw clone, of a fork from a process that
// kept nothing, or one that a program's fork handler calls into before the library's own) starts
// here: it closes what it inherited, or sets it aside, and empties the mappings' region.
uint64_t ServeThisProcess();

// From the first thing the process keeps that a child must close (a descriptor, a page): until
// then a fork's child has nothing to start.
void StartsKeeping();

// The forks under way, counted by the parity of the epoch they began in.
struct ForkCount {
    uint32_t epoch = 0;
    uint16_t underWay[2] = {0, 0};
};

// What the grace period stands on now: the epoch, the forks counted in each parity and those
// without a slot. While it is the same, no closed record can be let go that could not before.
struct ForksNow {
    ForkCount count;
    uint32_t unslotted = 0;
    bool operator==(const ForksNow& other) const {
        return count.epoch == other.count.epoch && count.underWay[0] == other.count.underWay[0] &&
               count.underWay[1] == other.count.underWay[1] && unslotted == other.unslotted;
    }
};
ForksNow SeeForks();

// The fork epoch now.
uint32_t ForkEpoch();
// Whether every fork that could have copied the descriptor table before the epoch given is over;
// moves the epoch on where it may.
bool ForksOverSince(uint32_t epoch);

// The library's fork handlers, as pthread_atfork runs them.
void ForkPrepare();
void ForkParent();
void ForkChild();

}  // namespace oxlock
