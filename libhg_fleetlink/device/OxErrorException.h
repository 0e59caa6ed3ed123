// The agent's exception for a failed monitor operation: a Poco::Exception whose code is the
// monitor control library's result code.
#pragma once

#include <Poco/Exception.h>

#include <cstdint>
#include <string>

#include <oxerror.h>

namespace hg {
namespace fleetlink {

// Result codes that the agent answers itself: a failure, and an operation this monitor (or
// this kind of monitor) does not have.
constexpr OxError kOxFailed = 0x80000000u;
constexpr OxError kOxNotSupported = 0x80000007u;

// Whether a monitor operation counts as done: not negative as a signed number, or the
// success with a warning 0x80000006.
inline bool IsOxDone(OxError result) {
    return static_cast<int32_t>(result) >= 0 || result == 0x80000006u;
}

class OxErrorException : public Poco::Exception {
public:
    explicit OxErrorException(OxError code);
    OxErrorException(const std::string& message, OxError code);
    OxErrorException(const std::string& message, const std::string& argument, OxError code);
    OxErrorException(const std::string& message, const Poco::Exception& nested, OxError code);
    OxErrorException(const OxErrorException& other);
    OxErrorException& operator=(const OxErrorException& other);
    ~OxErrorException() noexcept override;

    const char* name() const noexcept override;
    const char* className() const noexcept override;
    Poco::Exception* clone() const override;
    void rethrow() const override;

    OxError result() const { return static_cast<OxError>(code()); }
};

// The result check of a monitor call: a result that does not count as done writes the debug
// line "Error at: " with the caller's source line and throws OxErrorException carrying it.
// The operation catches the exception at its end and returns its code.
void CheckOxResult(OxError result, int line);
#define HG_OX_CHECK(call) ::hg::fleetlink::CheckOxResult((call), __LINE__)

// Runs an operation whose monitor calls go through the result check; answers the failed code,
// and 0x80000000 for any other exception, so that no exception leaves a monitor operation.
template <typename Body>
OxError CatchOxError(Body body) {
    try {
        return body();
    } catch (const OxErrorException& e) {
        return e.result();
    } catch (...) {
        return kOxFailed;
    }
}

}  // namespace fleetlink
}  // namespace hg
