// brell memory retention|purge|clear|backup|restore: how long memory keeps things,
// forgetting now, and a copy of everything to put back later.
#include <iostream>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "BrellMemory/db/MemoryBackup.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/store/PurgeResult.h"
#include "brell/app/AppContext.h"
#include "brell/app/BackupSideFiles.h"
#include "brell/commands/Commands.h"
#include "brell/output/TextOutput.h"
#include "platform/PassphraseInput.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

// The titles of the sources a purge forgot, quoted, the first few only.
std::string titles(const std::vector<std::string>& all) {
    // With seven titles, five are quoted and " and 2 more" is appended. TextOutput::oneLine keeps
    // each title on one line.
    constexpr std::size_t shown = 5;
    std::string out;
    for (std::size_t i = 0; i < all.size() && i < shown; ++i) {
        out += (i == 0 ? "\u201c" : ", \u201c") + TextOutput::oneLine(all[i]) + "\u201d";
    }
    if (all.size() > shown) {
        out += " and " + std::to_string(all.size() - shown) + " more";
    }
    return out;
}

// Reads the retention the user types: 7, 30, 90 or forever.
std::optional<int64_t> retentionDays(const std::string& value) {
    // Only these four exact spellings are accepted; "forever" maps to MemoryState::keepForever.
    // Anything else, such as "60" or "07", gives nullopt, and the CLI validator reports it.
    // std::stoll only ever sees one of the three literals.
    if (value == "forever") {
        return MemoryState::keepForever;
    }
    if (value == "7" || value == "30" || value == "90") {
        return std::stoll(value);
    }
    return std::nullopt;
}

// What a purge removed, as numbers under the store's own names.
Json removedJson(const MemoryStore::PurgeResult& r) {
    // These keys are the ones the --json output of retention uses under "removed".
    return Json{{"sources", r.sources},
                {"sessions", r.sessions},
                {"events", r.events},
                {"screenCaptures", r.screenCaptures},
                {"visualSessions", r.visualSessions},
                {"insights", r.insights},
                {"orphans", r.orphans}};
}

// The retention as --json says it: days, or null and keepsForever.
Json retentionJson(const MemoryState& state) {
    // A retention kept forever prints retentionDays as null, so a script can test either key.
    return Json{{"retentionDays", state.keepsForever() ? Json(nullptr) : Json(state.retentionDays)},
                {"keepsForever", state.keepsForever()}};
}

// The explicit commands work on the memory as it is, without the daily purge first.
MemoryStore& memoryAsItIs(AppContext& context) {
    // The flag is cleared before context.memory() is called, so that the store is fetched with the
    // daily purge turned off.
    context.purgeWhenDue = false;
    return context.memory();
}

void registerRetention(CLI::App& memory, AppContext& context) {
    // Kept optional, so that a missing DAYS means "show" and a given one means "set".
    auto days = std::make_shared<std::optional<std::string>>();
    auto* retention = memory.add_subcommand(
        "retention", "Show or set how long memory keeps what it saw: 7, 30 or 90 days, or forever");
    retention->add_option("DAYS", *days, "7, 30, 90 or forever")
        ->check(CLI::Validator(
            [](std::string& value) {
                // An empty string tells CLI11 that the value is accepted; any other string is the
                // error it prints.
                return retentionDays(value) ? std::string() : "retention is 7, 30 or 90 days or forever, not " + value;
            },
            "7|30|90|forever"));
    auto json = std::make_shared<bool>(false);
    retention->add_flag("--json", *json, "Print the retention (and what a change removed) as JSON");
    retention->callback([&context, days, json] {
        MemoryStore& store = memoryAsItIs(context);
        if (!*days && *json) {
            TextOutput::printJson(context.out, retentionJson(store.state()));
            return;
        }
        if (!*days) {
            context.out << "Memory keeps what it saw " << retentionText(store.state()) << ".\n";
            return;
        }
        // The dereference cannot fail because the validator has already accepted the value. A
        // nullopt from setRetention is reported as an empty PurgeResult, that is as nothing
        // removed.
        auto purged = store.setRetention(*retentionDays(**days));
        MemoryState now = store.state();
        if (*json) {
            Json answer = retentionJson(now);
            answer["removed"] = removedJson(purged.value_or(MemoryStore::PurgeResult{}));
            TextOutput::printJson(context.out, answer);
            return;
        }
        context.out << "Memory now keeps what it saw " << retentionText(now) << ". "
                    << purgeSentence(purged.value_or(MemoryStore::PurgeResult{}), now) << "\n";
    });

    // Besides the purge sentence, the output notes any safety copies, since what the purge forgot
    // may still be held in them.
    memory.add_subcommand("purge", "Forget now what is older than the retention period")->callback([&context] {
        MemoryStore& store = memoryAsItIs(context);
        auto result = store.purgeExpired();
        context.out << purgeSentence(result, store.state()) << "\n" << olderCopiesNote(context);
    });
}

