// The parameters of a pre-process or post-process command, checked against what the monitor's
// procedure can carry out before the command writes anything. A procedure meets a bad value
// only part-way (an index the monitor refuses after the targets before it were written, a
// value cut to the width of the monitor's field while the CAL data keeps the whole one), so
// each rule is checked here, once, for every monitor kind.
#include <Poco/Format.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <hg/CalibrationModeResult.h>
#include <hg/ParameterSetting.h>
#include <hg/ProfileData.h>
#include <hgcommon.h>
#include <oxctrl.h>

#include "app/Utilities.h"
#include "device/CalibrationProcedure.h"
#include "device/CalibrationResults.h"
#include "device/MonitorControl.h"
#include "device/MonitorSettings.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

using Schedule = hg::SelfCalibrationSchedule;

// How the monitor keeps the schedule: the first record form (kinds 1 to 3), the second
// (the kinds of the data model), or not at all (the post-process stores it switched off).
enum class ScheduleForm { None, First, Second };

constexpr uint32_t kByte = 0xFF;
constexpr uint32_t kWord = 0xFFFF;
constexpr uint32_t kWhole = 0xFFFFFFFF;

struct Field {
    const char* name;
    hg::property<uint32_t> Schedule::*member;
    uint32_t max;  // the largest value the monitor's field keeps
};

const Field kIntervalMonth{"IntervalMonth", &Schedule::intervalMonth, kByte};
const Field kIntervalWeek{"IntervalWeek", &Schedule::intervalWeek, kByte};
const Field kThWeek{"ThWeek", &Schedule::thWeek, kByte};
const Field kWeekday{"Weekday", &Schedule::weekday, kByte};
const Field kHour{"Hour", &Schedule::hour, kByte};
const Field kMinute{"Minute", &Schedule::minute, kByte};
const Field kYear{"Year", &Schedule::year, kWord};
const Field kMonth{"Month", &Schedule::month, kByte};
const Field kDay{"Day", &Schedule::day, kByte};
const Field kMonthOfQuarter{"MonthOfQuarter", &Schedule::monthOfQuarter, kByte};
const Field kMonthOfBiannual{"MonthOfBiannual", &Schedule::monthOfBiannual, kByte};
const Field kIntervalHours{"IntervalHour", &Schedule::intervalHour, kWord};
const Field kIntervalHoursWhole{"IntervalHour", &Schedule::intervalHour, kWhole};

// The fields a schedule kind puts into the monitor's record; false for a kind the form does
// not have.
bool FieldsOfKind(ScheduleForm form, uint32_t type, std::vector<Field>& fields) {
    // A new list moved in: assigning the braced list to the vector in place makes GCC 12 see a
    // copy into storage that may be null (-Wnonnull) in optimised builds.
    const auto use = [&fields](std::initializer_list<Field> list) {
        fields = std::vector<Field>(list);
        return true;
    };
    switch (type) {
    case 1:
        return use({kIntervalMonth, kThWeek, kWeekday, kHour, kMinute});
    case 2:
        return use({kIntervalWeek, kWeekday, kHour, kMinute});
    case 3:
        return use({kIntervalHours});
    default:
        break;
    }
    if (form != ScheduleForm::Second)
        return false;
    switch (type) {
    case 17:
        return use({kYear, kMonth, kDay, kHour, kMinute});
    case 31:
        return use({kIntervalHoursWhole});
    case 32:
        return use({kHour, kMinute});
    case 33:
        return use({kWeekday, kHour, kMinute});
    case 50:
        return use({kThWeek, kWeekday, kHour, kMinute});
    case 51:
        return use({kMonthOfQuarter, kThWeek, kWeekday, kHour, kMinute});
    case 52:
        return use({kMonthOfBiannual, kThWeek, kWeekday, kHour, kMinute});
    case 53:
        return use({kMonth, kThWeek, kWeekday, kHour, kMinute});
    default:
        return false;
    }
}

std::string CheckSchedule(ScheduleForm form, const hg::property<Schedule>& schedule) {
    if (form == ScheduleForm::None)
        return std::string();
    // The procedure writes the schedule it is given: without one (or without its kind) the
    // monitor refuses that write after everything before it was written.
    if (!schedule.isSet)
        return "SelfCalibrationSchedule is missing";
    const Schedule& s = schedule.value;
    if (!s.type.isSet)
        return "SelfCalibrationSchedule Type is missing";
    std::vector<Field> fields;
    if (!FieldsOfKind(form, s.type.value, fields))
        return Poco::format("SelfCalibrationSchedule Type %u is not a schedule kind of this monitor",
                            s.type.value);
    for (const Field& field : fields) {
        const hg::property<uint32_t>& value = s.*field.member;
        if (value.value > field.max)
            return Poco::format("SelfCalibrationSchedule %s %u is above %u, the most the monitor keeps",
                                std::string(field.name), value.value, field.max);
    }
    return std::string();
}

