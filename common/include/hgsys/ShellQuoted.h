// A text as one word of the shell, in single quotes ("'/var/opt/QORA/Huegate Fleetlink'"), a
// single quote in it as '\''.
#pragma once

#include <string>

namespace hgsys {

inline std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace hgsys
