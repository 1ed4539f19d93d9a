/*
 * Turns one API request into a Plan without running anything. plan checks the path's shape, splits
 * it into the pieces after "/api/", and hands them to readPlan for a GET or to writePlan for a
 * POST. Each of these is a table of exact routes that builds a Command, a Gathered set of
 * commands, a Quote, or a Refusal. Every value taken from the query or the body is placed after
 * "--" or joined to its option as "--name=value". A path one table does not know is tried against
 * the other, so a known route asked with the wrong method gets 405 instead of 404.
 */
#include "brell/web/WebRoutes.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "util/Json.h"
#include "util/Text.h"

namespace brell::WebRoutes {
namespace {

// Every refusal in this file is made here. The status defaults to 400, and 404 is the status
// isNotFound tests for to tell that a route is unknown.
Refusal refuse(std::string sentence, int status = 400) {
    return Refusal{status, std::move(sentence)};
}

// At most 18 digits keeps the value below 10^18, so it always fits a signed 64-bit integer when
// parsed later. "007" passes; "", "-1" and "1e3" do not.
bool isDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A POST's body: a JSON object, or nothing.
std::optional<Json> bodyObject(const std::string& body) {
    // An empty body reads as "{}", so a POST that needs no fields, such as memory/purge, may send
    // nothing. Text that is not JSON, or JSON that is an array, string or number, gives nothing.
    auto parsed = JsonText::parse(body.empty() ? std::string_view("{}") : std::string_view(body));
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return parsed;
}

// Only a JSON string counts. A missing field, a number or null gives nothing, which the routes
// treat as a missing value.
std::optional<std::string> stringField(const Json& body, const char* name) {
    auto found = body.find(name);
    if (found == body.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// An id given as a number or as a string of digits.
std::optional<std::string> idField(const Json& body, const char* name) {
    auto found = body.find(name);
    if (found == body.end()) {
        return std::nullopt;
    }
    // A non-negative integer becomes its decimal text, so {"id": 42} gives "42". A negative number
    // or a fraction matches neither branch and gives nothing.
    if (found->is_number_unsigned()) {
        return std::to_string(found->get<uint64_t>());
    }
    // A digit string passes unchanged, leading zeros included; "4a" gives nothing.
    if (found->is_string() && isDigits(found->get<std::string>())) {
        return found->get<std::string>();
    }
    return std::nullopt;
}

// Only true or false count: the string "true", or the number 1, gives nothing.
std::optional<bool> boolField(const Json& body, const char* name) {
    auto found = body.find(name);
    if (found == body.end() || !found->is_boolean()) {
        return std::nullopt;
    }
    return found->get<bool>();
}

// An absent parameter reads as empty, which words then refuses.
std::string queryValue(const Request& request, const std::string& name) {
    auto found = request.query.find(name);
    return found == request.query.end() ? std::string() : found->second;
}

// The words of a search box, or a refusal when it holds none.
std::variant<std::string, Refusal> words(const Request& request) {
    // The text is trimmed after it is sanitized, so a query of only spaces ends up empty and is
    // refused with 400.
    std::string q = Text::trim(Text::sanitizeUTF8(queryValue(request, "q")));
    if (q.empty()) {
        return refuse("Give the words to look for.");
    }
    return q;
}

Command read(std::vector<std::string> args) {
    return Command{std::move(args), false, false};
}

Command write(std::vector<std::string> args) {
    return Command{std::move(args), true, false};
}

Plan wordsCommand(const Request& request, std::vector<std::string> args) {
    auto q = words(request);
    if (auto* refusal = std::get_if<Refusal>(&q)) {
        return *refusal;
    }
    // The "--" ends the options, so words such as "--all" or "-x" typed in the box reach the
    // command as the text to look for.
    args.push_back("--");
    args.push_back(std::get<std::string>(q));
    return read(std::move(args));
}

// The path's pieces after "/api/": "/api/visual/3" is {"visual", "3"}.
std::vector<std::string> pieces(const std::string& path) {
    std::vector<std::string> parts;
    // Drops the five characters of "/api/"; plan has already checked that prefix and that
    // something follows it.
    for (const std::string& part : Text::split(path.substr(5), '/')) {
        parts.push_back(part);
    }
    return parts;
}

// The names share/switch turns on and off as "share NAME on|off". "enabled" is handled apart, as
// the switch for all sharing.
const std::vector<std::string> shareSwitches = {"memory", "visuals", "brells", "screen"};
// The board's lanes. A quote's lane is checked against them, and share/switch accepts them as
// "share lane NAME".
const std::vector<std::string> lanes = {"links", "notes", "evidence"};

bool isOneOf(const std::string& value, const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

Plan readPlan(const Request& request, const std::vector<std::string>& p) {
    // plan calls this only with at least one piece, none of them empty, so p[0] exists.
    const std::string& first = p[0];
    if (p.size() == 1) {
        if (first == "status") {
            // Five commands; the server joins their answers under these names.
            return Gathered{{{"memory", read({"memory", "status", "--json"})},
                             {"setup", read({"setup", "--json"})},
                             // Home asks for it on every visit: not the whole index's check.
                             {"doctor", read({"doctor", "--json", "--quick"})},
                             {"ai", read({"ai", "status", "--json"})},
                             {"share", read({"share", "status", "--json"})}}};
        }
        if (first == "search") {
            return wordsCommand(request, {"search", "--json"});
        }
        if (first == "moments" || first == "ask") {
            // Any "ai" parameter refuses the GET, whatever its value; the provider is only asked
            // through writePlan's POST route.
            if (request.query.contains("ai")) {
                return refuse("Asking your AI provider is sent from the page as a POST.", 405);
            }
            // first is "moments" or "ask" here, and is used as the command's own word.
            return wordsCommand(request, {first, "--json"});
        }
        if (first == "board") {
            return read({"board", "list", "--json"});
        }
        if (first == "sources") {
            return read({"sources", "list", "--json"});
        }
        if (first == "brells") {
            return read({"brells", "list", "--all", "--json"});
        }
        if (first == "screen") {
            return Gathered{
                {{"windows", read({"screen", "list", "--json"})}, {"groups", read({"screen", "groups", "--json"})}}};
        }
        if (first == "visual") {
            return read({"visual", "list", "--json"});
        }
        if (first == "share") {
            return Gathered{{{"status", read({"share", "status", "--json"})},
                             {"log", read({"share", "log", "--limit", "500", "--json"})}}};
        }
        if (first == "ai") {
            return read({"ai", "status", "--json"});
        }
    }
    if (p.size() == 2 && first == "board" && p[1] == "search") {
        return wordsCommand(request, {"board", "search", "--json"});
    }
    if (p.size() == 2 && first == "board" && p[1] == "brief") {
        // text is set, so the export is answered as plain text rather than JSON.
        return Command{{"board", "export"}, false, true};
    }
    // Only a digit id matches; "visual/abc" falls through to 404.
    if (p.size() == 2 && first == "visual" && isDigits(p[1])) {
        return read({"visual", "show", "--json", "--", p[1]});
    }
    if (p.size() == 3 && first == "brells" && isDigits(p[1]) && p[2] == "insights") {
        return read({"insights", "list", "--json", "--", p[1]});
    }
    // plan also uses this 404 to tell that the read table does not know the path.
    return refuse("There is no such page.", 404);
}

// The writes, each from the fields of the body it needs.
Plan writePlan(const std::vector<std::string>& p, const Json& body) {
    // The pieces are joined back so that each route is matched whole: "board/quote/x" matches
    // nothing and gives 404.
    const std::string route = Text::join(p, "/");
    // id() reads the field "id" unless another name is given.
    auto id = [&body](const char* name = "id") { return idField(body, name); };
    // Strings from the body are sanitized to valid UTF-8 before they become arguments.
    auto text = [&body](const char* name) {
        auto value = stringField(body, name);
        return value ? std::optional<std::string>(Text::sanitizeUTF8(*value)) : std::nullopt;
    };
    // One 400 refusal is shared by every route whose required field is absent or of the wrong
    // type. With the empty object plan sends for a GET, each such route gives this refusal, not
    // 404.
    const Refusal missing = refuse("The request lacks a value it needs.");

    if (route == "board/quote") {
        auto chunk = id("chunkID");
        if (!chunk) {
            return missing;
        }
        // cueMs, selection and lane are optional. The server finds the passage by its chunk id and
        // checks the selection against the passage's text.
        Quote quote{*chunk, idField(body, "cueMs"), text("selection"), text("lane")};
        // A lane that is given must be one of lanes; a lane left out stays empty.
        if (quote.lane && !isOneOf(*quote.lane, lanes)) {
            return refuse("A lane is links, notes or evidence.");
        }
        return quote;
    }
    if (route == "ask" || route == "moments") {
        auto question = text("q");
        if (!question || Text::isBlank(*question)) {
            return refuse("Give the words to look for.");
        }
        // Not a change of the memory: answered as a read, beside the others.
        Command asking = read({route, "--json", "--ai", "--", Text::trim(*question)});
        // slow lets the server report progress and stop the run when the page stops waiting.
        asking.slow = true;
        return asking;
    }
    if (route == "board/link") {
        auto url = text("url");
        return url ? Plan(write({"board", "add-link", "--", *url})) : Plan(missing);
    }
    if (route == "board/note" || route == "board/move" || route == "board/private" || route == "board/delete") {
        // The card id is read as a string field, so an id sent as a number, {"id": 7}, counts as
        // missing here.
        auto card = text("id");
        if (!card) {
            return missing;
        }
        if (route == "board/note") {
            auto note = text("text");
            return note ? Plan(write({"board", "note", "--", *card, *note})) : Plan(missing);
        }
        if (route == "board/move") {
            auto lane = text("lane");
            return lane ? Plan(write({"board", "move", "--", *card, *lane})) : Plan(missing);
        }
        if (route == "board/private") {
            auto hidden = boolField(body, "private");
            if (!hidden) {
                return missing;
            }
            std::vector<std::string> args = {"board", "private"};
            // A false value adds "--off" before "--": {"private": false} gives "board private
            // --off -- ID".
            if (!*hidden) {
                args.push_back("--off");
            }
            args.insert(args.end(), {"--", *card});
            return write(args);
        }
        return write({"board", "remove", "--", *card});
    }
    if (route == "sources/mute" || route == "sources/unmute" || route == "sources/delete") {
        auto source = id();
        // p[1] is "mute", "unmute" or "delete", the only values that reach this line, and it names
        // the subcommand.
        return source ? Plan(write({"sources", p[1], "--", *source})) : Plan(missing);
    }
    if (route == "sources/rename") {
        auto source = id();
        auto title = text("title");
        return source && title ? Plan(write({"sources", "rename", "--", *source, *title})) : Plan(missing);
    }
    if (route == "memory/retention") {
        // Either the exact string "forever" or a digit count. {"days": 30} gives "30", {"days":
        // "forever"} gives "forever", and {"days": -1} counts as missing.
        auto days = stringField(body, "days") == std::optional<std::string>("forever")
                        ? std::optional<std::string>("forever")
                        : id("days");
        return days ? Plan(write({"memory", "retention", "--", *days})) : Plan(missing);
    }
    if (route == "sources/keep") {
        auto source = id();
        auto keep = boolField(body, "keep");
        if (!source || !keep) {
            return missing;
        }
        return *keep ? write({"sources", "keep", "--", *source}) : write({"sources", "keep", "--off", "--", *source});
    }
    if (route == "memory/purge") {
        // This route needs no field, so it is planned even from an empty body.
        return write({"memory", "purge"});
    }
    if (route == "memory/backup") {
        auto folder = text("folder");
        if (!folder) {
            return missing;
        }
        Command backup = write({"memory", "backup", "--", *folder});
        // A backup may take long, so it is run as slow like the AI questions.
        backup.slow = true;
        return backup;
    }
    if (route == "visual/star") {
        auto frame = id("frame");
        auto starred = boolField(body, "starred");
        if (!frame || !starred) {
            return missing;
        }
        std::vector<std::string> args = {"visual", "star"};
        if (!*starred) {
            args.push_back("--off");
        }
        args.insert(args.end(), {"--", *frame});
        return write(args);
    }
    if (route == "visual/note") {
        auto session = id("session");
        auto note = text("text");
        if (!session || !note) {
            return missing;
        }
        std::vector<std::string> args = {"visual", "note", "--", *session};
        // A blank note sends no text argument, only the session.
        if (!Text::isBlank(*note)) {
            args.push_back(*note);
        }
        return write(args);
    }
    if (route == "share/switch") {
        auto name = text("name");
        auto on = boolField(body, "on");
        if (!name || !on) {
            return missing;
        }
        const std::string state = *on ? "on" : "off";
        // The name "enabled" switches all sharing on or off.
        if (*name == "enabled") {
            return write({"share", state});
        }
        if (isOneOf(*name, shareSwitches)) {
            return write({"share", *name, state});
        }
        if (isOneOf(*name, lanes)) {
            return write({"share", "lane", *name, state});
        }
        return refuse("There is no sharing switch of that name.");
    }
    if (route == "brells/feedback") {
        auto insight = id();
        auto reason = text("reason");
        if (!insight || !reason) {
            return missing;
        }
        std::vector<std::string> args = {"insights", "feedback"};
        // The optional source is joined to its option so it cannot be read as a separate option,
        // and it stays before "--".
        if (auto source = idField(body, "source")) {
            args.push_back("--source=" + *source);
        }
        args.insert(args.end(), {"--", *insight, *reason});
        return write(args);
    }
    return refuse("There is no such page.", 404);
}

// True only for a 404 refusal. A 400 or a 405 means the route exists.
bool isNotFound(const Plan& found) {
    auto* refusal = std::get_if<Refusal>(&found);
    return refusal && refusal->status == 404;
}

} // namespace

// Replaces each known phrase in turn, longer ones first. "Check it in Settings → AI." is therefore
// replaced whole before the bare "Settings → AI" entry could split it.
std::string forThisComputer(const std::string& sentence) {
    static const std::string exportKey =
        "export ANTHROPIC_API_KEY=\u2026 (or OPENAI_API_KEY=\u2026) in a terminal and start brell web again there";
    static const std::pair<std::string, std::string> phrases[] = {
        {"Add an API key in Settings \u2192 AI, or choose another provider.",
         "Set an API key: stop brell web, " + exportKey + "; or choose another provider with: brell ai use PROVIDER."},
        {"Check it in Settings \u2192 AI.",
         "Check ANTHROPIC_API_KEY (or OPENAI_API_KEY) in the terminal that started brell web."},
        {"Enter it again in Settings \u2192 AI.", "Set it again: stop brell web, " + exportKey + "."},
        {"or check Settings \u2192 AI.", "or see what is set up with: brell ai status."},
        {"in Settings \u2192 AI", "with: brell ai use PROVIDER"},
        {"Settings \u2192 AI", "brell ai status"},
    };
    std::string out = sentence;
    for (const auto& [from, to] : phrases) {
        // The search resumes after the inserted text, so a replacement is never scanned again. A
        // sentence with none of the phrases comes back unchanged.
        for (auto at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
            out.replace(at, from.size(), to);
        }
    }
    return out;
}

Plan plan(const Request& request) {
    // A path of exactly "/api/" has no route.
    if (!request.path.starts_with("/api/") || request.path.size() == 5) {
        return refuse("There is no such page.", 404);
    }
    const std::vector<std::string> p = pieces(request.path);
    // An empty piece, as a doubled or trailing slash can give, is refused rather than matched.
    if (std::any_of(p.begin(), p.end(), [](const std::string& part) { return part.empty(); })) {
        return refuse("There is no such page.", 404);
    }
    if (request.method == "GET") {
        Plan found = readPlan(request, p);
        // The write table is asked with an empty object. A known POST route then answers 400 or a
        // command, never 404, so that path asked with GET gets 405.
        if (isNotFound(found) && !isNotFound(writePlan(p, Json::object()))) {
            return refuse("Changes are made with POST.", 405);
        }
        return found;
    }
    if (request.method == "POST") {
        // A body that is not a JSON object is first planned as an empty one, so an unknown path
        // still gets 404 before the body is judged.
        Plan found = writePlan(p, bodyObject(request.body).value_or(Json::object()));
        if (isNotFound(found)) {
            // The read table is asked as a GET with q set, so a known read path is recognised;
            // only whether the answer is 404 matters.
            if (!isNotFound(readPlan(Request{"GET", request.path, {{"q", "x"}}, ""}, p))) {
                return refuse("Only changes are made with POST.", 405);
            }
            return found;
        }
        // This is a known write route with a malformed body, so the 400 about the body replaces
        // whatever the empty-object plan said.
        if (!bodyObject(request.body)) {
            return refuse("The request's body is not a JSON object.");
        }
        return found;
    }
    return refuse("Only GET and POST are answered.", 405);
}

} // namespace brell::WebRoutes
