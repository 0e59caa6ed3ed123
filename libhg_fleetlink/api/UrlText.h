// URLs as the log shows them: never a piece of a user name or password.
#pragma once

#include <Poco/URI.h>

#include <string>

namespace hg {
namespace fleetlink {
namespace api {

// The URL's text as the log shows it, by one rule that goes by what is known to be safe, never
// by a list of what may end a password (an "@" has look-alikes without end: percent codes of any
// depth, full-width and other marks, forms that only some reader decodes).
//
// A URL "scheme://authority/rest" is shown whole where every part of it is plain:
// - the authority (what stands between "//" and the first "/", "?" or "#") a plain host with an
//   optional port: a name of ASCII letters, digits, "-" and ".", or an IPv6 address in brackets
//   ([::1]), then ":" and a port the URL can hold (one to five digits, at most 65535) or nothing
//   ("host:" and "[::1]x" are not plain);
// - the rest (path, query, fragment) ASCII letters, digits and - . _ ~ ! $ & ' ( ) * + , ; = :
//   / ? # alone, and percent codes of those or of a blank ("%20", "%2F").
// Where the text begins with https:// or http:// (in any case; shown in lower case) and the host
// and port are plain, they are shown: user information (what stands before the authority's last
// "@") as "...", and a rest that is not plain as its first mark ("/", "?" or "#") and "...":
// "https://user:pw@host/a" is shown as "https://...@host/a", and
// "https://fleet.example.com/api?contact=admin%40corp.example" as
// "https://fleet.example.com/...". Everything after the scheme is hidden where the host is
// anything else (a percent code of "@" or of "%", a character beyond ASCII, a blank), and where
// an "@" stands after the authority: a password's "/", "?" or "#" may have ended the authority
// early, so that what reads as the host and port is the user name and a piece of the password
// ("http://ops%3Apw%40host/" and "https://user:1234/x@host/" are shown as "http://..." and
// "https://..."; the agent refuses such a server URL at its start, and asks for "%40" in a path
// or query). Text before "://" other than https or http may as well be a user name
// ("admin://pa/ss@host/" is shown as "..."): there the authority is shown only after user
// information and before a plain rest ("admin://pw@host/" as "...@host/"). A text without "://"
// is shown whole where it is plain, else as "...". What is shown is bounded as an outside text
// is (BoundForLog); the log's sink escapes it as every line, and hides every registered secret
// (LogSecrets.h).
std::string ShownUrl(const std::string& url);
// The parsed URL by the same rule, applied to the text the parser makes of it.
std::string ShownUrl(const Poco::URI& url);

// A proxy's address as the log shows it: "http://<host>:<port>" by the same rule (an IPv6
// address in brackets), so that a host that holds anything but a plain name is never shown.
std::string ShownProxy(const std::string& host, unsigned port);

// Whether the rule shows the text whole, nothing of it hidden: only then may a text that quotes
// a piece of the URL (the network layer's words, a parser's) stand beside it in a line.
bool ShownWhole(const std::string& url);

// Whether the URL's authority holds a plain host and port, its user information aside: only
// such a host can be reached (a resolver would be sent anything else as a name).
bool HasPlainHost(const std::string& url);

// Whether the text is a plain host alone: a name of ASCII letters, digits, "-" and ".", or an
// IPv6 address without brackets (as a parser gives the host of "https://[::1]/" and as a
// proxy's host is written).
bool IsPlainHost(const std::string& host);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
