#include "FaultGuard.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace oxlock {
namespace {

// The page the calling thread touches under a guard, and whether it faulted. Read by the
// signal handler on the faulting thread itself, so a thread-local of the initial-exec model,
// which needs no allocation when it is read there.
struct GuardState {
    void* page;
    volatile sig_atomic_t faulted;
};
__thread GuardState guardState __attribute__((tls_model("initial-exec"))) = {nullptr, 0};

struct sigaction previousAction;
pthread_once_t installOnce = PTHREAD_ONCE_INIT;
// Read once before the handler is installed: the handler calls nothing it need not.
long pageSize = 4096;

void PassOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& before = previousAction;
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction)
            before.sa_sigaction(signal, info, context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    // Nobody handled it: it ends the process as it would have without this handler. A fault
    // cannot be ignored (the instruction would fault for ever), so an ignored SIGBUS does too.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    raise(SIGBUS);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    GuardState& state = guardState;
    const auto address = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
    const auto page = reinterpret_cast<uintptr_t>(state.page);
    if (state.page && address >= page && address < page + static_cast<uintptr_t>(pageSize)) {
        // An empty private page where the file's was: the access completes on it, the file is
        // not touched, and the caller learns of the cut.
        if (mmap(state.page, static_cast<size_t>(pageSize), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            state.faulted = 1;
            return;
        }
    }
    PassOn(signal, info, context);
}

void Install() {
    pageSize = sysconf(_SC_PAGESIZE);
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
}

}  // namespace

bool GuardedAccess(void* page, void (*body)(void* context), void* context) {
    pthread_once(&installOnce, &Install);
    GuardState& state = guardState;
    void* const outer = state.page;
    state.page = page;
    state.faulted = 0;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    body(context);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    const bool whole = state.faulted == 0;
    state.page = outer;
    state.faulted = 0;
    return whole;
}

}  // namespace oxlock
