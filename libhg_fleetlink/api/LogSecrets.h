// The secrets the agent knows, registered with the log as they are read, and the rule by which
// the log's sink hides them in every line, whoever repeats them: a proxy that echoes a request
// or puts the user's password into its reason phrase, a server whose message quotes a code, the
// network layer quoting a header.
//
// A registered secret is hidden as "***" in each of the forms in which it travels or is quoted:
// - as it is; without the blanks at its ends; with each run of blanks in it made one blank (as
//   a text trimmed, or with its blanks made one, shows it);
// - percent-coded, wholly or in part, in either case of the hexadecimal digits, or written with
//   XML's and HTML's character references ("&#64;", "&#x40;", "&amp;", "&lt;", "&gt;", "&quot;",
//   "&apos;"), and coded so again (up to three times): "p%40ss", "p%2540ss", "p&amp;#64;ss";
// - a user and password as the pair "user:password" and as the pair's base64, as a Basic
//   authorization carries them (with or without its padding).
// A secret of fewer than 4 characters is not searched for: hiding every "abc" of every line
// would hide more of the log than it keeps secret, and such a secret keeps nothing secret
// anyway. Where a found secret begins or ends inside a UTF-8 character, the whole character is
// hidden with it; where it begins or ends inside a code, the whole code.
//
// What reshapes outside text before it reaches a line (a page title's blanks made one, a
// certificate name's escapes, a cut to a bound) does so on the text already masked: the forms
// above are what the sink finds after the reshaping.
//
// Secrets are never forgotten while the process runs (a code the agent no longer uses is no less
// a secret); their forms are bounded (SecretMostForms of at most SecretLongestForm bytes), far
// beyond what the agent's settings and stored codes make: a secret past the bound is not
// hidden, and a warning line says so once. The registry keeps the latest automatons only (the
// forms registered lately in one, the others in a second, rebuilt with all of them once the
// first grows past about twice the square root of their number: a registration costs time in
// proportion to that root), whose memory grows with the forms (about 13 bytes for each byte of
// them); a line being masked holds those it began with until it ends, and ForgetSecrets frees
// them. The search takes time linear in the length of the line, whatever the number and length
// of the secrets and whatever codes the line holds, and a line without secrets is never copied
// twice. Reading never waits: a line in any thread (the signal thread's included) sees the
// secrets registered before it, without a lock.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hg {
namespace fleetlink {
namespace api {

// The fewest characters a secret must have to be searched for.
constexpr std::size_t SecretLeastCharacters = 4;
// The most forms of secrets the log hides, and the longest form.
constexpr std::size_t SecretMostForms = 4096;
constexpr std::size_t SecretLongestForm = 64 * 1024;

// Registers a secret (a connection code, a PC code, the data encryption key).
void RegisterSecret(const std::string& secret);

// Registers a user and password that travel together (a proxy's, sent as Proxy-Authorization;
// a URL's user information): each as a secret, and the pair "user:password" with its base64.
void RegisterCredentials(const std::string& user, const std::string& password);

// Registers a URL's user information (what its authority holds before its last "@"), as
// written and percent-decoded, and the user and password it holds (split at the first ":") as
// credentials.
void RegisterUrlSecrets(const std::string& url);

// The text with every form of every registered secret replaced by "***". The text itself is
// given back when it holds none.
std::string MaskSecrets(const std::string& text);
// The same with further secrets of this text's own (a reply's codes, for the lines that show
// that reply), which are not registered: each as given and, where it holds codes (as it stands
// in a document: "PC&#45;1"), as they read decoded once.
std::string MaskSecrets(const std::string& text, const std::vector<std::string>& more);

namespace detail {
// Forgets every registered secret (the automaton is freed once no line holds it) and that the
// bound was told: for tests that start from none.
void ForgetSecrets();
}  // namespace detail

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
