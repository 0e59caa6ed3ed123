// The agent's exception for a failed monitor operation: a Poco::Exception whose code is the
// monitor control library's result code.
#pragma once

#include <Poco/Exception.h>

#include <cstdint>
#include <string>

#include <oxerror.h>

namespace hg {
namespace fleetlink {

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

}  // namespace fleetlink
}  // namespace hg
