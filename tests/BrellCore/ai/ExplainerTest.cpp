// Explanations of a passage: the exact requests, every reply shape and status, the
// transport failures and the deadlines, against a loopback server started here.
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BrellCore/ai/Explainer.h"
#include "BrellCore/ai/OnDeviceSchemaPlan.h"
#include "ScopedEnvironment.h"
#include "support/LoopbackHTTPServer.h"
#include "util/Text.h"

namespace brell {
namespace {

using Server = test::LoopbackHTTPServer;
using SteadyClock = std::chrono::steady_clock;

// The header block of the one request that `send` makes to a bare listener on 127.0.0.1
// (given its base address), exactly as it came; the listener answers 401.
std::string rawHeaders(const std::function<void(const std::string& baseURL)>& send) {
    // Uses a bare socket rather than the loopback server, because that server's parser drops blank
    // headers and these checks need the header block exactly as sent. The zeroed address leaves
    // the port at 0, so bind picks a free port.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    // Reads back the port the kernel chose at bind; the base URL handed to `send` is built from
    // it.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string received;
    // The answering thread accepts and replies while `send` blocks on the calling thread.
    // `received` is shared by reference and is read only after the join below.
    std::thread answer([&] {
        pollfd waiting{listener, POLLIN, 0};
        // Waits at most 20000 ms for a connection. If `send` never connects, the thread returns,
        // `received` stays empty and the test does not hang in accept.
        if (poll(&waiting, 1, 20000) != 1) {
            return;
        }
        int connection = accept(listener, nullptr, nullptr);
        char buffer[4096];
        // Reads only until the blank line that ends the header block, so any request body is never
        // read. A read of zero or an error ends the loop early.
        while (received.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = read(connection, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            received.append(buffer, static_cast<std::size_t>(n));
        }
        // A complete 401 with a two-byte JSON body and Connection: close. The explainer turns it
        // into its rejected-key error, so each call through here ends promptly.
        const std::string reply = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        (void)!write(connection, reply.data(), reply.size());
        close(connection);
    });
    // ntohs turns the network-order port back into a host number for the URL.
    send("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    answer.join();
    close(listener);
    // Keeps up to and including the CRLF of the last header line and drops the blank line. For
    // "A\r\nB\r\n\r\n", find gives 4, and 4 + 2 keeps "A\r\nB\r\n". With no blank line, npos + 2
    // wraps to 1 and at most one byte is returned.
    return received.substr(0, received.find("\r\n\r\n") + 2);
}

// JSON-encodes a string, with its quotes and escapes, as it must appear inside the expected
// request bodies.
std::string quoted(const std::string& text) {
    return Json(text).dump();
}

// A minimal finished Anthropic reply whose single text block carries the note as a JSON string, so
// the note is JSON nested inside JSON.
std::string anthropicReply(const std::string& noteJSON) {
    return Json{{"type", "message"},
                {"stop_reason", "end_turn"},
                {"content", Json::array({{{"type", "text"}, {"text", noteJSON}}})}}
        .dump();
}

// The OpenAI shape: a completed status and one message item whose single output_text part carries
// the note JSON.
std::string openAIReply(const std::string& noteJSON) {
    return Json{{"status", "completed"},
                {"output", Json::array({{{"type", "message"},
                                         {"content", Json::array({{{"type", "output_text"}, {"text", noteJSON}}})}}})}}
        .dump();
}

// Both fields carry surrounding spaces so that tests can see the outcome trimmed, for example "
// Check the benchmark. " coming back as "Check the benchmark.".
const std::string goodNote = R"({"explanation":"  It says the tool is fast.  ","caveat":"  Check the benchmark. "})";

// Each test gets its own loopback server, and the provider base URLs are set in environment
// variables that point both providers at it.
class ExplainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("ANTHROPIC_BASE_URL", server.baseURL());
        // The OpenAI base ends in "/v1/" while the Anthropic base is bare, yet the requests arrive
        // at "/v1/responses" and "/v1/messages". Each provider therefore joins its own path onto
        // its base differently.
        env.set("OPENAI_BASE_URL", server.baseURL() + "/v1/");
    }

    // Always uses the shared HTTP client. `timeScale` multiplies the deadlines: 0.01 turns a 20 s
    // deadline into 0.2 s in a test below.
    ExplainOutcome explain(const std::string& text, AIProvider provider, const std::string& key = "sk-test",
                           const std::string& model = "m-1", double timeScale = 1.0,
                           const CancelToken& cancel = CancelToken()) {
        return Explainer::explain(text, provider, key, model, HTTPClient::shared(), cancel, timeScale);
    }

    // Returns the ExplainError that explain throws. When nothing is thrown it records a failure,
    // and cancelled() is returned only so the function has a value.
    ExplainError explainFails(const std::string& text, AIProvider provider, const std::string& key = "sk-test",
                              double timeScale = 1.0) {
        try {
            explain(text, provider, key, "m-1", timeScale);
        } catch (const ExplainError& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return ExplainError::cancelled();
    }

    // Members are destroyed in reverse order, so `env` is torn down before `server`.
    Server server;
    test::ScopedEnvironment env;
};

TEST_F(ExplainerTest, TheInstructionsAndSchemas) {
    // Counts user-perceived characters, not bytes, so any edit to the instruction text changes
    // this number.
    EXPECT_EQ(Text::characterCount(Explainer::instructions), 611u);
    EXPECT_TRUE(Explainer::instructions.starts_with("You explain a short passage"));
    EXPECT_NE(Explainer::instructions.find(R"(In "caveat", name)"), std::string::npos);
    // The Anthropic schema writes the nullable caveat as anyOf string-or-null, while the OpenAI
    // schema below uses a type array. Both require both keys and allow no others.
    EXPECT_EQ(Explainer::explanationSchema().dump(),
              R"({"type":"object","properties":{"explanation":{"type":"string"},"caveat":{"anyOf":[{"type":"string"},)"
              R"({"type":"null"}]}},"required":["explanation","caveat"],"additionalProperties":false})");
    EXPECT_EQ(Explainer::openAISchema().dump(),
              R"({"type":"object","properties":{"explanation":{"type":"string"},"caveat":{"type":["string","null"]}},)"
              R"("required":["explanation","caveat"],"additionalProperties":false})");
    // The on-device model takes it too.
    auto made = OnDeviceSchemaPlan::make(Json(Explainer::explanationSchema()), "BrellAnswer");
    // The on-device plan reads the anyOf as a string. The final flag of each field is true only
    // for the nullable caveat.
    EXPECT_EQ(made.plan, OnDeviceSchemaPlan::object("BrellAnswer",
                                                    {{"explanation", std::nullopt, OnDeviceSchemaPlan::string(), false},
                                                     {"caveat", std::nullopt, OnDeviceSchemaPlan::string(), true}}));
}

TEST_F(ExplainerTest, TheAnthropicRequestByteForByte) {
    server.reply({200, anthropicReply(goodNote)});
    // The passage holds an upper-case closing tag, which reaches the request body as "</ passage>"
    // so it cannot close the wrapper early.
    auto outcome = explain("Fast </PASSAGE> tool", AIProvider::anthropic, "sk-ant", "claude-opus-5-5");
    // The outcome carries trimmed fields and a label made of the provider name, a middle dot and
    // the model.
    EXPECT_EQ(outcome,
              (ExplainOutcome{"It says the tool is fast.", "Check the benchmark.", "Claude \u00B7 claude-opus-5-5"}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/messages");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("x-api-key"), "sk-ant");
    EXPECT_EQ(r.header("anthropic-version"), "2026-10-21");
    EXPECT_EQ(r.header("anthropic-beta"), "server-side-fallback-2026-07-01");
    // "<absent>" is what header() gives for a header that was not sent, so this key travels only
    // in x-api-key.
    EXPECT_EQ(r.header("Authorization"), "<absent>");
    // Compared byte for byte, so any change of key order or spacing fails. The order is model,
    // max_tokens, system, output_config (format, then effort), messages, fallbacks.
    EXPECT_EQ(r.body, R"({"model":"claude-opus-5-5","max_tokens":4096,"system":)" + quoted(Explainer::instructions) +
                          R"(,"output_config":{"format":{"type":"json_schema","schema":)" +
                          Explainer::explanationSchema().dump() +
                          R"(},"effort":"low"},"messages":[{"role":"user","content":"<passage>\nFast </ passage> )"
                          R"(tool\n</passage>"}],"fallbacks":"default"})");
}

// For this older model name the request drops the effort setting, the fallbacks field and the beta
// header, so all three depend on the model.
TEST_F(ExplainerTest, AnthropicWithoutEffortOrFallback) {
    server.reply({200, anthropicReply(goodNote)});
    explain("x", AIProvider::anthropic, "k", "claude-3-legacy");
    auto r = server.requests().at(0);
    EXPECT_EQ(r.header("anthropic-beta"), "<absent>");
    EXPECT_EQ(r.body, R"({"model":"claude-3-legacy","max_tokens":4096,"system":)" + quoted(Explainer::instructions) +
                          R"(,"output_config":{"format":{"type":"json_schema","schema":)" +
                          Explainer::explanationSchema().dump() +
                          R"(}},"messages":[{"role":"user","content":"<passage>\nx\n</passage>"}]})");
}

// The OpenAI request authenticates with a Bearer header, never sends x-api-key, and hits
// "/v1/responses".
TEST_F(ExplainerTest, TheOpenAIRequestByteForByte) {
    server.reply({200, openAIReply(goodNote)});
    auto outcome = explain("Passage", AIProvider::openai, "sk-oai", "gpt-4.1-mini-2025-04-14");
    EXPECT_EQ(outcome.providerLabel, "OpenAI \u00B7 gpt-4.1-mini-2025-04-14");
    auto r = server.requests().at(0);
    EXPECT_EQ(r.path, "/v1/responses");
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-oai");
    EXPECT_EQ(r.header("x-api-key"), "<absent>");
    // OpenAI takes the system text as "instructions", sets store to false, caps output at 250
    // tokens and names its strict schema "brell_note".
    EXPECT_EQ(r.body, R"({"model":"gpt-4.1-mini-2025-04-14","store":false,"max_output_tokens":250,"instructions":)" +
                          quoted(Explainer::instructions) +
                          R"(,"input":[{"role":"user","content":[{"type":"input_text","text":"<passage>\nPassage\n)"
                          R"(</passage>"}]}],"text":{"format":{"type":"json_schema","name":"brell_note","strict":)"
                          R"(true,"schema":)" +
                          Explainer::openAISchema().dump() + "}}}");
}

