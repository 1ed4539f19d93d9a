/*
 * AES-256-GCM sealing and opening, each call using its own libcrypto cipher context held by a
 * unique_ptr that frees it on every path. seal() writes the nonce, ciphertext and tag into one
 * buffer. open() reads the nonce from the front, decrypts the middle and checks the tag from the
 * end. Both feed `context` first as additional authenticated data.
 */
#include "util/SealedData.h"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>

#include "util/PassphraseKey.h"

namespace brell::SealedData {
namespace {

struct FreeContext {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, FreeContext>;

Context newContext() {
    Context context(EVP_CIPHER_CTX_new());
    if (!context) {
        throw PassphraseKey::KeyError("the cipher could not start");
    }
    return context;
}

const unsigned char* bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

} // namespace

std::string seal(const SecretBytes& key, std::string_view plain, std::string_view context) {
    if (key.size() != 32) {
        throw PassphraseKey::KeyError("a sealing key must be 32 bytes");
    }
    // The layout is nonce, ciphertext, tag. GCM ciphertext is as long as the plain text, so an
    // empty plain text seals to 28 bytes.
    std::string out(nonceSize + plain.size() + tagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    PassphraseKey::randomBytes(nonce, nonceSize);
    Context cipher = newContext();
    int length = 0;
    // An update with a null output feeds `context` as authenticated data; it has to come before
    // any plain text.
    bool ok = EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(cipher.get(), nullptr, &length, bytes(context), static_cast<int>(context.size())) == 1;
    auto* body = nonce + nonceSize;
    // Large inputs go through in blocks: the length argument is an int.
    constexpr std::size_t block = 1u << 30;
    std::size_t done = 0;
    while (ok && done < plain.size()) {
        std::size_t n = std::min(block, plain.size() - done);
        ok = EVP_EncryptUpdate(cipher.get(), body + done, &length, bytes(plain) + done, static_cast<int>(n)) == 1;
        done += n;
    }
    // GCM's final step writes no bytes. The tag is fetched afterwards into the last 16 bytes.
    ok = ok && EVP_EncryptFinal_ex(cipher.get(), body + done, &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, tagSize, body + plain.size()) == 1;
    if (!ok) {
        throw PassphraseKey::KeyError("the cipher failed");
    }
    return out;
}

std::optional<SecretBytes> open(const SecretBytes& key, std::string_view sealed, std::string_view context) {
    // A key of the wrong size, or a value shorter than nonce plus tag, cannot open and gives
    // nothing rather than an exception.
    if (key.size() != 32 || sealed.size() < overhead) {
        return std::nullopt;
    }
    std::size_t size = sealed.size() - overhead;
    SecretBytes plain(size);
    Context cipher = newContext();
    int length = 0;
    bool ok = EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(sealed)) == 1 &&
              EVP_DecryptUpdate(cipher.get(), nullptr, &length, bytes(context), static_cast<int>(context.size())) == 1;
    const unsigned char* body = bytes(sealed) + nonceSize;
    constexpr std::size_t block = 1u << 30;
    std::size_t done = 0;
    while (ok && done < size) {
        std::size_t n = std::min(block, size - done);
        ok = EVP_DecryptUpdate(cipher.get(), plain.data() + done, &length, body + done, static_cast<int>(n)) == 1;
        done += n;
    }
    // Copied because the set-tag control takes a writable pointer.
    std::string tag(sealed.substr(nonceSize + size, tagSize));
    // The tag is set before the final step, which fails unless the tag matches the key, the
    // context and the bytes.
    ok = ok && EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(cipher.get(), plain.data() + done, &length) == 1;
    if (!ok) {
        return std::nullopt;
    }
    return plain;
}

} // namespace brell::SealedData
