#pragma once
// The command groups of the brell application. Each group adds its subcommands to the
// application; their callbacks run the command and throw CommandError for failures the
// user can act on.
#include <string>
#include <vector>

#include "BrellCore/board/Card.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/insights/Project.h"
#include "BrellMemory/store/MemoryState.h"
#include "BrellMemory/store/PurgeResult.h"

namespace CLI {
class App;
}

namespace brell {

class AppContext;
struct Project;
struct CommandNode;

void registerCommands(CLI::App& app, AppContext& context);

void registerMemoryCommands(CLI::App& app, AppContext& context); // memory, origins
void registerBoardCommands(CLI::App& app, AppContext& context);  // board
void registerImportCommands(CLI::App& app, AppContext& context); // import transcript, import comments
void registerSeenCommand(CLI::App& app, AppContext& context);    // seen
void registerScreenCommands(CLI::App& app, AppContext& context); // screen
// screen summarize, catch-up; after registerScreenCommands.
void registerSummaryCommands(CLI::App& app, AppContext& context);
void registerInstallCommands(CLI::App& app, AppContext& context); // install, uninstall, doctor
void registerSearchCommands(CLI::App& app, AppContext& context);  // search, ask
void registerMomentsCommands(CLI::App& app, AppContext& context); // moments
void registerBriefCommands(CLI::App& app, AppContext& context);   // brief
void registerShareCommands(CLI::App& app, AppContext& context);   // share
void registerRepairCommands(CLI::App& app, AppContext& context);  // repair
void registerVisualCommands(CLI::App& app, AppContext& context);  // visual
void registerSourcesCommands(CLI::App& app, AppContext& context); // sources
void registerConnectCommands(CLI::App& app, AppContext& context); // connect
// memory retention, purge, clear, backup, restore; after registerMemoryCommands.
void registerRetentionCommands(CLI::App& app, AppContext& context);
// memory encrypt, decrypt, passphrase; after registerMemoryCommands.
void registerEncryptionCommands(CLI::App& app, AppContext& context);
void registerBrellsCommands(CLI::App& app, AppContext& context);   // brells
void registerTaskCommands(CLI::App& app, AppContext& context);     // task
void registerInsightsCommands(CLI::App& app, AppContext& context); // insights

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
// Whether the command (its words, "import transcript") adds to or changes the memory, so
// that it runs the daily retention purge first; commands that only read never forget.
bool purgesWhenDue(const std::string& command);
void registerShortcutCommands(CLI::App& app, AppContext& context);  // shortcut check, shortcut list
void registerHelpCommand(CLI::App& app, AppContext& context);       // help
void registerSetupCommand(CLI::App& app, AppContext& context);      // setup
void registerAICommands(CLI::App& app, AppContext& context);        // ai status, ai use, explain
void registerWebCommand(CLI::App& app, AppContext& context);        // web
void registerCompletionCommand(CLI::App& app, AppContext& context); // completion

// The commands as data (CommandNode), read from the registered parser `app`, with the
// words the arguments accept; for the completion scripts, the manual and help.
CommandNode commandTree(const CLI::App& app);

// The subcommand a group runs when none is named ("memory" shows "status"), or nullptr
// when the group then shows its help. Only for groups that require a subcommand.
const char* defaultSubcommand(const std::string& group);

// Whether the command ("board list") prints a list that goes through the pager when it
// is longer than the terminal.
bool pagesLongOutput(const std::string& command);

} // namespace brell
