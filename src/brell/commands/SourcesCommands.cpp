// brell sources …: the videos and articles memory keeps; muting, keeping, renaming or
// deleting one.
#include <CLI/CLI.hpp>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/host/HostProtocol.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/ShownDate.h"
#include "brell/output/TextOutput.h"
#include "util/ISODate.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

void printSources(AppContext& context, bool json) {
    auto sources = context.memory().sources(std::nullopt, true);
    if (json) {
        Json all = Json::array();
        for (const auto& s : sources) {
            // "kept" comes from keptFromRetention, which differs from "pinned". The keep command
            // shows that a source can stay kept after it is unpinned.
            all.push_back({{"id", s.id},
                           {"key", s.key},
                           {"kind", s.kind},
                           {"title", s.title},
                           {"url", s.url},
                           {"origin", s.origin},
                           {"firstSeen", ISODate::format(s.firstSeen)},
                           {"lastSeen", ISODate::format(s.lastSeen)},
                           {"muted", s.muted},
                           {"pinned", s.pinned},
                           {"kept", s.keptFromRetention()}});
        }
        TextOutput::printJson(context.out, all);
        return;
    }
    // Only text mode has an empty message; JSON mode prints an empty array instead.
    if (sources.empty()) {
        context.out << "Memory keeps no videos or articles.\n";
        return;
    }
    for (const auto& s : sources) {
        // The title and URL go through oneLine, so a stored line break cannot split a source's
        // three-line entry.
        context.out << "#" << s.id << "  [" << s.kind << "] " << TextOutput::oneLine(s.title)
                    << (s.muted ? "  (muted)" : "") << (s.keptFromRetention() ? "  (kept)" : "") << "\n";
        context.out << "    " << TextOutput::oneLine(s.url) << "\n";
        context.out << "    last seen " << ShownDate::format(s.lastSeen) << "\n";
    }
}

// Being noreturn lets each callback call this after a failed store call and fall through to its
// success message only when the id exists.
[[noreturn]] void noSource(int64_t id) {
    throw CommandError("there is no source " + std::to_string(id) + "; list them with: brell sources");
}

} // namespace

