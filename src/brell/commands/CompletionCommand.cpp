// brell completion bash|zsh|fish: the shell's completion script, generated from the
// commands themselves; and the ids the scripts complete (--list cards|brells).
#include <CLI/CLI.hpp>

#include "BrellCore/ai/AIProvider.h"
#include "BrellCore/board/CardStore.h"
#include "BrellMemory/db/MemoryStore.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/manual/CommandTree.h"
#include "brell/manual/ShellCompletion.h"
#include "platform/FileSystem.h"

namespace brell {
namespace {

// What an argument accepts, where the parser cannot say it itself.
std::map<std::string, std::vector<std::string>> argumentChoices() {
    std::vector<std::string> providers;
    for (const AIProvider& provider : AIProvider::allCases()) {
        providers.emplace_back(provider.rawValue());
    }
    return {{"ai use PROVIDER", providers},
            {"completion SHELL", {"bash", "zsh", "fish"}},
            {"memory retention DAYS", {"7", "30", "90", "forever"}}};
}

// The ids a completion offers: every card's, or every brell's. Nothing when the board or
// the memory does not exist yet: completing never creates them.
void listIDs(AppContext& context, const std::string& kind) {
    if (kind == "cards") {
        if (!FileSystem::exists(context.boardPath())) {
            return;
        }
        CardStore store(context.boardPath());
        store.load();
        for (const auto& card : store.cards()) {
            context.out << card.id.text() << "\n";
        }
        return;
    }
    if (!FileSystem::exists(context.memoryPath())) {
        return;
    }
    context.purgeWhenDue = false; // pressing Tab never forgets anything
    for (const auto& project : context.memory().projects(false)) {
        context.out << project.id << "\n";
    }
}

} // namespace

CommandNode commandTree(const CLI::App& app) {
    return CommandTree::of(app, argumentChoices());
}

void registerCompletionCommand(CLI::App& app, AppContext& context) {
    struct Options {
        std::string shell;
        std::string list;
    };
    auto o = std::make_shared<Options>();
    auto* completion = app.add_subcommand("completion", "Print the shell completion script for bash, zsh or fish");
    completion->footer("Load it now:  source <(brell completion bash)\n"
                       "Keep it:      brell completion bash > ~/.local/share/bash-completion/completions/brell\n"
                       "              brell completion zsh > ~/.zfunc/_brell   (with fpath+=~/.zfunc)\n"
                       "              brell completion fish > ~/.config/fish/completions/brell.fish\n"
                       "make install places all three where the shells look.");
    auto* shell =
        completion->add_option("SHELL", o->shell, "bash, zsh or fish")->check(CLI::IsMember({"bash", "zsh", "fish"}));
    auto* list = completion->add_option("--list", o->list, "The card or brell ids a script completes")
                     ->check(CLI::IsMember({"cards", "brells"}))
                     ->group("");
    shell->excludes(list);
    completion->callback([&app, &context, o] {
        if (!o->list.empty()) {
            listIDs(context, o->list);
            return;
        }
        auto shellKind = ShellCompletion::shellNamed(o->shell);
        if (!shellKind) {
            throw CLI::RequiredError("SHELL (bash, zsh or fish)");
        }
        context.out << ShellCompletion::script(commandTree(app), *shellKind);
    });
}

} // namespace brell
