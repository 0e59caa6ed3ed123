// What goes from the management server's texts or from documents with secrets into the log:
// bounded texts, the PC code and the connection code hidden, and the one rule by which the
// log's sink writes every line as one line of UTF-8 text.
#pragma once

#include <cstddef>
#include <string>

namespace hg {
namespace fleetlink {
namespace api {

// The most of an outside text (a reply's Message, a command name, a certificate's subject, a
// setting's value) that a log line shows.
constexpr std::size_t LogTextLimit = 1024;
// The most of a reply document that a debug line shows.
constexpr std::size_t LogDocumentLimit = 64 * 1024;

// An outside text for a log line, bounded: at most limit bytes of it, then " ... (<n> bytes)"
// when it was longer. A character that does not fit whole is left out whole; a byte that is
// part of no UTF-8 character counts as one. Registered secrets (api/LogSecrets.h) are hidden
// before the bound is applied, so that none is cut into a piece that shows. Nothing is escaped
// here: the log's sink escapes every line, whatever its call site, by the one rule of
// LogLineText, so that a text shown through this and one written straight into a line read
// alike.
std::string BoundForLog(const std::string& text, std::size_t limit = LogTextLimit);

// The text of one line of the log, as the log's sink writes every line whatever its call site:
// every registered secret in every form hidden as "***" (api::MaskSecrets), then a line feed
// as \n, a carriage return as \r, a backslash as \\, every other C0 control but tab, and DEL,
// as \xNN (ESC as \x1B), a C1 control, the line and paragraph separators U+2028
// and U+2029 and the bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069) as \uNNNN (\u0085, \u009B, \u2028, \u202E), and each byte that is not part of a
// UTF-8 character as \xNN: 0xFE and 0xFF, a continuation byte without its lead, a sequence cut
// short, an overlong form, a surrogate or a code beyond U+10FFFF. Tab and every other character
// (valid UTF-8: é, a name in CJK) stay as they are. Nothing that outside text holds can so end
// the line, start another that reads as the agent's own, reorder what a viewer shows of it, or
// steer a terminal that shows the log; and every escape reads back to one text only (a text
// that holds a backslash and an n is written \\n, one that holds a line feed \n).
std::string LogLineText(const std::string& text);

// The same rule for the program's own texts, whose backslashes are its own (a shell's quoting
// in a usage line, "$'-Log\\nFile'") and stay as written: a control character or a byte of no
// character is escaped all the same, so that no text of the program's ends its line either.
std::string ProgramLineText(const std::string& text);

// A reply document for a debug line: the content of every element whose name (with or without
// a namespace prefix) is PCCode or ConnectionCode is replaced by "***", whether it is written as
// text, character references, CDATA or child elements; an element left open hides everything
// after it; registered secrets are hidden wherever they stand. The result is bounded as by
// BoundForLog. Linear in the document's length.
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
