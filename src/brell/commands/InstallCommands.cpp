// brell install, uninstall and doctor: the browser's link to the companion host, the
// companion extension in the folder the browser loads it from, and one screen that says
// where everything lives and whether it works.
#include <optional>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "BrellCore/board/CardStore.h"
#include "BrellCore/connector/AccessLog.h"
#include "BrellCore/connector/AssistantConnection.h"
#include "BrellCore/connector/AssistantGuide.h"
#include "BrellCore/integration/CompanionSync.h"
#include "BrellCore/integration/HostManifest.h"
#include "BrellCore/integration/RelocationPaths.h"
#include "BrellMemory/db/MemoryBackup.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/db/Schema.h"
#include "brell/app/AppContext.h"
#include "brell/app/AppSettings.h"
#include "brell/commands/Commands.h"
#include "brell/output/ShownDate.h"
#include "brell/output/TextOutput.h"
#include "brell/setup/BrowserReport.h"
#include "brell/setup/HostProgram.h"
#include "platform/AssistantFolders.h"
#include "platform/BrowserFolders.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/FrontWindowReader.h"
#include "platform/InstallLayout.h"
#include "platform/ScreenWatchService.h"
#include "util/ISODate.h"
#include "util/Json.h"

namespace brell {
namespace {

// Implements the brell install, uninstall and doctor subcommands on a CLI11 app, all writing to
// the shared AppContext's output stream. Every command looks for the companion host as
// "brell-memory-host" in the folder of the running executable, and throws a CommandError when that
// executable's path cannot be found. install writes browser manifests pointing at that host and
// then copies the Chromium build of the companion extension, plus the Firefox build when Firefox
// is present, into the folders the browsers load them from. uninstall removes manifests, extension
// folders, assistant skill files and the screen watch service, then lists what is left. doctor
// prints status, or JSON built from the same helpers, and without --quick it rebuilds a damaged
// full-text index.
HostProgram hostBeside() {
    std::string self = BrowserFolders::currentExecutable();
    if (self.empty()) {
        throw CommandError("could not tell where brell runs from; run it by its full path.");
    }
    return HostProgram::at(Environment::join(FileSystem::parentFolder(self), "brell-memory-host"));
}

// The companion host installed beside this brell; a failure naming the fix when it is
// missing or cannot be run.
std::string hostBesideUs() {
    // Unlike hostBeside, a host that is missing or cannot be run ends the command here, so install
    // writes no manifest that would point at it.
    HostProgram h = hostBeside();
    if (!h.usable()) {
        throw CommandError(h.problem() + ".");
    }
    return h.path;
}

// Outside text (folders from the environment, the system's error descriptions) reaches
// the terminal only through the printable-text filter.
std::string shown(const std::string& text) {
    // Every path and error message below passes through here before printing, and so does text
    // coming from CompanionSync and HostManifest results.
    return TextOutput::printable(text);
}

// Where this copy carries the companion extension and the folder the browser loads it
// from, as brell repair finds them.
RelocationPaths companionPaths() {
    // This uses the same failure text as hostBeside: an empty appBinary means the running copy's
    // location is unknown, and no relocation paths can be derived from it.
    InstallLayout::Copy copy = InstallLayout::current();
    if (copy.appBinary.empty()) {
        throw CommandError("could not tell where brell runs from; run it by its full path.");
    }
    return RelocationPaths::forThisComputer(copy);
}

// The folder is the one the Chromium build was placed in, so the instruction names exactly what
// "Load unpacked" should pick.
std::string loadUnpackedStep(const std::string& folder) {
    return "One step is left in the browser: open chrome://extensions, switch on Developer mode, choose \"Load "
           "unpacked\" and pick " +
           shown(folder) + "\n";
}

std::string loadTemporaryStep(const std::string& folder) {
    // Firefox's temporary loading asks for the manifest file itself rather than the folder, so the
    // path is joined with manifest.json here.
    return "One step is left in Firefox: open about:debugging#/runtime/this-firefox, choose \"Load Temporary "
           "Add-on\" and pick " +
           shown(Environment::join(folder, "manifest.json")) +
           " (Firefox forgets a temporary add-on when it quits: load it again after each start until BRELL's signed "
           "package is published)\n";
}

// Whether Firefox is among the browsers this computer has.
bool firefoxPresent() {
    // Any manifest folder of the Firefox family counts as present, whatever its packaging, so
    // install places the Firefox build as soon as one is listed.
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        if (browser.family == BrowserFolders::Family::firefox) {
            return true;
        }
    }
    return false;
}

// One build of the companion extension: where this copy carries it, the folder its
// browsers load it from, and what to tell the person.
struct CompanionBuild {
    // The label starts every line placeCompanion prints for this build.
    std::string label; // "Companion extension", "Firefox extension"
    // Left empty when the copy's layout names no source; placeCompanion then prints an empty path
    // for it.
    std::optional<std::string> source;
    std::string folder;
    // A plain function pointer, so each build supplies its own browser instructions through one
    // call in placeCompanion.
    std::string (*loadStep)(const std::string& folder);
    // This is printed only when CompanionSync reports an update, because a browser keeps running
    // the old files until it is told to reload.
    std::string reloadHint;
    // This is printed only when the copy carries no extension, and it says where a build can be
    // obtained.
    std::string whereToFind;
};

CompanionBuild chromiumBuild(const RelocationPaths& paths) {
    // Both the source and the destination come from the relocation paths that brell repair also
    // uses, so the two commands agree on where this build lives.
    return {"Companion extension",
            paths.companionSource,
            paths.companionFolder,
            loadUnpackedStep,
            "BRELL updated its Chrome extension: press Reload on BRELL Memory in chrome://extensions.\n",
            "Load it with \"Load unpacked\" in chrome://extensions from the companion/chrome folder of a copy of the "
            "source tree.\n"};
}

CompanionBuild firefoxBuild() {
    // Unlike chromiumBuild, this build reads the layout itself and never checks appBinary, so it
    // does not fail when the executable's location is unknown.
    InstallLayout::Copy copy = InstallLayout::current();
    return {"Firefox extension",
            copy.firefoxCompanionSource,
            InstallLayout::firefoxCompanionFolder(),
            loadTemporaryStep,
            "BRELL updated its Firefox extension: press Reload on BRELL Memory in about:debugging.\n",
            "Build BRELL from the source tree (make build) to get it.\n"};
}

// Places one build of the companion extension where its browsers load it from and says
// what happened and what is left to do; a folder that cannot be filled is a failure.
void placeCompanion(AppContext& context, const CompanionBuild& build) {
    using Kind = CompanionSync::Result::Kind;
    const std::string& folder = build.folder;
    // Installed, unchanged and updated all end with the load instruction, and a missing source is
    // only reported. Only a foreign folder or a failed copy prints its line and then throws, which
    // ends install before any later step runs.
    CompanionSync::Result r = CompanionSync::sync(build.source, folder);
    auto& out = context.out;
    switch (r.kind) {
    case Kind::installed:
        out << build.label << ": installed version " << shown(r.to) << "\n" << build.loadStep(folder);
        return;
    case Kind::unchanged:
        out << build.label << ": version " << shown(r.to) << ", unchanged\n" << build.loadStep(folder);
        return;
    case Kind::updated:
        out << build.label << ": updated from version " << shown(r.from) << " to " << shown(r.to) << "\n"
            << build.reloadHint << build.loadStep(folder);
        return;
    case Kind::sourceMissing:
        // value_or("") prints an empty pair of parentheses when no source path is known at all.
        out << build.label << ": this copy carries no extension (" << shown(build.source.value_or("")) << ")\n"
            << build.whereToFind;
        return;
    case Kind::foreign:
        out << build.label << ": " << shown(folder) << " holds another extension; left alone\n";
        throw CommandError(shown(folder) +
                           " holds an extension that is not BRELL's; move it elsewhere, then run brell install again.");
    case Kind::failed:
        out << build.label << ": could not be placed: " << shown(r.message) << "\n";
        throw CommandError("the companion extension could not be placed in " + shown(folder) +
                           "; fix what the line above names, then run brell install again.");
    }
}

// "Google Chrome", "Google Chrome and Firefox", "Google Chrome, Chromium and Firefox".
std::string namesJoined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator depends on position: none before the first name, " and " before the last,
        // and ", " otherwise. With three names A, B and C, index 1 gets ", " and index 2 gets "
        // and ", which gives "A, B and C". One name stands alone, and an empty list gives "".
        out += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return out;
}

