// brell insights …: suggestions for a brell's task: preparing them with the chosen AI
// provider (or from memory alone), the next one to act on, the list, the user's answer,
// and the switches that govern them.
#include <CLI/CLI.hpp>

#include "BrellCore/ai/AIProvider.h"
#include "BrellCore/ai/Explainer.h"
#include "BrellCore/ai/ProviderInsightModel.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/insights/InsightEngine.h"
#include "BrellMemory/insights/TemplateCandidate.h"
#include "brell/app/AIChoice.h"
#include "brell/app/AppContext.h"
#include "brell/app/AppSettings.h"
#include "brell/commands/Commands.h"
#include "brell/output/ShownDate.h"
#include "brell/output/TextOutput.h"
#include "util/ISODate.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

// Feedback reasons as the user types them, shown in each card's answer line and as the REASON
// option's description.
const std::string reasonsList = "useful, saved, known, not_relevant, wrong_project, dismissed or mute_source";

// Test mode's model: proposes comparing two passages of different sources from what
// it is given, and finds every claim supported. No network, no model.
class MockInsightModel : public InsightModel {
public:
    std::string label() const override { return "Mock \u00b7 test mode"; }
    double timeout() const override { return 1; }

    // Picks the first evidence item that is not a comment, then the first later item whose source
    // differs from it. For example, evidence [comment A, transcript B, transcript B, page C] gives
    // first = transcript B and second = page C. A comment can be the second item, but never the
    // first.
    std::optional<Json> propose(const Json& input, const CancelToken&) const override {
        const Json& task = JsonText::member(input, "task");
        const Json& evidence = JsonText::member(input, "evidence");
        // Evidence that is not an array means there is nothing to pair, so the answer is a null
        // candidate rather than no answer.
        if (!evidence.is_array()) {
            return Json{{"candidate", nullptr}};
        }
        const Json* first = nullptr;
        const Json* second = nullptr;
        for (const Json& e : evidence) {
            if (!first) {
                if (JsonText::member(e, "type") != "comment") {
                    first = &e;
                }
            } else if (JsonText::member(e, "source") != JsonText::member(*first, "source")) {
                second = &e;
                break;
            }
        }
        // Fewer than two usable passages from different sources also gives a null candidate.
        if (!first || !second) {
            return Json{{"candidate", nullptr}};
        }
        // Missing or non-string members become empty text, so the clipped sentences below are
        // still built.
        auto text = [](const Json& e, const char* key) {
            return JsonText::string(JsonText::member(e, key)).value_or("");
        };
        // Each claim is the passage's excerpt, clipped to 150 characters.
        auto claim = [&](const Json& e) { return TemplateCandidate::clip(text(e, "excerpt"), 150); };
        std::string title = text(task, "title");
        // The candidate carries the task's projectId and taskId straight through from the input.
        // Every text field is clipped to its own length, and the nested title clip keeps the
        // whyNow sentence inside its 160 limit.
        Json candidate = {
            {"relationship", "missed_detail"},
            {"projectId", JsonText::member(task, "projectId")},
            {"taskId", JsonText::member(task, "taskId")},
            {"title", TemplateCandidate::clip("Compare what two sources say about your task", 80)},
            {"whyNow", TemplateCandidate::clip("Test mode: two passages in your memory bear on \u201c" +
                                                   TemplateCandidate::clip(title, 60) + "\u201d.",
                                               160)},
            {"nextStep", TemplateCandidate::clip("Open " + text(*first, "where") + " in \u201c" +
                                                     TemplateCandidate::clip(text(*first, "source"), 50) +
                                                     "\u201d and check it against \u201c" +
                                                     TemplateCandidate::clip(text(*second, "source"), 50) +
                                                     "\u201d before you change anything.",
                                                 230)},
            {"expectedOutcome", "You see whether the two sources agree."},
            {"uncertainty", nullptr},
            {"evidence", Json::array({{{"chunkId", JsonText::member(*first, "chunkId")},
                                       {"role", "missed_detail"},
                                       {"claim", claim(*first)}},
                                      {{"chunkId", JsonText::member(*second, "chunkId")},
                                       {"role", "corroboration"},
                                       {"claim", claim(*second)}}})},
            {"dedupeKey", "mock"}};
        return Json{{"candidate", candidate}};
    }