// A number that the server sent but that could not be read, named by where it stands.
struct Number {
    const char* name;
    bool unreadable;
};

// The name of the first unreadable number of the list, prefixed; empty when there is none.
std::string FirstUnreadable(const std::string& prefix, std::initializer_list<Number> numbers) {
    for (const Number& number : numbers)
        if (number.unreadable)
            return prefix + number.name;
    return std::string();
}

std::string UnreadableInParameterSetting(const std::string& prefix, const hg::ParameterSetting& p) {
    return FirstUnreadable(prefix + "ParameterSetting ",
                           {{"Brightness Value", p.brightness.unreadable},
                            {"WhitePoint Temperature", p.whitePoint.unreadable},
                            {"Gamma Value or HLGSystemGamma", p.gamma.unreadable},
                            {"Gamut Clipping", p.gamut.unreadable},
                            {"Limited109Setting", p.limited109Setting.unreadable}});
}

std::string UnreadableInTargetSetting(const std::string& prefix, const hg::TargetSetting& t) {
    const hg::TargetSetting::advanced_settings_t& a = t.advancedSettings.value;
    return FirstUnreadable(prefix + "TargetSetting ",
                           {{"Brightness Value", t.brightness.unreadable},
                            {"BlackLevel Value", t.blackLevel.unreadable},
                            {"WhitePoint Temperature, x or y", t.whitePoint.unreadable},
                            {"Gamma Formula, Lut, Lut24 or HLGSystemGamma", t.gamma.unreadable},
                            {"Gamut x, y or GamutClipping Value", t.gamut.unreadable},
                            {"GrayBalance Type", t.grayBalance.unreadable},
                            {"AdvancedSettings hue", a.hue.unreadable},
                            {"AdvancedSettings saturation", a.saturation.unreadable},
                            {"AdvancedSettings blackLevel", a.blackLevel.unreadable},
                            {"AdvancedSettings sixColors hue", a.sixColorsHue.unreadable},
                            {"AdvancedSettings sixColors saturation",
                             a.sixColorsSaturation.unreadable},
                            {"AdvancedSettings sixColors lightness",
                             a.sixColorsLightness.unreadable}});
}

std::string UnreadableInSchedule(const Schedule& s) {
    if (s.type.unreadable)
        return "SelfCalibrationSchedule Type";
    for (const Field& field : {kIntervalMonth, kIntervalWeek, kIntervalHours, kThWeek, kWeekday,
                               kHour, kMinute, kYear, kMonth, kDay, kMonthOfQuarter,
                               kMonthOfBiannual})
        if ((s.*field.member).unreadable)
            return std::string("SelfCalibrationSchedule ") + field.name;
    return std::string();
}

// Where the configuration holds a number that was there but held no number of its type; empty
// when there is none. Such a number reads as absent, and an absent number means 0 or "keep" to
// the procedures, so the server's "9.0" would reach the monitor as 0. Every number the
// configuration's records read counts, whether or not this monitor's procedure uses it: the
// server sent something it did not mean.
std::string UnreadableNumber(const hg::MonitorConfiguration& configuration) {
    std::string found = UnreadableInSchedule(configuration.selfCalibrationSchedule.value);
    if (found.empty())
        found = FirstUnreadable(
            "", {{"StandardModeCalibration", configuration.standardModeCalibration.unreadable},
                 {"KeyLock", configuration.keyLock.unreadable}});
    for (const hg::ColorModeSettingsObject& entry :
         configuration.colorModeSettings.value.items.value) {
        if (!found.empty())
            return found;
        const std::string mode =
            entry.index.isSet ? Poco::format("ColorMode %u ", entry.index.value) : "ColorMode ";
        found = FirstUnreadable(mode, {{"Index", entry.index.unreadable},
                                       {"Availability", entry.availability.unreadable}});
        if (found.empty())
            found = UnreadableInParameterSetting(mode, entry.parameterSetting.value);
        if (found.empty())
            found = UnreadableInTargetSetting(mode, entry.targetSetting.value);
    }
    return found;
}

