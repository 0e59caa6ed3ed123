// A fleetlinkd run that the stand-in server asks for a PC report at every tick, with its ticks
// and pauses ten times shorter, and one simulated monitor on the bus (serial AG5P0001, product
// ZX210), so that the start-up searches end at once.
#pragma once

#include "tests/agent/AgentSupport.h"

namespace agent_test {

inline constexpr char kEveryTickRounds[] =
    R"({"rules": [{"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})";
inline constexpr char kScene[] = R"({"monitors": [{"model": "agent-report-g5plus"}]})";
inline constexpr char kTickScale[] = "0.1";

// Starts a fleetlinkd run that writes many lines: at trace level, over four simulated monitors,
// with a report round at every tick (its pauses shortened by the scale given). The step runs in
// the new process before the program (StartProgram's).
inline pid_t StartBusyRun(AgentRoot& agent, const std::function<bool()>& beforeProgram,
                          const std::string& sleepScale = kTickScale) {
    std::filesystem::create_directories(agent.root() / "state");
    SimulatedScene scene(agent,
                         R"({"monitors": [{"model": "agent-report-g5plus"},
                             {"model": "agent-report-g5plus", "serial": "AG5P0002"},
                             {"model": "agent-report-g5plus", "serial": "AG5P0003"},
                             {"model": "agent-report-g5plus", "serial": "AG5P0004"}]})",
                         sleepScale);
    std::vector<std::string> arguments = agent.arguments();
    arguments.insert(arguments.end(), {"-LogLevel", "trace"});
    return StartProgram(arguments, ErrorOutput(agent), HG_USBSIM_DIR, beforeProgram);
}

}  // namespace agent_test
