// What the library keeps of a process's life, and how a child of the process starts afresh.
//
// A child made by fork (or by a raw clone call, which runs no fork handlers) shares its parent's
// open file descriptions, and the kernel keeps the open-file-description locks on them (the
// library's turn and users' count) for the description, not for a process: whatever the child
// did with an inherited descriptor would be done to the parent's locks, and a descriptor the
// child keeps keeps the parent's locks alive after the parent ended. So every descriptor the
// library keeps across calls is known here (Keep), with the file it is open on, and a child that
// has a descriptor table of its own closes each of them that is still that file before anything
// else (closing a copy unlocks nothing while the parent has its own). A child of fork closes them
// as it starts (a fork handler); a child of a raw clone at its first call. A child that shares
// its parent's table (clone with CLONE_FILES) closes nothing: the descriptors are its parent's
// own. The library's mappings are not inherited at all (MADV_DONTFORK): a child's copy would keep
// the semaphore's file open for writing, which would hide a dead holder from the proof. The lock
// objects a child inherited are never touched again (liboxlock.cpp): it starts with its own.
//
// The table and the descriptors agree at every fork: every open of a descriptor of the
// library's, up to its keeping (or its close), and every take-out-and-close happens under a
// ForkGuard, and a fork (its prepare handler) waits until no thread holds one. A child of fork
// thus inherits exactly the descriptors the table lists, whatever the parent's other threads
// were doing. The fork handlers are registered as the library is loaded, so that the prepare
// handler runs after those a program registers later (which may take the program's own locks,
// held around its calls into the library); one that meets handlers registered before it (a
// program that loaded the library with dlopen after registering its own) never makes a thread
// wait for them for long (README.md: "A process's life").
#pragma once

#include <cstdint>

#include <hgsys/FileId.h>

namespace oxlock {

// The process the library serves now: a number that is new in every child and stays the same
// for the process's life.
uint64_t ThisProcess();

// Held while a thread opens a descriptor of the library's and until the descriptor is kept or
// closed again, and while a kept one is taken out and closed; also while a file is mapped (a
// mapping is marked not to be inherited only after it is made). A request holds one for all its
// steps, and lets it go while it waits (OutOfGuard). A fork waits for every guard to end; so a
// guard is never held across a wait. Guards nest within a thread.
class ForkGuard {
public:
    ForkGuard();
    ~ForkGuard();
    ForkGuard(const ForkGuard&) = delete;
    ForkGuard& operator=(const ForkGuard&) = delete;
};

// Around a wait inside a guard: the thread's guard let go for the wait (a fork never waits for a
// thread that sleeps, and a handler of the program's that forks in the wait forks outside every
// step) and taken again after it, also when the wait is unwound.
class OutOfGuard {
public:
    OutOfGuard();
    ~OutOfGuard();
    OutOfGuard(const OutOfGuard&) = delete;
    OutOfGuard& operator=(const OutOfGuard&) = delete;

private:
    int depth_;
};

// A descriptor the library keeps across calls: its number and its place in the table.
struct Kept {
    int fd = -1;
    int slot = -1;
};

// Takes a descriptor that was opened under the ForkGuard still held into the library's keeping,
// so that a child closes it (when it is still the file given): the descriptor kept; none (the
// descriptor closed, errno EMFILE) when the library keeps as many as it can; none for -1.
Kept Keep(int fd, hgsys::FileId file);
// The same for a descriptor whose file is not known yet.
Kept Keep(int fd);

// Closes a descriptor that the library keeps, and sets it to none.
void CloseKept(Kept& kept);

// A kept descriptor that a step owns until it hands it on (Release): closed on every other way
// out, an unwinding included.
class OwnedKept {
public:
    explicit OwnedKept(Kept kept) : kept_(kept) {}
    ~OwnedKept() { CloseKept(kept_); }
    OwnedKept(const OwnedKept&) = delete;
    OwnedKept& operator=(const OwnedKept&) = delete;
    int fd() const { return kept_.fd; }
    Kept Release() {
        const Kept kept = kept_;
        kept_ = Kept{};
        return kept;
    }
    // In a child that goes on with its parent's step: the descriptor was the parent's, and the
    // child's start closed it.
    void Forget() { kept_ = Kept{}; }

private:
    Kept kept_;
};

// The semaphore folder, opened without following a link and judged (hgsys), one descriptor for
// every lock object of the process: opened by the first that asks, closed when the last gives it
// back. -1 when it is not fit to hold the locks, or cannot be opened.
int AcquireSemaphoreFolder();
void ReleaseSemaphoreFolder();

}  // namespace oxlock
