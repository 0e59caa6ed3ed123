/*
 * Builds one large, fully worked MonitorInfo for tests out of fixed values and small formulas,
 * with no clock, random source or input file, so that two calls with the same argument give the
 * same data. maximalMonitorInfo is the entry point and assembles the parts that the helpers above
 * it return by value. The mode index, 0 to 9, ties the parts together: the configuration and the
 * calibration results derive type, name and numbers from it through the same helpers, so entry n
 * describes the same mode in both. Indices 0 to 3 carry parameter settings and 4 to 9 target
 * settings, a split that several helpers rely on without checking.
 */
#include "MaximalMonitorInfo.h"

#include <cmath>
#include <string>
#include <vector>

namespace hg::testing {

namespace {

constexpr size_t kLutSize = 1024;
// Raising this takes more than the number: targetSetting has tone curve rows for indices 4 to 9
// only, and calibrationResult builds its time text from a one-digit index.
constexpr uint32_t kModes = 10;

// A monotonic tone curve from 0 to 1 with a per-mode exponent, so tables differ by mode.
std::vector<double> curve(double exponent) {
    std::vector<double> values(kLutSize);
    for (size_t i = 0; i < kLutSize; ++i) {
        // The cast makes this a real division; in integers every entry but the last would be 0.
        // Dividing by size minus one puts the last entry at exactly 1: i = 1023 gives 1023/1023.
        values[i] = std::pow(static_cast<double>(i) / (kLutSize - 1), exponent);
    }
    return values;
}

colour xyz(double X, double Y, double Z) {
    // The empty braces initialise the whole colour, so members not assigned below don't hold
    // indeterminate values. The same holds for the other colours built here.
    colour c{};
    c.X = X;
    c.Y = Y;
    c.Z = Z;
    return c;
}

colour xy(double x, double y) {
    colour c{};
    c.x = x;
    c.y = y;
    return c;
}

std::string modeName(uint32_t index) {
    // The tail consists of characters that XML has to escape, so a name such as "Mode 3 <&>"
    // survives only if writer and reader agree on escaping.
    return "Mode " + std::to_string(index) + " <&>";
}

// The entry types: four modes with parameter settings, six calibration modes.
std::string modeType(uint32_t index) {
    if (index < 3) {
        return "Standard";
    }
    return index == 3 ? "SyncSignal" : "Calibration";
}

// Valid for index 0 to 3 only: the index selects a row of the table below, which has four, and
// nothing checks the range.
ParameterSetting parameterSetting(uint32_t index) {
    ParameterSetting p;
    struct Variant {
        const char* brightness;
        const char* whitePoint;
        const char* gamma;
        const char* fixedGamma;
        const char* gamut;
    };
    const Variant variants[] = {
        {"Candela", "Temperature", "Value", "", "Fixed"},
        {"Percent", "Fixed", "Fixed", "PQ", "Fixed"},
        {"Candela", "Temperature", "Fixed", "HLG", "Fixed"},
        {"SyncSignal", "Fixed", "SyncSignal", "", "SyncSignal"},
    };
    const Variant& v = variants[index];
    p.brightness = ParameterSetting::brightness_t{v.brightness, 80 + index};
    p.whitePoint = ParameterSetting::white_point_t{v.whitePoint, 6500, "D65"};
    ParameterSetting::gamma_t gamma;
    gamma.type = v.gamma;
    // The number is set whatever the gamma type, so rows of type "Fixed" carry a value too, and
    // rows 0 and 3 carry an empty fixed name.
    gamma.value_x(2.2);
    gamma.fixed = v.fixedGamma;
    gamma.pqhlgClipping = "On";
    // A sync-signal gamma takes its curve from the signal: its HLG system gamma is written
    // (with HDR) but never read back, so only 0 survives a round trip.
    gamma.hlgSystemGamma_x(gamma.type == "SyncSignal" ? 0.0 : 1.2);
    p.gamma = gamma;
    p.gamut = ParameterSetting::gamut_t{v.gamut, "DCI", index % 2};
    p.limited109Setting = index;
    return p;
}

// Valid for index 4 to 9 only. The tone curve table is addressed with index - 4, and as the index
// is unsigned a smaller one would wrap to a huge row number.
TargetSetting targetSetting(uint32_t index) {
    using T = TargetSetting;
    T t;
    t.huegateVersion = "3.2.1";
    t.lumaform = "Lumaform " + std::to_string(index);
    t.brightness = T::brightness_t{"Value", 100 + index};
    t.blackLevel = T::black_level_t{"Value", 2 + index};
    T::white_point_t white;
    // Temperature and coordinate are both filled below whichever type is chosen. Index 4 gives
    // "Coordinate" with temperature 5400, index 5 gives "Temperature" with 5500.
    white.type = index % 2 == 0 ? "Coordinate" : "Temperature";
    white.temperature = 5000 + 100 * index;
    white.coordinate_x(xy(0.3127, 0.329));
    t.whitePoint = white;
    t.whitePointV7 = T::white_point_v7_t{"Standard", "D65"};

    // Each calibration mode shows another kind of tone curve; the tables have 1024 entries.
    const char* kinds[][3] = {
        {"Lut", "Lut", "Lut"},
        {"Lut24", "Lut24", "Lut24"},
        {"Formula", "Formula", "Formula"},
        {"Standard", "Standard", "Standard"},
        {"HLG", "HLG", "HLG"},
        {"PQ", "Lut", "LStar"},
    };
    T::gamma_t gamma;
    // Pointers to the members let one loop fill the three channels; their order must match the
    // columns of the table above, red first.
    T::gamma_t::gamma_color* channels[] = {&gamma.red, &gamma.green, &gamma.blue};
    for (int c = 0; c < 3; ++c) {
        T::gamma_t::gamma_color& channel = *channels[c];
        // Index 9 takes the last row, so its red is "PQ", green "Lut" and blue "LStar". Formula,
        // standard and both tables are set for every type, not just the one named.
        channel.type = kinds[index - 4][c];
        channel.formula_x(2.2 + 0.1 * c);
        channel.standard = "BT.1886";
        // The exponent depends on channel and mode, so no two of these tables are alike: red of
        // mode 4 uses 1.84, blue of mode 9 uses 2.29. A swapped channel or mode therefore shows up
        // as a difference.
        channel.lut_x(curve(1.8 + 0.2 * c + 0.01 * index));
        channel.lut24_x(curve(2.0 + 0.2 * c + 0.01 * index));
    }
    gamma.pqhlgClipping = "Off";
    gamma.hlgSystemGamma_x(1.2);
    gamma.importedLutFile.fileName_x("grade " + std::to_string(index) + ".cube");
    t.gamma = gamma;
    t.gammaV7 = T::gamma_v7_t{"Standard", "sRGB"};

    T::gamut_t gamut;
    gamut.red_x(xy(0.68, 0.32));
    gamut.green_x(xy(0.265, 0.69));
    gamut.blue_x(xy(0.15, 0.06));
    gamut.profileName = "DCI-P3.icc";
    gamut.clipping = 1;
    t.gamut = gamut;
    t.gamutV7 = T::gamut_v7_t{"Standard", "DCI-P3"};
    t.grayBalance = 1;
    t.creationType = "Remote";

    T::advanced_settings_t advanced;
    advanced.hue = -5;
    advanced.saturation = 3;
    advanced.blackLevel = T::advanced_settings_t::advanced_settings_black_level_t{-1, 0, 1};
    advanced.sixColorsHue =
        T::advanced_settings_t::advanced_settings_six_colors_t{1, -2, 3, -4, 5, -6};
    advanced.sixColorsSaturation =
        T::advanced_settings_t::advanced_settings_six_colors_t{-7, 8, -9, 10, -11, 12};
    // 2147483647 is the largest signed 32-bit value, there to show that the full range is carried.
    advanced.sixColorsLightness =
        T::advanced_settings_t::advanced_settings_six_colors_t{0, 0, 2147483647, 0, 0, -2};
    t.advancedSettings = advanced;
    t.optimizeForLimited109 = "true";
    return t;
}

ProfilePolicy profilePolicy(uint32_t index) {
    ProfilePolicy p;
    p.updateRule = "Calibration";
    // Adds double quotes around a name that already holds markup characters, as in Profile "Mode 4
    // <&>".
    p.profileDescription = "Profile \"" + modeName(index) + "\"";
    p.profileName = "profile-" + std::to_string(index) + ".icc";
    p.content = "Measured";
    p.profileVersion = index % 2 == 0 ? "4.2" : "2.2";
    p.toneCurve = "LUT";
    p.reflectBlackLevels = true;
    p.create3DLut = index % 2 == 0;
    p.createLuminanceTag = false;
    return p;
}

// The seed changes only the usage hours and the sensor serial; 300 gives 12300 and "BS100300".
// Callers pass different seeds so that records can be told apart.
BasicData basicData(uint32_t seed) {
    BasicData b;
    b.usageHours = 12000 + seed;
    b.usageMinutes = 59;
    b.colorSensorId = 7;
    b.colorSensorName = "Built-in sensor";
    b.colorSensorSerial = "BS" + std::to_string(100000 + seed);
    b.colorSensorCorrection = 2;
    b.referenceColorSensorId = 12;
    b.referenceColorSensorName = "Reference";
    b.referenceColorSensorSerial = "RF-0042";
    b.colorSensorCorrelationId = 3;
    b.colorSensorCorrelationDate = "2024-03-01 10:20:00";
    b.colorSensorCorrelationMatrixId = 4;
    b.useColorSensorCorrelationMatrix = "true";
    b.correlationTargetWhite_x(xyz(95.047, 100.0, 108.883));
    b.justCalibratedWhite_x(xyz(94.9, 99.8, 108.7));
    b.exCorrectionId = 5;
    b.exCorrectionName = "External";
    b.backLightLightingTime = 43210;
    b.software = "Huegate Fleetlink 1.1.13.5";
    b.executedDate = "2024-03-02 11:00:00";
    b.jrvPriority = 1;
    b.executorType = "Schedule";
    return b;
}

// A ramp of patches, each with every kind of value, and a few print patches with CMYK.
template <typename Series>
Series measurements(uint32_t seed) {
    // Series can be any type whose items member accepts a vector of MeasurementDataObject; both
    // measurement series of the standard mode are made this way.
    Series series;
    std::vector<MeasurementDataObject> items;
    // 33 patches give 32 equal steps, so the level runs from 0 to 1 with both ends included. Steps
    // of 1/32 are exact in binary: i = 16 is exactly 0.5.
    for (uint32_t i = 0; i < 33; ++i) {
        double level = i / 32.0;
        MeasurementDataObject m;
        colour rgb{};
        rgb.R = level;
        rgb.G = level * 0.9;
        rgb.B = 1.0 - level;
        m.RGB_x(rgb);
        // Only Y carries the seed, so series differ there alone: at level 0.5, seed 100 gives 150.
        m.XYZ_x(xyz(95.0 * level, 100.0 * level + seed, 108.0 * level));
        colour lab{};
        lab.L = 100.0 * level;
        lab.a = -12.5 + level;
        lab.b = 7.25 - level;
        m.CIELAB_x(lab);
        // Reuses the XYZ helper, so the three numbers travel in the X, Y and Z members of the
        // colour.
        m.PQR_x(xyz(0.1 * level, -0.2 * level, 0.3));
        // True for i = 0, 8, 16, 24 and 32, so five patches have CMYK and the other 28 leave it
        // unset, which covers both cases within one series.
        if (i % 8 == 0) {
            colour cmyk{};
            cmyk.C = level;
            cmyk.M = 0.5;
            cmyk.Ye = 0.25;
            cmyk.K = 1.0 - level;
            m.CMYK_x(cmyk);
        }
        items.push_back(m);
    }
    series.items = items;
    return series;
}

MonitorParameter monitorParameter(uint32_t index) {
    MonitorParameter p;
    p.brightness = 120 + index;
    p.contrast = 1000;
    p.isHDRLUT = index >= 8 ? 1u : 0u;  // the HLG and PQ modes carry HDR LUTs
    // The three tables are the same for every mode but differ between channels, so mixed-up
    // channels are noticed.
    p.redLUT_x(curve(2.2));
    p.greenLUT_x(curve(2.25));
    p.blueLUT_x(curve(2.3));
    p.hlgSystemGamma_x(1.2);
    p.hlgClipping = 1;
    p.hue = MonitorParameter::six_colors_t{1, 2, 3, 4, 5, 6};
    p.saturation = MonitorParameter::six_colors_t{-1, -2, -3, -4, -5, -6};
    p.lightness = MonitorParameter::six_colors_t{0, 10, -10, 20, -20, 30};
    p.redGain_x(0.987654);
    p.greenGain_x(1.0);
    p.blueGain_x(0.912345);
    // Nine numbers; taken three at a time, each group sums to 1, as in 0.9 + 0.05 + 0.05.
    p.emulationMatrix_x({0.9, 0.05, 0.05, -0.0005, 1.0, 0.0005, 0.01, 0.02, 0.97});
    p.limited109Setting = 1;
    return p;
}

ProfileData profileData(uint32_t index) {
    ProfileData p;
    p.description = "Calibrated " + modeName(index);
    PrimaryColours measured{};
    measured.red = xyz(41.24, 21.26, 1.93);
    measured.green = xyz(35.76, 71.52, 11.92);
    measured.blue = xyz(18.05, 7.22, 95.05);
    measured.white = xyz(95.047, 100.0, 108.883);
    measured.black = xyz(0.1, 0.1, 0.12);
    p.measuredXYZ_x(measured);
    p.measuredXYZLimited109_x(measured);
    // Unlike in targetSetting, each curve here fills only the field its type names, and "LStar"
    // needs none.
    ProfileData::target_curve formula;
    formula.type = "Formula";
    formula.formula_x(2.2);
    p.redTargetCurve = formula;
    ProfileData::target_curve lut;
    lut.type = "Lut";
    lut.lut_x(curve(2.4 + 0.01 * index));
    p.greenTargetCurve = lut;
    ProfileData::target_curve lstar;
    lstar.type = "LStar";
    p.blueTargetCurve = lstar;
    return p;
}

CalibrationModeResultObject calibrationResult(uint32_t index) {
    CalibrationModeResultObject r;
    r.type = modeType(index);
    r.index = index;
    r.name = modeName(index);
    // The index supplies the second digit of the minutes, so 7 gives 11:07:00; this holds up to
    // index 9.
    r.calibratedTime = "2024-03-02 11:0" + std::to_string(index) + ":00";
    r.basicData = basicData(index);
    r.measurementData = measurements<MeasurementData>(index);
    r.hasValidMeasuredBlackValue = index % 2 == 0;
    r.monitorParameter = monitorParameter(index);
    r.profileData = profileData(index);
    r.emulationLUT =
        CalibrationModeResultObject::emulation_lut_t{1, index, "Film " + std::to_string(index)};
    return r;
}

MonitorConfiguration monitorConfiguration() {
    MonitorConfiguration c;
    c.name = "Studio left";
    c.model = "CG319X";
    c.serial = "12345678";
    ColorModeSettings settings;
    std::vector<ColorModeSettingsObject> modes;
    for (uint32_t index = 0; index < kModes; ++index) {
        ColorModeSettingsObject mode;
        mode.type = modeType(index);
        mode.index = index;
        mode.name = modeName(index);
        mode.availability = 1;
        // Each mode gets exactly one of the two settings. The bound must agree with modeType and
        // with the index ranges both helpers accept.
        if (index < 4) {
            mode.parameterSetting = parameterSetting(index);
        } else {
            mode.targetSetting = targetSetting(index);
        }
        mode.profilePolicy = profilePolicy(index);
        modes.push_back(mode);
    }
    settings.items = modes;
    c.colorModeSettings = settings;
    SelfCalibrationSchedule schedule;
    schedule.type = 1;
    schedule.intervalMonth = 1;
    schedule.thWeek = 2;
    schedule.weekday = 3;
    schedule.hour = 4;
    schedule.minute = 30;
    schedule.timing = "PowerSave";
    c.selfCalibrationSchedule = schedule;
    c.standardModeCalibration = 1;
    c.keyLock = 3;
    return c;
}

}  // namespace

// The flag is only stored in the result; all other content is the same for true and false, HDR
// data included.
MonitorInfo maximalMonitorInfo(bool hdrSupported) {
    MonitorInfo info;
    info.hdrSupported = hdrSupported;
    info.uuid = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f";
    info.monitorConfiguration = monitorConfiguration();

    CalibrationModeResult results;
    std::vector<CalibrationModeResultObject> entries;
    for (uint32_t index = 0; index < kModes; ++index) {
        entries.push_back(calibrationResult(index));
    }
    results.items = entries;
    info.calibrationModeResult = results;

    StandardModeResult standard;
    // Seeds 100, 200 and 300 lie outside the 0 to 9 used by the modes, so this data can't be
    // mistaken for a calibration result.
    standard.measurementData = measurements<MeasurementData>(100);
    standard.measurementDataSecondary = measurements<MeasurementDataSecondary>(200);
    standard.maxWhite = 450;
    standard.basicData = basicData(300);
    info.standardModeResult = standard;

    AssetInfo asset;
    property<std::string>* assets[] = {&asset.asset1, &asset.asset2, &asset.asset3, &asset.asset4,
                                       &asset.asset5, &asset.asset6, &asset.asset7, &asset.asset8};
    for (size_t i = 0; i < 8; ++i) {
        *assets[i] = "Asset & note " + std::to_string(i + 1);
    }
    info.assetInfo = asset;

    CorrelationInfo correlation;
    // The id is text here but a number in basicData; id, serial and date agree with the reference
    // sensor values there.
    correlation.referenceSensorId = "12";
    correlation.referenceSensorSerial = "RF-0042";
    correlation.correlationDate = "2024-03-01 10:20:00";
    info.correlationInfo = correlation;

    CandelaMap map;
    std::vector<uint32_t> uniformity;
    std::vector<uint32_t> brightness;
    // Both lists have 25 entries and change strictly, so a lost or reordered entry shows:
    // uniformity falls from 1000000 to 976000, brightness rises from 350000000 to 350296280.
    for (uint32_t i = 0; i < 25; ++i) {
        uniformity.push_back(1000000 - 1000 * i);
        brightness.push_back(350000000 + 12345 * i);
    }
    map.uniformity = CandelaMap::map_t{uniformity, "2024-03-02 11:30:00"};
    map.brightness = CandelaMap::map_t{brightness, "2024-03-02 11:31:00"};
    info.candelaMap = map;
    return info;
}

}  // namespace hg::testing
