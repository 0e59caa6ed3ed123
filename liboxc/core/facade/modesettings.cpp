// Settings of a colour mode that is not shown (six colours and colour matrices from the
// monitor's files), the flavours and features the mode profile gives each numbered mode, the
// mode-skip row of one input port, the calibration colour mode of the shown input, the panel
// revision and the automatic-brightness switch.
#include <algorithm>
#include <vector>

#include "core/QORAMonitor.h"

using oxc::done;
using oxc::dispatch::firstDone;

namespace {

enum class SixKind { Saturation, Hue, Lightness };

// The lowest value of the centred range callers see for the live setting; the files keep raw
// values, which this shifts into the same scale.
OxError centredMinimum(QORAMonitor& m, SixKind kind, long* offset) {
    signed char supported = 0;
    long max = 0, min = 0;
    OxError rc = 0;
    switch (kind) {
    case SixKind::Saturation:
        rc = m.OxGetFixedData6ColorsSaturation(&supported, &max, &min, 0);
        break;
    case SixKind::Hue:
        rc = m.OxGetFixedData6ColorsHue(&supported, &max, &min, 0);
        break;
    case SixKind::Lightness:
        // Already centred by the facade member.
        rc = m.OxGetFixedData6ColorsLightness(&supported, &max, &min);
        if (done(rc)) *offset = min;
        return rc;
    }
    if (done(rc)) *offset = min - (max - min) / 2;
    return rc;
}

OxError sixColoursAtMode(QORAMonitor& m, SixKind kind, unsigned int mode, OXC_6COLORS_VALUE* values) {
    if (!m.SupportsGetMonitorParameterFromFileSystem()) return oxc::kNotSupported;
    if (values == nullptr) return oxc::kNoBuffer;
    OxError rc = firstDone(m.interfaces(), [&](QORAMonitorInterface& o) {
        switch (kind) {
        case SixKind::Saturation:
            return o.Get6ColorsSaturationAtMode(mode, values);
        case SixKind::Hue:
            return o.Get6ColorsHueAtMode(mode, values);
        case SixKind::Lightness:
            break;
        }
        return o.Get6ColorsLightnessAtMode(mode, values);
    });
    if (!done(rc)) return rc;
    long offset = 0;
    rc = centredMinimum(m, kind, &offset);
    if (!done(rc)) return rc;
    for (int64_t& v : values->value) v += offset;
    return rc;
}

}  // namespace

OxError QORAMonitor::OxGet6ColorsAllSaturationAtMode(unsigned int mode, OXC_6COLORS_VALUE* values) {
    return sixColoursAtMode(*this, SixKind::Saturation, mode, values);
}

OxError QORAMonitor::OxGet6ColorsAllHueAtMode(unsigned int mode, OXC_6COLORS_VALUE* values) {
    return sixColoursAtMode(*this, SixKind::Hue, mode, values);
}

OxError QORAMonitor::OxGet6ColorsAllLightnessAtMode(unsigned int mode, OXC_6COLORS_VALUE* values) {
    return sixColoursAtMode(*this, SixKind::Lightness, mode, values);
}

OxError QORAMonitor::OxGetColorMatrix32AtMode(unsigned int mode, unsigned short n, double (*matrix)[9]) {
    if (!SupportsGetMonitorParameterFromFileSystem()) return oxc::kNotSupported;
    if (matrix == nullptr) return oxc::kNoBuffer;
    return firstDone(interfaces_, [&](QORAMonitorInterface& o) { return o.GetColorMatrix32AtMode(mode, n, matrix); });
}

// ---- Flavours and features of the numbered modes ------------------------------------------------

OxError QORAMonitor::OxEnumSupportedFlavors(unsigned int mode, unsigned long index, OxCtrlFlavor* flavour) {
    if (!modeProfile_ || !modeProfile_->HasMode()) return oxc::kNotSupported;
    if (flavour == nullptr) return oxc::kBadArgument;
    if (mode >= modeProfile_->GetNumModes()) return oxc::kEndOfList;
    const std::vector<OxCtrlFlavor> flavours = modeProfile_->GetModeProfiles()[mode].GetSupportedFlavors();
    if (index >= flavours.size()) return oxc::kEndOfList;
    *flavour = flavours[index];
    return oxc::kOk;
}

OxError QORAMonitor::OxGetPresetFlavor(unsigned int mode, OxCtrlFlavor* flavour) {
    if (!modeProfile_ || !modeProfile_->HasMode()) return oxc::kNotSupported;
    if (mode >= modeProfile_->GetNumModes() || flavour == nullptr) return oxc::kBadArgument;
    *flavour = static_cast<OxCtrlFlavor>(modeProfile_->GetModeProfiles()[mode].GetPresetFlavor());
    return oxc::kOk;
}

OxError QORAMonitor::OxGetSupportedFeature(unsigned int mode, OXC_MODE_FEATURE* feature) {
    if (!modeProfile_ || !modeProfile_->HasMode()) return oxc::kNotSupported;
    if (mode >= modeProfile_->GetNumModes() || feature == nullptr) return oxc::kBadArgument;
    *feature = modeProfile_->GetModeProfiles()[mode].GetSupportedFeature();
    return oxc::kOk;
}

