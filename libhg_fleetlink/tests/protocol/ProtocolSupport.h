// Helpers of the server-protocol tests: the shape of an XML document (element names,
// attributes and their order, without texts), element texts by path, and a clean state of
// the process-wide settings.
#pragma once

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NamedNodeMap.h>
#include <Poco/DOM/NodeList.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/Config.h"
#include "config/Connection.h"
#include "config/DetailConfig.h"
#include "config/Proxy.h"

namespace protocol_test {

// "Name[attr=value,...](child,child(...),...)": names and attributes in document order;
// texts are left out unless the attribute is one of the named ones.
inline std::string Outline(const Poco::XML::Element* element) {
    std::string text = element->nodeName();
    Poco::AutoPtr<Poco::XML::NamedNodeMap> attributes = element->attributes();
    if (attributes->length() > 0) {
        text += "[";
        for (unsigned long i = 0; i < attributes->length(); ++i) {
            if (i > 0)
                text += ",";
            text += attributes->item(i)->nodeName() + "=" + attributes->item(i)->nodeValue();
        }
        text += "]";
    }
    std::string children;
    for (Poco::XML::Node* child = element->firstChild(); child; child = child->nextSibling()) {
        if (child->nodeType() != Poco::XML::Node::ELEMENT_NODE)
            continue;
        children +=
            (children.empty() ? "" : ",") + Outline(static_cast<const Poco::XML::Element*>(child));
    }
    if (!children.empty())
        text += "(" + children + ")";
    return text;
}

inline Poco::AutoPtr<Poco::XML::Document> ParseXML(const std::string& xml) {
    Poco::XML::DOMParser parser;
    return parser.parseString(xml);
}

inline std::string Outline(const std::string& xml) {
    return Outline(ParseXML(xml)->documentElement());
}

// The text of the element at a "/"-separated path below the root ("" when missing).
inline std::string TextAt(const std::string& xml, const std::string& path) {
    auto document = ParseXML(xml);
    Poco::XML::Node* node = document->documentElement()->getNodeByPath(path);
    return node ? node->innerText() : std::string("<missing>");
}

// Lets the server of a "pace" rule send so many more bytes of its answer.
inline void Release(const std::filesystem::path& pace, std::size_t bytes) {
    const std::filesystem::path partial = pace.string() + ".partial";
    std::ofstream(partial) << bytes;
    std::filesystem::rename(partial, pace);
}

// The process-wide settings and files back to their defaults, with time-outs of an hour: no
// exchange of a test ends by a time-out on a slow machine, only where the test sets a short
// one for the time-out it is about.
inline void ResetSettings() {
    using namespace hg::fleetlink::config;
    DetailConfig::Inst()->reset();
    DetailConfig::Inst()->ConnectTimeout = 3600;
    DetailConfig::Inst()->ConnectTimeoutRetry = 3600;
    DetailConfig::Inst()->SendTimeout = 3600;
    DetailConfig::Inst()->ReceiveTimeout = 3600;
    DetailConfig::Inst()->Application = 7;
    DetailConfig::Inst()->ApplicationVersion = std::string("1.1.13.5");
    Config::Inst()->reset();
    Connection::Inst()->reset();
    Proxy::Inst()->reset();
}

// Proxy.xml's settings name the proxy on 127.0.0.1 at the port, with its user and password.
inline void UseProxy(int port, const std::string& user, const std::string& password) {
    hg::fleetlink::config::Proxy& settings = *hg::fleetlink::config::Proxy::Inst();
    settings.Host = std::string("127.0.0.1");
    settings.Port = static_cast<uint32_t>(port);
    settings.Username = user;
    settings.Password = password;
}

// Switches the process's time zone for one scope.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (hadOld_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// A port of 127.0.0.1 where nothing listens: a connection to it is refused at once.
inline int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

// A listening socket whose backlog is full: further connections are never accepted, so
// connecting to it times out.
class Unanswered {
public:
    Unanswered() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 0);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        for (int& filler : fillers_) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~Unanswered() {
        for (int filler : fillers_)
            close(filler);
        close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[4] = {-1, -1, -1, -1};
    int port_ = 0;
};

}  // namespace protocol_test
