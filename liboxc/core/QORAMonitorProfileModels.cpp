// Per-model capability facts: the default records of older models that carry no capability
// block, and the additions that win over a block. Model names compare exactly and in full;
// rows marked trimmed compare the name cut before its last "-".
#include <algorithm>
#include <initializer_list>
#include <map>

#include "core/OxResult.h"
#include "core/QORAMonitorProfile.h"
#include "core/Utility.h"

namespace {

// Fallback facts for one or more older models. GetParsedTagData copies the scalar fields straight
// into the record and uses `functions` as pairs of a function number and the word to store for it;
// numbers a row leaves out stay as the reset left them.
struct DefaultRecord {
    // The list does not own its strings. Its backing array lives as long as the table because the
    // rows are brace-initialised in place; a constructor on this struct would leave the lists
    // dangling.
    std::initializer_list<const char*> models;
    uint64_t lutMaxLevel;
    uint64_t lumaformMask;
    uint64_t colorTemperatureMask;
    uint32_t colorAdjustmentMask;
    uint32_t lutDataTypeMask;
    uint32_t gammaMask;
    uint32_t virtualKeyMask;
    uint32_t tag10;
    std::initializer_list<std::pair<unsigned int, uint32_t>> functions;
};

// Each name stands in one row, so the rows can be reordered. Example: "ZA107" gets lutMaxLevel
// 0xFF00 (65280) and lutDataTypeMask 0, while "ZA106" gets 0x3FC (1020) and 1.
const DefaultRecord kDefaults[] = {
    {{"ZD101", "ZD102", "ZA104"}, 0x3FC, 0x98, 0xFFFF, 0x80000001, 1, 0x7C, 0x80FF, 0, {{3, 0xC07D}, {4, 1}}},
    {{"ZA107"}, 0xFF00, 0x498, 0xFFFF, 0x80000001, 0, 0x7C, 0x81FF, 0, {{3, 0xC07D}, {4, 1}}},
    {{"ZA106"}, 0x3FC, 0x498, 0xFFFF, 0x80000001, 1, 0x7C, 0x83FF, 0, {{3, 0xC07D}, {4, 1}}},
    {{"ZA105"}, 0xFF00, 0x98, 0xFFFF, 0x80000001, 0, 0x7C, 0x80FF, 0, {{3, 0xC07D}, {4, 1}}},
    {{"ZA101", "ZA103"}, 0x3FC, 0x9F, 0xFFFF, 1, 0, 0x7C, 0x80FF, 0,
     {{0, 0x803D}, {1, 0x8035}, {2, 0x8035}, {3, 0xC07D}, {4, 1}, {7, 1}}},
    {{"ZA102"}, 0x3FC, 0x98, 0xFFFF, 1, 0, 0x7C, 0x81FF, 0, {{3, 0xC07D}, {4, 1}}},
    {{"ZR102"}, 0x3FF, 0x3F, 0xFFFF, 1, 0, 0x81FF, 0x80FF, 0,
     {{0, 0x803D}, {1, 0x803D}, {2, 0x803D}, {3, 0xC07D}, {4, 0x803D}, {5, 1}}},
    {{"ZR105", "ZR104"}, 0x3FF, 0x3F, 0xFFFF, 1, 0, 0x807C, 0x85DF, 0,
     {{0, 0x803D}, {1, 0x8035}, {2, 0x8035}, {3, 0xC07D}, {4, 1}, {5, 1}}},
    {{"ZR101", "ZR103"}, 0x3FF, 0x1F, 0xFFFF, 0, 0, 0x1C, 0xA1FF, 0x1F,
     {{0, 0x803D}, {1, 0x8035}, {2, 0x8035}, {3, 0x807D}, {4, 1}}},
    {{"ZP112", "ZP103", "ZP101", "ZP109", "ZP107"}, 0x3FF, 0x19, 0x9049, 0, 0, 0, 0x80BC, 0,
     {{0, 0x8005}, {3, 0x8045}, {4, 1}}},
    {{"ZP104", "ZP102", "ZP110", "ZP108", "ZP113"}, 0x3FF, 0x19, 0x9049, 0, 0, 0, 0x80BC, 3,
     {{0, 0x8005}, {3, 0x8045}, {4, 1}}},
    {{"ZP114"}, 0x3FC, 0x1F, 0xFFFF, 1, 1, 0x81FF, 0x80FF, 0,
     {{0, 0x803D}, {1, 0x8035}, {2, 0x8035}, {3, 0xC075}, {4, 1}}},
    {{"ZR106", "ZP118", "ZP127"}, 0x3FC, 0x1F, 0xFFFF, 1, 1, 0x81FF, 0x80FF, 0,
     {{0, 0x803D}, {1, 0x8035}, {2, 0x8035}, {3, 0xC07D}, {4, 1}}},
    {{"ZR108"}, 0x3FC, 0x3F, 0xFFFF, 1, 1, 0x81FF, 0x83FF, 0,
     {{0, 0x803F}, {1, 0x8037}, {2, 0x8037}, {3, 0xC07F}, {4, 1}, {5, 1}}},
    {{"ZP105"}, 0x3FF, 0x1F, 0xFFFF, 1, 0, 0x1FF, 0x81FF, 0,
     {{0, 0x803D}, {1, 0x8035}, {2, 0x8035}, {3, 0x807D}, {4, 1}}},
    {{"ZP117"}, 0x3FC, 0x1F, 0xFFFF, 0, 1, 0x801C, 0x80FF, 0,
     {{0, 0x803D}, {1, 0x8035}, {2, 0x8035}, {3, 0x807D}, {4, 1}}},
};

struct LUTKindsRow {
    std::initializer_list<const char*> models;
    std::initializer_list<int> kinds;
};

// A row replaces the whole kind list and is not merged with it. "ZA101" first gets the six kinds
// given to names starting with ZA and then ends with {4}; "ZA115" is in no row and keeps the six.
const LUTKindsRow kLUTKinds[] = {
    {{"ZA101", "ZA102", "ZA103"}, {4}},
    {{"ZA104", "ZA105", "ZD101", "ZD102"}, {1, 2, 3}},
    {{"ZR105", "ZR104", "ZR102", "ZR108", "ZP129"}, {0, 8, 9, 10}},
    {{"ZP114", "ZP118", "ZP127", "ZR106", "ZP119", "ZP128", "ZJ102", "ZJ103", "ZJ107", "ZJ109"}, {0}},
};

// One row of per-model facts; zeros and empty lists mean "not given".
struct FactsRow {
    std::initializer_list<const char*> models;
    // True compares the name without its suffix, so "ZE126-BK" and "ZE126" both match; false needs
    // the full name, so "ZA114-BK" does not match the "ZA114" row.
    bool trimmed;
    uint32_t contrast;
    // Address of a shared port list, read only when GetAdditionalData copies it. It wins over
    // portWords, so a row gives one or the other.
    const QORAInputPort* ports;
    std::initializer_list<int> portWords;
    uint16_t grid;
    // resH alone decides whether the resolution counts as given, and sensorX alone decides for the
    // sensor position; a pair whose first number is 0 is ignored as a whole.
    uint32_t resH, resV;
    uint32_t sensorX, sensorY;
    bool usbc31;
    bool calibrationModes;
};

const QORAInputPort kNoPorts;

const FactsRow kFacts[] = {
    {{"ZA108"}, false, 0, nullptr, {}, 17, 0, 0, 0, 0, false, false},
    {{"ZA129"}, false, 0, nullptr, {}, 0, 2560, 1600, 0, 0, false, false},
    {{"ZA112"}, false, 0, nullptr, {}, 17, 0, 0, 0, 0, false, false},
    {{"ZA110"}, false, 0, nullptr, {}, 17, 0, 0, 0, 0, false, false},
    {{"ZA113", "ZA109"}, false, 100, &QORAInputPort::DVI2_DP1, {}, 0, 0, 0, 0, 0, false, false},
    {{"ZA114"}, false, 100, &QORAInputPort::DVI2_DP1, {}, 0, 0, 0, 960, 93, false, false},
    {{"ZA130"}, false, 0, nullptr, {}, 0, 2560, 1600, 0, 0, false, false},
    {{"ZA124"}, false, 100, &QORAInputPort::DVI1_DP2, {}, 0, 2560, 1440, 558, 1338, false, false},
    {{"ZJ109"}, false, 0, nullptr, {}, 0, 2560, 1600, 0, 0, false, false},
    {{"ZJ104", "ZJ101"}, false, 100, &QORAInputPort::DVI2_DP1, {}, 0, 0, 0, 0, 0, false, false},
    {{"ZJ108"}, false, 100, &QORAInputPort::DVI1_DP2, {}, 0, 2560, 1440, 0, 0, false, false},
    {{"ZP122", "ZP130", "ZP124"}, false, 70, &QORAInputPort::DSUB1_DVI1, {}, 0, 0, 0, 0, 0, false, false},
    {{"ZP123", "ZP131", "ZP125", "ZE101"}, false, 70, &QORAInputPort::DSUB1_DVI1_DP1, {}, 0, 0, 0, 0, 0, false, false},
    {{"ZE102"}, false, 70, &QORAInputPort::DSUB1_DVI1_HDMI1, {}, 0, 0, 0, 0, 0, false, false},
    {{"ZE104"}, false, 50, &QORAInputPort::DSUB1_DVI1_DP1, {}, 0, 0, 0, 0, 0, false, false},
    {{"ZE115"}, false, 0, &QORAInputPort::DVI1_DP1, {}, 0, 0, 0, 0, 0, false, false},
    {{"ZE123"}, true, 0, nullptr, {0x200, 0x300, 0x301, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE105"}, true, 50, nullptr, {0x100, 0x200, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE107"}, true, 50, nullptr, {0x100, 0x200, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE117"}, true, 0, nullptr, {0x200, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE106"}, true, 50, nullptr, {0x100, 0x200, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE108"}, true, 50, nullptr, {0x100, 0x200, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE109"}, true, 50, nullptr, {0x200, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE111", "ZE112", "ZE113", "ZE114", "ZE119", "ZE122"}, true, 50, nullptr, {0x300, 0x301, 0x400}, 0, 0, 0, 0, 0, true, false},
    {{"ZE126"}, true, 50, nullptr, {0x300, 0x301, 0x400, 0x401}, 0, 0, 0, 0, 0, true, false},
    {{"ZA131"}, true, 0, nullptr, {0x300, 0x301, 0x400, 0x401}, 0, 0, 0, 0, 0, false, false},
    {{"ZA132"}, true, 0, nullptr, {0xA00, 0xA01, 0xA02, 0xA03, 0xA10, 0xA11, 0xA20, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE121"}, true, 0, nullptr, {0x300, 0x301, 0x400, 0x401}, 0, 0, 0, 0, 0, true, false},
    {{"ZE125"}, true, 0, nullptr, {0x300, 0x301, 0x400, 0x401}, 0, 0, 0, 0, 0, true, false},
    {{"ZA134"}, true, 0, nullptr, {0x300, 0x301, 0x400, 0x401}, 0, 0, 0, 0, 0, false, true},
    {{"ZA128"}, true, 0, nullptr, {0x200, 0x300, 0x301, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZA121", "ZA120"}, true, 0, nullptr, {0x300, 0x301, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZB109"}, true, 0, nullptr, {0x200, 0x300, 0x301, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZB105"}, true, 0, nullptr, {0x200, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZB110"}, true, 0, nullptr, {0x300, 0x301, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE118"}, true, 0, nullptr, {0x200, 0x300, 0x301, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE103"}, true, 50, nullptr, {0x100, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE110"}, true, 50, nullptr, {0x100, 0x200, 0x300, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE120"}, true, 0, nullptr, {0x300, 0x301, 0x400}, 0, 0, 0, 0, 0, true, false},
    {{"ZB104", "ZB103"}, true, 0, nullptr, {0x300, 0x301, 0x400}, 0, 0, 0, 0, 0, false, false},
    {{"ZE116", "ZE124"}, true, 0, nullptr, {0x300, 0x301, 0x400, 0x401}, 0, 0, 0, 0, 0, true, false},
};

// Resolution and sensor position for a trimmed name. All four numbers are stored together, so a
// position of (0, 0) is written too and clears an earlier one. Keep sensorX within resH and
// sensorY within resV, because oxc::SensorPosition refuses positions beyond them.
struct ResolutionRow {
    std::initializer_list<const char*> models;
    uint32_t resH, resV, sensorX, sensorY;
};

// Each model stands in one row only, so the table's order of first matches does not matter.
const ResolutionRow kResolutions[] = {
    {{"ZE104", "ZE107", "ZE108", "ZE103"}, 1920, 1200, 0, 0},
    {{"ZE115", "ZE117", "ZE119", "ZE118"}, 2560, 1440, 0, 0},
    {{"ZE123"}, 3840, 2160, 0, 0},
    {{"ZE105", "ZE106", "ZE110", "ZE111"}, 1920, 1080, 0, 0},
    {{"ZB101"}, 1920, 1080, 960, 16},
    {{"ZC101", "ZC102"}, 1920, 1200, 960, 16},
    {{"ZB102"}, 1920, 1200, 0, 0},
    {{"ZB107"}, 2560, 1440, 0, 0},
    {{"ZC103", "ZC104"}, 2560, 1440, 1280, 16},
    {{"ZA115", "ZA117", "ZA118"}, 1920, 1200, 849, 1126},
    {{"ZA125", "ZA126", "ZA127"}, 2560, 1440, 558, 1338},
    {{"ZA119"}, 3840, 2160, 2120, 228},
    {{"ZA133", "ZA134", "ZA132"}, 4096, 2160, 2209, 160},
    {{"ZA111"}, 1920, 1200, 988, 12},
    {{"ZA122"}, 2560, 1440, 1322, 21},
    {{"ZA128", "ZA120"}, 2560, 1440, 1396, 124},
    {{"ZA121"}, 3840, 2160, 2094, 186},
};

// Compares characters, not pointers, because `name` is a std::string. Case matters and a prefix is
// not a match.
bool named(std::initializer_list<const char*> models, const std::string& name) {
    return std::any_of(models.begin(), models.end(), [&](const char* m) { return name == m; });
}

}  // namespace

// Fills the record for a model without a capability block: reset it, then copy the kDefaults row
// that names the model. `record` must not be null. The answer is 0 for unknown models too, so the
// caller cannot tell from it whether a row was found.
OxError QORAMonitorProfile::GetParsedTagData(std::string model, _OXPROFILES_TAGDATA* record) {
    *record = _OXPROFILES_TAGDATA{};
    record->brightnessCurveType = 0;
    record->daisyChain = 0;
    std::fill(std::begin(record->pbypLayout), std::end(record->pbypLayout), 0);
    for (const DefaultRecord& d : kDefaults) {
        if (!named(d.models, model)) continue;
        record->lutMaxLevel = d.lutMaxLevel;
        record->lumaformMask = d.lumaformMask;
        record->colorTemperatureMask = d.colorTemperatureMask;
        record->colorAdjustmentMask = d.colorAdjustmentMask;
        record->lutDataTypeMask = d.lutDataTypeMask;
        record->gammaMask = d.gammaMask;
        record->virtualKeyMask = d.virtualKeyMask;
        record->tag10 = d.tag10;
        // functionWord turns the number into a field of the record, so a row may use only numbers
        // it knows. "ZA102" sets just 3 to 0xC07D and 4 to 1.
        for (const auto& f : d.functions) *record->functionWord(f.first) = f.second;
        return 0;  // the colour-panel field stays 0: these models have monochrome-capable panels
    }
    // Reached only when no row matched; the masks then keep their reset values.
    record->colorPanel = 1;
    return 0;
}

// Lays the per-model facts over a copy of `base`. LUT kinds, contrast, input ports and calibration
// modes go into the returned record; grid, native resolution, sensor position and USB-C ports go
// into members, so the call changes the profile object as well. Later steps win over earlier ones,
// which makes their order matter.
_OXPROFILES_TAGDATA QORAMonitorProfile::GetAdditionalData(std::string model,
                                                         const _OXPROFILES_TAGDATA& base,
                                                         signed char has3DLUT) {
    _OXPROFILES_TAGDATA r = base;
    // Comparing from position 0 is valid for an empty or one-letter name too; it just does not
    // match. This is a family default that kLUTKinds may replace, so it must come first.
    if (model.compare(0, 2, "ZA") == 0) {
        r.lutKinds = {1, 2, 3, 5, 6, 7};
    }
    for (const LUTKindsRow& row : kLUTKinds) {
        if (named(row.models, model)) {
            r.lutKinds = row.kinds;
            break;
        }
    }
    if (model == "ZP115") {
        r.lutMaxLevel = 1020;
    }
    // The contrast in `base` is dropped here; only a kFacts row can give a nonzero one.
    r.defaultContrast = 0;
    if (has3DLUT) {
        // Uses the full name: with a 3D LUT, "ZA115" gets 17 grid points and an unlisted model 10.
        // A kFacts row with a grid overrides this below, even where has3DLUT is 0.
        gridCount_ = named({"ZA115", "ZC101", "ZB101"}, model) ? 17 : 10;
    } else {
        gridCount_ = 0;
    }
    gridLevels_ = GetSpecific3DLUTGridLevels(gridCount_);

    const std::string trimmed = GetProductNameTrimmedExtension(model);
    for (const FactsRow& row : kFacts) {
        if (!named(row.models, row.trimmed ? trimmed : model)) continue;
        r.defaultContrast = row.contrast;
        if (row.ports != nullptr) {
            r.inputPorts = *row.ports;
        } else if (row.portWords.size() > 0) {
            r.inputPorts.assign(row.portWords.begin(), row.portWords.end());
        }
        if (row.calibrationModes) {
            // These four port numbers are fixed, so the flag fits only a row that lists the same
            // four, as the "ZA134" row does.
            r.portCalModes = {{0x300, 8}, {0x301, 8}, {0x400, 9}, {0x401, 9}};
        }
        if (row.grid != 0) {
            gridCount_ = row.grid;
            // The levels are derived from the count, so both must change together.
            gridLevels_ = GetSpecific3DLUTGridLevels(gridCount_);
        }
        if (row.resH != 0) {
            nativeH_ = row.resH;
            nativeV_ = row.resV;
        }
        if (row.sensorX != 0) {
            sensorX_ = row.sensorX;
            sensorY_ = row.sensorY;
        }
        if (row.usbc31) {
            usbcPorts_.push_back(31);
        }
        // Later rows are not looked at, so all facts of a model must stand in the same row.
        break;
    }
    // Runs after kFacts so that its numbers win. "ZA134-BK" is trimmed to "ZA134" and gets 4096 x
    // 2160 with the sensor at (2209, 160). Without a row the members keep what they held.
    for (const ResolutionRow& row : kResolutions) {
        if (named(row.models, trimmed)) {
            nativeH_ = row.resH;
            nativeV_ = row.resV;
            sensorX_ = row.sensorX;
            sensorY_ = row.sensorY;
            break;
        }
    }
    return r;
}