// Maps HTTP statuses and reply bodies to the error the user sees. 408 and 504 both count as
// timeouts, and in these cases only a 400 with a string error.message has that message quoted.
TEST_F(ExplainerTest, StatusesAndReplyShapes) {
    const std::string rejected = "Your AI provider rejected the API key. Check it in Settings \u2192 AI.";
    const std::string down = "Your AI provider isn't responding right now. Try again in a few minutes.";
    const std::string generic = "Your AI provider couldn't answer. Try again later, or check Settings \u2192 AI.";
    struct Case {
        const char* name;
        AIProvider provider;
        int status;
        std::string body;
        ExplainError error;
    };
    // The limits are 1500 characters for an explanation and 600 for a caveat, so 1501 and 601 fail
    // here while 1500 and 600 pass elsewhere. The max_tokens case is the good reply with only its
    // stop reason changed, so a reply cut off at the token limit is rejected even though its text
    // parses.
    const Case cases[] = {
        {"401", AIProvider::anthropic, 401, R"({"error":{"message":"bad key"}})", ExplainError::unavailable(rejected)},
        {"403", AIProvider::openai, 403, "", ExplainError::unavailable(rejected)},
        {"408", AIProvider::openai, 408, "{}", ExplainError::timeout()},
        {"504 is a timeout", AIProvider::anthropic, 504, "{}", ExplainError::timeout()},
        {"503", AIProvider::anthropic, 503, R"({"error":{"message":"overloaded"}})", ExplainError::unavailable(down)},
        {"429", AIProvider::openai, 429, "{}", ExplainError::rateLimited()},
        {"400 with a message", AIProvider::openai, 400, R"({"error":{"message":"Unknown model."}})",
         ExplainError::unavailable("Your AI provider couldn't answer: Unknown model.")},
        {"400 with a message that is not text", AIProvider::anthropic, 400, R"({"error":{"message":3}})",
         ExplainError::unavailable(generic)},
        {"400 not JSON", AIProvider::anthropic, 400, "<html>oops</html>", ExplainError::unavailable(generic)},
        {"200 not JSON", AIProvider::anthropic, 200, "<html>oops</html>", ExplainError::invalidResponse()},
        {"200 JSON array", AIProvider::openai, 200, "[]", ExplainError::invalidResponse()},
        {"anthropic refusal", AIProvider::anthropic, 200, R"({"stop_reason":"refusal","content":[]})",
         ExplainError::refused()},
        {"anthropic max_tokens", AIProvider::anthropic, 200,
         anthropicReply(goodNote).replace(anthropicReply(goodNote).find("end_turn"), 8, "max_tokens"),
         ExplainError::invalidResponse()},
        {"anthropic no content", AIProvider::anthropic, 200, R"({"content":"text"})", ExplainError::invalidResponse()},
        {"anthropic prose", AIProvider::anthropic, 200, anthropicReply("Sure! Here it is."),
         ExplainError::invalidResponse()},
        {"openai incomplete", AIProvider::openai, 200, R"({"status":"incomplete","output":[]})",
         ExplainError::invalidResponse()},
        {"openai refusal before text", AIProvider::openai, 200,
         R"({"output":[{"type":"message","content":[{"type":"refusal","refusal":"no"},{"type":"output_text","text":)" +
             quoted(goodNote) + "}]}]}",
         ExplainError::refused()},
        {"openai no message", AIProvider::openai, 200, R"({"output":[{"type":"reasoning","content":[]}]})",
         ExplainError::invalidResponse()},
        {"explanation blank", AIProvider::openai, 200, openAIReply(R"({"explanation":"  \n ","caveat":null})"),
         ExplainError::invalidResponse()},
        {"explanation missing", AIProvider::openai, 200, openAIReply(R"({"caveat":"x"})"),
         ExplainError::invalidResponse()},
        {"caveat of 601 characters", AIProvider::anthropic, 200,
         anthropicReply(Json{{"explanation", "ok"}, {"caveat", std::string(601, 'c')}}.dump()),
         ExplainError::invalidResponse()},
        {"explanation of 1501 characters", AIProvider::anthropic, 200,
         anthropicReply(Json{{"explanation", std::string(1501, 'e')}, {"caveat", nullptr}}.dump()),
         ExplainError::invalidResponse()},
    };
    // One reply is queued per case before its call, and SCOPED_TRACE names the case in any
    // failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply({c.status, c.body});
        // The message is streamed so a mismatch shows the text the user would have read.
        ExplainError error = explainFails("A passage", c.provider);
        EXPECT_EQ(error, c.error) << error.message();
    }
}

