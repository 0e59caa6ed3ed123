// The library's only ways to the host's files and commands.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qsys {

// Fixed system paths ("/etc/...", "/proc/...", "/usr/share/...") are read under a root
// folder: "/" in production; tests point HG_SYSTEM_ROOT at a folder of fixtures.
std::string hostPath(const std::string& fixedPath);

// Whole content of a regular file (at most kMaxInput bytes), or nothing when it cannot be
// opened. Other file kinds (FIFOs, devices) are refused so that a read never blocks.
std::optional<std::string> readFile(const std::string& path);
inline std::optional<std::string> readHostFile(const std::string& fixedPath) {
    return readFile(hostPath(fixedPath));
}

constexpr std::size_t kMaxInput = 16u << 20;
constexpr std::chrono::milliseconds kCommandTimeLimit{10000};

// Runs a fixed command text through /bin/sh and returns its standard output (at most
// kMaxInput bytes), or nothing when the shell cannot be started. Standard input is
// /dev/null; standard error is left to the command text. A command still running after the
// time limit is killed with its whole process group, so a call never hangs.
std::optional<std::string> runCommand(const char* command,
                                      std::chrono::milliseconds limit = kCommandTimeLimit);

}  // namespace qsys
