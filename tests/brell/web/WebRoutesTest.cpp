/*
 * Checks how WebRoutes turns a web request (method, path, query fields, JSON body) into a plan: a
 * command line to run, a refusal with an HTTP status, a quote of a passage, or several commands
 * gathered under names. The helper outcome flattens each plan into one comparable value, so a
 * single table of cases can be checked with one EXPECT_EQ per row. A second test checks the flags
 * a command carries: whether it writes and whether its output is text. A third checks that
 * forThisComputer rewrites the AI provider's failure sentences into advice that names commands
 * instead of a settings window.
 */
#include "brell/web/WebRoutes.h"

#include <gtest/gtest.h>

namespace brell {
namespace {

using Args = std::vector<std::string>;

// The arguments of a single command, or the refusal's status (as "refused 404").
std::variant<Args, std::string> outcome(const WebRoutes::Plan& plan) {
    // A Command yields its argument list. Every other plan kind becomes a string, so one
    // std::variant<Args, std::string> can hold any outcome and be compared with the expected one.
    if (auto* command = std::get_if<WebRoutes::Command>(&plan)) {
        return command->args;
    }
    if (auto* refusal = std::get_if<WebRoutes::Refusal>(&plan)) {
        return "refused " + std::to_string(refusal->status);
    }
    // Absent optional fields show as "-". For example, {"chunkID":12} gives "quote 12 cue -
    // selection - lane -". A numeric cueMs of 61000 appears as the text "61000", so these fields
    // are compared as strings.
    if (auto* quote = std::get_if<WebRoutes::Quote>(&plan)) {
        return "quote " + quote->chunk + " cue " + quote->cueMs.value_or("-") + " selection " +
               quote->selection.value_or("-") + " lane " + quote->lane.value_or("-");
    }
    // Any other kind of plan, such as what /api/status and /api/share give, becomes "gathered";
    // its parts are not compared here but in the next test.
    return std::string("gathered");
}

// The name's promise is that user values always follow "--", so the command never reads them as
// options. For example, q "--limit 1 --kind note" stays one argument after "--" rather than
// setting a limit.
TEST(WebRoutesTest, EachRequestBecomesTheCommandLineWithValuesOutOfReachOfOptions) {
    struct Case {
        const char* name;
        WebRoutes::Request request;
        std::variant<Args, std::string> want;
    };
    // Read off the rows: a 400 marks a bad value, a 404 an unknown path, and a 405 a known path
    // with the wrong method. A POST question is trimmed (" --limit 3 " becomes "--limit 3"). Ids
    // may be numbers or digit strings, but negative ones or ones with extra words are refused.
    // Boolean switches must be JSON true or false, and false adds "--off".
    const Case cases[] = {
        {"search", {"GET", "/api/search", {{"q", "tides moon"}}, ""}, Args{"search", "--json", "--", "tides moon"}},
        // A query that looks like options is still the words searched for.
        {"search words like options",
         {"GET", "/api/search", {{"q", "--limit 1 --kind note"}}, ""},
         Args{"search", "--json", "--", "--limit 1 --kind note"}},
        {"search without words", {"GET", "/api/search", {{"q", "   "}}, ""}, "refused 400"},
        {"moments", {"GET", "/api/moments", {{"q", "moon"}}, ""}, Args{"moments", "--json", "--", "moon"}},
        // Nothing asked with GET goes to the AI provider: the question is a POST.
        {"moments with the model by GET", {"GET", "/api/moments", {{"q", "moon"}, {"ai", "1"}}, ""}, "refused 405"},
        {"moments with the model off by GET", {"GET", "/api/moments", {{"q", "moon"}, {"ai", "0"}}, ""}, "refused 405"},
        {"ask", {"GET", "/api/ask", {{"q", "why two tides"}}, ""}, Args{"ask", "--json", "--", "why two tides"}},
        {"ask with the model by GET", {"GET", "/api/ask", {{"q", "moon"}, {"ai", "1"}}, ""}, "refused 405"},
        {"ask with the model",
         {"POST", "/api/ask", {}, R"({"q":" --limit 3 "})"},
         Args{"ask", "--json", "--ai", "--", "--limit 3"}},
        {"moments with the model",
         {"POST", "/api/moments", {}, R"({"q":"moon"})"},
         Args{"moments", "--json", "--ai", "--", "moon"}},
        {"ask with no question", {"POST", "/api/ask", {}, R"({"q":"  "})"}, "refused 400"},
        {"board", {"GET", "/api/board", {}, ""}, Args{"board", "list", "--json"}},
        {"sources", {"GET", "/api/sources", {}, ""}, Args{"sources", "list", "--json"}},
        {"brells", {"GET", "/api/brells", {}, ""}, Args{"brells", "list", "--all", "--json"}},
        {"a brell's suggestions",
         {"GET", "/api/brells/4/insights", {}, ""},
         Args{"insights", "list", "--json", "--", "4"}},
        {"visual sessions", {"GET", "/api/visual", {}, ""}, Args{"visual", "list", "--json"}},
        {"one visual session", {"GET", "/api/visual/12", {}, ""}, Args{"visual", "show", "--json", "--", "12"}},
        {"status", {"GET", "/api/status", {}, ""}, "gathered"},
        {"sharing", {"GET", "/api/share", {}, ""}, "gathered"},
        // A quote names its passage; its text is the memory's, never the page's.
        {"a quote", {"POST", "/api/board/quote", {}, R"({"chunkID":12})"}, "quote 12 cue - selection - lane -"},
        {"a quote at a moment with a selection",
         {"POST", "/api/board/quote", {}, R"({"chunkID":"12","cueMs":61000,"selection":"--lane=x","lane":"notes"})"},
         "quote 12 cue 61000 selection --lane=x lane notes"},
        {"a quote given as text",
         {"POST", "/api/board/quote", {}, R"({"text":"x","url":"https://e.com"})"},
         "refused 400"},
        {"a quote to no lane", {"POST", "/api/board/quote", {}, R"({"chunkID":1,"lane":"--off"})"}, "refused 400"},
        {"a quote of a negative passage", {"POST", "/api/board/quote", {}, R"({"chunkID":-1})"}, "refused 400"},
        {"a note",
         {"POST", "/api/board/note", {}, R"({"id":"ABCDEF12","text":"--off"})"},
         Args{"board", "note", "--", "ABCDEF12", "--off"}},
        {"a move",
         {"POST", "/api/board/move", {}, R"({"id":"ABCDEF12","lane":"notes"})"},
         Args{"board", "move", "--", "ABCDEF12", "notes"}},
        {"private",
         {"POST", "/api/board/private", {}, R"({"id":"ABCDEF12","private":true})"},
         Args{"board", "private", "--", "ABCDEF12"}},
        {"not private",
         {"POST", "/api/board/private", {}, R"({"id":"ABCDEF12","private":false})"},
         Args{"board", "private", "--off", "--", "ABCDEF12"}},
        {"private as a word",
         {"POST", "/api/board/private", {}, R"({"id":"ABCDEF12","private":"yes"})"},
         "refused 400"},
        {"a card removed",
         {"POST", "/api/board/delete", {}, R"({"id":"ABCDEF12"})"},
         Args{"board", "remove", "--", "ABCDEF12"}},
        {"a source muted", {"POST", "/api/sources/mute", {}, R"({"id":3})"}, Args{"sources", "mute", "--", "3"}},
        {"a source id as digits",
         {"POST", "/api/sources/unmute", {}, R"({"id":"3"})"},
         Args{"sources", "unmute", "--", "3"}},
        {"a negative source id", {"POST", "/api/sources/delete", {}, R"({"id":-3})"}, "refused 400"},
        {"a source id with more", {"POST", "/api/sources/delete", {}, R"({"id":"3 --all"})"}, "refused 400"},
        {"a source renamed",
         {"POST", "/api/sources/rename", {}, R"({"id":3,"title":"-x"})"},
         Args{"sources", "rename", "--", "3", "-x"}},
        {"a star",
         {"POST", "/api/visual/star", {}, R"({"frame":5,"starred":true})"},
         Args{"visual", "star", "--", "5"}},
        {"a star off",
         {"POST", "/api/visual/star", {}, R"({"frame":5,"starred":false})"},
         Args{"visual", "star", "--off", "--", "5"}},
        {"a visual note",
         {"POST", "/api/visual/note", {}, R"({"session":2,"text":"chart"})"},
         Args{"visual", "note", "--", "2", "chart"}},
        {"a visual note cleared",
         {"POST", "/api/visual/note", {}, R"({"session":2,"text":" "})"},
         Args{"visual", "note", "--", "2"}},
        {"sharing on", {"POST", "/api/share/switch", {}, R"({"name":"enabled","on":true})"}, Args{"share", "on"}},
        {"sharing memory off",
         {"POST", "/api/share/switch", {}, R"({"name":"memory","on":false})"},
         Args{"share", "memory", "off"}},
        {"a lane shared",
         {"POST", "/api/share/switch", {}, R"({"name":"notes","on":true})"},
         Args{"share", "lane", "notes", "on"}},
        {"an unknown switch", {"POST", "/api/share/switch", {}, R"({"name":"log","on":true})"}, "refused 400"},
        {"feedback",
         {"POST", "/api/brells/feedback", {}, R"({"id":7,"reason":"useful"})"},
         Args{"insights", "feedback", "--", "7", "useful"}},
        {"retention", {"POST", "/api/memory/retention", {}, R"({"days":7})"}, Args{"memory", "retention", "--", "7"}},
        {"retention forever",
         {"POST", "/api/memory/retention", {}, R"({"days":"forever"})"},
         Args{"memory", "retention", "--", "forever"}},
        {"retention in words", {"POST", "/api/memory/retention", {}, R"({"days":"never"})"}, "refused 400"},
        {"a source kept",
         {"POST", "/api/sources/keep", {}, R"({"id":3,"keep":true})"},
         Args{"sources", "keep", "--", "3"}},
        {"a source unpinned",
         {"POST", "/api/sources/keep", {}, R"({"id":3,"keep":false})"},
         Args{"sources", "keep", "--off", "--", "3"}},
        {"a source kept without saying", {"POST", "/api/sources/keep", {}, R"({"id":3})"}, "refused 400"},
        {"a body that is not an object", {"POST", "/api/board/note", {}, "[1]"}, "refused 400"},
        {"a body that is not JSON", {"POST", "/api/board/note", {}, "id=1"}, "refused 400"},
        {"a write asked with GET", {"GET", "/api/board/quote", {}, ""}, "refused 405"},
        {"a read asked with POST", {"POST", "/api/board", {}, "{}"}, "refused 405"},
        {"another method", {"DELETE", "/api/board", {}, ""}, "refused 405"},
        {"an unknown page", {"GET", "/api/memory/clear", {}, ""}, "refused 404"},
        {"an unknown write", {"POST", "/api/memory/clear", {}, "{}"}, "refused 404"},
        {"an empty piece", {"GET", "/api/visual//1", {}, ""}, "refused 404"},
        {"a climb", {"GET", "/api/visual/../board", {}, ""}, "refused 404"},
        {"the API's root", {"GET", "/api/", {}, ""}, "refused 404"},
    };
    // Every row fails at the same source line, so SCOPED_TRACE adds the case name to any failure
    // message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This compares variants. An expected Args never equals a string outcome, so a plan of the
        // wrong kind fails even when the text looks alike.
        EXPECT_EQ(outcome(WebRoutes::plan(c.request)), c.want);
    }
}

// std::get throws bad_variant_access when the plan is of another kind, and gtest reports that as a
// failure of this test.
TEST(WebRoutesTest, WritesAreMarkedAndTheBriefIsText) {
    auto note = std::get<WebRoutes::Command>(
        WebRoutes::plan({"POST", "/api/board/note", {}, R"({"id":"ABCDEF12","text":"x"})"}));
    EXPECT_TRUE(note.write);
    // A question to the AI provider changes nothing: it does not wait for the changes.
    auto ask = std::get<WebRoutes::Command>(WebRoutes::plan({"POST", "/api/ask", {}, R"({"q":"x"})"}));
    // This is a POST yet not a write, so the write flag does not follow the HTTP method.
    EXPECT_FALSE(ask.write);
    auto board = std::get<WebRoutes::Command>(WebRoutes::plan({"GET", "/api/board", {}, ""}));
    EXPECT_FALSE(board.write);
    auto brief = std::get<WebRoutes::Command>(WebRoutes::plan({"GET", "/api/board/brief", {}, ""}));
    // The brief maps to "board export" and is marked as text, unlike the --json commands elsewhere
    // in the table.
    EXPECT_TRUE(brief.text);
    EXPECT_EQ(brief.args, (Args{"board", "export"}));
    // Status is expected as a Gathered plan whose parts pair a name with a command.
    auto status = std::get<WebRoutes::Gathered>(WebRoutes::plan({"GET", "/api/status", {}, ""}));
    std::vector<std::string> names;
    // The names are collected in iteration order and compared as a sequence. That checks both
    // which five parts exist and their order, while each part is also checked to be a read.
    for (const auto& [name, command] : status.parts) {
        names.push_back(name);
        EXPECT_FALSE(command.write) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"memory", "setup", "doctor", "ai", "share"}));
}

