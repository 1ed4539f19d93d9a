#include "platform/WordListFiles.h"

#include "platform/FileSystem.h"

namespace brell::WordListFiles {
namespace {

std::optional<std::string> existing(const char* path) {
    return FileSystem::exists(path) ? std::optional<std::string>(path) : std::nullopt;
}

} // namespace

std::optional<std::string> british() {
    return existing("/usr/share/dict/british-english");
}

std::optional<std::string> american() {
    return existing("/usr/share/dict/american-english");
}

} // namespace brell::WordListFiles
