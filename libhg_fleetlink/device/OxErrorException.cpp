#include "device/OxErrorException.h"

#include <typeinfo>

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

Poco::Exception* OxErrorException::clone() const {
    return new OxErrorException(*this);
}

void OxErrorException::rethrow() const {
    throw *this;
}

}  // namespace fleetlink
}  // namespace hg
