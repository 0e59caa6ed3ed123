// Device information of the facade that the capability profile answers without device traffic:
// panel type, reference white, brightness curve, the calibration window, the native resolution
// and where the built-in sensor measures; and the firmware version list in the form the monitor
// offers.
#include <cstring>

#include "core/QORAMonitor.h"
#include "core/SensorPosition.h"

namespace oxc {

namespace {

bool positionValid(uint32_t width, uint32_t height, uint32_t x, uint32_t y) {
    // A single zero dimension would divide by zero, a Y beyond the height would wrap H - Y.
    return width != 0 && height != 0 && (x != 0 || y != 0) && y <= height;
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

// The profile's resolution when it has both values; else the monitor's.
OxError QORAMonitor::OxGetNativeResolution(unsigned int* width, unsigned int* height) {
    if (profile_ && profile_->getNativeResH() != 0 && profile_->getNativeResV() != 0) {
        if (width != nullptr) *width = profile_->getNativeResH();
        if (height != nullptr) *height = profile_->getNativeResV();
        return oxc::kOk;
    }
    return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
        return o.GetNativeResolution(width, height);
    });
}

OxError QORAMonitor::OxGetSensorMeasurementPosition(unsigned int* x, unsigned int* y,
                                                    signed char upright) {
    unsigned int width = 0;
    unsigned int height = 0;
    OxGetNativeResolution(&width, &height);
    if (!profile_) {
        return oxc::kFailed;
    }
    return oxc::SensorPosition(width, height, profile_->getSensorMeasurePosX(),
                               profile_->getSensorMeasurePosY(), upright != 0, x, y);
}

OxError QORAMonitor::OxGetSensorMeasurementPositionPercent(double* x, double* y,
                                                           signed char upright) {
    unsigned int width = 0;
    unsigned int height = 0;
    OxGetNativeResolution(&width, &height);
    if (!profile_) {
        return oxc::kFailed;
    }
    return oxc::SensorPositionFraction(width, height, profile_->getSensorMeasurePosX(),
                                       profile_->getSensorMeasurePosY(), upright != 0, x, y);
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

namespace {

enum class FirmwareForm { BoardAndPanel, FileSystem, Plain };

FirmwareForm firmwareForm(const std::vector<QORAMonitorInterface*>& objects) {
    if (oxc::dispatch::firstTrue(objects, [](QORAMonitorInterface& o) { return o.SupportedFirmwareVersionBAndP(); })) {
        return FirmwareForm::BoardAndPanel;
    }
    if (oxc::dispatch::firstTrue(objects, [](QORAMonitorInterface& o) { return o.SupportedFirmwareVersionFileSystem(); })) {
        return FirmwareForm::FileSystem;
    }
    return FirmwareForm::Plain;
}

}  // namespace

OxError QORAMonitor::OxGetOSDDisplayFirmwareVersionsCount(unsigned int* count) {
    if (count == nullptr) {
        return oxc::kBadArgument;
    }
    switch (firmwareForm(interfaces_)) {
        case FirmwareForm::BoardAndPanel:
            return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
                return o.GetOSDDisplayFirmwareVersionsBAndPCount(count);
            });
        case FirmwareForm::FileSystem:
            return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
                return o.GetOSDDisplayFirmwareVersionsCount(count);
            });
        case FirmwareForm::Plain:
            break;
    }
    *count = OxSupportedFirmwareVersion() ? 3 : 0;
    return oxc::kOk;
}

// Monitors without a version list get three entries built from the plain firmware version.
OxError QORAMonitor::OxGetOSDDisplayFirmwareVersions(OxCtrlOSDDisplayFirmwareVersion* records,
                                                     unsigned int count) {
    switch (firmwareForm(interfaces_)) {
        case FirmwareForm::BoardAndPanel:
            if (count == 0) return oxc::kBadArgument;
            return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
                return o.GetOSDDisplayFirmwareVersionsBAndP(records, count);
            });
        case FirmwareForm::FileSystem:
            if (count == 0) return oxc::kBadArgument;
            return oxc::dispatch::firstDone(interfaces_, [&](QORAMonitorInterface& o) {
                return o.GetOSDDisplayFirmwareVersions(records, count);
            });
        case FirmwareForm::Plain:
            break;
    }
    if (!OxSupportedFirmwareVersion()) {
        return oxc::kNotSupported;
    }
    if (count < 3 || records == nullptr) {
        return oxc::kBadArgument;
    }
    OXC_FIRMWARE_VERSION version{};
    const OxError rc = OxGetFirmwareVersion(&version);
    if (!oxc::done(rc)) {
        return rc;
    }
    const struct {
        uint32_t number;
        const char* name;
    } plain[] = {{version.main, "System"}, {version.second, "Controller"}, {version.third, "DP"}};
    for (int i = 0; i < 3; ++i) {
        records[i] = OxCtrlOSDDisplayFirmwareVersion{};
        records[i].version = plain[i].number;
        std::strncpy(records[i].name, plain[i].name, sizeof records[i].name - 1);
    }
    return rc;
}