    // Gives a supported verdict for each claim index, in order. Claims that are not an array give
    // an empty list. It always reports that the action follows.
    Json verify(const Json& input, const CancelToken&) const override {
        Json claims = Json::array();
        const Json& given = JsonText::member(input, "claims");
        for (std::size_t i = 0; given.is_array() && i < given.size(); ++i) {
            claims.push_back({{"index", i}, {"verdict", "supported"}});
        }
        return {{"claims", claims}, {"differences", nullptr}, {"actionFollows", true}};
    }
};

// The model the user's choice gives, or none for off.
std::shared_ptr<const InsightModel> chosenModel(const ProviderInsightModel& choice) {
    // Off is checked before test mode, so test mode with no provider chosen still gives no model.
    if (choice.provider == AIProvider::off) {
        return nullptr;
    }
    if (AIChoice::mockMode()) {
        return std::make_shared<MockInsightModel>();
    }
    return std::make_shared<ProviderInsightModel>(choice);
}

// Why memory text may not go to the provider now, or nothing when it may.
std::optional<std::string> providerRefusal(MemoryStore& store, const ProviderInsightModel& choice) {
    if (choice.provider == AIProvider::off) {
        return "no AI provider is chosen; choose one with: brell ai use PROVIDER";
    }
    MemoryState s = store.state();
    if (!s.providerConsent) {
        return "you have not allowed sending passages of your memory to " + std::string(choice.provider.displayName()) +
               "; allow it with: brell insights allow-ai on";
    }
    if (!s.proactive) {
        return "proactive suggestions are off; turn them on with: brell insights proactive on";
    }
    return std::nullopt;
}

// A suggestion made without AI for the brell's task as it is now, still open.
bool heldTemplate(MemoryStore& store, int64_t projectID) {
    // With no current task, no insight can match, so the answer is false. A match needs the
    // current task's id and revision, template origin, and a new or shown status.
    auto task = store.currentTask(projectID);
    for (const auto& i : store.insights(projectID, {InsightStatus::new_, InsightStatus::shown})) {
        if (task && i.taskID == task->id && i.taskRevision == task->revision && i.origin == "template") {
            return true;
        }
    }
    return false;
}

