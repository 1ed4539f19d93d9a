#pragma once
// What each request to the page's `/api/…` asks for, decided before anything runs: the
// brell command line (or several, for a page that gathers the answers of several
// commands) whose `--json` answer or message it is, or a refusal with its status and
// sentence. The server runs the command in its own process, so every record and every
// check of an argument is the command line's own; this table only turns a request into
// arguments, with every value the browser gave placed where no option can be read from
// it (after "--", or as "--option=value").
//
// A GET only reads: asking the AI provider (which sends passages of the memory away)
// is a POST, as every change is.
//
// A picture (/api/visual/SESSION/FRAME) and a video's played ranges
// (/api/sources/ID/ranges) are not commands; the server answers them itself (see
// WebServer). Functions without state; thread-safe; throw
// nothing except std::bad_alloc.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brell::WebRoutes {

struct Request {
    std::string method; // "GET" or "POST"
    std::string path;   // "/api/search"
    std::map<std::string, std::string> query;
    std::string body; // a POST's JSON object
};

// One command, its arguments after the program's name. `write` commands answer with
// their message ({"ok": true, "message": …}); the others with their --json answer, or
// with plain text when `text` is set. A `slow` command (an AI provider's answer, a
// backup) may take many seconds: the server tells the page the step it is at, and
// stops it when the page stops waiting.
struct Command {
    std::vector<std::string> args;
    bool write = false;
    bool text = false;
    bool slow = false;
};

// Several commands whose answers make one object, each under its name.
struct Gathered {
    std::vector<std::pair<std::string, Command>> parts;
};

// A passage of the memory saved to the board as a quote: its whole text, or the words
// the user selected in it (which must be found in it), never the text a page shows of
// it. The server reads the passage itself.
struct Quote {
    std::string chunk; // the passage's id
    std::optional<std::string> cueMs;
    std::optional<std::string> selection;
    std::optional<std::string> lane;
};

struct Refusal {
    int status = 400;
    std::string sentence;
};

using Plan = std::variant<Command, Gathered, Quote, Refusal>;

// A failure sentence as the page shows it: the AI provider's errors name a settings
// window this computer does not have; here a key comes from the environment brell web
// was started with, and a provider is chosen with a command.
std::string forThisComputer(const std::string& sentence);

// The plan for `request`; a path no route knows is refused with 404, a known path asked
// with the wrong method with 405, and a body or value the route cannot use with 400.
Plan plan(const Request& request);

} // namespace brell::WebRoutes
