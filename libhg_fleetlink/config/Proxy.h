// Proxy.xml in memory: the HTTP proxy through which the agent reaches the management server,
// with its user and password. The password is stored in the file encrypted with AES-256-ECB
// under the DataEncryptionKey setting and held in memory only in plain.
#pragma once

#include <cstdint>
#include <string>

#include <hg/property.h>

namespace hg {
namespace fleetlink {
namespace config {

class Proxy {
public:
    static Proxy* Inst();

    hg::property<uint32_t> Version;
    hg::property<std::string> Host;
    hg::property<uint32_t> Port;  // a TCP port: 0 for none, at most 65535
    hg::property<std::string> Username;
    hg::property<std::string> Password;  // decrypted; never logged or written in plain

    Proxy();
    void reset();

    static std::string DefaultFilePath(bool create);

    // Reads the file (any root name, every element optional) and logs whether a proxy, and
    // credentials for it, are in use; the proxy's address by the URL rule (api::ShownProxy).
    // False, with "No proxy setting." logged, when the file cannot be read or parsed, and when
    // its Host is not a plain host name or address (api::IsPlainHost): a user name and password
    // written before the host, as http_proxy has them, or anything a reader may take for them,
    // are refused with an error line that shows no piece of the Host, and no proxy is used.
    bool load(const std::string& path);
    // Writes what load reads (root "Proxy"): Version, Host, Port, Username and the encrypted
    // Password, each when set. False, logged, when it could not be written, and for a Host that
    // load would refuse (one that is not plain).
    bool save(const std::string& path) const;

    // Decrypts an EncryptedPassword text: Base64 of AES-256-ECB (PKCS#7 padding) of the
    // password followed by 32 further bytes. On success output becomes the password (left
    // as it was when the plain text has no more than the 32 bytes); false, logged, when the
    // text cannot be decrypted.
    static bool dencrypt(std::string encrypted, std::string& output);
    // The EncryptedPassword text of a password, with 32 random bytes after it.
    static std::string encrypt(const std::string& password);
};

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
