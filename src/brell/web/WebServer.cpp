#include "brell/web/WebServer.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include <CLI/CLI.hpp>
// Every answer's headers and body leave at once: with Nagle's algorithm the body of a
// small answer waits for the peer's delayed acknowledgement of the headers (40 ms).
#define CPPHTTPLIB_TCP_NODELAY true
#include <httplib.h>
#include <netinet/tcp.h>

#include "BrellMemory/db/MemoryStore.h"
#include "brell/AppContext.h"
#include "brell/BoundedInput.h"
#include "brell/Commands.h"
#include "brell/TextOutput.h"
#include "brell/web/WebAssets.h"
#include "brell/web/WebRoutes.h"
#include "brell/web/WebSecurity.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

// The largest body a request may carry (a quote, a note), and the largest picture served.
constexpr std::size_t maxBodyBytes = 1u << 20;
constexpr std::size_t webPictureLimit = 16u << 20;
constexpr int threads = 4;

std::string jsonText(const OrderedJson& value) {
    std::ostringstream out;
    TextOutput::printJson(out, value, -1);
    return out.str();
}

void answerJson(httplib::Response& res, int status, const OrderedJson& value) {
    res.status = status;
    res.set_content(jsonText(value), "application/json; charset=utf-8");
}

void refuse(httplib::Response& res, int status, const std::string& sentence) {
    answerJson(res, status, OrderedJson{{"error", sentence}});
}

// What one command printed, and the sentence it failed with ("" when it succeeded).
struct CommandRun {
    std::string out;
    std::string error;
    bool usage = false;
};

using Registration = void (*)(CLI::App&, AppContext&);

// The command groups a request's command needs, by its first word: registering every
// command of the application costs more than many a request's answer. Any other word
// gets them all.
std::vector<Registration> registrationsFor(const std::string& command) {
    static const std::map<std::string, std::vector<Registration>> groups = {
        {"search", {registerSearchCommands}},
        {"ask", {registerSearchCommands}},
        {"moments", {registerMomentsCommands}},
        {"board", {registerBoardCommands}},
        {"sources", {registerSourcesCommands}},
        {"brells", {registerBrellsCommands}},
        {"insights", {registerInsightsCommands}},
        {"visual", {registerVisualCommands}},
        {"share", {registerShareCommands}},
        {"ai", {registerAICommands}},
        {"setup", {registerSetupCommand}},
        {"doctor", {registerInstallCommands}},
        {"memory", {registerMemoryCommands, registerRetentionCommands}},
        {"screen", {registerScreenCommands, registerSummaryCommands}},
    };
    auto found = groups.find(command);
    return found == groups.end() ? std::vector<Registration>{registerCommands} : found->second;
}

// Runs one command line in this process, as the brell application runs it, with a
// context of its own: the memory and the board are opened for this command alone.
CommandRun runCommand(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CommandRun run;
    {
        AppContext context(out, err, err);
        CLI::App app{"BRELL", "brell"};
        app.require_subcommand(1);
        for (Registration registration : registrationsFor(args.empty() ? std::string() : args.front())) {
            registration(app, context);
        }
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        try {
            app.parse(reversed);
        } catch (const CLI::ParseError& e) {
            run.error = e.what();
            run.usage = true;
        } catch (const std::exception& e) {
            run.error = e.what();
        }
    }
    run.out = out.str();
    return run;
}

