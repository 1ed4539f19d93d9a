#include "brell/web/WebServer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include <CLI/CLI.hpp>
#include <httplib.h>
#include <netinet/tcp.h>

#include "BrellMemory/db/MemoryKey.h"
#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/Intervals.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/visual/VisualFrame.h"
#include "BrellMemory/visual/VisualPolicy.h"
#include "brell/app/AppContext.h"
#include "brell/app/CommandTable.h"
#include "brell/output/TextOutput.h"
#include "brell/web/WebAssets.h"
#include "brell/web/WebConnection.h"
#include "brell/web/WebRoutes.h"
#include "brell/web/WebSecurity.h"
#include "platform/BoundedInput.h"
#include "platform/FileSystem.h"
#include "platform/PassphraseInput.h"
#include "platform/SecretKeyring.h"
#include "util/Json.h"
#include "util/SealedFile.h"
#include "util/Text.h"

namespace brell {
namespace {

// The largest body a request may carry (a quote, a note), and the largest picture served.
constexpr std::size_t maxBodyBytes = 1u << 20;
using VisualPolicy::maxPictureBytes;
// The body of an unlock: a passphrase of at most PassphraseInput::maximumSize bytes, each
// escaped in JSON at most six times as long.
constexpr std::size_t maxUnlockBytes = 6 * PassphraseInput::maximumSize + 64;
// A request's line and headers together; the page's are under 2 KB.
constexpr std::size_t maxHeadBytes = 16u << 10;
// A head must arrive whole this soon after its first byte, and a body this soon after
// its head was accepted: a peer that trickles is cut off.
constexpr auto headTime = std::chrono::seconds(5);
constexpr auto bodyTime = std::chrono::seconds(10);
// A connection waits this long for its next request, for at most this many requests.
constexpr int idleSeconds = 3;
constexpr int requestsPerConnection = 100;
// Every connection has a worker of its own while it is open: a page opens six at once,
// and idle or trickling connections end within the times above.
constexpr int threads = 32;
// Open memory connections kept for the reads between requests.
constexpr std::size_t idleStores = 4;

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
    answerJson(res, status, OrderedJson{{"error", WebRoutes::forThisComputer(sentence)}});
}

// What one command printed, and the sentence it failed with ("" when it succeeded).
struct CommandRun {
    std::string out;
    std::string error;
    bool usage = false;
};

// What steers a command run inside the server: the token that stops its long calls, and
// where it tells the step it is at.
struct Steering {
    CancelToken cancel;
    std::function<void(const std::string&)> onStep;
};

// Runs one command line in this process, as the brell application runs it, with a
// context of its own: the board is read for this command alone, and the memory too
// unless an open one is lent.
CommandRun runCommand(const std::vector<std::string>& args, MemoryStore* lent = nullptr,
                      const Steering* steering = nullptr) {
    CommandRun run;
    const std::string word = args.empty() ? std::string() : args.front();
    const CommandTable::Word* entry = CommandTable::find(word);
    if (entry == nullptr || !entry->onPage) {
        run.error = "The page cannot run brell " + word + ".";
        run.usage = true;
        return run;
    }
    std::ostringstream out;
    std::ostringstream err;
    {
        AppContext context(out, err, err);
        if (lent != nullptr) {
            context.lendMemory(*lent);
        }
        // Never Ctrl-C: the server's own handler stays, and several commands run at once.
        context.cancel = steering != nullptr ? steering->cancel : CancelToken();
        if (steering != nullptr) {
            context.onStep = steering->onStep;
        }
        CLI::App app{"BRELL", "brell"};
        app.require_subcommand(1);
        // Only the command's own groups: registering every command costs more than many
        // a request's answer.
        CommandTable::registerWord(app, context, word);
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

// The memory's open connections for reads, kept between requests so that a search does
// not pay for opening the file and warming its cache. A connection is handed to one
// request at a time; one opened on a file since replaced (a restored backup) is dropped.
class StorePool {
public:
    explicit StorePool(std::string path) : path_(std::move(path)) {}

    std::unique_ptr<MemoryStore> take() {
        const Identity now = identity();
        {
            std::lock_guard lock(mutex_);
            while (!idle_.empty()) {
                auto [store, was] = std::move(idle_.back());
                idle_.pop_back();
                if (was == now) {
                    return std::move(store);
                }
            }
        }
        auto store = std::make_unique<MemoryStore>(path_);
        std::lock_guard lock(mutex_);
        opened_[store.get()] = now;
        return store;
    }

    // Back for the next request; `sound` is false after a failure, when it is closed.
    void give(std::unique_ptr<MemoryStore> store, bool sound) {
        std::lock_guard lock(mutex_);
        Identity was = opened_[store.get()];
        if (!sound || idle_.size() >= idleStores) {
            opened_.erase(store.get());
            return;
        }
        idle_.emplace_back(std::move(store), was);
    }

private:
    using Identity = std::pair<dev_t, ino_t>;
    Identity identity() const {
        struct stat info {};
        return ::stat(path_.c_str(), &info) == 0 ? Identity{info.st_dev, info.st_ino} : Identity{0, 0};
    }

    std::string path_;
    std::mutex mutex_;
    std::vector<std::pair<std::unique_ptr<MemoryStore>, Identity>> idle_;
    std::map<MemoryStore*, Identity> opened_;
};

// A store of the pool for one request, given back when the request is done.
class PooledStore {
public:
    explicit PooledStore(StorePool& pool) : pool_(pool), store_(pool.take()) {}
    ~PooledStore() { pool_.give(std::move(store_), sound); }
    PooledStore(const PooledStore&) = delete;
    PooledStore& operator=(const PooledStore&) = delete;
    MemoryStore& operator*() { return *store_; }
    MemoryStore* operator->() { return store_.get(); }
    bool sound = false;

private:
    StorePool& pool_;
    std::unique_ptr<MemoryStore> store_;
};

// A slow command under way on a thread of its own, so that the connection's thread can
// watch the page and tell it the step the command is at. Stopped (its token cancelled)
// and joined when it goes away.
class SlowRun {
public:
    using Work = std::function<CommandRun(const Steering&)>;

    explicit SlowRun(Work work) : started_(std::chrono::steady_clock::now()) {
        steering_.onStep = [this](const std::string& words) {
            std::lock_guard lock(mutex_);
            step_ = words;
        };
        thread_ = std::thread([this, work = std::move(work)] {
            CommandRun done;
            try {
                done = work(steering_);
            } catch (const std::exception& e) {
                done.error = e.what();
            }
            std::lock_guard lock(mutex_);
            result_ = std::move(done);
            finished_ = true;
            changed_.notify_all();
        });
    }
    ~SlowRun() {
        steering_.cancel.cancel();
        thread_.join();
    }
    SlowRun(const SlowRun&) = delete;
    SlowRun& operator=(const SlowRun&) = delete;

    // Waits up to `time` for the command to end; true once it has.
    bool waitFor(std::chrono::milliseconds time) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, time, [this] { return finished_; });
    }
    void stop() { steering_.cancel.cancel(); }
    bool stopped() const { return steering_.cancel.cancelled(); }
    // The step it is at, and the whole seconds since it began.
    OrderedJson progress() {
        std::lock_guard lock(mutex_);
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
        return OrderedJson{{"step", step_}, {"seconds", seconds.count()}};
    }
    // What it printed; once waitFor() has said it ended.
    const CommandRun& result() const { return result_; }

private:
    Steering steering_;
    std::chrono::steady_clock::time_point started_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string step_ = "Working";
    bool finished_ = false;
    CommandRun result_;
    std::thread thread_;
};

// The library's server with each connection read through a WebConnection, which bounds
// what a request may send and how long it may take before it is checked and answered.
class BoundedServer : public httplib::Server {
private:
    bool process_and_close_socket(socket_t sock) override {
        int yes = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        WebConnection connection(sock);
        for (int served = 0; served < requestsPerConnection; ++served) {
            if (!connection.awaitRequest(std::chrono::seconds(idleSeconds), [this] { return is_running(); })) {
                break;
            }
            connection.beginRequest(maxHeadBytes, WebConnection::Clock::now() + headTime);
            bool closed = false;
            if (!process_request(connection, served + 1 == requestsPerConnection, closed, nullptr) || closed ||
                connection.closing()) {
                break;
            }
        }
        return true;
    }
};

// What every API request but the status and the unlock answers while the memory is locked.
const std::string lockedSentence = "Your memory is encrypted and locked; enter its passphrase on this page, or run "
                                   "`brell unlock` and reload the page.";
const std::string passphraseTooLong = "The passphrase is longer than " + std::to_string(PassphraseInput::maximumSize) +
                                      " bytes; enter the passphrase of your memory.";

// Whether the database at `path` is encrypted and its key cannot be had without asking
// the user: no source of this process has it, or the passphrase given does not open it.
// A damaged or missing key file is not: opening the memory says so.
bool keyUnavailable(const std::string& path) {
    if (!MemoryKey::databaseIsEncrypted(path) || !FileSystem::exists(MemoryKey::fileFor(path))) {
        return false;
    }
    try {
        (void)MemoryKey::forDatabase(path);
        return false;
    } catch (const MemoryKey::Damaged&) {
        return false;
    } catch (const MemoryKey::Unavailable&) {
        return true;
    }
}

// Opens the memory once, as `brell` does (created or upgraded), so that no request meets
// a half-made one. Throws the sentence of a memory that cannot be opened.
void openMemoryOnce() {
    std::ostringstream none;
    AppContext probe(none, none, none);
    probe.memory();
}

// The passphrase in an unlock's body ({"passphrase": "…"}), every copy this server made
// of it wiped but the one returned; nothing for a body that holds none.
std::optional<SecretBytes> passphraseOf(std::string& body) {
    Json parsed = Json::parse(body, nullptr, false);
    SecretBytes::wipe(body);
    if (!parsed.is_object() || !parsed.contains("passphrase") || !parsed["passphrase"].is_string()) {
        return std::nullopt;
    }
    auto& text = parsed["passphrase"].get_ref<std::string&>();
    SecretBytes passphrase{std::string_view(text)};
    SecretBytes::wipe(text);
    return passphrase;
}

} // namespace