// Replies that still succeed. Anthropic text blocks are joined in order, blocks of other types and
// non-string text are skipped, and a blank or non-string caveat becomes no caveat.
TEST_F(ExplainerTest, RepliesThatAreRead) {
    struct Case {
        const char* name;
        AIProvider provider;
        std::string body;
        Explainer::Note note;
    };
    // OpenAI reading takes the first output_text part that has text and stops, so the later
    // "garbage" part is never parsed. Non-message items and untyped parts are skipped, and a note
    // without a caveat key has no caveat.
    const Case cases[] = {
        {"anthropic text split over blocks",
         AIProvider::anthropic,
         R"({"content":[{"type":"text","text":"{\"explanation\":\"Split"},{"type":"thinking","text":"IGNORED"},)"
         R"({"type":"text","text":" here.\",\"caveat\":null}"},{"type":"text","text":7}]})",
         {"Split here.", std::nullopt}},
        {"caveat of spaces",
         AIProvider::anthropic,
         anthropicReply(R"({"explanation":"E","caveat":"   "})"),
         {"E", std::nullopt}},
        {"caveat of another type",
         AIProvider::anthropic,
         anthropicReply(R"({"explanation":"E","caveat":5})"),
         {"E", std::nullopt}},
        {"caveat of exactly 600",
         AIProvider::openai,
         openAIReply(Json{{"explanation", "E"}, {"caveat", std::string(600, 'c')}}.dump()),
         {"E", std::string(600, 'c')}},
        {"openai second output_text never read",
         AIProvider::openai,
         R"({"output":[{"type":"message","content":[{"type":"output_text"},{"type":"output_text","text":)" +
             quoted(R"({"explanation":"First"})") + R"(},{"type":"output_text","text":"garbage"}]}]})",
         {"First", std::nullopt}},
        {"openai skips other items",
         AIProvider::openai,
         R"({"output":[{"type":"reasoning"},{"type":"message","content":[{"text":"x"},{"type":"output_text","text":)" +
             quoted(R"({"explanation":"Found"})") + "}]}]}",
         {"Found", std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply({200, c.body});
        auto outcome = explain("A passage", c.provider);
        EXPECT_EQ(outcome.explanation, c.note.explanation);
        EXPECT_EQ(outcome.caveat, c.note.caveat);
    }
}

