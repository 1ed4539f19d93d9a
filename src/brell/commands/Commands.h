#pragma once
// The command groups of the brell application, one file each in this folder, and what
// several of them share. Each group adds its subcommands to the application (in the
// order of app/CommandTable); their callbacks run the command and throw CommandError for
// failures the user can act on.
#include <string>
#include <vector>

#include "BrellCore/board/Card.h"
#include "BrellMemory/db/MemoryStore.h"

namespace CLI {
class App;
}

namespace brell {

class AppContext;
struct Project;
struct CommandNode;

// Each adds the commands of its row in app/CommandTable.cpp.
void registerMemoryCommands(CLI::App& app, AppContext& context);
void registerBoardCommands(CLI::App& app, AppContext& context);
void registerImportCommands(CLI::App& app, AppContext& context);
void registerSeenCommand(CLI::App& app, AppContext& context);
void registerScreenCommands(CLI::App& app, AppContext& context);
void registerSummaryCommands(CLI::App& app, AppContext& context);
void registerInstallCommands(CLI::App& app, AppContext& context);
void registerSearchCommands(CLI::App& app, AppContext& context);
void registerMomentsCommands(CLI::App& app, AppContext& context);
void registerBriefCommands(CLI::App& app, AppContext& context);
void registerShareCommands(CLI::App& app, AppContext& context);
void registerRepairCommands(CLI::App& app, AppContext& context);
void registerVisualCommands(CLI::App& app, AppContext& context);
void registerSourcesCommands(CLI::App& app, AppContext& context);
void registerConnectCommands(CLI::App& app, AppContext& context);
void registerRetentionCommands(CLI::App& app, AppContext& context);
void registerEncryptionCommands(CLI::App& app, AppContext& context);
void registerBrellsCommands(CLI::App& app, AppContext& context);
void registerTaskCommands(CLI::App& app, AppContext& context);
void registerInsightsCommands(CLI::App& app, AppContext& context);
void registerShortcutCommands(CLI::App& app, AppContext& context);
void registerHelpCommand(CLI::App& app, AppContext& context);
void registerSetupCommand(CLI::App& app, AppContext& context);
void registerAICommands(CLI::App& app, AppContext& context);
void registerWebCommand(CLI::App& app, AppContext& context);
void registerCompletionCommand(CLI::App& app, AppContext& context);

// The brell (project) a command names, by its id or, ignoring case and accents, by its
// name; archived ones included. Throws CommandError when none or several match.
Project findBrell(AppContext& context, const std::string& idOrName);

// The card a command names by its id or any unique start of it, at least 8 characters,
// letters in either case. Throws CommandError when the text is shorter, or no card or
// several cards match.
Card findCard(const std::vector<Card>& cards, const std::string& idOrPrefix);

// A name as the user may spell it, for comparing: words joined by hyphens or
// underscores are joined in camel case, so that "claude-code", "claude_code" and
// "claudeCode" compare equal; case is otherwise kept. Used with CLI::IsMember in
// ->transform(), which then replaces the word with the command's own spelling.
std::string spellingKey(std::string name);

// A sentence written for the desktop application ("Add an API key in Settings → AI"),
// followed by the command that does the same here when it names a place of the
// application; other sentences unchanged. For what the command line shows a person;
// what is stored or sent keeps the sentence as it is.
std::string withCommandHere(const std::string& sentence);

// brell doctor's lines on where this copy runs from and each of its links.
void printLinkStatus(AppContext& context);
// After forgetting: a sentence saying that the safety copies earlier restores kept may
// still hold what was forgotten, with the commands that list and remove them; "" when
// there are none.
std::string olderCopiesNote(AppContext& context);
// What one retention purge removed, in one sentence naming the sources it forgot, or a
// sentence saying nothing was old enough for `retention`.
std::string purgeSentence(const MemoryStore::PurgeResult& result, const MemoryState& retention);
// "30 days", or "until you delete it" for the retention that keeps everything.
std::string retentionText(const MemoryState& state);

// The commands as data (CommandNode), read from the registered parser `app`, with the
// words the arguments accept; for the completion scripts, the manual and help.
CommandNode commandTree(const CLI::App& app);

} // namespace brell
