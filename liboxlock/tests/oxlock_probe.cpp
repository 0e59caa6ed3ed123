// A process that drives the lock library on command, so tests can run several real processes
// against one lock. Reads one command per line from stdin and answers each with one line:
//   init | release | order F S | unorder F S | short F S WAIT | unshort F S | long F S |
//   unlong F S | plant F S KIND VALUE | move F S KIND | handler SIGNAL RESTART |
//   handled | churn F S WAIT TAKES FILE | churn-leave F S | fork DIR | clone DIR |
//   clone-files DIR | close-inherited | atfork F S | atfork-answer | own-lease FILE | leader-exit |
//   pthread-exit | apart FILE | own FILE | fill F S N | unshare-user | limit nofile|nproc N |
//   own-kinds DIR | block SIGNAL | unblock SIGNAL | raise SIGNAL | pending SIGNAL | no-waitv ERRNO
//   | old-links | no-tmpfile | exit
// Every answer is the result code in hex, e.g. "0x8000000e".
// "fork", "clone", "clone-files" and "clone-newpid" make a child (by fork; by the raw clone call,
// which runs no fork handlers; by the raw clone call with CLONE_FILES, which shares the parent's
// table of descriptors; by the raw clone call into a new pid namespace, answered by the child's
// id as the test sees it) that reads its commands from the named pipe DIR/in and answers on DIR/out
// (the test made both), beginning with "ready"; the parent answers the child's process id. A child
// of "clone-files" serves the pipes at numbers of its own, beside its parent's 0 and 1. A child of
// "fork" or "clone" answers "zero-at-start" by what its descriptor 0 led to as it began to serve
// (before the pipes took 0): "" when nothing was open there. "close-inherited" closes every
// descriptor from 3 up, as a daemon or a sandbox does with what it inherited. "atfork F S"
// registers a fork handler of the program's that takes the short lock of F S in the child (given
// before the library's first request, it runs before the library's own); "atfork-answer" answers
// what that request answered. "own-lease FILE" takes a read lease of the program's own on FILE,
// whose break the kernel signals to the thread by SIGURG. "leader-exit" answers, then goes on
// reading commands on a new thread while the main thread ends (pthread_exit); "pthread-exit" ends
// the main thread without another (the process ends when it has no thread left). "apart FILE" goes
// on reading commands on a new thread with a table of descriptors of its own
// (unshare(CLONE_FILES)), once the main thread, which keeps the table it had, has FILE open at
// every free number up to 255 (what /proc/self/fd shows), and then sleeps. "fill F S N" takes the
// order lock of the monitors F0 S, F1 S, ... until it took N or a request failed, and answers how
// many it took (in hex). "own FILE [BELOW]" opens FILE at every free number below BELOW (256 when
// not given), as a program's own files, and answers how many it opened (in hex). "own-kinds DIR"
// opens files of the program's own of the kinds a child could take for the library's by a likeness
// (an unlinked shared memory segment, a file without a name in /dev/shm, an unlinked file in DIR,
// /dev/shm itself, and DIR/QORA), which every child of a storm looks for, and answers their
// numbers; "own-kinds-kept" answers 0x0 when this process has every one of them still, else
// 0x80000000. "unshare-user" makes a user namespace (which a process of more than one thread may
// not). "limit" sets the soft limit of open files or of processes. "block", "unblock" and "raise"
// change the mask of the thread that reads commands, and send the signal to the process; "pending"
// answers 1 when the signal waits (for the thread or the process), else 0. "old-links" makes linkat
// refuse a descriptor's link (AT_EMPTY_PATH) as kernels before 6.10 refuse it to a process without
// CAP_DAC_READ_SEARCH. "no-waitv ERRNO" has the kernel refuse futex_waitv with that error from now
// on (a seccomp filter), as a kernel before Linux 5.16 (ENOSYS) or a container's filter (EPERM)
// does. "no-tmpfile" makes open and openat refuse a file without a name (O_TMPFILE) with
// EOPNOTSUPP, as a file system that cannot make one does. "handler" installs a handler for the
// signal (its number) that counts the signals it handles, with SA_RESTART when RESTART is 1;
// "handled" answers the count (in hex). Started with the argument "side" (and descriptors 3 and 4
// open), the probe also reads commands from 3 on a thread of its own, which blocks every signal it
// can (so that a signal sent to the process reaches the thread that runs the library), and answers
// each on 4: "handler SIGNAL RESTART" as above; "close N", which closes the descriptor N (the
// thread that runs the library may be in a call meanwhile); "dup2 FROM TO", which puts FROM's file
// at TO; "setgid", which sets the group to what it is (the C library then has every thread of the
// process run a handler of its own, one that restarts calls); "sigwait SIGNAL", which takes the
// signal when it waits for the process or that thread (sigtimedwait, no wait): 0x1, else 0x0; "fork
// DIR", a child made by that thread as "fork" makes one; "storm N TEXT F S", which forks N children
// at random instants of the main thread's "churn-leave" (which runs until the storm is over: each
// round joins, takes and gives back every kind of lock and leaves, and it answers "<rounds> <failed
// calls>"), each of which looks whether it has a descriptor or a mapping of a file whose path holds
// TEXT, then makes its own requests (OXLInit, the short lock of F<n> S waited for and given back,
// OXLRelease; n is the child's index), reports, and lives on until "storm-end": it answers
// "<children> <children that have one> <children whose requests answered other than 0x0, or that
// never reported> <children that waited for good on a lock of the sanitizer's runtime> <children
// that lost a file of the program's own>" (its allocator's, which a fork leaves held in a child
// where another thread held it: they are ended, and count nowhere else; the program's own files:
// "own-kinds"); "storm-end" lets them end and answers how many did not end by their own exit with
// 0. "churn" takes the short lock (waiting when WAIT is 1) and gives it back until it took it TAKES
// times; while it holds, it counts itself in the holders' count kept in the first four bytes of
// FILE (a file of the test's), and counts a second holder whenever it finds somebody counted there
// as it enters. It answers "<takes> <busy answers> <failures> <second holders>". "plant" makes the
// POSIX semaphore of that lock with sem_open, open to all and holding VALUE, as a program that does
// not use the library could; it answers 0x0, or 0x80000000 when the semaphore is there already or
// cannot be made. "move" renames that semaphore's file aside, as its owner may in /dev/shm: 0x0
// when it could. "exit" (or the end of the input) ends the process without OXLRelease: whatever it
// holds, it has not given back.
//
// A call's thread ended, a handler's fork, and a program without its standard streams:
//   thread CMD [F S [WAIT]] | thread-go | thread-cancel | thread-signal SIGNAL |
//   thread-exit-on SIGNAL | thread-fork-on SIGNAL FILE | thread-join | thread-child |
//   thread-asynchronous | thread-jump-on SIGNAL | thread-report | forks-in-handlers F S N |
//   thread-nested-jump-on SIGNAL JUMP F S | thread-nested-report |
//   no-standard-streams |
//   write-standard | daemon FILE | scribble | scribble-end | pairs F S N
// "thread" makes a thread of its own for one request (CMD: short F S WAIT, long F S, order F S
// or release) and answers its thread id (in hex); the thread makes the request once "thread-go"
// lets it. When the request has answered, the thread reaches a cancellation point and ends.
// "thread-cancel" cancels it (pthread_cancel) and "thread-signal" sends it the signal
// (pthread_kill). "thread-exit-on SIGNAL" installs a handler for the signal that ends the thread
// it runs on (pthread_exit). "thread-fork-on SIGNAL FILE" installs a handler (SA_RESTART) that
// forks once: its child opens FILE (its report) at every free number from 3 up to 255, as a
// child's own files, and returns from the handler into what the signal interrupted, the thread's
// request; once that request answered, the child writes "<answer> <1 when it has a descriptor or
// mapping of a lock file, else 0> <how many of its own files are closed or another file now> <1
// when its own files carry a lock, else 0>" to FILE and ends (_exit). "thread-join" waits for the
// thread's end and answers
// "<end> <answer>": end is "returned", "canceled" or "exited", answer the request's answer (in
// hex) or "-" when it never came back to the thread. "thread-child" waits until the handler forked
// and its child ended, and answers "<its report, or "none"> <its wait status in hex>".
// "forks-in-handlers F S N" makes waiting short requests of F S without pause, while a timer
// signal (SIGALRM every millisecond, its handler installed without SA_RESTART, so that a wait it
// meets ends) forks a child that ends at once, and a second thread forks children and reaps them
// without pause; until the handler forked N times. Answers "<handler forks> <of them inside a
// call> <requests>".
// "thread-asynchronous" has the next thread's cancellation type asynchronous (as the program set
// it) before its request. "thread-jump-on SIGNAL" installs a handler (SA_RESTART) that jumps
// (siglongjmp) out of the thread's request, back to where the thread made it; the thread then
// makes later calls of the library's (an order lock and a short lock of F"Later" S, each taken and
// given back) and looks, after the jump and after each of them, whether its signal mask and its
// cancellation state and type are what they were before the request; it sends itself SIGUSR2
// (counted by a handler of the program's) and looks whether it was handled; then, once
// "thread-go" lets it again, it makes its request again, waiting, which the test ends.
// "thread-nested-jump-on SIGNAL JUMP F S" installs a handler for SIGNAL (SA_RESTART) that makes a
// waiting short request of F S inside whatever the thread waits in, and a handler for JUMP that
// jumps out of that inner request back into the first handler, which then takes and gives back
// the order lock of F"Later" S and returns (into the thread's own request, still waiting);
// "thread-nested-report" waits for that and answers the two later calls' answers.
// "thread-call-on SIGNAL CMD [F S]" installs a handler for SIGNAL (SA_RESTART) that makes one
// call inside whatever the thread waits in (CMD: release, unlong, unshort, short (not waiting),
// long, order or unorder, of F S) and returns; "thread-call-report" waits for it and answers that
// call's answer.
// "thread-report" waits until it did all that but the request, and answers "jumped <looks that
// found the thread otherwise> <1 when SIGUSR2 was handled, else 0>", as "thread-join" answers it
// after the thread's end. "no-standard-streams" moves the command channel above 2 and closes 0, 1
// and 2, as a program that a supervisor started without them; it answers (on the new channel) the
// number of the descriptor it answers on (in hex). "write-standard" writes a line to its standard
// output and to its standard error, as a program does: it answers how many of the two writes wrote
// (in hex). "daemon FILE" does as "no-standard-streams", then opens FILE (a file of its own, which
// takes 0) as a daemon does; "scribble" starts a thread that writes lines to its standard output
// and error without pause, and "scribble-end" stops it and answers how many it wrote (in hex).
// "pairs F S N" takes and gives back the short lock of F S N times and answers how many of the
// calls failed (in hex).
//
// Forks beside the program's own locks, and children that meet the kernel's refusals:
//   guard | guarded-storm F S N TEXT | no-kcmp | undumpable | storm-here N TEXT F S G T |
//   fork-later FIFO | fork-later-answer | own-at DIR N INO [N INO ...]
// "guard" registers fork handlers of the program's that keep a mutex of its own whole across fork
// (locked in the prepare handler, unlocked in the others), as a program does that holds that
// mutex around its calls into the library; "guarded-storm F S N TEXT" has a new thread make
// requests of F S without pause, each under that mutex, while this thread forks N children one
// after another, each of which looks whether it has a descriptor or a mapping of a file whose
// path holds TEXT, reports and ends: "<children> <children that have one> <rounds of requests>
// <failed calls>" (ProgramParts.h). "no-kcmp" has the kernel refuse kcmp with EPERM from now on
// (a container's filter); "undumpable" makes the process not dumpable (PR_SET_DUMPABLE 0), which
// keeps a process of a user other than root from comparing it with another. "storm-here" is the
// storm of "storm" within this process: this thread churns and leaves on F S ("churn-leave")
// while a new thread forks N children, each of which makes its own requests of G T; it answers
// the storm's answer, the churn's and how many children did not end well, and waits for them.
// "fork-later FIFO" starts a thread that forks once a line comes on the named pipe FIFO (a child
// that ends at once); "fork-later-answer" waits for that thread: 0x0 when its fork returned and
// the child ended with 0. "own-at DIR N INO ..." opens at each number N a file of the folder DIR
// (on a fresh tmpfs) whose inode number is INO: the folder itself where it has that number, else
// a file made there; it answers how many it placed.
//
// A process's bounds, a program's errno, and a program it runs:
//   cycle F S N | errno-short F S WAIT ERRNO | exec-standard FILE
// "cycle F S N" takes the order lock of the monitors F0 S, F1 S, ... and gives each back at once,
// until it took N or a request failed, and answers how many it took (in hex): each monitor's lock
// object keeps its users' file and its pages, but not the semaphore's file. "errno-short" sets
// errno to ERRNO, as a program's last failed call leaves it, and then asks for the short lock as
// "short" does. "exec-standard FILE" runs a shell (fork and exec) that writes to FILE, one line
// each, what its descriptors 0, 1 and 2 lead to ("closed" for one it does not have), and answers
// its wait status (in hex).
#include <oxlock.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <hgsys/LockFolder.h>

