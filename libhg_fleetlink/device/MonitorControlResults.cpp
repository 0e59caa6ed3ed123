// What a calibration and the standard modes achieved: measurement entries, BasicData records
// and the standard-mode result.
#include <cstdlib>
#include <vector>

#include <libcolour.h>
#include <readingfix.h>

#include <hgsys/Numbers.h>

#include "app/Utilities.h"
#include "app/Version.h"
#include "device/CalibrationResults.h"
#include "device/ModelLists.h"
#include "device/MonitorControl.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {

// The monitor's built-in sensor and the display names of instruments (monitor information).
MDDeviceID GetSensorID(const std::string& serial, const std::string& model);
// Both functions are defined in MonitorControlReports.cpp and declared here by hand, so a change
// to their parameters there must be repeated here; otherwise it shows up only when linking.
std::string ConvertSensorIdToName(MDDeviceID id, bool highBrightness);

namespace {

// Turns a value into whole millionths: 0.3127 becomes 312700. Adding 0.5 before the truncating
// cast rounds to the nearest for values from 0 up. The result must fit int32_t, so v has to stay
// below about 2147.48.
int32_t Scaled(double v) { return static_cast<int32_t>(v * 1000000.0 + 0.5); }

// The monitor's reference sensor id text: a whole decimal number, or 0 (no known instrument)
// for any other text, never the digits in front of it.
uint32_t UnsignedDecimal(const std::string& text) {
    uint32_t value = 0;
    return hgsys::ReadInteger(text, &value) ? value : 0;
}

}  // namespace

// RGB is stored as given, while X, Y and Z are stored in millionths; PQR is left alone.
hg::MeasurementDataObject MeasurementsWithXYZ(unsigned r, unsigned g, unsigned b, double X,
                                              double Y, double Z) {
    hg::MeasurementDataObject o;
    o.RGB = {r, g, b};
    o.XYZ = {Scaled(X), Scaled(Y), Scaled(Z)};
    return o;
}

// Takes the tristimulus fields X, Y and Z of the colour, not x and y, so a colour known by its
// chromaticity must have gone through Colour_Yxy2XYZ_UsingOneStruct before.
hg::MeasurementDataObject MeasurementsWithColour(unsigned r, unsigned g, unsigned b,
                                                 const colour& c) {
    return MeasurementsWithXYZ(r, g, b, c.X, c.Y, c.Z);
}

hg::MeasurementDataObject MeasurementsWithPQR(unsigned r, unsigned g, unsigned b, double P,
                                              double Q, double R) {
    hg::MeasurementDataObject o;
    o.RGB = {r, g, b};
    o.PQR = {Scaled(P), Scaled(Q), Scaled(R)};
    return o;
}

// Returns a colour with x and y alone; the luminance and the tristimulus values are 0 until the
// caller sets Y and converts, as getTargetWhiteForBasicData does.
colour ChromaticityOfTemperature(uint64_t kelvin) {
    colour temperature{};
    temperature.T = kelvin;
    colour xy{};
    Colour_tmp2xy(&xy, temperature);
    colour c{};
    c.x = xy.x;
    c.y = xy.y;
    return c;
}

// Works on its own copy of p. The second row of an RGB-to-XYZ matrix holds the luminance share of
// each primary, which becomes that primary's Y beside a white of 1. For the sRGB primaries and
// their white the shares are about 0.2126, 0.7152 and 0.0722. The values returned are therefore
// relative, not in candela.
PrimaryColours CalculateChromaticityXYZ(PrimaryColours p) {
    // The colour library's matrix is released on every way out.
    struct Matrix {
        ~Matrix() { Colour_ReleaseMatrix(&handle); }
        HMATRIX handle = nullptr;
    } m;
    HG_OX_CHECK(Colour_GetMatrix(&m.handle, COLOUR_RGB_TO_XYZ, p.red, p.green, p.blue, p.white));
    p.white.Y = 1.0;
    HG_OX_CHECK(Colour_GetMatrixValue(&p.red.Y, m.handle, 1, 0));
    HG_OX_CHECK(Colour_GetMatrixValue(&p.green.Y, m.handle, 1, 1));
    HG_OX_CHECK(Colour_GetMatrixValue(&p.blue.Y, m.handle, 1, 2));
    // Each Y must be set by now, as the conversion derives X and Z from x, y and Y. Black is not
    // converted and goes back as the caller gave it.
    for (colour* c : {&p.white, &p.red, &p.green, &p.blue})
        HG_OX_CHECK(Colour_Yxy2XYZ_UsingOneStruct(c));
    return p;
}

