// What the library keeps of a process's life, and how a child of the process starts afresh.
//
// A child made by fork (or by a raw clone call, which runs no fork handlers) shares its parent's
// open file descriptions, and the kernel keeps the open-file-description locks on them (the
// library's turn and users' count) for the description, not for a process: whatever the child
// did with an inherited descriptor would be done to the parent's locks, and a descriptor the
// child keeps keeps the parent's locks alive after the parent ended. So every descriptor the
// library keeps across calls is known here (Keep), and a child closes all of them before anything
// else (closing a copy unlocks nothing while the parent has its own); the lock objects it
// inherited note that they were made in another process and forget their files (Forget in
// CSemaphoreControl). A child of fork closes them as it starts (a fork handler); a child of a
// raw clone at its first request. The library's mappings are not inherited at all
// (MADV_DONTFORK): a child's copy would keep the semaphore's file open for writing, which would
// hide a dead holder from the proof.
#pragma once

#include <cstdint>

namespace oxlock {

// The process the library serves now: a number that is new in every child and stays the same
// for the process's life. A lock object notes it when it opens its first file.
uint64_t ThisProcess();

// Takes an open descriptor into the library's keeping, so that a child closes it: the
// descriptor, or -1 (the descriptor closed, errno EMFILE) when the library keeps as many as it
// can; and -1 for -1.
int Keep(int fd);

// Closes a descriptor that the library keeps.
void CloseKept(int fd);

}  // namespace oxlock