#include <hg/testing/FileHooks.h>

#include "HoldersCount.h"
#include "ProgramParts.h"

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

namespace {

OxError Plant(const std::string& first, const std::string& second, const std::string& kind,
              unsigned value) {
    const mode_t mask = umask(0);
    sem_t* sem = sem_open(hgsys::lockSemaphoreName(first, second, kind).c_str(), O_CREAT | O_EXCL,
                          0666, value);
    umask(mask);
    if (sem == SEM_FAILED)
        return 0x80000000u;
    sem_close(sem);
    return 0;
}

// The commands come in on inFd and the answers go out on outFd, a byte at a time through no
// buffer: a child (of fork or clone) reads its own channel from its first command on, and one that
// shares its parent's table of descriptors (clone with CLONE_FILES) serves at numbers of its own.
int inFd = 0;
int outFd = 1;

bool ReadLine(std::string* line) {
    line->clear();
    for (;;) {
        char c;
        const ssize_t n = read(inFd, &c, 1);
        if (n == 1 && c == '\n')
            return true;
        if (n == 1)
            *line += c;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return !line->empty();
    }
}

void WriteLine(const std::string& text) {
    const std::string line = text + "\n";
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = write(outFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::_Exit(1);
        done += static_cast<size_t>(n);
    }
}

std::string Hex(OxError r) {
    char answer[16];
    std::snprintf(answer, sizeof answer, "0x%x", r);
    return answer;
}

volatile sig_atomic_t handled = 0;

void CountSignal(int) {
    handled = handled + 1;
}

// The handler for the signal, with the flags (SA_RESTART or none).
OxError Install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return signal > 0 && sigaction(signal, &action, nullptr) == 0 ? 0 : 0x80000000u;
}

OxError InstallHandler(int signal, bool restart) {
    return Install(signal, CountSignal, restart ? SA_RESTART : 0);
}

void* Serve(void*);
pid_t MakeChild(const std::string& how, const std::string& folder);

// ---- a storm of forks from the side thread while the main thread makes requests and leaves ----

// Set while the main thread churns ("churn-leave"), and once the storm is over.
std::atomic<int> churning{0};
std::atomic<bool> stormOver{false};
// The children of the last storm, and the write end of the pipe they wait on.
std::vector<pid_t> stormChildren;
int stormHold = -1;

// What a child of a storm reports: who it is, whether it had a descriptor or a mapping of a file
// whose path holds the storm's text as it started, and what its own requests answered.
struct StormReport {
    pid_t child;
    bool holds;
    bool lostOwn;
    OxError answers[4];
};

// The program's own files that a child must keep ("own-kinds"): each descriptor and its file.
struct OwnFile {
    int fd;
    dev_t dev;
    ino_t ino;
};
OwnFile ownFiles[8];
int ownCount = 0;

