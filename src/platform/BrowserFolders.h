#pragma once
// Where the browsers look for native-messaging host manifests of the current user, and
// which of them this computer's user has. Two families read such manifests: the
// Chromium family (Google Chrome, Chromium, Brave, Microsoft Edge, Vivaldi), whose
// manifest names the extensions allowed by origin, and Firefox, whose manifest names
// them by add-on id. Reads the environment and the file system; throws nothing.
#include <string>
#include <vector>

namespace brell::BrowserFolders {

enum class Family {
    chromium, // "allowed_origins": ["chrome-extension://<id>/"]
    firefox,  // "allowed_extensions": ["<add-on id>"]
};

struct Browser {
    std::string name;    // "Google Chrome", "Chromium", "Brave", "Microsoft Edge", "Vivaldi", "Firefox"
    std::string folder;  // the folder the browser reads host manifests from
    std::string profile; // the browser's own configuration folder, which holds `folder`
    Family family = Family::chromium;
    bool always = false; // linked even before the browser has made its folder
};

// Every browser BRELL knows, in the order reports list them. Linux: under the
// configuration folder (XDG_CONFIG_HOME honoured) google-chrome, chromium,
// BraveSoftware/Brave-Browser, microsoft-edge and vivaldi, each with its
// NativeMessagingHosts folder, and Firefox's ~/.mozilla/native-messaging-hosts. macOS:
// the same browsers' folders under ~/Library/Application Support.
std::vector<Browser> knownBrowsers();

// The browsers to link on this computer: Google Chrome and Chromium always (the
// companion's first browsers, which read the folder even when it was made before
// their first start), every other browser only when its configuration folder exists,
// so that no folder is made for a browser the user does not have.
std::vector<Browser> nativeMessagingFolders();

// The absolute path of the running executable, or "" when the system cannot say.
std::string currentExecutable();

} // namespace brell::BrowserFolders