std::optional<OrderedJson> parsedAnswer(const std::string& out) {
    OrderedJson parsed = OrderedJson::parse(out, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

bool isDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

struct WebServer::State {
    std::string token;
    int port = 0;
    httplib::Server server;
    // The commands take turns: each opens the memory and the board for itself.
    std::mutex commands;

    void answer(const httplib::Request& req, httplib::Response& res);
    bool authorized(const httplib::Request& req, bool* fromQuery) const;
    void answerAPI(const httplib::Request& req, httplib::Response& res);
    void answerCommand(const WebRoutes::Command& command, const httplib::Request& req, httplib::Response& res);
    void answerGathered(const WebRoutes::Gathered& gathered, httplib::Response& res);
    void answerPicture(const std::string& session, const std::string& frame, httplib::Response& res);
    void answerRanges(const std::string& source, httplib::Response& res);
};

bool WebServer::State::authorized(const httplib::Request& req, bool* fromQuery) const {
    if (auto cookie = WebSecurity::cookieValue(req.get_header_value("Cookie"), WebSecurity::cookieName(port));
        cookie && WebSecurity::tokenMatches(token, *cookie)) {
        return true;
    }
    if (req.path.starts_with("/api/")) {
        auto bearer = WebSecurity::bearerToken(req.get_header_value("Authorization"));
        return bearer && WebSecurity::tokenMatches(token, *bearer);
    }
    if (req.path == "/" && req.has_param("token") && WebSecurity::tokenMatches(token, req.get_param_value("token"))) {
        *fromQuery = true;
        return true;
    }
    return false;
}

void WebServer::State::answer(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Security-Policy", WebSecurity::contentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    // A foreign name for this address is a page of another site reaching in.
    if (!WebSecurity::hostAllowed(req.get_header_value("Host"), port)) {
        refuse(res, 403, "This page is served only at " + WebSecurity::pageOrigin(port) + ".");
        return;
    }
    bool fromQuery = false;
    if (!authorized(req, &fromQuery)) {
        refuse(res, 401, "Open the page at the address brell web printed, with its token.");
        return;
    }
    if (req.method != "GET" && req.method != "POST") {
        refuse(res, 405, "Only GET and POST are answered.");
        return;
    }
    if (req.method == "POST" && !WebSecurity::originAllowed(req.get_header_value("Origin"), port)) {
        refuse(res, 403, "Changes are taken only from the page itself.");
        return;
    }
    if (req.path.starts_with("/api/")) {
        answerAPI(req, res);
        return;
    }
    auto asset = req.method == "GET" ? WebAssets::find(req.path) : std::nullopt;
    if (!asset) {
        refuse(res, 404, "There is no such page.");
        return;
    }
    if (fromQuery) {
        res.set_header("Set-Cookie", WebSecurity::setCookie(port, token));
    }
    res.status = 200;
    res.set_content(std::string(asset->bytes), std::string(asset->type).c_str());
}

void WebServer::State::answerAPI(const httplib::Request& req, httplib::Response& res) {
    const std::vector<std::string> p = Text::split(req.path.substr(5), '/');
    if (req.method == "GET" && p.size() == 3 && p[0] == "visual" && isDigits(p[1]) && isDigits(p[2])) {
        answerPicture(p[1], p[2], res);
        return;
    }
    if (req.method == "GET" && p.size() == 3 && p[0] == "sources" && isDigits(p[1]) && p[2] == "ranges") {
        answerRanges(p[1], res);
        return;
    }
    WebRoutes::Request request{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.params) {
        request.query.emplace(name, value);
    }
    WebRoutes::Plan plan = WebRoutes::plan(request);
    if (auto* refusal = std::get_if<WebRoutes::Refusal>(&plan)) {
        refuse(res, refusal->status, refusal->sentence);
    } else if (auto* command = std::get_if<WebRoutes::Command>(&plan)) {
        answerCommand(*command, req, res);
    } else {
        answerGathered(std::get<WebRoutes::Gathered>(plan), res);
    }
}

void WebServer::State::answerCommand(const WebRoutes::Command& command, const httplib::Request& req,
                                     httplib::Response& res) {
    CommandRun run;
    {
        std::lock_guard lock(commands);
        run = runCommand(command.args);
    }
    if (command.text && run.error.empty()) {
        res.status = 200;
        if (req.get_param_value("download") == "1") {
            res.set_header("Content-Disposition", "attachment; filename=\"brell-brief.md\"");
        }
        res.set_content(Text::sanitizeUTF8(run.out), "text/markdown; charset=utf-8");
        return;
    }
    if (command.write) {
        if (!run.error.empty()) {
            refuse(res, 400, run.error);
            return;
        }
        answerJson(res, 200, OrderedJson{{"ok", true}, {"message", Text::trim(run.out)}});
        return;
    }
    // A read that failed after printing its answer (an AI provider that failed after the
    // search's own sources) still gives that answer, which names the failure.
    if (OrderedJson::accept(run.out)) {
        // Already written by the one JSON printer: sent as the command printed it.
        res.status = 200;
        res.set_content(run.out, "application/json; charset=utf-8");
        return;
    }
    refuse(res, run.error.empty() ? 500 : 400, run.error.empty() ? "The answer could not be read." : run.error);
}

void WebServer::State::answerGathered(const WebRoutes::Gathered& gathered, httplib::Response& res) {
    OrderedJson all = OrderedJson::object();
    std::lock_guard lock(commands);
    for (const auto& [name, command] : gathered.parts) {
        CommandRun run = runCommand(command.args);
        auto answer = parsedAnswer(run.out);
        all[name] = answer ? *answer : OrderedJson{{"error", run.error.empty() ? "no answer" : run.error}};
    }
    answerJson(res, 200, all);
}

void WebServer::State::answerPicture(const std::string& session, const std::string& frame, httplib::Response& res) {
    std::optional<std::string> file;
    try {
        std::ostringstream none;
        std::lock_guard lock(commands);
        AppContext context(none, none, none);
        MemoryStore& store = context.memory();
        auto found = store.visualFrame(std::stoll(frame));
        // The picture is named by its ids; the path is the memory's own, and only a file
        // inside the Visual folder is ever read.
        if (found && found->sessionID == std::stoll(session)) {
            file = WebSecurity::fileInside(store.visualDirectory(), store.visualURL(*found));
        }
    } catch (const std::exception& e) {
        refuse(res, 500, e.what());
        return;
    }
    if (!file) {
        refuse(res, 404, "There is no such picture.");
        return;
    }
    auto picture = BoundedInput::fromFile(*file, webPictureLimit);
    if (!picture || picture->more) {
        refuse(res, 404, "There is no such picture.");
        return;
    }
    res.status = 200;
    res.set_content(picture->bytes, "image/jpeg");
}

void WebServer::State::answerRanges(const std::string& source, httplib::Response& res) {
    OrderedJson answer;
    try {
        std::ostringstream none;
        std::lock_guard lock(commands);
        AppContext context(none, none, none);
        MemoryStore& store = context.memory();
        const int64_t id = std::stoll(source);
        auto found = store.source(id);
        if (!found) {
            refuse(res, 404, "There is no source " + source + ".");
            return;
        }
        int64_t length = 0;
        auto ranges = [&length](const std::vector<Range>& all) {
            OrderedJson list = OrderedJson::array();
            for (const Range& r : all) {
                list.push_back({r.start, r.end});
                length = std::max(length, r.end);
            }
            return list;
        };
        answer = {{"sourceID", id}, {"kind", found->kind}};
        answer["watched"] = ranges(store.observedRanges(id, "range"));
        answer["played"] = ranges(store.observedRanges(id, "played"));
        for (const ChunkRecord& chunk : store.chunks(id)) {
            length = std::max(length, chunk.endMs.value_or(chunk.startMs.value_or(0)));
        }
        answer["lengthMs"] = length;
    } catch (const std::exception& e) {
        refuse(res, 500, e.what());
        return;
    }
    answerJson(res, 200, answer);
}

WebServer::WebServer(std::string token) : state_(std::make_unique<State>()) {
    state_->token = std::move(token);
    httplib::Server& server = state_->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(maxBodyBytes);
    // Without the library's SO_REUSEPORT, a port another program listens on is refused
    // instead of shared with it.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<void*>(&yes), sizeof(yes));
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<void*>(&yes), sizeof(yes));
    });
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    State* state = state_.get();
    auto handler = [state](const httplib::Request& req, httplib::Response& res) {
        try {
            state->answer(req, res);
        } catch (const std::exception& e) {
            refuse(res, 500, e.what());
        }
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Patch(".*", handler);
    server.Delete(".*", handler);
    server.Options(".*", handler);
}

WebServer::~WebServer() {
    state_->server.stop();
}

int WebServer::bind(int port) {
    httplib::Server& server = state_->server;
    int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        throw Error("could not listen on 127.0.0.1" + (port == 0 ? std::string() : ":" + std::to_string(port)) +
                    "; the port may be in use.");
    }
    state_->port = bound;
    return bound;
}

void WebServer::run(const CancelToken& stop) {
    httplib::Server& server = state_->server;
    std::thread listener([&server] { server.listen_after_bind(); });
    while (!stop.waitFor(std::chrono::seconds(1))) {
    }
    server.stop();
    listener.join();
}

std::string WebServer::address() const {
    return WebSecurity::pageOrigin(state_->port) + "/?token=" + state_->token;
}

} // namespace brell
