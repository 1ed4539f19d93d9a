// Systems without a Secret Service: no keyring keeps the memory's key.
#include "platform/SecretKeyring.h"

namespace brell::SecretKeyring {

std::optional<SecretBytes> lookup(const std::string&) {
    return std::nullopt;
}

bool store(const std::string&, const SecretBytes&, const std::string&) {
    return false;
}

bool forget(const std::string&) {
    return false;
}

} // namespace brell::SecretKeyring