// A temperature from 1 to 0x0FFFFFFF is taken as kelvin and decides the chromaticity, so 6500
// gives the white of 6500 K. Any other value, such as 0 or 0x10000000, falls back to x and y of
// the given white. The luminance comes from the argument in both cases; the Y of white is not
// used.
colour MonitorControl::getTargetWhiteForBasicData(const colour& white, double luminance,
                                                  OxCtrlColorTemperatureIndex temperature) const {
    colour c{};
    c.Y = luminance;
    if (temperature >= 1 && temperature <= 0x0FFFFFFF) {
        const colour xy = ChromaticityOfTemperature(static_cast<uint64_t>(temperature));
        c.x = xy.x;
        c.y = xy.y;
    } else {
        c.x = white.x;
        c.y = white.y;
    }
    Colour_Yxy2XYZ_UsingOneStruct(&c);
    return c;
}

// Puts the record together from values the caller has already read; apart from the sensor lookup
// it asks the monitor nothing. usage, correlationId and matrixId are narrowed to 32 bits.
hg::BasicData MonitorControl::createBasicData(unsigned long usage, OxCtrlJRVPriority priority,
                                              const std::string& date, const colour& targetWhite,
                                              const colour& justCalibratedWhite,
                                              const hg::CorrelationInfo& info,
                                              unsigned long correlationId,
                                              unsigned long matrixId) const {
    const bool highBrightness = SupportsHighBrightness(model.value);
    const MDDeviceID sensor = GetSensorID(serial.value, model.value);
    hg::BasicData d;
    d.version = 3u;
    d.minorVersion = 0u;
    d.usageHours = static_cast<uint32_t>(usage);
    d.usageMinutes = 0u;
    d.colorSensorId = static_cast<uint32_t>(sensor);
    d.colorSensorName = ConvertSensorIdToName(sensor, highBrightness);
    // The built-in sensor is recorded under the monitor's own serial, the same one
    // getBasicDataCurrentSelfTarget uses to look up the correlation.
    d.colorSensorSerial = serial.value;
    d.colorSensorCorrection = 0u;
    // Whether a reference sensor is recorded depends on isSet, not on the id being usable. A text
    // of "116" gives the id 116 and the name "CA-410"; a text that is not a whole number gives the
    // id 0 and an empty name, while its serial and date are still recorded.
    if (info.referenceSensorId.isSet) {
        uint32_t reference = UnsignedDecimal(info.referenceSensorId.value);
        d.referenceColorSensorId = reference;
        d.referenceColorSensorName =
            ConvertSensorIdToName(static_cast<MDDeviceID>(reference), highBrightness);
        d.referenceColorSensorSerial = info.referenceSensorSerial.value;
        d.colorSensorCorrelationId = static_cast<uint32_t>(correlationId);
        d.colorSensorCorrelationDate = info.correlationDate.value;
        d.colorSensorCorrelationMatrixId = static_cast<uint32_t>(matrixId);
        // The correction matrix counts as used only when the lookup found one, so a matrix id of 0
        // is written as "false".
        d.useColorSensorCorrelationMatrix = std::string(matrixId != 0 ? "true" : "false");
    } else {
        d.referenceColorSensorId = 0u;
        d.referenceColorSensorSerial = std::string();
        d.colorSensorCorrelationId = 0u;
        d.colorSensorCorrelationMatrixId = 0u;
        d.useColorSensorCorrelationMatrix = std::string("false");
    }
    d.correlationTargetWhite_x(targetWhite);
    d.justCalibratedWhite_x(justCalibratedWhite);
    d.exCorrectionId = 0u;
    d.backLightLightingTime = 60u;
    d.software = std::string(FleetlinkVersion);
    d.executedDate = date;
    // Library priority 1 is recorded as 0 and every other value as 1.
    d.jrvPriority = priority == 1 ? 0u : 1u;
    d.executorType = std::string("HG");
    return d;
}

