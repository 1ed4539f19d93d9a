/*
 * Holds the static command table and the lookups over it. find searches every row's words;
 * registerAll runs every registration and then assigns help groups; registerWord runs only the
 * rows that one word needs. The two sets at the end answer per-command questions by exact match on
 * the command's space-joined words.
 */
#include "brell/app/CommandTable.h"

#include <set>
#include <string_view>

#include <CLI/CLI.hpp>

#include "brell/commands/Commands.h"

namespace brell {

namespace {

// Fills the fourth Word field, so a row reads onPage instead of a bare true.
constexpr bool onPage = true;

} // namespace

// Built once on first call as a function-local static, so every caller shares one table and the
// Word pointers that find returns stay valid for the rest of the program.
const std::vector<CommandTable::Row>& CommandTable::rows() {
    // The order is the order of `brell --help` within each group.
    // clang-format off
    static const std::vector<Row> table = {
        {registerMemoryCommands,     {{"memory", "Memory", "status", onPage}, {"origins", "Memory", "list"}}, {}},
        {registerBoardCommands,      {{"board", "Board", "list", onPage}}, {}},
        {registerImportCommands,     {{"import", "Memory"}}, {}},
        {registerSeenCommand,        {{"seen", "Recall"}}, {}},
        {registerScreenCommands,     {{"screen", "Memory", "status", onPage}}, {}},
        {registerSummaryCommands,    {{"catch-up", "AI"}}, {"screen"}},
        {registerInstallCommands,    {{"install", "Setup"}, {"uninstall", "Setup"}, {"doctor", "Setup", nullptr, onPage}}, {}},
        {registerSearchCommands,     {{"search", "Recall", nullptr, onPage}, {"ask", "Recall", nullptr, onPage}}, {}},
        {registerMomentsCommands,    {{"moments", "Recall", nullptr, onPage}}, {}},
        {registerBriefCommands,      {{"brief", "Recall"}}, {}},
        {registerShareCommands,      {{"share", "Assistants", "status", onPage}}, {}},
        {registerRepairCommands,     {{"repair", "Setup"}}, {}},
        {registerVisualCommands,     {{"visual", "Memory", "list", onPage}}, {}},
        {registerSourcesCommands,    {{"sources", "Memory", nullptr, onPage}}, {}},
        {registerRetentionCommands,  {}, {"memory"}},
        {registerEncryptionCommands, {{"unlock", "Memory"}, {"lock", "Memory"}}, {"memory"}},
        {registerBrellsCommands,     {{"brells", "Brells", nullptr, onPage}}, {}},
        {registerTaskCommands,       {{"task", "Brells"}}, {}},
        {registerInsightsCommands,   {{"insights", "Brells", nullptr, onPage}}, {}},
        {registerShortcutCommands,   {{"shortcut", "Setup", "list"}}, {}},
        {registerHelpCommand,        {{"help", "Help"}}, {}},
        {registerSetupCommand,       {{"setup", "Setup", nullptr, onPage}}, {}},
        {registerAICommands,         {{"ai", "AI", "status", onPage}, {"explain", "AI"}}, {}},
        {registerConnectCommands,    {{"connect", "Assistants"}}, {}},
        {registerWebCommand,         {{"web", "Recall"}}, {}},
        {registerCompletionCommand,  {{"completion", "Help"}}, {}},
    };
    // clang-format on
    return table;
}

// Linear search in table order; if two rows added the same word, the first would win.
const CommandTable::Word* CommandTable::find(const std::string& word) {
    for (const Row& row : rows()) {
        for (const Word& added : row.adds) {
            if (word == added.word) {
                return &added;
            }
        }
    }
    return nullptr;
}

void CommandTable::registerAll(CLI::App& app, AppContext& context) {
    for (const Row& row : rows()) {
        row.registration(app, context);
    }
    // Runs after all registrations so every subcommand is seen; one whose name no row adds is
    // filed under "Other".
    for (auto* sub : app.get_subcommands({})) {
        const Word* entry = find(sub->get_name());
        sub->group(entry != nullptr ? entry->group : "Other");
    }
}

bool CommandTable::registerWord(CLI::App& app, AppContext& context, const std::string& word) {
    // An unknown word registers nothing at all.
    if (find(word) == nullptr) {
        return false;
    }
    // True when the row adds the name or extends it, so a row is selected both by a word it
    // introduces and by a word it adds subcommands to.
    const auto names = [](const Row& row, std::string_view name) {
        for (const Word& added : row.adds) {
            if (name == added.word) {
                return true;
            }
        }
        for (const char* extended : row.extends) {
            if (name == extended) {
                return true;
            }
        }
        return false;
    };
    // The words needed: this one and, through the rows that extend them, the words they
    // build on (one level is all the table has; the loop allows more).
    std::set<std::string> needed = {word};
    // Grows needed to a fixed point. For "catch-up", the first pass selects the summary row and
    // inserts "screen", setting grew. The second pass selects the screen row, but "screen" is
    // already present, so grew stays false and the loop ends.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Row& row : rows()) {
            bool selected = false;
            for (const std::string& name : needed) {
                selected = selected || names(row, name);
            }
            for (const char* extended : row.extends) {
                // insert runs only for a selected row, and grew is ORed last so a true from an
                // earlier row is kept.
                grew = (selected && needed.insert(extended).second) || grew;
            }
        }
    }
    // Registration follows table order, not the order words were found, so "screen" is registered
    // before the summary row that builds on it.
    for (const Row& row : rows()) {
        bool selected = false;
        for (const std::string& name : needed) {
            selected = selected || names(row, name);
        }
        if (selected) {
            row.registration(app, context);
        }
    }
    return true;
}

// Exact match on the full words, so "board" alone returns false while "board list" returns true.
bool CommandTable::pagesLongOutput(const std::string& command) {
    // The answers that list, where a long one is read a screen at a time.
    // clang-format off
    static const std::set<std::string> listing = {
        "search",
        "moments",
        "board list",
        "board search",
        "sources",
        "sources list",
        "screen list",
        "screen search",
        "share log",
        "help",
        "brells",
        "brells list",
        "visual list",
        "insights list",
        "origins list",
        "catch-up",
    };
    // clang-format on
    return listing.count(command) > 0;
}

// Exact match: "import" alone or "memory off" returns false; only the words listed below return
// true.
bool CommandTable::purgesWhenDue(const std::string& command) {
    // The commands that add to the memory or change it. Everything else only reads, or
    // forgets on its own terms (memory purge, retention, clear).
    // clang-format off
    static const std::set<std::string> writing = {
        "import transcript",
        "import comments",
        "memory on",
        "memory resume",
        "screen record",
        "screen watch",
        "visual start",
        "visual add",
        "sources delete",
        "sources mute",
    };
    // clang-format on
    return writing.count(command) > 0;
}

} // namespace brell
