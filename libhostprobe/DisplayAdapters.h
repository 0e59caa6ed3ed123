// Display adapters, as the PCI device list names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QSysVGA {
public:
    QSysVGA(const char* name, const char* vendor, const char* driverName, const char* driverVersion,
            uint64_t vramSize, std::vector<std::string> monitorPathIDs,
            const char* deviceLocationID)
        : name_(name),
          vendor_(vendor),
          driverName_(driverName),
          driverVersion_(driverVersion),
          vramSize_(vramSize),
          monitorPathIDs_(std::move(monitorPathIDs)),
          deviceLocationID_(deviceLocationID) {}

    const std::string& name() const { return name_; }
    const std::string& vendor() const { return vendor_; }
    const std::string& driverName() const { return driverName_; }
    const std::string& driverVersion() const { return driverVersion_; }
    uint64_t vramSize() const { return vramSize_ >> 10; }
    std::vector<std::string> monitorPathIDs() const { return monitorPathIDs_; }
    const std::string& deviceLocationID() const { return deviceLocationID_; }

private:
    const std::string name_;
    const std::string vendor_;
    const std::string driverName_;
    const std::string driverVersion_;
    const uint64_t vramSize_;
    const std::vector<std::string> monitorPathIDs_;
    const std::string deviceLocationID_;
};

namespace qsys {

// The texts between successive pairs of double quotes of one "lspci -mm" line.
std::vector<std::string> splitStringToProperties(const std::string& line);
// "Intel Corporation [8086]" gives "Intel Corporation"; the empty text without a "[".
std::string extractPropertyName(const std::string& property);
// "Intel Corporation [8086]" gives 0x8086; -1 without a bracketed hexadecimal number.
int32_t extractPropertyID(const std::string& property);

}  // namespace qsys
