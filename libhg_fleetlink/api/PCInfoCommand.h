// The executors of the two replies that carry no remote command: the reply to the PC report,
// which may change the polling interval, and the reply to the registration, which gives the
// PC its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/CommandBase.h"

namespace hg {
namespace fleetlink {
namespace api {

// Applies the reply's PollingInterval to the PollingInterval setting. Makes no result record.
class PCInfoCommand : public ClientReportCommand {
public:
    // Intervals outside this range (ticks of one second: up to a day) are refused and the
    // setting keeps its value: a negative or huge interval from the server would silence the
    // agent.
    static constexpr int32_t kMinimumPollingInterval = 1;
    static constexpr int32_t kMaximumPollingInterval = 86400;

    PCInfoCommand(ClientReportResponse* reply, Response* command);

protected:
    // False when the reply's Result is not 0; true otherwise, also when the interval was
    // absent (read as 0: nothing changes) or refused.
    bool doExecuteClientReport(ClientReportResponse* reply, Response* command) override;
};

// The longest PC code that is stored; no server hands out codes anywhere near this long.
constexpr std::size_t MaxPCCodeLength = 256;
// A PC code that may be stored: not empty, at most MaxPCCodeLength bytes, no control
// characters.
bool IsStorablePCCode(const std::string& code);

// Stores the PC code of the reply in config.xml, with the connection code of Connection.xml.
class RegisterPCCommand : public CommandBase {
public:
    explicit RegisterPCCommand(RegisterPCResponse* reply);

protected:
    // False (logged) when the reply's Result is not 0 or the PC code is empty; else the
    // result of saving config.xml to the ConfigFile setting.
    bool doExecute() override;

private:
    RegisterPCResponse* registerReply_;
};

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
