/*
 * Chooses the control object for a monitor and supplies behaviour that the monitor kinds share.
 * GetMonitorControl asks the factory set by SetFactory or, with none, MakeMonitorControl, which
 * decides by the library's capability answers and then by product name. The clock, state and lock
 * operations pass serial and model to the library and return its result, while procedures that a
 * kind does not override answer kOxNotSupported. The last CAL data record of each monitor is kept
 * in a map that the control objects share.
 */
#include "device/MonitorControl.h"

#include <cstring>
#include <mutex>

#include "app/Utilities.h"
#include "device/CalibrationProcedure.h"
#include "device/ModelLists.h"
#include "device/MonitorControlCSFlat.h"
#include "device/MonitorControlSelfCorrectionG5Plus.h"
#include "device/MonitorControlSelfCorrectionG5PlusFlat.h"
#include "device/MonitorControlUnsupportSelf.h"
#include "device/MonitorControlSelfCalibrationG5PlusFlat.h"
#include "device/MonitorControlSelfCalibrationG5Plus.h"
#include "device/MonitorControlSelfCalibrationG5.h"
#include "device/MonitorControlSelfCalibrationSelfV5.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {
namespace {

// The owner and value of the monitor-side self-calibration lock that the agent takes.
constexpr unsigned char kLockOwner = 2;
constexpr unsigned char kLockValue = 2;

std::mutex factoryLock;

// A function-local static is made on first use, so SetFactory works even during the start-up of
// another source file. Callers hold factoryLock while they use the reference.
MonitorControl::Factory& CurrentFactory() {
    static MonitorControl::Factory factory;
    return factory;
}

bool Listed(const std::string& model, std::initializer_list<const char*> models) {
    for (const char* name : models) {
        if (model == name)
            return true;
    }
    return false;
}

}  // namespace

// The key is serial and model, not the object, so a record outlives the control object that stored
// it and a later object for the same monitor finds it.
std::map<std::pair<std::string, std::string>, hg::MonitorInfo>
    MonitorControl::monitorInfosCache_;

MonitorControl::MonitorControl(const std::string& serialNumber, const std::string& modelName)
    : serial(serialNumber), model(modelName) {}

MonitorControl::~MonitorControl() = default;

MonitorControl::Ptr MonitorControl::GetMonitorControl(const std::string& serial,
                                                      const std::string& model) {
    // The factory is copied and then called after the lock is released: std::mutex is not
    // recursive, so a factory that itself called GetMonitorControl or SetFactory would otherwise
    // deadlock.
    Factory factory;
    {
        std::lock_guard<std::mutex> guard(factoryLock);
        factory = CurrentFactory();
    }
    return factory ? factory(serial, model) : MakeMonitorControl(serial, model);
}

void MonitorControl::SetFactory(Factory factory) {
    std::lock_guard<std::mutex> guard(factoryLock);
    CurrentFactory() = std::move(factory);
}

// The order of the questions decides: self-calibration comes before self-correction, and V5 before
// mode support. A self-calibrating monitor without V5 or mode support becomes a G5 with exactly
// one self index and a G5Plus with any other count.
MonitorControl::Ptr MonitorControl::MakeMonitorControl(const std::string& serial,
                                                       const std::string& model) {
    const char* s = serial.c_str();
    const char* m = model.c_str();
    if (OxCtrlSupportedSelfCalibration(s, m)) {
        if (OxCtrlSupportedSelfCalibrationV5(s, m) != 0)
            return new MonitorControlSelfCalibrationSelfV5(serial, model);
        if (OxCtrlSupportedMode(s, m))
            return new MonitorControlSelfCalibrationG5PlusFlat(serial, model);
        if (OxCtrlGetSelfIndexCount(s, m) == 1)
            return new MonitorControlSelfCalibrationG5(serial, model);
        return new MonitorControlSelfCalibrationG5Plus(serial, model);
    }
    if (OxCtrlSupportedSelfCorrection(s, m)) {
        if (OxCtrlSupportedMode(s, m))
            return new MonitorControlSelfCorrectionG5PlusFlat(serial, model);
        return new MonitorControlSelfCorrectionG5Plus(serial, model);
    }
    // Monitors without self-calibration are told apart by their exact product name.
    if (model == "ZA131")
        return new MonitorControlUnsupportSelf(serial, model);
    if (Listed(model, {"ZB106", "ZB108", "ZB105", "ZB109", "ZB110", "ZB111", "ZB104", "ZB103"}))
        return new MonitorControlCSFlat(serial, model);
    return Ptr();
}

std::vector<monitor_t> MonitorControl::GetMonitors(bool refresh) {
    if (refresh)
        OxCtrlFind(nullptr, 0);
    std::vector<monitor_t> monitors;
    const unsigned long count = OxCtrlGetNumMonitors();
    // An unreadable entry leaves no gap: of three monitors with the second unreadable, the list
    // holds library indexes 0 and 2 at positions 0 and 1, so a position in it is not a library
    // index.
    for (unsigned long i = 0; i < count; ++i) {
        // There is room for 8 and 16 characters plus the zero byte. Buffers zeroed anew in each
        // round keep one monitor's text from showing up in the next.
        char serialText[9] = {};
        char productText[17] = {};
        if (!IsOxDone(OxCtrlGetSerialProduct(i, serialText, productText)))
            continue;
        // The buffers end in a zero byte whatever the library wrote into the rest.
        serialText[sizeof serialText - 1] = '\0';
        productText[sizeof productText - 1] = '\0';
        monitors.push_back(monitor_t{serialText, productText});
    }
    return monitors;
}

