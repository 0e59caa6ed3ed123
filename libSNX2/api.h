// The common shape of the interface by device index: the busy flag around one device
// operation, cleared on every way out; nothing thrown across the interface.
#ifndef SNX2_API_H
#define SNX2_API_H

#include "manage.h"

namespace snx2 {

constexpr OxError kBusy = 0x8000000c;

template <typename F>
OxError device(int index, F&& body) noexcept {
    try {
        CSNX2Manage& m = deviceManage();
        if (!m.StartProcessing(index)) return kBusy;
        OxError r;
        try {
            r = body();
        } catch (...) {
            r = 0x80000000;
        }
        m.EndProcessing(index);
        return r;
    } catch (...) {
        return 0x80000000;
    }
}

// Capability queries answer false when the device stays busy.
template <typename F>
bool capability(int index, F&& body) noexcept {
    try {
        CSNX2Manage& m = deviceManage();
        if (!m.StartProcessing(index)) return false;
        bool r = false;
        try {
            r = body();
        } catch (...) {
        }
        m.EndProcessing(index);
        return r;
    } catch (...) {
        return false;
    }
}

}  // namespace snx2

#endif  // SNX2_API_H
