#pragma once
// The browsers' native-messaging manifest for the companion host: which executable the
// browser starts for "dev.brell.memory" and which extension may call it (by origin for
// the Chromium family, by add-on id for Firefox). Installing writes one manifest into
// the folder of each browser this computer has (BrowserFolders::nativeMessagingFolders); checking reads them back;
// uninstalling removes manifests. All three, and the repair that repoints a manifest, follow one ownership rule
// (owner()): a file that is not ours, or that cannot be read as a manifest, is reported and never written or removed.
// A browser in a Flatpak sandbox cannot start a program outside it by path: its manifest
// names a small launcher in the application's own folder, which asks Flatpak to start the
// host outside the sandbox (flatpak-spawn --host). A Snap Chromium cannot start a host at
// all and is never written to. install() links each browser on its own: one that cannot
// be written is reported and the others are still linked.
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
    BrowserFolders::Packaging packaging = BrowserFolders::Packaging::system;
    std::string appId;
    bool startsHost = true;           // false: the browser's sandbox cannot start a host program
    std::string launcher;             // the launcher a Flatpak browser's manifest names; "" otherwise
    std::optional<std::string> error; // install(): why the manifest could not be written
};

// The launcher for a Flatpak browser: "<~/.var/app/<id>>/data/brell/brell-memory-host";
// "" for any other browser.
std::string launcherPath(const BrowserFolders::Browser& browser);
// The launcher's text for the host at `hostPath`: a shell script that runs
// `flatpak-spawn --host <hostPath>` with the browser's arguments.
std::string launcherText(const std::string& hostPath);
// The host a launcher's text starts, when it is one launcherText() wrote.
std::optional<std::string> launcherHost(std::string_view text);
// Writes the launcher (mode 0755) for `hostPath` at `path`. Throws FileError.
void writeLauncher(const std::string& path, const std::string& hostPath);

// Writes the manifest into every browser folder where the file is missing or ours (and
// the launcher a Flatpak browser starts); returns every browser folder's file with the
// status it had before (a file whose status was notOurs or unreadable was left as it
// was) and, in `error`, why a folder could not be written. Throws nothing.
std::vector<Installed> install(const std::string& hostPath);
// What each browser folder holds, compared with `hostPath`.
std::vector<Installed> check(const std::string& hostPath);
// Removes our manifests (leaving files of the same name that are not ours); returns
// the files removed.
std::vector<std::string> uninstall();

} // namespace brell::HostManifest
