// The AES-256 cipher (ECB mode, PKCS #7 padding) under the DataEncryptionKey setting, whose 32
// characters are themselves the key bytes. It protects the proxy password and the external
// copies of the CAL data records.
#pragma once

#include <Poco/AutoPtr.h>
#include <Poco/Crypto/Cipher.h>

namespace hg {
namespace fleetlink {
namespace config {

// Raises Poco::InvalidArgumentException when the setting is not 32 characters long.
Poco::AutoPtr<Poco::Crypto::Cipher> CreateDataCipher();

}  // namespace config
}  // namespace fleetlink
}  // namespace hg
