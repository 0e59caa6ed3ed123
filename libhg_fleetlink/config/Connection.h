// Connection.xml in memory: the management server's URL and the connection code under which
// the PC registers, with an optional group. Given to the agent from outside; the agent only
// reads it.
#pragma once

#include <cstdint>
#include <string>

#include <hg/property.h>

namespace hg {
namespace fleetlink {
namespace config {

class Connection {
public:
    static Connection* Inst();

    hg::property<bool> Loaded;  // load succeeded
    hg::property<uint32_t> Version;
    hg::property<std::string> URL;
    hg::property<std::string> ConnectionCode;
    hg::property<std::string> GroupName;  // kept and written back only
    hg::property<uint32_t> GroupID;       // kept and written back only

    // A fresh record, as reset() leaves it (the process-wide one is Inst()).
    Connection();
    void reset();

    static std::string DefaultFilePath(bool create);

    // Reads the file (any root name); URL and ConnectionCode must be there and not empty.
    // A failure is logged and gives false with Loaded false; what was read before it stays.
    bool load(const std::string& path);
    // Writes the record (root "Connection"; unset members are left out); false, logged, when
    // it could not be written.
    bool save(const std::string& path) const;
};

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
