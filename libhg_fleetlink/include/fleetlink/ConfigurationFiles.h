// Writers of the agent's server connection and proxy files, for an installer or an embedding
// application. Both write the file whole or not at all (a file already there stays intact on
// failure), readable and writable by its owner only, and return whether it was written.
#pragma once

#include <cstdint>

#include <fleetlink/Export.h>

namespace hg {
namespace fleetlink {

// Connection.xml: the management server's URL, the connection code under which the PC
// registers, and its group. Every text must be given (the group's may be empty). What the agent
// would refuse at its start is refused here by the same rule, and nothing is written: a URL that
// is not https or http, names no host, has a host (and port) that is not plain or a "/", "?" or
// "#" before its last "@", and a connection code of blanks alone.
FLEETLINK_API bool WriteConnectionFile(const char* path, const char* url,
                                       const char* connectionCode, const char* groupName,
                                       uint32_t groupId);

// Proxy.xml: the HTTP proxy's host and port, and its user and password (stored encrypted).
// A null text or a port of 0 leaves that item out; a port above 65535 is refused, and so is a
// host that is not a plain host name or address (a user name and password before the host name,
// as in "ops:pw@proxy", are given as user and password).
FLEETLINK_API bool WriteProxyFile(const char* path, const char* host, uint32_t port,
                                  const char* user, const char* password);

}  // namespace fleetlink
}  // namespace hg
