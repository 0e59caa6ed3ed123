#include "api/UrlText.h"

#include <Poco/Exception.h>

#include <cctype>

#include "api/LogMask.h"

namespace hg {
namespace fleetlink {
namespace api {

namespace {

// The position after the scheme that starts the URL's text and its colon; npos when it starts
// with none.
std::size_t SchemeEnd(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return std::string::npos;
    std::size_t i = 1;
    while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.'))
        ++i;
    return i < url.size() && url[i] == ':' ? i + 1 : std::string::npos;
}

// The URL's text as the log shows it: its scheme (with the "//" after it) as written, then only
// what follows the last "@" of the text. Whatever stands between the two may be a user name and
// a password, whatever characters the password holds and whatever a parser made of them (a
// port, a path, a fragment), so none of it is shown. Control characters are escaped.
std::string MaskedUrlText(const std::string& text) {
    std::size_t from = UrlAuthorityStart(text);
    if (from == std::string::npos)
        from = SchemeEnd(text);
    if (from == std::string::npos)
        from = 0;
    const std::size_t at = text.rfind('@');
    std::string shown = text.substr(0, from);
    shown += at != std::string::npos && at >= from ? text.substr(at + 1) : text.substr(from);
    return EscapeForLog(shown);
}

}  // namespace

std::size_t UrlAuthorityStart(const std::string& url) {
    const std::size_t end = SchemeEnd(url);
    return end != std::string::npos && url.compare(end, 2, "//") == 0 ? end + 2 : std::string::npos;
}

std::string ShownUrl(const Poco::URI& url) {
    Poco::URI shown(url);
    shown.setUserInfo("");
    return MaskedUrlText(shown.toString());
}

std::string ShownUrl(const std::string& url) {
    try {
        // The parser's form (the scheme and host in lower case), masked the same way.
        const Poco::URI parsed(url);
        if (!parsed.getHost().empty() && UrlAuthorityStart(url) != std::string::npos)
            return ShownUrl(parsed);
    } catch (const Poco::SyntaxException&) {
        // Masked as text.
    }
    return MaskedUrlText(url);
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
