// What the self-calibration procedures of every monitor kind share: the marks a target carries
// through one cycle, the out-codes a procedure leaves for its command, the addressing of the
// calibration colour modes and the standard mode, the waits around colour-mode switches, and
// the steps every procedure takes alike: the skip table read, the logged end of a failed
// procedure, the start of a calibration-mode record and the preparation a failed post-process
// puts back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <hg/CalibrationModeResult.h>
#include <oxctrl.h>
#include <oxerror.h>

#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {

class MonitorControl;

namespace procedure {

// Target IDs: written by the pre-process into every target it prepares, by the post-process
// into a target it has taken over, and by the cancel into every calibration target.
constexpr unsigned short kTargetPrepared = 61000;
constexpr unsigned short kTargetAccepted = 60000;
constexpr unsigned short kTargetCancelled = 62000;

// Out-codes (0: nothing to say); the command reports a non-zero one as "HGNetError".
constexpr unsigned int kOutNone = 0;
constexpr unsigned int kOutNotPostProcessed = 70001;  // a prepared target ran but was never taken over
constexpr unsigned int kOutCancelled = 70002;         // a target carries 60000 (cancelled at the monitor)
constexpr unsigned int kOutNothingPending = 70004;    // the standard-mode result has status 0
constexpr unsigned int kOutNotAccepted = 70005;       // a calibration mode's target is not 60000
constexpr unsigned int kOutPoweredOff = 70100;        // added by the command after a failure

// Result status (first field of a result): 0 ran without error, 0xFFFF never ran since reset,
// anything else the monitor's error code.
constexpr unsigned int kResultNotRun = 0xFFFF;

// Calibration colour modes are the Lumaform codes 28, 29 and 30; the self index -1 addresses
// the standard mode. Byte code - 28 of the 16 enable flags belongs to calibration mode code,
// byte 15 to the standard mode.
constexpr OxCtrlLumaform kFirstCalibrationMode = 28;
constexpr OxCtrlLumaform kLastCalibrationMode = 30;
constexpr int kStandardModeSelfIndex = -1;
constexpr unsigned int kEnableFlagCount = 16;
constexpr unsigned int kStandardModeEnableFlag = 15;

inline bool IsCalibrationMode(OxCtrlLumaform code) {
    return code >= kFirstCalibrationMode && code <= kLastCalibrationMode;
}

// Waits, in microseconds of the agent's Sleeper: after every colour-mode or flavour switch
// inside a procedure, and before a post-process.
constexpr unsigned int kAfterModeSwitchMicros = 500000;
constexpr unsigned int kBeforePostProcessMicros = 1000000;

// The pause after a colour-mode or flavour switch inside a procedure.
void WaitAfterModeSwitch();

// The local time now, as the monitor's self-calibration clock keeps it.
OxCtrlSelfCalibrationClockTime LocalClockTimeNow();

// The date text of a result time; a time that is no calendar date (a mode that never ran keeps
// an all-zero time) gives an empty text rather than failing the whole report.
std::string ResultDateText(const OxCtrlSelfCalibrationClockTime& t);

// The monitor's skip table, one row of skip flags (one per colour mode) per input port; empty
// when either count is 0 or the read does not succeed outright (a warning may have left the
// rows half filled). Never throws.
std::vector<std::vector<signed char>> ReadModeSkipTable(const std::string& serial,
                                                        const std::string& product);

// How the code of a failed monitor call stands in a procedure's log line: as the signed 32-bit
// number (-2147483648) or as the unsigned one (2147483648).
enum class CodeForm { Signed, Unsigned };

// "<product>(<serial>) <what> <code>." at error level.
void LogProcedureFailure(const std::string& serial, const std::string& product, const char* what,
                         OxError code, CodeForm form);

// Runs a procedure whose monitor calls go through the result check: a failed call is logged
// with the procedure's words and its code returned; any other exception answers 0x80000000
// unlogged.
template <typename Body>
OxError RunLogged(const std::string& serial, const std::string& product, CodeForm form,
                  const char* what, Body body) {
    try {
        return body();
    } catch (const OxErrorException& e) {
        LogProcedureFailure(serial, product, what, e.result(), form);
        return e.result();
    } catch (...) {
        return kOxFailed;
    }
}

// A self-calibration target of the monitor: how a procedure selects it, and its name in a log
// line ("28/1": Lumaform code and self index; "3": self-target index).
struct TargetSlot {
    std::string name;
    std::function<OxError(const char* serial, const char* product)> select;
};
TargetSlot SelfIndexSlot(OxCtrlLumaform code, int index);
TargetSlot SelfTargetSlot(unsigned int index);

// The targets a post-process has marked as taken over so far, each with the way back to the
// state the run found. A run that fails puts them back, so that the monitor holds the
// preparation it had: the status reads the monitor's own result instead of a cancel (a first
// target at 60000), a cancel withdraws the preparation and a new post-process takes it over.
// The run's other writes stay.
class TakenOverTargets {
public:
    // Puts the found state back on the target its slot has selected.
    using PutBack = std::function<OxError(const char* serial, const char* product)>;

    TakenOverTargets(const std::string& serial, const std::string& product);

    // Before the run marks a target as taken over.
    void add(TargetSlot slot, PutBack putBack);
    // The same for a target record, written back whole as it was found.
    void add(TargetSlot slot, const OxCtrlSelfCalibrationTargetV3& found);

    // When result is a failure, puts every target back, the last one marked first; each target
    // is tried, and one that cannot be put back is logged. Returns result.
    OxError putBackOnFailure(OxError result);

private:
    struct Entry {
        TargetSlot slot;
        PutBack putBack;
    };
    std::string serial_;
    std::string product_;
    std::vector<Entry> entries_;
};

// A calibration-mode record of that type and colour-mode index with the mode's name; checked.
hg::CalibrationModeResultObject StartModeRecord(MonitorControl& control, const std::string& type,
                                                unsigned int index);

// The description a colour mode's profile carries: its file name from the profile library
// (product, serial, "_HG_", mode name) without folder and extension; empty when none is given.
std::string ProfileDescription(const std::string& product, const std::string& serial,
                               const std::string& modeName);

// The profile data text that one of the profile library's creators (the standard-mode or the
// sync-signal one) gives for the colour mode at index of the settings XML; empty when it gives
// none.
using ProfileDataCreator = int (*)(const char* serial, const char* product, const char* settings,
                                   unsigned int index, char* buffer, unsigned long* size);
std::string ProfileDataText(ProfileDataCreator create, const std::string& serial,
                            const std::string& product, const std::string& settingsXml,
                            unsigned int index);

}  // namespace procedure
}  // namespace device
}  // namespace fleetlink
}  // namespace hg
