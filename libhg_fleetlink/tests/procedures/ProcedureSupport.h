// What the tests of the self-calibration procedures and of the monitor settings beneath them
// share: the reference L* curve a calibrated LUT is judged against, a V5 target the monitor
// accepts, a colour-mode entry of the server's settings and the configuration that carries
// them, and the calibration modes a post-process has taken over.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include <hg/CalibrationModeResult.h>
#include <hg/ColorModeSettings.h>
#include <hg/CorrelationInfo.h>
#include <hg/MonitorConfiguration.h>
#include <hg/TargetSetting.h>

#include "device/MonitorControl.h"

namespace fleetlink_test {

// CIE L*: L = 116 f(Y / Yn) - 16 with f(t) = t^(1/3) above (6/29)^3, else t / (3 (6/29)^2)
// + 4/29; the curve runs linearly in L* from the black to the white luminance, as a fraction
// of that span, at level i of 255.
inline double LstarCurve(int i, double white, double black) {
    const double epsilon = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    auto lightness = [&](double y) {
        const double t = y / white;
        return t > epsilon ? 116.0 * std::cbrt(t) - 16.0 : kappa * t;
    };
    const double l = lightness(black) + (lightness(white) - lightness(black)) * i / 255.0;
    const double y =
        l > kappa * epsilon ? std::pow((l + 16.0) / 116.0, 3) * white : l / kappa * white;
    return (y - black) / (white - black);
}

// A target the V5 monitors accept: 120 cd/m2, black 5, D65 by coordinates, sRGB primaries,
// gamma 2.2 with an HLG system gamma of 1.2.
inline hg::TargetSetting V5BaseTarget() {
    hg::TargetSetting t;
    hg::TargetSetting::brightness_t brightness;
    brightness.type = "Value";
    brightness.value = 120;
    t.brightness = brightness;
    hg::TargetSetting::brightness_t black;
    black.type = "Value";
    black.value = 5;
    t.blackLevel = black;
    hg::TargetSetting::white_point_t white;
    white.type = "Coordinate";
    white.coordinate = {3127, 3290};
    t.whitePoint = white;
    hg::TargetSetting::gamut_t gamut;
    gamut.red = {6400, 3300};
    gamut.green = {3000, 6000};
    gamut.blue = {1500, 600};
    t.gamut = gamut;
    hg::TargetSetting::gamma_t gamma;
    gamma.red.type = "Formula";
    gamma.red.formula = 220;
    gamma.hlgSystemGamma = 120;
    t.gamma = gamma;
    return t;
}

// A colour-mode entry of the server's settings.
inline hg::ColorModeSettingsObject ModeEntry(const std::string& type, unsigned int index,
                                             const std::string& name, unsigned int availability) {
    hg::ColorModeSettingsObject e;
    e.type = type;
    e.index = index;
    e.name = name;
    e.availability = availability;
    return e;
}

// A calibration mode whose target is V5BaseTarget (gamma 2.2, or L*).
inline hg::ColorModeSettingsObject CalibrationEntry(unsigned index, const std::string& name,
                                                    bool lstar = false) {
    hg::TargetSetting t = V5BaseTarget();
    if (lstar) {
        t.gamma.value.red.type = "LStar";
        t.gamma.value.green = t.gamma.value.blue = t.gamma.value.red;
    }
    hg::ColorModeSettingsObject e = ModeEntry("Calibration", index, name, 1);
    e.targetSetting = t;
    return e;
}

// The monitor configuration a server sends with a pre-process or a post-process, as XML: the
// colour modes, a self-calibration every 100 hours while the monitor sleeps, the standard mode
// calibrated too, keys locked at level 1.
inline std::string ServerConfiguration(const std::vector<hg::ColorModeSettingsObject>& modes) {
    hg::MonitorConfiguration c;
    hg::ColorModeSettings settings;
    settings.items = modes;
    c.colorModeSettings = settings;
    hg::SelfCalibrationSchedule schedule;
    schedule.type = 3u;
    schedule.intervalHour = 100u;
    schedule.timing = std::string("PowerSave");
    c.selfCalibrationSchedule = schedule;
    c.standardModeCalibration = 1u;
    c.keyLock = 1u;
    return c.toXMLString(false, false);
}

// The number of "Calibration" records of the calibration-mode result that the post-process
// command would store; a calibration mode left out for not being taken over (out-code 70005)
// fails the expectation.
inline size_t TakenOverModes(hg::fleetlink::device::MonitorControl& control,
                             hg::MonitorConfiguration& configuration) {
    hg::CalibrationModeResult records;
    unsigned int out = 0;
    EXPECT_EQ(control.getCalibrationModeResult(configuration, hg::CorrelationInfo(), records, &out),
              0u);
    EXPECT_EQ(out, 0u) << "a calibration mode was not taken over";
    size_t calibrated = 0;
    for (const hg::CalibrationModeResultObject& record : records.items.value)
        calibrated += record.type.value == "Calibration";
    return calibrated;
}

}  // namespace fleetlink_test
