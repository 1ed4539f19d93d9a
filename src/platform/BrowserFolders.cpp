/*
 * Lists where each known browser reads native-messaging host manifests, then keeps those this user
 * has. chromiumFamily, firefoxFamily and the Linux Flatpak and Snap helpers fill one Browser
 * record each, with a fixed list per platform. nativeMessagingFolders filters that list by the
 * profile folder on disk or by SetupFacts' installed programs. flatpakSpawnAllowed reads the
 * user's and the system's Flatpak override files through talksToFlatpak. currentExecutable asks
 * the system for this program's path.
 */
#include "platform/BrowserFolders.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <sstream>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/SetupFacts.h"

namespace brell::BrowserFolders {
namespace {

// A Chromium-family browser reads manifests from NativeMessagingHosts inside its own profile
// folder, so one path gives both. Family and packaging keep their defaults, chromium and system.
Browser chromiumFamily(const std::string& name, const std::string& profile) {
    Browser b;
    b.name = name;
    b.folder = Environment::join(profile, "NativeMessagingHosts");
    b.profile = profile;
    return b;
}

// Firefox's manifest folder is not under its profile folder, so the two are passed separately.
Browser firefoxFamily(const std::string& name, const std::string& folder, const std::string& profile,
                      Packaging packaging = Packaging::system, const std::string& appId = "") {
    Browser b;
    b.name = name;
    b.folder = folder;
    b.profile = profile;
    b.family = Family::firefox;
    b.packaging = packaging;
    b.appId = appId;
    return b;
}

#if !defined(__APPLE__)
// A Chromium-family Flatpak keeps its configuration in ~/.var/app/<id>/config.
Browser chromiumFlatpak(const std::string& name, const std::string& appId, const std::string& configName) {
    // Example: ("Brave", "com.brave.Browser", "BraveSoftware/Brave-Browser") gives the name "Brave
    // (Flatpak)" and the profile ~/.var/app/com.brave.Browser/config/BraveSoftware/Brave-Browser,
    // with its NativeMessagingHosts folder inside.
    std::string profile = Environment::join(Environment::homeFolder(), ".var/app/" + appId + "/config/" + configName);
    Browser b = chromiumFamily(name + " (Flatpak)", profile);
    b.packaging = Packaging::flatpak;
    b.appId = appId;
    return b;
}

// A Chromium-family Snap keeps its configuration in ~/snap/<name>; it cannot start a
// host program.
Browser chromiumSnap(const std::string& name, const std::string& snap, const std::string& configPath) {
    std::string profile = Environment::join(Environment::homeFolder(), "snap/" + snap + "/" + configPath);
    Browser b = chromiumFamily(name + " (Snap)", profile);
    b.packaging = Packaging::snap;
    b.appId = snap;
    // The Snap Chromium-family records are the only ones that clear startsHost here; the Snap
    // Firefox keeps the default true.
    b.startsHost = false;
    return b;
}

// Whether a Flatpak override file lets the application talk to org.freedesktop.Flatpak
// (its [Session Bus Policy] group says "org.freedesktop.Flatpak=talk").
bool talksToFlatpak(const std::string& file) {
    std::optional<std::string> text;
    // A file that cannot be read counts as no permission instead of throwing, so
    // flatpakSpawnAllowed throws nothing.
    try {
        text = FileSystem::read(file);
    } catch (...) {
        return false;
    }
    if (!text) {
        return false;
    }
    std::istringstream lines(*text);
    std::string line;
    bool inPolicy = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] == '[') {
            // Each group header decides afresh whether the following lines belong to the policy
            // group. rfind(x, 0) == 0 is a starts-with test.
            inPolicy = line.rfind("[Session Bus Policy]", 0) == 0;
        } else if (inPolicy && line.rfind("org.freedesktop.Flatpak=", 0) == 0) {
            // The first matching key in the group decides. Only the exact value "talk" counts, so
            // "none" or a value with trailing spaces gives false.
            return line.substr(line.find('=') + 1) == "talk";
        }
    }
    return false;
}
#endif

} // namespace

