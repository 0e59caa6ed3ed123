#include "api/UrlText.h"

#include <Poco/String.h>

#include "api/LogMask.h"

namespace hg {
namespace fleetlink {
namespace api {

std::string ShownUrl(const std::string& url) {
    const std::size_t at = url.rfind('@');
    if (at == std::string::npos)
        return EscapeForLog(url);
    // Only a scheme that the agent reaches its server with is named: any other text before
    // "://" may as well be a user name ("admin://pa/ss@host/").
    std::string scheme;
    for (const char* web : {"https://", "http://"}) {
        const std::string start = url.substr(0, std::char_traits<char>::length(web));
        if (Poco::icompare(start, web) == 0) {
            scheme = web;
            break;
        }
    }
    return EscapeForLog(scheme + "...@" + url.substr(at + 1));
}

std::string ShownUrl(const Poco::URI& url) {
    return ShownUrl(url.toString());
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
