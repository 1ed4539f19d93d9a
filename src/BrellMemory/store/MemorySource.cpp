/*
 * Derives two facts from a source row: the video id after the "youtube:" key prefix, and whether
 * retention must keep the source.
 */
#include "BrellMemory/store/MemorySource.h"

namespace brell {

std::optional<std::string> MemorySource::videoID() const {
    if (key.rfind("youtube:", 0) == 0) {
        return key.substr(8);
    }
    return std::nullopt;
}

bool MemorySource::keptFromRetention() const {
    return pinned || transcriptStatus == "imported" || transcriptStatus == "fixture" || commentsStatus == "fetched" ||
           commentsStatus == "fixture";
}

} // namespace brell