// Input checks run before any request: passage length, blank passage, empty key and non-HTTP
// providers.
TEST_F(ExplainerTest, PassageLimitsAndKeys) {
    server.reply({200, anthropicReply(goodNote)});
    // Exactly 8000 characters is accepted.
    EXPECT_NO_THROW(explain(std::string(8000, 'a'), AIProvider::anthropic));
    // Leading white space counts toward the limit: 8001 spaces plus a letter make 8002 characters,
    // over 8000.
    EXPECT_EQ(explainFails(std::string(8001, ' ') + "a", AIProvider::anthropic), ExplainError::badInput());
    // "é" followed by a combining acute accent is one character, so 7999 + 1 + 1 = 8001, one over
    // the limit.
    EXPECT_EQ(explainFails(std::string(7999, ' ') + "\u00E9\u0301a", AIProvider::anthropic), ExplainError::badInput());
    // A passage of only white space, including an em space, is bad input.
    EXPECT_EQ(explainFails(" \n\t \u2003", AIProvider::anthropic), ExplainError::badInput());
    EXPECT_EQ(explainFails("text", AIProvider::openai, ""), ExplainError::noKey());
    EXPECT_EQ(explainFails("text", AIProvider::off), ExplainError::unavailable("AI explanations are turned off."));
    EXPECT_EQ(explainFails("text", AIProvider::apple),
              ExplainError::unavailable("Apple Intelligence isn't available right now."));
    // Only the 8000-character call reached the server; every refusal above happened before
    // sending.
    EXPECT_EQ(server.requests().size(), 1u) << "only the valid passage was sent";

    // A key of spaces is a key: it is sent, and the provider's 401 speaks.
    server.reply({401, "{}"});
    // A key of spaces is not treated as empty. It is sent, and the provider's 401 produces the
    // rejected-key message.
    EXPECT_EQ(explainFails("text", AIProvider::anthropic, "   "),
              ExplainError::unavailable("Your AI provider rejected the API key. Check it in Settings \u2192 AI."));
    EXPECT_EQ(server.requests().size(), 2u) << "the request was sent";
}

