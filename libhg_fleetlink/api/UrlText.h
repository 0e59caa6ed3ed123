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

// Whether the log may show the text before the URL's first ":" as its scheme: not when no "//"
// follows it and an "@" stands further on, as it may then be a user name
// ("user:password@host/path"), unless it is https or http.
bool UrlSchemeShown(const std::string& url);

// The URL as the log shows it: its scheme, its host (the authority after its last "@"), then
// its path, query and fragment, so that no piece of a user name or password ever reaches a
// line, whatever characters it holds ('#', '?', '/', '@', ':', '%', blanks) and whatever the
// parser made of them (a port, a path, a fragment). Where an "@" after the authority leaves it
// open whether the text before it is a user name and password or the host and a path, what
// could be either is shown as "..." ("https://...@host/a"); an authority with a ":" before
// such an "@" is always so, a port or an address in brackets alike ("https://[::1]/a@b" may be
// the user "[" with the password ":1]/a"). Control characters are escaped. Of the parsed URL,
// nothing before such an "@" is shown, nor a scheme that the parser did not read as one
// (":password://x@host/" has none).
std::string ShownUrl(const Poco::URI& url);
// The same for a URL's text, whether it parses or not.
std::string ShownUrl(const std::string& url);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
