// What goes from the management server's texts or from documents with secrets into the log:
// one bounded line, control characters escaped, the PC code and the connection code hidden.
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
// longer; line breaks, tabs and other control characters written as \n, \r, \t or \xNN and the
// backslash as \\, so that the text can never start a line of its own.
std::string EscapeForLog(const std::string& text, std::size_t limit = LogTextLimit);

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
