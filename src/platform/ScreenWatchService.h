#pragma once
// The systemd user unit that starts `brell screen watch` with the user's graphical
// session: $XDG_CONFIG_HOME/systemd/user/brell-screen-watch.service (~/.config when
// XDG_CONFIG_HOME is unset). The unit carries a marker line, so only a file of ours is
// ever replaced or removed. Thread-safe as the file system is; install() and remove()
// throw FileError when the file cannot be written or removed.
#include <map>
#include <optional>
#include <string>

namespace brell::ScreenWatchService {

// The unit's file name, as systemctl names the service.
inline constexpr const char* unitName = "brell-screen-watch.service";

// Where the unit lives for this user.
std::string path();

// The unit's text: run `program` with "screen watch", with `environment` set for it
// (such as BRELL_MEMORY_DB), restarted when it fails. Quotes, backslashes, specifiers
// and line breaks in the program's path and the values are escaped so that systemd
// reads them back as given; a dollar sign needs nothing there.
std::string unitText(const std::string& program, const std::map<std::string, std::string>& environment);

// Whether systemd can start a program at that path: it refuses a command whose path
// holds a double quote, a backslash or a control character, however they are escaped.
bool canStart(const std::string& program);

// Whether the file at `path()` holds a unit of ours.
bool isOurs(const std::string& text);

enum class Outcome {
    written,         // the unit was written (or replaced one of ours)
    removed,         // our unit was removed
    absent,          // there was nothing to remove
    notOurs,         // a file of that name that is not ours: left alone
    unusableProgram, // systemd could not start the program's path (canStart): nothing written
};

Outcome install(const std::string& program, const std::map<std::string, std::string>& environment);
Outcome remove();

} // namespace brell::ScreenWatchService
