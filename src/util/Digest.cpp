/*
 * Hex SHA-256 and Base64 over libcrypto. sha256Hex feeds its whole input through one Sha256Stream.
 * The Base64 pair sizes a buffer for the encoded or decoded length, lets EVP_EncodeBlock or
 * EVP_DecodeBlock fill it, and trims it to what was written.
 */
#include "util/Digest.h"

#include <array>

#include <openssl/evp.h>

#include "util/Sha256Stream.h"

namespace brell::Digest {

std::string sha256Hex(std::string_view bytes) {
    Sha256Stream digest;
    digest.add(bytes);
    return digest.hex();
}

std::string base64Encode(std::string_view bytes) {
    // Four characters for each started group of three bytes: 5 bytes give 4 * (7 / 3) = 8.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out(3 * (text.size() / 4), '\0');
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as zero bytes; drop them.
    std::size_t size = static_cast<std::size_t>(written);
    // A closing group such as "xx==" decodes to 3 bytes, of which only 1 is kept.
    if (!text.empty() && text.back() == '=') {
        --size;
        if (text.size() >= 2 && text[text.size() - 2] == '=') {
            --size;
        }
    }
    out.resize(size);
    return out;
}

} // namespace brell::Digest