using BrowserReport::describe;
using BrowserReport::sandboxNote;

// Removes `folder` when it is empty; a folder holding anything, even one file, stays.
bool removeIfEmpty(const std::string& folder) {
    // rmdir fails on any folder that still holds entries, so the check and the removal are one
    // step. A refused removal only returns false and leaves the folder alone.
    return !folder.empty() && ::rmdir(folder.c_str()) == 0;
}

// The skill files brell connect wrote, each only when it carries our marker: a skill
// of the same name that is not ours stays.
std::vector<std::string> removeSkills() {
    std::vector<std::string> removed;
    for (const auto& each : AssistantConnection::all(Environment::homeFolder(), Environment::configurationFolder(),
                                                     AssistantFolders::codexFolder())) {
        // Assistants without a skills folder, and those whose skill does not carry the marker, are
        // skipped untouched.
        if (!each.skillsFolder || !AssistantGuide::isSkillInstalled(*each.skillsFolder)) {
            continue;
        }
        const std::string folder = Environment::join(*each.skillsFolder, "brell");
        const std::string file = Environment::join(folder, "SKILL.md");
        try {
            // Only a file that was really removed is listed. Its folder then goes only if nothing
            // else is inside it, and the result of that attempt is ignored.
            if (FileSystem::remove(file)) {
                removed.push_back(file);
                removeIfEmpty(folder);
            }
        } catch (const Error& e) {
            // The first failure ends the loop and uninstall with it, so the skills of later
            // assistants, and the screen watch service, are not attempted. Files already removed
            // stay removed.
            throw CommandError("could not remove the skill file " + shown(file) + ": " + shown(e.what()) +
                               "; remove it by hand.");
        }
    }
    return removed;
}

