#pragma once
// SealedFile: the one format of every file beside an encrypted memory that holds
// remembered text (the board, the sharing settings): "BRELLSEAL", a version byte (1), the
// id of the memory's key (16 bytes), then the content sealed (SealedData) under that key
// with the header and the file's name authenticated, so a sealed file cannot pass for
// another.
//
// Readers take a file as it is, sealed or plain: read() opens a sealed one with the key
// of this process's memory. Writers write what forWriting() gives: sealed while the memory
// is encrypted, plain otherwise. So a memory switched over mid-way (some files sealed,
// some not) reads whole, and every file is sealed at its next write. The memory's key
// holder says which key that is (setKeyFinder); until it does nothing is sealed.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SecretBytes.h"
#include "util/Error.h"

namespace brell::SealedFile {

inline constexpr std::string_view magic = "BRELLSEAL";
inline constexpr unsigned char version = 1;
inline constexpr std::size_t idSize = 16;
// The bytes a sealed file holds beyond its content.
inline constexpr std::size_t overhead = magic.size() + 1 + idSize + 28;

// A sealed file that cannot be opened: no key at hand, or not this memory's key. One
// sentence naming what to do.
class Unreadable : public Error {
public:
    explicit Unreadable(const std::string& what) : Error(what) {}
};

// The key files are sealed with: its id and the key itself (owned by the key holder,
// alive for the process).
struct Key {
    std::array<unsigned char, idSize> id{};
    const SecretBytes* key = nullptr;
};
// With no id: the memory's key when the memory is encrypted, nothing when it is plain;
// throws Unreadable when it is encrypted and its key cannot be had. With an id: the key of
// that id when this process holds it (the memory's, or a backup's being restored).
using KeyFinder = std::function<std::optional<Key>(const std::optional<std::array<unsigned char, idSize>>& id)>;
void setKeyFinder(KeyFinder finder);

bool isSealed(std::string_view bytes);
// `plain` sealed under `key` for the file named `name` (its last path part counts).
std::string seal(const Key& key, std::string_view plain, const std::string& name);
// The content of `bytes`: the bytes themselves when not sealed, opened with the memory's
// key when sealed. Throws Unreadable.
std::string content(std::string_view bytes, const std::string& name);

// The content of the file at `path` (content() of its bytes), nothing when there is none.
// Throws Unreadable and FileError.
std::optional<std::string> read(const std::string& path);
// What to write to the file at `path` for `plain`: sealed while the memory is encrypted.
std::string forWriting(const std::string& path, std::string_view plain);

// A log that grows by lines is sealed line by line: each line's content sealed as a
// whole file would be (named after the log), written in Base64 after "BRELLSEAL:". So
// appends stay single writes, and a torn line costs only itself.
inline constexpr std::string_view linePrefix = "BRELLSEAL:";
// The line (without its line break) to append to the log at `path` for `plain`.
std::string lineForWriting(const std::string& path, std::string_view plain);
// The content of one line of the log at `path`: the line itself when it is not sealed,
// nothing for a sealed line that cannot be opened (no key, another key, torn).
std::optional<std::string> lineContent(std::string_view line, const std::string& path);

} // namespace brell::SealedFile
