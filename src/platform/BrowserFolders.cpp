#include "platform/BrowserFolders.h"

#include <climits>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace brell::BrowserFolders {
namespace {

Browser chromiumFamily(const std::string& name, const std::string& profile, bool always = false) {
    return {name, Environment::join(profile, "NativeMessagingHosts"), profile, Family::chromium, always};
}

} // namespace

std::vector<Browser> knownBrowsers() {
    using Environment::join;
    std::string config = Environment::configurationFolder();
#if defined(__APPLE__)
    std::string mozilla = join(config, "Mozilla");
    return {chromiumFamily("Google Chrome", join(config, "Google/Chrome"), true),
            chromiumFamily("Chromium", join(config, "Chromium"), true),
            chromiumFamily("Brave", join(config, "BraveSoftware/Brave-Browser")),
            chromiumFamily("Microsoft Edge", join(config, "Microsoft Edge")),
            chromiumFamily("Vivaldi", join(config, "Vivaldi")),
            {"Firefox", join(mozilla, "NativeMessagingHosts"), mozilla, Family::firefox, false}};
#else
    std::string mozilla = join(Environment::homeFolder(), ".mozilla");
    return {chromiumFamily("Google Chrome", join(config, "google-chrome"), true),
            chromiumFamily("Chromium", join(config, "chromium"), true),
            chromiumFamily("Brave", join(config, "BraveSoftware/Brave-Browser")),
            chromiumFamily("Microsoft Edge", join(config, "microsoft-edge")),
            chromiumFamily("Vivaldi", join(config, "vivaldi")),
            {"Firefox", join(mozilla, "native-messaging-hosts"), mozilla, Family::firefox, false}};
#endif
}

std::vector<Browser> nativeMessagingFolders() {
    std::vector<Browser> present;
    for (auto& browser : knownBrowsers()) {
        if (browser.always || FileSystem::isFolder(browser.profile)) {
            present.push_back(std::move(browser));
        }
    }
    return present;
}

std::string currentExecutable() {
#if defined(__APPLE__)
    char buffer[PATH_MAX];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) != 0) {
        return "";
    }
    return FileSystem::realPath(buffer).value_or(buffer);
#else
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return "";
    }
    return std::string(buffer, static_cast<std::size_t>(n));
#endif
}

} // namespace brell::BrowserFolders