// Keys are sent verbatim, including blank ones and their surrounding spaces, while a key
// containing CR, LF or NUL is refused before any connection.
TEST_F(ExplainerTest, TheKeyIsSentExactlyOrRefusedBeforeAnyRequest) {
    server.reply({401, "{}"});
    const ExplainError rejected =
        ExplainError::unavailable("Your AI provider rejected the API key. Check it in Settings \u2192 AI.");
    // Blank keys still go out in their header (the transport would drop a blank one). The
    // header block is read raw: the loopback server's parser drops a blank header itself.
    struct Sent {
        AIProvider provider;
        std::string key;
        std::string line; // the header line as sent
    };
    // The last case shows the key kept untrimmed after the one separating space: " sk key "
    // appears as "x-api-key:  sk key ".
    const Sent sent[] = {{AIProvider::anthropic, "   ", "\r\nx-api-key:"},
                         {AIProvider::anthropic, "\t", "\r\nx-api-key:"},
                         {AIProvider::openai, "   ", "\r\nAuthorization: Bearer    \r\n"},
                         {AIProvider::anthropic, " sk key ", "\r\nx-api-key:  sk key \r\n"}};
    for (const Sent& c : sent) {
        SCOPED_TRACE("key \"" + c.key + "\"");
        // Points both providers at a fresh raw listener for this one call, so the loopback server
        // never sees these requests.
        std::string headers = rawHeaders([&](const std::string& base) {
            env.set("ANTHROPIC_BASE_URL", base);
            env.set("OPENAI_BASE_URL", base + "/v1/");
            EXPECT_EQ(explainFails("text", c.provider, c.key), rejected);
        });
        EXPECT_NE(headers.find(c.line), std::string::npos) << headers;
    }
    // Restores the fixture's base URLs, so the request count taken next measures the broken keys
    // alone.
    env.set("ANTHROPIC_BASE_URL", server.baseURL());
    env.set("OPENAI_BASE_URL", server.baseURL() + "/v1/");
    // A line break would add a header line of its own: refused, nothing sent.
    const std::size_t before = server.requests().size();
    // The length-4 constructor keeps the embedded NUL, which a plain C literal would cut off.
    const std::string broken[] = {"sk-a\r\nX-Injected: 1", "sk-a\n", "\rsk", std::string("sk\0x", 4)};
    for (const std::string& key : broken) {
        for (AIProvider provider : {AIProvider::anthropic, AIProvider::openai}) {
            SCOPED_TRACE(provider.rawValue());
            ExplainError e = explainFails("text", provider, key);
            // Checks the kind and a mention of a line break rather than the whole message, leaving
            // the wording free.
            EXPECT_EQ(e.kind(), ExplainError::Kind::unavailable);
            EXPECT_NE(e.message().find("line break"), std::string::npos) << e.message();
        }
    }
    // An unchanged count shows each broken key was refused before anything was sent.
    EXPECT_EQ(server.requests().size(), before);
}

