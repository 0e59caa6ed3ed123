// Device facts the monitor reports about itself: the native resolution.
#include "logic/QORAMonitorInterface.h"

using oxc::done;

namespace {

constexpr _OxID kNativeWidth = 0xff0000ca;   // the maxima carry the resolution
constexpr _OxID kNativeHeight = 0xff0000cb;
constexpr _OxID kNativeWidthOld = 0x3E;
constexpr _OxID kNativeHeightOld = 0x3F;

}  // namespace

OxError QORAMonitorInterface::GetNativeResolution(unsigned int* width, unsigned int* height) {
    long w = 0;
    long h = 0;
    signed char supported = 0;
    // The newer pair of items is tried first. Support is judged by the width item alone, and the
    // height is then taken from the same pair, so the two never mix old and new items.
    const OxError rc = GetFixedData(kNativeWidth, &w, nullptr, &supported, nullptr);
    if (!oxc::negative(rc) && supported) {
        GetFixedData(kNativeHeight, &h, nullptr, nullptr, nullptr);
    } else {
        // Clears the flag so that a value left by the first query cannot pass for support of the
        // old item.
        supported = 0;
        const OxError old = GetFixedData(kNativeWidthOld, &w, nullptr, &supported, nullptr);
        if (oxc::negative(old) || !supported) {
            return oxc::kFailed;
        }
        GetFixedData(kNativeHeightOld, &h, nullptr, nullptr, nullptr);
    }
    if (width != nullptr) *width = static_cast<unsigned int>(w);
    if (height != nullptr) *height = static_cast<unsigned int>(h);
    return oxc::kOk;
}
