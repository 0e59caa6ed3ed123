#include "api/UrlText.h"

#include <Poco/String.h>

#include <algorithm>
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

bool IsWebScheme(const std::string& scheme) {
    return Poco::icompare(scheme, "https") == 0 || Poco::icompare(scheme, "http") == 0;
}

// The URL's text as the log shows it. Whatever stands between its scheme and the last "@" may
// be a user name and a password, whatever characters the password holds and whatever a parser
// made of them (a port, a path, a fragment), so none of it is shown, with one exception: the
// host. The host is the authority (what follows the "//" up to the first "/", "?" or "#"),
// shown after its own last "@". An "@" further on (in the path, query or fragment) leaves two
// readings: a path that holds an "@", or a user name or password that holds a "/", "?" or
// "#". Of the text as written (asWritten), the authority is then shown when it can be nothing
// but a host name (no ":" nor "@" in it), and the rest as it stands while no ":" of a password
// could stand before that "@". A ":" of any kind in the authority may be the one between a
// user name and its password: "host:port" may be "user:password", and an IPv6 address in
// brackets may be a user name that begins with "[" and a password that completes the address
// ("[" and ":1]" make "[::1]"). A parser's form may have dropped the "@" that told a password
// before the host ("a@@b" has no user information for the parser), so of that form neither is
// shown. Whatever is not shown is "...". Without "//" there is no authority; the text before
// the first ":" is shown as the scheme only when it is https or http, as it may otherwise be a
// user name ("user:password@host/path"). The scheme and host are shown in lower case, as the
// parser reads them; control characters are escaped.
std::string MaskedUrlText(const std::string& text, bool asWritten) {
    const std::size_t at = text.rfind('@');
    const std::size_t authority = UrlAuthorityStart(text);
    if (authority == std::string::npos) {
        const std::size_t scheme = SchemeEnd(text);
        if (at == std::string::npos)
            return EscapeForLog(text);
        const bool shown = scheme != std::string::npos && IsWebScheme(text.substr(0, scheme - 1));
        return EscapeForLog((shown ? Poco::toLower(text.substr(0, scheme)) : std::string("...@")) +
                            text.substr(at + 1));
    }
    const std::string scheme = Poco::toLower(text.substr(0, authority));
    const std::size_t end = std::min(text.find_first_of("/?#", authority), text.size());
    if (at == std::string::npos || at < end) {
        const std::size_t host = at == std::string::npos ? authority : at + 1;
        return EscapeForLog(scheme + Poco::toLower(text.substr(host, end - host)) +
                            text.substr(end));
    }
    const std::string host = text.substr(authority, end - authority);
    if (!asWritten || host.empty() || host.find_first_of("@:") != std::string::npos)
        return EscapeForLog(scheme + "...@" + text.substr(at + 1));
    if (text.find(':', end) > at)
        return EscapeForLog(scheme + Poco::toLower(host) + text.substr(end));
    return EscapeForLog(scheme + Poco::toLower(host) + text[end] + "...@" + text.substr(at + 1));
}

}  // namespace

std::size_t UrlAuthorityStart(const std::string& url) {
    const std::size_t end = SchemeEnd(url);
    return end != std::string::npos && url.compare(end, 2, "//") == 0 ? end + 2 : std::string::npos;
}

bool UrlSchemeShown(const std::string& url) {
    const std::size_t scheme = SchemeEnd(url);
    return scheme != std::string::npos &&
           (UrlAuthorityStart(url) != std::string::npos || url.find('@') == std::string::npos ||
            IsWebScheme(url.substr(0, scheme - 1)));
}

std::string ShownUrl(const Poco::URI& url) {
    // With its user information, which may show that the host follows a piece of a password.
    const std::string text = url.toString();
    // Without a scheme the parser's form is the path alone, which may begin with what reads as
    // one but was written after a ":" (":password://x@host/"): nothing before its last "@" is
    // shown.
    if (url.getScheme().empty()) {
        const std::size_t at = text.rfind('@');
        return EscapeForLog(at == std::string::npos ? text : "...@" + text.substr(at + 1));
    }
    return MaskedUrlText(text, false);
}

std::string ShownUrl(const std::string& url) {
    return MaskedUrlText(url, true);
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
