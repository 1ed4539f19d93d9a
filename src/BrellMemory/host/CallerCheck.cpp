#include "BrellMemory/host/CallerCheck.h"

#include <algorithm>

#include "BrellMemory/host/CompanionIdentity.h"

namespace brell::CallerCheck {
namespace {

bool isCompanion(const std::string& arg) {
    if (arg == CompanionIdentity::firefoxExtensionID) {
        return true;
    }
    const auto origins = CompanionIdentity::origins();
    return std::find(origins.begin(), origins.end(), arg) != origins.end();
}

// Firefox starts a host with the manifest's path and the add-on's id: the id is the
// caller worth naming, not the path.
bool firefoxShape(const std::vector<std::string>& args) {
    return args.size() == 2 && args[0].starts_with("/") && args[0].ends_with(".json");
}

} // namespace

std::optional<std::string> refusedCaller(const std::vector<std::string>& args, bool testMode) {
    if (args.empty()) {
        return testMode ? std::nullopt : std::optional<std::string>("(none)");
    }
    if (std::any_of(args.begin(), args.end(), isCompanion)) {
        return std::nullopt;
    }
    return firefoxShape(args) ? args[1] : args.front();
}

} // namespace brell::CallerCheck
