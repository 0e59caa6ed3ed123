// A colord daemon on a private system bus, for tests that talk to a real colour daemon.
//
// The constructor starts a dbus-daemon of type system listening on a socket in a fresh
// temporary folder, points DBUS_SYSTEM_BUS_ADDRESS of this process at it, and starts
// /usr/libexec/colord in a private mount namespace whose /var/lib/colord is a folder of its
// own, so that parallel tests neither share nor touch the machine's colord state. It returns
// once colord owns its bus name. The destructor stops everything it started and restores the
// environment.
//
// Importing a profile file colord does not know yet (libcolord's cd_client_import_profile,
// `colormgr import-profile`) copies the file into $XDG_DATA_HOME/icc of the importing process
// and then waits a few seconds for colord to announce a profile with that file name, failing
// with "The profile was not added in time" otherwise. colord's system daemon itself only
// searches the system's folders (under /usr/share/color, and /var/lib/colord/icc); in a desktop
// session it is the session (its settings daemon) that watches the user's folder and registers
// each new file with colord's CreateProfile. watchUserProfiles() stands in for that session.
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

    // The folder that colord itself watches for the machine's profiles (its /var/lib/colord/icc,
    // present before colord starts): each profile file that appears there is registered under
    // the path colordPath(name) as colord sees it.
    std::filesystem::path machineProfiles() const { return folder_ / "state" / "icc"; }
    static std::string colordPath(const std::string& name) { return "/var/lib/colord/icc/" + name; }

    // Runs the colormgr tool against this daemon and returns its standard output; throws
    // std::runtime_error with the tool's output when it fails.
    std::string colormgr(const std::vector<std::string>& args) const;
    // The value after a label such as "Filename:" in colormgr's output; empty when none.
    static std::string field(const std::string& text, const std::string& label);

    // Registers with colord, as a desktop session does, each profile file written into the
    // folder from now on (the importing process's $XDG_DATA_HOME/icc), until this object is
    // destroyed. Never removes a profile. Throws std::runtime_error when it cannot start.
    void watchUserProfiles(const std::filesystem::path& folder);

    // Registers one profile file with colord under its own path, as colord does for the files
    // of the folders it searches itself, and returns the profile's object path. Throws
    // std::runtime_error when colord does not take it.
    std::string addProfile(const std::filesystem::path& file);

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
    Child watcher_;
    unsigned addedProfiles_ = 0;
};

}  // namespace hg::testing
