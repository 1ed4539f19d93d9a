#pragma once
// Where the browsers look for native-messaging host manifests of the current user, and
// which of them this computer's user has. Two families read such manifests: the
// Chromium family (Google Chrome, Chromium, Brave, Microsoft Edge, Vivaldi), whose
// manifest names the extensions allowed by origin, and Firefox, whose manifest names
// them by add-on id. On Linux a browser may also come as a Flatpak or a Snap, with its
// own folders and a sandbox that decides whether it may start a program outside it.
// Reads the environment and the file system; throws nothing.
#include <string>
#include <vector>

namespace brell::BrowserFolders {

enum class Family {
    chromium, // "allowed_origins": ["chrome-extension://<id>/"]
    firefox,  // "allowed_extensions": ["<add-on id>"]
};

// How the browser is packaged, which decides how it can start the companion host.
enum class Packaging {
    system,  // from the distribution or the vendor: starts the host directly
    flatpak, // runs in a Flatpak sandbox: starts the host through `flatpak-spawn --host`,
             // which the application must be allowed to use (see flatpakSpawnAllowed)
    snap,    // runs under Snap confinement (see Browser::startsHost)
};

struct Browser {
    std::string name;    // "Google Chrome", "Chromium", "Firefox", "Chromium (Flatpak)", "Firefox (Snap)", ...
    std::string folder;  // the folder the browser reads host manifests from
    std::string profile; // the browser's own folder, whose presence means the browser is there
    Family family = Family::chromium;
    Packaging packaging = Packaging::system;
    std::string appId; // the Flatpak application id or the Snap name; empty for a system browser
    // Whether the browser can start a host program at all. A Snap Chromium cannot: its
    // confinement refuses to run programs outside the snap. A Snap Firefox asks the
    // desktop's WebExtensions portal, which starts the host named in the user's
    // ~/.mozilla/native-messaging-hosts after asking the person once; `folder` is that one.
    bool startsHost = true;
};

// Every browser BRELL knows, in the order reports list them. Linux: under the
// configuration folder (XDG_CONFIG_HOME honoured) google-chrome, chromium,
// BraveSoftware/Brave-Browser, microsoft-edge and vivaldi, each with its
// NativeMessagingHosts folder, and Firefox's ~/.mozilla/native-messaging-hosts; then the
// same browsers as Flatpaks under ~/.var/app/<id>, and Firefox, Chromium and Brave as
// Snaps under ~/snap/<name>. macOS: the same browsers' folders under
// ~/Library/Application Support.
std::vector<Browser> knownBrowsers();

// The browsers this computer's user has: those whose own folder exists, and Google
// Chrome and Chromium when their program is installed (SetupFacts::installedBrowsers).
// No folder is ever made for a browser that is not there.
std::vector<Browser> nativeMessagingFolders();

// Whether the Flatpak application `appId` may start programs outside its sandbox: an
// override (the user's or the system's) lets it talk to org.freedesktop.Flatpak.
bool flatpakSpawnAllowed(const std::string& appId);

// The command that gives the Flatpak application `appId` that permission.
std::string flatpakSpawnCommand(const std::string& appId);

// The absolute path of the running executable, or "" when the system cannot say.
std::string currentExecutable();

} // namespace brell::BrowserFolders