struct WebServer::State {
    std::string token;
    int port = 0;
    BoundedServer server;
    // Reads run beside each other on connections of the pool; changes take turns.
    StorePool stores{MemoryStore::defaultPath()};
    std::mutex writes;
    // While the memory is encrypted and its key is not at hand, only the status and the
    // unlock are answered. Unlocks take turns: each stretching costs its memory and time.
    std::atomic<bool> locked{false};
    std::mutex unlocking;

    std::optional<WebSecurity::Refusal> refusal(const httplib::Request& req) const;
    httplib::Server::HandlerResponse check(const httplib::Request& req, httplib::Response& res);
    void answer(const httplib::Request& req, httplib::Response& res);
    void answerAPI(const httplib::Request& req, httplib::Response& res);
    bool stillLocked();
    void answerLocked(const httplib::Request& req, httplib::Response& res);
    void answerUnlock(const httplib::Request& req, httplib::Response& res);
    CommandRun run(const WebRoutes::Command& command, const Steering* steering = nullptr);
    void answerCommand(const WebRoutes::Command& command, const httplib::Request& req, httplib::Response& res);
    void answerRun(const WebRoutes::Command& command, const httplib::Request& req, const CommandRun& done,
                   httplib::Response& res);
    void answerSlow(const WebRoutes::Command& command, const httplib::Request& req, httplib::Response& res);
    void answerGathered(const WebRoutes::Gathered& gathered, httplib::Response& res);
    void answerQuote(const WebRoutes::Quote& quote, httplib::Response& res);
    void answerPicture(const std::string& session, const std::string& frame, httplib::Response& res);
    void answerRanges(const std::string& source, httplib::Response& res);
};