void prepare(AppContext& context, const std::string& brell, bool force) {
    Project p = findBrell(context, brell);
    MemoryStore& store = context.memory();
    const ProviderInsightModel choice =
        AIChoice::select(AIChoice::saved(AppSettings::load(AppSettings::defaultPath())));
    // Computed once, before preparing, so the messages below can say why AI was not asked.
    std::optional<std::string> refusal = providerRefusal(store, choice);
    std::shared_ptr<const InsightModel> model = chosenModel(choice);
    // The engine gets a predicate rather than a fixed answer. It re-runs the same checks each time
    // it is called and allows the provider only when there is no refusal.
    InsightEngine engine(store, model, [&store, &choice] { return !providerRefusal(store, choice); });
    // Without a model, the label still names the chosen provider and model, so the local-only
    // messages can say which AI was not asked.
    std::string label = model ? model->label() : Explainer::label(choice.provider, choice.model);
    std::string id = std::to_string(p.id);
    auto outcome = engine.prepare(p.id, force);
    std::ostream& out = context.out;
    switch (outcome.kind) {
    case InsightEngine::Prepared::Kind::generated:
        out << "Asked " << label << " about the task of brell " << id << ": "
            << (outcome.count == 0 ? "nothing new to suggest"
                                   : Text::counted(outcome.count, "suggestion", "suggestions") + " prepared")
            << ".\n";
        break;
    case InsightEngine::Prepared::Kind::localOnly: {
        std::string why;
        // The budget sentence shows the configured daily count, read from the store's config.
        if (outcome.reason == "budget_exhausted") {
            why = "today's " + std::to_string(store.config.modelDailyBudget) +
                  " AI requests for suggestions are used up; the AI is asked again tomorrow";
        } else if (outcome.reason == "provider_unavailable" && outcome.retryAfter) {
            out << label << " failed on the passages for this task less than an hour ago, so it was not asked "
                << "again; BRELL asks it after " << ShownDate::format(*outcome.retryAfter)
                << ", or at once with: brell insights prepare " << id << " --force\n";
            break;
        } else if (outcome.reason == "provider_unavailable") {
            why = label + " failed or did not answer in time";
        } else {
            why = refusal.value_or("no AI provider may be asked");
        }
        // The held-template check decides between a kept local suggestion and the message that
        // none could be made.
        if (heldTemplate(store, p.id)) {
            out << "Prepared a suggestion from your memory alone, without AI: " << why << ".\n"
                << "It is kept for you to look at, never pushed: brell insights next " << id << "\n";
        } else {
            out << "Without AI (" << why << "), no suggestion could be made: your memory holds no passage on this "
                << "task that you have not already watched or read, beside another source to compare it with.\n";
        }
        // Reached only for provider_unavailable without a retry time, because the case with a
        // retry time left the switch earlier.
        if (outcome.reason == "provider_unavailable") {
            out << "BRELL asks " << label << " about these passages again in an hour, or at once with: brell "
                << "insights prepare " << id << " --force\n";
        }
        break;
    }
    case InsightEngine::Prepared::Kind::cached:
        out << "Nothing changed in the passages for this task since the last preparation; "
            << "prepare anew with: brell insights prepare " << id << " --force\n";
        // Even when the cached result is reused, the user is told if AI would currently be
        // refused.
        if (refusal) {
            out << "AI is not asked: " << *refusal << ".\n";
        }
        break;
    // Ends the command with an error instead of output, pointing to brell task set.
    case InsightEngine::Prepared::Kind::noContext:
        throw CommandError("brell " + id +
                           " has no task in progress (or its task changed meanwhile); set one with: "
                           "brell task set " +
                           id + " TITLE");
    case InsightEngine::Prepared::Kind::noEvidence:
        out << "Your memory holds no passages about the task of brell " << id
            << " yet; watch or read something about it, or add key words with: brell brells rename " << id
            << " NAME --keywords WORDS\n";
        break;
    }
}

// The context a command-line run shows: the brell's task as it is now, so asking again
// shows the same suggestion until the task changes.
int64_t contextRevision(const ProjectTask& task) {
    // Folds the task id and its revision into one number. For example, task 7 at revision 3 gives
    // 7000003, so the same task state always asks for the same context.
    return task.id * 1'000'000 + task.revision;
}

std::string exposureWords(const InsightEvidence& e) {
    // Empty when the evidence has no exposure. The callers then leave out the dash and the words.
    return e.exposure ? display(*e.exposure, e.chunk.sourceKind) : "";
}

