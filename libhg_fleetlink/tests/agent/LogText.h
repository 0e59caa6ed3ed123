// Reading the agent's log in tests.
#pragma once

#include <string>

namespace agent_test {

// How often a part occurs in a text (occurrences may overlap).
inline int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace agent_test
