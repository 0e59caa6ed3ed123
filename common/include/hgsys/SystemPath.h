// Fixed system paths ("/var/lock", "/var/opt", "/etc", ...) are joined under a root folder
// that only tests set (HG_SYSTEM_ROOT); in production the root is "/" and paths stay as
// they are.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Names in a namespace the whole host shares and that no folder holds (POSIX named semaphores)
// cannot be joined under the root: under a test root they take a suffix of the root's own, so
// that programs under different roots never meet; in production the suffix is empty.
inline std::string systemNameSuffix() {
    const char* root = std::getenv("HG_SYSTEM_ROOT");
    if (!root || !*root)
        return std::string();
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char* p = root; *p; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= 1099511628211ull;
    }
    char text[18];
    std::snprintf(text, sizeof text, ".%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace hgsys