void printCard(AppContext& context, const Project& p, const Insight& i, const std::string& note) {
    std::ostream& out = context.out;
    // The note, for example a held-back reason, is appended in parentheses only when it is not
    // empty.
    out << "Suggestion " << i.id << " for brell " << p.id << " \u201c" << TextOutput::oneLine(p.name) << "\u201d"
        << (note.empty() ? "" : " (" + note + ")") << "\n";
    out << TextOutput::oneLine(i.title) << "\n";
    out << "Why now: " << TextOutput::oneLine(i.whyNow) << "\n";
    out << "Next step: " << TextOutput::oneLine(i.nextStep) << "\n";
    if (i.expectedOutcome) {
        out << "Expected: " << TextOutput::oneLine(*i.expectedOutcome) << "\n";
    }
    if (i.uncertainty) {
        out << "Uncertain: " << TextOutput::oneLine(*i.uncertainty) << "\n";
    }
    out << "Evidence:\n";
    for (std::size_t k = 0; k < i.evidence.size(); ++k) {
        const InsightEvidence& e = i.evidence[k];
        std::string exposure = exposureWords(e);
        out << "  " << k + 1 << ". " << TextOutput::oneLine(e.label) << (exposure.empty() ? "" : " \u2014 " + exposure)
            << "\n";
        // A claim line is printed only when the claim exists and has text.
        if (e.claim && !e.claim->empty()) {
            out << "     \u201c" << TextOutput::oneLine(*e.claim) << "\u201d\n";
        }
        out << "     " << TextOutput::oneLine(e.openURL) << "\n";
    }
    // The evidence header is always printed, so an empty list gets an explicit line instead of
    // nothing.
    if (i.evidence.empty()) {
        out << "  (the passages it cited are no longer in memory)\n";
    }
    // Model-written suggestions name their model, or "an AI model" when none is recorded.
    // Everything else counts as made without AI.
    out << (i.origin == "model" ? "Written by " + TextOutput::oneLine(i.model.value_or("an AI model"))
                                : std::string("Made from your memory without AI"))
        << (i.isFromFixture() ? "; the passages are demonstration data" : "") << ".\n";
    out << "Answer with: brell insights feedback " << i.id << " REASON (" << reasonsList << ")\n";
}

// What `insights next` found: a suggestion to show (with a note when it is held back),
// or the sentence saying why there is none.
struct NextAnswer {
    // Set when there is something to show, either a delivered card or a held-back one.
    std::optional<Insight> insight;
    // Empty for a delivered card. When set, it marks the suggestion as held back, and the JSON
    // output reports heldBack from it.
    std::string note;
    std::string reason;   // the store's reason when there is no suggestion
    std::string sentence; // when there is no suggestion
};

NextAnswer findNext(AppContext& context, const Project& p, std::optional<int64_t> context_) {
    MemoryStore& store = context.memory();
    std::string id = std::to_string(p.id);
    // An explicit --context wins. Otherwise the current task's folded revision is used, and 0 when
    // the brell has no task.
    int64_t revision = context_.value_or(p.task ? contextRevision(*p.task) : 0);
    auto result = store.deliver(p.id, revision);
    if (result.kind == MemoryStore::DeliveryResult::Kind::card) {
        // A delivered card has no note, reason or sentence.
        return {*result.insight, "", "", ""};
    }
    const std::string& reason = result.reason;
    auto says = [&reason](std::string sentence) { return NextAnswer{std::nullopt, "", reason, std::move(sentence)}; };
    // The state is read again here only to tell whether memory as a whole is off or just proactive
    // suggestions.
    if (reason == "off") {
        MemoryState s = store.state();
        return says(s.enabled ? "Proactive suggestions are off; turn them on with: brell insights proactive on"
                              : "Memory is off, so no suggestions are shown; switch it on with: brell memory on");
    }
    if (reason == "snoozed") {
        MemoryState s = store.state();
        // An unset snooze end is formatted as 0.
        return says("Suggestions are snoozed until " + ShownDate::format(s.snoozeUntil.value_or(0)) +
                    "; resume them with: brell insights snooze off");
    }
    if (reason == "no_context") {
        if (p.archived) {
            return says("Brell " + id + " is archived; bring it back with: brell brells unarchive " + id);
        }
        if (p.muted) {
            return says("Brell " + id + " is muted; unmute it with: brell brells unmute " + id);
        }
        return says("Brell " + id + " has no task in progress; set one with: brell task set " + id + " TITLE");
    }
    // The cooldown is divided by 60 and truncated for the sentence. For example, 5400 is shown as
    // 90 minutes.
    if (reason == "cooldown") {
        return says("A suggestion for brell " + id + " was shown less than " +
                    std::to_string(static_cast<int64_t>(store.config.projectCooldown / 60)) +
                    " minutes ago; ask again later.");
    }
    // Nothing may be pushed; the user asked, so a suggestion held back is shown as such.
    for (const auto& held : store.insights(p.id, {InsightStatus::new_})) {
        if (p.task && held.taskID == p.task->id && held.taskRevision == p.task->revision && !held.eligible) {
            return {held,
                    "held back: " + (held.origin == "template" ? std::string("made without AI")
                                                               : held.holdReason.value_or("low_value")),
                    reason, ""};
        }
    }
    // A stale reason gets its own first clause. Every remaining case shares the hint to prepare
    // suggestions first.
    return says((reason == "stale"
                     ? "The suggestions prepared for brell " + id + " no longer hold: the passages they cite changed"
                     : "There is no suggestion for the task of brell " + id + " yet") +
                "; suggestions are prepared first, with: brell insights prepare " + id);
}

