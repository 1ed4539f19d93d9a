/*
 * Builds the HTTP requests for the two cloud APIs without sending anything. Each builder first
 * passes the key through checkKey, then assembles a JSON body holding the caller's system text,
 * user text and schema, and returns the URL, headers, shared timeout and dumped body. Which
 * optional parts a Messages request gets depends on Explainer's model checks.
 */
#include "BrellCore/ai/APIRequests.h"

#include "BrellCore/ai/APIHosts.h"
#include "BrellCore/ai/ExplainError.h"
#include "BrellCore/ai/Explainer.h"

namespace brell::APIRequests {
namespace {

constexpr const char* anthropicVersion = "2026-10-21";
constexpr const char* fallbackBeta = "server-side-fallback-2026-07-01";

} // namespace

void checkKey(const std::string& apiKey) {
    // Bytes are compared as unsigned, so UTF-8 bytes of 0x80 and above pass; only bytes below 0x20
    // other than tab fail, e.g. a key pasted with a trailing newline.
    for (char c : apiKey) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t') {
            throw ExplainError::unavailable(
                "The API key holds a line break or another control character. Enter it again in Settings \u2192 AI.");
        }
    }
}

HTTPRequest anthropic(const std::string& system, const std::string& userText, const OrderedJson& schema,
                      const std::string& apiKey, const std::string& model) {
    checkKey(apiKey);
    OrderedJson outputConfig = {{"format", {{"type", "json_schema"}, {"schema", schema}}}};
    // Effort goes inside output_config beside the answer format, so the format must be set first.
    if (Explainer::modelSupportsEffort(model)) {
        outputConfig["effort"] = "low";
    }
    OrderedJson body = {{"model", model},
                        {"max_tokens", 4096},
                        {"system", system},
                        {"output_config", outputConfig},
                        {"messages", OrderedJson::array({{{"role", "user"}, {"content", userText}}})}};
    HTTPRequest request;
    request.url = APIHosts::anthropicMessages();
    request.timeoutSeconds = requestTimeout;
    request.headers = {
        {"Content-Type", "application/json"}, {"x-api-key", apiKey}, {"anthropic-version", anthropicVersion}};
    // The beta header and the body's fallbacks field are added together; a model outside
    // modelSupportsFallback gets neither.
    if (Explainer::modelSupportsFallback(model)) {
        request.headers.emplace_back("anthropic-beta", fallbackBeta);
        body["fallbacks"] = "default";
    }
    request.body = body.dump();
    return request;
}

HTTPRequest openAI(const std::string& system, const std::string& userText, const OrderedJson& schema,
                   const std::string& name, int maxOutputTokens, const std::string& apiKey, const std::string& model) {
    checkKey(apiKey);
    // The user's text is the single input_text part of a single user message.
    OrderedJson content = OrderedJson::array({{{"type", "input_text"}, {"text", userText}}});
    OrderedJson body = {
        {"model", model},
        {"store", false},
        {"max_output_tokens", maxOutputTokens},
        {"instructions", system},
        {"input", OrderedJson::array({{{"role", "user"}, {"content", content}}})},
        {"text", {{"format", {{"type", "json_schema"}, {"name", name}, {"strict", true}, {"schema", schema}}}}}};
    HTTPRequest request;
    request.url = APIHosts::openAIResponses();
    request.timeoutSeconds = requestTimeout;
    // The key travels as a bearer token here, where the Messages request puts it in x-api-key.
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + apiKey}};
    request.body = body.dump();
    return request;
}

} // namespace brell::APIRequests
