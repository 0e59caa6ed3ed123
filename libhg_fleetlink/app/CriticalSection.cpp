/*
 * Backs each CriticalSection with one heap-allocated pthread mutex that it owns from construction
 * to destruction and forwards its calls to.
 */
#include "app/CriticalSection.h"

#include <pthread.h>

namespace hg {
namespace fleetlink {

namespace {

class CriticalSectionImplUnix : public CriticalSectionImpl {
public:
    CriticalSectionImplUnix() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_PRIVATE);
        // A second taking by the holder raises a count instead of deadlocking: after two lock()
        // calls, one unlock() still leaves the mutex held.
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&mutex_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~CriticalSectionImplUnix() override { pthread_mutex_destroy(&mutex_); }

    int lock() override { return pthread_mutex_lock(&mutex_); }
    // EBUSY and real errors alike come back as false.
    bool tryLock() override { return pthread_mutex_trylock(&mutex_) == 0; }
    int unlock() override { return pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace

CriticalSection::CriticalSection() : impl_(new CriticalSectionImplUnix) {}

CriticalSection::~CriticalSection() {
    // The virtual destructor destroys the mutex, which no thread may still hold.
    delete impl_;
}

int CriticalSection::lock() {
    return impl_->lock();
}

bool CriticalSection::tryLock() {
    return impl_->tryLock();
}

int CriticalSection::unlock() {
    return impl_->unlock();
}

}  // namespace fleetlink
}  // namespace hg