// brell uninstall: the manifests, the browser folders they alone filled, the companion
// extension and its folder, the assistants' skill files; then what only the user can
// remove (the unpacked extension in the browser, the connector entries) and where the
// data stays.
void uninstall(AppContext& context) {
    auto& out = context.out;
    // The data folder is worked out before anything is removed, because the closing summary names
    // the pictures, safety copies and the folder to delete, all relative to it.
    const std::string dataFolder = FileSystem::parentFolder(context.memoryPath());
    // removed gathers every file and folder uninstall takes away, and only its emptiness decides
    // whether the "Nothing to remove" line is shown. Empty browser folders are printed but not
    // added to it.
    std::vector<std::string> removed = HostManifest::uninstall();
    for (const auto& file : removed) {
        out << "Removed " << shown(file) << "\n";
    }
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        if (removeIfEmpty(browser.folder)) {
            out << "Removed the empty folder " << shown(browser.folder) << "\n";
        }
    }
    bool companionRemoved = false;
    // Both builds are handled in turn. A foreign folder is reported and skipped, but a failure
    // throws, so skills and the service stay in place.
    for (const CompanionBuild& build : {chromiumBuild(companionPaths()), firefoxBuild()}) {
        const std::string& folder = build.folder;
        CompanionSync::Removal r = CompanionSync::remove(build.source, folder);
        switch (r.kind) {
        case CompanionSync::Removal::Kind::removed:
            out << "Removed " << shown(folder) << "\n";
            removed.push_back(folder);
            companionRemoved = true;
            break;
        case CompanionSync::Removal::Kind::absent:
            break;
        case CompanionSync::Removal::Kind::foreign:
            out << "Left alone: " << shown(folder) << " holds an extension that is not BRELL's.\n";
            break;
        case CompanionSync::Removal::Kind::failed:
            throw CommandError("could not remove the companion extension: " + shown(r.message) +
                               "; remove that folder by hand.");
        }
    }
    // Both builds live in one folder, which goes once nothing else is left in it.
    const std::string companions = FileSystem::parentFolder(InstallLayout::companionFolder());
    // The parent is removed only when this run removed a build, so a parent that was already empty
    // and held no BRELL build is left alone.
    if (companionRemoved && removeIfEmpty(companions)) {
        out << "Removed the empty folder " << shown(companions) << "\n";
    }
    for (const auto& file : removeSkills()) {
        out << "Removed the assistant skill " << shown(file) << "\n";
        removed.push_back(file);
    }
    try {
        // Only FileError is turned into the remove-by-hand message. Any other exception passes
        // through unchanged.
        if (ScreenWatchService::remove() == ScreenWatchService::Outcome::removed) {
            out << "Removed the screen watch service " << shown(ScreenWatchService::path())
                << "; stop a watcher still running with: systemctl --user stop " << ScreenWatchService::unitName
                << "\n";
            removed.push_back(ScreenWatchService::path());
        }
    } catch (const FileError& e) {
        throw CommandError("could not remove the screen watch service: " + shown(e.what()) + "; remove it by hand.");
    }
    if (removed.empty()) {
        out << "Nothing to remove: no BRELL manifest, companion extension or assistant skill is installed.\n";
    }
    out << "\nLeft for you:\n"
        << "  the unpacked extension in the browser: open chrome://extensions and press Remove on BRELL Memory\n"
        << "  in Firefox: open about:addons and remove BRELL Memory, if it is still loaded\n"
        << "  the connector in your assistants' settings: remove the \"brell\" server entry (brell connect "
           "shows where each one is)\n"
        << "Your data stays where it is until you delete it:\n"
        << "  memory:   " << shown(context.memoryPath()) << "\n"
        << "  board:    " << shown(context.boardPath()) << "\n"
        << "  settings: " << shown(AppSettings::defaultPath()) << "\n"
        << "  read log: " << shown(AccessLog::fileURL(context.boardPath())) << "\n"
        << "  pictures: " << shown(Environment::join(dataFolder, "Visual")) << "\n"
        << "  safety copies: " << shown(Environment::join(dataFolder, "Backups")) << "\n"
        << "Delete all of it with: brell memory clear, then remove " << shown(dataFolder) << "\n";
}

