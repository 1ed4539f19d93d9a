/*
 * Decides which provider, model and API key a command runs with, and whether a provider can answer
 * on this computer. The result of saved is what select falls back on when a command gives no
 * provider or model, while readiness and mockMode read the system and environment afresh on each
 * call.
 */
#include "brell/app/AIChoice.h"

#include "BrellCore/ai/ClaudeCodeCLI.h"
#include "BrellCore/ai/OnDeviceModel.h"
#include "brell/app/AppSettings.h"
#include "platform/Environment.h"

namespace brell::AIChoice {

Saved saved(const AppSettings& settings) {
    Saved choice;
    if (auto raw = settings.string("aiProvider")) {
        // An unrecognised raw value becomes off, as does an absent one through the default.
        choice.provider = AIProvider::fromRawValue(*raw).value_or(AIProvider::off);
    }
    choice.model = settings.string("aiModel");
    return choice;
}

ProviderInsightModel select(const Saved& saved, const std::optional<AIProvider>& provider,
                            const std::optional<std::string>& model) {
    AIProvider chosen = provider.value_or(saved.provider);
    std::string modelName;
    if (model) {
        modelName = *model;
    } else if (chosen == saved.provider && saved.model) {
        modelName = *saved.model;
    } else {
        modelName = std::string(chosen.defaultModel());
    }
    std::string apiKey;
    // When the provider names no variable, or the variable is unset, the key stays empty.
    if (auto variable = chosen.environmentKey()) {
        apiKey = Environment::value(std::string(*variable)).value_or("");
    }
    return ProviderInsightModel(chosen, std::move(apiKey), std::move(modelName));
}

Readiness readiness(AIProvider provider) {
    switch (provider.value()) {
    case AIProvider::off:
        return {};
    case AIProvider::claudeCode:
        if (!ClaudeCodeCLI::locate()) {
            return {false, "Claude Code isn't installed: no claude program was found. Install it from "
                           "https://claude.ai and sign in once in a terminal."};
        }
        return {};
    case AIProvider::apple:
        if (auto status = OnDeviceModel::status(); status != OnDeviceModel::Status::available) {
            return {false, std::string(OnDeviceModel::sentence(status))};
        }
        return {};
    case AIProvider::anthropic:
    case AIProvider::openai:
        break;
    }
    // Only anthropic and openai reach here, and a variable set to an empty string counts as no
    // key.
    std::string key(*provider.environmentKey());
    if (Environment::value(key).value_or("").empty()) {
        return {false, "No API key: set " + key + " in the environment."};
    }
    return {};
}

bool mockMode() {
    return Environment::value("BRELL_MOCK_AI") == std::optional<std::string>("1");
}

} // namespace brell::AIChoice
