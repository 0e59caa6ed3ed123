#include "api/UrlText.h"

#include <Poco/String.h>

#include <vector>

#include <hgsys/Numbers.h>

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
};

// The last of them in the text; at is npos where it holds none.
AtMark LastAtMark(const std::string& url) {
    AtMark last;
    for (const char* mark : kAtMarks) {
        const std::size_t found = url.rfind(mark);
        if (found != std::string::npos && (last.at == std::string::npos || found > last.at))
            last = {found};
    }
    return last;
}

// The last mark of the text as it reads or after one percent decoding (which a parser or a
// server may apply): "%EF%BC%A0" reads as U+FF20 and "%2540" as "%40" then. Its place is that of
// the mark's first byte in the text as written.
AtMark LastMarkAsRead(const std::string& url) {
    AtMark last = LastAtMark(url);
    std::string decoded;
    std::vector<std::size_t> from;  // each decoded byte's place in the text
    decoded.reserve(url.size());
    from.reserve(url.size());
    for (std::size_t i = 0; i < url.size();) {
        from.push_back(i);
        const int high =
            url[i] == '%' && i + 2 < url.size() ? hgsys::HexDigitValue(url[i + 1]) : -1;
        const int low = high >= 0 ? hgsys::HexDigitValue(url[i + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            decoded += url[i++];
        }
    }
    const AtMark read = LastAtMark(decoded);
    if (read.at != std::string::npos && (last.at == std::string::npos || from[read.at] > last.at))
        last = {from[read.at]};
    return last;
}

}  // namespace

bool HoldsAtMark(const std::string& url) {
    return LastMarkAsRead(url).at != std::string::npos;
}

std::string ShownUrl(const std::string& url) {
    const AtMark last = LastMarkAsRead(url);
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