std::optional<WebSecurity::Refusal> WebServer::State::refusal(const httplib::Request& req) const {
    WebSecurity::RequestHead head;
    head.method = req.method;
    head.path = req.path;
    head.host = req.get_header_value("Host");
    head.origin = req.get_header_value("Origin");
    head.authorization = req.get_header_value("Authorization");
    const std::size_t lengths = req.get_header_value_count("Content-Length");
    if (lengths == 1) {
        head.contentLength = req.get_header_value("Content-Length");
    } else if (lengths > 1) {
        // Two lengths: no single one to trust.
        head.contentLength = "two";
    }
    head.transferEncoding = req.has_header("Transfer-Encoding");
    for (std::size_t i = 0; i < req.get_header_value_count("Content-Encoding"); ++i) {
        std::string coding = Text::trim(req.get_header_value("Content-Encoding", i));
        head.contentEncoding = head.contentEncoding || (!coding.empty() && coding != "identity");
    }
    return WebSecurity::headRefusal(head, token, port, maxBodyBytes);
}

// Every request, after its head is read and before any of its body is: refused here
// (and its connection closed, the body unread) unless it may be answered; otherwise its
// body, of the length it announced, is let in.
httplib::Server::HandlerResponse WebServer::State::check(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Security-Policy", WebSecurity::contentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Cache-Control", "no-store");
    res.set_header("Cross-Origin-Resource-Policy", "same-origin");
    WebConnection* connection = WebConnection::current();
    if (auto refused = refusal(req)) {
        refuse(res, refused->status, refused->sentence);
        res.set_header("Connection", "close");
        if (connection != nullptr) {
            connection->closeAfterAnswer();
        }
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path == "/api/unlock" && req.has_header("Content-Length") &&
        std::stoull(req.get_header_value("Content-Length")) > maxUnlockBytes) {
        refuse(res, 413, passphraseTooLong);
        res.set_header("Connection", "close");
        if (connection != nullptr) {
            connection->closeAfterAnswer();
        }
        return httplib::Server::HandlerResponse::Handled;
    }
    if (connection != nullptr && req.has_header("Content-Length")) {
        connection->allow(static_cast<std::size_t>(std::stoull(req.get_header_value("Content-Length"))),
                          WebConnection::Clock::now() + bodyTime);
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void WebServer::State::answer(const httplib::Request& req, httplib::Response& res) {
    if (req.path.starts_with("/api/")) {
        answerAPI(req, res);
        return;
    }
    auto asset = req.method == "GET" ? WebAssets::find(req.path) : std::nullopt;
    if (!asset) {
        refuse(res, 404, "There is no such page.");
        return;
    }
    res.status = 200;
    res.set_content(std::string(asset->bytes), std::string(asset->type).c_str());
}

void WebServer::State::answerAPI(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/api/unlock") {
        answerUnlock(req, res);
        return;
    }
    if (locked && stillLocked()) {
        answerLocked(req, res);
        return;
    }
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
    } else if (auto* quote = std::get_if<WebRoutes::Quote>(&plan)) {
        answerQuote(*quote, res);
    } else {
        answerGathered(std::get<WebRoutes::Gathered>(plan), res);
    }
}

