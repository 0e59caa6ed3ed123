// Colour-matrix members of the facade with logic of their own. The hardware form of the
// 16-bit colour matrix follows the profile's colour adjustments: numbered multi-matrices
// (adjustment 16), the six-colour master matrix (0x80000000, one matrix, number 0), or the
// single direct matrix.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/QORAMonitor.h"

using oxc::done;
using oxc::dispatch::firstDone;

namespace {

// Sends each colour-matrix call to one of the three hardware forms. The methods that move a matrix
// test in the same order, multi-matrix, then six-colour, then direct, so a read and a write reach
// the same form; a change of order must be made in all of them. The double versions convert
// six-colour coefficients between linear and gamma form when the monitor's state calls for it,
// while the Direct versions pass the 16-bit integers through unchanged.
constexpr _OXPROFILE_COLORADJUSTMENT kMultiMatrix = 16;
constexpr _OXPROFILE_COLORADJUSTMENT kSixColoursMatrix = 0x80000000u;
// In colour mode 7 on monitors with LUT data type 1 the six-colour matrix holds its
// coefficients in the gamma-2.2 domain.
constexpr OxCtrlLumaform kGammaDomainMode = 7;
constexpr _OXPROFILE_LUTDATATYPE kGammaDomainType = 1;
// Reading raises to this power and writing to its inverse, so the two must share the constant for
// a matrix to survive the round trip.
constexpr double kMatrixGamma = 2.2;

// Models whose firmware needs a multi-matrix written together with its base matrix (exact
// product names).
constexpr const char* kCorrectedModels[] = {"ZJ104", "ZJ101", "ZA113", "ZA114", "ZA109"};

}  // namespace

// For callers that do not need the integers back.
OxError QORAMonitor::OxSetColorMatrixAdjustedForG5Bug32(unsigned short index, const double (*matrix)[9]) {
    return OxSetColorMatrixAdjustedForG5Bug32(index, matrix, nullptr);
}

// `written` (may be null) receives the integers of the matrix as the correction wrote it.
OxError QORAMonitor::OxSetColorMatrixAdjustedForG5Bug32(unsigned short index, const double (*matrix)[9],
                                                        int (*written)[9]) {
    for (const char* model : kCorrectedModels) {
        if (product_ == model) {
            return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
                return o.SetMultiMatrixAdjustedForG5Bug32(index, matrix, true, written);
            });
        }
    }
    // This path does not touch `written`, so a caller that reads it afterwards must have preset
    // it.
    return OxSetColorMatrix32(index, matrix);
}

// A missing profile or a failed read of the list counts as "not there", which sends the matrix
// calls to the direct form.
bool QORAMonitor::hasColorAdjustment(_OXPROFILE_COLORADJUSTMENT adjustment) const {
    std::vector<_OXPROFILE_COLORADJUSTMENT> adjustments;
    if (!profile_ || profile_->GetTagColorAdjustment(&adjustments) != 0) return false;
    return std::find(adjustments.begin(), adjustments.end(), adjustment) != adjustments.end();
}

bool QORAMonitor::has6ColorsMatrix() const { return hasColorAdjustment(kSixColoursMatrix); }

namespace {

// The data type is tested first, which spares the mode read on monitors where it cannot matter. If
// the mode cannot be read, the coefficients are treated as linear.
bool gammaDomain(QORAMonitor& monitor) {
    if (!monitor.hasLUTDataType(kGammaDomainType)) return false;
    OxCtrlLumaform mode = 0;
    return done(monitor.OxGetLumaform(&mode)) && mode == kGammaDomainMode;
}

}  // namespace

OxError QORAMonitor::OxSupportedColorMatrix(signed char* flag) {
    // The profile settles the two numbered forms without a device call. flag must not be null,
    // since it is written here unchecked.
    if (hasColorAdjustment(kMultiMatrix) || has6ColorsMatrix()) {
        *flag = 1;
        return 0;
    }
    // With no objects the call succeeds and leaves flag as it was, so the caller should preset it.
    if (interfaces_.empty()) return 0;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SupportedDirectMatrix(flag); });
}

