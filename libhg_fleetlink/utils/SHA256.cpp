/*
 * Wraps an OpenSSL digest context in separate steps: init_context, process as often as needed,
 * then finalize. The digest is copied into the object, so it stays readable after release_context.
 * An object that is to hash again needs release_context first, because init_context keeps a
 * finished context.
 */
#include "utils/SHA256.h"

#include <openssl/evp.h>

#include <Poco/Exception.h>

namespace hg {
namespace fleetlink {

SHA256::~SHA256() {
    release_context();
}

void SHA256::init_context() {
    if (context_)
        return;
    context_ = EVP_MD_CTX_new();
    if (!context_)
        throw Poco::OutOfMemoryException("SHA-256 state");
    if (EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        // Without this, a later init_context would take the context that failed to start for a
        // usable one.
        release_context();
        throw Poco::SystemException("SHA-256 cannot start");
    }
}

void SHA256::process(const void* data, unsigned long length) {
    if (context_ && EVP_DigestUpdate(context_, data, length) != 1)
        throw Poco::SystemException("SHA-256 update failed");
}

void SHA256::finalize() {
    if (!context_)
        return;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest_.data(), &length) != 1 || length != kDigestLength)
        throw Poco::SystemException("SHA-256 final failed");
}

// Clearing the pointer makes a second call, such as the destructor's, harmless, as OpenSSL ignores
// a null context.
void SHA256::release_context() {
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
}

std::vector<unsigned char> SHA256::Of(const std::string& text) {
    SHA256 hash;
    hash.init_context();
    hash.process(text.data(), text.size());
    hash.finalize();
    return std::vector<unsigned char>(hash.digest().begin(), hash.digest().end());
}

}  // namespace fleetlink
}  // namespace hg
