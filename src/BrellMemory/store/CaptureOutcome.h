#pragma once
// What storing one of the companion's captures did (MemoryStore::storeVideoDelta and
// its siblings): stored, or why nothing was. A plain enumeration; the host turns it
// into its answer.
namespace brell {

enum class CaptureOutcome {
    stored,
    off,                    // memory off or paused (or YouTube off, for a video) since the event was checked
    staleEpoch,             // the capture epoch, or an article origin's approval, changed since
    duplicate,              // an event with this id was stored before
    belowThreshold,         // the first report of a session, with too little time to keep
    sessionOfAnotherSource, // the session id is already another page's
    sourceMissing,          // the source row could not be read back after its upsert
};

} // namespace brell
