// When a monitor runs its built-in self-calibration: a schedule type, the interval and
// calendar fields of that type, and a timing word ("PowerSave", "Immediate").
#pragma once

#include <cstdint>
#include <string>

#include <hg/DataObject.h>

namespace hg {

class HGDATA_API SelfCalibrationSchedule : public DataObject {
public:
    property<uint32_t> type;
    property<uint32_t> intervalMonth;
    property<uint32_t> intervalWeek;
    property<uint32_t> intervalHour;
    property<uint32_t> thWeek;  // which week of the month
    property<uint32_t> weekday;
    property<uint32_t> hour;
    property<uint32_t> minute;
    property<uint32_t> year;
    property<uint32_t> month;
    property<uint32_t> day;
    property<uint32_t> monthOfQuarter;
    property<uint32_t> monthOfBiannual;
    property<std::string> timing;

    SelfCalibrationSchedule();
    ~SelfCalibrationSchedule() override;

    bool parseXMLElement(XMLElement element) override;
    // Writes only the fields that belong to the schedule type, and nothing without a type.
    XMLElement appendXMLElement(XMLNode& parent) const override;
};

}  // namespace hg