// Declared ahead of next, which uses it before its definition below.
Json insightJson(const Insight& i);

void next(AppContext& context, const std::string& brell, std::optional<int64_t> context_, bool json) {
    Project p = findBrell(context, brell);
    NextAnswer answer = findNext(context, p, context_);
    if (json) {
        // Both forms appear in the JSON: the reason and message are null when a suggestion is
        // present, and the suggestion is null when it is absent.
        TextOutput::printJson(context.out,
                              Json{{"brell", p.id},
                                   {"suggestion", answer.insight ? insightJson(*answer.insight) : Json(nullptr)},
                                   {"heldBack", !answer.note.empty()},
                                   {"note", answer.note.empty() ? Json(nullptr) : Json(answer.note)},
                                   {"reason", answer.insight ? Json(nullptr) : Json(answer.reason)},
                                   {"message", answer.insight ? Json(nullptr) : Json(answer.sentence)}});
        return;
    }
    if (answer.insight) {
        printCard(context, p, *answer.insight, answer.note);
        return;
    }
    context.out << answer.sentence << "\n";
}

// Optional fields become JSON null instead of being left out, so every object has the same keys.
// The exposure appears both as its raw value and as the words the text output uses.
Json insightJson(const Insight& i) {
    Json evidence = Json::array();
    for (const auto& e : i.evidence) {
        evidence.push_back({{"chunkID", e.chunk.id},
                            {"sourceID", e.chunk.sourceID},
                            {"label", e.label},
                            {"role", e.role},
                            {"claim", e.claim ? Json(*e.claim) : Json(nullptr)},
                            {"verdict", e.verdict ? Json(*e.verdict) : Json(nullptr)},
                            {"exposure", e.exposure ? Json(rawValue(*e.exposure)) : Json(nullptr)},
                            {"exposureLabel", e.exposure ? Json(exposureWords(e)) : Json(nullptr)},
                            {"cueMs", e.cueMs ? Json(*e.cueMs) : Json(nullptr)},
                            {"openURL", e.openURL}});
    }
    // Turns an optional string into its text or JSON null.
    auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    return {{"id", i.id},
            {"brell", i.projectID},
            {"taskID", i.taskID},
            {"taskRevision", i.taskRevision},
            {"status", rawValue(i.status)},
            {"relationship", i.relationship},
            {"title", i.title},
            {"whyNow", i.whyNow},
            {"nextStep", i.nextStep},
            {"expectedOutcome", opt(i.expectedOutcome)},
            {"uncertainty", opt(i.uncertainty)},
            {"origin", i.origin},
            {"model", opt(i.model)},
            {"score", i.score},
            {"eligible", i.eligible},
            {"holdReason", opt(i.holdReason)},
            {"createdAt", ISODate::format(i.createdAt)},
            {"lastShown", i.lastShown ? Json(ISODate::format(*i.lastShown)) : Json(nullptr)},
            {"fromFixture", i.isFromFixture()},
            {"evidence", evidence}};
}