// makeRequest refuses the three providers that do not go over HTTP, each with its own message, and
// gives both HTTP providers a 60-second request timeout.
TEST_F(ExplainerTest, MakeRequestRefusesTheLocalProviders) {
    struct Case {
        AIProvider provider;
        const char* message;
    };
    const Case cases[] = {{AIProvider::off, "AI explanations are turned off."},
                          {AIProvider::claudeCode, "Claude Code runs locally, not over HTTP."},
                          {AIProvider::apple, "Apple Intelligence runs on this Mac, not over HTTP."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            Explainer::makeRequest("t", c.provider, "k", "m");
            ADD_FAILURE();
        } catch (const ExplainError& e) {
            EXPECT_EQ(e, ExplainError::unavailable(c.message));
        }
    }
    EXPECT_EQ(Explainer::makeRequest("t", AIProvider::openai, "k", "m").timeoutSeconds, 60);
    EXPECT_EQ(Explainer::makeRequest("t", AIProvider::anthropic, "k", "m").timeoutSeconds, 60);
}

// Four transport failures yield three messages: a reply cut off midway and an unresolvable name
// both read as offline, a refused connection as unreachable, and the request's own limit as a
// timeout.
TEST_F(ExplainerTest, TransportFailuresAreToldApart) {
    const std::string offline = "You're offline. Your quote is saved; write a note or retry later.";
    // A reply that breaks off midway is a lost connection.
    server.reply({200, R"({"content":[)", "application/json", false, true});
    EXPECT_EQ(explainFails("t", AIProvider::anthropic), ExplainError::unavailable(offline));

    // A name that never resolves reads as no network.
    env.set("ANTHROPIC_BASE_URL", "http://brell-test.invalid");
    EXPECT_EQ(explainFails("t", AIProvider::anthropic), ExplainError::unavailable(offline));

    // Nothing listening: the provider can't be reached.
    std::string closed;
    {
        // Creating and destroying a server in this block leaves its port with nothing listening,
        // so connecting is refused.
        Server gone;
        closed = gone.baseURL();
    }
    env.set("ANTHROPIC_BASE_URL", closed);
    EXPECT_EQ(explainFails("t", AIProvider::anthropic),
              ExplainError::unavailable("Couldn't reach your AI provider. Check your internet connection and try "
                                        "again."));

    // The request's own time limit.
    server.reply({200, "{}", "application/json", true});
    // Built by hand to set a 0.2 s timeout, and passed to send directly so that no deadline inside
    // explain ends the call first.
    HTTPRequest request = Explainer::anthropicRequest("t", "k", "m");
    request.url = server.baseURL() + "/v1/messages";
    request.timeoutSeconds = 0.2;
    try {
        Explainer::send(request, HTTPClient::shared(), CancelToken());
        FAIL() << "no timeout";
    } catch (const ExplainError& e) {
        EXPECT_EQ(e, ExplainError::timeout());
    }
}

TEST_F(ExplainerTest, ACallerCancelsAStalledRequest) {
    server.reply({200, anthropicReply(goodNote), "application/json", true});
    CancelToken cancel;
    // The thread holds a copy of the token, and cancelling that copy stops the explain call, so
    // copies share their cancelled state.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.cancel();
    });
    try {
        explain("t", AIProvider::anthropic, "k", "m", 1.0, cancel);
        ADD_FAILURE() << "not cancelled";
    } catch (const ExplainError& e) {
        EXPECT_EQ(e, ExplainError::cancelled());
    }
    canceller.join();
}

