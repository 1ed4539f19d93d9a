/*
 * Turns a companion video message into a VideoDelta. The source must name a YouTube video whose id
 * matches its URL, and range lists must hold integer millisecond pairs within one day. The first
 * problem found is returned as an IngestRefusal. Optional played ranges, wall time and title fill
 * the rest.
 */
#include "BrellMemory/host/VideoDelta.h"

#include "BrellMemory/host/MessageFields.h"
#include "addresses/PageIdentity.h"

namespace brell {
namespace {

// Milliseconds in 24 hours, the bound for range ends and playedWallMs.
constexpr int64_t dayMs = 86'400'000;

} // namespace

std::variant<std::vector<Range>, IngestRefusal> VideoDelta::parseRanges(const Json& value) {
    if (!value.is_array() || value.size() > 1000) {
        return IngestRefusal::invalid("ranges");
    }
    // The shape of the whole list first: a pair with a wrong bound never hides a list
    // that is not one of integers.
    for (const auto& element : value) {
        if (!element.is_array()) {
            return IngestRefusal::invalid("ranges");
        }
        for (const auto& n : element) {
            if (!JsonText::integer(n)) {
                return IngestRefusal::invalid("ranges");
            }
        }
    }
    std::vector<Range> ranges;
    for (const auto& element : value) {
        // Pair length is checked only in this second pass: [[1,2,3]] gives range_bounds, while
        // [[1,"a"]] already gave ranges.
        if (element.size() != 2) {
            return IngestRefusal::invalid("range_bounds");
        }
        int64_t start = *JsonText::integer(element[0]);
        int64_t end = *JsonText::integer(element[1]);
        // [0,1000] is kept; [500,500] is empty and refused; an end of 86400001 is refused.
        if (start < 0 || start >= end || end > dayMs) {
            return IngestRefusal::invalid("range_bounds");
        }
        ranges.push_back({start, end});
    }
    return ranges;
}

std::variant<VideoDelta, IngestRefusal> VideoDelta::parse(const Json& source, const Json& payload) {
    auto id = MessageFields::string(JsonText::member(source, "id"), 40);
    auto url = MessageFields::string(JsonText::member(source, "url"), 500);
    auto videoID = url ? PageIdentity::youtubeIDFromURL(*url) : std::nullopt;
    // The id must equal "youtube:" plus the id taken from the URL, so an id and URL naming
    // different videos are refused.
    if (!id || id->rfind("youtube:", 0) != 0 || !videoID || "youtube:" + *videoID != *id) {
        return IngestRefusal::invalid("video_source");
    }
    VideoDelta delta;
    delta.key = *id;
    delta.videoID = *videoID;
    delta.watchURL = PageIdentity::watchAddress(*videoID);

    auto ranges = parseRanges(JsonText::member(payload, "rangesMs"));
    if (auto* refusal = std::get_if<IngestRefusal>(&ranges)) {
        return *refusal;
    }
    delta.ranges = std::get<std::vector<Range>>(std::move(ranges));
    // Optional: when absent, played keeps its default; when present, a bad list refuses the whole
    // delta.
    if (payload.is_object() && payload.contains("playedRangesMs")) {
        auto played = parseRanges(payload["playedRangesMs"]);
        if (auto* refusal = std::get_if<IngestRefusal>(&played)) {
            return *refusal;
        }
        delta.played = std::get<std::vector<Range>>(std::move(played));
    }
    // A missing or non-integer value counts as 0.
    delta.playedWallMs = JsonText::integer(JsonText::member(payload, "playedWallMs")).value_or(0);
    if (delta.playedWallMs > dayMs) {
        return IngestRefusal::invalid("played_wall");
    }
    // An absent or all-blank title falls back to "YouTube video".
    delta.title = MessageFields::cleanTitle(JsonText::member(source, "title")).value_or("YouTube video");
    return delta;
}

} // namespace brell