OxError MonitorControl::ReleaseMonitors() {
    return OxCtrlRelease();
}

// ---- Self-calibration clock, state and lock --------------------------------------------------

OxError MonitorControl::setSelfCalibrationClockTimeNow() {
    // A monitor without self-calibration is refused before the library is asked to write its
    // clock.
    if (!OxCtrlSupportedSelfCalibration(serial.value.c_str(), model.value.c_str()))
        return kOxFailed;
    return OxCtrlSetSelfCalibrationClockTime(serial.value.c_str(), model.value.c_str(),
                                             procedure::LocalClockTimeNow());
}

OxError MonitorControl::getSelfCalibrationStatus(bool* running) {
    OxCtrlSelfCalibrationState state = 0;
    const OxError r =
        OxCtrlGetSelfCalibrationState(serial.value.c_str(), model.value.c_str(), &state);
    // Any state other than 0 counts as running. A caller that only wants the result code may pass
    // null.
    if (IsOxDone(r) && running != nullptr)
        *running = state != 0;
    return r;
}

bool MonitorControl::supportedSelfCalibrationV5() {
    return OxCtrlSupportedSelfCalibrationV5(serial.value.c_str(), model.value.c_str()) != 0;
}

OxError MonitorControl::lockSelfCalibration() {
    return OxCtrlLockSelfCalibration(serial.value.c_str(), model.value.c_str(), kLockOwner,
                                     kLockValue);
}

// The release names only the owner, not the value, so the owner has to be the one that
// lockSelfCalibration passed.
OxError MonitorControl::unlockSelfCalibration() {
    return OxCtrlUnlockSelfCalibration(serial.value.c_str(), model.value.c_str(), kLockOwner);
}

// ---- Procedures that only some generations have ----------------------------------------------

OxError MonitorControl::executePreProcess(data::RemoteCommand::Response*, unsigned int*) {
    // This default and the similar ones below leave their out-parameters untouched, so callers
    // must check the result before they read them.
    return kOxNotSupported;
}

OxError MonitorControl::executePostProcess(data::RemoteCommand::Response*) {
    return kOxNotSupported;
}

OxError MonitorControl::executeCancelProcess(data::RemoteCommand::Response*, unsigned int*) {
    return kOxNotSupported;
}

OxError MonitorControl::getStandardModeSelfCalibrationStatus(ResultCode*, unsigned int*,
                                                             unsigned int*) {
    return kOxNotSupported;
}

OxError MonitorControl::getSelfCalibrationStatus(ResultCode*, unsigned int*, unsigned int*) {
    return kOxNotSupported;
}

OxError MonitorControl::getCalibrationModeResult(hg::MonitorConfiguration&,
                                                 const hg::CorrelationInfo&,
                                                 hg::CalibrationModeResult&, unsigned int*) {
    return kOxNotSupported;
}

bool MonitorControl::existsTargetWithIndex(unsigned int, bool) {
    return false;
}

// ---- Predicates ------------------------------------------------------------------------------

bool MonitorControl::isSelfCalibration() const {
    // The type is matched by substring, letter case included, so a kind whose name holds both
    // "SelfCalibration" and "Flat" answers true here and in isModeFlat. Renaming a type string can
    // change these answers.
    return monitorType().find("SelfCalibration") != std::string::npos;
}

bool MonitorControl::isSelfCorrection() const {
    return monitorType().find("SelfCorrection") != std::string::npos;
}

bool MonitorControl::isModeFlat() const {
    return monitorType().find("Flat") != std::string::npos;
}

// The product name decides, not monitorType: MakeMonitorControl can choose the G5 kind for another
// model, and this still answers false for it.
bool MonitorControl::isG5() const {
    return model.value == "ZA114" || model.value == "ZA124";
}

bool MonitorControl::supports10bitLutProfile() const {
    // Asked first, so that other models are answered without a library query.
    if (!SupportsMultiRecord(model.value))
        return false;
    OxCtrlBitDepth depth = -1;
    return IsOxDone(
               OxCtrlGetNativeLUTBitDepth(serial.value.c_str(), model.value.c_str(), &depth)) &&
           depth == 10;
}

bool MonitorControl::supportsSyncSignal() const {
    return OxCtrlSupportedSyncSignalEnable(serial.value.c_str(), model.value.c_str()) != 0;
}

// ---- The CAL data record kept per monitor ----------------------------------------------------

bool MonitorControl::getMonitorInfoCache(hg::MonitorInfo& out) const {
    const auto entry = monitorInfosCache_.find({serial.value, model.value});
    if (entry == monitorInfosCache_.end())
        return false;
    out = entry->second;
    return true;
}

void MonitorControl::setMonitorInfoCache(const std::string& xml) {
    const bool hdr = SupportsHDR(model.value);
    hg::MonitorInfo record;
    record.hdrSupported = hdr;
    // An empty text is not parsed but still replaces the kept record, so getMonitorInfoCache then
    // answers true with an empty record rather than false.
    if (xml.empty() || !record.parseXMLString(xml)) {
        // Nothing half-read is kept.
        record = hg::MonitorInfo();
        // The new record starts from its defaults, so the HDR flag has to be set again.
        record.hdrSupported = hdr;
    }
    monitorInfosCache_[{serial.value, model.value}] = record;
}

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
