// Colour-mode settings and calibration results of a monitor as the agent stores them in its
// CAL data, made with the data model's own classes.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <hg/CalibrationModeResult.h>
#include <hg/ColorModeSettings.h>
#include <hg/MonitorInfo.h>
#include <hg/ParameterSetting.h>
#include <hg/ProfileData.h>
#include <hg/ProfilePolicy.h>
#include <hg/TargetSetting.h>

namespace monitordata_test {

// A row describes one colour mode, and ModeInfo turns a list of rows into a MonitorInfo: ModeEntry
// makes the settings of each row, and ResultEntry makes a calibration result where the row asks
// for one. The defaults give a standard mode with a profile policy and a result.
struct ModeRow {
    ModeRow(uint32_t index, std::string name, std::string type = "Standard",
             uint32_t availability = 1, bool policy = true, std::string eotf = "",
             bool result = true)
        : index(index), name(std::move(name)), type(std::move(type)),
          availability(availability), policy(policy), eotf(std::move(eotf)), result(result) {}

    uint32_t index;
    std::string name;
    std::string type;    // "Standard", "Calibration" or "SyncSignal"
    uint32_t availability;
    bool policy;
    // Left empty, a "Calibration" mode gets "Formula" curves and the other types get a "Value"
    // gamma of 2.2.
    std::string eotf;    // "PQ" or "HLG": the mode's transfer function
    bool result;         // a calibration result with profile data
};

inline colour Xyz(double X, double Y, double Z) {
    colour c{};
    c.X = X;
    c.Y = Y;
    c.Z = Z;
    return c;
}

// The type decides which group is filled: "Calibration" gets a targetSetting with a curve for each
// channel, while any other type, "SyncSignal" included, gets a parameterSetting with a single
// gamma.
inline hg::ColorModeSettingsObject ModeEntry(const ModeRow& row) {
    hg::ColorModeSettingsObject mode;
    mode.type = row.type;
    mode.index = row.index;
    mode.name = row.name;
    mode.availability = row.availability;
    if (row.type == "Calibration") {
        hg::TargetSetting target;
        hg::TargetSetting::gamma_t gamma;
        // Only red takes the transfer function: a row with "PQ" gives the types PQ, Formula,
        // Formula, and red still carries the formula 220.
        gamma.red.type = row.eotf.empty() ? "Formula" : row.eotf;
        gamma.red.formula = 220;
        gamma.green.type = "Formula";
        gamma.green.formula = 220;
        gamma.blue.type = "Formula";
        gamma.blue.formula = 220;
        target.gamma = gamma;
        mode.targetSetting = target;
    } else {
        hg::ParameterSetting parameter;
        hg::ParameterSetting::gamma_t gamma;
        if (row.eotf.empty()) {
            gamma.type = "Value";
            gamma.value_x(2.2);
        } else {
            gamma.type = "Fixed";
            gamma.fixed = row.eotf;
        }
        parameter.gamma = gamma;
        mode.parameterSetting = parameter;
    }
    if (row.policy) {
        hg::ProfilePolicy policy;
        policy.profileVersion = "4.2";
        policy.toneCurve = "Gamma value";
        policy.reflectBlackLevels = false;
        policy.create3DLut = false;
        policy.createLuminanceTag = true;
        mode.profilePolicy = policy;
    }
    return mode;
}

// Type, index and name are the same as in ModeEntry, so a result can be matched to its mode. The
// measured colours and the curves are equal for all rows, whatever their eotf.
inline hg::CalibrationModeResultObject ResultEntry(const ModeRow& row) {
    hg::CalibrationModeResultObject result;
    result.type = row.type;
    result.index = row.index;
    result.name = row.name;
    hg::ProfileData data;
    data.description = row.name;
    PrimaryColours p{};
    p.red = Xyz(49.7, 25.6, 2.4);
    p.green = Xyz(42.6, 85.4, 14.1);
    p.blue = Xyz(21.5, 8.8, 113.5);
    p.white = Xyz(114.06, 120.0, 130.66);
    p.black = Xyz(0.11, 0.12, 0.13);
    data.measuredXYZ_x(p);
    hg::ProfileData::target_curve curve;
    curve.type = "Formula";
    curve.formula_x(2.2);
    data.redTargetCurve = curve;
    data.greenTargetCurve = curve;
    data.blueTargetCurve = curve;
    result.profileData = data;
    return result;
}

inline hg::MonitorInfo ModeInfo(const std::vector<ModeRow>& rows) {
    hg::ColorModeSettings settings;
    settings.version = 3;
    settings.minorVersion = 1;
    hg::CalibrationModeResult results;
    // Results can be fewer than settings: three rows with result false on the second give three
    // settings and two results, so match them by index and not by position.
    for (const ModeRow& row : rows) {
        settings.items.value.push_back(ModeEntry(row));
        if (row.result)
            results.items.value.push_back(ResultEntry(row));
    }
    // Pushing into value goes around the property itself, so the flags are set by hand. An empty
    // list of rows is thus present but empty.
    settings.items.isSet = true;
    results.items.isSet = true;
    hg::MonitorConfiguration configuration;
    configuration.colorModeSettings = settings;
    hg::MonitorInfo info;
    info.monitorConfiguration = configuration;
    info.calibrationModeResult = results;
    return info;
}

}  // namespace monitordata_test
