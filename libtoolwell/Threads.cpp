// Recursive mutexes and threads of the toolkit.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "toolwell.h"

namespace {

// The pause between two polls, 10 ms. The timed lock adds the same 10 to its own millisecond
// count, so the two must change together.
constexpr useconds_t PollMicroseconds = 10 * 1000;
// With the pause above, detaching waits about 5 seconds at most for the thread to start.
constexpr int DetachPolls = 500;

// The object behind a ToolwellThread handle. Joining frees it, and so does detaching once the
// thread has started, so the handle must not be used after either succeeds.
struct ThreadRecord {
    pthread_t id{};
    ToolwellThreadFunction function = nullptr;
    void* argument = nullptr;
    std::atomic<bool> started{false};  // set by the thread just before it calls the function
};

void* threadMain(void* data) {
    auto* record = static_cast<ThreadRecord*>(data);
    // Both fields are copied before the flag is set, because a detaching caller may delete the
    // record while the function is still running.
    const ToolwellThreadFunction function = record->function;
    void* const argument = record->argument;
    record->started.store(true);  // the record may be freed from here on
    function(argument);
    return nullptr;
}

pthread_mutex_t* asMutex(ToolwellMutex mutex) {
    return static_cast<pthread_mutex_t*>(mutex);
}

}  // namespace

extern "C" {

// The mutex is recursive: its owner may lock it again and must unlock it as many times.
ToolwellMutex toolwell_mutex_create(void) {
    auto* mutex = static_cast<pthread_mutex_t*>(malloc(sizeof(pthread_mutex_t)));
    if (!mutex)
        return nullptr;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (rc != 0) {
        free(mutex);
        return nullptr;
    }
    return mutex;
}

// The mutex must be unlocked and no longer in use, since POSIX leaves destroying a locked mutex
// undefined.
void toolwell_mutex_release(ToolwellMutex mutex) {
    if (!mutex)
        return;
    pthread_mutex_destroy(asMutex(mutex));
    free(mutex);
}

uint32_t toolwell_mutex_lock(ToolwellMutex mutex) {
    return mutex && pthread_mutex_lock(asMutex(mutex)) == 0 ? TOOLWELL_OK : TOOLWELL_FAILED;
}

uint32_t toolwell_mutex_try_lock(ToolwellMutex mutex) {
    return mutex && pthread_mutex_trylock(asMutex(mutex)) == 0 ? TOOLWELL_OK : TOOLWELL_FAILED;
}

// Polls instead of blocking. A limit of 25 tries at about 0, 10 and 20 ms and stops when the count
// reaches 30; a limit of 0 still tries once.
uint32_t toolwell_mutex_try_lock_for(ToolwellMutex mutex, uint32_t milliseconds) {
    if (!mutex)
        return TOOLWELL_FAILED;
    // 64 bits keep the sum from wrapping when the limit is close to the 32-bit maximum.
    uint64_t slept = 0;
    bool taken = false;
    do {
        taken = pthread_mutex_trylock(asMutex(mutex)) == 0;
        usleep(PollMicroseconds);
        slept += 10;
    } while (!taken && slept < milliseconds);
    return taken ? TOOLWELL_OK : TOOLWELL_FAILED;
}

uint32_t toolwell_mutex_unlock(ToolwellMutex mutex) {
    return mutex && pthread_mutex_unlock(asMutex(mutex)) == 0 ? TOOLWELL_OK : TOOLWELL_FAILED;
}

ToolwellThread toolwell_thread_create(ToolwellThreadFunction function, void* argument) {
    if (!function)
        return nullptr;
    auto* record = new (std::nothrow) ThreadRecord;
    if (!record)
        return nullptr;
    // The new thread may read these fields at once, so they are filled before it is created.
    record->function = function;
    record->argument = argument;
    if (pthread_create(&record->id, nullptr, threadMain, record) != 0) {
        delete record;
        return nullptr;
    }
    return record;
}

uint32_t toolwell_thread_detach(ToolwellThread thread) {
    if (!thread)
        return TOOLWELL_FAILED;
    auto* record = static_cast<ThreadRecord*>(thread);
    if (pthread_detach(record->id) != 0)
        return TOOLWELL_FAILED;
    // The thread reads its record until it has started; only then may it go.
    for (int poll = 0; poll < DetachPolls; ++poll) {
        if (record->started.load()) {
            usleep(PollMicroseconds);
            delete record;
            break;
        }
        usleep(PollMicroseconds);
    }
    return TOOLWELL_OK;
}

uint32_t toolwell_thread_join(ToolwellThread thread) {
    if (!thread)
        return TOOLWELL_FAILED;
    auto* record = static_cast<ThreadRecord*>(thread);
    const int rc = pthread_join(record->id, nullptr);
    // After a successful join the thread has ended, so nothing reads the record any more.
    delete record;
    return rc == 0 ? TOOLWELL_OK : TOOLWELL_FAILED;
}

pthread_t toolwell_thread_get_id(ToolwellThread thread) {
    // POSIX reserves no invalid thread id, so callers should test the handle, not the id returned
    // for null.
    return thread ? static_cast<ThreadRecord*>(thread)->id : pthread_t{};
}

pthread_t toolwell_thread_get_current_thread_id(void) {
    return pthread_self();
}

}  // extern "C"
