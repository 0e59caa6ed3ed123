// What the process-wide monitor and screen managers share: holding their recursive lock for a
// scope, and the guard of the C functions that they export.
#pragma once

#include <exception>

#include "app/CriticalSection.h"
#include "app/Logger.h"

namespace hg {
namespace fleetlink {

class Locked {
public:
    explicit Locked(CriticalSection& lock) : lock_(lock) { lock_.lock(); }
    ~Locked() { lock_.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CriticalSection& lock_;
};

// Runs the body of an exported function: nothing may be thrown across the library's boundary,
// so an error is logged with the manager's tag (such as "<MonitorManager>") and the function
// answers `failed`.
template <typename Body>
auto GuardedExport(const char* tag, const char* what, Body body, decltype(body()) failed) {
    try {
        return body();
    } catch (const std::exception& e) {
        GetLogStream().error() << tag << " " << what << ": " << e.what() << std::endl;
    } catch (...) {
        GetLogStream().error() << tag << " " << what << " failed." << std::endl;
    }
    return failed;
}

}  // namespace fleetlink
}  // namespace hg
