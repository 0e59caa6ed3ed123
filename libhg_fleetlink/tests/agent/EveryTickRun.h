// A fleetlinkd run that the stand-in server asks for a PC report at every tick, with its ticks
// and pauses ten times shorter, and one simulated monitor on the bus (serial AG5P0001, product
// ZX210), so that the start-up searches end at once.
#pragma once

namespace agent_test {

inline constexpr char kEveryTickRounds[] =
    R"({"rules": [{"command": "ClientReport", "type": "PCInfo", "polling_interval": 1}]})";
inline constexpr char kScene[] = R"({"monitors": [{"model": "agent-report-g5plus"}]})";
inline constexpr char kTickScale[] = "0.1";

}  // namespace agent_test
