// The record of a registration under way: "registration.pending" in the data folder. It is
// written before the agent asks the server to register the PC, and removed once the PC code the
// server gave is in config.xml, or once the exchange has surely registered nothing (no request
// went out, or the server answered that it did not register the PC). A record that is still
// there when the agent is about to register again tells that an earlier registration may have
// reached the server without its PC code reaching config.xml (the code could not be stored, the
// agent ended before it was, or the answer never came): the server may then list this PC twice,
// and the agent says so before it registers again. It lives in the data folder, which the agent
// must be able to write to run at all, not beside config.xml, whose folder is the one that may
// be failing. It holds no secret: when, with which server (as the log shows a URL), which
// config.xml, and why the code was lost when that is known.
#pragma once

#include <string>

namespace hg {
namespace fleetlink {
namespace config {

struct PendingRegistration {
    bool present = false;
    // When the exchange began, in the log's local time ("2024-05-01 10:00:00 +0900").
    std::string begun;
    std::string server;
    std::string configFile;
    // Why the granted PC code could not be stored; empty when that is not known.
    std::string lost;
    // A record that is there but cannot be read or is not the agent's: why (the other fields
    // are then empty).
    std::string unreadable;
};

std::string PendingRegistrationPath();

// The record as it stands; present is false where there is none.
PendingRegistration ReadPendingRegistration();

// Writes the record (begun is filled with the time now when empty); raises as
// WriteConfigurationFile.
void WritePendingRegistration(PendingRegistration record);

// Removes the record; nothing when there is none. Raises as RemoveFile otherwise.
void RemovePendingRegistration();

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
