// What goes from the management server's texts or from documents with secrets into the log:
// one bounded line of UTF-8 text, control characters and stray bytes escaped, the PC code and
// the connection code hidden.
#pragma once

#include <cstddef>
#include <string>

namespace hg {
namespace fleetlink {
namespace api {

// The most a server text (a reply's Message, a command name) shows in a log line.
constexpr std::size_t LogTextLimit = 1024;
// The most of a reply document that a debug line shows.
constexpr std::size_t LogDocumentLimit = 64 * 1024;

// The text for one log line: at most limit bytes of it, then " ... (<n> bytes)" when it was
// longer (a character that does not fit whole is left out whole); line breaks, tabs and other
// control characters written as \n, \r, \t or \xNN, a C1 control and the line and paragraph
// separators as \uNNNN (\u0085, \u2028), the backslash as \\, and each byte that is not part of a
// UTF-8 character as \xNN, so that the text can never start a line of its own and is UTF-8
// text, whatever bytes it held.
std::string EscapeForLog(const std::string& text, std::size_t limit = LogTextLimit);

// The text of one line of the log, as the log's sink writes every line whatever its call site:
// a line feed as \n, a carriage return as \r, every other C0 control but tab, and DEL, as \xNN
// (ESC as \x1B), a C1 control and the line and paragraph separators U+2028 and U+2029 as \uNNNN
// (\u0085, \u009B, \u2028), and each byte that is not part of a UTF-8 character as \xNN: 0xFE
// and 0xFF, a continuation byte without its lead, a sequence cut short, an overlong form, a
// surrogate or a code beyond U+10FFFF. Tab, a backslash and every other character (valid UTF-8:
// é, a name in CJK) stay as they are. Nothing that outside text holds can so end the line, start
// another that reads as the agent's own, or steer a terminal that shows the log.
std::string LogLineText(const std::string& text);

// A reply document for a debug line: the content of every element whose name (with or without
// a namespace prefix) is PCCode or ConnectionCode is replaced by "***", whether it is written as
// text, character references, CDATA or child elements; an element left open hides everything
// after it. The result is cut and escaped as by EscapeForLog. Linear in the document's length.
std::string MaskDocumentForLog(const std::string& document, std::size_t limit = LogDocumentLimit);

// While one lives on a thread, the documents written there are for the log: the fields that
// hold a secret (the PC code, the connection code) are written as "***".
class SecretsMasked {
public:
    SecretsMasked();
    ~SecretsMasked();
    SecretsMasked(const SecretsMasked&) = delete;
    SecretsMasked& operator=(const SecretsMasked&) = delete;

    // The text a secret field is written with: the secret, or "***" for the log.
    static std::string Field(const std::string& secret);
};

// True while debug lines reach the log: only then is a debug line worth building.
bool DebugLogged();

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
