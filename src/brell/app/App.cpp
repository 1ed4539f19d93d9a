#include "brell/app/App.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "BrellCore/connector/ConnectorProcess.h"
#include "BrellCore/integration/AppVersion.h"
#include "BrellMemory/db/MemoryKey.h"
#include "brell/app/AppContext.h"
#include "brell/app/CommandTable.h"
#include "brell/commands/Commands.h"
#include "brell/output/PrintableBuffer.h"
#include "brell/output/TextOutput.h"
#include "platform/SecretKeyring.h"
#include "platform/Terminal.h"
#include "util/EditDistance.h"

namespace brell {
namespace {

// The subcommand of `parent` nearest to `word`, when one is near enough to be a typo:
// at most two edits, and fewer than half the word's letters; or a command the word
// begins.
std::optional<std::string> nearestCommand(const CLI::App& parent, std::string_view word) {
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string& name = sub->get_name();
        std::size_t distance = EditDistance::between(std::string_view(word), std::string_view(name));
        if (word.size() >= 3 && name.starts_with(word)) {
            distance = std::min<std::size_t>(distance, 1);
        }
        if (distance <= 2 && 2 * distance < word.size() && (!best || distance < bestDistance)) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

// A word where a command must stand that names none: the message names the word and
// the nearest command, before the parser reports the missing command instead.
std::optional<std::string> unknownCommand(CLI::App& app, int argc, char** argv) {
    CLI::App* current = &app;
    std::string parents;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.empty() || word[0] == '-' || current->get_require_subcommand_min() == 0) {
            return std::nullopt;
        }
        CLI::App* next = nullptr;
        for (CLI::App* sub : current->get_subcommands([](CLI::App*) { return true; })) {
            if (sub->check_name(word)) {
                next = sub;
            }
        }
        if (!next) {
            std::string message =
                "brell: \u201c" + TextOutput::oneLine(word) + "\u201d is not a " + parents + "command; ";
            if (auto near = nearestCommand(*current, word)) {
                return message + "did you mean " + *near + "?";
            }
            return message + "see them with: brell " + parents + "--help";
        }
        parents += word + " ";
        current = next;
    }
    return std::nullopt;
}

// The command the words name, as far as they name one, and the index of the first
// word after it.
std::pair<CLI::App*, int> commandNamed(CLI::App& app, const std::vector<std::string>& args) {
    CLI::App* current = &app;
    int i = 1;
    for (; i < static_cast<int>(args.size()); ++i) {
        const std::string& word = args[i];
        if (word.empty() || word[0] == '-') {
            break;
        }
        CLI::App* next = nullptr;
        for (CLI::App* sub : current->get_subcommands([](CLI::App*) { return true; })) {
            if (sub->check_name(word)) {
                next = sub;
            }
        }
        if (!next) {
            break;
        }
        current = next;
    }
    return {current, i};
}

// A group named without its subcommand shows where it stands: its default subcommand
// ("brell memory" runs "brell memory status"), or its help when it has none.
std::vector<std::string> withDefaultSubcommand(CLI::App& app, std::vector<std::string> args) {
    auto [command, next] = commandNamed(app, args);
    if (command == &app || command->get_require_subcommand_min() == 0 ||
        command->get_subcommands([](CLI::App*) { return true; }).empty()) {
        return args;
    }
    if (next < static_cast<int>(args.size()) && args[next].size() > 0 && args[next][0] != '-') {
        return args; // a word that names no subcommand: the parser says so
    }
    for (int i = next; i < static_cast<int>(args.size()); ++i) {
        if (args[i] == "-h" || args[i] == "--help" || args[i] == "--help-all") {
            return args;
        }
    }
    const CommandTable::Word* entry = command->get_parent() == &app ? CommandTable::find(command->get_name()) : nullptr;
    const char* sub = entry != nullptr ? entry->defaultSubcommand : nullptr;
    args.insert(args.begin() + next, sub ? std::string(sub) : std::string("--help"));
    return args;
}

// An option the command does not know: its name and the nearest option the command
// has, when one is near enough to be a typo.
std::optional<std::string> unknownOption(CLI::App& app, const std::vector<std::string>& args) {
    auto [command, next] = commandNamed(app, args);
    std::string commandName = "brell";
    for (const CLI::App* each = command; each != &app; each = each->get_parent()) {
        commandName.insert(5, " " + each->get_name());
    }
    for (int i = next; i < static_cast<int>(args.size()); ++i) {
        std::string word = args[i];
        if (word == "--") {
            break;
        }
        if (!word.starts_with("--")) {
            continue;
        }
        word = word.substr(0, word.find('='));
        std::vector<std::string> names{"--help"};
        bool known = word == "--help";
        for (const CLI::Option* option : command->get_options([](const CLI::Option*) { return true; })) {
            for (const auto& name : option->get_lnames()) {
                names.push_back("--" + name);
                known = known || names.back() == word;
            }
        }
        if (known) {
            continue;
        }
        std::optional<std::string> best;
        std::size_t bestDistance = 0;
        for (const auto& name : names) {
            std::size_t distance = EditDistance::between(std::string_view(word), std::string_view(name));
            if (distance <= 2 && (!best || distance < bestDistance)) {
                best = name;
                bestDistance = distance;
            }
        }
        std::string message =
            "brell: \u201c" + TextOutput::oneLine(word) + "\u201d is not an option of " + commandName + "; ";
        return message + (best ? "did you mean " + *best + "?" : "see them with: " + commandName + " --help");
    }
    return std::nullopt;
}

// `brell` alone: the commands by what they work on, and where a new user starts.
void printShortList(CLI::App& app, std::ostream& out) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* each) { return !each->get_name().empty(); })) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& entry) { return entry.first == sub->get_group(); });
        if (group == groups.end()) {
            groups.push_back({sub->get_group(), {}});
            group = std::prev(groups.end());
        }
        group->second.push_back(sub->get_name());
    }
    out << app.get_description() << "\n\n";
    for (const auto& [group, names] : groups) {
        std::string line = "  " + group + ":";
        line.resize(std::max<std::size_t>(line.size() + 1, 15), ' ');
        bool first = true;
        for (const auto& name : names) {
            line += (first ? "" : ", ") + name;
            first = false;
        }
        out << line << "\n";
    }
    out << "\n  brell --mcp    the read-only connector AI assistants start (set up with: brell connect)\n"
        << "\nnew here? brell setup\n"
        << "Every command and option: brell --help; one command: brell COMMAND --help\n";
}

} // namespace

