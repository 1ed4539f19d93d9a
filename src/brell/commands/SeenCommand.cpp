// brell seen URL: what the companion would be told about earlier visits to a page.
#include <CLI/CLI.hpp>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/host/HostProtocol.h"
#include "BrellMemory/store/Timecode.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/ShownDate.h"
#include "brell/output/TextOutput.h"
#include "util/ISODate.h"

namespace brell {
namespace {

// "12:00 watched (00:00–09:00, 11:00–14:00)": the time and, in brackets, the ranges it
// covers in the video.
std::string timeWithRanges(int64_t seconds, const std::vector<Range>& ranges, const std::string& what) {
    // Timecode::format takes milliseconds here, so the whole seconds are multiplied by 1000, while
    // each range's start and end are passed to it as they stand.
    std::string out = Timecode::format(seconds * 1000) + " " + what;
    // With no ranges the line is only the time and its label, e.g. "12:00 watched", with no empty
    // brackets.
    if (ranges.empty()) {
        return out;
    }
    out += " (";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        // The separator goes before every range but the first, so two ranges give "(a–b, c–d)"
        // with one ", " between them.
        out += (i ? ", " : "") + Timecode::format(ranges[i].start) + "\u2013" + Timecode::format(ranges[i].end);
    }
    return out + ")";
}

// Turns the answer into text: a store that can't be read and an address that isn't accepted become
// CommandErrors, the quiet outcomes print one line, and only known goes on to print the visit.
void printSeen(AppContext& context, const SeenAnswer& answer) {
    using Outcome = SeenAnswer::Outcome;
    auto& out = context.out;
    switch (answer.outcome) {
    case Outcome::storeUnavailable:
        throw CommandError("the memory could not be read just now; try again in a moment.");
    case Outcome::invalidURL:
        throw CommandError("that is not an https web address.");
    case Outcome::disabled:
        out << "Memory is off or paused (or YouTube memory is off), so earlier visits are not shown.\n";
        return;
    case Outcome::notAllowed:
        out << "This site is not approved for memory; approve it with: brell origins approve URL\n";
        return;
    case Outcome::notSeen:
        out << "Not seen before.\n";
        return;
    case Outcome::known:
        break;
    }
    // Every other outcome in the switch has returned or thrown by now, so the known answer's visit
    // is dereferenced without a check.
    const SeenBefore& visit = *answer.visit;
    out << "Seen before: " << visit.title << "\n";
    if (visit.isVideo()) {
        out << "  " << timeWithRanges(visit.watchedSeconds, visit.watched, "watched") << "\n";
        // The background line appears only when some time was played, so a video never played in
        // the background shows just its watched line.
        if (visit.playedSeconds > 0) {
            out << "  " << timeWithRanges(visit.playedSeconds, visit.played, "played in the background") << "\n";
        }
    } else {
        // An article shows its reading time, again converted to milliseconds, and its section
        // count, e.g. "1 section" but "3 sections".
        out << "  read for " << Timecode::format(visit.readSeconds * 1000) << ", " << visit.sectionsRead
            << (visit.sectionsRead == 1 ? " section" : " sections") << " in view\n";
    }
    out << "  quotes on the board: " << answer.quotes << "\n";
    out << "  first seen " << ShownDate::format(visit.firstSeen) << ", last seen " << ShownDate::format(visit.lastSeen)
        << "\n";
}

} // namespace

// The options live in a shared_ptr because CLI11 writes into them during parsing and the callback,
// which runs after this function has returned, reads them through its own copy of the pointer.
void registerSeenCommand(CLI::App& app, AppContext& context) {
    struct Options {
        std::string url;
        std::string since;
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    auto* seen = app.add_subcommand("seen", "Show what memory knows of earlier visits to a page");
    seen->add_option("URL", options->url, "The page's address")->required();
    seen->add_option("--since", options->since, "Count only visits that started before this ISO 8601 date-time");
    seen->add_flag("--json", options->json, "Print the companion's reply as JSON");
    seen->callback([&context, options] {
        std::optional<Date> since;
        // An empty --since means no cutoff; a value ISODate::parse rejects becomes a CLI11
        // validation error naming the option.
        if (!options->since.empty()) {
            since = ISODate::parse(options->since);
            if (!since) {
                throw CLI::ValidationError("--since", "not an ISO 8601 date-time: " + options->since);
            }
        }
        HostProtocol host(context.memory(), context.boardPath());
        // The address is wrapped in Json so that HostProtocol::string can read it the way it reads
        // a JSON value; since is passed on as parsed or empty.
        SeenAnswer answer = host.seenAnswer(HostProtocol::string(Json(options->url), 2000), since);
        // With --json the reply is printed for every outcome except a store that can't be read,
        // which falls through to printSeen and its CommandError, so that failure exits as an error
        // in both forms.
        if (options->json && answer.outcome != SeenAnswer::Outcome::storeUnavailable) {
            TextOutput::printJson(context.out, HostProtocol::seenReply(answer, std::nullopt));
            return;
        }
        printSeen(context, answer);
    });
}

} // namespace brell
