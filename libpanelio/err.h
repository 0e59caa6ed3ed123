// Result records of the transport's inner layers and the HID command log.
#ifndef PANELIO_ERR_H
#define PANELIO_ERR_H

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>

#include "libpanelio.h"
#include "logloom/Logger.h"

namespace panelio {

// Codes of the inner layers (the exported functions collapse most of them).
constexpr OxError kOk = 0;
constexpr OxError kFailed = static_cast<OxError>(0x80000000u);
constexpr OxError kIncomplete = static_cast<OxError>(0x80000001u);
constexpr OxError kNoBuffer = static_cast<OxError>(0x80000005u);
constexpr OxError kNoChange = static_cast<OxError>(0x8000000Au);
constexpr OxError kNoDevice = static_cast<OxError>(0x8000000Bu);
constexpr OxError kCannotOpen = static_cast<OxError>(0x8000000Cu);
constexpr OxError kCannotClaim = static_cast<OxError>(0x8000000Du);
constexpr OxError kBadIndex = static_cast<OxError>(0x80000013u);
constexpr OxError kNoObject = static_cast<OxError>(0x80000014u);
constexpr OxError kNoDescriptor = static_cast<OxError>(0x80000016u);
constexpr OxError kNotHidDescriptor = static_cast<OxError>(0x80000017u);
constexpr OxError kNotInTable = static_cast<OxError>(0x80000018u);
constexpr OxError kTransferFailed = static_cast<OxError>(0x80000019u);

// Ids of the functions that set a CERR.
enum FunctionId : int32_t {
    kGetDeviceNum = 0,
    kInit = 1,
    kFind = 2,
    kRelease = 3,
    kRetrieve = 4,
    kMakeHandle = 5,
    kParse = 6,
    kParseReport = 7,
    kOpenDevice = 8,
    kCloseDevice = 9,
    kHidGetDetail = 10,
    kHidSetFeature = 11,
    kHidGetFeature = 12,
    kCheckSupport = 13,
    kGetVendorProduct = 14,
    kGetDevicePath = 15,
    kMonitorGetDetail = 16,
    kMonitorSetFeature = 17,
    kMonitorGetFeature = 18,
};

// Result of an inner function: the code and the id of the innermost function that set it.
class CERR {
public:
    explicit CERR(int32_t function) : function_(function) {}
    virtual ~CERR() = default;

    OxError code() const { return code_; }
    int32_t function() const { return function_; }
    bool ok() const { return code_ == kOk; }
    bool failed() const { return OxErrorIsNegative(code_); }
    CERR& set(OxError code) {
        code_ = code;
        return *this;
    }
    // Takes over a callee's failure unchanged.
    CERR& from(const CERR& callee) {
        code_ = callee.code_;
        function_ = callee.function_;
        return *this;
    }

private:
    OxError code_ = kIncomplete;
    int32_t function_;
};

std::ostream& operator<<(std::ostream& out, const CERR& err);

// The time-stamp form of the command log: local time with milliseconds and zone offset.
std::string formatTimeStamp(const std::tm* local, const std::tm* utc, int milliseconds);
std::string timeStamp();

// The transport's logger ("libpanelio"); one per process.
class Logger : public logloom::Logger {
public:
    static Logger& instance();

    // One line per feature transfer; data are the report bytes after the report id. PINs
    // in the tunnel usages are masked.
    void logCmd(const void* device, const char* function, const std::string& stamp, uint16_t page,
                uint16_t usage, const uint8_t* data, size_t length, const CERR& result) const;
    // One line per device a search lists.
    void logFind(uint16_t vendor, uint16_t product, uint16_t version) const;

    // The text of a command line (exposed for its tests).
    static std::string commandLine(const void* device, const char* function,
                                   const std::string& stamp, uint16_t page, uint16_t usage,
                                   const uint8_t* data, size_t length, const CERR& result);

private:
    Logger() : logloom::Logger("libpanelio") {}
};

}  // namespace panelio

#endif  // PANELIO_ERR_H