// Whether the memory is still locked; a key `brell unlock` has put in the desktop's
// keyring since unlocks it here too (no passphrase from the environment is tried again).
bool WebServer::State::stillLocked() {
    std::lock_guard turn(unlocking);
    if (!locked) {
        return false;
    }
    const std::string path = MemoryStore::defaultPath();
    try {
        MemoryKey::Sealed sealed = MemoryKey::readFor(path);
        auto key = SecretKeyring::lookup(MemoryKey::idText(sealed.id));
        if (!key || key->size() != PassphraseKey::keySize) {
            return true;
        }
        MemoryKey::remember(sealed.id, std::move(*key));
        openMemoryOnce();
    } catch (const std::exception&) {
        return true;
    }
    locked = false;
    return false;
}

// The status says the memory is locked (with 200, so that the page asks for the
// passphrase); every other request is refused with 423 and the same sentence.
void WebServer::State::answerLocked(const httplib::Request& req, httplib::Response& res) {
    if (req.method == "GET" && req.path == "/api/status") {
        answerJson(res, 200, OrderedJson{{"locked", true}, {"message", lockedSentence}});
        return;
    }
    answerJson(res, 423, OrderedJson{{"error", lockedSentence}, {"locked", true}});
}

// POST /api/unlock {"passphrase": "…"}: the passphrase opens the memory's key, which this
// server keeps for its life and, as `brell unlock` does, the desktop's keyring for the
// session when one is running. The passphrase is never logged nor kept: wiped once
// stretched, as is the body that carried it.
void WebServer::State::answerUnlock(const httplib::Request& req, httplib::Response& res) {
    if (req.method != "POST") {
        refuse(res, 405, "Unlock the memory with its passphrase in the page's form.");
        return;
    }
    // The request is this connection's own and is not read again.
    std::optional<SecretBytes> passphrase = passphraseOf(const_cast<std::string&>(req.body));
    std::lock_guard turn(unlocking);
    if (!locked) {
        answerJson(res, 200, OrderedJson{{"ok", true}, {"message", "Your memory is open."}});
        return;
    }
    if (!passphrase) {
        refuse(res, 400, "Send the passphrase as {\"passphrase\": \"…\"}.");
        return;
    }
    if (passphrase->empty()) {
        refuse(res, 400, "Enter the passphrase of your memory.");
        return;
    }
    if (passphrase->size() > PassphraseInput::maximumSize) {
        refuse(res, 413, passphraseTooLong);
        return;
    }
    const std::string path = MemoryStore::defaultPath();
    bool kept = false;
    try {
        MemoryKey::Sealed sealed = MemoryKey::readFor(path);
        SecretBytes key = MemoryKey::open(sealed, passphrase->view(), "the page");
        passphrase->wipe();
        kept = SecretKeyring::store(MemoryKey::idText(sealed.id), key, "BRELL memory key (" + path + ")");
        MemoryKey::remember(sealed.id, std::move(key));
        openMemoryOnce();
    } catch (const MemoryKey::WrongPassphrase&) {
        refuse(res, 403, "That passphrase does not open your memory; check it and try again.");
        return;
    } catch (const std::exception& e) {
        refuse(res, 500, e.what());
        return;
    }
    locked = false;
    answerJson(res, 200,
               OrderedJson{{"ok", true},
                           {"message", kept ? "Unlocked: your desktop keyring keeps the memory's key for this "
                                              "session, so the companion, assistants and the screen watcher open "
                                              "it too; `brell lock` forgets it."
                                            : "Unlocked for this page: brell web keeps the memory's key until it "
                                              "stops (no desktop keyring is running to keep it for other programs)."}});
}

