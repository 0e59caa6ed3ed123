/*
 * Gives tests a controlled host: temporary folders, environment variables that are put back, and
 * shell scripts that stand in for system commands. The fake commands build on the other two,
 * writing scripts into a temporary folder that a scoped PATH names first. Cleanup hangs on object
 * lifetime, and since the environment belongs to the whole process, objects changing the same
 * variable must end in the reverse order of their creation.
 */
#include "TestHost.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace hostprobe_test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/hostprobe-test-XXXXXX";
    // mkdtemp replaces the six X in place, so the pattern must be a writable string that ends in
    // them.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code a failed removal is reported here instead of thrown, which in a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
    std::filesystem::path file = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the path is returned.
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer. If there was none, old_
    // stays empty and the destructor unsets the variable.
    if (const char* old = std::getenv(name)) {
        old_ = old;
    }
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

namespace {
std::string searchPath(const std::string& first, bool only) {
    const char* old = std::getenv("PATH");
    return only || old == nullptr ? first : first + ":" + old;
}
}  // namespace

// dir_ is declared before path_, so its folder exists when PATH is built from it.
FakeCommands::FakeCommands(bool only) : path_("PATH", searchPath(dir_.path() + "/bin", only)) {
    std::filesystem::create_directories(dir_.path() + "/bin");
}

void FakeCommands::add(const std::string& name, const std::string& body) {
    std::string script = dir_.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
    ::chmod(script.c_str(), 0755);
}

void FakeCommands::prints(const std::string& name, const std::string& output) {
    // The output goes through a file, so quotes, percent signs and a missing final newline need no
    // escaping. The counter gives each output its own file.
    std::string data = dir_.write("out/" + std::to_string(++count_), output);
    add(name, "cat '" + data + "'");
}

std::string run(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        output.append(buffer, n);
    }
    return output;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    // A final newline adds no empty entry, but blank lines inside count: "a\n\nb\n" gives "a", "",
    // "b".
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

std::string trim(const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
        return {};
    }
    // For " ab " start is 1 and the last kept position 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

}  // namespace hostprobe_test
