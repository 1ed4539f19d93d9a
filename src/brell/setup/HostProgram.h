#pragma once
// The companion host program a browser starts, and whether it can be started: there and
// executable, missing, or there but not runnable. When it cannot, `fix` names the command
// that puts it back (a build for a build folder, a reinstall for an installed copy).
// A plain value; reads the file system and throws nothing.
#include <string>

namespace brell {

struct HostProgram {
    enum class State { present, missing, notRunnable };

    std::string path;
    State state = State::present;
    std::string fix;

    // The program at `path` as the file system has it.
    static HostProgram at(const std::string& path);

    bool usable() const { return state == State::present; }
    // "the host program <path> is missing; <fix>"; for a program that cannot be used.
    std::string problem() const;
};

} // namespace brell