// A change takes its turn and opens the memory for itself; a read runs at once on a
// connection of the pool.
CommandRun WebServer::State::run(const WebRoutes::Command& command, const Steering* steering) {
    if (command.write) {
        std::lock_guard lock(writes);
        return runCommand(command.args, nullptr, steering);
    }
    PooledStore store(stores);
    CommandRun done = runCommand(command.args, &*store, steering);
    store.sound = done.error.empty();
    return done;
}

void WebServer::State::answerCommand(const WebRoutes::Command& command, const httplib::Request& req,
                                     httplib::Response& res) {
    if (command.slow) {
        answerSlow(command, req, res);
        return;
    }
    answerRun(command, req, run(command), res);
}

// A slow command runs beside the connection's thread, which stops it as soon as the page
// closes the connection (it stopped waiting). A page that asks for
// `Accept: application/x-ndjson` is told, every half second, the step the command is at
// ({"step": …, "seconds": …}), then gets {"status": …, "answer": …}, the answer it would
// have had at once; any other caller gets that answer alone, when the command is done.
void WebServer::State::answerSlow(const WebRoutes::Command& command, const httplib::Request& req,
                                  httplib::Response& res) {
    auto slow =
        std::make_shared<SlowRun>([this, command](const Steering& steering) { return run(command, &steering); });
    if (req.get_header_value("Accept").find("application/x-ndjson") == std::string::npos) {
        WebConnection* connection = WebConnection::current();
        while (!slow->waitFor(std::chrono::milliseconds(100))) {
            if (connection != nullptr && !slow->stopped() && connection->peerGone()) {
                slow->stop();
            }
        }
        answerRun(command, req, slow->result(), res);
        return;
    }
    res.status = 200;
    res.set_chunked_content_provider(
        "application/x-ndjson; charset=utf-8", [this, slow, command](std::size_t, httplib::DataSink& sink) {
            WebConnection* connection = WebConnection::current();
            auto send = [&sink](const OrderedJson& line) {
                // One JSON text per line.
                std::string text = Text::trim(jsonText(line)) + "\n";
                return sink.write(text.data(), text.size());
            };
            do {
                if ((connection != nullptr && connection->peerGone()) || !send(slow->progress())) {
                    slow->stop();
                    return false;
                }
            } while (!slow->waitFor(std::chrono::milliseconds(500)));
            httplib::Response whole;
            answerRun(command, httplib::Request(), slow->result(), whole);
            OrderedJson answer = OrderedJson::parse(whole.body, nullptr, false);
            send(OrderedJson{{"status", whole.status},
                             {"answer", answer.is_discarded() ? OrderedJson(whole.body) : answer}});
            sink.done();
            return true;
        });
}

