#include "platform/ScreenWatchService.h"

#include <algorithm>

#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace brell::ScreenWatchService {
namespace {

const std::string marker = "# Written by brell screen watch --service; brell uninstall removes it.";

// One word of a unit's command line or assignment, quoted: systemd reads a backslash, a
// double quote and a percent sign specially, and a line break would end the line. A
// dollar sign is left as it is: systemd expands "$NAME" only in a command's arguments,
// never in its program's path or an Environment= assignment, where "$$" would stay two.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '%':
            out += "%%";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

std::string path() {
    return Environment::join(Environment::join(Environment::configurationFolder(), "systemd/user"), unitName);
}

std::string unitText(const std::string& program, const std::map<std::string, std::string>& environment) {
    std::string out = marker + "\n"
                               "[Unit]\n"
                               "Description=BRELL screen memory: the text of the window in front\n"
                               "PartOf=graphical-session.target\n"
                               "After=graphical-session.target\n"
                               "\n"
                               "[Service]\n";
    for (const auto& [name, value] : environment) {
        out += "Environment=" + quoted(name + "=" + value) + "\n";
    }
    out += "ExecStart=" + quoted(program) +
           " screen watch\n"
           "Restart=on-failure\n"
           "RestartSec=30\n"
           "\n"
           "[Install]\n"
           "WantedBy=graphical-session.target\n";
    return out;
}

bool canStart(const std::string& program) {
    return std::none_of(program.begin(), program.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return c == '"' || c == '\\' || byte < 0x20 || byte == 0x7f;
    });
}

bool isOurs(const std::string& text) {
    return text.starts_with(marker + "\n");
}

Outcome install(const std::string& program, const std::map<std::string, std::string>& environment) {
    if (!canStart(program)) {
        return Outcome::unusableProgram;
    }
    const std::string file = path();
    if (auto existing = FileSystem::read(file); existing && !isOurs(*existing)) {
        return Outcome::notOurs;
    }
    FileSystem::writeAtomically(file, unitText(program, environment));
    return Outcome::written;
}

Outcome remove() {
    const std::string file = path();
    auto existing = FileSystem::read(file);
    if (!existing) {
        return Outcome::absent;
    }
    if (!isOurs(*existing)) {
        return Outcome::notOurs;
    }
    return FileSystem::remove(file) ? Outcome::removed : Outcome::absent;
}

} // namespace brell::ScreenWatchService
