// The desktop's keyring over libsecret (Secret Service on the session bus).
#include "platform/SecretKeyring.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include <libsecret/secret.h>

namespace brell::SecretKeyring {
namespace {

// The schema matches items by its name and one string attribute, "key-id", and its list ends at
// the entry whose name is null. Being static, it is built once and the same pointer is returned on
// every call.
const SecretSchema* schema() {
    static const SecretSchema memoryKey = {
        "org.brell.MemoryKey",
        SECRET_SCHEMA_NONE,
        {{"key-id", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &memoryKey;
}

// Whether a session bus may be there: its address is set, or the user's runtime folder
// holds its socket. Without one libsecret would try to start a bus of its own.
bool busReachable() {
    // A non-empty address counts as reachable without trying to connect to it.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Otherwise $XDG_RUNTIME_DIR/bus must exist and be a socket. An unset or empty runtime folder,
    // or a plain file there, gives false.
    struct stat info {};
    return runtime != nullptr && *runtime != '\0' && ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
           S_ISSOCK(info.st_mode);
}

// Lowercase only, in both directions: lookup finds digits with strchr in this table, so a stored
// "AF" is not accepted.
constexpr const char* digits = "0123456789abcdef";

} // namespace

// Gives nothing when there is no bus, no item for the id, an error, or stored text that is not
// lowercase hex. Example: "0aff" becomes the two bytes 0x0a and 0xff.
std::optional<SecretBytes> lookup(const std::string& keyId) {
    if (!busReachable()) {
        return std::nullopt;
    }
    GError* error = nullptr;
    gchar* hex = secret_password_lookup_nonpageable_sync(schema(), nullptr, &error, "key-id", keyId.c_str(), nullptr);
    // The error's detail is dropped; whether a key came back is decided by hex alone.
    if (error != nullptr) {
        g_error_free(error);
    }
    if (hex == nullptr) {
        return std::nullopt;
    }
    std::size_t length = std::strlen(hex);
    std::optional<SecretBytes> key;
    // Odd lengths, and anything over 128 digits (64 bytes), are rejected.
    if (length % 2 == 0 && length <= 128) {
        SecretBytes bytes(length / 2);
        bool valid = true;
        for (std::size_t i = 0; i < length && valid; i += 2) {
            const char* high = std::strchr(digits, hex[i]);
            const char* low = std::strchr(digits, hex[i + 1]);
            // strchr also matches the table's own terminator, so a hit on '\0' is treated as
            // invalid.
            valid = high != nullptr && low != nullptr && *high != '\0' && *low != '\0';
            if (valid) {
                // A digit's offset in the table is its value. For "af": (10 << 4) | 15 = 0xaf.
                bytes.data()[i / 2] = static_cast<unsigned char>(((high - digits) << 4) | (low - digits));
            }
        }
        if (valid) {
            key = std::move(bytes);
        }
    }
    secret_password_free(hex); // wipes it
    return key;
}

bool store(const std::string& keyId, const SecretBytes& key, const std::string& label) {
    if (!busReachable()) {
        return false;
    }
    // Two lowercase digits per byte, high nibble first, so 0xaf becomes "af". One byte of room is
    // kept past the 2n digits.
    SecretBytes hex(key.size() * 2 + 1);
    for (std::size_t i = 0; i < key.size(); ++i) {
        hex.data()[2 * i] = static_cast<unsigned char>(digits[key.data()[i] >> 4]);
        hex.data()[2 * i + 1] = static_cast<unsigned char>(digits[key.data()[i] & 15]);
    }
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_SESSION, label.c_str(),
                                                 reinterpret_cast<const gchar*>(hex.data()), nullptr, &error, "key-id",
                                                 keyId.c_str(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
    }
    // False both when there is no bus and when libsecret fails; the error text is discarded.
    return stored == TRUE;
}

// True only when libsecret reports an item removed. No match, an error or no bus all give false.
bool forget(const std::string& keyId) {
    if (!busReachable()) {
        return false;
    }
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "key-id", keyId.c_str(), nullptr);
    if (error != nullptr) {
        g_error_free(error);
    }
    return removed == TRUE;
}

} // namespace brell::SecretKeyring
