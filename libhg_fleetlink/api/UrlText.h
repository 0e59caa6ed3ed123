// URLs as the log shows them: never a piece of a user name or password.
#pragma once

#include <Poco/URI.h>

#include <cstddef>
#include <string>

namespace hg {
namespace fleetlink {
namespace api {

// Where the authority (user information, host and port) of the URL's text begins: after its
// scheme and the "//" that must follow it; npos when the text has no scheme followed by "//"
// ("https:u:pw@host" has none).
std::size_t UrlAuthorityStart(const std::string& url);

// The URL as the log shows it: its scheme, then only what follows the last "@" of its text, so
// that no piece of a user name or password ever reaches a line, whatever characters it holds
// ('#', '?', '/', '@', ':', '%', blanks) and whatever the parser made of them (a port, a path, a
// fragment). Control characters are escaped.
std::string ShownUrl(const Poco::URI& url);
// The same for a URL's text, whether it parses or not.
std::string ShownUrl(const std::string& url);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
