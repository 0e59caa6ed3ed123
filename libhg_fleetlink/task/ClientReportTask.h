// One client-report round: the PC report, then every monitor of the monitor list under its
// inter-process short lock, each with its monitor report and the remote commands the server
// answers with.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "api/ResponseBase.h"
#include "task/TaskBase.h"

namespace hg {
namespace fleetlink {
namespace task {

class ClientReportTask : public TaskBase {
public:
    hg::property<bool> detailReport{true};  // the next round sends detail reports
    uint32_t failureCount = 0;              // rounds in a row in which a monitor failed

    ClientReportTask();
    // Always true. Status 1: the PC has to register again. Cancelled: the round ended early
    // (the PC report failed).
    bool runTask() override;

private:
    // One monitor's turn; false when it failed.
    bool reportMonitor(const std::string& serial, const std::string& product);

    // The monitors that the agent does not handle and has said so of in this run.
    std::set<std::pair<std::string, std::string>> unhandled_;
    // The report rounds of this run that got as far as the monitors, the current one last.
    uint64_t round_ = 0;
};

// The report of one monitor and the command set that the server's answer starts.
class MonitorInfoTask : public TaskBase {
public:
    hg::property<std::string> serial;
    hg::property<std::string> product;
    hg::property<bool> detailReport;

    MonitorInfoTask(const std::string& serial, const std::string& product, bool detailReport);
    // Always true; cancelled on failure (logged).
    bool runTask() override;
    // The command-set task for the answer's records (set A or B by the answer's type), on
    // this monitor; null when there is none. The caller owns it.
    TaskBase* createNextTask(api::ClientReportResponse* response);
};

}  // namespace task
}  // namespace fleetlink
}  // namespace hg
