// brell repair: after BRELL was installed anew, moved or run from another folder, points
// the browsers and Claude Desktop at this copy, syncs the companion extension's folder,
// and says exactly how to reconnect the assistants that are connected by hand. The same
// status lines appear in brell doctor.
#include <CLI/CLI.hpp>
#include <ostream>

#include "BrellCore/integration/AppVersion.h"
#include "BrellCore/integration/AssistantConnections.h"
#include "BrellCore/integration/HostManifest.h"
#include "BrellCore/integration/RelocationPaths.h"
#include "BrellCore/integration/RelocationRepair.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/TextOutput.h"
#include "brell/setup/BrowserReport.h"
#include "brell/setup/HostProgram.h"
#include "platform/BrowserFolders.h"
#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"

namespace brell {
namespace {

using Mode = RelocationRepair::Mode;

// Asks InstallLayout where this running program lives; an empty appBinary means that could not be
// told, so it throws CommandError. The repair command lets that error end the command, while
// printLinkStatus catches it and prints it as its "This copy" line.
InstallLayout::Copy thisCopy() {
    InstallLayout::Copy copy = InstallLayout::current();
    if (copy.appBinary.empty()) {
        throw CommandError("could not tell where brell runs from; run it by its full path.");
    }
    return copy;
}

// Handed to RelocationRepair::run and AssistantConnections::check, so that they test for files
// through FileSystem::exists.
bool isFileThere(const std::string& path) {
    return FileSystem::exists(path);
}

// What repair did, or would do, to one browser's link, said under the browser's own line
// (the words doctor and install --check use); "" when it did nothing.
std::string repairAction(const ManifestRepair& r, Mode mode) {
    // Only a repaired or a failed link gets a line here. Current, missing and foreign fall through
    // to "", so printBrowsers prints nothing under that browser. After an apply, r.text is the
    // program the link named before, and an empty text is said as "no program".
    switch (r.kind) {
    case ManifestRepair::Kind::repaired:
        if (mode == Mode::preview) {
            return "would be repointed at this copy";
        }
        return "repointed at this copy (was " +
               (r.text.empty() ? std::string("no program") : TextOutput::printable(r.text)) + ")";
    case ManifestRepair::Kind::failed:
        return "could not be repointed: " + TextOutput::printable(r.text);
    case ManifestRepair::Kind::current:
    case ManifestRepair::Kind::missing:
    case ManifestRepair::Kind::foreign:
        break;
    }
    return "";
}

// Each browser this user has, as install --check and doctor say it (a Snap or Flatpak
// browser and a host program that cannot be started included), with what repair did to
// its link.
void printBrowsers(std::ostream& out, const RelocationPaths& paths, const RelocationReport& report, Mode mode) {
    // The host problem is printed once, above all the browsers, so a host program that cannot
    // start is reported even when every browser's link already names it.
    HostProgram host = HostProgram::at(paths.hostBinary);
    if (!host.usable()) {
        out << "Companion host: " << TextOutput::printable(host.problem()) << "\n";
    }
    // The browsers come from a fresh manifest check rather than from the repair report, so each
    // browser found is listed even when repair left it alone. The report's results are then
    // matched to it by manifest file path.
    for (const auto& entry : HostManifest::check(paths.hostBinary)) {
        out << entry.browser << ": " << TextOutput::printable(BrowserReport::describe(entry)) << "\n";
        const ManifestRepair* done = nullptr;
        // Chrome's result is matched only when a Chrome manifest path exists, so an empty path
        // never matches an entry. A match among otherBrowsers is assigned later and so wins over
        // Chrome's, and the last matching one wins among them.
        if (!paths.chromeManifest.empty() && entry.file == paths.chromeManifest) {
            done = &report.chrome;
        }
        for (const auto& other : report.otherBrowsers) {
            if (other.file == entry.file) {
                done = &other.result;
            }
        }
        // A browser with no matching repair result, or one whose result repairAction turns into
        // "", gets no second line.
        std::string action = done ? repairAction(*done, mode) : "";
        if (!action.empty()) {
            out << "  " << action << "\n";
        }
    }
}

// Unlike repairAction, every kind gives a sentence, because Claude Desktop always has its own
// line. For a repaired link, r.text is the program Claude Desktop uses now in a preview, and the
// program it used before after an apply.
std::string claudeDesktopLine(const ManifestRepair& r, Mode mode) {
    bool preview = mode == Mode::preview;
    switch (r.kind) {
    case ManifestRepair::Kind::repaired:
        if (preview) {
            return "uses " + TextOutput::printable(r.text) + "; would be repointed at this copy";
        }
        return "repointed at this copy (was " + TextOutput::printable(r.text) + "); reopen Claude Desktop";
    case ManifestRepair::Kind::current:
        return "connected to this copy";
    case ManifestRepair::Kind::missing:
        return "not connected";
    case ManifestRepair::Kind::foreign:
        return "its brell entry is not this program with the argument --mcp; left alone";
    case ManifestRepair::Kind::failed:
        return "could not be repointed: " + TextOutput::printable(r.text);
    }
    return "";
}

// In a preview, installed and updated describe what a sync would do; after an apply they say what
// it did. The from and to fields are printed as versions, and sourceMissing names
// paths.companionSource, or "" when it is unset.
std::string companionLine(const CompanionSync::Result& r, const RelocationPaths& paths, Mode mode) {
    bool preview = mode == Mode::preview;
    using Kind = CompanionSync::Result::Kind;
    switch (r.kind) {
    case Kind::unchanged:
        return "version " + TextOutput::printable(r.to) + ", up to date";
    case Kind::installed:
        return (preview ? "not installed; would install version " : "installed version ") + TextOutput::printable(r.to);
    case Kind::updated:
        return (preview ? "version " + TextOutput::printable(r.from) + "; would update to version "
                        : "updated from version " + TextOutput::printable(r.from) + " to ") +
               TextOutput::printable(r.to);
    case Kind::failed:
        return "could not be synced: " + TextOutput::printable(r.message);
    case Kind::sourceMissing:
        return "this copy carries no extension (" + TextOutput::printable(paths.companionSource.value_or("")) + ")";
    case Kind::foreign:
        return "the folder holds another extension; left alone";
    }
    return "";
}

// The companion's Firefox build, kept in step with this copy like the Chromium one,
// wherever Firefox is linked or the build was placed before.
struct FirefoxCompanion {
    // The folder of this copy that holds the Firefox build; printReport passes it on so that a
    // sourceMissing line can name it.
    std::string source;
    // Where the Firefox build is synced to; it is printed under the Firefox line.
    std::string folder;
    CompanionSync::Result result;
};

// Firefox counts as present when the companion folder already exists or when any native messaging
// folder belongs to the Firefox family. Otherwise the result is nullopt and no Firefox line is
// printed. Apply calls sync and preview calls plan, so a dry run and doctor change nothing here.
std::optional<FirefoxCompanion> syncFirefoxCompanion(const InstallLayout::Copy& copy, Mode mode) {
    const std::string folder = InstallLayout::firefoxCompanionFolder();
    bool firefox = FileSystem::exists(folder);
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        firefox = firefox || browser.family == BrowserFolders::Family::firefox;
    }
    if (!firefox) {
        return std::nullopt;
    }
    const std::string& source = copy.firefoxCompanionSource;
    return FirefoxCompanion{source, folder,
                            mode == Mode::apply ? CompanionSync::sync(source, folder)
                                                : CompanionSync::plan(source, folder)};
}

// Combines Chrome, Claude Desktop, the Chromium companion and each other browser. The Firefox
// companion is not in the report, so the repair callback checks it on its own.
bool anyFailed(const RelocationReport& report) {
    bool failed = report.chrome.kind == ManifestRepair::Kind::failed ||
                  report.claudeDesktop.kind == ManifestRepair::Kind::failed ||
                  report.companion.kind == CompanionSync::Result::Kind::failed;
    for (const auto& other : report.otherBrowsers) {
        failed = failed || other.result.kind == ManifestRepair::Kind::failed;
    }
    return failed;
}

// The lines every report shows: this copy, each link and the companion folder.
void printReport(std::ostream& out, const InstallLayout::Copy& copy, const RelocationPaths& paths,
                 const RelocationReport& report, const std::optional<FirefoxCompanion>& firefox, Mode mode,
                 const std::string& indent = "") {
    // The indent tells the two callers apart. With an indent (doctor), a version line is added and
    // the browser list is left out. Without one (repair), the browsers are printed.
    out << "This copy: " << TextOutput::printable(copy.appBinary) << " ("
        << TextOutput::printable(InstallLayout::describe(copy)) << ")\n";
    if (!indent.empty()) {
        out << indent << AppVersion::current().display() << "\n";
    }
    // Doctor lists the browsers in its own companion host part, in these same words.
    if (indent.empty()) {
        printBrowsers(out, paths, report, mode);
    }
    out << indent << "Claude Desktop: " << claudeDesktopLine(report.claudeDesktop, mode) << "\n";
    // Assistant connections are checked again here, from paths, and each is described against
    // paths.appBinary; they are not taken from the repair report.
    for (const auto& link : AssistantConnections::check(paths, isFileThere)) {
        out << indent << TextOutput::printable(AssistantConnections::describe(link, paths.appBinary)) << "\n";
    }
    out << indent << "Companion extension: " << companionLine(report.companion, paths, mode) << "\n"
        << indent << "  " << TextOutput::printable(paths.companionFolder) << "\n";
    if (firefox) {
        // A RelocationPaths holding only the Firefox source, so that a sourceMissing line names
        // the Firefox build and not the Chromium one.
        RelocationPaths firefoxPaths;
        firefoxPaths.companionSource = firefox->source;
        out << indent << "Firefox extension: " << companionLine(firefox->result, firefoxPaths, mode) << "\n"
            << indent << "  " << TextOutput::printable(firefox->folder) << "\n";
    }
}

void registerRepair(CLI::App& app, AppContext& context) {
    // The flag lives in a shared_ptr because the callback runs after parsing, once this function
    // has returned; CLI11 writes the flag through *dryRun.
    auto dryRun = std::make_shared<bool>(false);
    auto* repair = app.add_subcommand(
        "repair", "Point the browsers and assistants at this copy of BRELL and update the companion extension");
    repair->add_flag("--dry-run", *dryRun, "Say what would change and change nothing");
    repair->callback([&context, dryRun] {
        InstallLayout::Copy copy = thisCopy();
        RelocationPaths paths = RelocationPaths::forThisComputer(copy);
        Mode mode = *dryRun ? Mode::preview : Mode::apply;
        // The manifests and the Chromium companion are repaired first, then the Firefox build is
        // synced, both in the same mode, so a dry run touches neither.
        RelocationReport report = RelocationRepair::run(paths, true, isFileThere, mode);
        std::optional<FirefoxCompanion> firefox = syncFirefoxCompanion(copy, mode);
        // A terminal cannot tell whether the browser has the extension loaded; after an
        // update the reload hint is always worth giving.
        report.extensionInUse = true;
        printReport(context.out, copy, paths, report, firefox, mode);
        if (mode == Mode::apply) {
            // The notice is shown only after an apply, with withCommandHere applied to it; a dry
            // run ends instead with its "Nothing was changed" line.
            if (auto notice = report.notice()) {
                context.out << "\n" << withCommandHere(*notice) << "\n";
            }
            if (firefox && firefox->result.kind == CompanionSync::Result::Kind::updated) {
                context.out
                    << "BRELL updated its Firefox extension: press Reload on BRELL Memory in about:debugging.\n";
            }
        } else {
            context.out << "\nNothing was changed (dry run).\n";
        }
        // The error is thrown only after every line has been printed, so the user sees each status
        // before the failure. A dry run can throw too, when a plan already reports a failed link.
        if (anyFailed(report) || (firefox && firefox->result.kind == CompanionSync::Result::Kind::failed)) {
            throw CommandError("some links could not be repaired; see the lines above.");
        }
    });
}

} // namespace

