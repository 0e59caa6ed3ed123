// The agent's handle on one of the maker's monitors, named by serial and model. Every
// operation that the server protocol and the remote commands perform on a monitor goes through
// it; each returns the monitor control library's result code (see IsOxDone).
//
// Objects are made only by GetMonitorControl and shared through a Poco::SharedPtr. The
// operations are virtual so that each monitor generation can bring its own procedures, and so
// that a scripted double can stand in for a monitor.
#pragma once

#include <Poco/SharedPtr.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <hg/CalibrationModeResult.h>
#include <hg/CandelaMap.h>
#include <hg/ColorModeSettings.h>
#include <hg/BasicData.h>
#include <hg/CorrelationInfo.h>
#include <hg/MonitorInfo.h>
#include <hg/MonitorConfiguration.h>
#include <colour_types.h>
#include <hg/MonitorParameter.h>
#include <hg/ParameterSetting.h>
#include <hg/StandardModeResult.h>
#include <hg/property.h>
#include <oxctrl.h>
#include <oxerror.h>

#include "data/Monitor.h"
#include "data/RemoteCommand.h"
#include "data/ResultCode.h"
#include "data/SelfCalibrationResult.h"
#include "device/CandelaMaps.h"
#include "device/MonitorList.h"

namespace hg {
namespace fleetlink {
namespace device {

class MonitorControl {
public:
    using Ptr = Poco::SharedPtr<MonitorControl>;
    using Factory = std::function<Ptr(const std::string& serial, const std::string& model)>;

    hg::property<std::string> serial;  // 8 characters, from the monitor list
    hg::property<std::string> model;   // the product name, up to 16 characters

    MonitorControl(const std::string& serial, const std::string& model);
    virtual ~MonitorControl();
    MonitorControl(const MonitorControl&) = delete;
    MonitorControl& operator=(const MonitorControl&) = delete;

    // The control object of the monitor's kind; null when the agent cannot drive the model.
    static Ptr GetMonitorControl(const std::string& serial, const std::string& model);
    // Replaces the factory that GetMonitorControl asks (none: MakeMonitorControl).
    static void SetFactory(Factory factory);

    // The kind of monitor, such as "SelfCalibrationSelfV5".
    virtual std::string monitorType() const = 0;
    // Sets the monitor's self-calibration clock to the current local time.
    virtual OxError setSelfCalibrationClockTimeNow();
    // Whether the monitor's self-calibration runs now; running is untouched on failure.
    virtual OxError getSelfCalibrationStatus(bool* running);
    virtual OxError lockSelfCalibration();
    virtual OxError unlockSelfCalibration();
    virtual OxError getSelfCalibrationResultData(data::SelfCalibrationResult& result) = 0;
    // The per-generation procedures; 0x80000007 for a kind without the procedure. The
    // out-codes they leave are 70001, 70002, 70004, 70005, or 0 for none.
    virtual OxError executePreProcess(data::RemoteCommand::Response* command,
                                      unsigned int* detail);
    virtual OxError executePostProcess(data::RemoteCommand::Response* command);
    virtual OxError executeCancelProcess(data::RemoteCommand::Response* command,
                                         unsigned int* detail);
    virtual OxError getStandardModeSelfCalibrationStatus(ResultCode* result,
                                                         unsigned int* errorCode,
                                                         unsigned int* outCode);
    virtual OxError getSelfCalibrationStatus(ResultCode* result, unsigned int* errorCode,
                                             unsigned int* outCode);
    virtual OxError getCalibrationModeResult(hg::MonitorConfiguration& configuration,
                                             const hg::CorrelationInfo& correlation,
                                             hg::CalibrationModeResult& result,
                                             unsigned int* outCode);
    virtual bool existsTargetWithIndex(unsigned int targetId, bool flag);
    // The first parameter of a pre-process (or post-process) command that this monitor's
    // procedure could not carry out whole, named with its value and why ("KeyLock 99 is not a
    // key-lock state (0, 1 or 2)"); empty when every one can. The commands ask before their
    // first monitor write: the MonitorConfiguration they need, sound in shape (not nested in
    // itself, no element the record reads once given twice), colour-mode indexes the monitor
    // has, each once (and, where a procedure addresses targets by them, self-calibration
    // targets too), the schedule wherever the procedure writes one, with its kind, and that
    // kind's fields in the ranges the monitor's schedule record keeps, the key-lock state.
    virtual std::string checkProcessParameters(const data::RemoteCommand::Response& command,
                                               bool postProcess);
    // The record that a post-process of the configuration will store over the stored one, at
    // the largest it can come out, so that it can be checked against its slots before the
    // procedure writes. Its calibration-mode results: the colour modes that this monitor
    // kind's procedure gives a result, each under its new name; a mode that is not calibrated
    // with the profile data of its settings; a calibrated one with its earlier result, else the
    // largest earlier one of its kind, else measured values at their widest. A self-calibrating
    // monitor without a standard-mode result gets one at its widest.
    hg::MonitorInfo plannedPostProcessRecord(const hg::MonitorInfo& stored,
                                             const hg::MonitorConfiguration& configuration);

