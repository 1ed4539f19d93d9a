/*
 * Reads, decodes, encodes and writes the assistant sharing switches as one sealed JSON file.
 * load() falls back to the default through tryLoad(), which turns a read error or an absent text
 * into nothing and hands any text to decode(). decode() accepts the file only when every lane and
 * switch has the right type. save() and update() both take the FileLock on the file before calling
 * the private write(), so update()'s read, change and write run as one step against every other
 * lock holder.
 */
#include "BrellCore/connector/AssistantAccess.h"

#include <algorithm>

#include "platform/Environment.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "util/Error.h"
#include "util/Json.h"
#include "util/SealedFile.h"

namespace brell {
namespace {

// An optional switch: its default when missing or null, nothing when of another type.
std::optional<bool> optionalSwitch(const Json& object, std::string_view key, bool fallback) {
    const Json& value = JsonText::member(object, key);
    if (value.is_null()) {
        return fallback;
    }
    return JsonText::boolean(value);
}

} // namespace

AssistantAccess::AssistantAccess(bool enabled, std::vector<Lane> lanes, bool shareMemory, bool shareVisuals,
                                 bool shareBrells, bool shareScreen)
    : enabled(enabled), lanes(std::move(lanes)), shareMemory(shareMemory), shareVisuals(shareVisuals),
      shareBrells(shareBrells), shareScreen(shareScreen) {}

AssistantAccess AssistantAccess::defaultValue() {
    const auto& all = Lane::allLanes();
    // Arguments follow the constructor's order: enabled, lanes, then memory, visuals, brells and
    // screen.
    return AssistantAccess(false, std::vector<Lane>(all.begin(), all.end()), false, false, true, false);
}

std::string AssistantAccess::fileURL(const std::string& boardURL) {
    return Environment::join(FileSystem::parentFolder(boardURL), "assistant-access.json");
}

AssistantAccess AssistantAccess::load(const std::string& fileURL) {
    return tryLoad(fileURL).value_or(defaultValue());
}

std::optional<AssistantAccess> AssistantAccess::tryLoad(const std::string& fileURL) {
    std::optional<std::string> text;
    try {
        // A thrown Error and an empty result both end as nothing, so load() gets the default for
        // an unreadable file.
        text = SealedFile::read(fileURL);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!text) {
        return std::nullopt;
    }
    return decode(*text);
}

std::optional<AssistantAccess> AssistantAccess::decode(std::string_view text) {
    auto json = JsonText::parse(text);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    // Unlike the four switches, a missing or non-boolean "enabled" or a non-array "lanes" rejects
    // the whole file instead of taking a default.
    auto enabled = JsonText::boolean(JsonText::member(*json, "enabled"));
    const Json& laneValues = JsonText::member(*json, "lanes");
    if (!enabled || !laneValues.is_array()) {
        return std::nullopt;
    }
    std::vector<Lane> lanes;
    // One non-string or unknown lane rejects the whole file, so a lane list is never partly
    // applied; an empty array is accepted and gives no lanes.
    for (const Json& value : laneValues) {
        auto raw = JsonText::string(value);
        auto lane = raw ? Lane::fromRaw(*raw) : std::nullopt;
        if (!lane) {
            return std::nullopt;
        }
        lanes.push_back(*lane);
    }
    // A missing or null switch takes the default value's setting, so a file holding only "enabled"
    // and "lanes" gets shareBrells true and the other three false.
    const AssistantAccess fallback = defaultValue();
    auto shareMemory = optionalSwitch(*json, "shareMemory", fallback.shareMemory);
    auto shareVisuals = optionalSwitch(*json, "shareVisuals", fallback.shareVisuals);
    auto shareBrells = optionalSwitch(*json, "shareBrells", fallback.shareBrells);
    auto shareScreen = optionalSwitch(*json, "shareScreen", fallback.shareScreen);
    if (!shareMemory || !shareVisuals || !shareBrells || !shareScreen) {
        return std::nullopt;
    }
    return AssistantAccess(*enabled, std::move(lanes), *shareMemory, *shareVisuals, *shareBrells, *shareScreen);
}

std::string AssistantAccess::encoded() const {
    OrderedJson laneValues = OrderedJson::array();
    // Lanes are written in the vector's order, one raw string each, which is the form decode()
    // reads back.
    for (Lane lane : lanes) {
        laneValues.push_back(lane.rawValue());
    }
    OrderedJson json = OrderedJson::object();
    json["enabled"] = enabled;
    json["lanes"] = std::move(laneValues);
    json["shareMemory"] = shareMemory;
    json["shareVisuals"] = shareVisuals;
    json["shareBrells"] = shareBrells;
    json["shareScreen"] = shareScreen;
    // Only booleans and the three lane names: always well-formed.
    return json.dump();
}

void AssistantAccess::save(const std::string& fileURL) const {
    FileLock lock(fileURL);
    write(fileURL);
}

AssistantAccess AssistantAccess::update(const std::string& fileURL,
                                        const std::function<void(AssistantAccess&, bool saved)>& change) {
    // The lock is held from the read to the write, so no other locked writer can write between
    // them and have its change lost.
    FileLock lock(fileURL);
    std::optional<AssistantAccess> saved = tryLoad(fileURL);
    AssistantAccess access = saved.value_or(defaultValue());
    // saved.has_value() is the only way `change` can tell a default it got from a file that merely
    // holds default values.
    change(access, saved.has_value());
    access.write(fileURL);
    return access;
}

void AssistantAccess::write(const std::string& fileURL) const {
    FileSystem::makeFolders(FileSystem::parentFolder(fileURL));
    // Only writers holding the lock make temporary files here: any found was left by one
    // that was killed.
    FileSystem::removeTemporaries(fileURL);
    // The sealed text replaces the file whole, so a connector reading without the lock sees either
    // the old file or the new one.
    FileSystem::writeAtomically(fileURL, SealedFile::forWriting(fileURL, encoded()));
}

bool AssistantAccess::shares(Lane lane) const {
    // A linear search over `lanes`; a duplicated lane makes no difference.
    return std::find(lanes.begin(), lanes.end(), lane) != lanes.end();
}

bool AssistantAccess::allows(const Card& card) const {
    // The master switch is tested first, so with sharing off no lane lookup happens.
    return enabled && shares(card.lane) && !card.isHiddenFromAssistants();
}

} // namespace brell
