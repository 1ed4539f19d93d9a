/*
 * Builds an answer to a typed question from the user's memory and the quote cards on their board,
 * each sentence tied to a passage. run cleans the question, gathers quote cards through
 * savedQuotes and hands them with the memory's own candidates to candidates, which ranks and fits
 * them into a character budget. ask sends that list through a StructuredCall and parses both the
 * moments and the answer against the same list. In mock mode the call is answered by mockReply
 * instead of a provider. print, printMoments and toJson then turn the resulting Outcome into
 * terminal text or JSON.
 */
#include "brell/answer/CitedAnswer.h"

#include <ostream>

#include "BrellCore/ai/AICall.h"
#include "BrellCore/board/CardStore.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/recall/MomentFinder.h"
#include "BrellMemory/recall/QueryTerms.h"
#include "brell/app/AIChoice.h"
#include "brell/app/AppContext.h"
#include "brell/app/AppSettings.h"
#include "brell/app/CancelScope.h"
#include "brell/commands/Commands.h"
#include "brell/output/PassageJson.h"
#include "brell/output/TextOutput.h"
#include "platform/SystemClock.h"
#include "util/Text.h"

namespace brell::CitedAnswer {
namespace {

// The schema name the request is sent under.
const char* const schemaName = "brell_answer";

// Caps the words of each mock answer sentence; firstSentence keeps the first 30 and drops the
// rest.
constexpr std::size_t mockSentenceWords = 30;

// Strips at most one U+2026 ellipsis from each end, then trims, so "…the river bends…" becomes
// "the river bends".
std::string withoutEllipses(std::string text) {
    const std::string ellipsis = "\u2026";
    if (text.starts_with(ellipsis)) {
        text.erase(0, ellipsis.size());
    }
    if (text.ends_with(ellipsis)) {
        text.erase(text.size() - ellipsis.size());
    }
    return Text::trim(text);
}

// The first sentence of the passage's words at `ms`, at most 30 words.
std::string firstSentence(const ChunkRecord& chunk, std::optional<int64_t> ms, std::string_view question) {
    // The verbatim excerpt is asked for with a limit of 280 and lost its ellipses; when
    // Text::sentences finds no sentence, the whole quote is used.
    std::string quote = withoutEllipses(AnswerComposer::verbatim(chunk, ms, question, 280));
    auto sentences = Text::sentences(quote);
    std::string sentence = sentences.empty() ? quote : Text::trim(sentences.front());
    std::string out;
    std::size_t words = 0;
    // Splitting on single spaces yields empty pieces for runs of spaces; these are skipped so they
    // neither count as words nor add extra spaces.
    for (const std::string& word : Text::split(sentence, ' ')) {
        if (word.empty()) {
            continue;
        }
        // The word counter is checked before appending, so a 40-word sentence stops at the 31st
        // word and keeps exactly 30.
        if (++words > mockSentenceWords) {
            break;
        }
        out += out.empty() ? word : " " + word;
    }
    return out;
}

// Characters of passages one request may carry (see defaultBudget).
std::size_t budget(const ProviderInsightModel& model) {
    // An on-device model is held to its own input budget; every other provider gets the fixed
    // defaultBudget.
    return model.provider.isOnDevice() ? static_cast<std::size_t>(model.inputBudget()) : defaultBudget;
}

} // namespace

// Each saved quote becomes a ChunkRecord whose id is its index in `saved`; at most savedQuoteLimit
// keyword hits among them go first, the memory's candidates follow, and fit trims each to
// charsEach and the whole list to `budget`.
std::vector<ChunkRecord> candidates(MemoryStore& store, std::string_view question, const std::vector<SavedQuote>& saved,
                                    std::size_t budget) {
    std::vector<ChunkRecord> quotes;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const SavedQuote& quote = saved[i];
        quotes.push_back(ChunkRecord::saved(static_cast<int64_t>(i), quote.key, quote.title, quote.url, quote.text,
                                            quote.lane, quote.capturedAt));
    }
    std::vector<ChunkRecord> all = MomentFinder::keywordHits(question, quotes, savedQuoteLimit);
    auto memory = store.momentCandidates(question, candidateLimit, recentSources);
    all.insert(all.end(), memory.begin(), memory.end());
    return MomentFinder::fit(all, charsEach, budget);
}

Result ask(MemoryStore& store, std::string_view question, std::vector<ChunkRecord> candidates,
           const StructuredCall& call) {
    // Mock and real calls share this signature, so mock replies pass through the same parsers as a
    // provider's reply.
    Json reply = call(AnswerComposer::system, MomentFinder::input(question, candidates, charsEach),
                      AnswerComposer::schema(), schemaName);
    Result result;
    // Both parsers read `candidates` to resolve passage ids, so the list is moved into the result
    // only after they have run.
    result.moments = MomentFinder::parse(reply, candidates, store, std::string(question));
    result.answer = AnswerComposer::parse(reply, candidates, store);
    result.candidates = std::move(candidates);
    return result;
}

