// config.xml in memory: the PC code that the management server issued at registration and the
// connection code it was issued under. Written by the agent itself.
#pragma once

#include <cstdint>
#include <string>

#include <hg/property.h>

namespace hg {
namespace fleetlink {
namespace config {

class Config {
public:
    static Config* Inst();

    hg::property<uint32_t> Version;
    hg::property<std::string> PCCode;
    hg::property<std::string> ConnectionCode;

    Config();
    void reset();

    static std::string DefaultFilePath(bool create);

    // Reads the file (any root name); PCCode and ConnectionCode must be there (empty counts).
    // A connection code other than Connection.xml's means the PC code belongs to another
    // registration: the file is deleted so that the PC registers again. False, logged, on
    // any failure.
    bool load(const std::string& path);
    // Writes the record (root "Config"); false, logged, when it could not be written.
    bool save(const std::string& path) const;
    // Why the latest save failed, as its error line says it; empty once one succeeded.
    const std::string& lastSaveFailure() const { return lastSaveFailure_; }

private:
    mutable std::string lastSaveFailure_;
};

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
