/*
 * Repoints, or only plans repointing, whatever names a copy of BRELL after that copy has moved.
 * run() first syncs or plans the companion folder. When asked, it then repairs or plans Chrome's
 * manifest, each other browser's manifest and the Claude Desktop config. The three hand-set
 * assistant connections are never rewritten, only reported. configuredCommand() reads an
 * assistant's command from its file, for both run() and status(). Mode::apply writes; any other
 * mode runs the same steps and writes nothing.
 */
#include "BrellCore/integration/RelocationRepair.h"

#include "BrellCore/integration/AssistantConfigPath.h"
#include "BrellCore/integration/ChromeHostManifest.h"
#include "BrellCore/integration/HostManifest.h"
#include "platform/FileSystem.h"
#include "platform/StandardPath.h"
#include "util/Error.h"
#include "util/Text.h"

namespace brell::RelocationRepair {

// The final "" is reached only for a value outside the three enumerators.
std::string_view displayName(ManualConnection connection) {
    switch (connection) {
    case ManualConnection::claudeCode:
        return "Claude Code";
    case ManualConnection::codex:
        return "Codex";
    case ManualConnection::gemini:
        return "Gemini CLI";
    }
    return "";
}

// Claude Code breaks out of the switch, so any value, even one outside the enumerators, gets
// Claude Code's file.
const std::string& configFile(ManualConnection connection, const RelocationPaths& paths) {
    switch (connection) {
    case ManualConnection::codex:
        return paths.codexConfig;
    case ManualConnection::gemini:
        return paths.geminiConfig;
    case ManualConnection::claudeCode:
        break;
    }
    return paths.claudeCodeConfig;
}

// An unreadable file gives nullopt, and so does a Codex file that is not valid UTF-8. Codex's file
// is parsed as TOML, the others as JSON.
std::optional<std::string> configuredCommand(ManualConnection connection, const RelocationPaths& paths) {
    std::optional<std::string> bytes;
    try {
        bytes = FileSystem::read(configFile(connection, paths));
    } catch (const Error&) {
    }
    if (!bytes) {
        return std::nullopt;
    }
    if (connection == ManualConnection::codex) {
        if (!Text::isValidUTF8(*bytes)) {
            return std::nullopt;
        }
        return AssistantConfigPath::tomlCommand(*bytes);
    }
    return AssistantConfigPath::jsonCommand(*bytes);
}

// The companion is synced or planned even when repointLinks is false; the report then holds only
// that result.
RelocationReport run(const RelocationPaths& paths, bool repointLinks, const FileExists& fileExists, Mode mode) {
    bool apply = mode == Mode::apply;
    RelocationReport report;
    report.companion = apply ? CompanionSync::sync(paths.companionSource, paths.companionFolder)
                             : CompanionSync::plan(paths.companionSource, paths.companionFolder);
    if (!repointLinks) {
        return report;
    }
    auto manifest = [&](const std::string& file) {
        return apply ? ChromeHostManifest::repair(file, paths.hostBinary)
                     : ChromeHostManifest::plan(file, paths.hostBinary);
    };
    // A Flatpak browser's manifest names the launcher, and the launcher names the host:
    // the launcher is what follows this copy.
    auto launched = [&](const RelocationPaths::BrowserManifest& other) {
        // Step one makes the manifest name the launcher. A manifest that fails, or that is neither
        // current nor repaired, is returned as it is, and its launcher is left untouched.
        ManifestRepair named = apply ? ChromeHostManifest::repair(other.file, other.launcher)
                                     : ChromeHostManifest::plan(other.file, other.launcher);
        if (named.kind != ManifestRepair::Kind::current && named.kind != ManifestRepair::Kind::repaired) {
            return named;
        }
        std::optional<std::string> text;
        try {
            text = FileSystem::read(other.launcher);
        } catch (const Error&) {
        }
        // A missing launcher, or one whose text launcherHost() does not recognise, gives no host,
        // so it is always rewritten.
        std::optional<std::string> was = text ? HostManifest::launcherHost(*text) : std::nullopt;
        // Nothing changes only when the manifest already named the launcher and the launcher
        // already starts this copy's host.
        if (named.kind == ManifestRepair::Kind::current && was == paths.hostBinary) {
            return named;
        }
        // In plan mode nothing is written, yet the result still reads repaired, with the
        // launcher's old host, or "" when it had none.
        if (apply) {
            try {
                HostManifest::writeLauncher(other.launcher, paths.hostBinary);
            } catch (const std::exception& e) {
                return ManifestRepair::failed(e.what());
            }
        }
        return ManifestRepair::repaired(was.value_or(""));
    };
    report.chrome = manifest(paths.chromeManifest);
    // A browser without a launcher gets the same repair as Chrome's manifest, aimed at hostBinary.
    for (const auto& other : paths.otherBrowserManifests) {
        report.otherBrowsers.push_back(
            {other.browser, other.file, other.launcher.empty() ? manifest(other.file) : launched(other)});
    }
    report.claudeDesktop = apply ? AssistantConfigPath::repairClaudeDesktop(paths.claudeDesktopConfig, paths.appBinary)
                                 : AssistantConfigPath::planClaudeDesktop(paths.claudeDesktopConfig, paths.appBinary);
    // An assistant is listed only when its command is set, is not appBinary, and fileExists
    // reports it gone. Example: Codex names "/old/BRELL", appBinary is "/new/BRELL" and
    // "/old/BRELL" no longer exists, so "Codex" is added. An unreadable file or an empty command
    // is skipped.
    for (ManualConnection connection : allCases) {
        auto command = configuredCommand(connection, paths);
        if (!command || command->empty() || StandardPath::same(*command, paths.appBinary) || fileExists(*command)) {
            continue;
        }
        report.needsReconnect.emplace_back(displayName(connection));
    }
    return report;
}

ConnectionPath status(ManualConnection connection, const RelocationPaths& paths, const FileExists& fileExists) {
    return AssistantConfigPath::status(configuredCommand(connection, paths), paths.appBinary, fileExists);
}

} // namespace brell::RelocationRepair