// The AI provider's failures are said as this computer does it: no settings window.
TEST(WebRoutesTest, FailuresNameTheCommandsOfThisComputer) {
    // A provider sentence, and the fragments its rewritten form must each contain.
    struct Case {
        std::string sentence;
        std::vector<std::string> says;
    };
    // Each input points to "Settings → AI". Its rewrite must drop the word "Settings" and contain
    // every fragment listed. For example, the missing-key sentence must come back with "export
    // ANTHROPIC_API_KEY=" and "brell ai use PROVIDER".
    const Case cases[] = {
        {"Add an API key in Settings \u2192 AI, or choose another provider.",
         {"export ANTHROPIC_API_KEY=", "brell ai use PROVIDER"}},
        {"Your AI provider rejected the API key. Check it in Settings \u2192 AI.",
         {"Your AI provider rejected the API key.", "ANTHROPIC_API_KEY", "started brell web"}},
        {"Your AI provider couldn't answer. Try again later, or check Settings \u2192 AI.",
         {"Try again later", "brell ai status"}},
        {"Install Claude Code and sign in, or choose another provider in Settings \u2192 AI.",
         {"Install Claude Code and sign in", "brell ai use PROVIDER"}},
        {"The API key holds a line break. Enter it again in Settings \u2192 AI.", {"export ANTHROPIC_API_KEY="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        const std::string said = WebRoutes::forThisComputer(c.sentence);
        // find returning npos means "Settings" is absent from the rewritten sentence.
        EXPECT_EQ(said.find("Settings"), std::string::npos) << said;
        for (const std::string& words : c.says) {
            // Fragments are searched anywhere in the result, so their order within the rewritten
            // sentence is not checked.
            EXPECT_NE(said.find(words), std::string::npos) << said;
        }
    }
    // A sentence that does not mention the settings window comes back unchanged.
    EXPECT_EQ(WebRoutes::forThisComputer("No card has the id FFFFFFFF."), "No card has the id FFFFFFFF.");
}

} // namespace
} // namespace brell
