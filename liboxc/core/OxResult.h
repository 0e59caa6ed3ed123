// Result codes inside the monitor control library and the exception that carries one.
#ifndef OXC_CORE_OXRESULT_H
#define OXC_CORE_OXRESULT_H

#include <cstdint>

#include <oxerror.h>

namespace oxc {

constexpr OxError kOk = 0;
constexpr OxError kFailed = 0x80000000u;
constexpr OxError kBadArgument = 0x80000001u;
constexpr OxError kNoBuffer = 0x80000002u;
constexpr OxError kWrongSize = 0x80000003u;
constexpr OxError kNoNewMonitor = 0x80000004u;
constexpr OxError kWarning = 0x80000006u;
constexpr OxError kNotSupported = 0x80000007u;
constexpr OxError kNotImplemented = 0x80000009u;
constexpr OxError kEndOfList = 0x8000000bu;

// Done: not negative, or the warning that the answer belonged to another command.
inline bool done(OxError e) {
    return static_cast<int32_t>(e) >= 0 || e == kWarning;
}
inline bool negative(OxError e) {
    return static_cast<int32_t>(e) < 0;
}

// A failure on its way to the exported function that started the work.
struct OxErrorException {
    OxError code;
};

[[noreturn]] inline void throw_oxerror_r(OxError code) {
    throw OxErrorException{code};
}

}  // namespace oxc

#endif
