// The parameters of a pre-process or post-process command, checked against what the monitor's
// procedure can carry out before the command writes anything. A procedure meets a bad value
// only part-way (an index the monitor refuses after the targets before it were written, a
// value cut to the width of the monitor's field while the CAL data keeps the whole one), so
// each rule is checked here, once, for every monitor kind.
#include <Poco/Format.h>

#include <set>
#include <string>
#include <vector>

#include <oxctrl.h>

#include "device/MonitorControl.h"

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
    switch (type) {
    case 1:
        fields = {kIntervalMonth, kThWeek, kWeekday, kHour, kMinute};
        return true;
    case 2:
        fields = {kIntervalWeek, kWeekday, kHour, kMinute};
        return true;
    case 3:
        fields = {kIntervalHours};
        return true;
    default:
        break;
    }
    if (form != ScheduleForm::Second)
        return false;
    switch (type) {
    case 17:
        fields = {kYear, kMonth, kDay, kHour, kMinute};
        return true;
    case 31:
        fields = {kIntervalHoursWhole};
        return true;
    case 32:
        fields = {kHour, kMinute};
        return true;
    case 33:
        fields = {kWeekday, kHour, kMinute};
        return true;
    case 50:
        fields = {kThWeek, kWeekday, kHour, kMinute};
        return true;
    case 51:
        fields = {kMonthOfQuarter, kThWeek, kWeekday, kHour, kMinute};
        return true;
    case 52:
        fields = {kMonthOfBiannual, kThWeek, kWeekday, kHour, kMinute};
        return true;
    case 53:
        fields = {kMonth, kThWeek, kWeekday, kHour, kMinute};
        return true;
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
        if (!value.isSet)
            return Poco::format("SelfCalibrationSchedule Type %u without %s", s.type.value,
                                std::string(field.name));
        if (value.value > field.max)
            return Poco::format("SelfCalibrationSchedule %s %u is above %u, the most the monitor keeps",
                                std::string(field.name), value.value, field.max);
    }
    return std::string();
}

}  // namespace

std::string MonitorControl::checkProcessParameters(const data::RemoteCommand::Response& command,
                                                   bool postProcess) {
    if (!command.monitorConfiguration.isSet)
        return "MonitorConfiguration is missing";
    if (!command.configurationShape.empty())
        return command.configurationShape;
    const hg::MonitorConfiguration& configuration = command.monitorConfiguration.value;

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

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