// Takes the first three keyword hits; every hit becomes a moment, and only the first two also
// become answer sentences.
Json mockReply(std::string_view question, const std::vector<ChunkRecord>& candidates) {
    auto terms = QueryTerms::terms(question);
    Json moments = Json::array();
    Json answer = Json::array();
    for (const ChunkRecord& chunk : MomentFinder::keywordHits(question, candidates, 3)) {
        std::optional<int64_t> ms = MomentFinder::cue(chunk, std::nullopt, question);
        // Seconds are set only for transcript passages with a cue; integer division rounds down,
        // so 95500 ms becomes 95.
        Json seconds = chunk.kind == "transcript" && ms ? Json(*ms / 1000) : Json(nullptr);
        std::string matched;
        for (const auto& term : QueryTerms::matched(terms.expanded, chunk.text + " " + chunk.sourceTitle)) {
            // Matched terms are listed in curly quotes separated by commas, such as “river”,
            // “bank”; with none, the reason falls back to a generic line.
            matched += (matched.empty() ? "\u201c" : ", \u201c") + term + "\u201d";
        }
        moments.push_back({{"passageId", MomentFinder::promptID(chunk)},
                           {"seconds", seconds},
                           {"why", matched.empty() ? "Shares words with the question." : "Mentions " + matched + "."}});
        if (answer.size() < 2) {
            answer.push_back({{"text", firstSentence(chunk, ms, question)},
                              {"passageId", MomentFinder::promptID(chunk)},
                              {"seconds", seconds}});
        }
    }
    return {{"moments", moments}, {"answer", answer}};
}

// Only quote captures outside the links lane are offered; a board that fails to read with Error
// yields an empty list instead of failing the question.
std::vector<SavedQuote> savedQuotes(AppContext& context) {
    std::vector<SavedQuote> quotes;
    std::vector<Card> cards;
    try {
        cards = CardStore::readCards(context.boardPath());
    } catch (const Error&) {
        return quotes; // the answer rests on memory alone
    }
    for (const Card& card : cards) {
        if (card.capture.kind == CaptureKind::quote && card.lane != Lane::links) {
            quotes.push_back({card.id.text(), card.capture.source.title, card.capture.source.url,
                              card.capture.trimmedText(), card.lane.rawValue(), card.capture.capturedAt});
        }
    }
    return quotes;
}

Outcome run(AppContext& context, std::string_view asked) {
    // Typed words are cleaned like stored text: a stray byte becomes U+FFFD instead of
    // failing the request that carries them.
    const std::string question = Text::sanitizeUTF8(asked);
    MemoryStore& store = context.memory();
    // Mock mode reads no settings, uses defaultBudget, checks no provider and opens no cancel
    // scope.
    if (AIChoice::mockMode()) {
        auto sent = candidates(store, question, savedQuotes(context), defaultBudget);
        Result result =
            ask(store, question, sent, [&](const std::string&, const Json&, const Json&, const std::string&) {
                return mockReply(question, sent);
            });
        return {std::move(result), std::string(mockLabel), true};
    }

    // Settings are loaded from the default path on every run, so a provider chosen with brell ai
    // use takes effect on the next question.
    const ProviderInsightModel model = AIChoice::select(AIChoice::saved(AppSettings::load(AppSettings::defaultPath())));
    if (model.provider == AIProvider::off) {
        throw CommandError("AI answers are turned off. Choose a provider with: brell ai use PROVIDER");
    }
    auto sent = candidates(store, question, savedQuotes(context), budget(model));
    // This notice goes out only when progress reaches a terminal, before any passage leaves,
    // naming whether the passages stay local or which provider receives them.
    if (context.progressIsTerminal()) {
        // --ai is the user's own request; they see where their passages go before they go.
        context.err << "Asking " << model.label() << " with " << sent.size()
                    << (sent.size() == 1 ? " passage" : " passages") << " of your memory: "
                    << (model.provider.isOnDevice() ? "they stay on this computer"
                                                    : "they are sent to " + std::string(model.provider.displayName()))
                    << ".\n"
                    << std::flush;
    }
    // Ctrl-C (or the page, in brell web) ends the call cleanly: a running claude is stopped.
    CancelScope scope(context);
    const CancelToken& cancel = scope.token();
    context.step("Asking " + model.label() + " with " + std::to_string(sent.size()) +
                 (sent.size() == 1 ? " passage" : " passages") + " of your memory");
    try {
        // A provider that needs an environment key but has none fails here, before a request is
        // built.
        if (model.provider.environmentKey() && model.apiKey.empty()) {
            throw ExplainError::noKey();
        }
        Result result =
            ask(store, question, std::move(sent),
                [&](const std::string& system, const Json& input, const Json& schema, const std::string& name) {
                    // The schema is wrapped as OrderedJson and the call carries the scope's token,
                    // so cancelling ends a running request.
                    return AICall::ask(model, system, input, OrderedJson(schema), name, cancel);
                });
        return {std::move(result), model.label(), false};
    } catch (const ExplainError& e) {
        // ExplainError and JSON library failures both surface as CommandError; the JSON case gets
        // a message about the user's words instead of library internals.
        throw CommandError(e.message());
    } catch (const Json::exception&) {
        // The library's own text names its internals, not what the user can do.
        throw CommandError("BRELL couldn't build the request to your AI provider. Try other words.");
    }
}