    // Report values; an out-value is written only when the read counts as done.
    virtual OxError getPower(bool* on);
    virtual OxError getUsageTimeHours(unsigned int* hours);
    virtual OxError getColorModeIndex(unsigned int* index);
    virtual OxError getFirmwareVersion(data::Monitor& monitor);
    virtual OxError getDetailMonitorInfo(data::Monitor& monitor);
    virtual OxError getInputPort(data::Monitor& monitor);

    // The monitor's CAL data text (its MonitorInfo record as XML); empty when it holds none.
    // Storing the empty text clears it. A store is whole or leaves the monitor untouched:
    // everything it writes is made and checked (every record cut, each against its slot and
    // the slots against the records) before the first write; what it overwrites and the key
    // lock are saved in its journal (CalDataJournal.h) first, and a write that fails, or a
    // slot that does not read back as written, puts them back. A store cut short is undone
    // before the next read or store (its CAL data reads as none while the monitor cannot take
    // it, and no store begins). The external copies follow a store that succeeded.
    // Stored data that cannot be decoded is logged once per read with its reason. Data beyond
    // the bounds of anything the agent writes (too deep, too many elements, too much text once
    // inflated) is refused before it is built and reads as none (0, empty text); damaged data
    // answers 0x80000000.
    virtual OxError getCALDataString(std::string& calDataXml);
    virtual OxError setCALDataString(const std::string& calDataXml);
    // Whether the last getCALDataString on this object found the monitor's stored data but
    // could not decode it (refused or damaged), as opposed to a monitor that did not answer.
    bool calDataUndecodable() const { return calDataUndecodable_; }
    // Whether the last getCALDataString on this object read no CAL data because a store cut
    // short on the monitor holds it back: its put-back is pending, or the monitor is marked
    // torn (CalDataJournal.h).
    enum class CalDataHeldBack { No, Pending, Torn };
    CalDataHeldBack calDataHeldBack() const { return calDataHeldBack_; }
    // What setCALDataString would answer before its first write, without writing to the
    // monitor: 0 when the text can be stored (no store cut short is pending, and the journal's
    // folder is the agent's and takes a journal of the store's size), else the code the store
    // would fail with (its reason logged).
    virtual OxError checkCALDataString(const std::string& calDataXml);

    virtual OxError setCandelaMaps(hg::CandelaMap& record);
    virtual OxError disableAutoGreenGlance();
    virtual OxError getCorrelationInfo(hg::CorrelationInfo& info) const;
    virtual OxError getStandardModeResult(const hg::StandardModeResult& previous,
                                          const hg::CorrelationInfo& info,
                                          hg::StandardModeResult& out) const;
    virtual OxError executeSelfCalibrationImmediately();
    // Whether the monitor keeps the fifth generation of self-calibration data
    // (OxCtrlSupportedSelfCalibrationV5 of the monitor control interface).
    virtual bool supportedSelfCalibrationV5();
    // Makes the ICC profiles of the monitor's colour modes from their settings and the
    // calibration-mode result (CreateProfilesWithMonitorInfo for this monitor).
    virtual OxError createProfilesWithMonitorInfo(const hg::ColorModeSettings& settings,
                                                  const hg::CalibrationModeResult& result);

