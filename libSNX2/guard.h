// Every exported function runs its body through one of these: nothing is thrown across the
// library's boundary; an unexpected failure inside becomes the plain failure code.
#ifndef SNX2_GUARD_H
#define SNX2_GUARD_H

#include <oxerror.h>

namespace snx2 {

template <typename F>
OxError guarded(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return 0x80000000;
    }
}

template <typename F>
bool guardedBool(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return false;
    }
}

}  // namespace snx2

#endif  // SNX2_GUARD_H
