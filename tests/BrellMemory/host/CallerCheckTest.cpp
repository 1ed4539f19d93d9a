// Who may start the companion host: the arguments each browser family passes, ours and
// others'.
#include <gtest/gtest.h>

#include "BrellMemory/host/CallerCheck.h"

namespace brell {
namespace {

// The accepted Chromium origin; it must match exactly, trailing slash included, since the same
// text without the slash is refused.
const std::string published = "chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/";
// An absolute manifest path, the first of the two arguments in the Firefox cases.
const std::string firefoxManifest = "/home/ann/.mozilla/native-messaging-hosts/dev.brell.memory.json";

// refusedCaller gives nothing for an accepted caller and otherwise the argument named in the
// refusal: the add-on id when two arguments have the Firefox shape, the first argument when they
// do not, and "(none)" for no arguments outside test mode. Test mode accepts an empty list but
// still refuses unknown callers.
TEST(CallerCheckTest, EachFamilysArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool testMode;
        std::optional<std::string> refused; // the caller named in the refusal
    };
    // The add-on id is compared exactly, so a change of case or a trailing space is refused. The
    // id only counts as the second of two arguments, never inside a Chromium origin. A leading
    // browser flag does not hide the origin that follows it.
    const Case cases[] = {
        {"Chromium: our origin", {published}, false, std::nullopt},
        {"Chromium: the repository's own companion",
         {"chrome-extension://hfibbkondadfpfgdamicagljdjbcollk/"},
         false,
         std::nullopt},
        {"Chromium: our origin after an argument of the browser's",
         {"--parent-window=0", published},
         false,
         std::nullopt},
        {"Chromium: another extension",
         {"chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh/"},
         true,
         "chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh/"},
        {"Chromium: our origin without its slash",
         {published.substr(0, published.size() - 1)},
         true,
         published.substr(0, published.size() - 1)},
        {"Firefox: the manifest and our add-on id", {firefoxManifest, "memory@brell.dev"}, false, std::nullopt},
        {"Firefox: another add-on is named, not the manifest",
         {firefoxManifest, "evil@example.com"},
         true,
         "evil@example.com"},
        {"Firefox: our id in another case", {firefoxManifest, "Memory@brell.dev"}, true, "Memory@brell.dev"},
        {"Firefox: our id with a space", {firefoxManifest, "memory@brell.dev "}, true, "memory@brell.dev "},
        {"Firefox: our id as a Chromium origin",
         {"chrome-extension://memory@brell.dev/"},
         true,
         "chrome-extension://memory@brell.dev/"},
        {"a relative manifest path is not Firefox's shape",
         {"dev.brell.memory.json", "evil@example.com"},
         true,
         "dev.brell.memory.json"},
        {"three arguments are not Firefox's shape", {firefoxManifest, "evil@example.com", "x"}, true, firefoxManifest},
        {"no arguments in test mode", {}, true, std::nullopt},
        {"no arguments outside test mode", {}, false, "(none)"},
        {"an empty argument", {""}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CallerCheck::refusedCaller(c.args, c.testMode), c.refused);
    }
}

} // namespace
} // namespace brell
