/*
 * Sealed-file framing on top of SealedData: a header of magic, version byte and key id, then
 * SealedData output whose context is the header plus the file's last path part. Keys come from a
 * process-wide KeyFinder installed with setKeyFinder. The write helpers seal only when it reports
 * a memory key, and the read helpers return unsealed bytes unchanged. The line helpers wrap the
 * same sealing in Base64 behind a prefix.
 */
#include "util/SealedFile.h"

#include <cstring>
#include <mutex>

#include "platform/FileSystem.h"
#include "util/Digest.h"
#include "util/SealedData.h"

// The 28 in the header's overhead must stay equal to SealedData's nonce plus tag.
static_assert(brell::SealedFile::overhead ==
              brell::SealedFile::magic.size() + 1 + brell::SealedFile::idSize + brell::SealedData::overhead);

namespace brell::SealedFile {
namespace {

constexpr std::size_t headerSize = magic.size() + 1 + idSize;

struct Finder {
    std::mutex mutex;
    KeyFinder find;
};

Finder& finder() {
    static Finder* held = new Finder(); // never destroyed: files may be written while the process ends
    return *held;
}

// Copies the finder under the lock and calls it outside, so a slow finder, or one that calls
// setKeyFinder, never runs while the mutex is held. With no finder set there is no key.
std::optional<Key> findKey(const std::optional<std::array<unsigned char, idSize>>& id) {
    KeyFinder find;
    {
        std::lock_guard lock(finder().mutex);
        find = finder().find;
    }
    return find ? find(id) : std::nullopt;
}

std::optional<Key> memoryKey() {
    return findKey(std::nullopt);
}

std::string header(const std::array<unsigned char, idSize>& id) {
    std::string out(magic);
    out.push_back(static_cast<char>(version));
    out.append(reinterpret_cast<const char*>(id.data()), id.size());
    return out;
}

// Only the last path part enters the context, so a sealed file under another name no longer opens.
std::string context(const std::string& head, const std::string& name) {
    return head + FileSystem::fileName(name);
}

} // namespace

void setKeyFinder(KeyFinder find) {
    std::lock_guard lock(finder().mutex);
    finder().find = std::move(find);
}

bool isSealed(std::string_view bytes) {
    return bytes.starts_with(magic);
}

std::string seal(const Key& key, std::string_view plain, const std::string& name) {
    std::string head = header(key.id);
    return head + SealedData::seal(*key.key, plain, context(head, name));
}

std::string content(std::string_view bytes, const std::string& name) {
    if (!isSealed(bytes)) {
        return std::string(bytes);
    }
    const std::string shown = FileSystem::fileName(name);
    // Bytes too short to hold a header, nonce and tag, or a version byte other than 1, cannot be
    // read here.
    if (bytes.size() < headerSize + SealedData::overhead ||
        static_cast<unsigned char>(bytes[magic.size()]) != version) {
        throw Unreadable(shown + " is sealed in a format this brell does not read; update brell.");
    }
    std::array<unsigned char, idSize> id{};
    std::memcpy(id.data(), bytes.data() + magic.size() + 1, idSize);
    auto key = findKey(id);
    // The finder may return a key with another id; only a matching id is used.
    if (!key || key->id != id) {
        throw Unreadable(shown + " is encrypted with a key that is not this memory's; put back the one of this "
                                 "memory from a backup.");
    }
    std::string head(bytes.substr(0, headerSize));
    auto opened = SealedData::open(*key->key, bytes.substr(headerSize), context(head, name));
    if (!opened) {
        throw Unreadable(shown + " is damaged: it does not open with this memory's key; put it back from a backup.");
    }
    return std::string(opened->view());
}

std::string lineForWriting(const std::string& path, std::string_view plain) {
    auto key = memoryKey();
    // memoryKey may throw Unreadable when the memory is encrypted but its key cannot be had.
    return key ? std::string(linePrefix) + Digest::base64Encode(seal(*key, plain, path)) : std::string(plain);
}

std::optional<std::string> lineContent(std::string_view line, const std::string& path) {
    if (!line.starts_with(linePrefix)) {
        return std::string(line);
    }
    auto sealed = Digest::base64Decode(line.substr(linePrefix.size()));
    if (!sealed || !isSealed(*sealed)) {
        return std::nullopt;
    }
    // Any Unreadable, for a damaged line or one sealed under another key, becomes nothing, so one
    // bad line does not stop reading the log.
    try {
        return content(*sealed, path);
    } catch (const Unreadable&) {
        return std::nullopt;
    }
}

std::optional<std::string> read(const std::string& path) {
    auto bytes = FileSystem::read(path);
    if (!bytes) {
        return std::nullopt;
    }
    return content(*bytes, path);
}

std::string forWriting(const std::string& path, std::string_view plain) {
    auto key = memoryKey();
    return key ? seal(*key, plain, path) : std::string(plain);
}

} // namespace brell::SealedFile
