/*
 * Shifts the gamma of self-calibration records by one between the monitor's count and the
 * caller's. Each overload asks one of the two product tests, one for targets and one for results,
 * then changes the field in place. Nothing marks a record as shifted, so a second call shifts it
 * again.
 */
#include "calibration/codec/ModelGammaCorrection.h"

namespace qora_oxc {

namespace {

template <typename T>
T raiseRaw(T v) {
    return v == 255 ? v : v + 1;
}

template <typename T>
T lowerRaw(T v) {
    // Stopping at 0 matters because -1 held in a byte is 255, the mark for no gamma.
    return (v == 255 || v == 0) ? v : v - 1;
}

// Compared as signed numbers: a negative index moves as well.
bool movesIndex(OxCtrlGammaIndex v) {
    return v != 0 && v <= 239;
}

}  // namespace

bool CorrectsSelfTargetGamma(const std::string& product) {
    return product == "ZA114";
}

bool CorrectsSelfResultGamma(const std::string& product) {
    return product == "ZA114" || product == "ZA124";
}

void AdjustSelfGammaAfterRead(const std::string& product, OxCtrlSelfCalibrationTarget& t) {
    if (CorrectsSelfTargetGamma(product)) {
        t.gamma = raiseRaw(t.gamma);
    }
}

void AdjustSelfGammaBeforeWrite(const std::string& product, OxCtrlSelfCalibrationTarget& t) {
    if (CorrectsSelfTargetGamma(product)) {
        t.gamma = lowerRaw(t.gamma);
    }
}

void AdjustSelfGammaAfterRead(const std::string& product, OxCtrlSelfCalibrationResult& r) {
    // A ZA124 passes this test but not the target test, so its results move while its targets
    // stay.
    if (CorrectsSelfResultGamma(product)) {
        r.gamma = raiseRaw(r.gamma);
    }
}

void AdjustSelfGammaBeforeWrite(const std::string& product, OxCtrlSelfCalibrationResult& r) {
    if (CorrectsSelfResultGamma(product)) {
        r.gamma = lowerRaw(r.gamma);
    }
}

void AdjustSelfGammaAfterRead(const std::string& product, OxCtrlSelfCalibrationTargetV3& t) {
    // On a ZA114, index 5 read from the monitor becomes 6, and the write overload turns 6 back
    // into 5.
    if (CorrectsSelfTargetGamma(product) && movesIndex(t.gamma)) {
        ++t.gamma;
    }
}

void AdjustSelfGammaBeforeWrite(const std::string& product, OxCtrlSelfCalibrationTargetV3& t) {
    if (CorrectsSelfTargetGamma(product) && movesIndex(t.gamma)) {
        --t.gamma;
    }
}

void AdjustSelfGammaAfterRead(const std::string& product, OxCtrlSelfCalibrationResultV4& r) {
    if (CorrectsSelfResultGamma(product) && movesIndex(r.gamma)) {
        ++r.gamma;
    }
}

void AdjustSelfGammaBeforeWrite(const std::string& product, OxCtrlSelfCalibrationResultV4& r) {
    if (CorrectsSelfResultGamma(product) && movesIndex(r.gamma)) {
        --r.gamma;
    }
}

}  // namespace qora_oxc
