#include "config/Connection.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <hg/XML.h>

#include "api/HttpTransport.h"
#include "api/LogMask.h"
#include "api/LogSecrets.h"
#include "api/UrlText.h"
#include "app/Logger.h"
#include "app/Utilities.h"
#include "config/FileAccess.h"

namespace hg {
namespace fleetlink {
namespace config {

namespace {

// The element's text without the blanks and line breaks around it (an indented file written
// by hand); missing or blank is an error of the file.
void ReadRequiredText(const hg::XMLElement& root, const std::string& name, const std::string& path,
                      hg::property<std::string>& target) {
    root.getStringValue(name, target);
    if (target.isSet)
        target.value = TrimBlanks(target.value);
    if (!target.isSet || target.value.empty()) {
        throw Poco::DataFormatException(MissingTag(name) + " " + path + " must hold a " + name +
                                        " element that is not empty.");
    }
}

// The file itself cannot be had (missing, not readable, not a regular file), as on a PC where
// nobody has set the agent up yet: the one line about it also says what the file must hold.
std::string UnreadableFileMessage(const Poco::Exception& e) {
    return e.displayText() +
           ". The agent needs this file to reach its management server: an XML file whose root "
           "element holds the elements URL (the server's address) and ConnectionCode (the code "
           "under which this PC registers), and optionally GroupName and GroupID.";
}

// The server's URL must say how the server is reached: https, or http for a server without TLS.
// Any other scheme, a typing error such as "htps" among them, is refused: the codes are not
// sent in clear to whatever answers there. True for http. One rule for what the agent starts
// with and what the library writes.
bool IsPlainServerUrl(const std::string& url, const std::string& path) {
    const std::string shown = api::ShownUrl(url);
    Poco::URI uri;
    try {
        uri = Poco::URI(url);
    } catch (const Poco::SyntaxException& e) {
        // The parser's words without the part of the URL it quotes (a port that is really a
        // piece of a password, say).
        std::string why = e.message();
        why = why.substr(0, why.find(": "));
        throw Poco::DataFormatException("The server URL " + shown + " in " + path +
                                        " is not a URL (" + why + ").");
    }
    // The parser keeps the scheme in lower case, so "HTTPS" is https.
    if (uri.getScheme() == "https" || uri.getScheme() == "http") {
        // A URL the parser reads otherwise than it is meant: without "//" ("https:u:pw@host")
        // there is no host, and a "/", "?" or "#" in a password ends the host early, so that
        // the text before its "@" would be taken as host, port, path or fragment.
        if (uri.getHost().empty())
            throw Poco::DataFormatException(
                "The server URL " + shown + " in " + path +
                " names no host after \"//\": the agent reaches its server at a URL of the form "
                "https://host/path, so it sends nothing.");
        // The parser found a host only after the scheme, its ":" (the text's first) and "//".
        const size_t authority = url.find(':') + 3;
        const size_t at = url.rfind('@');
        if (at != std::string::npos && at > url.find_first_of("/?#", authority))
            throw Poco::DataFormatException(
                "The server URL " + shown + " in " + path +
                " has a \"/\", \"?\" or \"#\" before its last \"@\": write them as %2F, %3F "
                "and %23 in a user name or password (and an \"@\" of the path or query as %40); "
                "the agent sends nothing.");
        // Nothing but a plain host can be reached; anything else would go to a resolver as a
        // name, and may be a user name and password that the parser took for the host
        // ("ops%3Apw%40host", "ops：pw＠host"). The line shows no piece of it.
        if (!api::HasPlainHost(url) || !api::IsPlainHost(uri.getHost()))
            throw Poco::DataFormatException(
                "The server URL " + shown + " in " + path +
                " has a host that is not a plain host name or address: the agent reaches its "
                "server only by a host name of ASCII letters, digits, "
                "\"-\" and \".\" or by an IP address, so it sends nothing.");
        return uri.getScheme() == "http";
    }
    // Where the rule hides any of the text, what the parser took for the scheme may be a user
    // name ("admin://pa/ss@host/"): it is named only where the URL's text is shown whole.
    const std::string scheme = uri.getScheme().empty() ? "no scheme"
                               : !api::ShownWhole(url)
                                   ? "a scheme other than https and http"
                                   : "the scheme \"" + api::BoundForLog(uri.getScheme()) + "\"";
    throw Poco::DataFormatException("The server URL " + shown + " in " + path + " has " + scheme +
                                    ": the agent reaches its server over https (or http), so it "
                                    "sends nothing.");
}

}  // namespace

Connection* Connection::Inst() {
    static Connection instance;
    return &instance;
}

Connection::Connection() : Loaded(false), Version() {
    Version.value = 1;
}

void Connection::reset() {
    *this = Connection();
}

std::string Connection::DefaultFilePath(bool create) {
    return GetDefaultApplicationDataDirectory(create) + "/Connection.xml";
}

bool Connection::load(const std::string& path) {
    reset();
    return LoggedFileAction("<Connection>", [&] {
        hg::XMLDocument document;
        hg::XMLElement root;
        try {
            root = ParseConfigurationFile(document, path, LoggedNote("<Connection>"),
                                          SteeringFileWriter::Administrator, FileSecrecy::Secret);
        } catch (const UntrustedFileException&) {
            throw;
        } catch (const Poco::FileException& e) {
            throw Poco::FileException(UnreadableFileMessage(e));
        }
        root.getAttributeUInt("Version", Version);
        ReadRequiredText(root, "URL", path, URL);
        api::RegisterUrlSecrets(URL.value);
        const bool plain = IsPlainServerUrl(URL.value, path);
        ReadRequiredText(root, "ConnectionCode", path, ConnectionCode);
        api::RegisterSecret(ConnectionCode.value);
        root.getStringValue("GroupName", GroupName);
        root.getUIntValue("GroupID", GroupID);
        Loaded = true;
        if (plain) {
            GetLogStream().warning()
                << "<Connection> The server URL " << api::ShownUrl(URL.value) << " in " << path
                << " is plain http: the connection code and the PC code go to the server "
                   "unencrypted. An https URL keeps them secret."
                << std::endl;
        } else if (!GetHttpsVerification()) {
            GetLogStream().warning()
                << "<Connection> HttpsVerification is false: the agent takes any certificate "
                   "from the server "
                << api::ShownUrl(URL.value)
                << ", so whoever can reach its connection can pose as the server and read the "
                   "connection code and the PC code. Leave the setting out (it is true by "
                   "default) and name the server's authority in CertificateFile."
                << std::endl;
        }
        return true;
    });
}

bool Connection::save(const std::string& path) const {
    return LoggedFileAction("<Connection>", [&] {
        // What the start would refuse is not written: the URL by the start's rule, and the
        // texts the start requires.
        IsPlainServerUrl(TrimBlanks(URL.value), path);
        if (TrimBlanks(ConnectionCode.value).empty())
            throw Poco::DataFormatException(MissingTag("ConnectionCode") + " " + path +
                                            " must hold a ConnectionCode element that is not "
                                            "empty.");
        hg::XMLDocument document;
        hg::XMLElement root = document.appendChild("Connection");
        root.setAttributeUInt("Version", Version.value);
        root.appendChildString("URL", URL, false);
        root.appendChildString("ConnectionCode", ConnectionCode, false);
        root.appendChildString("GroupName", GroupName, false);
        root.appendChildUInt("GroupID", GroupID, false);
        WriteConfigurationFile(path, document.toXMLString(true, true));
        return true;
    });
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
