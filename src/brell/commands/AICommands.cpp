// brell ai status, brell ai use and brell explain: the AI provider the user chose and
// the explanation of one passage with it.
#include <chrono>
#include <iostream>
#include <iterator>
#include <thread>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "BrellCore/ai/AIProvider.h"
#include "BrellCore/ai/Explainer.h"
#include "BrellCore/ai/HTTPClient.h"
#include "BrellCore/board/CardStore.h"
#include "brell/app/AIChoice.h"
#include "brell/app/AppContext.h"
#include "brell/app/AppSettings.h"
#include "brell/app/CancelScope.h"
#include "brell/commands/Commands.h"
#include "brell/output/TextOutput.h"
#include "platform/BoundedInput.h"
#include "platform/OnDevicePlatform.h"
#include "platform/SystemClock.h"
#include "util/Text.h"

namespace brell {
namespace {

// A passage to explain is at most 8,000 characters: never more than four bytes each.
constexpr std::size_t maxPassageBytes = 8000 * 4;

// The spellings CLI::IsMember accepts for a provider, one per AIProvider case, compared through
// spellingKey.
std::vector<std::string> rawValues() {
    std::vector<std::string> raw;
    for (AIProvider p : AIProvider::allCases()) {
        raw.emplace_back(p.rawValue());
    }
    return raw;
}

// Text from a model or the board, through the printable-text filter with its line
// breaks kept.
std::string printable(std::string_view text) {
    return TextOutput::printable(text, true);
}

using AIChoice::mockMode;

// What `brell ai status` and `brell ai use` report: in test mode every provider answers
// (with a mock), otherwise the provider's own check.
AIChoice::Readiness readiness(AIProvider provider) {
    return mockMode() ? AIChoice::Readiness{} : AIChoice::readiness(provider);
}

// Dots on a terminal's standard error while a call runs; nothing otherwise.
class WaitingDots {
public:
    // Writes to the raw standard error (AppContext::progress): the line is rewritten
    // with a carriage return, which the printable-text filter would remove.
    WaitingDots(AppContext& context, const std::string& what) : err_(context.progress) {
        // Off a terminal nothing is written and no thread starts; the destructor's joinable check
        // covers this case.
        if (!context.progressIsTerminal()) {
            return;
        }
        err_ << TextOutput::printable(what) << std::flush;
        // Prints a dot every half second until done_ is cancelled, then clears the line with a
        // carriage return and the erase-line escape, so what follows starts at column one.
        thread_ = std::thread([this] {
            while (!done_.waitFor(std::chrono::milliseconds(500))) {
                err_ << "." << std::flush;
            }
            err_ << "\r\033[K" << std::flush;
        });
    }
    // Cancelling first ends the thread's loop so that join returns; this also runs during stack
    // unwinding, so the dots never outlive the call.
    ~WaitingDots() {
        done_.cancel();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    WaitingDots(const WaitingDots&) = delete;
    WaitingDots& operator=(const WaitingDots&) = delete;

private:
    // Refers to context.progress, so the object must not outlive the context.
    std::ostream& err_;
    // Serves only as the stop signal for the timed wait; it is never handed to the provider call.
    CancelToken done_;
    std::thread thread_;
};

// The quote of the card the id (or its start) names.
Card quoteCard(AppContext& context, const std::string& idText) {
    // findCard resolves a full id or its start; a card without quote text is refused before any
    // provider is asked.
    Card card = findCard(CardStore::readCards(context.boardPath()), idText);
    if (!card.capture.text) {
        throw CommandError("That card holds a link, not a quote; only quotes can be explained.");
    }
    return card;
}

// The sentence that refuses to put an explanation in place of a note the user wrote.
std::string ownNoteRefusal(const UUID& id) {
    return "The card " + id.text() +
           " has a note you wrote, which --save would replace, so the explanation was not saved there; add --force "
           "to replace your note.";
}

// Only a manual note counts as the user's own; an AI note left by an earlier explain is replaced
// without --force.
bool hasOwnNote(const Card& card) {
    return card.note && card.note->mode == Note::Mode::manual;
}

// Keeps the explanation as the card's note, with the label of the provider that wrote
// it, in the card as the board holds it now (it may have changed while the provider
// answered). A note the user wrote is replaced only with `force`.
void saveAsNote(AppContext& context, const UUID& id, const ExplainOutcome& outcome, bool force) {
    // Reloads the board instead of reusing the card read earlier, and repeats the own-note check
    // inside update, because the card may have gained a note while the provider answered.
    CardStore store(context.boardPath());
    std::optional<Card> saved;
    try {
        store.load();
        const Date now = systemNow();
        saved = store.update(id, [&](Card& card) {
            if (hasOwnNote(card) && !force) {
                throw CommandError(ownNoteRefusal(id));
            }
            card.note = Note{Note::Mode::ai, outcome.explanation, outcome.caveat, outcome.providerLabel, now};
            card.updatedAt = now;
        });
    } catch (const CommandError&) {
        throw;
    } catch (const Error& e) {
        throw CommandError(std::string("The explanation could not be saved on the card: ") + e.what());
    }
    // An empty result from update means the id is no longer on the board.
    if (!saved) {
        throw CommandError("The card " + id.text() +
                           " was removed while the explanation was written; it was not saved.");
    }
}

// The providers in the order a person here should consider them: those that can run on
// this system first, the on-device model last where this system has none.
std::vector<AIProvider> providersHereFirst() {
    // Where the on-device provider cannot run, the loop skips it and it is appended at the end;
    // otherwise the order follows allCases.
    std::vector<AIProvider> out;
    for (AIProvider p : AIProvider::allCases()) {
        if (p != AIProvider::apple || OnDevicePlatform::existsOnThisSystem()) {
            out.push_back(p);
        }
    }
    if (!OnDevicePlatform::existsOnThisSystem()) {
        out.push_back(AIProvider::apple);
    }
    return out;
}

// "off, claudeCode (or claude-code), anthropic or openai", the on-device model named
// only where it can run.
std::string providerWords() {
    // off and claudeCode are written first by hand, claudeCode with its hyphenated spelling, so
    // the loop skips both. It also skips apple where it cannot run, because the closing note names
    // it there.
    std::string words = "off, claudeCode (or claude-code)";
    for (AIProvider p : providersHereFirst()) {
        if (p == AIProvider::off || p == AIProvider::claudeCode ||
            (p == AIProvider::apple && !OnDevicePlatform::existsOnThisSystem())) {
            continue;
        }
        words += ", " + std::string(p.rawValue());
    }
    return OnDevicePlatform::existsOnThisSystem() ? words : words + " (apple: on a Mac only)";
}

// Said after choosing the on-device model where this system has none.
const char* const noOnDeviceHere =
    "This system has no on-device model; choose one that runs here instead: brell ai use claudeCode (with the claude "
    "program), anthropic or openai (with their key in the environment).";

void printStatus(AppContext& context, bool json) {
    // Read without the lock, since the file is replaced whole rather than rewritten in place.
    AppSettings settings = AppSettings::load(AppSettings::defaultPath());
    AIChoice::Saved choice = AIChoice::saved(settings);
    if (json) {
        OrderedJson providers = OrderedJson::array();
        for (AIProvider p : providersHereFirst()) {
            AIChoice::Readiness r = readiness(p);
            providers.push_back({{"provider", p.rawValue()},
                                 {"displayName", p.displayName()},
                                 {"defaultModel", p.defaultModel()},
                                 {"usable", r.usable},
                                 {"reason", r.usable ? OrderedJson() : OrderedJson(r.reason)}});
        }
        OrderedJson out = {{"choice", choice.provider.rawValue()},
                           {"model", choice.model ? OrderedJson(*choice.model) : OrderedJson()},
                           {"mock", mockMode()},
                           {"providers", providers}};
        TextOutput::printJson(context.out, out);
        return;
    }
    context.out << "AI provider: " << choice.provider.displayName();
    if (choice.provider != AIProvider::off) {
        // With no saved model the provider's default is shown; an empty default prints no model
        // part.
        std::string model = choice.model.value_or(std::string(choice.provider.defaultModel()));
        context.out << (model.empty() ? "" : ", model " + printable(model));
    }
    context.out << "\n";
    if (mockMode()) {
        context.out << "Test mode (BRELL_MOCK_AI=1): every provider but off answers with a mock explanation.\n";
    }
    for (AIProvider p : providersHereFirst()) {
        AIChoice::Readiness r = readiness(p);
        // On a system without the on-device model, its readiness is computed but not shown; the
        // line says only that it needs a Mac.
        if (p == AIProvider::apple && !OnDevicePlatform::existsOnThisSystem()) {
            context.out << "  " << p.rawValue() << "  " << p.displayName() << ": only on a Mac\n";
            continue;
        }
        context.out << "  " << p.rawValue() << "  " << p.displayName() << ": "
                    << (r.usable ? "ready" : "not ready. " + r.reason) << "\n";
    }
    context.out << "Choose one with: brell ai use PROVIDER [--model MODEL]\n";
}

} // namespace

void registerAICommands(CLI::App& app, AppContext& context) {
    auto* ai = app.add_subcommand("ai", "The AI provider that explains passages");
    ai->require_subcommand(1);

    // Option values live in shared_ptrs captured by the callbacks, because CLI11 writes to the
    // bound addresses after this function has returned.
    auto statusJson = std::make_shared<bool>(false);
    auto* status = ai->add_subcommand("status", "Show each provider, whether it can be used now, and your choice");
    status->add_flag("--json", *statusJson, "Print the status as JSON");
    status->callback([&context, statusJson] { printStatus(context, *statusJson); });

    struct UseOptions {
        std::string provider;
        std::optional<std::string> model;
    };
    auto use = std::make_shared<UseOptions>();
    auto* useCommand = ai->add_subcommand("use", "Choose the AI provider: " + providerWords());
    useCommand->add_option("PROVIDER", use->provider, providerWords())
        ->required()
        ->transform(CLI::IsMember(rawValues(), spellingKey));
    useCommand->add_option("--model", use->model, "The model to ask (default: the provider's own)");
    useCommand->callback([&context, use] {
        AIProvider provider = *AIProvider::fromRawValue(use->provider);
        // The change runs under the file lock, so keys another process wrote meanwhile survive.
        // Without --model a null is written, which removes aiModel so the provider's default
        // applies.
        AppSettings::update(AppSettings::defaultPath(), [&](AppSettings& settings) {
            settings.set("aiProvider", std::string(provider.rawValue()));
            settings.set("aiModel", use->model ? Json(*use->model) : Json());
        });
        context.out << "AI provider: " << provider.displayName();
        std::string model = use->model.value_or(std::string(provider.defaultModel()));
        context.out << (provider == AIProvider::off || model.empty() ? "" : ", model " + printable(model)) << ".\n";
        // The choice is saved even when the provider is not ready; the reason is only printed.
        if (AIChoice::Readiness r = readiness(provider); !r.usable) {
            context.out << "Not ready yet: " << r.reason << "\n";
        }
        if (provider == AIProvider::apple && !OnDevicePlatform::existsOnThisSystem()) {
            context.out << noOnDeviceHere << "\n";
        }
    });

    struct ExplainOptions {
        std::optional<std::string> provider;
        std::optional<std::string> model;
        bool json = false;
        std::optional<std::string> text;
        std::optional<std::string> file;
        std::optional<std::string> card;
        std::optional<std::string> dash;
        bool save = false;
        bool force = false;
    };
    auto options = std::make_shared<ExplainOptions>();
    auto* explain = app.add_subcommand("explain", "Explain a passage in plain language with your AI provider");
    explain->add_option("--provider", options->provider, providerWords())
        ->transform(CLI::IsMember(rawValues(), spellingKey));
    explain->add_option("--model", options->model, "The model to ask");
    explain->add_flag("--json", options->json, "Print the explanation as JSON");
    explain->add_option("--text", options->text, "The passage");
    explain->add_option("--file", options->file, "A file holding the passage");
    explain->add_option("--card", options->card, "A board card's id (or its first 8 or more characters)");
    explain->add_option("STDIN", options->dash, "- to read the passage from standard input");
    explain->add_flag("--save", options->save, "With --card: keep the explanation as the card's note");
    explain->add_flag("--force", options->force, "With --save: replace a note you wrote yourself");
    explain->callback([&context, options] {
        // Exactly one source is required. The STDIN positional must be the literal dash, so a
        // stray word such as a file name is refused rather than taken as the passage.
        int sources =
            (options->text ? 1 : 0) + (options->file ? 1 : 0) + (options->card ? 1 : 0) + (options->dash ? 1 : 0);
        if (sources != 1 || (options->dash && *options->dash != "-")) {
            throw CLI::ValidationError("explain", "give the passage one way: --text TEXT, --file PATH, --card ID or -");
        }
        if (options->save && !options->card) {
            throw CLI::ValidationError("explain", "--save keeps the explanation on a card: give it with --card ID");
        }
        if (options->force && !options->save) {
            throw CLI::ValidationError("explain", "--force lets --save replace your own note: give it with --save");
        }
        std::string text;
        std::optional<UUID> cardID;
        if (options->text) {
            text = *options->text;
        } else if (options->file) {
            auto content = BoundedInput::wholeFile(*options->file, maxPassageBytes);
            if (!content) {
                throw CommandError("There is no file at " + *options->file + ".");
            }
            // more means the file held bytes beyond 8,000 × 4 = 32,000. A passage of 8,000
            // four-byte characters fills the limit exactly and is accepted; anything longer is
            // refused here, before any request.
            if (content->more) {
                throw CommandError(*options->file + " is longer than a passage brell explains (8,000 characters); "
                                                    "give a shorter passage.");
            }
            text = std::move(content->bytes);
        } else if (options->card) {
            Card card = quoteCard(context, *options->card);
            // Refused before the provider is asked, so that no answer is paid for in vain.
            if (options->save && !options->force && hasOwnNote(card)) {
                throw CommandError(ownNoteRefusal(card.id));
            }
            text = *card.capture.text;
            cardID = card.id;
        } else {
            // Standard input is capped the same way, at 32,000 bytes.
            auto input = BoundedInput::fromStream(std::cin, maxPassageBytes);
            if (input.more) {
                throw CommandError("standard input holds more than a passage brell explains (8,000 characters); "
                                   "give a shorter passage.");
            }
            text = std::move(input.bytes);
        }
        // JSON carries only UTF-8; a stray byte becomes U+FFFD rather than failing the request.
        text = Text::sanitizeUTF8(text);

        // The command-line provider and model, when given, go to select beside the saved choice.
        // The model is made valid UTF-8 first, like the passage. The result also carries the API
        // key and the label used below.
        const ProviderInsightModel choice = AIChoice::select(
            AIChoice::saved(AppSettings::load(AppSettings::defaultPath())),
            options->provider ? AIProvider::fromRawValue(*options->provider) : std::nullopt,
            options->model ? std::optional<std::string>(Text::sanitizeUTF8(*options->model)) : std::nullopt);
        const AIProvider provider = choice.provider;

        // Created before the request, so Ctrl-C or the lending program cancels the token the
        // explainer receives.
        CancelScope scope(context);
        const CancelToken& cancel = scope.token();
        ExplainOutcome outcome;
        try {
            // Declared inside the try, so its destructor stops the dots and clears the line before
            // the catch reports an error or the answer is printed.
            WaitingDots waiting(context, "Asking " + choice.label());
            // Mock mode checks the input itself: blank text or more than 8,000 characters is
            // refused as bad input. With off selected, even mock mode takes the real path.
            if (mockMode() && provider != AIProvider::off) {
                if (Text::isBlank(text) || Text::characterCount(text) > 8000) {
                    throw ExplainError::badInput();
                }
                outcome = Explainer::mock(text, cancel);
            } else {
                outcome = Explainer::explain(text, provider, choice.apiKey, choice.model, HTTPClient::shared(), cancel);
            }
        } catch (const ExplainError& e) {
            throw CommandError(e.message());
        }
        // A save refused or failed once the answer came still shows the answer, then says so.
        std::optional<CommandError> notSaved;
        if (options->save) {
            try {
                saveAsNote(context, *cardID, outcome, options->force);
            } catch (const CommandError& e) {
                notSaved = e;
            }
        }
        if (options->json) {
            OrderedJson out = {{"explanation", outcome.explanation},
                               {"caveat", outcome.caveat ? OrderedJson(*outcome.caveat) : OrderedJson()},
                               {"providerLabel", outcome.providerLabel}};
            TextOutput::printJson(context.out, out, -1);
            if (notSaved) {
                throw *notSaved;
            }
            return;
        }
        context.out << printable(outcome.explanation) << "\n";
        if (outcome.caveat) {
            context.out << "Caveat: " << printable(*outcome.caveat) << "\n";
        }
        // An em dash before the provider label closes the plain-text answer.
        context.out << "\u2014 " << printable(outcome.providerLabel) << "\n";
        if (notSaved) {
            throw *notSaved;
        }
        // Reached only when the save succeeded, since a held error was thrown just above.
        if (options->save) {
            context.out << "Saved as the note of " << cardID->text() << ".\n";
        }
    });
}

} // namespace brell