void WebServer::State::answerRun(const WebRoutes::Command& command, const httplib::Request& req, const CommandRun& done,
                                 httplib::Response& res) {
    if (command.text && done.error.empty()) {
        res.status = 200;
        if (req.get_param_value("download") == "1") {
            res.set_header("Content-Disposition", "attachment; filename=\"brell-brief.md\"");
        }
        res.set_content(Text::sanitizeUTF8(done.out), "text/markdown; charset=utf-8");
        return;
    }
    if (command.write) {
        if (!done.error.empty()) {
            refuse(res, 400, done.error);
            return;
        }
        answerJson(res, 200, OrderedJson{{"ok", true}, {"message", Text::trim(done.out)}});
        return;
    }
    // A read that failed after printing its answer (an AI provider that failed after the
    // search's own sources) still gives that answer, which names the failure.
    if (OrderedJson::accept(done.out)) {
        // Already written by the one JSON printer: sent as the command printed it, unless
        // the AI provider's failure is to be said as this computer does it.
        res.status = 200;
        if (done.out.find("Settings") != std::string::npos) {
            OrderedJson answer = OrderedJson::parse(done.out);
            if (answer.is_object() && answer.contains("ai") && answer["ai"].is_object() &&
                answer["ai"].contains("error") && answer["ai"]["error"].is_string()) {
                answer["ai"]["error"] = WebRoutes::forThisComputer(answer["ai"]["error"].get<std::string>());
            }
            answerJson(res, 200, answer);
            return;
        }
        res.set_content(done.out, "application/json; charset=utf-8");
        return;
    }
    refuse(res, done.error.empty() ? 500 : 400, done.error.empty() ? "The answer could not be read." : done.error);
}

// The parts run at once, each on its own connection.
void WebServer::State::answerGathered(const WebRoutes::Gathered& gathered, httplib::Response& res) {
    std::vector<std::future<CommandRun>> runs;
    for (const auto& part : gathered.parts) {
        runs.push_back(std::async(std::launch::async, [this, &part] { return run(part.second); }));
    }
    OrderedJson all = OrderedJson::object();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        CommandRun done = runs[i].get();
        auto answer = parsedAnswer(done.out);
        all[gathered.parts[i].first] =
            answer ? *answer : OrderedJson{{"error", done.error.empty() ? "no answer" : done.error}};
    }
    answerJson(res, 200, all);
}

