/*
 * Turns one browser's manifest entry into the line the reporting commands print. describe picks
 * the wording from the manifest's status, and sandboxNote supplies the sandbox advice. Both
 * helpers probe the host program through HostProgram::at, so each call reads the file system
 * afresh.
 */
#include "brell/setup/BrowserReport.h"

#include "brell/setup/HostProgram.h"
#include "platform/BrowserFolders.h"

namespace brell::BrowserReport {
namespace {

// Whether the program a manifest of ours names can be started.
std::string hostProblem(const HostManifest::Installed& entry) {
    // No host path is named, so there is nothing to probe and no problem is reported.
    if (!entry.hostPath) {
        return "";
    }
    HostProgram h = HostProgram::at(*entry.hostPath);
    return h.usable() ? "" : h.problem();
}

// ", whose host program is missing" when the other build's program cannot be started.
std::string otherBuildGone(const HostManifest::Installed& entry) {
    if (!entry.hostPath) {
        return "";
    }
    // Only the state is used here, not HostProgram's fix, because the advice for another build is
    // to link this one.
    switch (HostProgram::at(*entry.hostPath).state) {
    case HostProgram::State::missing:
        return ", whose host program is missing";
    case HostProgram::State::notRunnable:
        return ", whose host program cannot be run";
    case HostProgram::State::present:
        break;
    }
    return "";
}

} // namespace

std::string sandboxNote(const HostManifest::Installed& entry) {
    using BrowserFolders::Packaging;
    // Checked first: a browser that cannot start the host gets this note whatever its packaging.
    if (!entry.startsHost) {
        return "Snap's confinement does not let this browser start programs outside the snap, such as BRELL's host; "
               "use the browser from your distribution or from Flatpak, or Firefox";
    }
    // A Flatpak that already has permission falls through and gets no note.
    if (entry.packaging == Packaging::flatpak && !BrowserFolders::flatpakSpawnAllowed(entry.appId)) {
        return "its Flatpak sandbox starts BRELL's host only once you allow it, with: " +
               BrowserFolders::flatpakSpawnCommand(entry.appId);
    }
    if (entry.packaging == Packaging::snap) {
        return "a Snap Firefox starts BRELL's host through the desktop's portal, which asks you once to allow it";
    }
    return "";
}

std::string describe(const HostManifest::Installed& entry) {
    // Checked before status, so such a browser is never described as installed or missing.
    if (!entry.startsHost) {
        return "found, but cannot be linked: " + sandboxNote(entry);
    }
    // The host program is probed only when the manifest points at this build.
    std::string problem = entry.status == HostManifest::Status::current ? hostProblem(entry) : "";
    std::string note = sandboxNote(entry);
    switch (entry.status) {
    case HostManifest::Status::missing:
        return "not installed; run: brell install";
    case HostManifest::Status::current:
        // A host problem replaces the sandbox note, which is added only when the host program is
        // usable.
        return !problem.empty() ? "installed, but " + problem
                                : "installed, points at this build" + (note.empty() ? "" : "; " + note);
    case HostManifest::Status::otherBuild:
        // The fix is linking this build, not mending the other one.
        return "installed, points at another build (" + entry.hostPath.value_or("") + ")" + otherBuildGone(entry) +
               "; run: brell install";
    case HostManifest::Status::notOurs:
        return "a file of that name is there but is not BRELL's; left alone";
    case HostManifest::Status::unreadable:
        return "a file of that name is there but cannot be read as a manifest; left alone";
    }
    // Reached only for a status value outside the cases above.
    return "";
}

} // namespace brell::BrowserReport
