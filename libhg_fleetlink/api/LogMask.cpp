#include "api/LogMask.h"

#include "api/LogSecrets.h"

#include <Poco/Logger.h>

#include <hgsys/Utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace hg {
namespace fleetlink {
namespace api {
namespace {

bool IsSecretName(const std::string& text, std::size_t begin, std::size_t end) {
    // The local part of a prefixed name counts: the agent's reader may see either.
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] == ':')
            begin = i + 1;
    }
    const std::size_t length = end - begin;
    return (length == 6 && text.compare(begin, length, "PCCode") == 0) ||
           (length == 14 && text.compare(begin, length, "ConnectionCode") == 0);
}

bool IsNameEnd(char c) {
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The position after the end of the tag that starts at begin ('<'), quotes respected; npos
// when it does not end.
std::size_t TagEnd(const std::string& text, std::size_t begin) {
    char quote = 0;
    for (std::size_t i = begin + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string::npos;
}

// The position after the closing mark of a section (comment, CDATA, processing instruction)
// that starts at begin, or npos.
std::size_t SectionEnd(const std::string& text, std::size_t begin) {
    const char* close = nullptr;
    if (text.compare(begin, 4, "<!--") == 0)
        close = "-->";
    else if (text.compare(begin, 9, "<![CDATA[") == 0)
        close = "]]>";
    else if (text.compare(begin, 2, "<?") == 0)
        close = "?>";
    else
        return TagEnd(text, begin);
    const std::size_t at = text.find(close, begin + 2);
    return at == std::string::npos ? at : at + std::char_traits<char>::length(close);
}

// The start of the end tag that closes the secret element whose content starts at begin,
// nested elements of the same name and sections skipped; npos when there is none.
std::size_t SecretEnd(const std::string& text, std::size_t begin) {
    int depth = 1;
    std::size_t i = begin;
    while ((i = text.find('<', i)) != std::string::npos) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '!' || next == '?') {
            i = SectionEnd(text, i);
            if (i == std::string::npos)
                return i;
            continue;
        }
        const bool closing = next == '/';
        const std::size_t nameBegin = i + (closing ? 2 : 1);
        std::size_t nameEnd = nameBegin;
        while (nameEnd < text.size() && !IsNameEnd(text[nameEnd]))
            ++nameEnd;
        const std::size_t end = TagEnd(text, i);
        if (end == std::string::npos)
            return end;
        if (IsSecretName(text, nameBegin, nameEnd)) {
            if (closing && --depth == 0)
                return i;
            if (!closing && text[end - 2] != '/')
                ++depth;
        }
        i = end;
    }
    return std::string::npos;
}

void AppendByteCode(std::string& out, unsigned char byte) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02X", byte);
    out += code;
}

// A character of several bytes (length from utf8CharLength) as it is, or as \uNNNN where it
// would break or reshape the line (hgsys::isLineControl).
void AppendCharacter(std::string& out, const std::string& text, std::size_t at,
                     std::size_t length) {
    const char32_t code = hgsys::utf8CharCode(text, at, length);
    if (!hgsys::isLineControl(code)) {
        out.append(text, at, length);
        return;
    }
    char escape[12];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
    out += escape;
}

// The text of a line up to a bound: characters whole, a byte of no character as one.
class BoundedText {
public:
    explicit BoundedText(std::size_t limit) : limit_(limit) {}
    // One byte that is a character of its own (ASCII) or part of none.
    void put(char c) {
        if (out_.size() >= limit_) {
            cut_ = true;
            return;
        }
        out_ += c;
    }
    // A character of several bytes is taken whole or, when it does not fit, not at all; a
    // character that the range's end cuts is none, and each of its bytes counts as one.
    void put(const std::string& text, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && !cut_;) {
            std::size_t length = hgsys::utf8CharLength(text, i);
            if (length == 0 || length > end - i)
                length = 1;
            if (out_.size() + length > limit_) {
                cut_ = true;
            } else {
                out_.append(text, i, length);
                i += length;
            }
        }
    }
    std::string finish(std::size_t total) {
        if (cut_)
            out_ += " ... (" + std::to_string(total) + " bytes)";
        return std::move(out_);
    }

private:
    std::size_t limit_;
    bool cut_ = false;
    std::string out_;
};

}  // namespace

std::string BoundForLog(const std::string& text, std::size_t limit) {
    // Secrets hidden before the cut: a secret the bound cut would be found by no later rule.
    const std::string masked = MaskSecrets(text);
    BoundedText line(limit);
    line.put(masked, 0, masked.size());
    return line.finish(text.size());
}

