// Fixed system paths ("/var/lock", "/var/opt", "/etc", ...) are joined under a root folder
// that only tests set (HG_SYSTEM_ROOT); in production the root is "/" and paths stay as
// they are.
#pragma once

#include <cstdlib>
#include <string>

namespace hgsys {

inline std::string systemPath(const std::string& absolute) {
    const char* root = std::getenv("HG_SYSTEM_ROOT");
    if (!root || !*root) {
        return absolute;
    }
    std::string joined(root);
    while (!joined.empty() && joined.back() == '/')
        joined.pop_back();
    return joined + absolute;
}

}  // namespace hgsys
