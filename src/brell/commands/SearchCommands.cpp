// brell search …, brell ask …: word search over the memory and the simplest answer to a
// question, as a person reads them or as JSON.
#include <CLI/CLI.hpp>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/recall/QueryTerms.h"
#include "BrellMemory/recall/SearchQuery.h"
#include "brell/answer/CitedAnswer.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/PassageJson.h"
#include "brell/output/TextOutput.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

const std::vector<std::string> chunkKinds = {"metadata", "transcript", "comment", "article", "note"};

// The most hits one search may ask for.
constexpr int64_t maxSearchHits = 10000;

void printAnswer(AppContext& context, const Json& json) {
    TextOutput::printJson(context.out, json);
}

// Refuses a query that leaves no terms, naming why, before anything is searched.
void requireTerms(const std::string& query) {
    if (!SearchQuery::parse(query).searchable()) {
        throw CommandError("\u201c" + query +
                           "\u201d has nothing to search for: use at least one word of two or more letters "
                           "that is not a common word like \u201cthe\u201d or \u201chow\u201d.");
    }
}

struct SearchOptions {
    std::vector<std::string> words;
    std::optional<int64_t> limit;
    std::vector<std::string> kinds;
    bool json = false;
};

void runSearch(AppContext& context, const SearchOptions& options) {
    std::string query = Text::join(options.words, " ");
    requireTerms(query);
    std::optional<std::vector<std::string>> kinds;
    if (!options.kinds.empty()) {
        kinds = options.kinds;
    }
    MemoryStore& store = context.memory();
    std::vector<SearchHit> hits = store.searchChunks(query, options.limit, kinds);
    if (hits.empty()) {
        // As grep does: nothing found is exit status 1, with the words the memory holds
        // that come nearest to those that matched nothing.
        auto suggestions = store.didYouMean(query);
        std::string sentence = "nothing in your memory matches \u201c" + query + "\u201d";
        if (!suggestions.empty()) {
            std::vector<std::string> words;
            for (const auto& s : suggestions) {
                for (const auto& word : s.suggestions) {
                    words.push_back("\u201c" + word + "\u201d");
                }
            }
            sentence += "; did you mean " + Text::join(words, " or ") + "?";
        } else {
            sentence += "; try fewer or other words.";
        }
        if (options.json) {
            Json meant = Json::array();
            for (const auto& s : suggestions) {
                meant.push_back({{"word", s.word}, {"suggestions", s.suggestions}});
            }
            printAnswer(context, Json{{"hits", Json::array()}, {"didYouMean", meant}, {"message", sentence}});
        }
        throw CommandError(sentence);
    }
    if (options.json) {
        Json all = Json::array();
        for (const auto& hit : hits) {
            all.push_back(PassageJson::of(hit));
        }
        printAnswer(context, all);
        return;
    }
    int n = 0;
    for (const auto& hit : hits) {
        context.out << ++n << ". " << TextOutput::oneLine(hit.chunk.sourceTitle) << " (" << PassageJson::place(hit)
                    << ")\n"
                    << "   ";
        context.writeMatches(TextOutput::oneLine(hit.excerpt), hit.matched);
        context.out << "\n"
                    << "   " << MemoryStore::openURL(hit) << "\n";
    }
}

// Each source offered is the passage record of its best hit, with the link the answer
// builds, why it matched and how the user met it.
Json askJson(const AskResult& result) {
    Json matches = Json::array();
    for (const auto& match : result.matches) {
        Json record = PassageJson::of(match.hit);
        record["openURL"] = match.openURL;
        record["reason"] = match.reason;
        PassageJson::addExposure(record, match.exposure, match.hit.chunk.sourceKind);
        matches.push_back(record);
    }
    return {{"strength", rawValue(result.strength)}, {"headline", result.headline()}, {"matches", matches}};
}

// The model's answer after the search's own: a failed model still leaves the sources shown.
void runAsk(AppContext& context, const std::vector<std::string>& words, bool json, bool ai) {
    std::string question = Text::join(words, " ");
    AskResult result = context.memory().ask(question);
    if (json && !ai) {
        printAnswer(context, askJson(result));
        return;
    }
    if (json) {
        Json all = askJson(result);
        try {
            all["ai"] = CitedAnswer::toJson(CitedAnswer::run(context, question));
        } catch (const Error& e) {
            all["ai"] = {{"error", e.what()}};
            printAnswer(context, all);
            throw CommandError(e.what());
        }
        printAnswer(context, all);
        return;
    }
    if (!result.headline().empty()) {
        context.out << result.headline() << "\n";
    }
    int n = 0;
    for (const auto& match : result.matches) {
        const ChunkRecord& chunk = match.hit.chunk;
        context.out << ++n << ". " << TextOutput::oneLine(chunk.sourceTitle) << "\n"
                    << "   " << match.reason << "\n";
        if (match.exposure) {
            context.out << "   " << display(*match.exposure, chunk.sourceKind) << "\n";
        }
        context.out << "   " << match.openURL << "\n";
    }
    if (ai) {
        context.out.flush();
        // A failing model ends the command with its sentence, after what was printed above.
        CitedAnswer::Outcome outcome = CitedAnswer::run(context, question);
        context.out << "\n";
        CitedAnswer::print(context.out, outcome);
    }
}

} // namespace

void registerSearchCommands(CLI::App& app, AppContext& context) {
    auto searchOptions = std::make_shared<SearchOptions>();
    auto* search = app.add_subcommand("search", "Search the memory for words");
    search
        ->add_option("WORDS", searchOptions->words,
                     "The words to look for; \"a phrase\" in double quotes, word* for words so begun, -word to "
                     "leave out")
        ->required();
    search->add_option("--limit", searchOptions->limit, "Most hits to show (default 30)")
        ->check(CLI::Range(int64_t{1}, maxSearchHits));
    search->add_option("--kind", searchOptions->kinds, "Only chunks of this kind (may be repeated)")
        ->check(CLI::IsMember(chunkKinds))
        ->allow_extra_args(false);
    search->add_flag("--json", searchOptions->json,
                     "Print the hits as JSON: an array, or when nothing matches an object with the words the memory "
                     "holds nearest to yours (didYouMean), and exit status 1");
    search->callback([&context, searchOptions] { runSearch(context, *searchOptions); });

    struct AskOptions {
        std::vector<std::string> words;
        bool json = false;
        bool ai = false;
    };
    auto askOptions = std::make_shared<AskOptions>();
    auto* ask = app.add_subcommand("ask", "Find up to three sources that answer a question");
    ask->add_option("QUESTION", askOptions->words, "The question, in your own words")->required();
    ask->add_flag("--json", askOptions->json, "Print the answer as JSON");
    ask->add_flag("--ai", askOptions->ai,
                  "Also have your AI provider answer in a few sentences, each checked against a passage it cites");
    ask->callback([&context, askOptions] { runAsk(context, askOptions->words, askOptions->json, askOptions->ai); });
}

} // namespace brell