void registerSourcesCommands(CLI::App& app, AppContext& context) {
    auto* sources = app.add_subcommand("sources", "List the videos and articles memory keeps; mute or delete one");
    // This --json belongs to the group and is also read by list, so "brell sources --json" and
    // "brell sources list --json" both print JSON.
    auto json = std::make_shared<bool>(false);
    sources->add_flag("--json", *json, "Print the sources as JSON");
    // Zero or one subcommand: with none, the group callback at the end prints the list.
    sources->require_subcommand(0, 1);

    auto listJson = std::make_shared<bool>(false);
    auto* list = sources->add_subcommand("list", "List the sources, most recently seen first (the default)");
    list->add_flag("--json", *listJson, "Print the sources as JSON");
    list->callback([&context, listJson, json] { printSources(context, *listJson || *json); });

    auto muteID = std::make_shared<int64_t>(0);
    auto* mute = sources->add_subcommand("mute", "Hide a source from searches and answers (it stays stored)");
    mute->add_option("ID", *muteID, "The source id from brell sources")->required();
    mute->callback([&context, muteID] {
        // A false result means no source has this id; the success message is printed only after
        // the change.
        if (!context.memory().setSourceMuted(*muteID, true)) {
            noSource(*muteID);
        }
        context.out << "Source " << *muteID << " is muted; suggestions citing it were withdrawn.\n";
    });

    auto unmuteID = std::make_shared<int64_t>(0);
    auto* unmute = sources->add_subcommand("unmute", "Show a muted source again");
    unmute->add_option("ID", *unmuteID, "The source id from brell sources")->required();
    unmute->callback([&context, unmuteID] {
        if (!context.memory().setSourceMuted(*unmuteID, false)) {
            noSource(*unmuteID);
        }
        context.out << "Source " << *unmuteID << " is no longer muted.\n";
    });

    struct KeepOptions {
        int64_t id = 0;
        bool off = false;
    };
    auto keepOptions = std::make_shared<KeepOptions>();
    auto* keep = sources->add_subcommand(
        "keep", "Keep a source until you delete it, whatever the retention; with --off retention may forget it again");
    keep->add_option("ID", keepOptions->id, "The source id from brell sources")->required();
    keep->add_flag("--off", keepOptions->off, "Unpin the source: retention forgets it once it is unseen that long");
    keep->callback([&context, keepOptions] {
        MemoryStore& store = context.memory();
        // Pinned is set to the opposite of --off, so the same command both pins and unpins.
        if (!store.setSourcePinned(keepOptions->id, !keepOptions->off)) {
            noSource(keepOptions->id);
        }
        std::string id = std::to_string(keepOptions->id);
        if (!keepOptions->off) {
            context.out << "Source " << id << " is kept until you delete it, whatever the retention.\n";
            return;
        }
        // After unpinning, the source is read again to tell whether it stays kept for another
        // reason.
        auto source = store.source(keepOptions->id);
        if (source && source->keptFromRetention()) {
            // A transcriptStatus of "imported" or "fixture" is named as the transcript; any other
            // kept source is named as its comments.
            context.out << "Source " << id << " is no longer pinned; it stays kept because you imported its "
                        << (source->transcriptStatus == "imported" || source->transcriptStatus == "fixture"
                                ? "transcript"
                                : "comments")
                        << " (brell sources delete " << id << " forgets it).\n";
            return;
        }
        // The retention setting decides the wording: keepsForever, or a retention period of
        // retentionDays counted from when the source was last seen.
        MemoryState state = store.state();
        context.out << "Source " << id << " is no longer pinned; "
                    << (state.keepsForever() ? std::string("memory keeps everything until you delete it")
                                             : "memory forgets it " + std::to_string(state.retentionDays) +
                                                   " days after it was last seen")
                    << ".\n";
    });

    struct RenameOptions {
        int64_t id = 0;
        std::string title;
    };
    auto renameOptions = std::make_shared<RenameOptions>();
    auto* rename = sources->add_subcommand(
        "rename", "Give a source the title you want to find it by (it stays when the page is seen again)");
    rename->add_option("ID", renameOptions->id, "The source id from brell sources")->required();
    rename->add_option("TITLE", renameOptions->title, "The new title")->required();
    rename->callback([&context, renameOptions] {
        // The companion's own rule for a title: one line, at most 300 characters.
        auto title = HostProtocol::cleanTitle(Json(Text::sanitizeUTF8(renameOptions->title)));
        if (!title) {
            throw CommandError("give the source a title with at least one letter or digit.");
        }
        // The title is checked before the store is touched, so a bad title is reported even when
        // the id is also unknown.
        if (!context.memory().renameSource(renameOptions->id, *title)) {
            noSource(renameOptions->id);
        }
        context.out << "Source " << renameOptions->id << " is now \u201C" << *title << "\u201D.\n";
    });

    auto deleteID = std::make_shared<int64_t>(0);
    auto* remove = sources->add_subcommand("delete", "Delete a source with everything remembered of it");
    remove->add_option("ID", *deleteID, "The source id from brell sources")->required();
    remove->callback([&context, deleteID] {
        MemoryStore& store = context.memory();
        // Whether the source exists is checked before deleting, because deleteSource's result is
        // not used to detect an unknown id.
        if (!store.source(*deleteID)) {
            noSource(*deleteID);
        }
        store.deleteSource(*deleteID);
        context.out << "Deleted source " << *deleteID << " with its sessions, passages and transcript.\n";
        // The note comes from olderCopiesNote and is printed after the deletion message.
        context.out << olderCopiesNote(context);
    });

    sources->callback([&context, sources, json] {
        // The list is printed only when no subcommand was named, so a subcommand's output is not
        // followed by a full listing.
        if (sources->get_subcommands().empty()) {
            printSources(context, *json);
        }
    });
}

} // namespace brell
