/*
 * Loads the proxy, the connection and the registration into their process-wide instances in that
 * order, with the connection's Loaded flag deciding whether the agent may go on.
 */
#include "config/ServerFiles.h"

#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"
#include "config/Proxy.h"

namespace hg {
namespace fleetlink {
namespace config {

ServerFiles ReadServerFiles() {
    const DetailConfig& settings = *DetailConfig::Inst();
    Connection& connection = *Connection::Inst();
    // Lowered first because the early return below skips the loads, and a value left by an earlier
    // call would otherwise stand.
    connection.Loaded = false;
    ServerFiles files;
    if (WasRefused(DetailConfig::DefaultFilePath(false)))
        return files;
    Proxy::Inst()->load(settings.ProxyFile.value);
    files.connectionRead = connection.load(settings.ConnectionFile.value);
    if (files.connectionRead)
        files.registered = Config::Inst()->load(settings.ConfigFile.value);
    if (WasRefused(settings.ProxyFile.value) || WasRefused(settings.ConfigFile.value))
        connection.Loaded = false;
    files.usable = connection.Loaded.value;
    return files;
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
