// Access to a shared file's mapping that a truncation of the file cannot turn into the death
// of the process. A semaphore's file is open to every user, and anybody may cut it short while
// this process has it mapped; touching a page past the new end raises SIGBUS. Inside a guarded
// access such a fault replaces the page with an empty private one (so the faulting instruction
// completes on it) and the access reports the cut; outside, SIGBUS goes to whatever handled it
// before.
#pragma once

#include <cstddef>

namespace oxlock {

// Runs body(context) with the page at page (one page, page-aligned) guarded. False when a
// fault hit the page meanwhile: the mapping there is then an empty private page, and the
// caller maps the file again before it trusts anything it read or wrote.
bool GuardedAccess(void* page, void (*body)(void* context), void* context);

// Calls a callable under the guard.
template <typename Body>
bool Guarded(void* page, Body&& body) {
    return GuardedAccess(
        page, [](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace oxlock