// These names are the strings used in JSON output, and they match the enumerators exactly.
std::string statusName(HostManifest::Status status) {
    switch (status) {
    case HostManifest::Status::missing:
        return "missing";
    case HostManifest::Status::current:
        return "current";
    case HostManifest::Status::otherBuild:
        return "otherBuild";
    case HostManifest::Status::notOurs:
        return "notOurs";
    case HostManifest::Status::unreadable:
        return "unreadable";
    }
    // This line is reached only when the status holds a value outside the listed enumerators.
    return "missing";
}

std::string packagingName(BrowserFolders::Packaging packaging) {
    switch (packaging) {
    case BrowserFolders::Packaging::flatpak:
        return "flatpak";
    case BrowserFolders::Packaging::snap:
        return "snap";
    case BrowserFolders::Packaging::system:
        break;
    }
    return "system";
}

// "none" means the manifest names no host. Otherwise the named path is probed again, so the state
// reflects the file as it is now, not as it was when the manifest was written.
std::string hostStateName(const std::optional<std::string>& path) {
    if (!path) {
        return "none";
    }
    switch (HostProgram::at(*path).state) {
    case HostProgram::State::missing:
        return "missing";
    case HostProgram::State::notRunnable:
        return "notRunnable";
    case HostProgram::State::present:
        break;
    }
    return "present";
}

// Each manifest becomes one object. When the browser cannot start the host at all,
// "cannotStartHost" replaces the manifest status. An absent host path, an empty launcher or an
// empty sandbox note becomes null instead of an empty string.
Json manifestsJson(const std::vector<HostManifest::Installed>& entries) {
    Json all = Json::array();
    for (const auto& entry : entries) {
        std::string note = sandboxNote(entry);
        all.push_back({{"browser", entry.browser},
                       {"file", entry.file},
                       {"status", entry.startsHost ? statusName(entry.status) : std::string("cannotStartHost")},
                       {"description", describe(entry)},
                       {"hostPath", entry.hostPath ? Json(*entry.hostPath) : Json(nullptr)},
                       {"hostProgram", hostStateName(entry.hostPath)},
                       {"packaging", packagingName(entry.packaging)},
                       {"launcher", entry.launcher.empty() ? Json(nullptr) : Json(entry.launcher)},
                       {"sandboxNote", note.empty() ? Json(nullptr) : Json(note)}});
    }
    return all;
}

