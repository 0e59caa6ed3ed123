// Readers of the CPU name, memory figures, login name and firmware identity.
#pragma once

#include <cstdint>
#include <string>

namespace qsys {

bool retrieveMeminfo(uint64_t* total, uint64_t* available);
bool parseLineMeminfo(const std::string& line, std::string& key, uint64_t& number);
uint64_t sysconfMemorySize();
std::string dmidecode(const char* keyword);

}  // namespace qsys
