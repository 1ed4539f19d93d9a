// brell board …: the research board. Every command loads board.json through CardStore,
// builds captures with CaptureBuilder and checks lanes with the capture's own rules, so
// the messages are the board's own. Other brell processes (brell web among them) may
// change the board at the same moment: a change is made to the card as the file holds
// it under the board's lock (CardStore::update), never to the copy read at the start.
#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "BrellCore/board/BoardJson.h"
#include "BrellCore/board/CaptureBuilder.h"
#include "BrellCore/board/CardQuery.h"
#include "BrellCore/board/CardStore.h"
#include "BrellCore/board/MarkdownExport.h"
#include "addresses/URLSafety.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/ShownDate.h"
#include "brell/output/TextOutput.h"
#include "platform/BoundedInput.h"
#include "platform/FileSystem.h"
#include "platform/SystemClock.h"
#include "util/Text.h"

namespace brell {
namespace {

// The application name recorded as the source of what is saved from the command line.
const char* const commandLineAppName = "brell";

// A summary line is cut to this many characters.
constexpr std::size_t summaryCharacters = 80;

// The store of BRELL_BOARD (or the default board), loaded. A board that cannot be read
// stops the command and stays as it is.
std::unique_ptr<CardStore> openBoard(AppContext& context) {
    // The store is tied to context.boardPath() before loading. Only an Error from load is
    // reworded: the message names the file by its URL and keeps the loader's own reason after the
    // colon.
    auto store = std::make_unique<CardStore>(context.boardPath());
    try {
        store->load();
    } catch (const Error& e) {
        throw CommandError("The board at " + store->fileURL() + " can't be read, so it was left as it is: " + e.what());
    }
    return store;
}

// Writes a whole card through upsert. In this file only addCapture calls it, with a card that has
// a fresh random id. A storage Error becomes a single CommandError sentence.
void save(CardStore& store, const Card& card) {
    try {
        store.upsert(card);
    } catch (const Error& e) {
        throw CommandError(std::string("The board could not be saved: ") + e.what());
    }
}

// Changes the card with `id` as the board holds it now. What `edit` throws reaches the
// user as it is; a card removed meanwhile is said so.
Card changeCard(CardStore& store, const UUID& id, const std::function<void(Card&)>& edit) {
    // Stays empty when update finds no card with `id`.
    std::optional<Card> changed;
    try {
        changed = store.update(id, edit);
    } catch (const CommandError&) {
        throw;
    } catch (const Error& e) {
        throw CommandError(std::string("The board could not be saved: ") + e.what());
    }
    // The id came from the snapshot read at the start, so an empty result means another process
    // deleted the card between that read and the locked update.
    if (!changed) {
        throw CommandError("No card has the id " + id.text() + " any more: it was removed meanwhile.");
    }
    return *changed;
}

// The longest quote read from standard input, in bytes: the longest quote the board
// keeps in characters, at a generous number of bytes each. More is refused unread.
constexpr std::size_t maxQuoteInputBytes = CaptureBuilder::maxQuoteLength * 64;

// The quote given with --text: the text itself, or standard input for "-" (where the
// command has one).
std::string quoteText(AppContext& context, const std::string& text) {
    // Anything but exactly "-" is the quote itself. With no input stream, "-" is also kept
    // literally, as a one-hyphen quote.
    if (text != "-" || context.input == nullptr) {
        return text;
    }
    // Reads at most maxQuoteInputBytes. The `more` flag reports that the stream held bytes beyond
    // that limit.
    auto input = BoundedInput::fromStream(*context.input, maxQuoteInputBytes);
    // A stream error refuses the quote instead of saving whatever part was read.
    if (context.input->bad()) {
        throw CommandError("The quote could not be read from standard input.");
    }
    // Over-long input is refused whole, never cut to the limit, so a saved quote is never silently
    // shortened.
    if (input.more) {
        throw CommandError("The quote on standard input is over 8,000 characters. Give a shorter passage.");
    }
    return input.bytes;
}

Lane laneNamed(const std::string& name) {
    // The option checks restrict names to the three lanes.
    return Lane::fromRaw(name).value_or(Lane::evidence);
}

// Joins the non-blank lines, each trimmed, with single spaces; for example "  a\n\n b " gives "a
// b". A 100-character result becomes its first 79 characters plus "…", exactly summaryCharacters
// long.
std::string oneLine(const std::string& text) {
    std::string line;
    for (const std::string& piece : Text::split(text, '\n')) {
        std::string trimmed = Text::trim(piece);
        if (!trimmed.empty()) {
            line += line.empty() ? trimmed : " " + trimmed;
        }
    }
    if (Text::characterCount(line) > summaryCharacters) {
        line = Text::prefixCharacters(line, summaryCharacters - 1) + "\u2026";
    }
    return line;
}

// Builds the list's one-line summary. A quote goes in curly quotes. A link becomes "title <url>",
// or just "<url>" when the title is blank. Then come the source, a [note] flag and a [hidden from
// assistants] flag.
std::string summary(const Card& card) {
    const Capture& capture = card.capture;
    std::string line;
    if (capture.kind == CaptureKind::quote) {
        line = "\u201C" + oneLine(capture.trimmedText()) + "\u201D";
    } else {
        std::string target = capture.targetURL.value_or("");
        if (capture.targetTitle && !Text::isBlank(*capture.targetTitle)) {
            line = oneLine(*capture.targetTitle) + " <" + target + ">";
        } else {
            line = "<" + target + ">";
        }
    }
    // Quotes always name where they came from. A link names its source only when the saved page is
    // not the page itself, so a page saved on its own is not listed twice.
    if (!capture.isPageItself() || capture.kind == CaptureKind::quote) {
        std::string from = oneLine(capture.source.title);
        if (capture.source.url) {
            auto host = URLSafety::displayHost(*capture.source.url);
            // The host is added only when it differs from the title. With an empty title the host
            // stands alone: "example.org", not " (example.org)".
            if (host && *host != from) {
                from += from.empty() ? *host : " (" + *host + ")";
            }
        }
        if (!from.empty()) {
            line += " \u2014 " + from;
        }
    }
    if (card.note) {
        line += " [note]";
    }
    if (card.isHiddenFromAssistants()) {
        line += " [hidden from assistants]";
    }
    return line;
}

// In JSON mode an empty result still prints an empty array. Callers print their "no cards"
// sentence only in text mode.
void printCards(AppContext& context, const std::vector<Card>& cards, bool json) {
    if (json) {
        Json array = Json::array();
        for (const Card& card : cards) {
            array.push_back(BoardJson::encode(card));
        }
        TextOutput::printJson(context.out, array);
        return;
    }
    for (const Card& card : cards) {
        // Text mode prints id, lane title and summary per card, separated by two spaces.
        context.out << card.id.text() << "  " << card.lane.title() << "  " << summary(card) << "\n";
    }
}

// Lanes in their declared order, each newest capture first.
std::vector<Card> matchingCards(const CardStore& store, const std::optional<Lane>& lane, const std::string& query) {
    // Asks the store lane by lane, so the result groups lanes in Lane::allLanes order whatever
    // order the store keeps. Callers here pass an empty query to get every card.
    std::vector<Card> found;
    for (Lane each : Lane::allLanes()) {
        if (!lane || *lane == each) {
            auto cards = store.cards(each, query);
            found.insert(found.end(), cards.begin(), cards.end());
        }
    }
    return found;
}

// A source for text given on the command line, carrying `address` as its page when
// one is given: the capture's own rule attaches it, cleaning it and naming the page
// after its host when no title is given.
SourceRef commandLineSource(const std::string& title, const std::optional<std::string>& address, Date now) {
    // Without an address the source carries only the title and this application's name.
    SourceRef source{title, std::nullopt, commandLineAppName, std::nullopt, false};
    if (!address) {
        return source;
    }
    // A throwaway quote capture exists only to reach withSourceAddress, so command-line addresses
    // follow the same rules as other captures. Its id, kind and date never reach the board.
    Capture carrier(UUID(), CaptureKind::quote, std::nullopt, std::nullopt, std::nullopt, source, now);
    auto withAddress = carrier.withSourceAddress(*address);
    // An empty result means withSourceAddress refused the address.
    if (!withAddress) {
        throw CommandError("That address can't be used. Give a web address that starts with http:// or https://.");
    }
    return withAddress->source;
}

// Refuses a capture the lane does not take. The lane's own sentence speaks of a
// selection in the browser; here the capture's kind decides, and the command that saves
// the right kind is named.
void refuseLane(const Capture& capture, Lane lane) {
    // No reason means the lane accepts this capture.
    if (!capture.unavailableReason(lane)) {
        return;
    }
    // The wording is chosen by kind: a link is sent toward add-quote, and a quote toward add-link.
    throw CommandError(capture.kind == CaptureKind::url
                           ? "a saved page stays in Links; the " + lane.title() +
                                 " lane holds quotes: save one with: brell board add-quote --text TEXT --url URL"
                           : "a quote stays in Notes or Evidence; the Links lane holds pages: save one with: "
                             "brell board add-link URL");
}

void addCapture(AppContext& context, const std::optional<std::string>& selection, const SourceRef& source, Lane lane,
                Date now) {
    // Every outcome other than a capture carries a message that is shown as it is.
    auto outcome = CaptureBuilder::build(selection, source, now);
    if (outcome.kind != CaptureBuilder::Outcome::Case::capture) {
        throw CommandError(outcome.message);
    }
    const Capture& capture = *outcome.capture;
    // A link that the lane rejects is refused here with the capture's own reason, before
    // refuseLane is reached.
    if (auto reason = capture.unavailableReason(lane); reason && capture.kind == CaptureKind::url) {
        throw CommandError(*reason); // blank words: no quote to save
    }
    // A link reaches this line only when its lane takes it, so in practice this refuses quotes put
    // in Links.
    refuseLane(capture, lane);
    // The board is read only after the capture passes every check, so bad input is refused without
    // touching board.json.
    auto store = openBoard(context);
    // A new card gets a random id, is created now and has no note.
    Card card(capture, lane, std::nullopt, UUID::random(), now, std::nullopt);
    save(*store, card);
    context.out << "Saved " << card.id.text() << " to " << lane.title() << ".\n";
}

// These are option values that CLI11 fills while parsing. Each struct lives in a shared_ptr
// captured by its callback, so the bound fields outlive registerBoardCommands.
struct ListOptions {
    std::string lane;
    bool json = false;
};

struct SearchOptions {
    std::vector<std::string> words;
    bool json = false;
};

struct ExportOptions {
    std::string lane;
    std::string out;
};

struct QuoteOptions {
    std::string text;
    std::string url;
    std::string title;
    // Used when --lane is not given, so add-quote saves to Evidence by default.
    std::string lane = "evidence";
};

const char* const idHelp = "The card's id, or its first 8 or more characters, as brell board list shows it";

// One card whole, for people: every field the board keeps, text as the file holds it.
void printCard(AppContext& context, const Card& card) {
    const Capture& capture = card.capture;
    auto& out = context.out;
    out << card.id.text() << "  " << card.lane.title() << "\n";
    if (capture.kind == CaptureKind::quote) {
        out << "\u201C" << TextOutput::printable(capture.trimmedText(), true) << "\u201D\n";
    } else {
        if (capture.targetTitle && !Text::isBlank(*capture.targetTitle)) {
            out << TextOutput::oneLine(*capture.targetTitle) << "\n";
        }
        out << capture.targetURL.value_or("") << "\n";
    }
    out << "From: " << TextOutput::oneLine(capture.source.title);
    if (capture.source.url) {
        // A cleaned address is flagged so the reader knows the stored URL is not the one first
        // captured.
        out << " <" << *capture.source.url << ">" << (capture.source.redacted ? " (address cleaned)" : "");
    }
    out << ", in " << TextOutput::oneLine(capture.source.appName) << "\n";
    out << "Saved: " << ShownDate::format(capture.capturedAt) << "; changed: " << ShownDate::format(card.updatedAt)
        << "\n";
    if (card.note) {
        const Note& note = *card.note;
        // An AI note shows "AI", plus the provider after a middle dot when one is recorded. A
        // manual note shows "yours".
        out << "Note ("
            << (note.mode == Note::Mode::ai
                    ? "AI" + (note.provider ? " \u00B7 " + TextOutput::oneLine(*note.provider) : std::string())
                    : std::string("yours"))
            << ", " << ShownDate::format(note.createdAt) << "): " << TextOutput::printable(note.explanation, true)
            << "\n";
        if (note.caveat) {
            out << "Caveat: " << TextOutput::printable(*note.caveat, true) << "\n";
        }
    }
    // Each privacy state also names the command that changes or checks it.
    out << (card.isHiddenFromAssistants() ? "Private: AI assistants never read it (brell board private ID --off)\n"
                                          : "AI assistants may read it when its lane is shared (brell share status)\n");
}

// Raw names in allLanes order. They feed CLI::IsMember, so every lane option and argument is
// checked during parsing; laneNamed relies on that.
std::vector<std::string> laneNames() {
    std::vector<std::string> names;
    for (Lane lane : Lane::allLanes()) {
        names.push_back(lane.rawValue());
    }
    return names;
}

} // namespace

// Needs at least shortestIDPrefix characters; shorter prefixes are refused before any search. A
// prefix matching no card or several cards is an error, so exactly one id reaches the search.
Card findCard(const std::vector<Card>& cards, const std::string& idOrPrefix) {
    if (idOrPrefix.size() < CardStore::shortestIDPrefix) {
        throw CommandError("Give at least the first 8 characters of the card's id, as brell board list shows it.");
    }
    const std::vector<UUID> ids = CardStore::idsWithPrefix(cards, idOrPrefix);
    if (ids.empty()) {
        throw CommandError("No card has the id " + idOrPrefix + ".");
    }
    if (ids.size() > 1) {
        throw CommandError("More than one card's id starts with " + idOrPrefix + "; give more of it.");
    }
    // The id came from `cards` itself, so the search finds the card it belongs to.
    return *std::find_if(cards.begin(), cards.end(), [&ids](const Card& card) { return card.id == ids[0]; });
}

// Each callback captures `context` by reference, so the context must outlive the parsing and
// running of `app`.
void registerBoardCommands(CLI::App& app, AppContext& context) {
    auto* board = app.add_subcommand("board", "Show and change the research board (board.json)");
    // `brell board` alone is refused: exactly one of its subcommands must be named.
    board->require_subcommand(1);
    const auto lanes = CLI::IsMember(laneNames());

    auto* list = board->add_subcommand("list", "List the board's cards, lane by lane, newest capture first");
    auto listOptions = std::make_shared<ListOptions>();
    list->add_option("--lane", listOptions->lane, "Only this lane: links, notes or evidence")->check(lanes);
    list->add_flag("--json", listOptions->json, "Print the cards as JSON, in the form board.json holds them");
    list->callback([&context, listOptions] {
        auto store = openBoard(context);
        std::optional<Lane> lane;
        if (!listOptions->lane.empty()) {
            lane = laneNamed(listOptions->lane);
        }
        // An empty query returns every card of the chosen lane, or of all lanes.
        auto cards = matchingCards(*store, lane, "");
        // The "no cards" sentence is for people only; --json still prints an empty array.
        if (cards.empty() && !listOptions->json) {
            context.out << (lane ? "No cards in " + lane->title() + "." : std::string("The board is empty.")) << "\n";
            return;
        }
        printCards(context, cards, listOptions->json);
    });

    auto* search = board->add_subcommand(
        "search", "Find cards whose text, addresses, titles, application or note contain all the words (\"a phrase\", "
                  "-word leaves out)");
    auto searchOptions = std::make_shared<SearchOptions>();
    search->add_option("words", searchOptions->words, "The words to look for, in any order (ignoring case)")
        ->required();
    search->add_flag("--json", searchOptions->json, "Print the cards as JSON, in the form board.json holds them");
    search->callback([&context, searchOptions] {
        std::vector<std::string> words;
        for (const std::string& arg : searchOptions->words) {
            // Each argument is split on spaces and blank pieces are dropped. For example, the
            // arguments "red  fox" and "-dog" give the words red, fox and -dog, which are parsed
            // as "red fox -dog".
            for (const std::string& word : Text::split(Text::sanitizeUTF8(arg), ' ')) {
                if (!Text::isBlank(word)) {
                    words.push_back(Text::trim(word));
                }
            }
        }
        CardQuery query = CardQuery::parse(Text::join(words, " "));
        // A query made only of exclusions is refused. One with no pieces at all passes this check
        // and is matched as CardQuery decides.
        if (query.required() == 0 && !query.pieces.empty()) {
            throw CommandError("give at least one word the cards must hold, not only words to leave out (-word).");
        }
        auto store = openBoard(context);
        // All cards are loaded and filtered here in memory, keeping the lane-grouped order of
        // matchingCards.
        auto cards = matchingCards(*store, std::nullopt, "");
        std::erase_if(cards, [&query](const Card& card) { return !query.matches(card); });
        if (cards.empty() && !searchOptions->json) {
            context.out << "No cards match \u201C" << Text::join(words, " ") << "\u201D.\n";
            return;
        }
        printCards(context, cards, searchOptions->json);
    });

    auto* exportBrief = board->add_subcommand("export", "Write the board as a Markdown research brief");
    auto exportOptions = std::make_shared<ExportOptions>();
    exportBrief->add_option("--lane", exportOptions->lane, "Only this lane: links, notes or evidence")->check(lanes);
    exportBrief->add_option("--out", exportOptions->out, "Write the brief to this file instead of printing it");
    exportBrief->callback([&context, exportOptions] {
        auto store = openBoard(context);
        // Export takes the store's own order, not the lane grouping that list uses.
        std::vector<Card> cards = store->cards();
        if (!exportOptions->lane.empty()) {
            // laneNamed runs once per card; the option check has already made the name valid.
            std::erase_if(cards, [&](const Card& card) { return card.lane != laneNamed(exportOptions->lane); });
        }
        std::string brief =
            MarkdownExport::brief(cards, MarkdownExport::Options("BRELL research brief", true), systemNow());
        if (exportOptions->out.empty()) {
            context.out << brief;
            return;
        }
        try {
            // A file is not a terminal: it holds the brief itself, only ill-formed UTF-8 replaced.
            FileSystem::writeAtomically(exportOptions->out, Text::sanitizeUTF8(brief));
        } catch (const Error& e) {
            // Writing is atomic, so a failed write leaves any existing file at --out as it was.
            throw CommandError(std::string("The brief could not be written: ") + e.what());
        }
        context.out << "Wrote the research brief to " << exportOptions->out << ".\n";
    });

    auto* addQuote = board->add_subcommand("add-quote", "Save an exact quote with the page it came from");
    auto quote = std::make_shared<QuoteOptions>();
    addQuote
        ->add_option("--text", quote->text, "The quote, exactly as it should be kept (- reads it from standard input)")
        ->required();
    addQuote->add_option("--url", quote->url, "The address of the page the quote came from")->required();
    addQuote->add_option("--title", quote->title, "The page's title (default: its host)");
    addQuote->add_option("--lane", quote->lane, "notes or evidence (default: evidence)")->check(lanes);
    addQuote->callback([&context, quote] {
        Date now = systemNow();
        // Every text is sanitised first. The URL is always passed, so add-quote always attaches an
        // address. An empty --title lets commandLineSource name the page after its host.
        SourceRef source = commandLineSource(Text::sanitizeUTF8(quote->title), Text::sanitizeUTF8(quote->url), now);
        // Standard input is read before sanitising, so bytes piped in are cleaned like typed text.
        addCapture(context, Text::sanitizeUTF8(quoteText(context, quote->text)), source, laneNamed(quote->lane), now);
    });

    auto* addLink = board->add_subcommand("add-link", "Save a page to the Links lane");
    auto link = std::make_shared<std::string>();
    addLink->add_option("url", *link, "The page's address (http or https)")->required();
    addLink->callback([&context, link] {
        Date now = systemNow();
        // The empty title lets the page be named after its host. With no selection, CaptureBuilder
        // builds from the source alone.
        SourceRef page = commandLineSource("", Text::sanitizeUTF8(*link), now);
        addCapture(context, std::nullopt, page, Lane::links, now);
    });

    auto* move = board->add_subcommand("move", "Move a card to another lane");
    auto moveID = std::make_shared<std::string>();
    auto moveLane = std::make_shared<std::string>();
    move->add_option("id", *moveID, idHelp)->required();
    move->add_option("lane", *moveLane, "links, notes or evidence")->required()->check(lanes);
    move->callback([&context, moveID, moveLane] {
        // The lane is resolved before the board is opened, so a bad lane never reads the file.
        Lane lane = laneNamed(*moveLane);
        auto store = openBoard(context);
        // Only the id is taken from this snapshot. The change itself is applied to the card as the
        // file holds it under the lock.
        const UUID id = findCard(store->cards(), *moveID).id;
        const Date now = systemNow();
        changeCard(*store, id, [&](Card& card) {
            // Checked against the current card inside update. A refusal thrown here propagates
            // through changeCard unchanged.
            refuseLane(card.capture, lane);
            card.lane = lane;
            card.updatedAt = now;
        });
        // The message is printed even when the card was already in that lane.
        context.out << "Moved " << id.text() << " to " << lane.title() << ".\n";
    });

    auto* remove = board->add_subcommand("remove", "Remove a card from the board");
    auto removeID = std::make_shared<std::string>();
    remove->add_option("id", *removeID, idHelp)->required();
    remove->callback([&context, removeID] {
        auto store = openBoard(context);
        const UUID id = findCard(store->cards(), *removeID).id;
        std::optional<Card> removed;
        try {
            // deleteCard returns the removed card, or nothing when the id is gone.
            removed = store->deleteCard(id);
        } catch (const Error& e) {
            throw CommandError(std::string("The board could not be saved: ") + e.what());
        }
        if (!removed) {
            throw CommandError("No card has the id " + id.text() + " any more: it was removed meanwhile.");
        }
        context.out << "Removed " << id.text() << ".\n";
    });

    auto* show = board->add_subcommand("show", "Show one card whole: its text, source, dates and note");
    // Holds the id in `first` and the --json flag in `second`.
    auto showOptions = std::make_shared<std::pair<std::string, bool>>();
    show->add_option("id", showOptions->first, idHelp)->required();
    show->add_flag("--json", showOptions->second, "Print the card as JSON, in the form board.json holds it");
    show->callback([&context, showOptions] {
        auto store = openBoard(context);
        // Show is read-only, so it prints the snapshot loaded here without taking the update path.
        const Card card = findCard(store->cards(), showOptions->first);
        if (showOptions->second) {
            TextOutput::printJson(context.out, BoardJson::encode(card));
            return;
        }
        printCard(context, card);
    });

    auto* note = board->add_subcommand("note", "Write your own note on a card (an empty note removes it)");
    auto noteOptions = std::make_shared<std::pair<std::string, std::string>>();
    note->add_option("id", noteOptions->first, idHelp)->required();
    note->add_option("text", noteOptions->second, "The note")->required();
    note->callback([&context, noteOptions] {
        auto store = openBoard(context);
        const UUID id = findCard(store->cards(), noteOptions->first).id;
        const Date now = systemNow();
        const std::string text = Text::sanitizeUTF8(noteOptions->second);
        const Card card = changeCard(*store, id, [&](Card& current) {
            // Blank text removes the note. Any other text replaces the whole note with a manual
            // one, including an AI note.
            if (Text::isBlank(text)) {
                current.note.reset();
            } else {
                current.note = Note{Note::Mode::manual, text, std::nullopt, std::nullopt, now};
            }
            current.updatedAt = now;
        });
        // The message follows the card as saved, not the typed text.
        context.out << (card.note ? "Noted on " : "Removed the note of ") << card.id.text() << ".\n";
    });

    auto* hide = board->add_subcommand("private", "Keep a card away from AI assistants, or with --off share it again");
    auto hideOptions = std::make_shared<std::pair<std::string, bool>>();
    hide->add_option("id", hideOptions->first, idHelp)->required();
    hide->add_flag("--off", hideOptions->second, "Let AI assistants read the card again (when its lane is shared)");
    hide->callback([&context, hideOptions] {
        auto store = openBoard(context);
        const UUID id = findCard(store->cards(), hideOptions->first).id;
        const Date now = systemNow();
        const Card card = changeCard(*store, id, [&](Card& current) {
            // Without --off the card becomes private. Both ways just set the flag, so repeating a
            // command changes only updatedAt.
            current.hiddenFromAssistants = !hideOptions->second;
            current.updatedAt = now;
        });
        context.out << card.id.text()
                    << (hideOptions->second
                            ? " is no longer private: AI assistants may read it when its lane is shared."
                            : " is private: AI assistants never read it.")
                    << "\n";
    });
}

} // namespace brell
