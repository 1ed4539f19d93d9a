#pragma once
// How much room the file system holding a path has for this user: what a copy must fit
// in before it is started. Stateless.
#include <cstdint>
#include <optional>
#include <string>

namespace brell::DiskSpace {

// The bytes an unprivileged user may still write on the file system holding `path`
// (statvfs's available blocks), or nothing when it cannot be asked.
std::optional<uint64_t> available(const std::string& path);

// The bytes of the regular files at and below `path` (links not followed); 0 when there
// is nothing there.
uint64_t used(const std::string& path);

} // namespace brell::DiskSpace
