// The parameters of a pre-process or post-process command, checked against what the monitor's
// procedure can carry out before the command writes anything. A procedure meets a bad value
// only part-way (an index the monitor refuses after the targets before it were written, a
// value cut to the width of the monitor's field while the CAL data keeps the whole one), so
// each rule is checked here, once, for every monitor kind.
#include <Poco/Format.h>

#include <initializer_list>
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
    if (form == ScheduleForm::None || !schedule.isSet || !schedule.value.type.isSet)
        return std::string();
    const Schedule& s = schedule.value;
    std::vector<Field> fields;
    if (!FieldsOfKind(form, s.type.value, fields))
        return Poco::format("SelfCalibrationSchedule Type %u is not a schedule kind of this monitor",
                            s.type.value);
    for (const Field& field : fields) {
        const uint32_t value = (s.*field.member).value;
        if (value > field.max)
            return Poco::format("SelfCalibrationSchedule %s %u is above %u, the most the monitor keeps",
                                std::string(field.name), value, field.max);
    }
    return std::string();
}

}  // namespace

std::string MonitorControl::checkProcessParameters(const data::RemoteCommand::Response& command,
                                                   bool postProcess) {
    if (!command.monitorConfiguration.isSet)
        return "MonitorConfiguration is missing";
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
    for (const hg::ColorModeSettingsObject& entry : entries) {
        const uint32_t index = entry.index.value;
        if (index >= modes)
            return Poco::format("ColorMode Index %u is not a colour mode of this monitor (%u modes)",
                                index, modes);
        if (targetsByIndex && index >= targets)
            return Poco::format("ColorMode Index %u has no self-calibration target (%u targets)",
                                index, targets);
    }
    return std::string();
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
