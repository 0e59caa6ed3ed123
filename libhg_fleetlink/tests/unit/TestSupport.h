// Small helpers of the agent library's tests: a private temporary folder, whole-file reads,
// and a log written to a file of that folder.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Poco/Logger.h>

#include "app/Logger.h"

namespace fleetlink_test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "hg_fleetlink_test.XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Connection.xml and detail_config.xml are written as an administrator is told to (mode 600:
// they hold the connection's secrets); every other file with the process's umask.
inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name == "Connection.xml" || name == "detail_config.xml")
        ::chmod(path.c_str(), 0600);
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Lowercase hexadecimal digits of the bytes, two a byte.
inline std::string Hex(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        char digits[3];
        snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

// The standard output of a shell command; its wait status in *status when asked.
inline std::string Output(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status)
        *status = rc;
    return out;
}

inline unsigned Mode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFF;
}

// The log of one test, in a file of its own folder, at the given level. The level found is
// put back after, for the cases that run next in the same process.
class LogCapture {
public:
    explicit LogCapture(const std::string& level = "debug")
        : path_(folder_ / "test.log"), before_(Poco::Logger::root().getLevel()) {
        hg::fleetlink::SetupLogger(path_, false, false);
        hg::fleetlink::SetLogLevel(level);
    }
    ~LogCapture() {
        hg::fleetlink::ReleaseLogger();
        Poco::Logger::root().setLevel(before_);
    }

    std::string text() const { return ReadFile(path_); }
    const std::string& path() const { return path_; }
    // Whether a line ends with "[Level]\t" + message.
    bool has(const std::string& level, const std::string& message) const {
        for (const std::string& line : Lines(text())) {
            const std::string tail = "[" + level + "]\t" + message;
            if (line.size() >= tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        }
        return false;
    }

private:
    TempFolder folder_;
    std::string path_;
    int before_;
};

// Puts the fixed system paths of the process under a fresh folder for one test.
class SystemRoot {
public:
    SystemRoot() { ::setenv("HG_SYSTEM_ROOT", root_.path().c_str(), 1); }
    ~SystemRoot() { ::unsetenv("HG_SYSTEM_ROOT"); }
    const std::string& path() const { return root_.path(); }
    std::string dataFolder() const { return root_.path() + "/var/opt/QORA/Huegate Fleetlink"; }
    // Makes /var/opt/QORA (the folder below the agent's own) under the root.
    void makeQoraFolder() const {
        std::filesystem::create_directories(root_.path() + "/var/opt/QORA");
    }

private:
    TempFolder root_;
};

}  // namespace fleetlink_test
