/*
 * Carries a failed monitor call's result code through Poco's exception handling. The code is
 * stored as Poco's int, so 0x80000007 is held as a negative number until result() casts it back.
 */
#include "device/OxErrorException.h"

#include <Poco/Format.h>

#include <typeinfo>

#include "app/Logger.h"

namespace hg {
namespace fleetlink {

OxErrorException::OxErrorException(OxError code) : Poco::Exception(static_cast<int>(code)) {}

OxErrorException::OxErrorException(const std::string& message, OxError code)
    : Poco::Exception(message, static_cast<int>(code)) {}

OxErrorException::OxErrorException(const std::string& message, const std::string& argument,
                                   OxError code)
    : Poco::Exception(message, argument, static_cast<int>(code)) {}

OxErrorException::OxErrorException(const std::string& message, const Poco::Exception& nested,
                                   OxError code)
    : Poco::Exception(message, nested, static_cast<int>(code)) {}

OxErrorException::OxErrorException(const OxErrorException& other) = default;

OxErrorException& OxErrorException::operator=(const OxErrorException& other) {
    Poco::Exception::operator=(other);
    return *this;
}

OxErrorException::~OxErrorException() noexcept = default;

const char* OxErrorException::name() const noexcept {
    return "Monitor Exception";
}

const char* OxErrorException::className() const noexcept {
    return typeid(*this).name();
}

// A new heap object that the caller owns; it keeps this type, so a later rethrow() still carries
// the result code.
Poco::Exception* OxErrorException::clone() const {
    return new OxErrorException(*this);
}

// Thrown from here the object keeps its own type, so CatchOxError's first handler matches it even
// when rethrown through a Poco::Exception pointer.
void OxErrorException::rethrow() const {
    throw *this;
}

void CheckOxResult(OxError result, int line) {
    if (IsOxDone(result))
        return;
    GetLogStream().debug() << "Error at: " << line << std::endl;
    // Both the text and the exception carry the code.
    throw OxErrorException(Poco::format("Error: %?i.", result), result);
}

}  // namespace fleetlink
}  // namespace hg
