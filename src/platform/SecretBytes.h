#pragma once
// SecretBytes: bytes that must not outlive their use — a passphrase, a key. The buffer is
// locked into memory where the system allows (never written to swap) and overwritten
// with zeros when the owner lets go or calls wipe(). Move-only: a secret has one owner,
// and no copy of it is ever made behind the caller's back.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace brell {

class SecretBytes {
public:
    SecretBytes();
    // `size` zero bytes, to be filled through data().
    explicit SecretBytes(std::size_t size);
    // A copy of `bytes`; the caller wipes its own.
    explicit SecretBytes(std::string_view bytes);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    unsigned char* data() { return bytes_.get(); }
    const unsigned char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }

    // Drops `count` bytes from the end (a passphrase's line ending), wiping them.
    void dropLast(std::size_t count);
    // A new secret of these bytes followed by `more`.
    SecretBytes joined(std::string_view more) const;
    // Overwrites the bytes with zeros and lets them go; empty afterwards.
    void wipe();

    // Overwrites every byte of `text` with zeros and empties it: for the few places a
    // library hands a secret over as a std::string.
    static void wipe(std::string& text);

private:
    struct Release {
        std::size_t size;
        void operator()(unsigned char* bytes) const;
    };
    std::unique_ptr<unsigned char[], Release> bytes_;
    std::size_t size_ = 0;
};

} // namespace brell
