/*
 * Probes the host program's path and, when it cannot be run, attaches the command that restores
 * it, chosen by where this copy of BRELL is placed.
 */
#include "brell/setup/HostProgram.h"

#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"

namespace brell {
namespace {

std::string hostFix() {
    InstallLayout::Copy copy = InstallLayout::current();
    // A build-tree copy is restored by rebuilding; any other placement by reinstalling, with
    // "<prefix>" when the root is empty.
    if (copy.placement == InstallLayout::Placement::buildTree) {
        return "build it with: cmake --build " + copy.root;
    }
    return "reinstall BRELL from its source tree with: make install PREFIX=" +
           (copy.root.empty() ? std::string("<prefix>") : copy.root);
}

} // namespace

HostProgram HostProgram::at(const std::string& path) {
    HostProgram h{path, State::present, ""};
    if (!FileSystem::exists(path)) {
        h.state = State::missing;
    } else if (FileSystem::isFolder(path) || ::access(path.c_str(), X_OK) != 0) {
        h.state = State::notRunnable;
    }
    if (!h.usable()) {
        h.fix = hostFix();
    }
    return h;
}

std::string HostProgram::problem() const {
    return "the host program " + path +
           (state == State::missing ? " is missing" : " is there but cannot be run (not an executable file)") + "; " +
           fix;
}

} // namespace brell
