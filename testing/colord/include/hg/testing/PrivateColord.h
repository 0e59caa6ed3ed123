// A colord daemon on a private system bus, for tests that talk to a real colour daemon.
//
// The constructor starts a dbus-daemon of type system listening on a socket in a fresh
// temporary folder, points DBUS_SYSTEM_BUS_ADDRESS of this process at it, and starts
// /usr/libexec/colord in a private mount namespace whose /var/lib/colord is a folder of its
// own, so that parallel tests neither share nor touch the machine's colord state. It returns
// once colord owns its bus name. The destructor stops both and restores the environment.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace hg::testing {

// colord cannot run on this machine; what() says why (for GTEST_SKIP).
class ColordUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PrivateColord {
public:
    PrivateColord();
    ~PrivateColord();
    PrivateColord(const PrivateColord&) = delete;
    PrivateColord& operator=(const PrivateColord&) = delete;

    const std::string& busAddress() const { return address_; }
    // The temporary folder that holds the bus socket, the logs and colord's state.
    const std::filesystem::path& folder() const { return folder_; }

    // Runs the colormgr tool against this daemon and returns its standard output; throws
    // std::runtime_error with the tool's output when it fails.
    std::string colormgr(const std::vector<std::string>& args) const;

private:
    struct Child {
        int pid = -1;
        void stop();
    };

    void waitForColord();
    void stopAll();

    std::filesystem::path folder_;
    std::string address_;
    bool hadAddress_ = false;
    std::string oldAddress_;
    Child bus_;
    Child colord_;
};

}  // namespace hg::testing