    bool isSelfCalibration() const;  // monitorType() contains "SelfCalibration"
    bool isSelfCorrection() const;   // monitorType() contains "SelfCorrection"
    bool isModeFlat() const;         // monitorType() contains "Flat"
    bool isG5() const;               // the model is ZA114 or ZA124

    // ---- monitor control object ----
    // Whether a LUT profile of 10 bits fits: a record-form model whose native LUT depth is 10.
    bool supports10bitLutProfile() const;
    bool supportsSyncSignal() const;
    // The last CAL data record read from or written to this monitor, kept for the process.
    // False (out untouched) when none was kept.
    bool getMonitorInfoCache(hg::MonitorInfo& out) const;
    // Keeps the record of this XML text; a text that does not parse keeps an empty record.
    void setMonitorInfoCache(const std::string& xml);
    // The monitors that the monitor control library holds, searched anew first when refresh
    // is true; an index whose serial and product cannot be read is skipped.
    static std::vector<monitor_t> GetMonitors(bool refresh);
    // Lets the monitor control library go of every monitor.
    static OxError ReleaseMonitors();
    // The control object of the kind the monitor's capabilities and model name call for;
    // null when none fits. This is the answer of GetMonitorControl without a factory.
    static Ptr MakeMonitorControl(const std::string& serial, const std::string& model);

    // ---- colour modes ----
    // Puts the monitor back into the colour mode it was in when the keeper was made, unless
    // validate() moved it to another usable mode.
    class ColorModeKeeper {
    public:
        explicit ColorModeKeeper(MonitorControl* control);
        ~ColorModeKeeper();
        ColorModeKeeper(const ColorModeKeeper&) = delete;
        ColorModeKeeper& operator=(const ColorModeKeeper&) = delete;
        // Leaves the monitor in a colour mode whose skip flag is 0 (nearest above, then below).
        // Throws OxErrorException for a switch failing otherwise than "not supported".
        void validate(const std::vector<signed char>& skipFlags);

    private:
        MonitorControl* control_;
        unsigned int index_ = 0;
        bool known_ = false;  // the first read succeeded: there is a mode to go back to
        bool restore_ = true;
    };
    unsigned int getIndexOfLumaform(const OxCtrlLumaform& code);
    // The code at that position of the colour-mode list; 0xFFFFFFFF past its end.
    OxCtrlLumaform getLumaformOfIndex(const unsigned int& index);
    OxError setColorModeIndex(unsigned int index);
    unsigned int getColorModeCount();
    OxError getModeNameAtIndex(std::string& name, unsigned int index);
    OxError getColorModeName(std::string& name);
    OxError setColorModeName(const std::string& name, unsigned int index);

    // ---- monitor information for reports ----
    OxError setTimeoutKeyLock(unsigned int value) const;

    // ---- candela maps ----
    CandelaMaps getCandelaMaps() const;

    // ---- parameter setting, LUTs and matrices, results, built-in sensor ----
    // Applies a standard or sync-signal mode's parameter record to the current colour mode;
    // withHLGSystemGamma also writes (or switches off) the HLG system gamma.
    OxError setParameterSetting(hg::ParameterSetting& setting, bool withHLGSystemGamma);
    // Writes the brightness step whose shown percentage is the one asked (the nearest one
    // when no step shows it); percentages above 100 count as 100.
    OxError setBrightnessWithPercentage(unsigned int percent);
    // 0x80000000 switches the HLG system gamma off; another code is written and enabled.
    OxError setHLGSystemGamma(const char* serial, const char* model, OxCtrlHLGSystemGamma code);
    // Ends a REC709 gamut warning shown on a REC2020 mode of the monitor named.
    OxError switchOffGamutWarning(const std::string& serial, const std::string& model);
    // The ID of the first self-calibration target; leaves the monitor's target (or self index)
    // selection on that target. id is untouched on failure.
    OxError getSelfCalTargetIdOfFirstTarget(unsigned short* id) const;
    // Whether the calibration was cancelled at the monitor (first target ID 60000).
    bool isMonitorCancel() const;

