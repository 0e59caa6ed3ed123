// Device information of the facade that the capability profile answers without device traffic:
// panel type, reference white, brightness curve and the calibration window; the arithmetic of
// where the built-in sensor measures; and which interface object reports a built-in sensor.
#include "core/QORAMonitor.h"
#include "core/SensorPosition.h"

namespace oxc {

namespace {

bool positionValid(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
    // A single zero dimension would divide by zero, a Y beyond the height would wrap H - Y, and
    // an X beyond the width places the sensor off the panel.
    return width != 0 && height != 0 && (x != 0 || y != 0) && y <= height && x <= width;
}

}  // namespace

OxError SensorPosition(uint32_t width, uint32_t height, uint32_t x, uint32_t y, bool upright,
                       unsigned int* outX, unsigned int* outY) {
    if (!positionValid(width, height, x, y)) {
        return kFailed;
    }
    if (outX != nullptr) *outX = upright ? x : height - y;
    if (outY != nullptr) *outY = upright ? y : x;
    return kOk;
}

OxError SensorPositionFraction(uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                               bool upright, double* outX, double* outY) {
    if (!positionValid(width, height, x, y)) {
        return kFailed;
    }
    const double w = width;
    const double h = height;
    if (outX != nullptr) *outX = upright ? x / w : (h - y) / h;
    if (outY != nullptr) *outY = upright ? y / h : x / w;
    return kOk;
}

}  // namespace oxc

OxError QORAMonitor::OxGetPanelType(OxCtrlPanelType* type) {
    if (type == nullptr) {
        return oxc::kBadArgument;
    }
    if (!profile_) {
        return oxc::kFailed;
    }
    *type = profile_->IsMonochromePanel() ? 0 : 1;
    return oxc::kOk;
}

OxError QORAMonitor::OxGetD65CRTColor(colour* white) {
    if (white == nullptr) {
        return oxc::kBadArgument;
    }
    if (!profile_ || !profile_->hasD65CRT()) {
        return oxc::kNotSupported;
    }
    *white = profile_->getD65CRT();
    return oxc::kOk;
}

OxError QORAMonitor::OxGetBrightnessCurveType(OxCtrlBrightnessCurveType* type) {
    if (!profile_ || profile_->GetBrightnessCurveType() == -1) {
        return oxc::kNotSupported;
    }
    if (type != nullptr) {
        *type = profile_->GetBrightnessCurveType();
    }
    return oxc::kOk;
}

OxError QORAMonitor::OxGetSensorMeasurementRect(OxCtrlColorPatchRect* rect) {
    OxCtrlColorPatchRect r{};
    if (!profile_ || profile_->GetCalWindowRect(&r) != oxc::kOk) {
        return oxc::kFailed;
    }
    if (rect != nullptr) {
        *rect = r;
    }
    return oxc::kOk;
}

// The native resolution's own result is not looked at: a resolution of 0 x 0 is refused below.
void QORAMonitor::sensorPositionInputs(uint32_t* width, uint32_t* height, uint32_t* x,
                                       uint32_t* y) {
    unsigned int w = 0, h = 0;
    (void)OxGetNativeResolution(&w, &h);
    *width = w;
    *height = h;
    *x = profile_ ? profile_->getSensorMeasurePosX() : 0;
    *y = profile_ ? profile_->getSensorMeasurePosY() : 0;
}

OxError QORAMonitor::OxGetSensorMeasurementPosition(unsigned int* x, unsigned int* y,
                                                    signed char upright) {
    uint32_t w = 0, h = 0, px = 0, py = 0;
    sensorPositionInputs(&w, &h, &px, &py);
    return oxc::SensorPosition(w, h, px, py, upright != 0, x, y);
}

OxError QORAMonitor::OxGetSensorMeasurementPositionPercent(double* x, double* y,
                                                           signed char upright) {
    uint32_t w = 0, h = 0, px = 0, py = 0;
    sensorPositionInputs(&w, &h, &px, &py);
    return oxc::SensorPositionFraction(w, h, px, py, upright != 0, x, y);
}

signed char QORAMonitor::OxSupportedSensorMeasurementRect() {
    return profile_ && !oxc::negative(profile_->GetCalWindowRect(nullptr)) ? 1 : 0;
}

// The objects in turn until one answers exactly 1; else the last answer.
signed char QORAMonitor::OxHasSensor(unsigned long* kind) {
    signed char answer = 0;
    for (QORAMonitorInterface* object : interfaces_) {
        answer = object->HasSensor(kind);
        if (answer == 1) {
            break;
        }
    }
    return answer;
}

