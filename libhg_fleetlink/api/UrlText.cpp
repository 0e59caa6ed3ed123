#include "api/UrlText.h"

#include <arpa/inet.h>

#include <Poco/String.h>

#include <cstring>
#include <string_view>

#include <hgsys/Numbers.h>

#include "api/LogMask.h"

namespace hg {
namespace fleetlink {
namespace api {
namespace {

bool IsAsciiLetterOrDigit(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsPlainName(std::string_view name) {
    if (name.empty())
        return false;
    for (const char c : name) {
        if (!IsAsciiLetterOrDigit(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            return false;
    }
    return true;
}

// An IPv6 address as the system's own parser reads one: nothing else passes.
bool IsAddress6(std::string_view text) {
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN)
        return false;
    const std::string address(text);
    in6_addr parsed{};
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// A port the URL can hold: a number of one to five digits, at most 65535 ("", "65536" and
// "000080" are none).
bool IsPort(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

// A plain host, a name or an address in brackets, then ":" and a port, or nothing: "host:" and
// "[::1]x" are none.
bool IsPlainHostAndPort(std::string_view text) {
    std::string_view port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos || !IsAddress6(text.substr(1, close - 1)))
            return false;
        const std::string_view after = text.substr(close + 1);
        if (after.empty())
            return true;
        if (after[0] != ':')
            return false;
        port = after.substr(1);
    } else {
        const std::size_t colon = text.find(':');
        if (!IsPlainName(text.substr(0, colon)))
            return false;
        if (colon == std::string_view::npos)
            return true;
        port = text.substr(colon + 1);
    }
    return IsPort(port);
}

// The characters a path, query or fragment may show as they are: none of them is read as the
// end of a password by anyone.
bool IsPlainRestCharacter(unsigned char c) {
    return IsAsciiLetterOrDigit(c) || (c != '\0' && std::strchr("-._~!$&'()*+,;=:/?#", c));
}

// The rest of a URL of plain characters alone, and of percent codes of them or of a blank: one
// decoding makes no mark of such a code, nor does any decoding after it.
bool IsPlainRest(std::string_view rest) {
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            if (!IsPlainRestCharacter(static_cast<unsigned char>(rest[i])))
                return false;
            continue;
        }
        if (i + 2 >= rest.size())
            return false;
        const int high = hgsys::HexDigitValue(rest[i + 1]);
        const int low = hgsys::HexDigitValue(rest[i + 2]);
        if (high < 0 || low < 0)
            return false;
        const auto decoded = static_cast<unsigned char>(high * 16 + low);
        if (decoded != ' ' && !IsPlainRestCharacter(decoded))
            return false;
        i += 2;
    }
    return true;
}

// The text's parts as the rule reads them.
struct UrlParts {
    bool hasAuthority = false;  // "scheme://" begins the text
    bool hasUser = false;       // the authority holds an "@"
    std::string_view hostAndPort;
    std::string_view rest;  // after the authority; without one, the whole text
    // An "@" after the authority: a password's "/", "?" or "#" may have ended the authority
    // early, so that what stands before it is a user name and a piece of the password.
    bool atAfterAuthority = false;
};

UrlParts PartsOf(std::string_view url) {
    UrlParts parts;
    parts.rest = url;
    std::size_t scheme = 0;
    while (scheme < url.size() && (IsAsciiLetterOrDigit(static_cast<unsigned char>(url[scheme])) ||
                                   url[scheme] == '+' || url[scheme] == '-' || url[scheme] == '.'))
        ++scheme;
    if (scheme == 0 || url.compare(scheme, 3, "://") != 0)
        return parts;
    parts.hasAuthority = true;
    const std::size_t begin = scheme + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", begin), url.size());
    const std::string_view authority = url.substr(begin, end - begin);
    const std::size_t at = authority.rfind('@');
    parts.hasUser = at != std::string_view::npos;
    parts.hostAndPort = parts.hasUser ? authority.substr(at + 1) : authority;
    parts.rest = url.substr(end);
    parts.atAfterAuthority = parts.rest.find('@') != std::string_view::npos;
    return parts;
}

bool WholeIsPlain(const UrlParts& parts) {
    return !parts.hasUser && IsPlainRest(parts.rest) &&
           (!parts.hasAuthority || IsPlainHostAndPort(parts.hostAndPort));
}

// "https://" or "http://" where the text begins so, in any case; else "": text before "://" may
// as well be a user name.
std::string WebScheme(const std::string& url) {
    for (const char* web : {"https://", "http://"}) {
        if (Poco::icompare(url.substr(0, std::strlen(web)), web) == 0)
            return web;
    }
    return std::string();
}

}  // namespace

bool ShownWhole(const std::string& url) {
    return WholeIsPlain(PartsOf(url));
}

bool HasPlainHost(const std::string& url) {
    const UrlParts parts = PartsOf(url);
    return parts.hasAuthority && IsPlainHostAndPort(parts.hostAndPort);
}

bool IsPlainHost(const std::string& host) {
    return IsPlainName(host) || IsAddress6(host);
}

std::string ShownUrl(const std::string& url) {
    const UrlParts parts = PartsOf(url);
    std::string shown = WebScheme(url);
    // The scheme in lower case, as it is shown wherever the URL is not whole.
    if (WholeIsPlain(parts))
        return BoundForLog(shown + url.substr(shown.size()));
    // The server it names, whenever that is plain: user information and a rest that is not
    // plain are each "...", the mark that begins the rest ("/", "?" or "#") kept.
    if (!shown.empty() && !parts.atAfterAuthority && IsPlainHostAndPort(parts.hostAndPort)) {
        if (parts.hasUser)
            shown += "...@";
        shown += parts.hostAndPort;
        if (IsPlainRest(parts.rest)) {
            shown += parts.rest;
        } else {
            shown += parts.rest[0];
            shown += "...";
        }
    } else if (parts.hasAuthority && parts.hasUser && IsPlainHostAndPort(parts.hostAndPort) &&
               IsPlainRest(parts.rest)) {
        shown += "...@";
        shown += parts.hostAndPort;
        shown += parts.rest;
    } else {
        shown += "...";
    }
    return BoundForLog(shown);
}

std::string ShownUrl(const Poco::URI& url) {
    return ShownUrl(url.toString());
}

std::string ShownProxy(const std::string& host, unsigned port) {
    const std::string named = IsAddress6(host) ? "[" + host + "]" : host;
    return ShownUrl("http://" + named + ":" + std::to_string(port));
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
