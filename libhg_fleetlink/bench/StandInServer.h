// The stand-in management server for the benchmarks: bin/fakeserver beside the benchmark, on a
// free loopback port with a fresh authority, answering with the given rules.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// The constructor returns only once the child has reported its port, so port() and caFile() hold
// from then on; the destructor stops the child and reaps it.
class StandInServer {
public:
    StandInServer(const std::filesystem::path& folder, const std::string& rules) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string program =
            (std::filesystem::path(self).parent_path() / "fakeserver").string();
        const std::string script = (folder / "script.json").string();
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before the child starts. Several rules are passed joined by commas.
        std::ofstream(script) << R"({"rules": [)" << rules << "]}";
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            const std::string ca = (folder / "ca").string();
            // Port 0 leaves the choice of a free port to the system.
            execl(program.c_str(), program.c_str(), "--port", "0", "--ca-dir", ca.c_str(),
                  "--script", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // With the parent's write end closed, a child that exits early gives end of file, and the
        // read below fails instead of blocking.
        close(fds[1]);
        FILE* out = fdopen(fds[0], "r");
        if (!out || fscanf(out, "PORT %d", &port_) != 1)
            std::abort();
        fclose(out);
        caFile_ = (folder / "ca" / "ca.pem").string();
    }
    ~StandInServer() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // A copy would signal and wait for the same child twice.
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    int port() const { return port_; }
    const std::string& caFile() const { return caFile_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string caFile_;
};

}  // namespace bench
