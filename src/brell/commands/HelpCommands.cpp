// brell help [QUERY]: the help entries by section, a word search over them, and the
// Markdown and JSON exports. (`--help` and `-h` stay the command line's own usage.)
#include <map>
#include <string_view>

#include <CLI/CLI.hpp>

#include "BrellCore/help/HelpContent.h"
#include "BrellCore/integration/AppVersion.h"
#include "brell/app/AppContext.h"
#include "brell/app/AppSettings.h"
#include "brell/commands/Commands.h"
#include "brell/manual/CommandNode.h"
#include "brell/manual/ManPage.h"
#include "brell/output/TextOutput.h"
#include "util/Text.h"

namespace brell {
namespace {

constexpr std::size_t lineWidth = 80;

// The user's own shortcut labels, so the answers name the keys they actually press.
HelpShortcuts userShortcuts() {
    AppSettings settings = AppSettings::load(AppSettings::defaultPath());
    return HelpShortcuts::of(
        ShortcutSetting::resolveAll([&settings](const std::string& key) { return settings.string(key); }));
}

// `text` broken at spaces into lines of at most `lineWidth` characters, each starting
// with `indent`; a word longer than a line stays whole.
std::string wrapped(const std::string& text, const std::string& indent) {
    std::string out;
    std::string line;
    std::size_t used = 0;
    for (const auto& word : Text::split(text, ' ')) {
        if (word.empty()) {
            continue;
        }
        std::size_t n = Text::characterCount(word);
        if (!line.empty() && indent.size() + used + 1 + n > lineWidth) {
            out += indent + line + "\n";
            line.clear();
            used = 0;
        }
        line += (line.empty() ? "" : " ") + word;
        used += (used == 0 ? 0 : 1) + n;
    }
    if (!line.empty()) {
        out += indent + line + "\n";
    }
    return out;
}

// The help is written for the desktop application; on this command line each entry
// that names something to do gets the command that does it here. The exports
// (--markdown, --json) stay the application's own.
// clang-format off
const std::map<std::string_view, std::string_view> commandsHere = {
    {"use-quotes", "brell board add-quote --text TEXT --url URL"},
    {"use-video-moment", "brell moments WHAT YOU REMEMBER"},
    {"use-pick-up", "brell brells list, then brell insights next BRELL"},
    {"use-assistant", "brell connect, then brell share on"},
    {"use-compare", "brell ask QUESTION --ai"},
    {"use-catch-up", "brell catch-up"},
    {"use-visual", "brell visual list"},
    {"how-save", "brell board add-quote --text TEXT --url URL"},
    {"how-brells", "brell brells list"},
    {"how-memory", "brell memory status; brell sources"},
    {"how-ask", "brell ask QUESTION --ai"},
    {"how-catch-up", "brell catch-up"},
    {"how-visual", "brell visual list"},
    {"how-assistants", "brell connect, then brell share on"},
    {"privacy-where", "brell doctor"},
    {"privacy-leaves", "brell ai status; brell share status"},
    {"privacy-pause", "brell memory pause"},
    {"privacy-delete", "brell sources delete ID; brell memory clear"},
    {"privacy-skips", "brell screen list"},
    {"fix-shortcut", "brell shortcut check SHORTCUT"},
    {"fix-accessibility", "brell board add-quote --text TEXT --url URL"},
    {"fix-chrome", "brell install, then brell memory status"},
    {"fix-ai", "brell ai status; a key: export ANTHROPIC_API_KEY=\u2026 (or OPENAI_API_KEY), then brell ai use PROVIDER"},
    {"fix-purple-dot", "brell screen off"},
    {"fix-ask-empty", "brell memory status; brell search WORDS"},
    {"fix-moved", "brell repair"},
    {"fix-screen-permission", "brell screen on"},
    {"tip-undo", "brell board move ID LANE"},
    {"tip-hide", "brell board private ID"},
    {"tip-brief", "brell brief TOPIC"},
    {"tip-seen", "brell seen URL"},
    {"tip-mute", "brell sources mute ID"},
};
// clang-format on

void printEntry(std::ostream& out, const HelpEntry& e) {
    out << "  " << e.title << "\n" << wrapped(e.body, "    ");
    if (e.action) {
        out << "    \u2192 " << HelpDestinations::buttonTitle(*e.action) << "\n";
    }
    if (auto here = commandsHere.find(e.id); here != commandsHere.end()) {
        out << wrapped("Here: " + std::string(here->second), "    ");
    }
}

void printAll(AppContext& context, const std::vector<HelpEntry>& all) {
    auto& out = context.out;
    out << "BRELL: Tips & FAQ\n";
    for (const auto& [section, inSection] : HelpContent::bySection(all)) {
        out << "\n" << HelpSections::title(section) << " \u2014 " << HelpSections::blurb(section) << "\n";
        for (const auto& e : inSection) {
            out << "\n";
            printEntry(out, e);
        }
    }
    out << "\nSearch the help with: brell help WORDS\n";
}

void printMatches(AppContext& context, const std::string& query, const std::vector<HelpEntry>& found) {
    auto& out = context.out;
    if (found.empty()) {
        out << "No help entry matches \u201c" << TextOutput::oneLine(query)
            << "\u201d. Try fewer words, or run brell help to see every entry.\n";
        return;
    }
    bool first = true;
    for (const auto& e : found) {
        out << (first ? "" : "\n");
        first = false;
        printEntry(out, e);
        out << "    (" << HelpSections::title(e.section) << ")\n";
    }
}

struct HelpOptions {
    std::vector<std::string> words;
    bool markdown = false;
    bool json = false;
    bool man = false;
};

// The help entries as the manual shows them: by section, each with its "Here:" line.
std::vector<ManPage::TopicSection> topics(const std::vector<HelpEntry>& all) {
    std::vector<ManPage::TopicSection> out;
    for (const auto& [section, inSection] : HelpContent::bySection(all)) {
        ManPage::TopicSection each{std::string(HelpSections::title(section)), {}};
        for (const auto& e : inSection) {
            ManPage::Topic topic{e.title, {e.body}};
            if (auto here = commandsHere.find(e.id); here != commandsHere.end()) {
                topic.paragraphs.push_back("Here: " + std::string(here->second));
            }
            each.second.push_back(std::move(topic));
        }
        out.push_back(std::move(each));
    }
    return out;
}

void runHelp(CLI::App& app, AppContext& context, const HelpOptions& options) {
    if (options.man) {
        // The installed manual is the same for everyone: the default shortcuts.
        context.out << ManPage::page(commandTree(app), AppVersion::current().marketing,
                                     topics(HelpContent::entries(HelpShortcuts::defaults())));
        return;
    }
    const HelpShortcuts shortcuts = userShortcuts();
    if (options.markdown) {
        context.out << HelpContent::markdown(shortcuts);
        return;
    }
    if (options.json) {
        // The export stands in "[]" for a list it could not write; the help is never
        // empty, so here that is a failure, not an answer.
        std::string json = HelpContent::json(shortcuts);
        if (json == "[]") {
            throw CommandError("could not write the help as JSON; read it with: brell help --markdown");
        }
        context.out << json << "\n";
        return;
    }
    const auto all = HelpContent::entries(shortcuts);
    const std::string query = Text::join(options.words, " ");
    if (Text::isBlank(query)) {
        printAll(context, all);
        return;
    }
    // `brell help board add-quote`: the command's reference, as the manual has it, then
    // the tips that mention it.
    const CommandNode tree = commandTree(app);
    if (const CommandNode* node = tree.find(options.words); node && node != &tree) {
        context.out << ManPage::reference(*node);
        const auto found = HelpContent::search(query, all);
        if (!found.empty()) {
            context.out << "\nTips:\n";
            printMatches(context, query, found);
        }
        return;
    }
    printMatches(context, query, HelpContent::search(query, all));
}

} // namespace

void registerHelpCommand(CLI::App& app, AppContext& context) {
    auto options = std::make_shared<HelpOptions>();
    auto* help = app.add_subcommand("help", "Tips & FAQ: every help entry, or the ones that match your words");
    auto* query = help->add_option("QUERY", options->words, "Words to look for in the help");
    auto* markdown = help->add_flag("--markdown", options->markdown, "Print the whole help as Markdown");
    auto* json = help->add_flag("--json", options->json, "Print the whole help as JSON");
    auto* man = help->add_flag("--man", options->man, "Print the manual page brell(1) in roff")->group("");
    man->excludes(query);
    man->excludes(markdown);
    markdown->excludes(json);
    markdown->excludes(query);
    json->excludes(query);
    help->callback([&app, &context, options] { runHelp(app, context, *options); });
}

} // namespace brell
