// URLs as the log shows them: never a piece of a user name or password.
#pragma once

#include <Poco/URI.h>

#include <string>

namespace hg {
namespace fleetlink {
namespace api {

// The URL's text as the log shows it, by one rule whatever the text holds: where it holds an "@"
// anywhere, or a mark that reads as one (U+FF20 "＠", U+FE6B "﹫" or its percent code "%40"), as
// written or after one percent decoding ("%EF%BC%A0", "%EF%B9%AB", "%2540", in either case),
// nothing before the last of them is shown but a scheme that is exactly https or http followed
// by "://" (in lower case), then "..." and the mark as written: "https://user:pw@host/a" is
// shown as "https://...@host/a", "admin://pa/ss@host/a" as "...@host/a", "https://user:pw%40host/"
// as "https://...%40host/", "https://user:pw%EF%BC%A0host/" as "https://...%EF%BC%A0host/". A
// user name and its password always stand before the mark that ends
// them, so what follows the last one never holds a piece of either, whatever characters they
// hold ('#', '?', '/', '@', ':', '%', '[', blanks) and whatever a parser makes of them (a scheme,
// a host, a port, a path, a fragment). An "@" of a path, query or fragment hides what stands
// before it too ("https://host/a?to=x@y" is shown as "https://...@y"): a line loses a little,
// never shows a password. A text without any of them is shown whole. Either is bounded as an
// outside text is (BoundForLog); the log's sink escapes it as every line.
std::string ShownUrl(const std::string& url);
// The parsed URL by the same rule, applied to the text the parser makes of it (its user
// information included, which shows where the host begins).
std::string ShownUrl(const Poco::URI& url);

// A proxy's address as the log shows it: "http://<host>:<port>" by the same rule, so that a
// host that holds a user name and password ("ops:secret@proxy") is shown without them.
std::string ShownProxy(const std::string& host, unsigned port);

// Whether the text holds an "@" or a mark that ShownUrl reads as one: what a parser took for
// its scheme or host may then be a piece of a user name or password.
bool HoldsAtMark(const std::string& url);

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