// Opens files of the kinds a child's start could take for the library's by a likeness: an unlinked
// shared memory segment, a file without a name in /dev/shm, an unlinked file in the folder given
// (where the lock folder lies), /dev/shm itself (and a path descriptor of it), the lock folder and
// the system's setting of hard links that the library reads. 0x0, or 0x80000000 when one could
// not be opened.
OxError OpenOwnKinds(const std::string& folder) {
    const std::string segment = "/oxlock-own." + std::to_string(getpid());
    const std::string unlinked = folder + "/oxlock-own." + std::to_string(getpid());
    mkdir((folder + "/QORA").c_str(), 01777);
    const int fds[] = {shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600),
                       open("/dev/shm", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600),
                       open(unlinked.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600),
                       open("/dev/shm", O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                       open("/dev/shm", O_PATH | O_DIRECTORY | O_CLOEXEC),
                       open((folder + "/QORA").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                       open("/proc/sys/fs/protected_hardlinks", O_RDONLY | O_CLOEXEC)};
    shm_unlink(segment.c_str());
    unlink(unlinked.c_str());
    OxError result = 0;
    for (const int fd : fds) {
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0)
            result = 0x80000000u;
        else
            ownFiles[ownCount++] = OwnFile{fd, st.st_dev, st.st_ino};
    }
    return result;
}

// In a child: whether a file of the program's own is closed, or another file now.
bool LostAnOwnFile() {
    for (int i = 0; i < ownCount; ++i) {
        struct stat st {};
        if (fstat(ownFiles[i].fd, &st) != 0 || st.st_dev != ownFiles[i].dev ||
            st.st_ino != ownFiles[i].ino)
            return true;
    }
    return false;
}

// Whether the process waits for good on a lock of the sanitizer's runtime: in a futex call (its
// blocking locks) or a sched_yield (its spin locks: the allocator's stack depot) made by the
// runtime's own code, as /proc shows the call and the address it returns to. A child of fork finds
// such a lock held for good when another thread of its parent held it at the fork (this runtime
// takes none of its locks around fork, as the C library's allocator does), and the child's first
// allocation waits for ever: nothing of the library's. A spinning child is mostly seen running, so
// it is looked at a few times; a child alone in its process never yields in the runtime but there.
bool WaitsOnTheSanitizersLock(pid_t pid) {
    char path[64];
    long number = -1;
    unsigned long argument = 0, stack = 0, at = 0;
    for (int look = 0; look < 50 && number != SYS_futex && number != SYS_sched_yield; ++look) {
        if (look > 0)
            usleep(1000);
        std::snprintf(path, sizeof path, "/proc/%d/syscall", pid);
        FILE* call = std::fopen(path, "re");
        number = -1;
        if (call &&
            std::fscanf(call, "%ld %lx %lx %lx %lx %lx %lx %lx %lx", &number, &argument, &argument,
                        &argument, &argument, &argument, &argument, &stack, &at) != 9)
            number = -1;
        if (call)
            std::fclose(call);
    }
    if (number != SYS_futex && number != SYS_sched_yield)
        return false;
    std::snprintf(path, sizeof path, "/proc/%d/maps", pid);
    FILE* maps = std::fopen(path, "re");
    char line[512];
    bool sanitizers = false;
    while (maps && std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line, "%lx-%lx", &from, &to) == 2 && at >= from && at < to) {
            sanitizers = std::strstr(line, "/libasan") != nullptr;
            break;
        }
    }
    if (maps)
        std::fclose(maps);
    return sanitizers;
}

// The children of the last storm that waited for good on the sanitizer's lock, ended by it.
std::vector<pid_t> stormStuck;

// Forks the number of children, at random instants of the main thread's churn (which it waits
// for); each looks at what it inherited, then makes requests of its own for the monitor F<n> S
// (n: the child's index; it joins, waits for the short lock, gives it back and leaves), reports,
// and lives until "storm-end". Answers "<children made> <children that hold a file whose path
// holds the text> <children whose requests answered other than 0x0, or that never reported>
// <children that waited for good on the sanitizer's lock>" (those are ended at once, and count
// nowhere else).
std::string Storm(long forks, const std::string& text, const std::string& first,
                  const std::string& second) {
    while (churning.load() == 0)
        sched_yield();
    int results[2], hold[2];
    if (pipe2(results, O_CLOEXEC) != 0 || pipe2(hold, O_CLOEXEC) != 0)
        return "0x80000000";
    program_parts::RandomPause pause;
    std::vector<pid_t> unreported;
    for (long i = 0; i < forks; ++i) {
        pause();
        const pid_t child = fork();
        if (child == 0) {
            close(results[0]);
            close(hold[1]);
            const char* app = "Huegate";
            StormReport report{};
            report.child = getpid();
            report.holds = program_parts::HoldsAFileNamed(text.c_str());
            report.lostOwn = LostAnOwnFile();
            // A monitor of its own: the children live at once, and a waiting request is told
            // that the long lock is busy while another holds it as its gate.
            char own[256];
            std::snprintf(own, sizeof own, "%s%ld", first.c_str(), i);
            report.answers[0] = OXLInit();
            report.answers[1] = OXLShortProcLock(app, own, second.c_str(), 1);
            report.answers[2] = OXLShortProcUnlock(app, own, second.c_str());
            report.answers[3] = OXLRelease();
            // Closed once written: the storm reads until every child wrote or ended.
            if (write(results[1], &report, sizeof report) != sizeof report)
                _exit(1);
            close(results[1]);
            char c;
            while (read(hold[0], &c, 1) != 0 && errno == EINTR) {
            }
            _exit(0);
        }
        if (child < 0)
            break;
        stormChildren.push_back(child);
        unreported.push_back(child);
    }
    stormOver.store(true);
    close(results[1]);
    close(hold[0]);
    const long made = static_cast<long>(unreported.size());
    long holding = 0, answered = 0, lost = 0;
    stormStuck.clear();
    // Until every child reported or ended (the pipe's end), looking every second at those that
    // did not report yet.
    for (;;) {
        pollfd ready{results[0], POLLIN, 0};
        if (poll(&ready, 1, 1000) != 1) {
            for (const pid_t child : unreported)
                if (WaitsOnTheSanitizersLock(child) && kill(child, SIGKILL) == 0)
                    stormStuck.push_back(child);
            for (const pid_t child : stormStuck)
                unreported.erase(std::remove(unreported.begin(), unreported.end(), child),
                                 unreported.end());
            continue;
        }
        StormReport report;
        if (read(results[0], &report, sizeof report) != sizeof report)
            break;
        unreported.erase(std::remove(unreported.begin(), unreported.end(), report.child),
                         unreported.end());
        holding += report.holds ? 1 : 0;
        lost += report.lostOwn ? 1 : 0;
        bool all = true;
        for (const OxError r : report.answers)
            all = all && r == 0;
        answered += all ? 1 : 0;
    }
    close(results[0]);
    stormHold = hold[1];
    const long stuck = static_cast<long>(stormStuck.size());
    return std::to_string(made) + " " + std::to_string(holding) + " " +
           std::to_string(made - answered - stuck) + " " + std::to_string(stuck) + " " +
           std::to_string(lost);
}

