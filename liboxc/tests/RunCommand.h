// The standard output of a shell command, for the tests whose judge is an outside tool.
#ifndef OXC_TESTS_RUNCOMMAND_H
#define OXC_TESTS_RUNCOMMAND_H

#include <cstdio>
#include <string>

inline std::string runCommand(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

#endif
