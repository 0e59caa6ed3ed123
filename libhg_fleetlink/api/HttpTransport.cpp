#include "api/HttpTransport.h"

#include <Poco/Exception.h>
#include <Poco/Net/NetException.h>

#include <algorithm>

#include <hgsys/Numbers.h>

#include "api/LogMask.h"
#include "api/ResponseBase.h"
#include "app/Logger.h"

namespace hg {
namespace fleetlink {
namespace api {

void SendRequest(InterruptibleSession& session, Poco::Net::HTTPRequest& request,
                 const std::string& body, const Timeouts& timeouts,
                 const std::function<bool()>& mayRetry) {
    auto send = [&] {
        try {
            std::ostream& out = session.session().sendRequest(request);
            out << body;
            out.flush();
            if (!out.good())
                throw Own<Poco::IOException>("The request body could not be sent.");
        } catch (const Poco::Exception&) {
            RethrowNamed(session, "Sending the request to the server timed out.");
        }
    };
    session.setTimeouts(timeouts.connect, timeouts.send, timeouts.receive);
    try {
        send();
    } catch (const Poco::TimeoutException& e) {
        if (e.message().rfind("connect timed out", 0) != 0 || !mayRetry())
            throw;
        GetLogStream().information() << "<ClientSession> Retry send request." << std::endl;
        session.setTimeouts(timeouts.retryConnect, timeouts.send, timeouts.receive);
        send();
    }
}

void DecodeInPlace(std::string& text) {
    const auto hex = &hgsys::HexDigitValue;
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size(); ++in) {
        char c = text[in];
        if (c == '%') {
            const int high = in + 1 < text.size() ? hex(text[in + 1]) : -1;
            const int low = in + 2 < text.size() ? hex(text[in + 2]) : -1;
            if (high < 0 || low < 0)
                throw Poco::SyntaxException("URI encoding: not a hex digit");
            c = static_cast<char>(high * 16 + low);
            in += 2;
        }
        text[out++] = c;
    }
    text.resize(out);
}

HttpReply ReceiveReply(InterruptibleSession& session) {
    try {
        Poco::Net::HTTPResponse response;
        std::istream& in = session.session().receiveResponse(response);
        HttpReply reply;
        reply.status = response.getStatus();
        if (!IsSuccessStatus(reply.status)) {
            // Read only for the server's reason, which a line may show: its first part, as it
            // came, decoded where it decodes (an HTML page may hold a "%" of its own).
            std::string& body = reply.body;
            char buffer[8192];
            while (body.size() < LogDocumentLimit &&
                   (in.read(buffer, static_cast<std::streamsize>(
                                        std::min(sizeof buffer, LogDocumentLimit - body.size()))) ||
                    in.gcount() > 0))
                body.append(buffer, static_cast<std::size_t>(in.gcount()));
            std::string decoded = body;
            try {
                DecodeInPlace(decoded);
                body.swap(decoded);
            } catch (const Poco::SyntaxException&) {
                // Shown as it came.
            }
            return reply;
        }
        const bool sized = response.hasContentLength();
        if (sized && (response.getContentLength64() < 0 ||
                      static_cast<std::size_t>(response.getContentLength64()) > MaxReplyBytes))
            throw Own<Poco::DataException>("The reply is too long.");
        // The body is decoded and measured as it arrives: a reply beyond the bounds of any
        // reply is refused before it takes more memory than a real one.
        ReplyMeter meter;
        std::string& decoded = reply.body;
        std::string pending;  // received, not decoded yet
        std::string head;     // the first bytes received, as they came
        std::size_t received = 0;
        auto take = [&](std::size_t count) {
            std::string part = pending.substr(0, count);
            pending.erase(0, count);
            DecodeInPlace(part);
            meter.feed(part.data(), part.size());
            decoded += part;
        };
        char buffer[8192];
        try {
            while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
                received += static_cast<std::size_t>(in.gcount());
                if (received > MaxReplyBytes)
                    throw Own<Poco::DataException>("The reply is too long.");
                pending.append(buffer, static_cast<std::size_t>(in.gcount()));
                if (head.size() < LogDocumentLimit)
                    head.append(buffer, std::min(static_cast<std::size_t>(in.gcount()),
                                                 LogDocumentLimit - head.size()));
                // A percent sequence cut by the read waits for its rest.
                std::size_t complete = pending.size();
                if (complete >= 1 && pending[complete - 1] == '%')
                    complete -= 1;
                else if (complete >= 2 && pending[complete - 2] == '%')
                    complete -= 2;
                take(complete);
            }
            if (in.bad() ||
                (sized && received != static_cast<std::size_t>(response.getContentLength64()))) {
                // The body's stream keeps the socket's failure to itself.
                const Poco::Exception* failure = session.session().networkException();
                if (failure && dynamic_cast<const Poco::TimeoutException*>(failure))
                    throw Poco::TimeoutException();
                throw Own<Poco::IOException>("The reply ended early.");
            }
            take(pending.size());
        } catch (const Poco::SyntaxException&) {
            // A page of a web server or a proxy (whose "%" is its own) is named as what it is.
            const std::string other = NonProtocolBody(head);
            if (!other.empty())
                throw Poco::DataFormatException(
                    "The reply is not an answer of the management server's protocol but " + other +
                    ".");
            throw;
        }
        session.finished();
        return reply;
    } catch (const Poco::Exception&) {
        RethrowNamed(session, "Receiving the reply from the server timed out.");
    }
}

}  // namespace api
}  // namespace fleetlink
}  // namespace hg
