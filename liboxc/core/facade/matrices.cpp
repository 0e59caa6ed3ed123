// Colour-matrix members of the facade with logic of their own.
#include "core/QORAMonitor.h"

namespace {

// Models whose firmware needs a multi-matrix written together with its base matrix (exact
// product names).
constexpr const char* kCorrectedModels[] = {"ZJ104", "ZJ101", "ZA113", "ZA114", "ZA109"};

}  // namespace

OxError QORAMonitor::OxSetColorMatrixAdjustedForG5Bug32(unsigned short index, const double (*matrix)[9]) {
    for (const char* model : kCorrectedModels) {
        if (product_ == model) {
            return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
                return o.SetMultiMatrixAdjustedForG5Bug32(index, matrix, true);
            });
        }
    }
    return OxSetColorMatrix32(index, matrix);
}
