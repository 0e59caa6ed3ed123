// A recursive, process-private mutex: the thread that holds it may take it again and releases
// it once per taking.
#pragma once

namespace hg {
namespace fleetlink {

class CriticalSectionImpl {
public:
    virtual ~CriticalSectionImpl() = default;
    virtual int lock() = 0;
    virtual bool tryLock() = 0;
    virtual int unlock() = 0;
};

class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    // Blocks until the mutex is held; 0 or the platform's error code.
    int lock();
    // Takes the mutex without waiting; true when the caller now holds it.
    bool tryLock();
    // Releases one level of holding; 0 or the platform's error code.
    int unlock();

private:
    CriticalSectionImpl* impl_;
};

}  // namespace fleetlink
}  // namespace hg
