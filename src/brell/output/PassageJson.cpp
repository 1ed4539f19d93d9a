/*
 * Builds the JSON record of a passage, either from a search hit or from a chunk met another way,
 * and adds the exposure keys to it. The hit form calls the chunk form and then overwrites its rank
 * and matched keys.
 */
#include "brell/output/PassageJson.h"

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/Timecode.h"
#include "brell/output/TextOutput.h"

namespace brell::PassageJson {
namespace {

Json optionalInt(const std::optional<int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

std::string place(const SearchHit& hit) {
    const ChunkRecord& chunk = hit.chunk;
    if (chunk.kind == "transcript") {
        // The time is the hit's cue when it has one, otherwise the chunk's start, otherwise zero.
        return "Transcript " + Timecode::format(hit.cueMs.value_or(chunk.startMs.value_or(0)));
    }
    // An article whose heading is missing or empty falls through to the kind's own label.
    if (chunk.kind == "article" && chunk.heading && !chunk.heading->empty()) {
        return "Article, section \u201c" + TextOutput::oneLine(*chunk.heading) + "\u201d";
    }
    return chunk.kindLabel();
}

Json of(const SearchHit& hit) {
    Json record = of(hit.chunk, hit.cueMs, place(hit), hit.excerpt, MemoryStore::openURL(hit));
    record["rank"] = hit.rank;
    record["matched"] = hit.matched;
    return record;
}

Json of(const ChunkRecord& chunk, std::optional<int64_t> cueMs, const std::string& place, const std::string& excerpt,
        const std::string& openURL) {
    return {{"chunkID", chunk.id},
            {"sourceID", chunk.sourceID},
            {"sourceTitle", chunk.sourceTitle},
            {"sourceKind", chunk.sourceKind},
            {"kind", chunk.kind},
            {"heading", chunk.heading ? Json(*chunk.heading) : Json(nullptr)},
            {"place", place},
            {"rank", nullptr},
            {"matched", Json::array()},
            {"cueMs", optionalInt(cueMs)},
            {"excerpt", excerpt},
            {"openURL", openURL}};
}

void addExposure(Json& record, const std::optional<ExposureLabel>& exposure, const std::string& sourceKind) {
    // Without an exposure, both keys are still present and set to null, so scripts can rely on
    // them existing.
    record["exposure"] = exposure ? Json(rawValue(*exposure)) : Json(nullptr);
    record["exposureLabel"] = exposure ? Json(display(*exposure, sourceKind)) : Json(nullptr);
}

} // namespace brell::PassageJson