void registerClear(CLI::App& memory, AppContext& context) {
    auto yes = std::make_shared<bool>(false);
    auto* clear = memory.add_subcommand(
        "clear", "Forget every video, article, screen window and visual session (switches and brells stay)");
    clear->add_flag("--yes", *yes, "Do not ask for confirmation (for scripts)");
    clear->callback([&context, yes] {
        if (!*yes) {
            // Without a terminal no one can answer the prompt, so a script must pass --yes; isatty
            // returns 1 only for a terminal.
            if (isatty(STDIN_FILENO) != 1) {
                throw CommandError("brell memory clear forgets everything memory keeps; confirm with --yes when "
                                   "not on a terminal.");
            }
            // The prompt goes to err, so out carries only the result. It is flushed before getline
            // blocks. Any answer other than exactly yes, including an empty line or end of input,
            // forgets nothing.
            context.err << "Forget every video, article, screen window and visual session BRELL remembers? "
                           "Type yes to confirm: ";
            context.err.flush();
            std::string answer;
            std::getline(std::cin, answer);
            if (answer != "yes") {
                throw CommandError("nothing was forgotten; type yes to confirm clearing memory.");
            }
        }
        memoryAsItIs(context).clearMemory();
        context.out << "Memory is cleared. Your switches, approved sites, brells and board are unchanged.\n"
                    << olderCopiesNote(context);
    });
}

// Sizes round up. 1 byte gives 1 KB, 1536 bytes give 2 KB, and from 1 MiB on the size is given in
// MB, so 1048577 bytes give 2 MB. Zero bytes give 0 KB.
std::string sizeText(uint64_t bytes) {
    if (bytes < (1u << 20)) {
        return std::to_string((bytes + 1023) / 1024) + " KB";
    }
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

void registerBackups(CLI::App& memory, AppContext& context) {
    struct Options {
        bool json = false;
        bool prune = false;
    };
    auto options = std::make_shared<Options>();
    auto* backups = memory.add_subcommand(
        "backups", "List the safety copies restores kept of the memories they replaced; --prune removes them");
    backups->add_flag("--json", options->json, "Print the copies as JSON");
    backups->add_flag("--prune", options->prune, "Remove every safety copy (what they hold is forgotten)");
    backups->callback([&context, options] {
        MemoryStore& store = memoryAsItIs(context);
        // With --prune and a limit of 0, the copies returned are printed as the ones removed
        // (under "removed" in JSON); without it, the copies are only listed.
        auto copies = options->prune ? MemoryBackup::pruneSafetyCopies(store, 0) : MemoryBackup::safetyCopies(store);
        if (options->json) {
            Json list = Json::array();
            for (const auto& copy : copies) {
                list.push_back({{"path", copy.path}, {"bytes", copy.bytes}});
            }
            Json answer = {{"folder", MemoryBackup::safetyFolder(store)},
                           {options->prune ? "removed" : "copies", list}};
            TextOutput::printJson(context.out, answer);
            return;
        }
        // The same message serves a listing that finds nothing and a prune that had nothing to
        // remove.
        if (copies.empty()) {
            context.out << "No safety copies in " << MemoryBackup::safetyFolder(store) << ".\n";
            return;
        }
        if (options->prune) {
            context.out << "Removed "
                        << Text::counted(static_cast<int64_t>(copies.size()), "safety copy", "safety copies")
                        << " from " << MemoryBackup::safetyFolder(store) << ".\n";
            return;
        }
        for (const auto& copy : copies) {
            context.out << copy.path << "  " << sizeText(copy.bytes) << "\n";
        }
        context.out << "Each holds a memory a restore replaced; brell keeps the last " << MemoryBackup::keptSafetyCopies
                    << ". Remove them with: brell memory backups --prune\n";
    });
}

// Joins items as "a", "a and b" or "a, b and c"; an empty list gives "".
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return out;
}

