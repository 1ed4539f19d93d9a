/*
 * Builds, inspects, writes and removes the native-messaging host manifest in each folder
 * BrowserFolders lists. inspect() is the shared classification: it checks ownership with owner()
 * and compares the named program with the host path. install(), check() and uninstall() each run
 * it over every browser; install() writes and uninstall() removes only what it shows to be ours or
 * missing. For a Flatpak browser with an app id, the manifest names a shell launcher;
 * launcherText() writes that launcher and launcherHost() reads it back.
 */
#include "BrellCore/integration/HostManifest.h"

#include <algorithm>

#include "BrellMemory/host/CompanionIdentity.h"
#include "BrellMemory/host/HostProtocol.h"
#include "platform/BrowserFolders.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/LinkedFile.h"
#include "util/Error.h"

namespace brell::HostManifest {
namespace {

// These are the only origins owner() accepts in allowed_origins.
Json companionOrigins() {
    Json all = Json::array();
    for (const auto& origin : CompanionIdentity::origins()) {
        all.push_back(origin);
    }
    return all;
}

// A list member, when present, must be a list of texts.
bool textsOrAbsent(const Json& list) {
    // Null counts as absent, so an explicit null passes too.
    return list.is_null() ||
           (list.is_array() && std::all_of(list.begin(), list.end(), [](const Json& o) { return o.is_string(); }));
}

// Every text of a present list is one of `ours`.
bool onlyOurs(const Json& list, const std::vector<std::string>& ours) {
    // A null or other non-array yields no items. get<std::string> is safe only because owner()
    // checks textsOrAbsent first; an empty list passes.
    for (const auto& each : list.is_array() ? list : Json::array()) {
        if (std::find(ours.begin(), ours.end(), each.get<std::string>()) == ours.end()) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> readManifestFile(const std::string& file) {
    try {
        return FileSystem::read(file);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// What a browser folder's file holds, compared with `hostPath`. A Flatpak browser's
// manifest is current when it names the launcher and the launcher starts `hostPath`.
Installed inspect(const BrowserFolders::Browser& browser, const std::string& hostPath) {
    // Stays missing when the browser does not start the host or the file is absent.
    Installed entry{browser.name, path(browser.folder), Status::missing, std::nullopt, browser.family};
    entry.packaging = browser.packaging;
    entry.appId = browser.appId;
    entry.startsHost = browser.startsHost;
    entry.launcher = launcherPath(browser);
    if (!browser.startsHost || !FileSystem::exists(entry.file)) {
        return entry;
    }
    auto bytes = readManifestFile(entry.file);
    // A file that cannot be read and one whose text is malformed both end up unreadable.
    Owner who = bytes ? owner(*bytes, HostProtocol::hostName) : Owner::unreadable;
    if (who != Owner::ours) {
        entry.status = who == Owner::notOurs ? Status::notOurs : Status::unreadable;
        return entry;
    }
    // The parse cannot fail here, because owner() already returned ours for the same bytes.
    entry.hostPath = JsonText::string(JsonText::member(*JsonText::parse(*bytes), "path")).value_or("");
    // When the launcher cannot be read, or its exec line does not match, hostPath is nullopt and
    // the entry becomes otherBuild.
    if (!entry.launcher.empty() && entry.hostPath == entry.launcher) {
        // What matters is the program the launcher starts.
        auto text = readManifestFile(entry.launcher);
        entry.hostPath = text ? launcherHost(*text) : std::nullopt;
    }
    // The manifest is read again because hostPath may now hold the launcher's target. A Flatpak
    // manifest naming the host binary directly is otherBuild, even when that binary is `hostPath`.
    bool named = entry.launcher.empty() ||
                 JsonText::string(JsonText::member(*JsonText::parse(*bytes), "path")) == entry.launcher;
    entry.status = named && entry.hostPath == hostPath ? Status::current : Status::otherBuild;
    return entry;
}

// Shell single quotes around `text`, a quote inside written as '\''.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // For example, it's becomes 'it'\''s'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// Written by launcherText() and searched for by launcherHost(), so the two must agree.
constexpr std::string_view launcherStart = "exec flatpak-spawn --host ";

} // namespace

Json manifest(const std::string& hostPath, BrowserFolders::Family family) {
    Json m = {{"name", HostProtocol::hostName},
              {"description", "BRELL memory: remembers what you watch and read, on this computer only"},
              {"path", hostPath},
              {"type", "stdio"}};
    // Firefox manifests list extension ids and others list origins; owner() checks both lists.
    if (family == BrowserFolders::Family::firefox) {
        m["allowed_extensions"] = Json::array({CompanionIdentity::firefoxExtensionID});
    } else {
        m["allowed_origins"] = companionOrigins();
    }
    return m;
}

std::string path(const std::string& folder) {
    return Environment::join(folder, std::string(HostProtocol::hostName) + ".json");
}

// Any member of the wrong type makes the result unreadable before the name is compared. A missing
// or different name, or a list entry not ours, makes it notOurs.
Owner owner(std::string_view bytes, std::string_view hostName) {
    auto m = JsonText::parse(bytes);
    if (!m || !m->is_object()) {
        return Owner::unreadable;
    }
    const Json& name = JsonText::member(*m, "name");
    const Json& hostPath = JsonText::member(*m, "path");
    const Json& origins = JsonText::member(*m, "allowed_origins");
    const Json& extensions = JsonText::member(*m, "allowed_extensions");
    bool wellTyped = (name.is_null() || name.is_string()) && (hostPath.is_null() || hostPath.is_string()) &&
                     textsOrAbsent(origins) && textsOrAbsent(extensions);
    if (!wellTyped) {
        return Owner::unreadable;
    }
    if (!name.is_string() || name.get<std::string>() != hostName) {
        return Owner::notOurs;
    }
    bool ours = onlyOurs(origins, CompanionIdentity::origins()) &&
                onlyOurs(extensions, {std::string(CompanionIdentity::firefoxExtensionID)});
    return ours ? Owner::ours : Owner::notOurs;
}

std::string launcherPath(const BrowserFolders::Browser& browser) {
    // An empty result means no launcher, and callers test for it with empty().
    if (browser.packaging != BrowserFolders::Packaging::flatpak || browser.appId.empty()) {
        return "";
    }
    return Environment::join(Environment::homeFolder(),
                             ".var/app/" + browser.appId + "/data/brell/" + std::string("brell-memory-host"));
}

std::string launcherText(const std::string& hostPath) {
    // "$@" passes the browser's arguments through to the host.
    return "#!/bin/sh\n"
           "# Written by brell install: starts BRELL's companion host outside this Flatpak sandbox.\n" +
           std::string(launcherStart) + quoted(hostPath) + " \"$@\"\n";
}

// Reverses quoted(). For example, exec flatpak-spawn --host 'a'\''b' "$@" gives a'b; a missing
// opening quote or an unterminated quote gives nothing.
std::optional<std::string> launcherHost(std::string_view text) {
    auto at = text.find(launcherStart);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(at + launcherStart.size());
    if (rest.empty() || rest[0] != '\'') {
        return std::nullopt;
    }
    std::string host;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] != '\'') {
            host += rest[i];
        } else if (rest.substr(i, 4) == "'\\''") {
            host += '\'';
            // Together with the loop's ++i, this skips the four characters of '\''.
            i += 3;
        } else {
            return host;
        }
    }
    return std::nullopt;
}

void writeLauncher(const std::string& path, const std::string& hostPath) {
    // 0755 makes the launcher executable, so the browser can start it.
    FileSystem::writeAtomically(path, launcherText(hostPath), 0755);
}

std::vector<Installed> install(const std::string& hostPath) {
    std::vector<Installed> found;
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        Installed entry = inspect(browser, hostPath);
        // Missing, current and otherBuild are all rewritten. The launcher is written first, so
        // when that write throws, the manifest is left untouched.
        if (entry.startsHost && entry.status != Status::notOurs && entry.status != Status::unreadable) {
            try {
                std::string named = hostPath;
                if (!entry.launcher.empty()) {
                    writeLauncher(entry.launcher, hostPath);
                    named = entry.launcher;
                }
                // A manifest kept elsewhere behind a link is rewritten where it lives.
                LinkedFile::writeAtomically(entry.file, manifest(named, browser.family).dump(2) + "\n");
            } catch (const std::exception& e) {
                // Only this browser's entry carries the error; the loop goes on to the rest.
                entry.error = e.what();
            }
        }
        found.push_back(entry);
    }
    return found;
}

std::vector<Installed> check(const std::string& hostPath) {
    std::vector<Installed> found;
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        found.push_back(inspect(browser, hostPath));
    }
    return found;
}

std::vector<std::string> uninstall() {
    std::vector<std::string> removed;
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        // The empty path only affects current versus otherBuild, and both are removed.
        Installed entry = inspect(browser, "");
        bool ours = entry.status == Status::current || entry.status == Status::otherBuild;
        if (ours && FileSystem::remove(entry.file)) {
            removed.push_back(entry.file);
            // The launcher is removed only after its manifest's removal succeeds.
            if (!entry.launcher.empty() && FileSystem::remove(entry.launcher)) {
                removed.push_back(entry.launcher);
            }
        }
    }
    return removed;
}

} // namespace brell::HostManifest
