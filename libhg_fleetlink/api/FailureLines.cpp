#include "api/FailureLines.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>
#include <Poco/String.h>

#include <cctype>

#include "api/LogMask.h"
#include "api/LogSecrets.h"
#include "api/TlsSessions.h"
#include "api/UrlText.h"

namespace hg {
namespace fleetlink {
namespace api {

namespace {

// Whether the exchange went through a proxy: one is set when both its host and port are given.
bool ProxySet(const std::string& proxyHost, unsigned proxyPort) {
    return !proxyHost.empty() && proxyPort != 0;
}

}  // namespace

std::string FailureCause(const Poco::Exception& e) {
    if (const auto* refused = dynamic_cast<const RefusedCertificateException*>(&e))
        return refused->cause();
    if (dynamic_cast<const Poco::Net::DNSException*>(&e))
        return "host not found";
    if (dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e))
        return "connection refused";
    if (dynamic_cast<const Poco::TimeoutException*>(&e))
        return "timed out";
    if (dynamic_cast<const Poco::Net::CertificateValidationException*>(&e))
        return "certificate for another host name";
    if (dynamic_cast<const Poco::Net::NoMessageException*>(&e) ||
        dynamic_cast<const Poco::Net::ConnectionResetException*>(&e))
        return "the server closed the connection";
    if (dynamic_cast<const Poco::Net::SSLException*>(&e))
        return "TLS handshake failed";
    if (dynamic_cast<const Poco::Net::NetException*>(&e) &&
        e.displayText().find("unreachable") != std::string::npos)
        return "host unreachable";
    return std::string();
}

std::string NonProtocolBody(const std::string& body) {
    std::size_t start = 0;
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0)
        start = 3;
    while (start < body.size() && std::isspace(static_cast<unsigned char>(body[start])))
        ++start;
    if (start == body.size())
        return std::string();
    // Secrets hidden before the text is cut or its blanks made one, which would leave a piece of
    // one, or one whose blanks no longer match, that no later rule finds. What is read of the
    // body lies within the first LogDocumentLimit bytes of its text.
    const std::string text = MaskSecrets(body.substr(start, LogDocumentLimit));
    if (text[0] != '<') {
        return "a text that is not XML (\"" + BoundForLog(text.substr(0, 80), 80) +
               (text.size() > 80 ? "...\")" : "\")");
    }
    // HTML: a document type of html, or a first element named html, in any case; what comes
    // before it (a declaration, comments) is markup of its own.
    const std::string head = Poco::toLower(text.substr(0, 4096));
    bool html = head.find("<!doctype html") != std::string::npos;
    for (std::size_t at = head.find('<'); !html && at != std::string::npos;
         at = head.find('<', at + 1)) {
        const char next = at + 1 < head.size() ? head[at + 1] : '\0';
        if (next == '?' || next == '!')
            continue;
        html = head.compare(at + 1, 4, "html") == 0 &&
               (at + 5 >= head.size() || !std::isalnum(static_cast<unsigned char>(head[at + 5])));
        break;
    }
    if (!html)
        return std::string();
    // Its title, blanks and line breaks made one blank.
    const std::string lowered = Poco::toLower(text);
    const std::size_t open = lowered.find("<title");
    const std::size_t from = open == std::string::npos ? open : lowered.find('>', open);
    const std::size_t to = from == std::string::npos ? from : lowered.find("</title", from);
    std::string title;
    if (to != std::string::npos) {
        for (std::size_t i = from + 1; i < to; ++i) {
            const char c = text[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!title.empty() && title.back() != ' ')
                    title += ' ';
            } else {
                title += c;
            }
        }
        while (!title.empty() && title.back() == ' ')
            title.pop_back();
    }
    return title.empty() ? "an HTML page"
                         : "an HTML page titled \"" + BoundForLog(title, 200) + "\"";
}

std::string ServerMessageEnd(const std::string& shownMessage) {
    if (shownMessage.empty())
        return std::string();
    return " The server's message: \"" + shownMessage + "\".";
}

std::string ReplyStatusLine(int status, const std::string& shown, const std::string& proxyHost,
                            unsigned proxyPort) {
    if (status != 407)
        return "HTTP response status is " + std::to_string(status) + ". Server " + shown + ".";
    const bool proxied = ProxySet(proxyHost, proxyPort);
    return (proxied ? "The proxy " + ShownProxy(proxyHost, proxyPort)
                    : std::string("A proxy on the way (none is set)")) +
           " answered with the HTTP status 407 (Proxy Authentication Required): it takes no "
           "request without a user and password it accepts (Proxy.xml's Username and "
           "EncryptedPassword). Server " +
           shown + ".";
}

std::string FailureWords(const Poco::Exception& e, const Poco::URI& url,
                         const std::string& proxyHost, unsigned proxyPort) {
    const bool proxied = ProxySet(proxyHost, proxyPort);
    if (dynamic_cast<const OwnWords*>(&e))
        return e.message();
    if (!ShownWhole(url.toString()) || !IsPlainHost(url.getHost()) ||
        (proxied && !IsPlainHost(proxyHost)))
        return std::string();
    return e.message().empty() ? e.displayText() : e.message();
}

std::string FailureLine(const Poco::Exception& e, const Poco::URI& url) {
    return FailureLine(e, url, ShownUrl(url));
}

std::string FailureLine(const Poco::Exception& e, const Poco::URI& url, const std::string& shown,
                        const std::string& proxyHost, unsigned proxyPort) {
    std::string cause = FailureCause(e);
    // Secrets hidden before the final dots and blanks are cut, which may end one.
    std::string own = MaskSecrets(FailureWords(e, url, proxyHost, proxyPort));
    while (!own.empty() && (own.back() == '.' || own.back() == ' '))
        own.pop_back();
    const bool proxied = ProxySet(proxyHost, proxyPort);
    const std::string lowered = Poco::toLower(own);
    if (!cause.empty()) {
        // The network layer's own words for these are the cause again, or an address that the
        // URL names already.
        const bool sameAgain = lowered == cause || lowered.rfind("connect timed out", 0) == 0 ||
                               dynamic_cast<const Poco::Net::DNSException*>(&e) ||
                               dynamic_cast<const Poco::Net::ConnectionRefusedException*>(&e) ||
                               dynamic_cast<const Poco::Net::CertificateValidationException*>(&e);
        if (sameAgain)
            own.clear();
        else if (lowered.find(cause) != std::string::npos)
            cause.clear();
    }
    // What is left of the network layer's words is bounded as any outside text.
    return (own.empty() ? "" : BoundForLog(own) + ". ") + "Server " + shown +
           (proxied ? " through the proxy " + ShownProxy(proxyHost, proxyPort) : "") +
           (cause.empty() ? "" : ": " + cause) + ".";
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
