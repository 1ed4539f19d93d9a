#pragma once
// The browsers' native-messaging manifest for the companion host: which executable the
// browser starts for "dev.brell.memory" and which extension may call it (by origin for
// the Chromium family, by add-on id for Firefox). Installing writes one manifest into
// the folder of each browser this computer has (BrowserFolders::nativeMessagingFolders); checking reads them back;
// uninstalling removes manifests. All three, and the repair that repoints a manifest, follow one ownership rule
// (owner()): a file that is not ours, or that cannot be read as a manifest, is reported and never written or removed.
// Throws FileError when a file cannot be written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/BrowserFolders.h"
#include "util/Json.h"

namespace brell::HostManifest {

// The manifest for the host at `hostPath` (absolute), in the form `family` reads:
// "allowed_origins" with our companions' origins, or "allowed_extensions" with our
// Firefox add-on id.
Json manifest(const std::string& hostPath, BrowserFolders::Family family = BrowserFolders::Family::chromium);

// "<folder>/dev.brell.memory.json".
std::string path(const std::string& folder);

enum class Status {
    missing,    // no file
    current,    // ours, pointing at the host asked about
    otherBuild, // ours, pointing elsewhere
    notOurs,    // another host's or another extension's manifest
    unreadable, // a file of that name that is not a manifest (not a JSON object, or a
                // "name", "path" or "allowed_origins" of the wrong type)
};

enum class Owner { ours, notOurs, unreadable };

// Whose manifest `bytes` is. Ours: a JSON object whose "name" is `hostName` and whose
// "allowed_origins" and "allowed_extensions", when present, list none but our companions
// (an older install may list fewer of them). Unreadable: not a JSON object, or "name" or
// "path" present but not text, or either list present but not a list of texts.
// Otherwise not ours.
Owner owner(std::string_view bytes, std::string_view hostName);

struct Installed {
    std::string browser;
    std::string file;
    Status status = Status::missing;
    std::optional<std::string> hostPath; // what the manifest points at, when readable
    BrowserFolders::Family family = BrowserFolders::Family::chromium;
};

// Writes the manifest into every browser folder where the file is missing or ours;
// returns every browser folder's file with the status it had before (a file whose status
// was notOurs or unreadable was left as it was).
std::vector<Installed> install(const std::string& hostPath);
// What each browser folder holds, compared with `hostPath`.
std::vector<Installed> check(const std::string& hostPath);
// Removes our manifests (leaving files of the same name that are not ours); returns
// the files removed.
std::vector<std::string> uninstall();

} // namespace brell::HostManifest
