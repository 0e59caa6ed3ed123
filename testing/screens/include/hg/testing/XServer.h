// A real X server for tests, on a display number the server picks itself (-displayfd), with
// its configuration and log in a fresh temporary folder.
//
// Xorg with the dummy video driver offers sixteen RandR outputs DUMMY0..DUMMY15 whose modes
// and "EDID" properties a test can set; Xvfb offers one fixed screen. The constructor points
// DISPLAY of this process at the server; the destructor stops the server and restores it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace hg::testing {

// The X server cannot run on this machine; what() says why (for GTEST_SKIP).
class XServerUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class XServer {
public:
    enum class Kind { Dummy, Xvfb };

    explicit XServer(Kind kind);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Runs xrandr with the arguments against this server; returns its standard output and
    // throws std::runtime_error with its messages when it fails.
    std::string xrandr(const std::vector<std::string>& args) const;
    // Gives an output an "EDID" property (8-bit INTEGER) holding the bytes.
    void setOutputEdid(const std::string& output, const std::vector<uint8_t>& bytes) const;
    // Stops the server now (a display that goes away); the destructor then only restores. The
    // display's number stays taken until then, so that the server of another test started
    // meanwhile does not answer at it (when one took it in the instant the server ended, DISPLAY
    // names another number held so).
    void stop();

private:
    std::filesystem::path folder_;
    std::string display_;
    int pid_ = -1;
    int heldNumber_ = -1;  // a socket that keeps the number of a display stopped early
    bool hadDisplay_ = false;
    std::string oldDisplay_;
};

// Reads a whole file as bytes.
std::vector<uint8_t> readBytes(const std::filesystem::path& path);

}  // namespace hg::testing
