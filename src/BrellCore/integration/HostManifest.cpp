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

Json companionOrigins() {
    Json all = Json::array();
    for (const auto& origin : CompanionIdentity::origins()) {
        all.push_back(origin);
    }
    return all;
}

// A list member, when present, must be a list of texts.
bool textsOrAbsent(const Json& list) {
    return list.is_null() ||
           (list.is_array() && std::all_of(list.begin(), list.end(), [](const Json& o) { return o.is_string(); }));
}

// Every text of a present list is one of `ours`.
bool onlyOurs(const Json& list, const std::vector<std::string>& ours) {
    for (const auto& each : list.is_array() ? list : Json::array()) {
        if (std::find(ours.begin(), ours.end(), each.get<std::string>()) == ours.end()) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> readFile(const std::string& file) {
    try {
        return FileSystem::read(file);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// What a browser folder's file holds, compared with `hostPath`.
Installed inspect(const BrowserFolders::Browser& browser, const std::string& hostPath) {
    Installed entry{browser.name, path(browser.folder), Status::missing, std::nullopt, browser.family};
    if (!FileSystem::exists(entry.file)) {
        return entry;
    }
    auto bytes = readFile(entry.file);
    Owner who = bytes ? owner(*bytes, HostProtocol::hostName) : Owner::unreadable;
    if (who != Owner::ours) {
        entry.status = who == Owner::notOurs ? Status::notOurs : Status::unreadable;
        return entry;
    }
    entry.hostPath = JsonText::string(JsonText::member(*JsonText::parse(*bytes), "path")).value_or("");
    entry.status = entry.hostPath == hostPath ? Status::current : Status::otherBuild;
    return entry;
}

} // namespace

Json manifest(const std::string& hostPath, BrowserFolders::Family family) {
    Json m = {{"name", HostProtocol::hostName},
              {"description", "BRELL memory: remembers what you watch and read, on this computer only"},
              {"path", hostPath},
              {"type", "stdio"}};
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

std::vector<Installed> install(const std::string& hostPath) {
    std::vector<Installed> found;
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        Installed entry = inspect(browser, hostPath);
        if (entry.status != Status::notOurs && entry.status != Status::unreadable) {
            // A manifest kept elsewhere behind a link is rewritten where it lives.
            LinkedFile::writeAtomically(entry.file, manifest(hostPath, browser.family).dump(2) + "\n");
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
        Installed entry = inspect(browser, "");
        bool ours = entry.status == Status::current || entry.status == Status::otherBuild;
        if (ours && FileSystem::remove(entry.file)) {
            removed.push_back(entry.file);
        }
    }
    return removed;
}

} // namespace brell::HostManifest