OxError QORAMonitor::OxGetColorMatrixCount(unsigned short* count) {
    if (count == nullptr) return oxc::kBadArgument;
    if (hasColorAdjustment(kMultiMatrix)) {
        if (interfaces_.empty()) return 0;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetMultiMatrixCount(count); });
    }
    if (has6ColorsMatrix()) {
        *count = 1;
        return 0;
    }
    *count = 0;
    // Walks the objects by hand because the codes mean something else here: the first non-negative
    // code other than kWarning makes the count 1, kWarning ends the search at 0, and a negative
    // code moves on to the next object.
    for (QORAMonitorInterface* o : interfaces_) {
        signed char flag = 0;
        const OxError rc = o->SupportedDirectMatrix(&flag);
        if (rc == oxc::kWarning) break;
        if (!oxc::negative(rc)) {
            *count = 1;
            break;
        }
    }
    // Having no matrix at all is a count of 0, not an error.
    return 0;
}

OxError QORAMonitor::OxGetColorMatrix(unsigned short index, double (*matrix)[9]) {
    if (hasColorAdjustment(kMultiMatrix)) {
        if (interfaces_.empty()) return 0;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetMultiMatrix(index, matrix); });
    }
    // There is only matrix 0 in this form, so reading ignores index, while the setters refuse any
    // index but 0.
    if (has6ColorsMatrix()) {
        if (interfaces_.empty()) return oxc::kFailed;
        const OxError rc = firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.Get6ColorsMatrix(0, matrix); });
        // Converts to linear only after a successful read, so a failed call does not alter the
        // caller's values: a stored 0.5 becomes 0.5 to the power 2.2, about 0.218.
        if (done(rc) && matrix != nullptr && gammaDomain(*this)) {
            for (double& v : *matrix) v = std::pow(v, kMatrixGamma);
        }
        return rc;
    }
    if (interfaces_.empty()) return 0;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetDirectMatrix(matrix); });
}

OxError QORAMonitor::OxSetColorMatrix(unsigned short index, const double (*matrix)[9]) {
    if (hasColorAdjustment(kMultiMatrix)) {
        if (interfaces_.empty()) return 0;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetMultiMatrix(index, matrix, true); });
    }
    if (has6ColorsMatrix()) {
        if (index != 0) return oxc::kBadArgument;
        if (matrix == nullptr) return oxc::kBadArgument;
        // Works on a copy because the caller's matrix is const and must stay linear. The inverse
        // power turns 0.218 back into about 0.5.
        double copy[9];
        std::copy(std::begin(*matrix), std::end(*matrix), copy);
        if (gammaDomain(*this)) {
            for (double& v : copy) v = std::pow(v, 1.0 / kMatrixGamma);
        }
        // Tested after the arguments, so a bad index or a null matrix is reported even when no
        // monitor object is present.
        if (interfaces_.empty()) return 0;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.Set6ColorsMatrix(0, &copy, true); });
    }
    if (interfaces_.empty()) return 0;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetDirectMatrix(matrix); });
}

OxError QORAMonitor::OxGetColorMatrixDirect(unsigned short index, short (*matrix)[9]) {
    // One test covers all three forms: with no objects the result is 0 and the matrix is left
    // untouched.
    if (interfaces_.empty()) return 0;
    if (hasColorAdjustment(kMultiMatrix)) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetMultiMatrixDirect(index, matrix); });
    }
    if (has6ColorsMatrix()) {
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.Get6ColorsMatrixDirect(0, matrix); });
    }
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetDirectMatrixDirect(matrix); });
}

OxError QORAMonitor::OxSetColorMatrixDirect(unsigned short index, const short (*matrix)[9]) {
    if (hasColorAdjustment(kMultiMatrix)) {
        if (interfaces_.empty()) return 0;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetMultiMatrixDirect(index, matrix, true); });
    }
    // No gamma conversion takes place here, so in colour mode 7 with LUT data type 1 the caller
    // must supply integers that are already in the gamma domain.
    if (has6ColorsMatrix()) {
        if (index != 0) return oxc::kBadArgument;
        if (interfaces_.empty()) return 0;
        return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.Set6ColorsMatrixDirect(0, matrix, true); });
    }
    if (interfaces_.empty()) return 0;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.SetDirectMatrixDirect(matrix); });
}