void WebServer::State::answerQuote(const WebRoutes::Quote& quote, httplib::Response& res) {
    std::optional<ChunkRecord> chunk;
    {
        PooledStore store(stores);
        chunk = store->chunk(std::stoll(quote.chunk));
        store.sound = true;
    }
    if (!chunk) {
        refuse(res, 404, "That passage is no longer in your memory.");
        return;
    }
    std::string text = chunk->text;
    if (quote.selection && !Text::isBlank(*quote.selection)) {
        std::string selected = Text::trim(*quote.selection);
        if (chunk->text.find(selected) == std::string::npos) {
            refuse(res, 400, "Select words of the passage itself: a quote is saved exactly as it was remembered.");
            return;
        }
        text = selected;
    }
    std::optional<int64_t> cue;
    if (quote.cueMs) {
        cue = std::stoll(*quote.cueMs);
    }
    std::vector<std::string> args = {"board", "add-quote", "--text=" + text,
                                     "--url=" + MemoryStore::openURL(*chunk, cue, text),
                                     "--title=" + chunk->sourceTitle};
    if (quote.lane) {
        args.push_back("--lane=" + *quote.lane);
    }
    answerCommand(WebRoutes::Command{args, true, false, false}, httplib::Request(), res);
}

void WebServer::State::answerPicture(const std::string& session, const std::string& frame, httplib::Response& res) {
    std::optional<std::string> file;
    try {
        PooledStore store(stores);
        auto found = store->visualFrame(std::stoll(frame));
        // The picture is named by its ids; the path is the memory's own, and only a file
        // inside the Visual folder is ever read.
        if (found && found->sessionID == std::stoll(session)) {
            file = WebSecurity::fileInside(store->visualDirectory(), store->visualURL(*found));
        }
        store.sound = true;
    } catch (const std::exception& e) {
        refuse(res, 500, e.what());
        return;
    }
    if (!file) {
        refuse(res, 404, "There is no such picture.");
        return;
    }
    auto picture = BoundedInput::fromFile(*file, maxPictureBytes + SealedFile::overhead);
    if (!picture || picture->more) {
        refuse(res, 404, "There is no such picture.");
        return;
    }
    std::string jpeg;
    try {
        jpeg = SealedFile::content(picture->bytes, *file);
    } catch (const SealedFile::Unreadable& e) {
        refuse(res, 500, e.what());
        return;
    }
    res.status = 200;
    res.set_content(jpeg, "image/jpeg");
}

void WebServer::State::answerRanges(const std::string& source, httplib::Response& res) {
    OrderedJson answer;
    try {
        PooledStore store(stores);
        const int64_t id = std::stoll(source);
        auto found = store->source(id);
        store.sound = true;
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
        answer["watched"] = ranges(store->observedRanges(id, "range"));
        answer["played"] = ranges(store->observedRanges(id, "played"));
        for (const ChunkRecord& chunk : store->chunks(id)) {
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
    state_->locked = keyUnavailable(MemoryStore::defaultPath());
    httplib::Server& server = state_->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(threads); };
    server.set_payload_max_length(maxBodyBytes);
    // What the library says of its connections: the times WebConnection keeps.
    server.set_keep_alive_timeout(idleSeconds);
    server.set_keep_alive_max_count(requestsPerConnection);
    // Without the library's SO_REUSEPORT, a port another program listens on is refused
    // instead of shared with it.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<void*>(&yes), sizeof(yes));
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<void*>(&yes), sizeof(yes));
    });
    State* state = state_.get();
    server.set_pre_routing_handler(
        [state](const httplib::Request& req, httplib::Response& res) { return state->check(req, res); });
    // "Expect: 100-continue" is answered only for a request that may send its body.
    server.set_expect_100_continue_handler([state](const httplib::Request& req, httplib::Response& res) {
        if (auto refused = state->refusal(req)) {
            refuse(res, refused->status, refused->sentence);
            res.set_header("Connection", "close");
            if (WebConnection* connection = WebConnection::current()) {
                connection->closeAfterAnswer();
            }
            return refused->status;
        }
        return 100;
    });
    auto handler = [state](const httplib::Request& req, httplib::Response& res) {
        try {
            state->answer(req, res);
        } catch (const std::exception& e) {
            refuse(res, 500, e.what());
        }
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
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
    while (!stop.waitFor(std::chrono::milliseconds(200))) {
    }
    server.stop();
    listener.join();
}

bool WebServer::locked() const {
    return state_->locked;
}

std::string WebServer::address() const {
    return WebSecurity::pageOrigin(state_->port) + "/#token=" + state_->token;
}

} // namespace brell
