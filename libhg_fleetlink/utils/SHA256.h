// SHA-256 (FIPS 180-4) in steps, for the hashes that identify CAL data records.
#pragma once

#include <array>
#include <string>
#include <vector>

struct evp_md_ctx_st;

namespace hg {
namespace fleetlink {

class SHA256 {
public:
    static constexpr size_t kDigestLength = 32;

    SHA256() = default;
    virtual ~SHA256();
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;

    // Starts a hashing state when there is none; an existing state is kept as it is.
    void init_context();
    // Feeds bytes; nothing without a state.
    void process(const void* data, unsigned long length);
    // Ends the hash into digest(); nothing without a state.
    void finalize();
    // Frees the state.
    void release_context();

    const std::array<unsigned char, kDigestLength>& digest() const { return digest_; }

    // The digest of one whole text.
    static std::vector<unsigned char> Of(const std::string& text);

private:
    evp_md_ctx_st* context_ = nullptr;
    std::array<unsigned char, kDigestLength> digest_{};
};

}  // namespace fleetlink
}  // namespace hg