// Which colour modes of a configuration the post-process of a monitor kind gives a result.
bool CarriesResult(const std::string& kind, const hg::ColorModeSettingsObject& entry) {
    if (entry.availability.value == 0)
        return false;
    const bool calibration = entry.type.value == "Calibration";
    if (kind == "SelfCalibrationG5" || kind == "SelfCalibrationG5Plus")
        return calibration;
    if (kind == "SelfCalibrationG5PlusFlat" || kind == "SelfCalibrationSelfV5")
        return true;
    if (kind == "SelfCorrectionG5Plus" || kind == "SelfCorrectionG5PlusFlat")
        return !calibration;
    if (kind == "CSFlat")
        return entry.type.value == "Standard";
    return false;
}

// Digits that do not compress, at the widest a measured value is stored with: the stand-in of
// a value that the monitor measures only during the run.
double WidestMeasured(unsigned int k) {
    return 2147.483647 - 0.013579 * k;
}

colour WidestColour(unsigned int k) {
    colour c{};
    c.X = WidestMeasured(3 * k);
    c.Y = WidestMeasured(3 * k + 1);
    c.Z = WidestMeasured(3 * k + 2);
    return c;
}

}  // namespace

std::string MonitorControl::checkProcessParameters(const data::RemoteCommand::Response& command,
                                                   bool postProcess) {
    if (!command.monitorConfiguration.isSet)
        return "MonitorConfiguration is missing";
    if (!command.configurationShape.empty())
        return command.configurationShape;
    const hg::MonitorConfiguration& configuration = command.monitorConfiguration.value;
    const std::string unreadable = UnreadableNumber(configuration);
    if (!unreadable.empty())
        return unreadable + " cannot be read as a number";

    if (postProcess && configuration.keyLock.isSet && configuration.keyLock.value > 2)
        return Poco::format("KeyLock %u is not a key-lock state (0, 1 or 2)",
                            configuration.keyLock.value);

    const bool selfV5 = monitorType() == "SelfCalibrationSelfV5";
    const bool procedures = isSelfCalibration() || isSelfCorrection();
    ScheduleForm form = ScheduleForm::None;
    if (procedures)
        form = selfV5 || (isSelfCalibration() && isModeFlat()) ? ScheduleForm::Second
                                                               : ScheduleForm::First;
    const std::string schedule = CheckSchedule(form, configuration.selfCalibrationSchedule);
    if (!schedule.empty())
        return schedule;

    const std::vector<hg::ColorModeSettingsObject>& entries =
        configuration.colorModeSettings.value.items.value;
    if (entries.empty())
        return std::string();
    // The procedures that address a colour mode's self-calibration target by the mode's index.
    const bool targetsByIndex = procedures && (selfV5 || isModeFlat());
    const unsigned int modes = getColorModeCount();
    const unsigned int targets =
        targetsByIndex ? OxCtrlGetSelfTargetCount(serial.value.c_str(), model.value.c_str()) : 0;
    // Each colour mode once: the procedures, the profiles and the CAL data would otherwise each
    // take a different entry of the same mode.
    std::set<uint32_t> named;
    for (const hg::ColorModeSettingsObject& entry : entries) {
        if (!entry.index.isSet)
            return "ColorMode without Index";
        const uint32_t index = entry.index.value;
        if (index >= modes)
            return Poco::format("ColorMode Index %u is not a colour mode of this monitor (%u modes)",
                                index, modes);
        if (targetsByIndex && index >= targets)
            return Poco::format("ColorMode Index %u has no self-calibration target (%u targets)",
                                index, targets);
        if (!named.insert(index).second)
            return Poco::format("ColorMode Index %u appears more than once", index);
    }
    return std::string();
}