void registerBackup(CLI::App& memory, AppContext& context) {
    auto backupFolder = std::make_shared<std::string>();
    auto* backup = memory.add_subcommand(
        "backup", "Write a consistent copy of the memory, its pictures, the board and the settings into one folder");
    backup->add_option("FOLDER", *backupFolder, "The backup folder to write (replaced only when it is a backup)")
        ->required();
    backup->callback([&context, backupFolder] {
        try {
            // A Refusal from the backup becomes a CommandError carrying its message; other
            // exceptions pass through unchanged.
            auto result = MemoryBackup::backup(memoryAsItIs(context), *backupFolder, backupSideFiles(context));
            // The picture count comes first, then the names of the side files the backup wrote,
            // all joined by listed.
            std::vector<std::string> parts = {Text::counted(result.pictures, "picture", "pictures")};
            parts.insert(parts.end(), result.files.begin(), result.files.end());
            context.out << "Backed up the memory to " << *backupFolder << ", with " << listed(parts) << ".\n";
        } catch (const MemoryBackup::Refusal& e) {
            throw CommandError(e.what());
        }
    });

    struct RestoreOptions {
        std::string path;
        bool yes = false;
    };
    auto options = std::make_shared<RestoreOptions>();
    auto* restore = memory.add_subcommand("restore", "Replace the memory and its pictures with a backup");
    restore->add_option("BACKUP", options->path, "A folder written by brell memory backup")->required();
    restore->add_flag("--yes", options->yes, "Do not ask for confirmation (for scripts)");
    restore->callback([&context, options] {
        // The same confirmation as clear: --yes is required off a terminal, and the exact answer
        // yes is required on one.
        if (!options->yes) {
            if (isatty(STDIN_FILENO) != 1) {
                throw CommandError("brell memory restore replaces everything memory keeps with the backup; confirm "
                                   "with --yes when not on a terminal.");
            }
            context.err << "Replace everything BRELL remembers with the backup " << options->path
                        << "? Type yes to confirm: ";
            context.err.flush();
            std::string answer;
            std::getline(std::cin, answer);
            if (answer != "yes") {
                throw CommandError("nothing was restored; type yes to confirm.");
            }
        }
        try {
            // Restore is handed a callback that reads a passphrase from the terminal; it is called
            // with a label for the backup, which the prompt shows.
            auto result = MemoryBackup::restore(
                memoryAsItIs(context), options->path, backupSideFiles(context), [](const std::string& shown) {
                    return PassphraseInput::fromTerminal("Passphrase of the backup " + shown + ": ");
                });
            std::vector<std::string> parts = {Text::counted(result.pictures, "picture", "pictures")};
            parts.insert(parts.end(), result.files.begin(), result.files.end());
            context.out << "Restored the memory from " << options->path << ", with " << listed(parts) << ".";
            // Pictures that the backup lacked are mentioned only when there are any.
            if (result.missingPictures > 0) {
                context.out << " " << Text::counted(result.missingPictures, "picture was", "pictures were")
                            << " missing from the backup.";
            }
            // These four settings are always named as kept, followed by whatever else the restore
            // reports it kept.
            std::vector<std::string> kept = {"memory switches", "approved sites", "screen exclusions", "AI choice"};
            kept.insert(kept.end(), result.kept.begin(), result.kept.end());
            context.out << "\nKept as they are now: your " << listed(kept) << ".\n";
            // The note on pruned copies appears only when the restore removed older safety copies
            // to keep the last MemoryBackup::keptSafetyCopies.
            context.out << "The memory it replaced is saved in " << result.safetyBackup << "; brell keeps the last "
                        << MemoryBackup::keptSafetyCopies << " such copies"
                        << (result.prunedCopies > 0
                                ? " and removed " + Text::counted(static_cast<int64_t>(result.prunedCopies),
                                                                  "older one", "older ones")
                                : std::string())
                        << " (list them with: brell memory backups).\n";
        } catch (const MemoryBackup::Refusal& e) {
            throw CommandError(e.what());
        }
    });
}

} // namespace

// A retention of 30 days reads "for 30 days"; forever reads "until you delete it".
std::string retentionText(const MemoryState& state) {
    return state.keepsForever() ? "until you delete it" : "for " + std::to_string(state.retentionDays) + " days";
}

// Each non-zero count becomes one part, and counts of zero are left out. The source titles are
// appended to the part just added for sources. When no count is above zero, the sentence instead
// explains why nothing was removed, in terms of the retention.
std::string purgeSentence(const MemoryStore::PurgeResult& r, const MemoryState& retention) {
    std::vector<std::string> parts;
    auto add = [&](int64_t n, const char* one, const char* many) {
        if (n > 0) {
            parts.push_back(Text::counted(n, one, many));
        }
    };
    add(r.sources, "source", "sources");
    if (!r.sourceTitles.empty()) {
        parts.back() += " (" + titles(r.sourceTitles) + ")";
    }
    add(r.sessions, "old viewing session", "old viewing sessions");
    add(r.events, "expired event id", "expired event ids");
    add(r.screenCaptures, "screen window", "screen windows");
    add(r.visualSessions, "visual session", "visual sessions");
    add(r.insights, "old suggestion", "old suggestions");
    add(r.orphans, "leftover picture file", "leftover picture files");
    if (parts.empty()) {
        return retention.keepsForever() ? "Nothing to remove: memory keeps what it saw until you delete it."
                                        : "Nothing to remove: memory holds nothing older than " +
                                              std::to_string(retention.retentionDays) + " days.";
    }
    return "Removed " + listed(parts) + ".";
}

// Returns "" when there are no safety copies, so callers can append it unconditionally; otherwise
// the text ends with its own newline.
std::string olderCopiesNote(AppContext& context) {
    MemoryStore& store = context.memory();
    auto copies = MemoryBackup::safetyCopies(store);
    if (copies.empty()) {
        return "";
    }
    return "The " + Text::counted(static_cast<int64_t>(copies.size()), "safety copy", "safety copies") + " in " +
           MemoryBackup::safetyFolder(store) +
           " that restores kept may still hold it: list them with brell memory backups, remove them with brell "
           "memory backups --prune.\n";
}

void registerRetentionCommands(CLI::App& app, AppContext& context) {
    // The memory subcommand must already be registered before this runs, since these commands are
    // added under it.
    CLI::App* memory = app.get_subcommand("memory");
    registerRetention(*memory, context);
    registerClear(*memory, context);
    registerBackup(*memory, context);
    registerBackups(*memory, context);
}

} // namespace brell