// ---- The mode-skip row of one input port --------------------------------------------------------

namespace {

// The port's position in the monitor's input-port list; 0x80000001 when it is not there.
OxError portPosition(QORAMonitor& m, OxCtrlInputPort port, unsigned int* count, unsigned int* position) {
    *count = 0;
    if (!done(m.OxGetSupportedInputPortCount(count)) || *count == 0) return oxc::kBadArgument;
    std::vector<OxCtrlInputPort> ports(*count, 0);
    if (!done(m.OxGetSupportedInputPort(ports.data(), *count))) return oxc::kBadArgument;
    const auto found = std::find(ports.begin(), ports.end(), port);
    if (found == ports.end()) return oxc::kBadArgument;
    *position = static_cast<unsigned int>(found - ports.begin());
    return oxc::kOk;
}

// The whole skip table, one row of `size` bytes per port.
struct SkipTable {
    std::vector<signed char> bytes;
    std::vector<signed char*> rows;
    unsigned int position = 0;  // the row of the port asked for
};

OxError readSkipTable(QORAMonitor& m, OxCtrlInputPort port, unsigned int size, SkipTable* table) {
    unsigned int count = 0;
    const OxError rc = portPosition(m, port, &count, &table->position);
    if (!done(rc)) return rc;
    table->bytes.assign(static_cast<size_t>(count) * size, 0);
    for (unsigned int i = 0; i < count; ++i) table->rows.push_back(table->bytes.data() + static_cast<size_t>(i) * size);
    return m.OxGetModeSkipAll(table->rows.data(), count, size);
}

}  // namespace

OxError QORAMonitor::OxGetModeSkipAtPort(OxCtrlInputPort port, signed char* row, unsigned int size) {
    if (row == nullptr) return oxc::kBadArgument;
    SkipTable table;
    const OxError rc = readSkipTable(*this, port, size, &table);
    if (done(rc)) std::copy_n(table.rows[table.position], size, row);
    return rc;
}

// A table that cannot be read is not written.
OxError QORAMonitor::OxSetModeSkipAtPort(OxCtrlInputPort port, signed char const* row, unsigned int size) {
    if (row == nullptr) return oxc::kBadArgument;
    SkipTable table;
    const OxError rc = readSkipTable(*this, port, size, &table);
    if (!done(rc)) return rc;
    std::copy_n(row, size, table.rows[table.position]);
    std::vector<signed char const*> rows(table.rows.begin(), table.rows.end());
    return OxSetModeSkipAll(rows.data(), static_cast<unsigned int>(rows.size()), size);
}

// ---- The calibration colour mode of the shown input -------------------------------------------

namespace {

constexpr OxCtrlLumaform kCalibrationMode = 28;  // 29 and 30 follow for the second and third input
constexpr OxCtrlLumaform kSingleCalibrationMode = 7;

}  // namespace

OxError QORAMonitor::OxGetCurrentCalibrationFC(OxCtrlLumaform* mode) {
    if (mode == nullptr) return oxc::kBadArgument;
    // The shown input as a position in the port list (0 when it is not listed).
    OxCtrlSignal shown = 0;
    OxError rc = OxGetPortSelect(&shown);
    if (!done(rc)) return rc;
    QORAInputPort ports;
    portList(&ports);
    const size_t signal = shown;

    if (OxHasLumaform(kCalibrationMode)) {
        std::vector<std::pair<int, unsigned int>> pairs;
        if (profile_) profile_->GetTagPortCalMode(&pairs);
        if (pairs.empty()) {
            *mode = signal == 1 ? kCalibrationMode + 1 : signal == 2 ? kCalibrationMode + 2 : kCalibrationMode;
            return rc;
        }
        const int portWord = signal < ports.size() ? ports[signal] : 0;
        for (const auto& pair : pairs) {
            if (pair.first == portWord) {
                return modeProfile_ ? modeProfile_->GetLumaformFromMode(pair.second, mode) : oxc::kFailed;
            }
        }
        return rc;
    }
    if (OxHasLumaform(kSingleCalibrationMode)) {
        *mode = kSingleCalibrationMode;
        return rc;
    }
    return oxc::kFailed;
}

// ---- Panel revision and the automatic brightness --------------------------------------------------

OxError QORAMonitor::OxGetPanelRevision(unsigned short* revision) {
    if (revision != nullptr && profile_) *revision = profile_->getPanelRevision();
    return oxc::kOk;
}

// Monitors whose current flavour is 2 keep the switch in their files.
OxError QORAMonitor::OxSetGlowsteer(signed char on) {
    OxError rc = oxc::kFailed;
    for (QORAMonitorInterface* object : interfaces_) {
        OxCtrlFlavor flavour = 0;
        if (OxSupportedFlavor()) {
            const OxError read = OxGetFlavor(&flavour);
            if (!done(read)) {
                rc = read;
                continue;
            }
        }
        rc = flavour == 2 ? object->SetGlowsteerUsingFileSystem(on) : object->SetGlowsteer(on);
        if (!oxc::negative(rc)) return rc;
    }
    return rc;
}