hg::MonitorInfo MonitorControl::plannedPostProcessRecord(
    const hg::MonitorInfo& stored, const hg::MonitorConfiguration& configuration) {
    const std::string kind = monitorType();
    const hg::CorrelationInfo& correlation = stored.correlationInfo.value;
    const std::vector<hg::CalibrationModeResultObject>& had =
        stored.calibrationModeResult.value.items.value;
    OxCtrlSelfCalibrationClockTime latest{};
    latest.year = 2099;
    latest.month = 12;
    latest.day = 31;
    latest.hour = 23;
    latest.minute = 59;
    const std::string latestDate = GetSelfCalibrationTimeString(latest);
    const auto widestBasicData = [&] {
        return createBasicData(0xFFFFFFFFul, 0, latestDate, WidestColour(0), WidestColour(1),
                               correlation, 0xFFFFFFFFul, 0xFFFFFFFFul);
    };
    // The largest result of each kind stored so far, by the size of its XML.
    const auto largestOfKind = [&](const std::string& type) -> const hg::CalibrationModeResultObject* {
        const hg::CalibrationModeResultObject* largest = nullptr;
        size_t size = 0;
        for (const hg::CalibrationModeResultObject& entry : had) {
            if (entry.type.value != type)
                continue;
            hg::CalibrationModeResult one;
            one.items.value.push_back(entry);
            one.items.isSet = true;
            const size_t bytes = one.toXMLString(false, false).size();
            if (largest == nullptr || bytes > size) {
                largest = &entry;
                size = bytes;
            }
        }
        return largest;
    };

    hg::CalibrationModeResult planned;
    planned.items.isSet = true;
    const std::string settingsXml = configuration.colorModeSettings.value.toXMLString(true, true);
    for (const hg::ColorModeSettingsObject& entry : configuration.colorModeSettings.value.items.value) {
        if (!CarriesResult(kind, entry))
            continue;
        const unsigned int index = entry.index.value;
        const std::string& type = entry.type.value;
        hg::CalibrationModeResultObject result;
        if (type != "Calibration") {
            // A mode that is not calibrated gets the profile data of its settings, which are
            // known now.
            result.type = type;
            result.index = index;
            result.name = entry.name.value;
            const std::string text = procedure::ProfileDataText(
                type == "Standard" || kind != "SelfCalibrationSelfV5"
                    ? hg::profile::CreateProfileDataForStandardMode
                    : hg::profile::CreateProfileDataForSyncSignalMode,
                serial.value, model.value, settingsXml, index);
            hg::ProfileData profile;
            if (!text.empty() && profile.parseXMLString(text))
                result.profileData = profile;
            planned.items.value.push_back(result);
            continue;
        }
        // A calibrated mode's values are measured during the run: its earlier result stands in
        // for them, else the largest earlier one, else values at their widest.
        const hg::CalibrationModeResultObject* earlier = nullptr;
        for (const hg::CalibrationModeResultObject& candidate : had)
            if (candidate.index.value == index && candidate.type.value == type)
                earlier = &candidate;
        if (earlier == nullptr)
            earlier = largestOfKind(type);
        if (earlier != nullptr) {
            result = *earlier;
        } else {
            result.calibratedTime = latestDate;
            result.basicData = widestBasicData();
            hg::MeasurementData measurements;
            const unsigned int levels[][3] = {{0, 0, 0},       {255, 0, 0},     {0, 255, 0},
                                              {0, 0, 255},     {255, 255, 255}, {234, 234, 234},
                                              {234, 0, 0},     {0, 234, 0},     {0, 0, 234}};
            const unsigned int count = kind == "SelfCalibrationSelfV5" ? 9 : 5;
            for (unsigned int k = 0; k < count; ++k) {
                const colour c = WidestColour(k + 2);
                measurements.items.value.push_back(MeasurementsWithXYZ(
                    levels[k][0], levels[k][1], levels[k][2], c.X, c.Y, c.Z));
            }
            measurements.items.isSet = true;
            result.measurementData = measurements;
            result.hasValidMeasuredBlackValue = false;
            result.profileData = hg::ProfileData();
        }
        result.type = type;
        result.index = index;
        result.name = entry.name.value;
        if (result.profileData.isSet)
            result.profileData.value.description =
                procedure::ProfileDescription(model.value, serial.value, entry.name.value);
        planned.items.value.push_back(result);
    }

    hg::MonitorInfo record = stored;
    record.monitorConfiguration = configuration;
    record.calibrationModeResult = planned;
    // A self-calibrating monitor's standard mode is measured too: its earlier result stands
    // in, else five colours (and five more of a second set) at their widest.
    if (isSelfCalibration() && !stored.standardModeResult.isSet) {
        hg::StandardModeResult standard;
        hg::MeasurementData first;
        hg::MeasurementDataSecondary second;
        const unsigned int levels[][3] = {
            {255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        for (unsigned int k = 0; k < 5; ++k) {
            const colour a = WidestColour(k), b = WidestColour(k + 5);
            first.items.value.push_back(
                MeasurementsWithXYZ(levels[k][0], levels[k][1], levels[k][2], a.X, a.Y, a.Z));
            second.items.value.push_back(
                MeasurementsWithXYZ(levels[k][0], levels[k][1], levels[k][2], b.X, b.Y, b.Z));
        }
        first.items.isSet = true;
        second.items.isSet = true;
        standard.measurementData = first;
        standard.measurementDataSecondary = second;
        standard.maxWhite = 0xFFFFFFFFu;
        standard.basicData = widestBasicData();
        record.standardModeResult = standard;
    }
    return record;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
