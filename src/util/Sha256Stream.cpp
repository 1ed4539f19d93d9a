/*
 * Incremental SHA-256 over an EVP_MD_CTX kept in a private Context, so the header needs no OpenSSL
 * types. The constructor starts the digest, add() feeds bytes and hex() finalises it.
 */
#include "util/Sha256Stream.h"

#include <array>

#include <openssl/evp.h>

namespace brell {

struct Sha256Stream::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) {
        throw DigestError("failed to start SHA-256 with libcrypto");
    }
}

Sha256Stream::~Sha256Stream() = default;
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

void Sha256Stream::add(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1) {
        throw DigestError("failed to compute SHA-256 with libcrypto");
    }
}

std::string Sha256Stream::hex() {
    // Sized for any libcrypto digest; SHA-256 fills 32 bytes, which become 64 lower-case hex
    // characters.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md.get(), digest.data(), &length) != 1) {
        throw DigestError("failed to compute SHA-256 with libcrypto");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0x3f becomes "3f".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0f];
    }
    return out;
}

} // namespace brell
