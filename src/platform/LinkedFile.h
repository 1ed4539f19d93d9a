#pragma once
// Rewriting a file that may be a symbolic link to the real file, as configuration files
// kept in a dotfiles repository often are: the link stays a link and the file it points
// at gets the new bytes, atomically and with the permissions it had. Failures throw
// FileError naming the path and the reason. Thread-safe (no state).
#include <string>
#include <string_view>

namespace brell::LinkedFile {

// The path `path` names once every symbolic link in its last component is followed (a
// relative link target is read against the link's own folder); `path` itself when it is
// not a link. A chain of more than 40 links throws (a loop).
std::string target(const std::string& path);

// Writes `bytes` to target(path) the way FileSystem::writeAtomically writes a file: a
// temporary file beside the target, flushed and renamed over it. The target keeps its
// permission bits (0600 for a file that did not exist); the link is left as it is.
void writeAtomically(const std::string& path, std::string_view bytes);

} // namespace brell::LinkedFile