// Reads the results of whatever self target or self index is selected on the monitor, so the
// caller must have made that selection first. *out is assigned as the last step, and a failure
// leaves it untouched.
OxError MonitorControl::getBasicDataCurrentSelfTarget(const colour& targetWhite,
                                                      const colour& justCalibratedWhite,
                                                      const hg::CorrelationInfo& info,
                                                      hg::BasicData* out) const {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    return CatchOxError([&]() -> OxError {
        unsigned long usage = 0;
        // Without support for the execution time the usage stays 0 and is recorded as such; that
        // is no failure.
        if (OxCtrlSupportedCalibrationExecutionTime(s, m)) {
            // The G5 call wants the index as an argument, so the current selection is read back
            // first. The other call takes no index.
            if (isG5()) {
                OxCtrlLumaform selfIndex = -1;
                HG_OX_CHECK(OxCtrlGetSelfIndex(s, m, &selfIndex, nullptr));
                HG_OX_CHECK(OxCtrlGetCalibrationExecutionTimeForG5(
                    s, m, static_cast<int>(selfIndex), &usage));
            } else {
                HG_OX_CHECK(OxCtrlGetCalibrationExecutionTime(s, m, &usage));
            }
        }
        OxCtrlSelfCalibrationClockTime clock{};
        HG_OX_CHECK(OxCtrlGetSelfCalibrationResultTime(s, m, &clock));
        const std::string date = GetSelfCalibrationTimeString(clock);

        OxCtrlJRVPriority priority = 0;
        // A monitor without the setting is treated as priority 1, which createBasicData records as
        // 0.
        if (OxCtrlSupportedJRVPriority(s, m))
            HG_OX_CHECK(OxCtrlGetJRVPriority(s, m, &priority));
        else
            priority = 1;

        // Both ids stay 0 when there is no reference sensor, so the record then names no
        // correlation.
        unsigned long correlationId = 0, matrixId = 0;
        if (info.referenceSensorId.isSet) {
            SNX2_Date when = ConvertCorrelationDateStringToMDDate(info.correlationDate.value);
            unsigned int reference = UnsignedDecimal(info.referenceSensorId.value);
            // The serial is passed twice: once for the built-in sensor, which carries the
            // monitor's serial, and once for the monitor itself.
            OxError r = MDGetCorrelationID(GetSensorID(serial.value, model.value), s, reference,
                                           info.referenceSensorSerial.value.c_str(), m, s, when,
                                           &correlationId, &matrixId);
            // An unknown correlation is no failure: the record then names none.
            if (!IsOxDone(r))
                correlationId = matrixId = 0;
        }
        *out = createBasicData(usage, priority, date, targetWhite, justCalibratedWhite, info,
                               correlationId, matrixId);
        return 0;
    });
}

// Selects the target and then reads it. The selection is not put back, so later reads on this
// monitor address the same target until another call changes it.
OxError MonitorControl::getBasicDataForCAL(unsigned int selfTargetIndex, const colour& targetWhite,
                                           const colour& justCalibratedWhite,
                                           const hg::CorrelationInfo& info,
                                           hg::BasicData* out) const {
    return CatchOxError([&]() -> OxError {
        HG_OX_CHECK(
            OxCtrlSetSelfTargetIndex(serial.value.c_str(), model.value.c_str(), selfTargetIndex));
        HG_OX_CHECK(getBasicDataCurrentSelfTarget(targetWhite, justCalibratedWhite, info, out));
        return 0;
    });
}

// The same for monitors addressed by self index, with sub-index 0. The type of the first argument
// picks the overload: an OxCtrlLumaform comes here, an unsigned int goes to the one by target
// index. This selection stays in force as well.
OxError MonitorControl::getBasicDataForCAL(OxCtrlLumaform mode, const colour& targetWhite,
                                           const colour& justCalibratedWhite,
                                           const hg::CorrelationInfo& info,
                                           hg::BasicData* out) const {
    return CatchOxError([&]() -> OxError {
        HG_OX_CHECK(OxCtrlSetSelfIndex(serial.value.c_str(), model.value.c_str(), mode, 0));
        HG_OX_CHECK(getBasicDataCurrentSelfTarget(targetWhite, justCalibratedWhite, info, out));
        return 0;
    });
}

