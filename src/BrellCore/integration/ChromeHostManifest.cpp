/*
 * Works out whether the browser's native-messaging manifest at a path needs its "path" changed to
 * the running host binary, and writes the change for repair() alone. Both repair() and plan() go
 * through planned(), which reads and classifies the file and, only for a repair, prepares the new
 * bytes. So plan() reports the same outcome repair() would, except where the write itself fails.
 */
#include "BrellCore/integration/ChromeHostManifest.h"

#include <optional>

#include "BrellCore/integration/ExactJson.h"
#include "BrellCore/integration/HostManifest.h"
#include "platform/FileSystem.h"
#include "platform/LinkedFile.h"
#include "util/Error.h"
#include "util/Json.h"

namespace brell::ChromeHostManifest {
namespace {

struct PlannedManifest {
    // When `bytes` is set, this is always repaired(oldPath).
    ManifestRepair outcome;
    std::optional<std::string> bytes; // what to write, for `repaired`
};

PlannedManifest planned(const std::string& manifestURL, const std::string& hostBinaryPath, std::string_view hostName) {
    std::optional<std::string> bytes;
    try {
        bytes = FileSystem::read(manifestURL);
    } catch (const Error&) {
    }
    // Any read error becomes missing, whatever its cause.
    if (!bytes) {
        return {ManifestRepair::missing(), std::nullopt};
    }
    // The rule brell install and uninstall follow: what is not ours is left as it is.
    auto manifest = ExactJson::parse(*bytes);
    // Text that ExactJson cannot parse, including unreadable or ill-typed text, is reported as
    // foreign and never rewritten.
    if (!manifest || HostManifest::owner(*bytes, hostName) != HostManifest::Owner::ours) {
        return {ManifestRepair::foreign(), std::nullopt};
    }
    // A missing or non-string "path" gives "", so repaired("") means the manifest had no usable
    // path.
    std::string oldPath = JsonText::string(JsonText::member(manifest->value, "path")).value_or("");
    if (oldPath == hostBinaryPath) {
        return {ManifestRepair::current(), std::nullopt};
    }
    manifest->value["path"] = hostBinaryPath;
    // dump() can throw for a string of ill-formed UTF-8; plan() also reports that as failed.
    try {
        // Keys come out sorted (Json keeps them so), "/" is never escaped and numbers
        // keep their text.
        return {ManifestRepair::repaired(oldPath), manifest->dump()};
    } catch (const std::exception& e) {
        return {ManifestRepair::failed(e.what()), std::nullopt};
    }
}

} // namespace

ManifestRepair repair(const std::string& manifestURL, const std::string& hostBinaryPath, std::string_view hostName) {
    PlannedManifest p = planned(manifestURL, hostBinaryPath, hostName);
    // Missing, foreign, current and failed-to-dump outcomes write nothing.
    if (!p.bytes) {
        return p.outcome;
    }
    try {
        // The write goes through a link to the file it names, so a linked manifest is changed
        // where it lives.
        LinkedFile::writeAtomically(manifestURL, *p.bytes);
    } catch (const std::exception& e) {
        return ManifestRepair::failed(e.what());
    }
    return p.outcome;
}

ManifestRepair plan(const std::string& manifestURL, const std::string& hostBinaryPath, std::string_view hostName) {
    return planned(manifestURL, hostBinaryPath, hostName).outcome;
}

} // namespace brell::ChromeHostManifest
