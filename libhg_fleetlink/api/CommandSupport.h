// What the remote-command executors share: the guarded block that turns a failing monitor
// operation into a result code, the result record's common filling, and the log lines that
// name a monitor as "<product>(<serial>) ".
#pragma once

#include <Poco/Notification.h>

#include <functional>
#include <memory>
#include <string>

#include <oxerror.h>

#include "api/CommandBase.h"
#include "device/OxErrorException.h"

namespace hg {
namespace fleetlink {
namespace device {
class MonitorControl;
}
namespace api {
namespace command {

// Values of the "HGNetError" items that the agent itself reports.
constexpr unsigned int kMonitorNotPoweredOn = 70100;
constexpr unsigned int kNoCALData = 70030;

// "<tag> <product>(<serial>) <text>", the form of every executor's monitor line.
std::string MonitorLine(const std::string& tag, const std::string& serial,
                        const std::string& product, const std::string& text);

// Inside a guarded block: a failing result (negative and not 0x80000006) is logged at debug
// level as "Error at: <site>" and raised as OxErrorException carrying the result.
void Check(OxError result, int site);

// Inside a guarded block, once the monitor-side self-calibration lock is held and right before
// the command's first write: a self-calibration that the monitor started since the command
// set asked (the server's command would overwrite its targets) refuses the command with the
// warning "SelfCalibration is running: the command is refused." and 0x80000000; a state that
// cannot be read fails it with the read's code. Both raise OxErrorException.
void CheckNotCalibrating(device::MonitorControl& monitor, const std::string& tag,
                         const std::string& serial, const std::string& product);

// The failure of a command refused because the monitor waits for an unfinished CAL data store:
// the code of a monitor held by other work (another process's long procedure holds it the
// same way), so that the server can tell it from a monitor operation that failed.
constexpr OxError kMonitorHeldByStore = 0x8000000eu;

// Inside a guarded block, before the command's first monitor write: a monitor whose CAL data
// store was cut short and is not finished yet (its journal pending, its key lock alone pending,
// or a file at its journal's or torn mark's name that holds its CAL data back) is not written.
// The warning "The monitor waits for an unfinished CAL data store (<file>): the command is
// refused." (for a key lock alone "... for the key lock of an unfinished CAL data store ...")
// and kMonitorHeldByStore, raised as OxErrorException.
void CheckNoPendingStore(device::MonitorControl& monitor, const std::string& tag,
                         const std::string& serial, const std::string& product);

// Runs the block: 0 when it completes, the code of an OxErrorException that leaves it, and
// 0x80000000 for any other exception.
OxError Guarded(const std::function<void()>& block);

// A result record for the command (its type and remote id, the reply's Updated time as the
// send date, now as the completion date) with command result 0.
std::unique_ptr<data::RemoteCommand::Request> MakeResult(
    const ClientReportResponse* reply, const data::RemoteCommand::Response* command);

// The failure line of a command whose monitor has no control object: it is gone (unplugged),
// or not of a kind the agent handles.
constexpr char kNoMonitorFailure[] =
    "Command failed: the monitor does not answer (it is gone, or not a kind the agent handles).";

// A failed monitor operation in a result: the command result 0x40000001, the item
// ("OxError", code), ("HGNetError", 70100) when the monitor does not report power on, and the
// error line "Command failed." (kNoMonitorFailure when the monitor has no control object).
void ReportFailure(data::RemoteCommand::Request& result, const std::string& tag,
                   const std::string& serial, const std::string& product, OxError code);

// The code of a command refused for one of its parameters before anything was written.
constexpr OxError kParameterRefused = 0x80000001u;

// Refuses a command for one of its parameters: the warning line "<fault>: the command is
// refused." and kParameterRefused, which the command reports as its failure.
OxError Refuse(const std::string& tag, const std::string& serial, const std::string& product,
               const std::string& fault);

// Whether the command had the monitor's CAL data text to work with (the asset information and
// the upload of the monitor information need it).
enum class CalDataText { Had, Missing };

// The line of a command that ran, but found no CAL data text of the monitor (none stored, or
// held back until a cut store is mended): the server gets 0x40000006.
constexpr char kNoCalDataFailure[] =
    "Command failed: the monitor's CAL data is missing or held back.";

// The end of every executor's result: ReportFailure for a failing code; for a command without
// the monitor's CAL data text, the command result 0x40000006 with ("HGNetError", 70030). The
// line tells the result as the server gets it: "Command succeed." only when that is a success
// (0, or a cancel's word that there was nothing to cancel), "Command failed." for a failing
// code, and kNoCalDataFailure for a command that ran without the CAL data text.
void FinishResult(data::RemoteCommand::Request& result, const std::string& tag,
                  const std::string& serial, const std::string& product, OxError code,
                  CalDataText calData = CalDataText::Had);

// Posts on the default notification centre from a before or finalize step: a post that
// throws is logged at error level as "Failed to post notification of <shortName>." and
// otherwise ignored.
void PostLogged(Poco::Notification* notification, const std::string& tag, const std::string& serial,
                const std::string& product, const std::string& shortName);

// The result that a finalize step announces: the execution result once the server has the
// results, else a failure (the execution's own failing code, or 0x80000000 for a success that
// the server never learnt of, which the task may have undone by a cancel).
OxError AnnouncedResult(OxError executionResult, bool resultsDelivered);

// Posts on the default notification centre; what the observers throw goes on.
void Post(Poco::Notification* notification);

}  // namespace command
}  // namespace api
}  // namespace fleetlink
}  // namespace hg
