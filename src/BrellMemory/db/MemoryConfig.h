#pragma once
// The memory's tunable limits. A plain value; MemoryConfig{} and MemoryConfig::defaults()
// give the same fixed defaults. "Ms" fields are integer milliseconds, time fields
// without it are seconds.
#include <cstdint>

namespace brell {

struct MemoryConfig {
    // Least active viewing before a video session is remembered; the companion is told it (ms).
    int64_t videoMinWallMs = 20000;
    // Least active reading before an article session is remembered; the companion is told it (ms).
    int64_t articleMinWallMs = 30000;
    // Most of an article's text kept per page (characters).
    int64_t maxArticleChars = 20000;
    // Most reading anchors (sections) kept per article session.
    int64_t maxAnchors = 20;
    // Largest session message, measured as its re-serialised JSON (bytes).
    int64_t maxMessageBytes = 131072;
    // Largest frame the host accepts at all (bytes).
    int64_t maxTranscriptMessageBytes = 1048576;
    // Most of one captured transcript (characters).
    int64_t maxTranscriptChars = 400000;
    // How long an accepted event id is remembered against replays (seconds).
    double eventDedupeTTL = 172800.0;
    // How old an event's observedAt may be (seconds).
    double maxEventAge = 86400.0;
    // The retention a new memory starts with (days).
    int64_t defaultRetentionDays = 30;
    // Silence of the companion after which the connection is reported lost (seconds).
    double connectionLostAfter = 180.0;
    // Largest gap between two played ranges that are joined into one (ms).
    int64_t rangeMergeGapMs = 1000;
    // Passages a memory search returns unless asked for another number.
    int64_t searchChunkLimit = 30;
    // Most excerpts in a suggestion's evidence pack.
    int64_t evidenceMaxExcerpts = 12;
    // Most sources in a suggestion's evidence pack.
    int64_t evidenceMaxSources = 6;
    // Characters of one evidence excerpt.
    int64_t excerptChars = 700;
    // Score (0 to 1) a suggestion needs to be offered unasked.
    double autoThreshold = 0.85;
    // Share of the score: how well it fits the task (the five weights add up to 1).
    double weightFit = 0.3;
    // Share of the score: the strength of its evidence.
    double weightEvidence = 0.25;
    // Share of the score: how new it is to the user.
    double weightNovelty = 0.2;
    // Share of the score: whether it can be acted on now.
    double weightActionability = 0.15;
    // Share of the score: whether now is the moment.
    double weightTiming = 0.1;
    // Least time between two suggestions for one brell (seconds).
    double projectCooldown = 1800.0;
    // Time limit of one model call of the suggestions engine (seconds).
    double modelTimeout = 12.0;
    // Model calls the suggestions engine may make per day.
    int64_t modelDailyBudget = 10;
    // How long a change must settle before suggestions are prepared for it (seconds).
    double explicitStableDelay = 1.0;
    // A transcript passage keeps taking cues while shorter than this (ms).
    int64_t transcriptChunkMinMs = 20000;
    // A transcript passage never spans more than this once past the minimum (ms).
    int64_t transcriptChunkMaxMs = 60000;

    static MemoryConfig defaults() { return MemoryConfig{}; }
    bool operator==(const MemoryConfig&) const = default;
};

} // namespace brell
