/*
 * Implements SecretBytes over a heap buffer owned by a unique_ptr whose Release deleter zeroes,
 * unlocks and frees it. Destruction, move-assignment over an object and wipe() all go through that
 * deleter. The buffer is locked with mlock when it has a size. size_ may shrink below the
 * allocation, while Release keeps the allocated length for cleansing and unlocking.
 */
#include "platform/SecretBytes.h"

#include <cstring>
#include <sys/mman.h>
#include <utility>

#include <openssl/crypto.h>

namespace brell {

// `size` is the allocated length given at construction, not the current size_.
void SecretBytes::Release::operator()(unsigned char* bytes) const {
    if (bytes == nullptr) {
        return;
    }
    OPENSSL_cleanse(bytes, size);
    if (size > 0) {
        ::munlock(bytes, size);
    }
    delete[] bytes;
}

SecretBytes::SecretBytes() : bytes_(nullptr, Release{0}) {}

SecretBytes::SecretBytes(std::size_t size)
    : bytes_(new unsigned char[size == 0 ? 1 : size](), Release{size}), size_(size) {
    if (size > 0) {
        (void)::mlock(bytes_.get(), size); // best effort: a locked-memory limit only costs the swap guarantee
    }
}

SecretBytes::SecretBytes(std::string_view bytes) : SecretBytes(bytes.size()) {
    if (!bytes.empty()) {
        std::memcpy(bytes_.get(), bytes.data(), bytes.size());
    }
}

SecretBytes::~SecretBytes() = default;

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        bytes_ = std::move(other.bytes_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void SecretBytes::dropLast(std::size_t count) {
    // The count is clamped, so dropLast(10) on 3 bytes empties the secret without reading past the
    // buffer.
    count = count > size_ ? size_ : count;
    OPENSSL_cleanse(bytes_.get() + (size_ - count), count);
    size_ -= count; // the buffer keeps its size for the release
}

SecretBytes SecretBytes::joined(std::string_view more) const {
    // The new buffer is allocated and locked before copying, so the joined bytes exist only in
    // secret memory.
    SecretBytes both(size_ + more.size());
    if (size_ > 0) {
        std::memcpy(both.data(), bytes_.get(), size_);
    }
    if (!more.empty()) {
        std::memcpy(both.data() + size_, more.data(), more.size());
    }
    return both;
}

void SecretBytes::wipe() {
    bytes_.reset();
    size_ = 0;
}

void SecretBytes::wipe(std::string& text) {
    if (!text.empty()) {
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
    // shrink_to_fit is only a request; the bytes were already cleansed above.
    text.shrink_to_fit();
}

} // namespace brell