// Removes every `flag` standing before "--" from the words; whether there was one.
bool takeFlag(std::vector<std::string>& args, std::string_view flag) {
    auto end = std::find(args.begin(), args.end(), "--");
    auto kept = std::remove(args.begin(), end, std::string(flag));
    bool found = kept != end;
    args.erase(kept, end);
    return found;
}

// The words naming the command the arguments run: "board list".
std::string commandWords(CLI::App& app, const std::vector<std::string>& args) {
    auto [command, next] = commandNamed(app, args);
    std::string words;
    for (const CLI::App* each = command; each != &app; each = each->get_parent()) {
        words = each->get_name() + (words.empty() ? "" : " " + words);
    }
    return words;
}

int appMain(int argc, char** argv) {
    // The key `brell unlock` left in the desktop's keyring opens an encrypted memory.
    MemoryKey::addSource([](const std::string& id) { return SecretKeyring::lookup(id); });
    if (argc >= 2 && std::string_view(argv[1]) == "--mcp") {
        return ConnectorProcess::runOnStandardIO(argc);
    }
    std::vector<std::string> args(argv, argv + argc);
    const bool noPager = takeFlag(args, "--no-pager");
    CLI::App app{"BRELL: a private research memory. Everything stays on this computer.", "brell"};
    app.set_version_flag("--version", "brell " + AppVersion::current().display());
    bool noPagerFlag = false; // taken out of the words before parsing, wherever it stands
    app.add_flag("--no-pager", noPagerFlag, "Print long lists straight to the terminal, never through $PAGER");
    app.require_subcommand(1);
    app.footer("brell --mcp runs the read-only connector through which AI assistants read what you share;\n"
               "the assistant starts it (set it up with: brell connect). The manual: man brell");
    // Everything a command prints passes the printable-text filter on its way out: to
    // standard output, or to the text kept for the pager.
    std::stringbuf paged;
    PrintableBuffer outBuffer(std::cout.rdbuf());
    PrintableBuffer pagedBuffer(&paged);
    PrintableBuffer errBuffer(std::cerr.rdbuf());
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    std::ostream pagedColor(&paged);
    AppContext context(out, err, std::cerr);
    context.input = &std::cin;
    CommandTable::registerAll(app, context);
    if (args.size() < 2) {
        printShortList(app, out);
        out.flush();
        return 2;
    }
    std::vector<char*> given;
    for (auto& word : args) {
        given.push_back(word.data());
    }
    if (auto unknown = unknownCommand(app, static_cast<int>(given.size()), given.data())) {
        err << *unknown << "\n";
        err.flush();
        return 2;
    }
    // The words as the parser reads them: a group named alone gets its default.
    args = withDefaultSubcommand(app, args);
    std::vector<char*> words;
    for (auto& word : args) {
        words.push_back(word.data());
    }
    // The daily retention purge runs before commands that write the memory; never in the
    // companion host, never before a command that only reads.
    context.purgeWhenDue = CommandTable::purgesWhenDue(commandWords(app, args));
    const bool paging =
        !noPager && Terminal::outputIsTerminal() && CommandTable::pagesLongOutput(commandWords(app, args));
    if (paging) {
        out.rdbuf(&pagedBuffer);
    }
    if (Terminal::colorAllowed()) {
        context.colorOut = paging ? &pagedColor : &std::cout;
    }
    // What was kept for the pager, shown when the command ends however it ends: through
    // the pager when it is longer than the terminal.
    auto showPaged = [&] {
        if (!paging) {
            return;
        }
        out.flush();
        const std::string text = paged.str();
        const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        const std::size_t rows = Terminal::rows();
        if (rows == 0 || lines < rows || !Terminal::show(text)) {
            std::cout << text << std::flush;
        }
    };
    try {
        app.parse(static_cast<int>(words.size()), words.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        showPaged();
        if (auto unknown = unknownOption(app, args)) {
            err << *unknown << "\n";
            err.flush();
            return 2;
        }
        app.exit(e, std::cout, std::cerr);
        return 2;
    } catch (const std::exception& e) {
        // A CommandError is the sentence written for the user; anything else still
        // names what failed. A sentence written for the desktop application gets the
        // command that does the same here; --json answers keep it as it is.
        showPaged();
        out.flush();
        err << "brell: " << withCommandHere(e.what()) << "\n";
        err.flush();
        return 1;
    }
    showPaged();
    out.flush();
    return 0;
}

} // namespace brell