void list(AppContext& context, const std::string& brell, const std::vector<std::string>& statusNames, bool json) {
    Project p = findBrell(context, brell);
    std::vector<InsightStatus> statuses;
    // With no --status, the default is the open and kept statuses: new, shown, saved and useful.
    if (statusNames.empty()) {
        statuses = {InsightStatus::new_, InsightStatus::shown, InsightStatus::saved, InsightStatus::useful};
    }
    for (const auto& name : statusNames) {
        // "all" replaces whatever was collected and stops the loop. So both "--status new --status
        // all" and "--status all --status new" list every status.
        if (name == "all") {
            statuses.assign(allInsightStatuses.begin(), allInsightStatuses.end());
            break;
        }
        // The --status check allows only "all" and the raw status names, so every name reaching
        // here has a known status.
        statuses.push_back(*insightStatusFromRaw(name));
    }
    auto found = context.memory().insights(p.id, statuses);
    if (json) {
        Json all = Json::array();
        for (const auto& i : found) {
            all.push_back(insightJson(i));
        }
        TextOutput::printJson(context.out, all);
        return;
    }
    // The empty message says which filter was used: the default statuses or the ones given.
    if (found.empty()) {
        context.out << "No suggestions for brell " << p.id << " with "
                    << (statusNames.empty() ? "an open or kept status" : "that status")
                    << "; prepare some with: brell insights prepare " << p.id << "\n";
        return;
    }
    for (const auto& i : found) {
        std::string status = rawValue(i.status);
        // Held-back new suggestions show their hold reason, and withdrawn ones show why they were
        // withdrawn, with stale when no reason is recorded.
        if (i.status == InsightStatus::new_ && !i.eligible) {
            status += ", held: " + i.holdReason.value_or("low_value");
        } else if (i.status == InsightStatus::withdrawn) {
            status += ": " + i.holdReason.value_or("stale");
        }
        char score[16];
        // The score is formatted to three significant digits. For example, 0.12345 prints as
        // 0.123.
        std::snprintf(score, sizeof score, "%.3g", i.score);
        context.out << "#" << i.id << "  [" << status << "] " << TextOutput::oneLine(i.title) << "  (score " << score
                    << (i.origin == "template" ? ", made without AI" : "") << ")\n";
        context.out << "    Next step: " << TextOutput::oneLine(i.nextStep) << "\n";
        for (const auto& e : i.evidence) {
            std::string exposure = exposureWords(e);
            context.out << "    - " << TextOutput::oneLine(e.label) << (exposure.empty() ? "" : " \u2014 " + exposure)
                        << "\n";
        }
    }
}

std::string statusWords(FeedbackReason reason) {
    switch (reason) {
    case FeedbackReason::useful:
        return "marked useful";
    case FeedbackReason::saved:
        return "saved";
    case FeedbackReason::notRelevant:
        return "marked not relevant";
    case FeedbackReason::known:
        return "marked as something you knew";
    case FeedbackReason::wrongProject:
        return "marked as meant for another brell";
    // Muting a source also reports the suggestion as dismissed. The source itself is described on
    // a separate line by feedback.
    case FeedbackReason::dismissed:
    case FeedbackReason::muteSource:
        return "dismissed";
    }
    // Reached only for a value outside the listed cases.
    return "dismissed";
}

void feedback(AppContext& context, int64_t id, const std::string& reasonName, std::optional<int64_t> source) {
    MemoryStore& store = context.memory();
    // The REASON option is checked against reasonNames(), so the name always maps to a reason.
    FeedbackReason reason = *feedbackReasonFromRaw(reasonName);
    // The suggestion is fetched before feedback is recorded, because its earlier status decides
    // which sentence is printed.
    auto before = store.insight(id);
    if (!before) {
        throw CommandError("there is no suggestion " + std::to_string(id) +
                           "; list them with: brell insights list BRELL");
    }
    // Muting needs a source that exists. Both checks run before anything is written.
    if (reason == FeedbackReason::muteSource) {
        if (!source) {
            throw CommandError("name the source to mute with --source ID (the sources are listed by: brell sources)");
        }
        if (!store.source(*source)) {
            throw CommandError("there is no source " + std::to_string(*source) + "; list them with: brell sources");
        }
    }
    // The source id is passed on only for mute_source and ignored for every other reason.
    store.feedback(id, reason, reason == FeedbackReason::muteSource ? source : std::nullopt);
    std::ostream& out = context.out;
    if (before->status == InsightStatus::withdrawn) {
        out << "Noted. Suggestion " << id << " was withdrawn and stays so; its step will not be proposed again.\n";
    } else {
        out << "Suggestion " << id << " is " << statusWords(reason) << ".";
        // The promise that the step will not be proposed again is left out when the suggestion was
        // meant for another brell.
        if (reason != FeedbackReason::wrongProject) {
            out << " Its step will not be proposed again for this brell.";
        }
        out << "\n";
    }
    if (reason == FeedbackReason::muteSource) {
        out << "Source " << *source << " is muted; suggestions citing it were withdrawn.\n";
    }
}

