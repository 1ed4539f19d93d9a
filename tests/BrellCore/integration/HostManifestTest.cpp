// The host manifest in each family's form, and whose a manifest found on disk is.
#include <gtest/gtest.h>

#include "BrellCore/integration/HostManifest.h"

namespace brell {
namespace {

using Family = BrowserFolders::Family;
using Owner = HostManifest::Owner;

// Both families share name, path and type, and owner judges each one's dumped text as ours; they
// differ only in which allow-list they carry.
TEST(HostManifestTest, EachFamilyGetsItsOwnForm) {
    Json chromium = HostManifest::manifest("/opt/brell/bin/brell-memory-host", Family::chromium);
    Json firefox = HostManifest::manifest("/opt/brell/bin/brell-memory-host", Family::firefox);
    for (const Json* m : {&chromium, &firefox}) {
        EXPECT_EQ((*m)["name"], "dev.brell.memory");
        EXPECT_EQ((*m)["path"], "/opt/brell/bin/brell-memory-host");
        EXPECT_EQ((*m)["type"], "stdio");
        // Round trip: the text of a manifest this code builds must be recognized by owner, so the
        // two cannot drift apart.
        EXPECT_EQ(HostManifest::owner(m->dump(), "dev.brell.memory"), Owner::ours) << *m;
    }
    // The Chromium form lists two extension origins and carries no add-on list.
    EXPECT_EQ(chromium["allowed_origins"], Json::array({"chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/",
                                                        "chrome-extension://hfibbkondadfpfgdamicagljdjbcollk/"}));
    EXPECT_FALSE(chromium.contains("allowed_extensions"));
    // Each family gets only the list it reads.
    EXPECT_EQ(firefox["allowed_extensions"], Json::array({"memory@brell.dev"}));
    EXPECT_FALSE(firefox.contains("allowed_origins"));
}

// An empty add-on list still counts as ours; any entry that isn't ours, even beside ours, or an id
// placed in the other family's list gives notOurs; a list of the wrong shape is unreadable.
TEST(HostManifestTest, Owner) {
    struct Case {
        const char* name;
        const char* bytes;
        Owner owner;
    };
    // A manifest may carry both lists and is ours when every entry in each is ours; a different
    // name is notOurs whatever its lists hold.
    const Case cases[] = {
        {"Firefox: our add-on", R"({"name":"dev.brell.memory","allowed_extensions":["memory@brell.dev"]})",
         Owner::ours},
        {"Firefox: no add-on listed yet", R"({"name":"dev.brell.memory","allowed_extensions":[]})", Owner::ours},
        {"Firefox: another add-on", R"({"name":"dev.brell.memory","allowed_extensions":["evil@x.org"]})",
         Owner::notOurs},
        {"Firefox: ours beside another",
         R"({"name":"dev.brell.memory","allowed_extensions":["memory@brell.dev","evil@x.org"]})", Owner::notOurs},
        {"Firefox: our Chromium origin given as an add-on",
         R"({"name":"dev.brell.memory","allowed_extensions":["chrome-extension://kembcdlbgbcnnchcnbdhbmbhbejnedjf/"]})",
         Owner::notOurs},
        {"Chromium: our add-on id given as an origin",
         R"({"name":"dev.brell.memory","allowed_origins":["memory@brell.dev"]})", Owner::notOurs},
        {"both lists, all ours",
         R"({"name":"dev.brell.memory","allowed_extensions":["memory@brell.dev"],)"
         R"("allowed_origins":["chrome-extension://hfibbkondadfpfgdamicagljdjbcollk/"]})",
         Owner::ours},
        {"another host's Firefox manifest", R"({"name":"org.example.host","allowed_extensions":["memory@brell.dev"]})",
         Owner::notOurs},
        {"add-ons not a list", R"({"name":"dev.brell.memory","allowed_extensions":"memory@brell.dev"})",
         Owner::unreadable},
        {"add-ons not texts", R"({"name":"dev.brell.memory","allowed_extensions":[7]})", Owner::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // owner takes the raw bytes and the host name to match against.
        EXPECT_EQ(HostManifest::owner(c.bytes, "dev.brell.memory"), c.owner);
    }
}

} // namespace
} // namespace brell