namespace {

std::string exposureText(const Moment& moment) {
    // Returns an empty string without an exposure; the callers print it only after checking that
    // one is present.
    return moment.exposure ? display(*moment.exposure, moment.chunk.sourceKind) : "";
}

void printHeader(std::ostream& out, const std::string& title, const Outcome& outcome) {
    // The header reads like "Answer (AI · label)"; mock outcomes add a line saying no model was
    // used.
    out << title << " (AI \u00B7 " << outcome.label << ")\n";
    if (outcome.mock) {
        out << "This is a mock reply: BRELL_MOCK_AI is set, so BRELL built it from the passages without a model.\n";
    }
}

// Moments are numbered from 1; the reason, exposure and link lines appear only when present.
void printMomentList(std::ostream& out, const std::vector<Moment>& moments, Date now) {
    int n = 0;
    for (const Moment& moment : moments) {
        out << ++n << ". " << TextOutput::oneLine(moment.chunk.sourceTitle) << " ("
            << TextOutput::oneLine(moment.whereLabel(now)) << ")\n";
        if (!moment.why.empty()) {
            out << "   " << TextOutput::oneLine(moment.why) << "\n";
        }
        if (moment.exposure) {
            out << "   " << exposureText(moment) << "\n";
        }
        if (!moment.openURL.empty()) {
            out << "   " << moment.openURL << "\n";
        }
    }
}

// A moment is the passage record with the model's reason; its excerpt is the passage
// around the moment, as many characters as a moment request sends.
Json momentJson(const Moment& moment, Date now) {
    // The excerpt is the passage around the moment's time, cut to charsEach like the passages sent
    // in a request.
    Json record = PassageJson::of(moment.chunk, moment.ms, moment.whereLabel(now),
                                  moment.chunk.passage(moment.ms, charsEach), moment.openURL);
    record["why"] = moment.why;
    PassageJson::addExposure(record, moment.exposure, moment.chunk.sourceKind);
    return record;
}

} // namespace

std::string droppedLine(int dropped) {
    // Picks singular or plural wording: 1 gives "1 sentence was left out…", 3 gives "3 sentences
    // were left out…".
    return dropped == 1
               ? "1 sentence was left out because the passages didn't support it."
               : std::to_string(dropped) + " sentences were left out because the passages didn't support them.";
}

void print(std::ostream& out, const Outcome& outcome) {
    const Result& result = outcome.result;
    Date now = systemNow();
    printHeader(out, "Answer", outcome);
    // An empty answer still falls through to print any moments and the dropped count below.
    if (result.answer.sentences.empty()) {
        out << "The passages don't support an answer.\n";
    }
    int n = 0;
    for (const AnswerSentence& sentence : result.answer.sentences) {
        const Moment& moment = sentence.moment;
        out << ++n << ". " << TextOutput::oneLine(sentence.text) << "\n"
            << "   \u201c" << TextOutput::oneLine(sentence.quote) << "\u201d\n"
            << "   " << TextOutput::oneLine(moment.chunk.sourceTitle) << " \u00B7 "
            << TextOutput::oneLine(moment.whereLabel(now));
        if (moment.exposure) {
            out << " \u00B7 " << exposureText(moment);
        }
        out << "\n";
        if (!moment.openURL.empty()) {
            out << "   " << moment.openURL << "\n";
        }
    }
    if (!result.moments.empty()) {
        out << "Moments\n";
        printMomentList(out, result.moments, now);
    }
    if (result.answer.dropped > 0) {
        out << droppedLine(result.answer.dropped) << "\n";
    }
}

void printMoments(std::ostream& out, const Outcome& outcome) {
    printHeader(out, "Moments", outcome);
    if (outcome.result.moments.empty()) {
        out << "No passage matches what you remember.\n";
        return;
    }
    printMomentList(out, outcome.result.moments, systemNow());
}

Json toJson(const Outcome& outcome) {
    Date now = systemNow();
    Json answer = Json::array();
    for (const AnswerSentence& sentence : outcome.result.answer.sentences) {
        Json moment = momentJson(sentence.moment, now);
        // Answer entries drop the reason field; each carries its own text and quote next to the
        // moment record.
        moment.erase("why");
        answer.push_back(
            {{"id", sentence.id()}, {"text", sentence.text}, {"quote", sentence.quote}, {"moment", moment}});
    }
    Json moments = Json::array();
    for (const Moment& moment : outcome.result.moments) {
        moments.push_back(momentJson(moment, now));
    }
    // The dropped count is copied as it stands, so a JSON reader sees 0 where the text output
    // prints no line.
    return {{"label", outcome.label},
            {"mock", outcome.mock},
            {"answer", answer},
            {"moments", moments},
            {"dropped", outcome.result.answer.dropped}};
}

} // namespace brell::CitedAnswer
