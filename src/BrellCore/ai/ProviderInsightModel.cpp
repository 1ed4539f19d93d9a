/*
 * Turns one structured request into a call to the provider chosen in the settings and returns the
 * model's JSON object. structured() frames the input once, then hands it either to the
 * command-line runner or the on-device model, or to an Anthropic or OpenAI HTTP request. HTTP
 * requests go over the given client with replyLimit, and readReply() pulls the answer out of the
 * reply. The token is checked again once a reply arrives, so a reply that lands after cancellation
 * is dropped. Time limits and input budgets per provider are fixed constants here.
 */
#include "BrellCore/ai/ProviderInsightModel.h"

#include <algorithm>

#include "BrellCore/ai/APIRequests.h"
#include "BrellCore/ai/ClaudeCodeCLI.h"
#include "BrellCore/ai/Explainer.h"
#include "BrellCore/ai/OnDeviceModel.h"

namespace brell {
namespace {

constexpr int cloudBudget = 120000;
constexpr int onDeviceFloor = 2500;

// The status becomes part of the error text, for example "HTTP 429".
ExplainError httpStatus(int status) {
    return ExplainError::unavailable("HTTP " + std::to_string(status));
}

// A missing or non-string value reads as empty text, so it adds nothing to the joined answer.
std::string textOf(const Json& value) {
    return JsonText::string(value).value_or("");
}

} // namespace

ProviderInsightModel::ProviderInsightModel(AIProvider provider, std::string apiKey, std::string model)
    : provider(provider), apiKey(std::move(apiKey)), model(std::move(model)) {}

std::string ProviderInsightModel::label() const {
    return Explainer::label(provider, model);
}

// These match the limits passed in structured(): 90 to ClaudeCodeCLI::run and 40 to
// OnDeviceModel::run. Every other provider, including the cloud ones, gets 12.
double ProviderInsightModel::timeout() const {
    switch (provider.value()) {
    case AIProvider::claudeCode:
        return 90;
    case AIProvider::apple:
        return 40;
    default:
        return 12;
    }
}

// Example: if the on-device model reports 1,800 characters, apple still gets 2,500, while a larger
// report is used as it stands.
int ProviderInsightModel::inputBudget() const {
    if (provider == AIProvider::apple) {
        return std::max(OnDeviceModel::inputBudget(), onDeviceFloor);
    }
    return cloudBudget;
}

std::string ProviderInsightModel::frame(const Json& input) {
    // nlohmann's object keeps its keys sorted. "<" stands only inside strings of compact
    // JSON, where \u003c means the same: no text inside can close the frame.
    std::string json = input.dump();
    std::string escaped;
    escaped.reserve(json.size());
    for (char c : json) {
        if (c == '<') {
            escaped += "\\u003c";
        } else {
            escaped += c;
        }
    }
    return "<input>\n" + escaped + "\n</input>";
}

HTTPRequest ProviderInsightModel::anthropicRequest(const std::string& system, const std::string& userText,
                                                   const OrderedJson& schema, const std::string& apiKey,
                                                   const std::string& model) {
    return APIRequests::anthropic(system, userText, schema, apiKey, model);
}

HTTPRequest ProviderInsightModel::openAIRequest(const std::string& system, const std::string& userText,
                                                const OrderedJson& schema, const std::string& name,
                                                const std::string& apiKey, const std::string& model) {
    return APIRequests::openAI(system, userText, schema, name, 900, apiKey, model);
}

// Any status other than 200 fails as unavailable with that status, and a 200 body that is not a
// JSON object fails as "HTTP 200".
Json ProviderInsightModel::readReply(AIProvider provider, int status, std::string_view body) {
    if (status != 200) {
        throw httpStatus(status);
    }
    auto reply = JsonText::parse(body);
    if (!reply || !reply->is_object()) {
        throw httpStatus(200);
    }
    std::string text;
    // Anthropic replies carry the answer in content blocks of type "text", which are joined in
    // order. A refusal stop reason fails before any text is read.
    if (provider == AIProvider::anthropic) {
        if (JsonText::string(JsonText::member(*reply, "stop_reason")) == "refusal") {
            throw ExplainError::refused();
        }
        if (const Json& content = JsonText::member(*reply, "content"); content.is_array()) {
            for (const Json& block : content) {
                if (JsonText::string(JsonText::member(block, "type")) == "text") {
                    text += textOf(JsonText::member(block, "text"));
                }
            }
        }
    } else if (const Json& output = JsonText::member(*reply, "output"); output.is_array()) {
        // OpenAI replies carry the answer in output_text parts inside output items of type
        // "message"; items of any other type are skipped.
        for (const Json& item : output) {
            if (JsonText::string(JsonText::member(item, "type")) != "message") {
                continue;
            }
            if (const Json& content = JsonText::member(item, "content"); content.is_array()) {
                for (const Json& part : content) {
                    if (JsonText::string(JsonText::member(part, "type")) == "output_text") {
                        text += textOf(JsonText::member(part, "text"));
                    }
                }
            }
        }
    }
    // The joined text must itself be a JSON object. An empty text, from a reply with no matching
    // parts, fails here as an invalid response.
    auto answer = JsonText::parse(text);
    if (!answer || !answer->is_object()) {
        throw ExplainError::invalidResponse();
    }
    return *answer;
}

Json ProviderInsightModel::structured(const std::string& system, const Json& input, const OrderedJson& schema,
                                      const std::string& name, const HTTPClient& session,
                                      const CancelToken& cancel) const {
    // The input is framed once, so every provider receives the same user text.
    const std::string userText = frame(input);
    switch (provider.value()) {
    case AIProvider::off:
        throw ExplainError::unavailable("Provider off");
    case AIProvider::claudeCode:
        // Only the runner's own Failure is turned into an ExplainError; other exceptions pass
        // through unchanged.
        try {
            return ClaudeCodeCLI::run(system, userText, schema, model, "low", 90, cancel);
        } catch (const ClaudeCodeCLI::Failure& failure) {
            throw ClaudeCodeCLI::explainError(failure);
        }
    case AIProvider::apple:
        return OnDeviceModel::run(system, userText, schema, 40, cancel);
    case AIProvider::anthropic:
    case AIProvider::openai:
        break;
    }
    // Only the two cloud providers reach this point, since every other case of the switch returns
    // or throws.
    HTTPRequest request = provider == AIProvider::anthropic
                              ? anthropicRequest(system, userText, schema, apiKey, model)
                              : openAIRequest(system, userText, schema, name, apiKey, model);
    // No suggestion, summary or answer needs more than replyLimit; reading stops there,
    // and a reply that comes after the caller gave up is not parsed.
    auto response = session.perform(request, cancel, replyLimit);
    if (cancel.cancelled()) {
        throw HTTPClient::TransportError(HTTPClient::TransportError::Kind::cancelled, "the HTTP request was cancelled");
    }
    return readReply(provider, response.status, response.body);
}

} // namespace brell
