#include "brell/App.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "BrellCore/integration/AppVersion.h"
#include "brell/AppContext.h"
#include "brell/Commands.h"
#include "brell/PrintableBuffer.h"
#include "brell/TextOutput.h"

namespace brell {
namespace {

// Edits (insertions, deletions, substitutions, swaps of two neighbours) from one word
// to another: "serach" is one swap away from "search".
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The subcommand of `parent` nearest to `word`, when one is near enough to be a typo:
// at most two edits, and fewer than half the word's letters; or a command the word
// begins.
std::optional<std::string> nearestCommand(const CLI::App& parent, std::string_view word) {
    std::optional<std::string> best;
    std::size_t bestDistance = 0;
    for (const CLI::App* sub : parent.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string& name = sub->get_name();
        std::size_t distance = editDistance(word, name);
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
    out << "\nnew here? brell setup\n"
        << "Every command and option: brell --help; one command: brell COMMAND --help\n";
}

} // namespace

int appMain(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--mcp") {
        return mcpMain(argc, argv);
    }
    CLI::App app{"BRELL: a private research memory. Everything stays on this computer.", "brell"};
    app.set_version_flag("--version", "brell " + AppVersion::current().display());
    app.require_subcommand(1);
    // Everything a command prints passes the printable-text filter on its way out.
    PrintableBuffer outBuffer(std::cout.rdbuf());
    PrintableBuffer errBuffer(std::cerr.rdbuf());
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    AppContext context(out, err, std::cerr);
    context.purgeWhenDue = true; // the daily retention purge; never in the companion host
    context.input = &std::cin;
    registerCommands(app, context);
    if (argc < 2) {
        printShortList(app, out);
        out.flush();
        return 2;
    }
    if (auto unknown = unknownCommand(app, argc, argv)) {
        err << *unknown << "\n";
        err.flush();
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e, std::cout, std::cerr);
        return 2;
    } catch (const std::exception& e) {
        // A CommandError is the sentence written for the user; anything else still
        // names what failed. A sentence written for the desktop application gets the
        // command that does the same here; --json answers keep it as it is.
        out.flush();
        err << "brell: " << withCommandHere(e.what()) << "\n";
        err.flush();
        return 1;
    }
    out.flush();
    return 0;
}

} // namespace brell
