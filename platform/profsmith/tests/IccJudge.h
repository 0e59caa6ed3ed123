// Outside judges of ICC files for tests: argyll's iccdump and the bytes of a file.
#pragma once

#include <lcms2.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace icctest {

// A profile opened by Little CMS for as long as the holder lives; p is null when it fails.
struct Lcms {
    cmsHPROFILE p;
    explicit Lcms(const std::string& path) : p(cmsOpenProfileFromFile(path.c_str(), "r")) {}
    ~Lcms() {
        if (p)
            cmsCloseProfile(p);
    }
    Lcms(const Lcms&) = delete;
    Lcms& operator=(const Lcms&) = delete;
};

struct Run {
    int status = -1;
    std::string output;
};

// Runs a shell command and collects its standard output and error.
inline Run run(const std::string& command) {
    Run r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return r;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        r.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// iccdump reads every tag of the file at full verbosity without an error, a warning or a tag
// it cannot read ("Unable to read ..." names a tag whose type does not fit it).
inline bool iccdumpReadsCleanly(const std::string& path, std::string* output = nullptr) {
    const Run r = run("iccdump -v 3 '" + path + "'");
    if (output)
        *output = r.output;
    return r.status == 0 && r.output.find("rror") == std::string::npos &&
           r.output.find("arning") == std::string::npos &&
           r.output.find("Unable to read") == std::string::npos;
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint32_t be32(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint32_t>(b.at(at)) << 24 | static_cast<uint32_t>(b.at(at + 1)) << 16 |
           static_cast<uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}

// The bytes of one tag of a file; empty when the file has no such tag.
inline std::vector<uint8_t> tagBytes(const std::vector<uint8_t>& file, uint32_t signature) {
    const uint32_t count = be32(file, 128);
    for (uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 132 + 12 * i;
        if (be32(file, at) == signature) {
            const uint32_t offset = be32(file, at + 4), size = be32(file, at + 8);
            return {file.begin() + offset, file.begin() + offset + size};
        }
    }
    return {};
}

}  // namespace icctest