// Doctor's view of the same report, always in preview mode, so it never changes a link or a
// folder. A copy that cannot be located becomes a status line instead of stopping doctor.
void printLinkStatus(AppContext& context) {
    auto& out = context.out;
    InstallLayout::Copy copy;
    try {
        copy = thisCopy();
    } catch (const CommandError& e) {
        out << "This copy: " << e.what() << "\n";
        return;
    }
    RelocationPaths paths = RelocationPaths::forThisComputer(copy);
    RelocationReport report = RelocationRepair::run(paths, true, isFileThere, Mode::preview);
    std::optional<FirefoxCompanion> firefox = syncFirefoxCompanion(copy, Mode::preview);
    printReport(out, copy, paths, report, firefox, Mode::preview, "  ");
    if (auto offer = InstallLayout::offerMessage(copy.placement)) {
        out << "  " << *offer << "\n";
    }
    // Stale means that repair would change something: a link it would repoint, or a companion
    // build it would install or update. Unchanged, missing, foreign and failed results do not
    // suggest running repair.
    bool stale = report.chrome.kind == ManifestRepair::Kind::repaired ||
                 report.claudeDesktop.kind == ManifestRepair::Kind::repaired ||
                 report.companion.kind == CompanionSync::Result::Kind::installed ||
                 report.companion.kind == CompanionSync::Result::Kind::updated ||
                 (firefox && (firefox->result.kind == CompanionSync::Result::Kind::installed ||
                              firefox->result.kind == CompanionSync::Result::Kind::updated));
    for (const auto& other : report.otherBrowsers) {
        stale = stale || other.result.kind == ManifestRepair::Kind::repaired;
    }
    if (stale) {
        out << "  Run brell repair to point them at this copy.\n";
    }
}

void registerRepairCommands(CLI::App& app, AppContext& context) {
    registerRepair(app, context);
}

} // namespace brell
