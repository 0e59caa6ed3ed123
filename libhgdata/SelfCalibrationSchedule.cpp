#include <hg/SelfCalibrationSchedule.h>

#include <vector>

namespace hg {

namespace {

using Schedule = SelfCalibrationSchedule;
using Number = property<uint32_t> Schedule::*;

const std::string kRoot = "SelfCalibrationSchedule";
const std::string kType = "Type";
const std::string kTiming = "Timing";

struct Field {
    std::string element;
    Number member;
};

// The numeric fields, each read from the Type element by its name whatever the type is.
enum FieldIndex {
    IntervalMonth,
    IntervalWeek,
    IntervalHour,
    ThWeek,
    Weekday,
    Hour,
    Minute,
    Year,
    Month,
    Day,
    MonthOfQuarter,
    MonthOfBiannual,
};

const Field kFields[] = {
    {"IntervalMonth", &Schedule::intervalMonth},
    {"IntervalWeek", &Schedule::intervalWeek},
    {"IntervalHour", &Schedule::intervalHour},
    {"ThWeek", &Schedule::thWeek},
    {"Weekday", &Schedule::weekday},
    {"Hour", &Schedule::hour},
    {"Minute", &Schedule::minute},
    {"Year", &Schedule::year},
    {"Month", &Schedule::month},
    {"Day", &Schedule::day},
    {"MonthOfQuarter", &Schedule::monthOfQuarter},
    {"MonthOfBiannual", &Schedule::monthOfBiannual},
};

// The fields that belong to each schedule type, in the order they are written; a type that
// is not listed writes no field.
struct TypeFields {
    uint32_t type;
    std::vector<FieldIndex> fields;
};

const TypeFields kTypeFields[] = {
    {1, {IntervalMonth, ThWeek, Weekday, Hour, Minute}},
    {2, {IntervalWeek, Weekday, Hour, Minute}},
    {3, {IntervalHour}},
    {17, {Year, Month, Day, Hour, Minute}},
    {31, {IntervalHour}},
    {32, {Hour, Minute}},
    {33, {Weekday, Hour, Minute}},
    {50, {ThWeek, Weekday, Hour, Minute}},
    {51, {MonthOfQuarter, ThWeek, Weekday, Hour, Minute}},
    {52, {MonthOfBiannual, ThWeek, Weekday, Hour, Minute}},
    {53, {Month, ThWeek, Weekday, Hour, Minute}},
};

const std::vector<FieldIndex>& fieldsOfType(uint32_t type) {
    static const std::vector<FieldIndex> none;
    for (const TypeFields& row : kTypeFields) {
        if (row.type == type) {
            return row.fields;
        }
    }
    return none;
}

}  // namespace

SelfCalibrationSchedule::SelfCalibrationSchedule() : DataObject(1, 0) {}

SelfCalibrationSchedule::~SelfCalibrationSchedule() = default;

bool SelfCalibrationSchedule::parseXMLElement(XMLElement element) {
    if (element.elementName() != kRoot) {
        return false;
    }
    parseVersionAttribute(element);
    // Without a Type child every reader below finds nothing and clears its member's flag.
    XMLElement typeElement = element.getElement(kType);
    typeElement.getAttributeUInt(kType, type);
    for (const Field& field : kFields) {
        typeElement.getUIntValue(field.element, this->*field.member);
    }
    typeElement.getStringValue(kTiming, timing);
    return true;
}

XMLElement SelfCalibrationSchedule::appendXMLElement(XMLNode& parent) const {
    XMLElement root = appendRootXMLElement(kRoot, parent);
    if (!root.isValid()) {
        return root;
    }
    appendVersionAttribute(root);
    if (!type.isSet) {
        return root;  // without a type no field means anything
    }
    XMLElement typeElement = root.appendChild(kType);
    typeElement.setAttributeUInt(kType, type.value);
    for (FieldIndex index : fieldsOfType(type.value)) {
        typeElement.appendChildUInt(kFields[index].element, this->*kFields[index].member, false);
    }
    typeElement.appendChildString(kTiming, timing, false);
    return root;
}

}  // namespace hg