    // The middle slot of the monitor's colour-matrix list; the other slots stay the identity.
    OxError getMatrix(double (*matrix)[9]);
    OxError setMatrix(const double (*matrix)[9]);
    // The middle matrix as diag(gains) x emulation matrix; null outputs are skipped.
    OxError getGainAndEmulationMatrix(double* red, double* green, double* blue,
                                      double (*emulation)[9]);
    OxError setGainAndEmulationMatrix(double red, double green, double blue,
                                      const double (*emulation)[9]);
    // A power-law (1.5 < gamma < 3) or L* curve into the three 256-point LUTs, then saved.
    OxError setGammaWithLUT(double gamma);
    OxError setGammaWithLUTLstar(double white, double black);
    OxError setMonitorParameter(const OxCtrlSelfCalibrationResultSetting& setting);
    // Applies the monitor's current self-calibration result setting (V5); its LUTs go to the
    // 10-bit front LUT resampled to that LUT's length.
    OxError setMonitorParameterWithResultSettingV5();
    OxError getMonitorParameterWithResultSettingV5Gamma(hg::MonitorParameter& parameter,
                                                        double* red, double* green,
                                                        double* blue, unsigned int count,
                                                        OxCtrlHLGSystemGamma hlg,
                                                        signed char hlgClipping,
                                                        signed char limited109);
    OxError getMonitorParameterWithResultGamma(hg::MonitorParameter& parameter,
                                               unsigned int gammaCode, double white,
                                               double black);

    colour getTargetWhiteForBasicData(const colour& white, double luminance,
                                      OxCtrlColorTemperatureIndex temperature) const;
    hg::BasicData createBasicData(unsigned long usage, OxCtrlJRVPriority priority,
                                  const std::string& date, const colour& targetWhite,
                                  const colour& justCalibratedWhite,
                                  const hg::CorrelationInfo& info, unsigned long correlationId,
                                  unsigned long matrixId) const;
    OxError getBasicDataCurrentSelfTarget(const colour& targetWhite,
                                          const colour& justCalibratedWhite,
                                          const hg::CorrelationInfo& info,
                                          hg::BasicData* out) const;
    OxError getBasicDataForCAL(unsigned int selfTargetIndex, const colour& targetWhite,
                               const colour& justCalibratedWhite,
                               const hg::CorrelationInfo& info, hg::BasicData* out) const;
    OxError getBasicDataForCAL(OxCtrlLumaform mode, const colour& targetWhite,
                               const colour& justCalibratedWhite,
                               const hg::CorrelationInfo& info, hg::BasicData* out) const;
    OxError getBasicDataForSTD(const colour& white, const hg::CorrelationInfo& info,
                               hg::BasicData* out) const;

    // Selects the calibration data table of the built-in sensor behind its HID handle.
    OxError setColorSensorDataIndex(void* sensor, bool factory) const;

    // ---- CAL data storage ----
    // The payload of the one-blob form (the zlib stream in slot 0); data is untouched when
    // the read does not count as done, and empty when the slot holds nothing.
    virtual OxError getCALData(std::vector<unsigned char>& data);
    // Writes the payload of the one-blob form over the whole of slot 0; 0x80000000 when it
    // does not fit.
    virtual OxError setCALData(const std::vector<unsigned char>& data);

private:
    CandelaMaps candelaMaps_;
    bool calDataUndecodable_ = false;
    CalDataHeldBack calDataHeldBack_ = CalDataHeldBack::No;
    static std::map<std::pair<std::string, std::string>, hg::MonitorInfo> monitorInfosCache_;
};

// Reads the current colour-mode index without a control object (see
// MonitorControl::getColorModeIndex); index is untouched on failure.
OxError GetColorModeIndex(const std::string& serial, const std::string& model, size_t* index);
// The position of code in the monitor's colour-mode list (its length when absent).
unsigned int GetColorModeIndexToLumaform(std::string serial, std::string model,
                                         OxCtrlLumaform code);

}  // namespace device
}  // namespace fleetlink
}  // namespace hg
