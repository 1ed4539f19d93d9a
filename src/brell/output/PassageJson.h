#pragma once
// The one record of a remembered passage in every --json answer: `brell search`'s hit,
// each source `brell ask` offers, each passage `brell moments` finds, and each moment
// an --ai answer names. Scripts read the same keys everywhere:
//
//   chunkID, sourceID, sourceTitle, sourceKind, kind, heading — the passage and its source
//   place   — where in the source, for people ("Transcript 1:05", "Article, section …")
//   rank, matched — the search's rank and the query words found (null and [] when the
//                   passage was not found by a word search)
//   cueMs   — the position in the video in milliseconds, or null
//   excerpt — the words around the match
//   openURL — the link that opens the source there
//
// and, where the answer says how the user met the passage, "exposure" (the raw value)
// next to "exposureLabel" (its words), null when unknown. Functions without state;
// thread-safe; throw nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "util/Json.h"

namespace brell::PassageJson {

// Where in the source the hit is: the time for transcripts, the section for articles.
std::string place(const SearchHit& hit);

// A search hit, its link the search's own.
Json of(const SearchHit& hit);

// A passage met without a word search (a model's moment): rank null, matched [].
Json of(const ChunkRecord& chunk, std::optional<int64_t> cueMs, const std::string& place, const std::string& excerpt,
        const std::string& openURL);

// Adds "exposure" and "exposureLabel" to `record`.
void addExposure(Json& record, const std::optional<ExposureLabel>& exposure, const std::string& sourceKind);

} // namespace brell::PassageJson
