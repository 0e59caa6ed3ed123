// What the programs that drive the library in the tests share (oxlock_probe, which links it, and
// oxlock_loader, which loads it with dlopen): a container's refusal of a system call, a child's
// look at what it inherited, and a program that guards its calls into the library with a mutex
// of its own, kept whole across fork by its own fork handlers, while another thread forks.
#pragma once

#include <oxlock.h>

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace program_parts {

// Has the kernel answer the call with the error from now on, in every thread of the process (a
// seccomp filter), as a kernel or a container's filter that lacks or refuses it does; with an
// argument's number, only where that argument (its low 32 bits) has the value. 0, or 0x80000000
// when the filter cannot be had.
inline OxError Refuse(long call, int error, int argument = -1, uint32_t value = 0) {
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        allow,
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    const auto call32 = static_cast<uint32_t>(call);
    if (argument < 0) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call32, 0, 1));
    } else {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call32, 0, 3));
        program.push_back(
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                     static_cast<uint32_t>(offsetof(seccomp_data, args) +
                                           sizeof(uint64_t) * static_cast<unsigned>(argument))));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
    }
    const uint32_t refusal = SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA);
    program.push_back(BPF_STMT(BPF_RET | BPF_K, refusal));
    program.push_back(allow);
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Every thread of the process gets it, as a container's filter applies to all.
    if (error <= 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) != 0)
        return 0x80000000u;
    return 0;
}

// The two refusals of kcmp that a child meets: a container's filter ("no-kcmp"), and a process
// that made itself not dumpable ("undumpable"), which a process of another user than root may
// then not compare with another (its own child included).
inline OxError RefuseKcmp() {
    return Refuse(SYS_kcmp, EPERM);
}
inline OxError BeNotDumpable() {
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 0x80000000u;
}

struct LinuxDirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Opens through the system call itself: a program's own open (the probe's file hooks) may keep
// a lock or a one-time set-up of its own, which another thread of the parent held at the fork.
inline int OpenDirectly(const char* path, int flags) {
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags));
}

