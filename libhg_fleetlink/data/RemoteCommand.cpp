/*
 * Turns the commands a server sends into Response objects, and the outcomes of commands into
 * Record elements of a report. Parsing copies the monitor's serial and product into each command,
 * notes whether its configuration repeats an element, and sorts the whole list by SortKey. On the
 * way back, a Request is filled by set and addInformation, and appendXMLElement writes the entries
 * of results. The two lookups by type hand out plain pointers into the lists, which keep
 * ownership.
 */
#include "data/RemoteCommand.h"

#include <algorithm>

#include "app/Utilities.h"
#include "data/PCInfo.h"
#include "data/ServerNumber.h"

namespace hg {
namespace fleetlink {
namespace data {

namespace {

// The elements of a MonitorConfiguration that its record reads, each once, with the ones read
// inside them. ColorMode is the one list: each of its items is read as a whole.
struct Shape {
    const char* name;
    // A vector of the type still being defined, which the standard allows from C++17. Empty means
    // that the element is counted but not looked into.
    std::vector<Shape> inside;
};

const Shape& ConfigurationShape() {
    static const Shape shape{
        "MonitorConfiguration",
        {{"Name", {}},
         {"Model", {}},
         {"Serial", {}},
         {"ColorModeSettings", {}},  // its ColorMode items: ColorModeShape()
         {"SelfCalibrationSchedule",
          {{"Type",
            {{"IntervalMonth", {}}, {"IntervalWeek", {}}, {"IntervalHour", {}}, {"ThWeek", {}},
             {"Weekday", {}}, {"Hour", {}}, {"Minute", {}}, {"Year", {}}, {"Month", {}},
             {"Day", {}}, {"MonthOfQuarter", {}}, {"MonthOfBiannual", {}}, {"Timing", {}}}}}},
         {"StandardModeCalibration", {}},
         {"KeyLock", {}}}};
    return shape;
}

const Shape& ColorModeShape() {
    static const Shape shape{
        "ColorMode",
        {{"Index", {}},
         {"Name", {}},
         {"Availability", {}},
         {"ParameterSetting",
          {{"Brightness", {{"Value", {}}}},
           {"WhitePoint", {{"Temperature", {}}, {"Fixed", {}}}},
           {"Gamma", {{"Value", {}}, {"Fixed", {}}, {"PQHLGClipping", {}}, {"HLGSystemGamma", {}}}},
           {"Gamut", {{"Fixed", {}}, {"Clipping", {}}}},
           {"Limited109Setting", {}}}},
         {"Target", {{"TargetSetting", {}}}},
         {"ProfilePolicy", {}}}};
    return shape;
}

// The first place where the element holds one of the shape's elements more than once, or the
// element inside itself; empty when there is none.
std::string ShapeFault(const hg::XMLElement& element, const Shape& shape) {
    // Leaves are never descended into, so this test reaches the shape handed in first and the
    // inner ones with elements of their own, for example "Type holds a Type".
    if (element.getElement(shape.name).isValid())
        return std::string(shape.name) + " holds a " + shape.name;
    // Goes in the shape's order, depth first, and stops at the first fault. With Model and KeyLock
    // both doubled, the answer is "MonitorConfiguration holds Model 2 times".
    for (const Shape& inner : shape.inside) {
        const std::vector<hg::XMLElement> found = element.getElements(inner.name);
        if (found.size() > 1)
            return std::string(shape.name) + " holds " + inner.name + " " +
                   std::to_string(found.size()) + " times";
        if (found.size() == 1 && !inner.inside.empty()) {
            const std::string fault = ShapeFault(found[0], inner);
            if (!fault.empty())
                return fault;
        }
    }
    return std::string();
}

// Describes the first repeated element in a command's record, or gives an empty string. A record
// without a MonitorConfiguration has no fault.
std::string ConfigurationFault(const hg::XMLElement& record) {
    const std::vector<hg::XMLElement> configurations = record.getElements("MonitorConfiguration");
    if (configurations.size() > 1)
        return "Record holds MonitorConfiguration " + std::to_string(configurations.size()) +
               " times";
    if (configurations.empty())
        return std::string();
    std::string fault = ShapeFault(configurations[0], ConfigurationShape());
    if (!fault.empty())
        return fault;
    // ColorMode may occur many times, so the configuration's shape stops at ColorModeSettings and
    // the modes are checked here one by one. Repeats are counted within one mode: two modes with
    // an Index each pass.
    for (const hg::XMLElement& mode :
         configurations[0].getElement("ColorModeSettings").getElements("ColorMode")) {
        fault = ShapeFault(mode, ColorModeShape());
        if (!fault.empty())
            return fault;
    }
    return std::string();
}

}  // namespace

// Gives the place of a command type in the list, lower first. Types not named here get 0 and so
// come before the named ones: PostProcess (212), AssetInfo (200) and an unnamed type (0) end up as
// unnamed, AssetInfo, PostProcess.
uint32_t RemoteCommand::SortKey(uint32_t type) {
    switch (type) {
        case SelfCalibrationStatus:
            return 110;
        case AssetInfo:
            return 200;
        case UploadMonitorInfo:
            return 201;
        case PreProcess:
            return 210;
        case Cancel:
            return 211;
        case PostProcess:
            return 212;
        default:
            return 0;
    }
}

// Starts the result of a command, which must not be null; an unset type becomes 0. Poco's default
// DateTime is the current time, so the completion date is the moment of this call. The command
// result, information and self-calibration result are left as they were.
void RemoteCommand::Request::set(const Response* command, const Poco::DateTime& sendDate) {
    commandType = command->commandType.isSet ? command->commandType.value : 0u;
    remoteIDCode = command->remoteIDCode.isSet ? command->remoteIDCode.value : std::string();
    clientSendDate = sendDate;
    completionDate = Poco::DateTime();
}

void RemoteCommand::Request::addInformation(const std::string& type, const unsigned int& value) {
    information.push_back({type, std::to_string(value)});
}

// Entries are kept in the order added, and a type given twice is written twice.
void RemoteCommand::Request::addInformation(const std::string& type, const std::string& text) {
    information.push_back({type, text});
}

void RemoteCommand::Request::appendXMLElement(hg::XMLElement& parent) const {
    hg::XMLElement record = parent.appendChild("Record");
    record.appendChildUInt("Command", commandType.value);
    if (remoteIDCode.isSet)
        record.appendChildString("RemoteIDCode", remoteIDCode.value);
    // Read once, so that both dates carry the same offset, in minutes: 3600 seconds east of UTC
    // gives "60".
    const std::string offset = PCInfo::GetTimezoneOffset();
    record.appendChildString("ClientSendDate", GetLocalDateTimeString(clientSendDate.value))
        .setAttributeString("TimezoneOffset", offset);
    record.appendChildString("CompletionDate", GetLocalDateTimeString(completionDate.value))
        .setAttributeString("TimezoneOffset", offset);
    record.appendChildUInt("CommandResult", commandResult.value);
    for (const auto& item : information)
        record.appendChildString("Information", item.value).setAttributeString("Type", item.type);
    if (selfCalibrationResult.isSet)
        selfCalibrationResult.value.appendXMLElement(record);
}

RemoteCommand::RemoteCommand() : DataObject(1, 0) {}
RemoteCommand::~RemoteCommand() = default;

// Adds to commands without emptying it, so a second call puts its records beside the earlier ones
// and sorts them together. That is why the serial and product go into each command: its place in
// the list does not tell its monitor.
bool RemoteCommand::parseXMLElement(hg::XMLElement element) {
    std::string serial, product;
    element.getStringValue("MonitorSerial", serial);
    element.getStringValue("MonitorProduct", product);
    for (hg::XMLElement record : element.getElements("Record")) {
        auto command = std::make_unique<Response>();
        command->serial = serial;
        command->product = product;
        ReadServerNumber(record, "Command", command->commandType, "<RemoteCommand> ");
        record.getStringValue("RemoteIDCode", command->remoteIDCode);
        ReadServerNumber(record, "ReflectTiming", command->reflectTiming, "<RemoteCommand> ");
        std::string date;
        Poco::DateTime parsed;
        if (record.getStringValue("ForceExecutionDate", date).isValid() &&
            GetDateTimeFromString(date, parsed))
            command->forceExecutionDate = parsed;
        // isSet takes the parser's answer, so it tells whether the configuration was read. A shape
        // fault is stored beside it and does not drop the command here.
        command->monitorConfiguration.isSet = command->monitorConfiguration.value.parseXMLElement(
            record.getElement("MonitorConfiguration"));
        command->configurationShape = ConfigurationFault(record);
        command->assetInfo.isSet =
            command->assetInfo.value.parseXMLElement(record.getElement("AssetInfo"));
        commands.push_back(std::move(command));
    }
    // The sort is stable, so commands with equal keys stay in the order they were received.
    std::stable_sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) {
        return SortKey(a->commandType.value) < SortKey(b->commandType.value);
    });
    return true;
}

hg::XMLElement RemoteCommand::appendXMLElement(hg::XMLNode& parent) const {
    // Without results the parent is left untouched and a default-constructed element is returned,
    // so a report has no empty RemoteCommand.
    if (results.empty())
        return hg::XMLElement();
    hg::XMLElement root = appendRootXMLElement("RemoteCommand", parent);
    for (const auto& result : results)
        result->appendXMLElement(root);
    return root;
}

// The pointers belong to commands and last as long as their entries do; sorting moves the owners,
// not the objects. Matches come in the list's order, and no match gives an empty vector.
std::vector<RemoteCommand::Response*> RemoteCommand::responseWithType(const Type& type) const {
    std::vector<Response*> found;
    for (const auto& command : commands) {
        if (command->commandType.value == type)
            found.push_back(command.get());
    }
    return found;
}

std::vector<RemoteCommand::Request*> RemoteCommand::requestWithType(const Type& type) const {
    std::vector<Request*> found;
    for (const auto& result : results) {
        if (result->commandType.value == type)
            found.push_back(result.get());
    }
    return found;
}

}  // namespace data
}  // namespace fleetlink
}  // namespace hg
