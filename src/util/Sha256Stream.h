#pragma once
// Sha256Stream: the SHA-256 of bytes handed over in pieces, for files read block by
// block (libcrypto). Owns its digest context; move-only. Throws DigestError only when
// libcrypto itself fails.
#include <memory>
#include <string>
#include <string_view>

#include "util/Digest.h"

namespace brell {

class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(Sha256Stream&&) noexcept;
    Sha256Stream& operator=(Sha256Stream&&) noexcept;

    void add(std::string_view bytes);
    // The digest of everything added, as Digest::sha256Hex writes it. Ends the stream.
    std::string hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace brell