// Reads the record of the standard mode, addressed by -1: as self index on a monitor without self
// targets, as target index on the others. The given white serves both as target and as
// just-calibrated white.
OxError MonitorControl::getBasicDataForSTD(const colour& white, const hg::CorrelationInfo& info,
                                           hg::BasicData* out) const {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    return CatchOxError([&]() -> OxError {
        if (OxCtrlGetSelfTargetCount(s, m) == 0) {
            HG_OX_CHECK(OxCtrlSetSelfIndex(s, m, -1, 0));
            HG_OX_CHECK(getBasicDataCurrentSelfTarget(white, white, info, out));
            return 0;
        }
        // A monitor that offers self indexes beside its targets addresses its results by both:
        // the target selection found is put back, or the reads by self index that follow (the
        // result data of the next report) would address the standard target instead.
        unsigned int found = 0;
        // The selection is read before it is changed; if this fails, the monitor is still as it
        // was.
        HG_OX_CHECK(OxCtrlGetSelfTargetIndex(s, m, &found));
        HG_OX_CHECK(OxCtrlSetSelfTargetIndex(s, m, static_cast<unsigned int>(-1)));
        // The code of the read is kept and not checked yet, because a check here would leave
        // before the selection is put back. When both calls fail, the read's code is the one
        // reported. If the standard target was already selected there is nothing to put back.
        const OxError read = getBasicDataCurrentSelfTarget(white, white, info, out);
        const OxError back = found == static_cast<unsigned int>(-1)
                                 ? 0
                                 : OxCtrlSetSelfTargetIndex(s, m, found);
        HG_OX_CHECK(read);
        HG_OX_CHECK(back);
        return 0;
    });
}

namespace {

// The order is white, black, red, green, blue, for the first and the second set alike.
std::vector<hg::MeasurementDataObject> FiveEntries(const PrimaryColours& p) {
    return {MeasurementsWithColour(255, 255, 255, p.white), MeasurementsWithColour(0, 0, 0, p.black),
            MeasurementsWithColour(255, 0, 0, p.red), MeasurementsWithColour(0, 255, 0, p.green),
            MeasurementsWithColour(0, 0, 255, p.blue)};
}

}  // namespace

// A self-calibrating monitor is read anew; for any other the parts of previous that are set are
// carried over. previous and out must be different objects, since out is emptied before previous
// is read. A failure part way leaves in out what was filled until then.
OxError MonitorControl::getStandardModeResult(const hg::StandardModeResult& previous,
                                              const hg::CorrelationInfo& info,
                                              hg::StandardModeResult& out) const {
    const char* s = serial.value.c_str();
    const char* m = model.value.c_str();
    return CatchOxError([&]() -> OxError {
        out = hg::StandardModeResult();
        if (!isSelfCalibration()) {
            if (previous.measurementData.isSet)
                out.measurementData = previous.measurementData;
            if (previous.maxWhite.isSet)
                out.maxWhite = previous.maxWhite;
            if (previous.basicData.isSet)
                out.basicData = previous.basicData;
            return 0;
        }
        std::vector<PrimaryColours> sets;
        const bool jrv = OxCtrlSupportedJRVPriority(s, m);
        const unsigned int count = OxCtrlGetSystemChromaticityAllCount(s, m);
        // A monitor with the JRV setting, or one that reports no list, is asked for a single set.
        // Otherwise the whole list is read and at most its first two sets are kept: a count of 3
        // still gives two.
        if (count == 0 || jrv) {
            PrimaryColours one{};
            HG_OX_CHECK(OxCtrlGetSystemChromaticity(s, m, &one));
            sets.push_back(CalculateChromaticityXYZ(one));
        } else {
            std::vector<PrimaryColours> all(count, PrimaryColours{});
            HG_OX_CHECK(OxCtrlGetSystemChromaticityAll(s, m, all.data(), count));
            sets.push_back(CalculateChromaticityXYZ(all[0]));
            if (count > 1)
                sets.push_back(CalculateChromaticityXYZ(all[1]));
        }
        out.measurementData.value.items = FiveEntries(sets[0]);
        // Filling items directly does not mark the property as set, so the flag is raised by hand.
        out.measurementData.isSet = true;
        if (sets.size() == 2) {
            out.measurementDataSecondary.value.items = FiveEntries(sets[1]);
            out.measurementDataSecondary.isSet = true;
        }
        if (OxCtrlSupportedMaxCandela(s, m)) {
            double candela = 0;
            HG_OX_CHECK(OxCtrlGetMaxCandela(s, m, &candela));
            // The maximum white is kept in hundredths, rounded: 350.256 becomes 35026. A negative
            // reading becomes 0, and an unsupported one leaves the field unset.
            out.maxWhite = candela < 0 ? 0u : static_cast<uint32_t>(candela * 100 + 0.5);
        }
        hg::BasicData basic;
        // This white comes from CalculateChromaticityXYZ and so has a luminance of 1, which makes
        // the whites in the record relative too.
        HG_OX_CHECK(getBasicDataForSTD(sets[0].white, info, &basic));
        out.basicData = basic;
        return 0;
    });
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
