#include "api/LogMask.h"

#include <regex>

namespace hg {
namespace fleetlink {
namespace api {

std::string MaskCodes(const std::string& xml) {
    static const std::regex code("<(PCCode|ConnectionCode)(\\s[^>]*)?>[^<]+</\\1\\s*>");
    return std::regex_replace(xml, code, "<$1$2>***</$1>");
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