void restore(AppContext& context, int64_t id) {
    MemoryStore& store = context.memory();
    auto insight = store.insight(id);
    if (!insight) {
        throw CommandError("there is no suggestion " + std::to_string(id) +
                           "; list them with: brell insights list BRELL");
    }
    // A false result means the suggestion's status cannot be restored. The error names the status
    // it has now.
    if (!store.restoreInsight(id)) {
        throw CommandError("suggestion " + std::to_string(id) + " is " + rawValue(insight->status) +
                           "; only dismissed, known, not relevant or wrong-brell suggestions can be restored");
    }
    context.out << "Suggestion " << id << " is back among the ones shown.\n";
}

// One instance is shared by every insights subcommand, so fields such as brell, id and onOff are
// reused by whichever subcommand runs. The json field serves list, allow-ai and proactive, while
// next has its own nextJson.
struct InsightsOptions {
    std::string brell;
    bool force = false;
    std::optional<int64_t> contextRevision;
    std::vector<std::string> statuses;
    bool json = false;
    bool nextJson = false;
    int64_t id = 0;
    std::string reason;
    std::optional<int64_t> source;
    std::string onOff;
    std::string snooze;
};

// "all" comes first, followed by every raw status name, and is the set the --status check accepts.
std::vector<std::string> statusNames() {
    std::vector<std::string> names = {"all"};
    for (auto s : allInsightStatuses) {
        names.push_back(rawValue(s));
    }
    return names;
}

std::vector<std::string> reasonNames() {
    std::vector<std::string> names;
    for (auto r : allFeedbackReasons) {
        names.push_back(rawValue(r));
    }
    return names;
}

} // namespace

