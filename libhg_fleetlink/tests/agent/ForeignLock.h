// Another program that holds a monitor's inter-process short lock, for tests of the agent.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace agent_test {

// Another program holding a monitor's short lock: the lock library's probe in a process of
// its own, told over a pipe to take the lock, and to exit when this object goes.
class ForeignLockHolder {
public:
    ForeignLockHolder(const std::string& serial, const std::string& product) {
        int toChild[2], fromChild[2];
        if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], 0);
            ::dup2(fromChild[1], 1);
            ::close(toChild[1]);
            ::close(fromChild[0]);
            ::execl(HG_OXLOCK_PROBE, "oxlock_probe", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        commands_ = ::fdopen(toChild[1], "w");
        answers_ = ::fdopen(fromChild[0], "r");
        lock_ = serial + " " + product;
        taken_ =
            answer() == "ready" && ask("init") == "0x0" && ask("short " + lock_ + " 0") == "0x0";
    }
    ~ForeignLockHolder() {
        if (commands_) {
            if (taken_)
                ask("unshort " + lock_);
            ask("release");  // the last user removes the lock's names and files
            std::fputs("exit\n", commands_);
            std::fclose(commands_);
        }
        if (answers_)
            std::fclose(answers_);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;
    bool taken() const { return taken_; }

private:
    std::string answer() {
        char line[64] = {};
        if (!answers_ || !std::fgets(line, sizeof line, answers_))
            return {};
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text;
    }
    std::string ask(const std::string& command) {
        std::fputs((command + "\n").c_str(), commands_);
        std::fflush(commands_);
        return answer();
    }
    pid_t pid_ = -1;
    std::FILE* commands_ = nullptr;
    std::FILE* answers_ = nullptr;
    std::string lock_;
    bool taken_ = false;
};

}  // namespace agent_test