std::vector<Browser> knownBrowsers() {
    using Environment::join;
    // The Chromium family lives under the configuration folder on both platforms; Firefox on Linux
    // lives under the home folder instead.
    std::string config = Environment::configurationFolder();
#if defined(__APPLE__)
    std::string mozilla = join(config, "Mozilla");
    return {chromiumFamily("Google Chrome", join(config, "Google/Chrome")),
            chromiumFamily("Chromium", join(config, "Chromium")),
            chromiumFamily("Brave", join(config, "BraveSoftware/Brave-Browser")),
            chromiumFamily("Microsoft Edge", join(config, "Microsoft Edge")),
            chromiumFamily("Vivaldi", join(config, "Vivaldi")),
            firefoxFamily("Firefox", join(mozilla, "NativeMessagingHosts"), mozilla)};
#else
    const std::string home = Environment::homeFolder();
    const std::string mozilla = join(home, ".mozilla");
    const std::string flatpakFirefox = join(home, ".var/app/org.mozilla.firefox/.mozilla");
    // Firefox is there once it has made its profiles folder; ~/.mozilla alone may hold
    // only the manifests a Snap Firefox's portal reads.
    Browser firefoxFlatpak = firefoxFamily("Firefox (Flatpak)", join(flatpakFirefox, "native-messaging-hosts"),
                                           join(flatpakFirefox, "firefox"), Packaging::flatpak, "org.mozilla.firefox");
    // The portal that starts a Snap Firefox's hosts reads the user's ~/.mozilla manifests.
    Browser firefoxSnap = firefoxFamily("Firefox (Snap)", join(mozilla, "native-messaging-hosts"),
                                        join(home, "snap/firefox/common/.mozilla/firefox"), Packaging::snap, "firefox");
    // The list order here is the order in which reports list the browsers.
    return {chromiumFamily("Google Chrome", join(config, "google-chrome")),
            chromiumFamily("Chromium", join(config, "chromium")),
            chromiumFamily("Brave", join(config, "BraveSoftware/Brave-Browser")),
            chromiumFamily("Microsoft Edge", join(config, "microsoft-edge")),
            chromiumFamily("Vivaldi", join(config, "vivaldi")),
            firefoxFamily("Firefox", join(mozilla, "native-messaging-hosts"), join(mozilla, "firefox")),
            chromiumFlatpak("Google Chrome", "com.google.Chrome", "google-chrome"),
            chromiumFlatpak("Chromium", "org.chromium.Chromium", "chromium"),
            chromiumFlatpak("Ungoogled Chromium", "io.github.ungoogled_software.ungoogled_chromium", "chromium"),
            chromiumFlatpak("Brave", "com.brave.Browser", "BraveSoftware/Brave-Browser"),
            chromiumFlatpak("Microsoft Edge", "com.microsoft.Edge", "microsoft-edge"),
            chromiumFlatpak("Vivaldi", "com.vivaldi.Vivaldi", "vivaldi"),
            firefoxFlatpak,
            chromiumSnap("Chromium", "chromium", "common/chromium"),
            chromiumSnap("Brave", "brave", "current/.config/BraveSoftware/Brave-Browser"),
            firefoxSnap};
#endif
}

std::vector<Browser> nativeMessagingFolders() {
    // Google Chrome and Chromium installed but never started have no folder yet; they
    // read one made before their first start.
    const std::vector<std::string> installed = SetupFacts::installedBrowsers();
    std::vector<Browser> present;
    for (auto& browser : knownBrowsers()) {
        // An installed program counts only for a system-packaged browser whose exact name
        // SetupFacts reports. Flatpak and Snap records need their profile folder to exist.
        bool programThere = browser.packaging == Packaging::system &&
                            std::find(installed.begin(), installed.end(), browser.name) != installed.end();
        if (programThere || FileSystem::isFolder(browser.profile)) {
            present.push_back(std::move(browser));
        }
    }
    return present;
}

bool flatpakSpawnAllowed([[maybe_unused]] const std::string& appId) {
#if defined(__APPLE__)
    return false;
#else
    // XDG_DATA_HOME is used when it is set and not empty, otherwise ~/.local/share. Either the
    // user's override or the system's override is enough to allow spawning.
    std::string user = Environment::nonEmptyValue("XDG_DATA_HOME")
                           .value_or(Environment::join(Environment::homeFolder(), ".local/share"));
    return talksToFlatpak(Environment::join(user, "flatpak/overrides/" + appId)) ||
           talksToFlatpak("/var/lib/flatpak/overrides/" + appId);
#endif
}

std::string flatpakSpawnCommand(const std::string& appId) {
    // This is the user-level grant whose override file flatpakSpawnAllowed looks for under the
    // user's data folder.
    return "flatpak override --user --talk-name=org.freedesktop.Flatpak " + appId;
}

std::string currentExecutable() {
#if defined(__APPLE__)
    char buffer[PATH_MAX];
    uint32_t size = sizeof buffer;
    // _NSGetExecutablePath fails when the buffer is too small, and that case returns "".
    if (_NSGetExecutablePath(buffer, &size) != 0) {
        return "";
    }
    // The raw path may pass through symbolic links, so it is resolved. The raw path is returned
    // when resolving fails.
    return FileSystem::realPath(buffer).value_or(buffer);
#else
    char buffer[PATH_MAX];
    // readlink does not write a terminating null, so its returned length bounds the string. A
    // failure (-1) or an empty result returns "".
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "";
    }
    return std::string(buffer, static_cast<std::size_t>(n));
#endif
}

} // namespace brell::BrowserFolders
