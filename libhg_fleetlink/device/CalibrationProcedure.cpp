/*
 * Shared steps for calibration procedures: clock times and their text, the mode skip table,
 * failure logging, the start of a mode's result record, profile texts, and the undoing of changes
 * to self-calibration targets. For the undoing, a procedure pairs a TargetSlot, which knows how to
 * select one target on the monitor, with a PutBack that restores it, and collects the pairs in
 * TakenOverTargets. Passing the procedure's result through putBackOnFailure then either leaves the
 * targets alone or replays the pairs. The text and table helpers report failure as an empty value,
 * so callers can't tell it from "nothing there".
 */
#include "device/CalibrationProcedure.h"

#include <Poco/DateTime.h>
#include <Poco/Format.h>

#include <chrono>
#include <cstring>
#include <utility>

#include <hgcommon.h>
#include <hgsys/PathJudge.h>

#include "app/Logger.h"
#include "app/Utilities.h"
#include "device/MonitorControl.h"
#include "task/Sleeper.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace procedure {

void WaitAfterModeSwitch() {
    task::Sleep(std::chrono::microseconds(kAfterModeSwitchMicros));
}

// Poco::DateTime() is the current time in UTC, hence the move to local time before the conversion.
OxCtrlSelfCalibrationClockTime LocalClockTimeNow() {
    return GetSelfCalClockTimeFromDateTime(MovedToLocalTime(Poco::DateTime()));
}

// Fields are checked before a DateTime is built from them, because its constructor needs values in
// range. A time with month 0, for example, gives empty text.
std::string ResultDateText(const OxCtrlSelfCalibrationClockTime& t) {
    if (!Poco::DateTime::isValid(t.year, t.month, t.day, t.hour, t.minute, 0))
        return std::string();
    return GetDateTimeString(Poco::DateTime(t.year, t.month, t.day, t.hour, t.minute, 0));
}

// The result is indexed [port][mode]: 2 ports and 10 modes give 2 rows of 10 entries, preset to 0.
std::vector<std::vector<signed char>> ReadModeSkipTable(const std::string& serial,
                                                        const std::string& product) {
    const char* s = serial.c_str();
    const char* p = product.c_str();
    const unsigned int modes = OxCtrlGetLumaformCount(s, p);
    const unsigned int ports = OxCtrlGetSupportedInputPortCount(s, p);
    if (modes == 0 || ports == 0)
        return {};
    std::vector<std::vector<signed char>> rows(ports, std::vector<signed char>(modes, 0));
    // The call takes an array of row pointers. They point into rows, which must not be resized
    // before the call returns.
    std::vector<signed char*> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    // Failure codes have the top bit set, so they turn negative in the cast; positive codes still
    // count as success.
    if (static_cast<int32_t>(OxCtrlGetModeSkipAll(s, p, pointers.data(), ports, modes)) < 0)
        return {};
    return rows;
}

void LogProcedureFailure(const std::string& serial, const std::string& product, const char* what,
                         OxError code, CodeForm form) {
    // In signed form 0x80000001 is logged as -2147483647.
    const std::string number = form == CodeForm::Signed ? std::to_string(static_cast<int32_t>(code))
                                                        : std::to_string(code);
    GetLogStream().error() << Poco::format("%s(%s) %s %s.", product, serial, std::string(what),
                                           number)
                           << std::endl;
}

// The lambda holds copies of code and index, so the slot stays usable after this call. Code 3 with
// index 1 is named "3/1" in the log.
TargetSlot SelfIndexSlot(OxCtrlLumaform code, int index) {
    return {std::to_string(code) + "/" + std::to_string(index),
            [code, index](const char* s, const char* p) {
                return OxCtrlSetSelfIndex(s, p, code, index);
            }};
}

TargetSlot SelfTargetSlot(unsigned int index) {
    return {std::to_string(index), [index](const char* s, const char* p) {
                return OxCtrlSetSelfTargetIndex(s, p, index);
            }};
}

TakenOverTargets::TakenOverTargets(const std::string& serial, const std::string& product)
    : serial_(serial), product_(product) {}

void TakenOverTargets::add(TargetSlot slot, PutBack putBack) {
    entries_.push_back({std::move(slot), std::move(putBack)});
}

// Keeps its own copy of the target as found. The write names no slot, so it relies on the slot
// having been selected just before.
void TakenOverTargets::add(TargetSlot slot, const OxCtrlSelfCalibrationTargetV3& found) {
    add(std::move(slot), [found](const char* s, const char* p) {
        return OxCtrlSetSelfCalibrationTargetV3(s, p, found);
    });
}

// Returns the procedure's own result, even when putting back fails. On success the entries are
// kept, so a later failure still undoes them.
OxError TakenOverTargets::putBackOnFailure(OxError result) {
    if (IsOxDone(result))
        return result;
    const char* s = serial_.c_str();
    const char* p = product_.c_str();
    // Newest first: if a slot was added twice, its earliest state is written last and stands. A
    // failing entry is logged and the rest are still tried.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        OxError r = entry->slot.select(s, p);
        if (IsOxDone(r))
            r = entry->putBack(s, p);
        if (!IsOxDone(r))
            GetLogStream().error()
                << product_ << "(" << serial_ << ") Self-calibration target " << entry->slot.name
                << " keeps its taken-over mark (" << r << ")" << std::endl;
    }
    // Keeps a second failing call from putting the same targets back again.
    entries_.clear();
    return result;
}

hg::CalibrationModeResultObject StartModeRecord(MonitorControl& control, const std::string& type,
                                                unsigned int index) {
    hg::CalibrationModeResultObject record;
    record.type = type;
    record.index = index;
    std::string name;
    HG_OX_CHECK(control.getModeNameAtIndex(name, index));
    record.name = name;
    return record;
}

std::string ProfileDescription(const std::string& product, const std::string& serial,
                               const std::string& modeName) {
    // The first call passes no buffer and only asks for the size; the second fills the buffer.
    unsigned long size = 0;
    if (!hg::profile::GetProfileNameString(product.c_str(), serial.c_str(), modeName.c_str(),
                                           nullptr, &size) ||
        size == 0)
        return std::string();
    std::vector<char> buffer(size + 1, 0);  // the spare zero ends the text whatever was written
    if (!hg::profile::GetProfileNameString(product.c_str(), serial.c_str(), modeName.c_str(),
                                           buffer.data(), &size))
        return std::string();
    std::string name = hgsys::NameOf(buffer.data());
    // Only the last extension goes: "a.b.icc" becomes "a.b".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

std::string ProfileDataText(ProfileDataCreator create, const std::string& serial,
                            const std::string& product, const std::string& settingsXml,
                            unsigned int index) {
    unsigned long size = 0;
    // Here 0 means success, unlike the true of GetProfileNameString, and serial comes before
    // product.
    if (create(serial.c_str(), product.c_str(), settingsXml.c_str(), index, nullptr, &size) != 0 ||
        size == 0)
        return std::string();
    std::vector<char> buffer(size + 1, 0);  // as above
    if (create(serial.c_str(), product.c_str(), settingsXml.c_str(), index, buffer.data(),
               &size) != 0)
        return std::string();
    return std::string(buffer.data());
}

}  // namespace procedure
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