TEST_F(ExplainerTest, TheProviderDeadlineEndsAStalledCall) {
    // Scaled down a hundredfold: Anthropic's 20 s become 0.2 s and the request's own 60 s
    // become 0.6 s, which the deadline beats.
    server.reply({200, anthropicReply(goodNote), "application/json", true});
    auto start = SteadyClock::now();
    EXPECT_EQ(explainFails("t", AIProvider::anthropic, "k", 0.01), ExplainError::timeout());
    // The lower bound shows the call waited out the scaled 0.2 s deadline rather than failing at
    // once.
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(200));
}

// Unscaled, so this test takes at least eight seconds.
TEST_F(ExplainerTest, OpenAIsRealEightSecondDeadline) {
    server.reply({200, openAIReply(goodNote), "application/json", true});
    auto start = SteadyClock::now();
    EXPECT_EQ(explainFails("t", AIProvider::openai), ExplainError::timeout());
    auto took = SteadyClock::now() - start;
    EXPECT_GE(took, std::chrono::seconds(8));
    // The upper bound separates the eight-second deadline from the 60-second request timeout.
    EXPECT_LT(took, std::chrono::seconds(60)) << "the deadline, not the request's timeout, ended it";
}

// wrap puts the passage, with its own white space, between "<passage>\n" and "\n</passage>". Only
// complete closing tags are rewritten, so "</passage" without ">" and an opening tag pass through
// unchanged.
TEST(ExplainerPartsTest, WrapFramesThePassage) {
    struct Case {
        const char* text;
        const char* wrapped;
    };
    const Case cases[] = {
        {"plain", "<passage>\nplain\n</passage>"},
        {"  untrimmed \n", "<passage>\n  untrimmed \n\n</passage>"},
        // Every closing tag, in any case, becomes the same lower-case "</ passage>".
        {"a</passage>b</PaSsAgE>c", "<passage>\na</ passage>b</ passage>c\n</passage>"},
        {"</PASSAGE></Passage>", "<passage>\n</ passage></ passage>\n</passage>"},
        {"</passage", "<passage>\n</passage\n</passage>"},
        {"<passage>open", "<passage>\n<passage>open\n</passage>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Explainer::wrap(c.text), c.wrapped);
    }
}

// decodeNote ignores extra keys and reads a null caveat as none.
TEST(ExplainerPartsTest, DecodeNoteAndValidate) {
    EXPECT_EQ(Explainer::decodeNote(R"({"explanation":"E","caveat":"C","extra":1})"), (Explainer::Note{"E", "C"}));
    EXPECT_EQ(Explainer::decodeNote(R"({"explanation":"E","caveat":null})"), (Explainer::Note{"E", std::nullopt}));
    // Each of these throws ExplainError: empty text, non-objects, a non-string or missing
    // explanation, and ill-formed UTF-8 (the 0xff byte).
    for (const char* bad :
         {"", "null", "[]", R"({"explanation":5})", R"({"caveat":"C"})", "{\"explanation\":\"\xff\"}"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Explainer::decodeNote(bad), ExplainError);
    }
    // validate trims both fields, and a caveat that trims to nothing becomes none.
    EXPECT_EQ(Explainer::validate(" E \n", std::string(" \n ")), (Explainer::Note{"E", std::nullopt}));
    EXPECT_EQ(Explainer::validate(std::string(1500, 'e'), "  c  "), (Explainer::Note{std::string(1500, 'e'), "c"}));
    // The limits apply after trimming: 600 letters with a space on each side pass.
    EXPECT_EQ(Explainer::validate(" " + std::string(600, 'c') + " ", " " + std::string(600, 'c') + " ").caveat,
              std::string(600, 'c'));
    // An empty explanation throws.
    EXPECT_THROW(Explainer::validate("", std::nullopt), ExplainError);
}

// mock counts words split on any Unicode white space, including tab, newline and em space, giving
// 5 here, and returns a fixed caveat and label.
TEST(ExplainerPartsTest, MockCountsWordsAndSendsNothing) {
    auto outcome = Explainer::mock("  One two\tthree\n four\u2003five  ", CancelToken());
    EXPECT_EQ(outcome, (ExplainOutcome{"MOCK EXPLANATION (test mode, not a real model): this 5-word passage would "
                                       "be explained here in plain language.",
                                       "Mock output. Turn off BRELL_MOCK_AI before recording a demo.",
                                       "Mock \u00B7 test mode"}));
    CancelToken cancelled;
    cancelled.cancel();
    // mock checks the token first and throws on one already cancelled.
    EXPECT_THROW(Explainer::mock("x", cancelled), ExplainError);
}

} // namespace
} // namespace brell