Json optionalDate(const std::optional<Date>& date) {
    return date ? Json(ISODate::format(*date)) : Json(nullptr);
}

// Whether brell screen watch can read the window in front, and its service.
std::string accessibilityBusLine() {
    auto bus = FrontWindowReader::busReachable();
    // busReachable has three outcomes: no value means there is nothing to ask on this system, true
    // means reachable, and false means the bus exists but is not answering.
    return !bus   ? "not available on this system"
           : *bus ? "reachable: brell screen watch can read the window in front"
                  : "not reachable: turn on assistive technologies and log in again for brell screen watch";
}

Json screenWatchJson() {
    auto bus = FrontWindowReader::busReachable();
    const std::string unit = ScreenWatchService::path();
    // The JSON keeps the same three outcomes, with null for "not available". The service path
    // appears only when its unit file exists.
    return {{"accessibilityBus", bus ? Json(*bus) : Json(nullptr)},
            {"service", FileSystem::exists(unit) ? Json(unit) : Json(nullptr)}};
}

// The full-text index as doctor finds it, checked whole, and repaired when it is not sound.
struct IndexReport {
    // found starts as sound and is overwritten by every check. after is set only when a rebuild
    // finished without throwing, and error only when it threw.
    SearchIndex::Health found = SearchIndex::Health::sound;
    std::optional<SearchIndex::Health> after; // after a rebuild
    std::string error;                        // why a rebuild failed
};

// `quick` looks only at what the index holds, without its integrity check (which reads the
// whole index) and without mending it: for a status asked again and again.
IndexReport checkIndex(MemoryStore& store, bool quick = false) {
    IndexReport report;
    // The argument asks for the full integrity check, so --quick passes false and reads only what
    // the index holds.
    report.found = store.searchIndexHealth(!quick);
    // No repair happens in quick mode, on a sound index, or on an unavailable one, since there is
    // no index to rebuild.
    if (quick || report.found == SearchIndex::Health::sound || report.found == SearchIndex::Health::unavailable) {
        return report;
    }
    try {
        store.rebuildSearchIndex();
        // The rebuilt index is checked in full again, so after reports what the rebuild actually
        // achieved.
        report.after = store.searchIndexHealth(true);
    } catch (const std::exception& e) {
        report.error = e.what();
    }
    return report;
}

bool searchable(const IndexReport& report) {
    // The state after a rebuild wins when there is one. For example, if found is damaged and after
    // is sound, the result is true; if the rebuild threw, after is empty and the damaged found
    // gives false.
    return report.after ? *report.after == SearchIndex::Health::sound : report.found == SearchIndex::Health::sound;
}

std::string indexLine(const IndexReport& report) {
    if (report.found == SearchIndex::Health::sound) {
        return "full-text search available: the index holds every passage and passes its integrity check";
    }
    if (report.found == SearchIndex::Health::unavailable) {
        return "full-text search unavailable (pattern search is used)";
    }
    // This line is reached only for a found state other than sound or unavailable, so the name
    // describes the problem that was seen.
    std::string was = "the full-text index was " + SearchIndex::name(report.found);
    if (report.after && *report.after == SearchIndex::Health::sound) {
        return was + "; it was rebuilt now and every passage is searchable again";
    }
    return was + " and rebuilding it failed" + (report.error.empty() ? "" : " (" + report.error + ")") +
           "; close other brell windows and run brell doctor again";
}

