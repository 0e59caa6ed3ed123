/*
 * Builds a new cipher on each call from the process-wide DetailConfig key, so a changed key
 * applies from the next call.
 */
#include "config/DataCipher.h"

#include <Poco/Crypto/CipherFactory.h>
#include <Poco/Crypto/CipherKey.h>
#include <Poco/Exception.h>

#include "config/DetailConfig.h"

namespace hg {
namespace fleetlink {
namespace config {

namespace {
constexpr size_t kKeyLength = 32;
}

Poco::AutoPtr<Poco::Crypto::Cipher> CreateDataCipher() {
    const std::string& key = DetailConfig::Inst()->DataEncryptionKey.value;
    // validate() replaces a key of any other length; one used before that, say of 31 characters,
    // throws here.
    if (key.size() != kKeyLength)
        throw Poco::InvalidArgumentException("The data encryption key is not 32 characters long");
    // ECB takes no initialization vector, hence the empty last argument.
    Poco::Crypto::CipherKey cipherKey("aes-256-ecb",
                                      Poco::Crypto::CipherKey::ByteVec(key.begin(), key.end()),
                                      Poco::Crypto::CipherKey::ByteVec());
    return Poco::Crypto::CipherFactory::defaultFactory().createCipher(cipherKey);
}

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
