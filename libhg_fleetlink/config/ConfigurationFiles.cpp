/*
 * Writes the connection and proxy files from plain C strings: each function registers the caller's
 * secrets before anything is saved, fills a local record, not the process-wide one, and returns
 * what save reports. Exceptions end here as false.
 */
#include <fleetlink/ConfigurationFiles.h>

#include <exception>

#include "api/LogSecrets.h"
#include "config/Connection.h"
#include "config/Proxy.h"

namespace hg {
namespace fleetlink {

bool WriteConnectionFile(const char* path, const char* url, const char* connectionCode,
                         const char* groupName, uint32_t groupId) {
    try {
        // Building a std::string from null is undefined behaviour, not an exception the catch
        // could turn into false. Empty texts pass here, but save refuses an empty URL or code.
        if (!path || !url || !connectionCode || !groupName)
            return false;
        // Secrets of the caller's, which the writer's own lines must not show either.
        api::RegisterUrlSecrets(url);
        api::RegisterSecret(connectionCode);
        config::Connection record;
        record.URL = std::string(url);
        record.ConnectionCode = std::string(connectionCode);
        record.GroupName = std::string(groupName);
        record.GroupID = groupId;
        return record.save(path);
    } catch (...) {
        return false;
    }
}

bool WriteProxyFile(const char* path, const char* host, uint32_t port, const char* user,
                    const char* password) {
    try {
        if (!path)
            return false;
        api::RegisterCredentials(user ? user : "", password ? password : "");
        config::Proxy record;
        if (host)
            record.Host = std::string(host);
        // Port 0 counts as not given and leaves the record's Port as constructed.
        if (port != 0)
            record.Port = port;
        if (user)
            record.Username = std::string(user);
        if (password)
            record.Password = std::string(password);
        return record.save(path);
    } catch (...) {
        return false;
    }
}

}  // namespace fleetlink
}  // namespace hg