// Each descriptor of the process whose path (as /proc shows it) holds the text, by its number.
// Nothing allocates: a child of fork.
template <typename Each>
void ForEachDescriptorNamed(const char* text, Each each) {
    const int fds = OpenDirectly("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    alignas(8) char entries[4096];
    long size;
    while (fds >= 0 && (size = syscall(SYS_getdents64, fds, entries, sizeof entries)) > 0) {
        for (long at = 0; at < size;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(entries + at);
            at += entry->d_reclen;
            char target[4096];
            const ssize_t n = readlinkat(fds, entry->d_name, target, sizeof target - 1);
            if (n <= 0)
                continue;
            target[n] = '\0';
            if (std::strstr(target, text) != nullptr)
                each(std::atoi(entry->d_name));
        }
    }
    if (fds >= 0)
        close(fds);
}

// In a child just made: whether a descriptor or a mapping of the process leads to a file whose
// path holds the text. Only system calls and buffers of its own.
inline bool HoldsAFileNamed(const char* text) {
    bool found = false;
    ForEachDescriptorNamed(text, [&](int) { found = true; });
    static char maps[1 << 20];
    const int fd = OpenDirectly("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    size_t have = 0;
    for (ssize_t n; fd >= 0 && have < sizeof maps - 1 &&
                    (n = read(fd, maps + have, sizeof maps - 1 - have)) > 0;)
        have += static_cast<size_t>(n);
    if (fd >= 0)
        close(fd);
    maps[have] = '\0';
    return found || std::strstr(maps, text) != nullptr;
}

// Waits a random time of up to a fifth of a millisecond on the processor, so that the next fork
// comes at a random instant of another thread's requests, whatever the machine's load (a yield
// would give the processor away for a whole time slice of another program's).
class RandomPause {
public:
    RandomPause() : random_(static_cast<unsigned>(getpid())), length_(0, 200000) {}
    void operator()() {
        const long length = length_(random_);
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        do {
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) <
                 length);
    }

private:
    std::mt19937 random_;
    std::uniform_int_distribution<long> length_;
};

// The library's calls as a program reaches them: linked, or found with dlsym.
struct LockCalls {
    OxError (*init)();
    OxError (*release)();
    OxError (*orderLock)(const char*, const char*, const char*);
    OxError (*orderUnlock)(const char*, const char*, const char*);
    OxError (*shortLock)(const char*, const char*, const char*, int8_t);
    OxError (*shortUnlock)(const char*, const char*, const char*);
    OxError (*longLock)(const char*, const char*, const char*);
    OxError (*longUnlock)(const char*, const char*, const char*);
};

// "atfork F S": a fork handler of the program's that takes the short lock of F S in the child, the
// library's call found as the handler runs (the library may be loaded later); what its request
// answered ("atfork-answer").
using ShortLockCall = OxError (*)(const char*, const char*, const char*, int8_t);
inline std::string childLockFirst, childLockSecond;
inline ShortLockCall (*childLockCall)() = nullptr;
inline std::atomic<OxError> childLockAnswer{0xffffffffu};

// "atfork-reopen F S": the same handler, which first joins the library (the child's first call,
// which starts it) and then closes what it inherited of F S's files (every descriptor whose path
// holds F and a dot), as a program closes what its parent left it: its request then opens those
// files again at the numbers the parent had them at.
using InitCall = OxError (*)();
inline InitCall (*childInitCall)() = nullptr;

inline void LockInChild() {
    const ShortLockCall lock = childLockCall ? childLockCall() : nullptr;
    if (childInitCall) {
        const InitCall init = childInitCall();
        if (!init || init() != 0) {
            childLockAnswer.store(0x80000000u);
            return;
        }
        char text[256];
        std::snprintf(text, sizeof text, "%s.", childLockFirst.c_str());
        ForEachDescriptorNamed(text, [](int fd) { close(fd); });
    }
    childLockAnswer.store(lock ? lock("Huegate", childLockFirst.c_str(), childLockSecond.c_str(), 0)
                               : 0x80000000u);
}

inline OxError LockInEveryChild(const std::string& first, const std::string& second,
                                ShortLockCall (*call)(), InitCall (*initFirst)() = nullptr) {
    childLockFirst = first;
    childLockSecond = second;
    childLockCall = call;
    childInitCall = initFirst;
    return pthread_atfork(nullptr, nullptr, &LockInChild) == 0 ? 0 : 0x80000000u;
}

// The program's own mutex, held around each of its calls into the library (the header asks that
// one thread call at a time), and kept whole across fork the usual way: locked by its prepare
// handler, unlocked by the others ("guard").
inline pthread_mutex_t programMutex = PTHREAD_MUTEX_INITIALIZER;

inline void LockProgramMutex() {
    pthread_mutex_lock(&programMutex);
}
inline void UnlockProgramMutex() {
    pthread_mutex_unlock(&programMutex);
}
inline OxError GuardForks() {
    return pthread_atfork(&LockProgramMutex, &UnlockProgramMutex, &UnlockProgramMutex) == 0
               ? 0
               : 0x80000000u;
}

// A new thread makes requests without pause, each under the program's mutex (the short lock
// taken without waiting and given back, the order lock, the long lock; every eighth round it
// leaves the library and joins it again), while the calling thread forks the number of children,
// one after another at random instants. Each child looks whether it has a descriptor or a mapping
// of a file whose path holds the text, reports, and ends. Answers "<children> <children that have
// one> <rounds of requests> <calls that failed>"; a fork that never returns never answers.
inline std::string GuardedStorm(const LockCalls& lib, const std::string& first,
                                const std::string& second, long forks, const std::string& text) {
    const char* app = "Huegate";
    const char* f = first.c_str();
    const char* s = second.c_str();
    std::atomic<bool> over{false};
    std::atomic<long> rounds{0}, failed{0};
    std::atomic<bool> started{false};
    const auto call = [&](auto request) {
        LockProgramMutex();
        const OxError r = request();
        UnlockProgramMutex();
        failed += r != 0 ? 1 : 0;
    };
    std::thread requests([&] {
        while (!over.load()) {
            call([&] { return lib.shortLock(app, f, s, 0); });
            call([&] { return lib.shortUnlock(app, f, s); });
            started.store(true);
            call([&] { return lib.orderLock(app, f, s); });
            call([&] { return lib.orderUnlock(app, f, s); });
            call([&] { return lib.longLock(app, f, s); });
            call([&] { return lib.longUnlock(app, f, s); });
            if (++rounds % 8 == 0) {
                call(lib.release);
                call(lib.init);
            }
        }
    });
    while (!started.load())
        sched_yield();
    RandomPause pause;
    long made = 0, holding = 0;
    for (long i = 0; i < forks; ++i) {
        pause();
        int verdicts[2];
        if (pipe2(verdicts, O_CLOEXEC) != 0)
            break;
        const pid_t child = fork();
        if (child == 0) {
            const char verdict = HoldsAFileNamed(text.c_str()) ? 'x' : '.';
            _exit(write(verdicts[1], &verdict, 1) == 1 ? 0 : 1);
        }
        close(verdicts[1]);
        char verdict = '?';
        if (child > 0 && read(verdicts[0], &verdict, 1) == 1) {
            ++made;
            holding += verdict == 'x' ? 1 : 0;
        }
        close(verdicts[0]);
        if (child < 0)
            break;
        waitpid(child, nullptr, 0);
    }
    over.store(true);
    requests.join();
    return std::to_string(made) + " " + std::to_string(holding) + " " +
           std::to_string(rounds.load()) + " " + std::to_string(failed.load());
}

}  // namespace program_parts
