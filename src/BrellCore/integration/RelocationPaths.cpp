/*
 * Builds RelocationPaths in two ways. standard() joins fixed macOS subpaths onto a bundle path and
 * a home folder. forThisComputer() takes the copy's programs and companion source from an
 * InstallLayout copy, and asks the platform layer for the browser folders, the assistants' files
 * and the companion folder. Both name every browser manifest with the one file name manifestName()
 * builds.
 */
#include "BrellCore/integration/RelocationPaths.h"

#include "BrellCore/integration/ChromeHostManifest.h"
#include "BrellCore/integration/CompanionSync.h"
#include "BrellCore/integration/HostManifest.h"
#include "platform/AssistantFolders.h"
#include "platform/BrowserFolders.h"
#include "platform/Environment.h"

namespace brell {
namespace {

// "<hostName>.json". Chrome's manifest and every other browser's share this name, so both
// constructors point at the same file in each folder.
std::string manifestName() {
    return std::string(ChromeHostManifest::hostName) + ".json";
}

} // namespace

RelocationPaths RelocationPaths::standard(const std::string& bundlePath, const std::string& home) {
    using Environment::join;
    RelocationPaths p;
    p.appBinary = join(join(bundlePath, "Contents/MacOS"), "BRELL");
    p.hostBinary = join(join(bundlePath, "Contents/MacOS"), "brell-memory-host");
    p.chromeManifest =
        join(join(home, "Library/Application Support/Google/Chrome/NativeMessagingHosts/"), manifestName());
    p.claudeDesktopConfig = join(home, "Library/Application Support/Claude/claude_desktop_config.json");
    p.claudeCodeConfig = join(home, ".claude.json");
    p.codexConfig = join(home, ".codex/config.toml");
    p.geminiConfig = join(home, ".gemini/settings.json");
    p.companionSource = join(bundlePath, "Contents/Resources/Companion/chrome");
    p.companionFolder = CompanionSync::defaultFolder(home);
    return p;
}

RelocationPaths RelocationPaths::forThisComputer(const InstallLayout::Copy& copy) {
    RelocationPaths p;
    p.appBinary = copy.appBinary;
    p.hostBinary = copy.hostBinary;
    // A browser whose sandbox cannot start a host is skipped. The browser named exactly "Google
    // Chrome" fills chromeManifest; if two folders carry that name, the later one wins. Every
    // other browser becomes an entry whose launcher is "" unless launcherPath() gives one for a
    // Flatpak browser.
    for (const auto& browser : BrowserFolders::nativeMessagingFolders()) {
        if (!browser.startsHost) {
            continue; // nothing was linked there to repoint
        }
        std::string file = Environment::join(browser.folder, manifestName());
        if (browser.name == "Google Chrome") {
            p.chromeManifest = file;
        } else {
            p.otherBrowserManifests.push_back({browser.name, file, HostManifest::launcherPath(browser)});
        }
    }
    p.claudeDesktopConfig = AssistantFolders::claudeDesktopConfig();
    p.claudeCodeConfig = AssistantFolders::claudeCodeConfig();
    p.codexConfig = AssistantFolders::codexConfig();
    p.geminiConfig = AssistantFolders::geminiConfig();
    p.companionSource = copy.companionSource;
    p.companionFolder = InstallLayout::companionFolder();
    return p;
}

} // namespace brell
