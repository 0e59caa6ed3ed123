// The C interface's last line: nothing a driver or a loader throws may cross it.
#pragma once

#include "DllModule.h"
#include "codes.h"

namespace md {

// Runs f and turns what it throws into a result code: a failure code thrown as it is, a
// missing library as kLibraryMissing, anything else as kFailure.
template <typename F>
OxError guarded(F f) noexcept {
    try {
        return f();
    } catch (const load_dll_exception&) {
        return kLibraryMissing;
    } catch (OxError rc) {
        return negative(rc) ? rc : kFailure;
    } catch (...) {
        return kFailure;
    }
}

// The same for the answers that are no result code (yes/no, counts, texts): `failed` when f
// throws.
template <typename R, typename F>
R guardedAnswer(R failed, F f) noexcept {
    try {
        return f();
    } catch (...) {
        return failed;
    }
}

}  // namespace md
