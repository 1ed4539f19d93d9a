// brell memory …, brell origins …: the user's consent switches and approved origins.
#include <iostream>

#include <CLI/CLI.hpp>

#include "BrellCore/integration/HostManifest.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/db/Schema.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/ShownDate.h"
#include "brell/output/TextOutput.h"
#include "util/ISODate.h"
#include "util/Json.h"

namespace brell {
namespace {

// Only the exact word "on" gives true; anything else, "off" included, gives false. The youtube
// option accepts only "on" or "off", so no other word reaches this.
bool onOff(const std::string& word) {
    return word == "on";
}

// Builds the JSON for memory status --json. Each origin carries the same four fields that origins
// list --json prints, so both outputs read alike.
Json stateJson(MemoryStore& store, const MemoryState& s) {
    Json origins = Json::array();
    for (const auto& o : s.origins) {
        origins.push_back({{"origin", o.origin},
                           {"indexText", o.indexText},
                           {"muted", o.muted},
                           {"grantedAt", ISODate::format(o.grantedAt)}});
    }
    // The status is worked out from the store's clock and its connectionLostAfter setting. When
    // the memory keeps forever, retentionDays is null and keepsForever is true.
    Json j = {{"status", rawValue(s.status(store.now(), store.config.connectionLostAfter))},
              {"decided", s.decided},
              {"enabled", s.enabled},
              {"paused", s.paused},
              {"epoch", s.epoch},
              {"youtube", s.youtube},
              {"screen", s.screen},
              {"providerConsent", s.providerConsent},
              {"proactive", s.proactive},
              {"retentionDays", s.keepsForever() ? Json(nullptr) : Json(s.retentionDays)},
              {"keepsForever", s.keepsForever()},
              {"origins", origins},
              {"database", store.db.path()},
              {"schemaVersion", Schema::version(store.db)},
              {"fullTextSearch", store.hasFullTextSearch()},
              {"sqliteVersion", SQLiteDB::libraryVersion()}};
    // These are set after the initializer: an absent time becomes JSON null, a present one an ISO
    // date string.
    j["snoozeUntil"] = s.snoozeUntil ? Json(ISODate::format(*s.snoozeUntil)) : Json(nullptr);
    j["hostLastSeen"] = s.hostLastSeen ? Json(ISODate::format(*s.hostLastSeen)) : Json(nullptr);
    return j;
}

// What the memory keeps now, said after every switch: the memory's own state, then each
// kind of capture, with the command that turns on what is off.
void printCapture(AppContext& context) {
    // The state is read again after the switch was written, so the summary shows the new values.
    const MemoryState s = context.memory().state();
    auto& out = context.out;
    // Off is tested before paused, so a memory that is both disabled and paused is reported only
    // as off, with the command to turn it on.
    if (!s.enabled) {
        out << "Memory is off \u2014 nothing new is remembered; turn on with: brell memory on.";
    } else if (s.paused) {
        out << "Memory is paused \u2014 nothing new is remembered; resume with: brell memory resume.";
    } else {
        out << "Memory is on.";
    }
    // The YouTube part continues the memory line begun above, and the newline here ends that line.
    out << " YouTube: " << (s.youtube ? "on" : "off \u2014 turn on with: brell memory youtube on") << "\n";
    if (s.origins.empty()) {
        out << "Articles: no site approved \u2014 approve one with: brell origins approve https://example.com\n";
    } else {
        // One site reads "from 1 approved site"; three read "from 3 approved sites".
        out << "Articles: from " << s.origins.size() << (s.origins.size() == 1 ? " approved site" : " approved sites")
            << " (brell origins list)\n";
    }
    out << "Screen memory: " << (s.screen ? "on" : "off \u2014 turn on with: brell screen on") << "\n";
}

// The status line for people: a companion that never spoke is told apart from one that
// stopped speaking.
std::string statusText(const MemoryStore& store, const MemoryState& s) {
    // The status comes from the same state, clock and connectionLostAfter setting that stateJson
    // uses.
    MemoryStatus status = s.status(store.now(), store.config.connectionLostAfter);
    // This is only for a companion never heard from. One heard once and then silent past
    // connectionLostAfter keeps the plain status text.
    if (status == MemoryStatus::connectionLost && !s.hostLastSeen) {
        // The first manifest entry that is current or otherBuild picks the extension hint. If no
        // entry matches, the install hint below is used.
        for (const auto& entry : HostManifest::check("")) {
            if (entry.status == HostManifest::Status::current || entry.status == HostManifest::Status::otherBuild) {
                // The browsers are linked; what is left is the extension itself.
                return "never connected \u2014 the browser link is installed; load the BRELL extension in your "
                       "browser (brell install prints how), then open a page";
            }
        }
        return "never connected \u2014 install the extension: brell install";
    }
    return rawValue(status);
}

// With json set, only the JSON is printed and the function returns before any text.
void printStatus(AppContext& context, bool json) {
    MemoryStore& store = context.memory();
    MemoryState s = store.state();
    if (json) {
        TextOutput::printJson(context.out, stateJson(store, s));
        return;
    }
    auto yesNo = [](bool b) { return b ? "on" : "off"; };
    auto& out = context.out;
    out << "Memory: " << statusText(store, s) << "\n";
    // A memory that is enabled, paused and undecided prints "switched on, paused (not yet
    // decided)".
    out << "  switched " << yesNo(s.enabled) << (s.paused ? ", paused" : "") << (s.decided ? "" : " (not yet decided)")
        << "\n";
    out << "  capture epoch: " << s.epoch << "\n";
    out << "  YouTube videos: " << yesNo(s.youtube) << "\n";
    out << "  screen memory: " << yesNo(s.screen) << "\n";
    out << "  AI provider may read memory: " << (s.providerConsent ? "yes" : "no") << "\n";
    out << "  proactive suggestions: " << yesNo(s.proactive) << "\n";
    out << "  retention: " << (s.keepsForever() ? "forever" : std::to_string(s.retentionDays) + " days") << "\n";
    out << "  companion last heard: " << (s.hostLastSeen ? ShownDate::format(*s.hostLastSeen) : "never") << "\n";
    out << "  approved origins: " << s.origins.size() << "\n";
    // The schema here is the stored schema_version meta value, or "?" when it is missing. The JSON
    // output uses Schema::version instead.
    out << "  database: " << store.db.path() << " (schema " << store.meta("schema_version").value_or("?") << ", SQLite "
        << SQLiteDB::libraryVersion() << ", full-text search "
        << (store.hasFullTextSearch() ? "available" : "unavailable") << ")\n";
}

void registerMemory(CLI::App& app, AppContext& context) {
    auto* memory = app.add_subcommand("memory", "Switch memory on or off and show its state");
    // A bare "brell memory" is rejected: exactly one of the subcommands below must be given.
    memory->require_subcommand(1);

    auto* status = memory->add_subcommand("status", "Show the memory's switches, epoch and database");
    // CLI11 writes the flag into *statusJson when it parses. That happens after this function
    // returns, so the value sits on the heap and the callback's copy of the pointer keeps it
    // alive. context is captured by reference and must outlive parsing.
    auto statusJson = std::make_shared<bool>(false);
    status->add_flag("--json", *statusJson, "Print the state as JSON");
    status->callback([&context, statusJson] { printStatus(context, *statusJson); });

    memory->add_subcommand("on", "Switch memory on")->callback([&context] {
        context.memory().setEnabled(true);
        printCapture(context);
    });
    memory->add_subcommand("off", "Switch memory off (what was stored stays)")->callback([&context] {
        context.memory().setEnabled(false);
        printCapture(context);
    });
    memory->add_subcommand("pause", "Pause memory without switching it off")->callback([&context] {
        // Pausing requires memory to be on. Pausing an already paused memory passes through and
        // sets the flag again.
        if (!context.memory().state().enabled) {
            throw CommandError("memory is off, so there is nothing to pause; switch it on with: brell memory on");
        }
        context.memory().setPaused(true);
        printCapture(context);
    });
    memory->add_subcommand("resume", "Resume paused memory")->callback([&context] {
        // A memory that is on but not paused may still be resumed; this writes paused as false
        // again.
        if (!context.memory().state().enabled) {
            throw CommandError("memory is off; switch it on with: brell memory on");
        }
        context.memory().setPaused(false);
        printCapture(context);
    });

    auto* youtube = memory->add_subcommand("youtube", "Allow or stop remembering YouTube videos");
    // An empty string means no state was given, so the command only shows the switch.
    auto youtubeSwitch = std::make_shared<std::string>();
    youtube->add_option("state", *youtubeSwitch, "on or off (without it: show the switch)")
        ->check(CLI::IsMember({"on", "off"}));
    auto youtubeJson = std::make_shared<bool>(false);
    youtube->add_flag("--json", *youtubeJson, "Print the switch as JSON, as memory status --json names it");
    youtube->callback([&context, youtubeSwitch, youtubeJson] {
        // The switch is written only when a state was given. "brell memory youtube --json" reads
        // the switch without changing it.
        if (!youtubeSwitch->empty()) {
            context.memory().setYouTube(onOff(*youtubeSwitch));
        }
        // The JSON holds only the youtube key, read back after any change, and no capture summary
        // follows.
        if (*youtubeJson) {
            TextOutput::printJson(context.out, Json{{"youtube", context.memory().state().youtube}});
            return;
        }
        printCapture(context);
    });
}

void registerOrigins(CLI::App& app, AppContext& context) {
    auto* origins = app.add_subcommand("origins", "List, approve and revoke the sites whose articles are kept");
    // As with memory, exactly one subcommand is required.
    origins->require_subcommand(1);

    // The flag is heap held for the same reason as statusJson: the callback runs after this
    // function has returned.
    auto listJson = std::make_shared<bool>(false);
    auto* list = origins->add_subcommand("list", "List the approved origins");
    list->add_flag("--json", *listJson, "Print the origins as JSON");
    list->callback([&context, listJson] {
        MemoryState s = context.memory().state();
        if (*listJson) {
            Json all = Json::array();
            // These are the four origin fields stateJson also emits.
            for (const auto& o : s.origins) {
                all.push_back({{"origin", o.origin},
                               {"indexText", o.indexText},
                               {"muted", o.muted},
                               {"grantedAt", ISODate::format(o.grantedAt)}});
            }
            TextOutput::printJson(context.out, all);
            return;
        }
        // With no origins, the loop below prints nothing, so this hint is the whole output.
        if (s.origins.empty()) {
            context.out << "No approved origins. Approve one with: brell origins approve https://example.com\n";
        }
        for (const auto& o : s.origins) {
            context.out << o.origin << (o.indexText ? "" : "  (visits only)") << (o.muted ? "  (muted)" : "") << "\n";
        }
    });

    // Both bound fields live in one struct behind one shared pointer, so they stay valid until the
    // callback runs.
    struct ApproveOptions {
        std::string url;
        bool noText = false;
    };
    auto approveOptions = std::make_shared<ApproveOptions>();
    auto* approve = origins->add_subcommand("approve", "Approve a site so the companion remembers its articles");
    approve->add_option("URL", approveOptions->url, "An https address on the site")->required();
    approve->add_flag("--no-text", approveOptions->noText, "Remember visits only, not the article text");
    approve->callback([&context, approveOptions] {
        const auto& [approveURL, noText] = *approveOptions;
        // The second argument asks for article text unless --no-text was given. An empty result
        // means the store refused the address.
        auto canonical = context.memory().approveOrigin(approveURL, !noText);
        if (!canonical) {
            throw CommandError("\"" + approveURL +
                               "\" cannot be approved: give an https address of a public site (YouTube is "
                               "governed by: brell memory youtube on).");
        }
        // Approving here is only half of it: the message tells the user to also grant reading in
        // the browser, because until then nothing read there is kept.
        context.out << "Approved " << *canonical << (noText ? " (visits only)" : "") << ".\n"
                    << "The browser must also allow BRELL Memory to read the site, once: open " << *canonical
                    << " in your browser, click BRELL Memory in the toolbar, choose \"Allow reading on this site\" and "
                       "then \"Allow\" in the browser's prompt. Until then nothing read there is kept.\n";
    });

    struct RevokeOptions {
        std::string url;
        bool deleteData = false;
    };
    auto revokeOptions = std::make_shared<RevokeOptions>();
    auto* revoke = origins->add_subcommand("revoke", "Stop remembering a site's articles");
    revoke->add_option("URL", revokeOptions->url, "The site's address")->required();
    revoke->add_flag("--delete-data", revokeOptions->deleteData, "Also delete the articles already remembered from it");
    revoke->callback([&context, revokeOptions] {
        const auto& [revokeURL, deleteData] = *revokeOptions;
        // The canonical form is computed here to check the address and to name it in the reply.
        // revokeOrigin itself receives the URL as the user typed it.
        auto canonical = MemoryStore::canonicalOrigin(revokeURL);
        if (!canonical) {
            throw CommandError("\"" + revokeURL + "\" is not an https address of a public site.");
        }
        // With deleteData set, the store is also asked to remove the articles already kept from
        // that site.
        context.memory().revokeOrigin(revokeURL, deleteData);
        context.out << "Revoked " << *canonical << (deleteData ? "; its articles were deleted" : "") << ".\n";
    });
}

} // namespace

// The memory command tree is registered first, then origins, both on the same app and context.
void registerMemoryCommands(CLI::App& app, AppContext& context) {
    registerMemory(app, context);
    registerOrigins(app, context);
}

} // namespace brell
