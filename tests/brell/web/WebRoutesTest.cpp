#include "brell/web/WebRoutes.h"

#include <gtest/gtest.h>

namespace brell {
namespace {

using Args = std::vector<std::string>;

// The arguments of a single command, or the refusal's status (as "refused 404").
std::variant<Args, std::string> outcome(const WebRoutes::Plan& plan) {
    if (auto* command = std::get_if<WebRoutes::Command>(&plan)) {
        return command->args;
    }
    if (auto* refusal = std::get_if<WebRoutes::Refusal>(&plan)) {
        return "refused " + std::to_string(refusal->status);
    }
    return std::string("gathered");
}

TEST(WebRoutesTest, EachRequestBecomesTheCommandLineWithValuesOutOfReachOfOptions) {
    struct Case {
        const char* name;
        WebRoutes::Request request;
        std::variant<Args, std::string> want;
    };
    const Case cases[] = {
        {"search", {"GET", "/api/search", {{"q", "tides moon"}}, ""}, Args{"search", "--json", "--", "tides moon"}},
        // A query that looks like options is still the words searched for.
        {"search words like options",
         {"GET", "/api/search", {{"q", "--limit 1 --kind note"}}, ""},
         Args{"search", "--json", "--", "--limit 1 --kind note"}},
        {"search without words", {"GET", "/api/search", {{"q", "   "}}, ""}, "refused 400"},
        {"moments", {"GET", "/api/moments", {{"q", "moon"}}, ""}, Args{"moments", "--json", "--", "moon"}},
        {"moments with the model",
         {"GET", "/api/moments", {{"q", "moon"}, {"ai", "1"}}, ""},
         Args{"moments", "--json", "--ai", "--", "moon"}},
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
        {"a quote",
         {"POST", "/api/board/quote", {}, R"({"text":"--lane=links","url":"https://example.com/a","title":"T"})"},
         Args{"board", "add-quote", "--text=--lane=links", "--url=https://example.com/a", "--title=T"}},
        {"a quote to a lane",
         {"POST", "/api/board/quote", {}, R"({"text":"x","url":"https://e.com","lane":"notes"})"},
         Args{"board", "add-quote", "--text=x", "--url=https://e.com", "--lane=notes"}},
        {"a quote to no lane",
         {"POST", "/api/board/quote", {}, R"({"text":"x","url":"https://e.com","lane":"--off"})"},
         "refused 400"},
        {"a quote without its page", {"POST", "/api/board/quote", {}, R"({"text":"x"})"}, "refused 400"},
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(WebRoutes::plan(c.request)), c.want);
    }
}

TEST(WebRoutesTest, WritesAreMarkedAndTheBriefIsText) {
    auto quote = std::get<WebRoutes::Command>(
        WebRoutes::plan({"POST", "/api/board/quote", {}, R"({"text":"x","url":"https://e.com"})"}));
    EXPECT_TRUE(quote.write);
    auto board = std::get<WebRoutes::Command>(WebRoutes::plan({"GET", "/api/board", {}, ""}));
    EXPECT_FALSE(board.write);
    auto brief = std::get<WebRoutes::Command>(WebRoutes::plan({"GET", "/api/board/brief", {}, ""}));
    EXPECT_TRUE(brief.text);
    EXPECT_EQ(brief.args, (Args{"board", "export"}));
    auto status = std::get<WebRoutes::Gathered>(WebRoutes::plan({"GET", "/api/status", {}, ""}));
    std::vector<std::string> names;
    for (const auto& [name, command] : status.parts) {
        names.push_back(name);
        EXPECT_FALSE(command.write) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"memory", "setup", "doctor", "ai", "share"}));
}

} // namespace
} // namespace brell