void registerInsightsCommands(CLI::App& app, AppContext& context) {
    auto o = std::make_shared<InsightsOptions>();
    auto* insights = app.add_subcommand("insights", "Suggestions for a brell's task: prepare, show the next, answer");
    // Exactly one subcommand must be given, so a bare "brell insights" is refused.
    insights->require_subcommand(1);

    auto* prep = insights->add_subcommand("prepare", "Look through memory for the task and prepare suggestions");
    prep->add_option("BRELL", o->brell, "The brell's id or name")->required();
    prep->add_flag("--force", o->force, "Prepare again even when nothing changed");
    prep->callback([&context, o] { prepare(context, o->brell, o->force); });

    auto* nextCommand = insights->add_subcommand(
        "next", "Show the next suggestion for the brell's task (prepared first with: brell insights prepare)");
    nextCommand->add_option("BRELL", o->brell, "The brell's id or name")->required();
    nextCommand->add_option("--context", o->contextRevision,
                            "A number naming what you are looking at (default: the task as it is now)");
    nextCommand->add_flag("--json", o->nextJson, "Print the suggestion, or why there is none, as JSON");
    nextCommand->callback([&context, o] { next(context, o->brell, o->contextRevision, o->nextJson); });

    auto* listCommand = insights->add_subcommand("list", "List the brell's suggestions");
    listCommand->add_option("BRELL", o->brell, "The brell's id or name")->required();
    listCommand->add_option("--status", o->statuses, "Only these statuses (default: new, shown, saved, useful)")
        ->check(CLI::IsMember(statusNames()));
    listCommand->add_flag("--json", o->json, "Print the suggestions as JSON");
    listCommand->callback([&context, o] { list(context, o->brell, o->statuses, o->json); });

    auto* feedbackCommand = insights->add_subcommand("feedback", "Say what you think of a suggestion");
    feedbackCommand->add_option("ID", o->id, "The suggestion's id")->required();
    feedbackCommand->add_option("REASON", o->reason, reasonsList)->required()->check(CLI::IsMember(reasonNames()));
    feedbackCommand->add_option("--source", o->source, "With mute_source: the source to mute");
    feedbackCommand->callback([&context, o] { feedback(context, o->id, o->reason, o->source); });

    auto* restoreCommand = insights->add_subcommand("restore", "Bring back a suggestion you turned down");
    restoreCommand->add_option("ID", o->id, "The suggestion's id")->required();
    restoreCommand->callback([&context, o] { restore(context, o->id); });

    // Each switch says what it governs, and without a value shows where it stands.
    auto* allow = insights->add_subcommand(
        "allow-ai", "Allow or stop suggestions sending passages of memory to your AI provider (not --ai commands)");
    allow->add_option("STATE", o->onOff, "on or off (without it: show the switch)")
        ->check(CLI::IsMember({"on", "off"}));
    allow->add_flag("--json", o->json, "Print the switch as JSON, as memory status --json names it");
    allow->callback([&context, o] {
        // The switch is changed only when STATE was given. Without it, the command just reports
        // where the switch stands.
        if (!o->onOff.empty()) {
            context.memory().setProviderConsent(o->onOff == "on");
        }
        if (o->json) {
            TextOutput::printJson(context.out, Json{{"providerConsent", context.memory().state().providerConsent}});
            return;
        }
        // The state is read back from the store after any change, so the message shows the stored
        // value.
        context.out << (context.memory().state().providerConsent
                            ? "Suggestions may send the passages they need to your AI provider.\n"
                            : "Suggestions will not ask an AI provider.\n")
                    << "Commands you run with --ai (ask, moments, brief) send the passages they need to the AI "
                       "provider you chose with brell ai use, whatever this switch says.\n";
    });

    auto* proactive = insights->add_subcommand("proactive", "Switch suggestions on or off");
    proactive->add_option("STATE", o->onOff, "on or off (without it: show the switch)")
        ->check(CLI::IsMember({"on", "off"}));
    proactive->add_flag("--json", o->json, "Print the switch as JSON, as memory status --json names it");
    proactive->callback([&context, o] {
        if (!o->onOff.empty()) {
            context.memory().setProactive(o->onOff == "on");
        }
        if (o->json) {
            TextOutput::printJson(context.out, Json{{"proactive", context.memory().state().proactive}});
            return;
        }
        context.out << "Proactive suggestions: " << (context.memory().state().proactive ? "on" : "off") << ".\n";
    });

    auto* snooze = insights->add_subcommand("snooze", "Pause suggestions for a number of minutes, or resume them");
    snooze->add_option("MINUTES", o->snooze, "Minutes (1 to 10080), or off")
        ->required()
        ->check(CLI::Validator(
            [](std::string& value) {
                // CLI11 treats an empty string as passing the check and any other string as the
                // error to show.
                if (value == "off") {
                    return std::string();
                }
                // Allowing at most five digits keeps stoi within int range before the bounds are
                // compared. The upper bound of 10080 minutes is seven days.
                bool digits = !value.empty() && value.size() <= 5 &&
                              std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
                return digits && std::stoi(value) >= 1 && std::stoi(value) <= 10080
                           ? std::string()
                           : "snooze for 1 to 10080 minutes, or off, not " + value;
            },
            "MINUTES|off"));
    snooze->callback([&context, o] {
        MemoryStore& store = context.memory();
        if (o->snooze == "off") {
            // Passing no end time clears the snooze.
            store.snooze(std::nullopt);
            context.out << "Suggestions are back on.\n";
            return;
        }
        // The end time is the store's current time plus 60 times the minutes. For example, 90
        // minutes adds 5400.
        Date until = store.now() + 60.0 * std::stoi(o->snooze);
        store.snooze(until);
        context.out << "Suggestions are snoozed until " << ShownDate::format(until) << ".\n";
    });
}

} // namespace brell
