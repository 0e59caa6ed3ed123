// What the host-information tests stand on: fixture folders, fake commands on PATH, the
// host's own tools.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hostprobe_test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes a file below the folder, making its parent folders.
    std::string write(const std::string& relative, const std::string& content) const;

private:
    std::string path_;
};

// Sets an environment variable (or unsets it for nullopt) and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A folder of fake commands put first on PATH (the real folders stay behind it, unless
// `only` is set).
class FakeCommands {
public:
    explicit FakeCommands(bool only = false);
    // A command that runs the given /bin/sh body.
    void add(const std::string& name, const std::string& body);
    // A command that prints `output` exactly.
    void prints(const std::string& name, const std::string& output);

private:
    TempDir dir_;
    ScopedEnv path_;
    int count_ = 0;
};

// Standard output of a command of the host's own tools, run through /bin/sh.
std::string run(const std::string& command);
std::vector<std::string> lines(const std::string& text);
std::string trim(const std::string& text);

}  // namespace hostprobe_test