namespace {

std::string LineText(const std::string& shown, bool backslashes) {
    // The last rule beside the masks of the call sites: whoever repeats a secret, no line holds
    // it. Applied before the escapes, so that what it hides is never half an escape.
    const std::string text = MaskSecrets(shown);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = hgsys::utf8CharLength(text, i);
        if (length > 1) {
            AppendCharacter(out, text, i, length);
            i += length;
            continue;
        }
        const char c = text[i++];
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\' && backslashes)
            out += "\\\\";
        else if (length == 0 || hgsys::isLineControl(static_cast<unsigned char>(c)))
            AppendByteCode(out, static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string LogLineText(const std::string& text) {
    return LineText(text, true);
}

std::string ProgramLineText(const std::string& text) {
    return LineText(text, false);
}

namespace {

// The document's pieces in order: shown(begin, end) for markup and text shown as they are,
// hidden(begin, end) for the content of a secret element (end npos: it is left open, and hides
// the rest).
template <class Shown, class Hidden>
void WalkDocument(const std::string& document, Shown shown, Hidden hidden) {
    std::size_t i = 0;
    while (i < document.size()) {
        const std::size_t open = document.find('<', i);
        if (open == std::string::npos) {
            shown(i, document.size());
            break;
        }
        shown(i, open);
        const char next = open + 1 < document.size() ? document[open + 1] : '\0';
        std::size_t end =
            (next == '!' || next == '?') ? SectionEnd(document, open) : TagEnd(document, open);
        if (end == std::string::npos)
            end = document.size();
        shown(open, end);
        i = end;
        if (next == '!' || next == '?' || next == '/' || document[end - 1] != '>' ||
            document[end - 2] == '/')
            continue;
        std::size_t nameEnd = open + 1;
        while (nameEnd < end && !IsNameEnd(document[nameEnd]))
            ++nameEnd;
        if (!IsSecretName(document, open + 1, nameEnd))
            continue;
        i = SecretEnd(document, end);
        hidden(end, i);
        if (i == std::string::npos)
            break;
    }
}

// The text without the blanks at its ends.
std::string Trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// The text of an element's content as a parser gives it: a CDATA section's text as it is,
// comments, processing instructions and tags left out (character references are the mask's to
// read: api::MaskSecrets).
std::string ContentText(const std::string& document, std::size_t begin, std::size_t end) {
    std::string text;
    for (std::size_t i = begin; i < end;) {
        const std::size_t open = std::min(document.find('<', i), end);
        text.append(document, i, open - i);
        if (open == end)
            break;
        const bool cdata = document.compare(open, 9, "<![CDATA[") == 0;
        const std::size_t close = SectionEnd(document, open);
        const bool closed = close != std::string::npos && close <= end;
        if (cdata && open + 9 <= end)
            text.append(document, open + 9, (closed ? close - 3 : end) - (open + 9));
        if (!closed)
            break;
        i = close;
    }
    return text;
}

}  // namespace

std::string MaskDocumentForLog(const std::string& given, std::size_t limit) {
    // The document's own codes, as they stand and as a parser reads them, and the registered
    // secrets, wherever the document holds them (a message that quotes a code), before the bound
    // can cut one.
    std::vector<std::string> codes;
    WalkDocument(
        given, [](std::size_t, std::size_t) {},
        [&](std::size_t begin, std::size_t end) {
            end = std::min(end, given.size());
            codes.push_back(Trimmed(given.substr(begin, end - begin)));
            codes.push_back(Trimmed(ContentText(given, begin, end)));
        });
    const std::string document = MaskSecrets(given, codes);
    BoundedText line(limit);
    WalkDocument(
        document, [&](std::size_t begin, std::size_t end) { line.put(document, begin, end); },
        [&](std::size_t, std::size_t) {
            line.put('*');
            line.put('*');
            line.put('*');
        });
    return line.finish(given.size());
}

namespace {
thread_local int maskedWriters = 0;
}  // namespace

SecretsMasked::SecretsMasked() {
    ++maskedWriters;
}
SecretsMasked::~SecretsMasked() {
    --maskedWriters;
}

std::string SecretsMasked::Field(const std::string& secret) {
    return maskedWriters > 0 ? std::string("***") : secret;
}

bool DebugLogged() {
    return Poco::Logger::root().debug();
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