// Lets the children of the last storm end, and waits for them: how many did not end well (by a
// signal, or with a status other than 0), those that waited on the sanitizer's lock aside.
long EndStorm() {
    if (stormHold >= 0)
        close(stormHold);
    stormHold = -1;
    long ill = 0;
    for (const pid_t child : stormChildren) {
        int status = -1;
        waitpid(child, &status, 0);
        const bool stuck =
            std::find(stormStuck.begin(), stormStuck.end(), child) != stormStuck.end();
        ill += stuck || (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : 1;
    }
    stormChildren.clear();
    return ill;
}

// The main thread's churn until the storm is over: each round joins, takes and gives back every
// kind of lock and leaves (OXLRelease). Answers "<rounds> <calls that failed>".
std::string ChurnAndLeave(const std::string& first, const std::string& second) {
    const char* app = "Huegate";
    const char* f = first.c_str();
    const char* s = second.c_str();
    stormOver.store(false);
    churning.store(1);
    long rounds = 0, failed = 0;
    while (!stormOver.load()) {
        const OxError calls[] = {OXLInit(),
                                 OXLShortProcLock(app, f, s, 0),
                                 OXLShortProcUnlock(app, f, s),
                                 OXLOrderLock(app, f, s),
                                 OXLOrderUnlock(app, f, s),
                                 OXLLongProcLock(app, f, s),
                                 OXLLongProcUnlock(app, f, s),
                                 OXLRelease()};
        for (const OxError r : calls)
            failed += r != 0 ? 1 : 0;
        ++rounds;
    }
    churning.store(0);
    return std::to_string(rounds) + " " + std::to_string(failed);
}

std::string Side(const std::string& line) {
    std::istringstream in(line);
    std::string cmd, first;
    in >> cmd;
    if (cmd == "setgid")
        return Hex(setgid(getgid()) == 0 ? 0 : 0x80000000u);
    if (cmd == "close") {
        int fd = -1;
        in >> fd;
        return Hex(in && close(fd) == 0 ? 0 : 0x80000000u);
    }
    if (cmd == "dup2") {
        int from = -1, to = -1;
        in >> from >> to;
        return Hex(in && dup2(from, to) == to ? 0 : 0x80000000u);
    }
    if (cmd == "handler") {
        int signal = 0, restart = 0;
        in >> signal >> restart;
        return Hex(in ? InstallHandler(signal, restart == 1) : 0x80000000u);
    }
    if (cmd == "fork" && in >> first) {
        // The child is this thread alone: it takes signals again and serves the test's pipes.
        const pid_t child = MakeChild("fork", first);
        if (child == 0) {
            sigset_t none;
            sigemptyset(&none);
            pthread_sigmask(SIG_SETMASK, &none, nullptr);
            Serve(nullptr);
        }
        return Hex(child < 0 ? 0x80000000u : static_cast<OxError>(child));
    }
    if (cmd == "storm") {
        long forks = 0;
        std::string text, second;
        in >> forks >> text >> first >> second;
        return in ? Storm(forks, text, first, second) : "0x80000000";
    }
    if (cmd == "storm-end")
        return Hex(static_cast<OxError>(EndStorm()));
    if (cmd == "sigwait") {
        int signal = 0;
        in >> signal;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        const timespec now{};
        return Hex(in && sigtimedwait(&set, nullptr, &now) == signal ? 1 : 0);
    }
    return Hex(0xffffffffu);
}

// Serves the side channel.
void StartSide() {
    if (fcntl(3, F_GETFD) < 0 || fcntl(4, F_GETFD) < 0)
        std::abort();
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread([] {
        FILE* in = fdopen(3, "r");
        char line[256];
        while (in && std::fgets(line, sizeof line, in)) {
            const std::string answer = Side(line) + "\n";
            if (write(4, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
                break;
        }
    }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::string Churn(const std::string& first, const std::string& second, int wait, long takes,
                  const std::string& file) {
    HoldersCount holders(file);
    if (!holders.usable())
        return "0x80000000";
    long taken = 0, busy = 0, failures = 0, overlaps = 0;
    while (taken < takes && failures < takes) {
        const OxError r =
            OXLShortProcLock("Huegate", first.c_str(), second.c_str(), static_cast<int8_t>(wait));
        if (r == 0) {
            if (!holders.Enter())
                ++overlaps;
            // Held briefly: others ask meanwhile.
            HoldersCount::HoldBriefly();
            holders.Leave();
            if (OXLShortProcUnlock("Huegate", first.c_str(), second.c_str()) != 0)
                ++failures;
            ++taken;
        } else if (r == OXL_ERROR_SHORT_BUSY || r == OXL_ERROR_LONG_BUSY) {
            ++busy;
        } else {
            ++failures;
        }
    }
    return std::to_string(taken) + " " + std::to_string(busy) + " " + std::to_string(failures) +
           " " + std::to_string(overlaps);
}

// A child that serves its commands on the test's named pipes: at 0 and 1, or, for a child that
// shares its parent's table of descriptors, at numbers of its own beside the parent's.
// What the child of "fork" or "clone" had at 0 as it began to serve ("zero-at-start").
char zeroAtStart[PATH_MAX];

void ServeAsChild(const std::string& folder, bool sharedTable) {
    const ssize_t zero = readlink("/proc/self/fd/0", zeroAtStart, sizeof zeroAtStart - 1);
    zeroAtStart[zero > 0 ? zero : 0] = '\0';
    const int in = open((folder + "/in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open((folder + "/out").c_str(), O_WRONLY | O_CLOEXEC);
    if (in < 0 || out < 0)
        std::_Exit(126);
    if (sharedTable) {
        inFd = in;
        outFd = out;
    } else {
        if (dup2(in, 0) != 0 || dup2(out, 1) != 1)
            std::_Exit(126);
        // Either may have been given 0 or 1 itself (the child's start closed a file there).
        if (in > 1)
            close(in);
        if (out > 1)
            close(out);
        inFd = 0;
        outFd = 1;
    }
    WriteLine("ready");
}

// A child by fork, by the raw clone call, or by the raw clone call with CLONE_FILES (which shares
// the parent's table of descriptors): 0 in the child, which serves the test's pipes from now on;
// -1 when none was made.
// "clone-newpid": the raw clone call into a new pid namespace, whose child is the first process
// there (its id 1): answered by its id as the test's /proc shows it (the newest of this thread's
// children there).
pid_t MakeChild(const std::string& how, const std::string& folder) {
    const long flags = how == "clone-files"    ? CLONE_FILES | SIGCHLD
                       : how == "clone-newpid" ? CLONE_NEWPID | SIGCHLD
                                               : SIGCHLD;
    const pid_t child =
        how == "fork" ? fork() : static_cast<pid_t>(syscall(SYS_clone, flags, 0, 0, 0, 0));
    if (child == 0)
        ServeAsChild(folder, how == "clone-files");
    if (child > 0 && how == "clone-newpid") {
        FILE* children = std::fopen("/proc/thread-self/children", "r");
        pid_t seen = -1;
        for (long pid; children && std::fscanf(children, "%ld", &pid) == 1;)
            seen = static_cast<pid_t>(pid);
        if (children)
            std::fclose(children);
        return seen;
    }
    return child;
}

// "apart": the thread that reads commands from now on, with a table of its own; the main
// thread keeps the table it had.
std::atomic<int> apartState{0};

void* ServeApart(void*) {
    if (unshare(CLONE_FILES) != 0)
        std::_Exit(125);
    apartState.store(1);
    while (apartState.load() != 2)
        sched_yield();
    WriteLine("0x0");
    return Serve(nullptr);
}

// Opens the file at every free number from 3 up to 255: how many it opened, or -1.
int OpenAtEveryFreeNumber(const std::string& file, int below = 256) {
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int opened = 1;
    for (int n = 3; n < below; ++n)
        if (fcntl(n, F_GETFD) < 0 && dup3(fd, n, O_CLOEXEC) == n)
            ++opened;
    return opened;
}

[[noreturn]] void KeepApart(const std::string& file) {
    pthread_t reader;
    if (pthread_create(&reader, nullptr, ServeApart, nullptr) != 0)
        std::_Exit(1);
    while (apartState.load() != 1)
        sched_yield();
    if (OpenAtEveryFreeNumber(file) < 0)
        std::_Exit(1);
    apartState.store(2);
    for (;;)
        pause();
}

int SignalOf(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    int signal = 0;
    in >> cmd >> signal;
    return in ? signal : 0;
}

OxError Mask(int how, int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    return pthread_sigmask(how, &set, nullptr) == 0 ? 0 : 0x80000000u;
}

OxError Limit(const std::string& which, long value) {
    const int resource = which == "nofile" ? RLIMIT_NOFILE : which == "nproc" ? RLIMIT_NPROC : -1;
    struct rlimit limit {};
    if (resource < 0 || value < 0 || getrlimit(resource, &limit) != 0)
        return 0x80000000u;
    limit.rlim_cur = static_cast<rlim_t>(value);
    return setrlimit(resource, &limit) == 0 ? 0 : 0x80000000u;
}

// ---- a call's thread ended, a handler's fork, and a program without its standard streams ----
// (the commands are described at the top)

// The lock files' paths hold this (the test's own files do not).
constexpr char kLockFileText[] = "com.qora.lock.";

struct RequestThread {
    pthread_t thread{};
    bool made = false;
    std::string cmd, first, second;
    int wait = 0;
    int go[2] = {-1, -1};
    std::atomic<pid_t> tid{0};
    std::atomic<bool> answered{false};
    OxError answer = 0;
    bool asynchronous = false;
    // Where a handler's jump lands, while the request is under way.
    sigjmp_buf jump;
    volatile sig_atomic_t jumpable = 0;
    std::string report;
    std::atomic<bool> reported{false};
} requestThread;

// What a call may change of its thread: the signal mask and the cancellation state and type.
struct ThreadState {
    sigset_t mask;
    int state, type;
    bool operator==(const ThreadState& other) const {
        for (int signal = 1; signal < NSIG; ++signal)
            if (sigismember(&mask, signal) != sigismember(&other.mask, signal))
                return false;
        return state == other.state && type == other.type;
    }
};

ThreadState StateOfThisThread() {
    ThreadState now{};
    pthread_sigmask(SIG_SETMASK, nullptr, &now.mask);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &now.state);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &now.type);
    pthread_setcanceltype(now.type, nullptr);
    pthread_setcancelstate(now.state, nullptr);
    return now;
}

volatile sig_atomic_t usr2Handled = 0;
void CountUsr2(int) {
    usr2Handled = usr2Handled + 1;
}

// What pthread_join finds: the thread's own end and a handler's pthread_exit.
int returnedMark, exitedMark;

// The handler's child: its process id (in the parent); in the child its report's descriptor and
// the numbers at which it opened its report (its own files).
char childReportPath[4096];
volatile pid_t handlerChild = 0;
volatile int childReport = -1;
constexpr int kChildFiles = 256;
bool childOwns[kChildFiles];

OxError RunRequest(const RequestThread& t) {
    const char* app = "Huegate";
    const char* f = t.first.c_str();
    const char* s = t.second.c_str();
    if (t.cmd == "short")
        return OXLShortProcLock(app, f, s, static_cast<int8_t>(t.wait));
    if (t.cmd == "long")
        return OXLLongProcLock(app, f, s);
    if (t.cmd == "order")
        return OXLOrderLock(app, f, s);
    if (t.cmd == "release")
        return OXLRelease();
    return 0xffffffffu;
}

// A child of the handler's fork that went on with its parent's request: reports and ends.
[[noreturn]] void ReportAsChild(OxError answer) {
    struct stat report {};
    int lost = 0;
    if (childReport < 0 || fstat(childReport, &report) != 0)
        _exit(2);
    for (int n = 0; n < kChildFiles; ++n) {
        struct stat st {};
        if (childOwns[n] &&
            (fstat(n, &st) != 0 || st.st_dev != report.st_dev || st.st_ino != report.st_ino))
            ++lost;
    }
    // A lock on its own files: what another description of them finds held.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int look = open(childReportPath, O_RDONLY | O_CLOEXEC);
    const bool locked =
        look >= 0 && fcntl(look, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
    const std::string line = Hex(answer) + " " +
                             (program_parts::HoldsAFileNamed(kLockFileText) ? "1" : "0") + " " +
                             std::to_string(lost) + " " + (locked ? "1" : "0") + "\n";
    if (write(childReport, line.data(), line.size()) < 0)
        _exit(2);
    _exit(0);
}

// After a handler jumped out of the thread's request: later calls, each looked after, a signal of
// its own, and the request made again (which the test ends).
OxError AfterAJump(RequestThread& t, const ThreadState& before) {
    const char* app = "Huegate";
    const std::string later = t.first + "Later";
    int otherwise = StateOfThisThread() == before ? 0 : 1;
    for (int round = 0; round < 2; ++round) {
        OXLOrderLock(app, later.c_str(), t.second.c_str());
        otherwise += StateOfThisThread() == before ? 0 : 1;
        OXLOrderUnlock(app, later.c_str(), t.second.c_str());
        otherwise += StateOfThisThread() == before ? 0 : 1;
        OXLShortProcLock(app, later.c_str(), t.second.c_str(), 0);
        otherwise += StateOfThisThread() == before ? 0 : 1;
        OXLShortProcUnlock(app, later.c_str(), t.second.c_str());
        otherwise += StateOfThisThread() == before ? 0 : 1;
    }
    const sig_atomic_t handled = usr2Handled;
    pthread_kill(pthread_self(), SIGUSR2);
    t.report = "jumped " + std::to_string(otherwise) + " " + (usr2Handled != handled ? "1" : "0");
    t.reported.store(true);
    char c;
    while (read(t.go[0], &c, 1) < 0 && errno == EINTR) {
    }
    return RunRequest(t);
}

void JumpBack(int) {
    if (requestThread.jumpable)
        siglongjmp(requestThread.jump, 1);
}

// "thread-nested-jump-on": a handler's request inside the thread's request, which a second
// handler jumps out of, and the call the first handler makes after the jump.
struct NestedRequest {
    std::string first, second;
    sigjmp_buf jump;
    volatile sig_atomic_t jumpable = 0;
    std::atomic<bool> done{false};
    OxError later[2] = {0xffffffffu, 0xffffffffu};
} nested;

void RequestInAHandler(int) {
    const char* app = "Huegate";
    if (sigsetjmp(nested.jump, 1) == 0) {
        nested.jumpable = 1;
        OXLShortProcLock(app, nested.first.c_str(), nested.second.c_str(), 1);
        nested.jumpable = 0;
    } else {
        nested.jumpable = 0;
        const std::string later = nested.first + "Later";
        nested.later[0] = OXLOrderLock(app, later.c_str(), nested.second.c_str());
        nested.later[1] = OXLOrderUnlock(app, later.c_str(), nested.second.c_str());
    }
    nested.done.store(true);
}

// "thread-call-on": one call of the library's from a handler, inside whatever the thread waits in.
struct HandlersCall {
    std::string cmd, first, second;
    std::atomic<bool> done{false};
    OxError answer = 0xffffffffu;
} handlersCall;

void CallInAHandler(int) {
    const char* app = "Huegate";
    const char* f = handlersCall.first.c_str();
    const char* s = handlersCall.second.c_str();
    const std::string& cmd = handlersCall.cmd;
    OxError r = 0xffffffffu;
    if (cmd == "release")
        r = OXLRelease();
    else if (cmd == "unlong")
        r = OXLLongProcUnlock(app, f, s);
    else if (cmd == "unshort")
        r = OXLShortProcUnlock(app, f, s);
    else if (cmd == "short")
        r = OXLShortProcLock(app, f, s, 0);
    else if (cmd == "long")
        r = OXLLongProcLock(app, f, s);
    else if (cmd == "order")
        r = OXLOrderLock(app, f, s);
    else if (cmd == "unorder")
        r = OXLOrderUnlock(app, f, s);
    handlersCall.answer = r;
    handlersCall.done.store(true);
}

void JumpOutOfTheNested(int) {
    if (nested.jumpable)
        siglongjmp(nested.jump, 1);
}

void* RequestOnItsThread(void*) {
    RequestThread& t = requestThread;
    const pid_t process = getpid();
    t.tid.store(static_cast<pid_t>(syscall(SYS_gettid)));
    char c;
    while (read(t.go[0], &c, 1) < 0 && errno == EINTR) {
    }
    if (t.asynchronous)
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    const ThreadState before = StateOfThisThread();
    OxError answer;
    if (sigsetjmp(t.jump, 1) == 0) {
        t.jumpable = 1;
        answer = RunRequest(t);
        t.jumpable = 0;
    } else {
        t.jumpable = 0;
        answer = AfterAJump(t, before);
    }
    if (getpid() != process)
        ReportAsChild(answer);
    t.answer = answer;
    t.answered.store(true);
    pthread_testcancel();
    return &returnedMark;
}

std::string StartRequestThread(std::istringstream& in) {
    RequestThread& t = requestThread;
    if (t.made)
        return "0x80000000";
    t.first.clear();
    t.second.clear();
    t.wait = 0;
    in >> t.cmd;
    if (t.cmd != "release")
        in >> t.first >> t.second;
    if (t.cmd == "short")
        in >> t.wait;
    t.tid.store(0);
    t.answered.store(false);
    t.report.clear();
    t.reported.store(false);
    if (pipe2(t.go, O_CLOEXEC) != 0 ||
        pthread_create(&t.thread, nullptr, RequestOnItsThread, nullptr) != 0)
        return "0x80000000";
    t.made = true;
    while (t.tid.load() == 0)
        sched_yield();
    return Hex(static_cast<OxError>(t.tid.load()));
}

std::string JoinRequestThread() {
    RequestThread& t = requestThread;
    void* end = nullptr;
    if (!t.made || pthread_join(t.thread, &end) != 0)
        return "0x80000000";
    t.made = false;
    for (int& fd : t.go) {
        close(fd);
        fd = -1;
    }
    const char* how = end == PTHREAD_CANCELED ? "canceled"
                      : end == &exitedMark    ? "exited"
                      : end == &returnedMark  ? "returned"
                                              : "unknown";
    t.asynchronous = false;
    if (!t.report.empty())
        return std::string(how) + " " + t.report;
    return std::string(how) + " " + (t.answered.load() ? Hex(t.answer) : "-");
}

void ExitThread(int) {
    pthread_exit(&exitedMark);
}

void ForkOnce(int) {
    const int error = errno;
    if (handlerChild == 0) {
        const pid_t child = fork();
        if (child == 0) {
            handlerChild = -1;
            const int report =
                open(childReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            childReport = report;
            for (int n = 3; report >= 0 && n < kChildFiles; ++n)
                childOwns[n] =
                    n == report || (fcntl(n, F_GETFD) < 0 && dup3(report, n, O_CLOEXEC) == n);
        } else {
            handlerChild = child;
        }
    }
    errno = error;
}

std::string HandlersChild() {
    // The signal reaches the thread's handler when the thread runs next.
    while (handlerChild == 0)
        sched_yield();
    int status = -1;
    if (handlerChild < 0 || waitpid(handlerChild, &status, 0) != handlerChild)
        return "0x80000000";
    handlerChild = 0;
    std::string report;
    if (FILE* in = std::fopen(childReportPath, "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, in))
            report = line;
        std::fclose(in);
    }
    while (!report.empty() && report.back() == '\n')
        report.pop_back();
    return (report.empty() ? "none" : report) + " " + Hex(static_cast<OxError>(status));
}

// "forks-in-handlers": the handler's forks, those that interrupted a call, and whether the main
// thread is inside one.
volatile sig_atomic_t handlerForks = 0, forksInsideACall = 0, insideACall = 0;
long handlerForksWanted = 0;
std::atomic<bool> forkingBeside{false};

void ForkAndGoOn(int) {
    if (handlerForks >= handlerForksWanted)
        return;
    const int error = errno;
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    if (child > 0) {
        handlerForks = handlerForks + 1;
        if (insideACall)
            forksInsideACall = forksInsideACall + 1;
    }
    errno = error;
}

std::string ForksInHandlers(const std::string& first, const std::string& second, long forks) {
    handlerForks = forksInsideACall = 0;
    handlerForksWanted = forks;
    if (forks <= 0 || Install(SIGALRM, ForkAndGoOn, 0) != 0)
        return "0x80000000";
    // The timer's signal is the main thread's: the forking thread blocks it.
    sigset_t alarm, before;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &before);
    forkingBeside.store(true);
    std::thread beside([] {
        while (forkingBeside.load()) {
            const pid_t child = fork();
            if (child == 0)
                _exit(0);
            if (child > 0)
                waitpid(child, nullptr, 0);
        }
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    itimerval every{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    const char* app = "Huegate";
    const char* f = first.c_str();
    const char* s = second.c_str();
    long requests = 0;
    while (handlerForks < forks) {
        insideACall = 1;
        OXLShortProcLock(app, f, s, 1);
        insideACall = 0;
        ++requests;
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    forkingBeside.store(false);
    beside.join();
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return std::to_string(handlerForks) + " " + std::to_string(forksInsideACall) + " " +
           std::to_string(requests);
}

std::string WithoutStandardStreams() {
    const int in = fcntl(inFd, F_DUPFD_CLOEXEC, 10);
    const int out = fcntl(outFd, F_DUPFD_CLOEXEC, 10);
    if (in < 0 || out < 0)
        return "0x80000000";
    for (const int fd : {0, 1, 2})
        close(fd);
    inFd = in;
    outFd = out;
    return Hex(static_cast<OxError>(out));
}

std::string WriteStandard() {
    const char line[] = "a line of the program's own\n";
    int wrote = 0;
    for (const int fd : {1, 2})
        wrote += write(fd, line, sizeof line - 1) > 0 ? 1 : 0;
    return Hex(static_cast<OxError>(wrote));
}

// "scribble": a thread that writes to the standard output and error without pause.
std::thread scribbler;
std::atomic<bool> scribbling{false};
std::atomic<OxError> scribbled{0};

OxError StartScribbling() {
    if (scribbler.joinable())
        return 0x80000000u;
    scribbling.store(true);
    scribbler = std::thread([] {
        const char line[] = "a line of the program's own, on its standard output\n";
        while (scribbling.load())
            for (const int fd : {1, 2})
                if (write(fd, line, sizeof line - 1) > 0)
                    scribbled.fetch_add(1);
    });
    return 0;
}

OxError EndScribbling() {
    if (!scribbler.joinable())
        return 0x80000000u;
    scribbling.store(false);
    scribbler.join();
    return scribbled.exchange(0);
}

// The commands of this block: true when the line was one (*answer its answer).
bool ThreadAndStreamCommand(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string cmd, first, second;
    in >> cmd;
    RequestThread& t = requestThread;
    if (cmd == "thread") {
        *answer = StartRequestThread(in);
    } else if (cmd == "thread-go") {
        *answer = Hex(t.made && write(t.go[1], "g", 1) == 1 ? 0 : 0x80000000u);
    } else if (cmd == "thread-cancel") {
        *answer = Hex(t.made && pthread_cancel(t.thread) == 0 ? 0 : 0x80000000u);
    } else if (cmd == "thread-signal") {
        int signal = 0;
        in >> signal;
        *answer = Hex(t.made && pthread_kill(t.thread, signal) == 0 ? 0 : 0x80000000u);
    } else if (cmd == "thread-exit-on") {
        int signal = 0;
        in >> signal;
        *answer = Hex(Install(signal, ExitThread, 0));
    } else if (cmd == "thread-fork-on") {
        int signal = 0;
        std::string file;
        in >> signal >> file;
        std::snprintf(childReportPath, sizeof childReportPath, "%s", file.c_str());
        handlerChild = 0;
        *answer = Hex(in ? Install(signal, ForkOnce, SA_RESTART) : 0x80000000u);
    } else if (cmd == "thread-join") {
        *answer = JoinRequestThread();
    } else if (cmd == "thread-child") {
        *answer = HandlersChild();
    } else if (cmd == "forks-in-handlers") {
        long forks = 0;
        in >> first >> second >> forks;
        *answer = in ? ForksInHandlers(first, second, forks) : "0x80000000";
    } else if (cmd == "thread-report") {
        while (t.made && !t.reported.load())
            sched_yield();
        *answer = t.made ? t.report : "0x80000000";
    } else if (cmd == "thread-asynchronous") {
        t.asynchronous = true;
        *answer = "0x0";
    } else if (cmd == "thread-nested-jump-on") {
        int inner = 0, jump = 0;
        in >> inner >> jump >> nested.first >> nested.second;
        *answer = Hex(in && Install(inner, RequestInAHandler, SA_RESTART) == 0 &&
                              Install(jump, JumpOutOfTheNested, SA_RESTART) == 0
                          ? 0
                          : 0x80000000u);
    } else if (cmd == "thread-call-on") {
        int signal = 0;
        in >> signal >> handlersCall.cmd;
        if (handlersCall.cmd != "release")
            in >> handlersCall.first >> handlersCall.second;
        handlersCall.done.store(false);
        *answer = Hex(in && Install(signal, CallInAHandler, SA_RESTART) == 0 ? 0 : 0x80000000u);
    } else if (cmd == "thread-call-report") {
        while (!handlersCall.done.load())
            sched_yield();
        *answer = Hex(handlersCall.answer);
    } else if (cmd == "thread-nested-report") {
        while (!nested.done.load())
            sched_yield();
        *answer = Hex(nested.later[0]) + " " + Hex(nested.later[1]);
    } else if (cmd == "thread-jump-on") {
        int signal = 0;
        in >> signal;
        *answer = Hex(in && Install(signal, JumpBack, SA_RESTART) == 0 &&
                              Install(SIGUSR2, CountUsr2, SA_RESTART) == 0
                          ? 0
                          : 0x80000000u);
    } else if (cmd == "no-standard-streams") {
        *answer = WithoutStandardStreams();
    } else if (cmd == "write-standard") {
        *answer = WriteStandard();
    } else if (cmd == "daemon") {
        in >> first;
        *answer = WithoutStandardStreams();
        if (open(first.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600) != 0)
            *answer = "0x80000000";
    } else if (cmd == "scribble") {
        *answer = Hex(StartScribbling());
    } else if (cmd == "scribble-end") {
        *answer = Hex(EndScribbling());
    } else if (cmd == "pairs") {
        long n = 0;
        in >> first >> second >> n;
        OxError failed = 0;
        for (long i = 0; in && i < n; ++i) {
            failed += OXLShortProcLock("Huegate", first.c_str(), second.c_str(), 0) != 0;
            failed += OXLShortProcUnlock("Huegate", first.c_str(), second.c_str()) != 0;
        }
        *answer = Hex(in ? failed : 0x80000000u);
    } else {
        return false;
    }
    return true;
}

// ---- forks beside the program's own locks, and children that meet the kernel's refusals ----

// The library's calls, linked.
const program_parts::LockCalls linked = {&OXLInit,         &OXLRelease,       &OXLOrderLock,
                                         &OXLOrderUnlock,  &OXLShortProcLock, &OXLShortProcUnlock,
                                         &OXLLongProcLock, &OXLLongProcUnlock};

// "storm-here": the storm of "storm" within one process, its forks from a new thread while the
// calling thread churns and leaves. The children end as soon as they reported: one that kept a
// file of the lock's may keep the churn's next wait from its end while it lives.
std::string StormHere(long forks, const std::string& text, const std::string& churnFirst,
                      const std::string& churnSecond, const std::string& first,
                      const std::string& second) {
    std::string storm;
    long ill = 0;
    std::thread forker([&] {
        storm = Storm(forks, text, first, second);
        ill = EndStorm();
    });
    const std::string churn = ChurnAndLeave(churnFirst, churnSecond);
    forker.join();
    return storm + " " + churn + " " + std::to_string(ill);
}

// "fork-later": a thread that forks once a line comes on a named pipe, and what its fork gave.
std::thread forkLater;
std::atomic<OxError> forkLaterAnswer{0xffffffffu};

OxError StartForkLater(const std::string& path) {
    if (forkLater.joinable())
        return 0x80000000u;
    forkLater = std::thread([path] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char c = 0;
        if (fd < 0 || read(fd, &c, 1) != 1) {
            forkLaterAnswer.store(0x80000000u);
            return;
        }
        close(fd);
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        int status = -1;
        forkLaterAnswer.store(child > 0 && waitpid(child, &status, 0) == child &&
                                      WIFEXITED(status) && WEXITSTATUS(status) == 0
                                  ? 0
                                  : 0x80000000u);
    });
    return 0;
}

// "own-at": opens at each number a file of the folder whose inode number is the one given: the
// folder itself where it has that number, else a file made in it, made anew under the next name
// until one has it (a fresh tmpfs numbers its files one after another). How many it placed, or
// 0x80000000 when a number cannot be had.
OxError OwnAt(std::istringstream& in) {
    std::string folder;
    in >> folder;
    std::vector<std::pair<ino_t, int>> wanted;
    int number = 0;
    unsigned long inode = 0;
    while (in >> number >> inode)
        wanted.emplace_back(static_cast<ino_t>(inode), number);
    std::sort(wanted.begin(), wanted.end());
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0)
        return 0x80000000u;
    const ino_t folderInode = st.st_ino;
    int made = 0;
    OxError placed = 0;
    for (const auto& [want, at] : wanted) {
        int fd = -1;
        if (want == folderInode) {
            fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        } else {
            for (;;) {
                const std::string path = folder + "/own" + std::to_string(made++);
                fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0644);
                if (fd < 0 || fstat(fd, &st) != 0)
                    return 0x80000000u;
                if (st.st_ino == want)
                    break;
                close(fd);
                if (st.st_ino > want)
                    return 0x80000000u;
            }
        }
        if (fd < 0 || (fd != at && dup3(fd, at, O_CLOEXEC) != at))
            return 0x80000000u;
        if (fd != at)
            close(fd);
        ++placed;
    }
    return placed;
}

// The commands of this part: true when the line was one, with its answer.
bool ForkCommand(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string cmd, first, second;
    in >> cmd;
    if (cmd == "guard") {
        *answer = Hex(program_parts::GuardForks());
    } else if (cmd == "guarded-storm") {
        long forks = 0;
        std::string text;
        in >> first >> second >> forks >> text;
        *answer =
            in ? program_parts::GuardedStorm(linked, first, second, forks, text) : "0x80000000";
    } else if (cmd == "no-kcmp") {
        *answer = Hex(program_parts::RefuseKcmp());
    } else if (cmd == "undumpable") {
        *answer = Hex(program_parts::BeNotDumpable());
    } else if (cmd == "storm-here") {
        long forks = 0;
        std::string text, churnFirst, churnSecond;
        in >> forks >> text >> churnFirst >> churnSecond >> first >> second;
        *answer =
            in ? StormHere(forks, text, churnFirst, churnSecond, first, second) : "0x80000000";
    } else if (cmd == "fork-later") {
        in >> first;
        *answer = Hex(in ? StartForkLater(first) : 0x80000000u);
    } else if (cmd == "fork-later-answer") {
        if (forkLater.joinable())
            forkLater.join();
        *answer = Hex(forkLaterAnswer.load());
    } else if (cmd == "own-at") {
        *answer = Hex(OwnAt(in));
    } else {
        return false;
    }
    return true;
}

// ---- a process's bounds, a program's errno, and a program it runs ----
// (the commands are described at the top)

// "exec-standard": a program run from this one, which tells where its standard descriptors lead.
OxError RunProgramThatLooks(const std::string& file) {
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c",
              "a=$(readlink /proc/$$/fd/0 || echo closed); b=$(readlink /proc/$$/fd/1 || echo "
              "closed); c=$(readlink /proc/$$/fd/2 || echo closed); printf '%s\\n' \"$a\" \"$b\" "
              "\"$c\" >\"$0\"",
              file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    return child > 0 && waitpid(child, &status, 0) == child ? static_cast<OxError>(status)
                                                            : 0x80000000u;
}

// The commands of this block: true when the line was one (*answer its answer).
bool BoundsAndProgramsCommand(const std::string& line, std::string* answer) {
    std::istringstream in(line);
    std::string cmd, first, second;
    in >> cmd;
    const char* app = "Huegate";
    if (cmd == "cycle") {
        long count = 0, taken = 0;
        in >> first >> second >> count;
        for (; in && taken < count; ++taken) {
            const std::string monitor = first + std::to_string(taken);
            if (OXLOrderLock(app, monitor.c_str(), second.c_str()) != 0)
                break;
            if (OXLOrderUnlock(app, monitor.c_str(), second.c_str()) != 0)
                break;
        }
        *answer = Hex(in ? static_cast<OxError>(taken) : 0x80000000u);
    } else if (cmd == "errno-short") {
        // Read without a stream: the undefined-behaviour sanitizer's look at a stream's type
        // needs a pipe of its own, which a process with no number free cannot have.
        char f[256] = {}, s[256] = {};
        int wait = 0, error = 0;
        if (std::sscanf(line.c_str(), "%*s %255s %255s %d %d", f, s, &wait, &error) != 4) {
            *answer = "0x80000000";
            return true;
        }
        errno = error;
        *answer = Hex(OXLShortProcLock(app, f, s, static_cast<int8_t>(wait)));
    } else if (cmd == "exec-standard") {
        in >> first;
        *answer = Hex(in ? RunProgramThatLooks(first) : 0x80000000u);
    } else {
        return false;
    }
    return true;
}

void* Serve(void*) {
    std::string line;
    while (ReadLine(&line)) {
        if (std::string answer; ForkCommand(line, &answer)) {
            WriteLine(answer);
            continue;
        }
        std::istringstream in(line);
        std::string cmd, first, second;
        in >> cmd >> first >> second;
        OxError r = 0xffffffffu;
        const char* app = "Huegate";
        if (cmd == "init") {
            r = OXLInit();
        } else if (cmd == "release") {
            r = OXLRelease();
        } else if (cmd == "order") {
            r = OXLOrderLock(app, first.c_str(), second.c_str());
        } else if (cmd == "unorder") {
            r = OXLOrderUnlock(app, first.c_str(), second.c_str());
        } else if (cmd == "short") {
            int wait = 0;
            in >> wait;
            r = OXLShortProcLock(app, first.c_str(), second.c_str(), static_cast<int8_t>(wait));
        } else if (cmd == "unshort") {
            r = OXLShortProcUnlock(app, first.c_str(), second.c_str());
        } else if (cmd == "long") {
            r = OXLLongProcLock(app, first.c_str(), second.c_str());
        } else if (cmd == "unlong") {
            r = OXLLongProcUnlock(app, first.c_str(), second.c_str());
        } else if (cmd == "plant") {
            std::string kind;
            unsigned value = 0;
            in >> kind >> value;
            r = in ? Plant(first, second, kind, value) : 0x80000000u;
        } else if (cmd == "move") {
            std::string kind;
            in >> kind;
            const std::string path = hgsys::lockSemaphorePath(first, second, kind);
            r = rename(path.c_str(), (path + ".moved").c_str()) == 0 ? 0 : 0x80000000u;
        } else if (cmd == "handler") {
            int signal = 0, restart = 0;
            std::istringstream numbers(line.substr(cmd.size()));
            numbers >> signal >> restart;
            r = numbers ? InstallHandler(signal, restart == 1) : 0x80000000u;
        } else if (cmd == "handled") {
            r = static_cast<OxError>(handled);
        } else if (cmd == "churn") {
            int wait = 0;
            long takes = 0;
            std::string file;
            in >> wait >> takes >> file;
            WriteLine(in ? Churn(first, second, wait, takes, file) : "0x80000000");
            continue;
        } else if (cmd == "fork" || cmd == "clone" || cmd == "clone-files" ||
                   cmd == "clone-newpid") {
            const pid_t child = MakeChild(cmd, first);
            if (child == 0)
                continue;
            r = child < 0 ? 0x80000000u : static_cast<OxError>(child);
        } else if (cmd == "leader-exit" || cmd == "pthread-exit") {
            WriteLine("0x0");
            pthread_t next;
            if (cmd == "leader-exit" && pthread_create(&next, nullptr, Serve, nullptr) != 0)
                std::_Exit(1);
            return nullptr;
        } else if (cmd == "apart") {
            KeepApart(first);
        } else if (cmd == "fill") {
            long count = 0, taken = 0;
            in >> count;
            while (taken < count &&
                   OXLOrderLock(app, (first + std::to_string(taken)).c_str(), second.c_str()) == 0)
                ++taken;
            r = in ? static_cast<OxError>(taken) : 0x80000000u;
        } else if (cmd == "own-kinds") {
            std::string numbers;
            if (OpenOwnKinds(first) == 0)
                for (int i = 0; i < ownCount; ++i)
                    numbers += (i ? " " : "") + std::to_string(ownFiles[i].fd);
            WriteLine(numbers.empty() ? "0x80000000" : numbers);
            continue;
        } else if (cmd == "own-kinds-kept") {
            r = LostAnOwnFile() ? 0x80000000u : 0;
        } else if (cmd == "own") {
            const int opened =
                OpenAtEveryFreeNumber(first, second.empty() ? 256 : std::atoi(second.c_str()));
            r = opened < 0 ? 0x80000000u : static_cast<OxError>(opened);
        } else if (cmd == "unshare-user") {
            r = unshare(CLONE_NEWUSER) == 0 ? 0 : 0x80000000u | static_cast<OxError>(errno);
        } else if (cmd == "limit") {
            r = Limit(first, std::atol(second.c_str()));
        } else if (cmd == "block" || cmd == "unblock") {
            r = Mask(cmd == "block" ? SIG_BLOCK : SIG_UNBLOCK, SignalOf(line));
        } else if (cmd == "raise") {
            r = kill(getpid(), SignalOf(line)) == 0 ? 0 : 0x80000000u;
        } else if (cmd == "pending") {
            sigset_t pending;
            r = sigpending(&pending) == 0 && sigismember(&pending, SignalOf(line)) == 1 ? 1 : 0;
        } else if (cmd == "no-waitv") {
            r = program_parts::Refuse(SYS_futex_waitv, std::atoi(first.c_str()));
        } else if (cmd == "old-links") {
            hg::testing::RefuseDescriptorLinks(true);
            r = 0;
        } else if (cmd == "churn-leave") {
            WriteLine(ChurnAndLeave(first, second));
            continue;
        } else if (cmd == "zero-at-start") {
            WriteLine(zeroAtStart);
            continue;
        } else if (cmd == "close-inherited") {
            // As a daemon or a sandbox does with what it inherited: all but its channel.
            r = syscall(SYS_close_range, 3u, ~0u, 0u) == 0 ? 0 : 0x80000000u;
        } else if (cmd == "atfork") {
            r = program_parts::LockInEveryChild(first, second, [] {
                return static_cast<program_parts::ShortLockCall>(&OXLShortProcLock);
            });
        } else if (cmd == "atfork-answer") {
            r = program_parts::childLockAnswer.load();
        } else if (cmd == "own-lease") {
            // A lease of the program's own on FILE, whose break signals this thread by SIGURG.
            const int fd = open(first.c_str(), O_RDONLY | O_CLOEXEC);
            struct f_owner_ex owner {};
            owner.type = F_OWNER_TID;
            owner.pid = static_cast<pid_t>(syscall(SYS_gettid));
            r = fd >= 0 && fcntl(fd, F_SETOWN_EX, &owner) == 0 &&
                        fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0
                    ? 0
                    : 0x80000000u;
        } else if (cmd == "no-tmpfile") {
            hg::testing::RefuseNamelessFiles(true);
            r = 0;
        } else if (cmd == "exit") {
            std::exit(0);
        } else if (std::string answer; ThreadAndStreamCommand(line, &answer)) {
            WriteLine(answer);
            continue;
        } else if (std::string answer; BoundsAndProgramsCommand(line, &answer)) {
            WriteLine(answer);
            continue;
        }
        WriteLine(Hex(r));
    }
    std::exit(0);
}

}  // namespace

// The sanitizers read their options from /proc/self/environ and their leak check at the exit
// needs /proc: a probe that has no /proc of its own (a test hid it) leaves that check out rather
// than fail it.
extern "C" const char* __asan_default_options() {
    return access("/proc/self/environ", R_OK) == 0 ? "" : "detect_leaks=0";
}

// The file hooks' own one-time set-ups (each finds the C library's call on its first use), done
// before any other thread runs: a child of a fork made while another thread was inside one would
// wait for its end for ever.
void SetUpFileHooks() {
    for (const int fd :
         {open("/", O_RDONLY | O_CLOEXEC), openat(AT_FDCWD, "/", O_RDONLY | O_CLOEXEC)})
        if (fd >= 0)
            close(fd);
    // Refused (no such descriptor): only the hook's own look-up is wanted.
    const int refused = linkat(-1, "", -1, "", 0);
    (void)refused;
}

int main(int argc, char** argv) {
    SetUpFileHooks();
    if (argc > 1 && std::string(argv[1]) == "side")
        StartSide();
    WriteLine("ready");
    if (Serve(nullptr) == nullptr)
        pthread_exit(nullptr);
    return 0;
}