// The safety copies restores kept, said with what brell keeps and how to remove them.
std::string safetyCopiesLine(MemoryStore& store) {
    auto copies = MemoryBackup::safetyCopies(store);
    if (copies.empty()) {
        return "no safety copies of replaced memories (a restore keeps the last " +
               std::to_string(MemoryBackup::keptSafetyCopies) + ")";
    }
    // The sizes are summed in 64 bits, so a large number of big copies cannot wrap the total.
    uint64_t bytes = 0;
    for (const auto& copy : copies) {
        bytes += copy.bytes;
    }
    // The size is rounded up to whole mebibytes by adding 2^20 minus 1 before shifting right by
    // 20. For example, 1 byte gives 1 MB, 1048576 gives 1 and 1048577 gives 2, so a non-empty copy
    // never shows as 0 MB.
    return std::to_string(copies.size()) + (copies.size() == 1 ? " safety copy" : " safety copies") +
           " of replaced memories in " + MemoryBackup::safetyFolder(store) + ", " +
           std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB (a restore keeps the last " +
           std::to_string(MemoryBackup::keptSafetyCopies) +
           "; they may hold what was forgotten since: brell memory backups --prune removes them)";
}

Json safetyCopiesJson(MemoryStore& store) {
    Json list = Json::array();
    for (const auto& copy : MemoryBackup::safetyCopies(store)) {
        list.push_back({{"path", copy.path}, {"bytes", copy.bytes}});
    }
    // The folder and kept count are always present, and copies is an empty array when there are
    // none.
    return {{"folder", MemoryBackup::safetyFolder(store)}, {"kept", MemoryBackup::keptSafetyCopies}, {"copies", list}};
}

// brell doctor --json: what the screen shows, dates in ISO 8601.
Json doctorJson(AppContext& context, bool quick) {
    MemoryStore& store = context.memory();
    MemoryState s = store.state();
    // As in the text report, this may rebuild the index unless quick is set, so doctor --json can
    // write to the memory database.
    IndexReport index = checkIndex(store, quick);
    Json board = {{"path", context.boardPath()}};
    try {
        // A board that cannot be read becomes an "error" field instead of ending the report.
        board["items"] = CardStore::readCards(context.boardPath()).size();
    } catch (const std::exception& e) {
        board["error"] = e.what();
    }
    Json host = {{"path", nullptr}};
    std::string hostPath;
    // The host part records every outcome. path stays null when the executable's location is
    // unknown, and error holds either that failure or the host's own problem.
    try {
        HostProgram h = hostBeside();
        hostPath = h.path;
        host["path"] = hostPath;
        if (!h.usable()) {
            host["error"] = h.problem();
        }
    } catch (const CommandError& e) {
        host["error"] = e.what();
    }
    // Manifests are checked even when hostPath stayed empty because the host could not be located.
    host["manifests"] = manifestsJson(HostManifest::check(hostPath));
    // fullTextSearch needs both a sound index and the store's own support for full-text search.
    // "now" falls back to found when no rebuild happened. "talking" is true when the host was
    // heard within connectionLostAfter, including exactly at that limit.
    return {{"memory",
             {{"path", context.memoryPath()},
              {"status", rawValue(s.status(store.now(), store.config.connectionLostAfter))},
              {"epoch", s.epoch},
              {"schemaVersion", Schema::version(store.db)},
              {"sqliteVersion", SQLiteDB::libraryVersion()},
              {"fullTextSearch", searchable(index) && store.hasFullTextSearch()},
              {"searchIndex",
               {{"found", SearchIndex::name(index.found)},
                {"rebuilt", index.after.has_value()},
                {"now", SearchIndex::name(index.after.value_or(index.found))}}},
              {"sources", store.sourceCount()},
              {"chunks", store.chunkCount()},
              {"lastPurge", optionalDate(store.lastPurge())},
              {"retentionDays", s.keepsForever() ? Json(nullptr) : Json(s.retentionDays)},
              {"keepsForever", s.keepsForever()},
              {"safetyCopies", safetyCopiesJson(store)}}},
            {"board", board},
            {"companion",
             {{"lastHeard", optionalDate(s.hostLastSeen)},
              {"talking", s.hostLastSeen && store.now() - *s.hostLastSeen <= store.config.connectionLostAfter}}},
            {"host", host},
            {"screenWatch", screenWatchJson()}};
}

// Links every browser this computer has, each on its own: one that cannot be written is
// one line naming it and the others are still linked. False when browsers were found and
// none could be linked (finding none is no failure: there is nothing to link yet).
bool linkBrowsers(AppContext& context, const std::string& host) {
    auto& out = context.out;
    std::vector<std::string> linked;
    // install writes every manifest it can, and the loop below only reports the result for each
    // entry.
    auto entries = HostManifest::install(host);
    for (const auto& entry : entries) {
        std::string note = sandboxNote(entry);
        // The order of checks matters. A browser that cannot start the host is reported first,
        // then a manifest that is not ours or cannot be read (which is left as it was), then a
        // write error. Only entries that pass all of these count as linked.
        if (!entry.startsHost) {
            out << entry.browser << ": found, but not linked: " << note << "\n";
        } else if (entry.status == HostManifest::Status::notOurs || entry.status == HostManifest::Status::unreadable) {
            out << entry.browser << ": " << describe(entry) << "\n  " << shown(entry.file) << "\n";
        } else if (entry.error) {
            out << entry.browser << ": could not write " << shown(entry.file) << ": " << shown(*entry.error) << "\n";
        } else {
            out << entry.browser << ": wrote " << shown(entry.file) << "\n";
            if (!note.empty()) {
                out << "  " << note << "\n";
            }
            linked.push_back(entry.browser);
        }
    }
    if (entries.empty()) {
        out << "No browser was found in this home folder: start Chrome, Chromium, Brave, Edge, Vivaldi or Firefox "
               "once, then run brell install again.\n";
    } else if (linked.empty()) {
        out << "No browser was linked.\n";
    } else {
        out << "Linked " << namesJoined(linked) << ": the companion extension can now reach " << shown(host) << ".\n";
    }
    // Finding no browser counts as success here; the caller fails only when browsers exist and
    // none was linked.
    return !linked.empty() || entries.empty();
}

void registerInstall(CLI::App& app, AppContext& context) {
    // The flags are held in shared_ptrs because CLI11 writes into them during parsing, after
    // registerInstall has returned. The callback captures them by value so they stay alive as long
    // as it does.
    auto check = std::make_shared<bool>(false);
    auto checkJson = std::make_shared<bool>(false);
    auto* install = app.add_subcommand(
        "install", "Let your browsers (Chrome, Chromium, Brave, Edge, Vivaldi, Firefox) start the companion host");
    install->add_flag("--check", *check, "Report what is installed and whether it points at this build");
    install->add_flag("--json", *checkJson, "With --check: print the report as JSON");
    install->callback([&context, check, checkJson] {
        // --json only changes how the --check report is printed, so giving it alone is rejected
        // before anything runs.
        if (*checkJson && !*check) {
            throw CLI::ValidationError("install", "--json prints the report of --check; give both");
        }
        if (*check) {
            // The report is printed whatever it finds, a missing host program included.
            std::string host;
            std::string hostError;
            try {
                HostProgram h = hostBeside();
                host = h.path;
                hostError = h.usable() ? "" : h.problem();
            } catch (const CommandError& e) {
                hostError = e.what();
            }
            // When hostBeside threw, host is empty here and the report still shows each manifest,
            // with the host error printed above them.
            auto entries = HostManifest::check(host);
            if (*checkJson) {
                TextOutput::printJson(context.out, manifestsJson(entries));
                return;
            }
            if (!hostError.empty()) {
                context.out << "Companion host: " << shown(hostError) << "\n";
            }
            if (entries.empty()) {
                context.out << "No browser was found in this home folder.\n";
            }
            for (const auto& entry : entries) {
                context.out << entry.browser << ": " << shown(describe(entry)) << "\n  " << shown(entry.file) << "\n";
            }
            return;
        }
        std::string host = hostBesideUs();
        // A linking failure is held back so that the extension is still placed and its lines
        // printed. The throw comes at the end.
        bool linked = linkBrowsers(context, host);
        // The Chromium build is always placed, and it goes first. If it throws, the Firefox build
        // and the final linking check are skipped.
        placeCompanion(context, chromiumBuild(companionPaths()));
        if (firefoxPresent()) {
            placeCompanion(context, firefoxBuild());
        }
        if (!linked) {
            throw CommandError("no browser could be linked; fix what the lines above name, then run brell install "
                               "again.");
        }
    });

    app.add_subcommand("uninstall", "Remove what brell install and brell connect placed; say what is left and where")
        ->callback([&context] { uninstall(context); });
}

void registerDoctor(CLI::App& app, AppContext& context) {
    // The same shared_ptr pattern as install keeps both flags alive until the callback runs.
    auto json = std::make_shared<bool>(false);
    auto* doctor = app.add_subcommand("doctor", "Show where the memory and board live and whether everything works");
    doctor->add_flag("--json", *json, "Print the memory, board, companion and host parts as JSON");
    auto quick = std::make_shared<bool>(false);
    doctor->add_flag("--quick", *quick,
                     "Skip the search index's integrity check, which reads the whole index (nothing is mended)");
    doctor->callback([&context, json, quick] {
        if (*json) {
            TextOutput::printJson(context.out, doctorJson(context, *quick));
            return;
        }
        auto& out = context.out;
        out << "Memory:  " << context.memoryPath() << "\n";
        MemoryStore& store = context.memory();
        MemoryState s = store.state();
        // The schema number is read from the meta table, and "?" is shown when that entry is
        // missing.
        out << "  status " << rawValue(s.status(store.now(), store.config.connectionLostAfter)) << ", epoch " << s.epoch
            << ", schema " << store.meta("schema_version").value_or("?") << ", SQLite " << SQLiteDB::libraryVersion()
            << "\n";
        // Without --quick this runs the full check and rebuilds a damaged index, so the printed
        // line can report a repair made by this very run.
        out << "  " << indexLine(checkIndex(store, *quick)) << "\n";
        out << "  " << store.sourceCount() << " sources, " << store.chunkCount() << " chunks\n";
        auto purged = store.lastPurge();
        out << "  last purge " << (purged ? ShownDate::format(*purged) : std::string("never")) << ", keeping "
            << (s.keepsForever() ? std::string("everything") : std::to_string(s.retentionDays) + " days") << "\n";
        out << "  " << safetyCopiesLine(store) << "\n";
        out << "Board:   " << context.boardPath() << "\n";
        try {
            // An unreadable board prints its error and doctor goes on to the remaining sections.
            out << "  " << CardStore::readCards(context.boardPath()).size() << " items\n";
        } catch (const std::exception& e) {
            out << "  unreadable: " << e.what() << "\n";
        }
        // The same comparison as the JSON "talking" field: a host last heard within
        // connectionLostAfter, limit included, counts as talking.
        out << "Companion: "
            << (s.hostLastSeen ? "last heard " + ShownDate::format(*s.hostLastSeen) +
                                     (store.now() - *s.hostLastSeen <= store.config.connectionLostAfter
                                          ? " (talking to the host now)"
                                          : " (not recently)")
                               : std::string("never heard; load the extension and open a YouTube video"))
            << "\n";
        out << "Companion host:\n";
        std::string host;
        try {
            HostProgram h = hostBeside();
            host = h.path;
            if (!h.usable()) {
                out << "  " << shown(h.problem()) << "\n";
            }
        } catch (const CommandError& e) {
            out << "  " << e.what() << "\n";
        }
        // Manifests are checked against the host path when it was found, and against an empty path
        // otherwise.
        auto entries = HostManifest::check(host);
        if (entries.empty()) {
            out << "  no browser found in this home folder\n";
        }
        for (const auto& entry : entries) {
            out << "  " << entry.browser << ": " << shown(describe(entry)) << "\n";
        }
        printLinkStatus(context);
        const std::string unit = ScreenWatchService::path();
        // The service counts as installed when its unit file exists on disk.
        out << "Screen watch:\n  accessibility bus " << accessibilityBusLine() << "\n  service "
            << (FileSystem::exists(unit) ? "installed: " + shown(unit) : std::string("not installed")) << "\n";
    });
}

} // namespace

// registerInstall adds both install and uninstall; registerDoctor adds doctor.
void registerInstallCommands(CLI::App& app, AppContext& context) {
    registerInstall(app, context);
    registerDoctor(app, context);
}

} // namespace brell
