#include "api/UrlText.h"

#include <Poco/String.h>

#include "api/LogMask.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace {

// What ends a user's password as the rule reads a URL: an "@", its look-alikes U+FF20 (full
// width, as a keyboard of another layout types it) and U+FE6B (small), and its percent code
// "%40", which a reader or a parser may take for it.
constexpr const char* kAtMarks[] = {"@", "\xEF\xBC\xA0", "\xEF\xB9\xAB", "%40"};

struct AtMark {
    std::size_t at = std::string::npos;
    std::size_t length = 0;
};

// The last of them in the text; at is npos where it holds none.
AtMark LastAtMark(const std::string& url) {
    AtMark last;
    for (const char* mark : kAtMarks) {
        const std::size_t found = url.rfind(mark);
        if (found != std::string::npos && (last.at == std::string::npos || found > last.at))
            last = {found, std::char_traits<char>::length(mark)};
    }
    return last;
}

}  // namespace

bool HoldsAtMark(const std::string& url) {
    return LastAtMark(url).at != std::string::npos;
}

std::string ShownUrl(const std::string& url) {
    const AtMark last = LastAtMark(url);
    if (last.at == std::string::npos)
        return BoundForLog(url);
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
    return BoundForLog(scheme + "..." + url.substr(last.at));
}

std::string ShownUrl(const Poco::URI& url) {
    return ShownUrl(url.toString());
}

std::string ShownProxy(const std::string& host, unsigned port) {
    return ShownUrl("http://" + host + ":" + std::to_string(port));
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
