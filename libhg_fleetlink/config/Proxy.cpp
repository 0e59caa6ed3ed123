/*
 * Holds the proxy settings of the process and moves them between memory and an XML file. One
 * shared instance is reached through Inst; load starts from an empty state and then checks port,
 * password and host in turn, while save makes the same port and host checks before it writes. The
 * password passes through encrypt on the way out and dencrypt on the way in, and the two must
 * agree on the random trailer that follows it. No lock guards the fields.
 */
#include "config/Proxy.h"

#include <Poco/Exception.h>
#include <Poco/RandomStream.h>

#include <vector>

#include <hg/XML.h>
#include <hgsys/Numbers.h>

#include "api/UrlText.h"
#include "api/LogMask.h"
#include "api/LogSecrets.h"
#include "app/Logger.h"
#include "app/Utilities.h"
#include "config/DataCipher.h"
#include "config/DetailConfig.h"
#include "config/FileAccess.h"

namespace hg {
namespace fleetlink {
namespace config {

namespace {

// Shared by encrypt, which appends this many bytes, and dencrypt, which cuts them off. With
// another length, passwords already stored would come back with bytes missing or added.
constexpr size_t kTrailerLength = 32;
constexpr uint32_t kMaxPort = 65535;

void LogInformation(const std::string& message) {
    GetLogStream().information() << "<Proxy> " << message << std::endl;
}

}  // namespace

Proxy* Proxy::Inst() {
    static Proxy instance;
    return &instance;
}

Proxy::Proxy() : Version() {
    Version.value = 1;
}

void Proxy::reset() {
    *this = Proxy();
}

std::string Proxy::DefaultFilePath(bool create) {
    return GetDefaultApplicationDataDirectory(create) + "/Proxy.xml";
}

bool Proxy::load(const std::string& path) {
    // Clears what an earlier load left, so that an element missing from this file does not keep
    // its old value.
    reset();
    try {
        hg::XMLDocument document;
        const hg::XMLElement root = ParseConfigurationFile(document, path, LoggedNote("<Proxy>"));
        root.getAttributeUInt("Version", Version);
        root.getStringValue("Host", Host);
        // Read as text: a Port that is there but not a number is said, as one out of range is,
        // never taken for none without a word.
        hg::property<std::string> port;
        root.getStringValue("Port", port);
        uint32_t number = 0;
        // The text "abc" ends here and leaves Port at none. The text "70000" is a number, so it is
        // stored first and then dropped by the range check further down.
        if (port.isSet && !hgsys::ReadInteger(port.value, &number)) {
            GetLogStream().warning() << "<Proxy> Port \"" << api::BoundForLog(port.value)
                                     << "\" is not a number from 0 to 65535." << std::endl;
        } else if (port.isSet) {
            Port = number;
        }
        root.getStringValue("Username", Username);
        std::string encrypted;
        root.getStringValue("EncryptedPassword", encrypted);
        if (Port.value > kMaxPort) {
            GetLogStream().warning()
                << "<Proxy> Port " << Port.value << " is out of range." << std::endl;
            Port = hg::property<uint32_t>();
        }
        // Without a user name the stored password is not even decrypted, and Password stays unset.
        if (!Username.value.empty() && !encrypted.empty()) {
            std::string password;
            if (dencrypt(encrypted, password))
                Password = password;
        }
        // Sent to the proxy as Proxy-Authorization, which a proxy may repeat in any reply.
        api::RegisterCredentials(Username.value, Password.value);
    } catch (const Poco::FileNotFoundException&) {
        LogInformation("No proxy setting.");
        return false;
    } catch (const UntrustedFileException& e) {
        // Not read, and no proxy taken for absent either: the agent waits until it is mended.
        GetLogStream().error() << "<Proxy> " << e.message() << std::endl;
        return false;
    } catch (const Poco::Exception& e) {
        GetLogStream().warning() << "<Proxy> " << ReadErrorText(e) << std::endl;
        LogInformation("No proxy setting.");
        return false;
    }
    if (!Host.value.empty() && !api::IsPlainHost(Host.value)) {
        // Only a plain name or address can be reached: anything else (a user name and password
        // before the host as http_proxy has them, "ops:secret@proxy", or what a reader may take
        // for them) would go to a resolver as a name. Never written, never used.
        GetLogStream().error()
            << "<Proxy> The Host of " << path
            << " is not a plain host name or address (ASCII letters, digits, \"-\" and \".\", or "
               "an IP address): the proxy is not used. Write the proxy's host name alone in Host, "
               "and its user and password in Username and EncryptedPassword (the library's "
               "WriteProxyFile writes them so)."
            << std::endl;
        // Drops the port, user name and password as well, since they belong to the refused host.
        reset();
        LogInformation("No proxy setting.");
        return false;
    }
    // The result is still true in this case: true means that the file was read and its Host was
    // not refused, not that a proxy is in use.
    if (Host.value.empty() || Port.value == 0) {
        LogInformation("No proxy setting.");
    } else {
        LogInformation(api::ShownProxy(Host.value, Port.value));
        LogInformation(!Username.value.empty() && !Password.value.empty()
                           ? "Credentials have been set."
                           : "No proxy credentials setting.");
    }
    return true;
}

bool Proxy::save(const std::string& path) const {
    return LoggedFileAction("<Proxy>", [&] {
        // Both checks come before anything is written, so refused values leave the file on disk as
        // it was.
        if (Port.value > kMaxPort)
            throw Poco::InvalidArgumentException("Port is out of range");
        if (!Host.value.empty() && !api::IsPlainHost(Host.value))
            throw Poco::InvalidArgumentException(
                "Host is not a plain host name or address; a user and password are given as "
                "such");
        hg::XMLDocument document;
        hg::XMLElement root = document.appendChild("Proxy");
        root.setAttributeUInt("Version", Version.value);
        root.appendChildString("Host", Host, false);
        root.appendChildUInt("Port", Port, false);
        root.appendChildString("Username", Username, false);
        if (Password.isSet)
            root.appendChildString("EncryptedPassword", encrypt(Password.value));
        WriteConfigurationFile(path, document.toXMLString(true, true));
        return true;
    });
}

bool Proxy::dencrypt(std::string encrypted, std::string& output) {
    try {
        const std::string plain =
            CreateDataCipher()->decryptString(encrypted, Poco::Crypto::Cipher::ENC_BASE64);
        // A plain text of 40 bytes gives a password of 8. One of exactly 32 bytes is what encrypt
        // makes of an empty password: output is left alone, and load, which passes an empty
        // string, gets an empty password.
        if (plain.size() > kTrailerLength)
            output = plain.substr(0, plain.size() - kTrailerLength);
        return true;
    } catch (const Poco::Exception& e) {
        LogInformation(e.message());
    }
    return false;
}

std::string Proxy::encrypt(const std::string& password) {
    // For a password of 8 bytes the plain text is 40 bytes, padded to 48 by the cipher, which
    // makes 64 characters of Base64.
    std::string trailer(kTrailerLength, '\0');
    Poco::RandomInputStream random;
    random.read(&trailer[0], static_cast<std::streamsize>(trailer.size()));
    // The NO_LF form keeps the text on one line inside its XML element.
    return CreateDataCipher()->encryptString(password + trailer,
                                             Poco::Crypto::Cipher::ENC_BASE64_NO_LF);
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
