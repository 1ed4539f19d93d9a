/*
 * Drives HostProtocol through its text entry point, handle, with a MemoryStore in an in-memory
 * database whose clock the fixture owns, and checks both the JSON replies and the rows left in the
 * store. Messages are built as JSON and dumped to text before handle sees them, so they go through
 * the same parsing as raw bodies. Between calls, tests flip the store's switches or edit its
 * tables directly to reach each state. The checks run from malformed envelopes, through the
 * popup's requests, to ingest, where consent, epoch and duplicate checks keep a set order. They
 * end with how a broken store is answered.
 */
#include "BrellMemory/host/HostProtocol.h"

#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/MemorySource.h"
#include "BrellMemory/store/MemoryState.h"
#include "util/ISODate.h"

namespace brell {
namespace {

// A fixed clock start; the observedAt bounds in the ingest tests are offsets from it (299 s ahead
// passes, 300 s ahead and a day back fail).
constexpr Date start = 1'800'000'000.0;
// Lower-case UUIDs; acks echo eventId in this form even when the message sent it in upper case.
const std::string eventId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string sessionId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Members are built in declaration order: clock must exist before store, whose clock lambda reads
// it on every call, and store before host, which is built from it.
class HostProtocolTest : public ::testing::Test {
protected:
    // Tests move time by assigning to clock; the store sees the change at once because its lambda
    // reads the member through this.
    Date clock = start;
    MemoryStore store{":memory:", MemoryConfig::defaults(), [this] { return clock; }};
    HostProtocol host{store, "/nonexistent/board.json"};

    Json reply(const Json& message) { return host.handle(message.dump()); }

    // A well-formed session delta under the current epoch; tests spoil one field.
    Json delta() {
        // captureEpoch and observedAt are read when delta() is called, so a delta built before a
        // change of state keeps the old epoch; the store-failure test relies on this by building
        // its delta before the consent table is dropped.
        return {{"version", 1},
                {"type", "ingest"},
                {"eventId", eventId},
                {"captureEpoch", store.state().epoch},
                {"observedAt", ISODate::format(clock)},
                {"kind", "video.session_delta"},
                {"source", {{"url", "https://www.youtube.com/watch?v=dQw4w9WgXcQ"}}},
                {"payload", {{"sessionId", sessionId}, {"activeWallMs", 1000}}}};
    }
};

// Parse faults (bad text, a non-object, ill-formed UTF-8, nesting 600 deep) all give bad_json; a
// version that is not exactly the number 1 gives unsupported_version and names version 1; only
// after that is type read, so a missing or non-string type gives unknown_type.
TEST_F(HostProtocolTest, MalformedMessagesGetErrorReplies) {
    struct Case {
        const char* name;
        std::string body;
        Json expected;
    } cases[] = {
        {"not JSON", "{nope", {{"type", "error"}, {"status", "invalid"}, {"reason", "bad_json"}}},
        {"array", "[1]", {{"type", "error"}, {"status", "invalid"}, {"reason", "bad_json"}}},
        {"bad UTF-8", "{\"type\":\"\xff\"}", {{"type", "error"}, {"status", "invalid"}, {"reason", "bad_json"}}},
        {"too deep",
         std::string(600, '[') + std::string(600, ']'),
         {{"type", "error"}, {"status", "invalid"}, {"reason", "bad_json"}}},
        {"empty object",
         "{}",
         {{"type", "error"}, {"status", "invalid"}, {"reason", "unsupported_version"}, {"version", 1}}},
        {"no version",
         R"({"type":"hello"})",
         {{"type", "error"}, {"status", "invalid"}, {"reason", "unsupported_version"}, {"version", 1}}},
        {"version as text",
         R"({"version":"1","type":"hello"})",
         {{"type", "error"}, {"status", "invalid"}, {"reason", "unsupported_version"}, {"version", 1}}},
        {"version 2",
         R"({"version":2,"type":"hello"})",
         {{"type", "error"}, {"status", "invalid"}, {"reason", "unsupported_version"}, {"version", 1}}},
        {"version true",
         R"({"version":true,"type":"hello"})",
         {{"type", "error"}, {"status", "invalid"}, {"reason", "unsupported_version"}, {"version", 1}}},
        {"only a version", R"({"version":1})", {{"type", "error"}, {"status", "invalid"}, {"reason", "unknown_type"}}},
        {"unknown type",
         R"({"version":1,"type":"dance"})",
         {{"type", "error"}, {"status", "invalid"}, {"reason", "unknown_type"}}},
        {"type not a string",
         R"({"version":1,"type":7})",
         {{"type", "error"}, {"status", "invalid"}, {"reason", "unknown_type"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host.handle(c.body), c.expected);
    }
    // One byte over maxTranscriptMessageBytes is refused as message_too_large even though the body
    // is only blanks, so size is checked before parsing, which would otherwise give bad_json.
    std::string huge(store.config.maxTranscriptMessageBytes + 1, ' ');
    EXPECT_EQ(host.handle(huge), (Json{{"type", "error"}, {"status", "invalid"}, {"reason", "message_too_large"}}));
}

// A message with version 1 counts as a visit even when its type is unknown; host_last_seen holds
// the clock's whole seconds as text.
TEST_F(HostProtocolTest, EveryVersionedMessageNotesTheCompanionsVisit) {
    EXPECT_FALSE(store.meta("host_last_seen"));
    reply({{"version", 1}, {"type", "dance"}});
    EXPECT_EQ(store.meta("host_last_seen"), "1800000000");
    // Moving the clock by 5 would make a second note visible; the unchanged value shows that the
    // version-2 message wrote none.
    clock += 5;
    host.handle(R"({"version":2})");
    EXPECT_EQ(store.meta("host_last_seen"), "1800000000"); // unversioned messages are not visits
}

TEST_F(HostProtocolTest, StateReplyListsUnmutedOriginsAndEchoesUsableRequestIds) {
    store.setEnabled(true);
    store.approveOrigin("https://b.example.com", false);
    store.approveOrigin("https://a.example.com", true);
    store.approveOrigin("https://muted.example.com", true);
    // Muted directly in the table rather than through a store call, so only the reply's filter can
    // keep it out of the list.
    store.db.exec("UPDATE allowed_origin SET muted = 1 WHERE origin = 'https://muted.example.com'");
    Json expected = {{"type", "state"},
                     {"version", 1},
                     {"enabled", true},
                     {"paused", false},
                     {"captureEpoch", 5},
                     {"youtube", false},
                     {"origins",
                      {{{"origin", "https://a.example.com"}, {"indexText", true}},
                       {{"origin", "https://b.example.com"}, {"indexText", false}}}},
                     {"minVideoWallMs", 20000},
                     {"minArticleWallMs", 30000}};
    // a is listed before b although it was approved after b, and the muted origin is left out.
    EXPECT_EQ(reply({{"version", 1}, {"type", "hello"}}), expected);
    // The requestId sent below has a leading blank and a trailing newline; the echoed one is
    // trimmed to 64 characters.
    expected["requestId"] = std::string(64, 'r');
    EXPECT_EQ(reply({{"version", 1}, {"type", "get_state"}, {"requestId", " " + std::string(64, 'r') + "\n"}}),
              expected);
    expected.erase("requestId");
    // A requestId of 65 characters, or one holding a NUL byte, is dropped from the reply rather
    // than refused.
    EXPECT_EQ(reply({{"version", 1}, {"type", "hello"}, {"requestId", std::string(65, 'r')}}), expected);
    EXPECT_EQ(reply({{"version", 1}, {"type", "hello"}, {"requestId", std::string("a\0b", 3)}}), expected);
    // 64 user-perceived characters, many more bytes.
    std::string flags;
    // Each pair of four-byte code points forms one user-perceived character, so the id is 64
    // characters in 512 bytes and is echoed whole.
    for (int i = 0; i < 64; ++i) {
        flags += "\U0001F1EC\U0001F1E7";
    }
    EXPECT_EQ(reply({{"version", 1}, {"type", "hello"}, {"requestId", flags}})["requestId"], flags);
}

TEST_F(HostProtocolTest, ApproveOriginNeedsMemoryOnAndAUsableOrigin) {
    // With memory off the request is refused and no origin is stored.
    Json memoryOff = reply({{"version", 1}, {"type", "approve_origin"}, {"origin", "https://example.com"}});
    EXPECT_EQ(memoryOff["error"], "memory_off");
    EXPECT_TRUE(store.state().origins.empty());

    store.setEnabled(true);
    store.setPaused(true); // pausing does not stop approvals
    Json approved = reply(
        {{"version", 1}, {"type", "approve_origin"}, {"origin", "https://Example.com/page"}, {"requestId", "r1"}});
    EXPECT_FALSE(approved.contains("error"));
    EXPECT_EQ(approved["requestId"], "r1");
    // The origin is reduced to its scheme and lower-cased host; the path is dropped.
    EXPECT_EQ(approved["origins"], (Json{{{"origin", "https://example.com"}, {"indexText", true}}}));

    // Plain http, a local host, YouTube's own origin and an empty string are all refused with the
    // same error.
    for (const char* origin : {"http://insecure.example.com", "https://localhost", "https://www.youtube.com", ""}) {
        SCOPED_TRACE(origin);
        EXPECT_EQ(reply({{"version", 1}, {"type", "approve_origin"}, {"origin", origin}})["error"],
                  "origin_not_allowed");
    }
    // A missing origin field gets the same error as an unusable one.
    EXPECT_EQ(reply({{"version", 1}, {"type", "approve_origin"}})["error"], "origin_not_allowed");
    reply({{"version", 1}, {"type", "approve_origin"}, {"origin", "https://text.example.com"}, {"indexText", false}});
    // origins[1] is the text origin because example.com sorts before it; indexText false is stored
    // as sent.
    EXPECT_FALSE(store.state().origins[1].indexText);
}

// Revoking removes the approval and answers with the state, but the source row stored under that
// origin stays.
TEST_F(HostProtocolTest, RevokeOriginKeepsWhatWasStored) {
    store.setEnabled(true);
    store.approveOrigin("https://example.com", true);
    store.db.exec("INSERT INTO source(key, kind, url, title, origin, first_seen, last_seen) "
                  "VALUES ('a', 'article', 'https://example.com/a', 'A', 'https://example.com', 1, 1)");
    Json r = reply({{"version", 1}, {"type", "revoke_origin"}, {"origin", "https://example.com"}});
    EXPECT_EQ(r["type"], "state");
    EXPECT_TRUE(r["origins"].empty());
    EXPECT_EQ(store.db.query("SELECT id FROM source").size(), 1u);
    // An origin that approval would refuse still gets a plain state reply with no error, unlike
    // forget_site.
    Json unusable = reply({{"version", 1}, {"type", "revoke_origin"}, {"origin", "ftp://example.com"}});
    EXPECT_EQ(unusable["type"], "state");
    EXPECT_FALSE(unusable.contains("error"));
}

// The cases run in order on one store, so each starts from the state the last one left: the second
// pause bumps nothing because memory is already paused. The epoch moves by one only when paused
// actually changes, and refusals still answer with the full state and the requestId.
TEST_F(HostProtocolTest, PopupPauseAndResumeAnswerWithTheState) {
    struct Case {
        const char* name;
        bool on;
        Json paused; // the request's value; null leaves it out
        Json error;  // null: no error key
        bool pausedAfter;
        int64_t bump;
    } cases[] = {
        {"memory off", false, true, "memory_off", false, 0},
        {"pause", true, true, nullptr, true, 1},
        {"pause again", true, true, nullptr, true, 0},
        {"resume", true, false, nullptr, false, 1},
        {"paused as text", true, "true", "invalid_request", false, 0},
        {"paused as a number", true, 1, "invalid_request", false, 0},
        {"no paused", true, nullptr, "invalid_request", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // setEnabled is called only on a change; the first case needs memory off and the rest need
        // it on.
        if (store.state().enabled != c.on) {
            store.setEnabled(c.on);
        }
        int64_t before = store.state().epoch;
        Json message = {{"version", 1}, {"type", "set_paused"}, {"requestId", "p1"}};
        if (!c.paused.is_null()) {
            message["paused"] = c.paused;
        }
        Json r = reply(message);
        EXPECT_EQ(r["type"], "state");
        EXPECT_EQ(r["requestId"], "p1");
        EXPECT_EQ(r["paused"], c.pausedAfter);
        EXPECT_EQ(r["captureEpoch"], before + c.bump);
        if (c.error.is_null()) {
            EXPECT_FALSE(r.contains("error")) << r.dump();
        } else {
            EXPECT_EQ(r["error"], c.error);
        }
    }
    // A session delta under the pause is refused.
    store.setEnabled(true);
    // Pausing again after the table leaves memory paused, so the delta that follows is refused.
    reply({{"version", 1}, {"type", "set_paused"}, {"paused", true}});
    EXPECT_EQ(reply(delta())["status"], "disabled");
}

TEST_F(HostProtocolTest, ForgettingASiteMutesWhatWasKeptAndNeverDeletes) {
    store.setEnabled(true);
    store.approveOrigin("https://example.com", true);
    store.approveOrigin("https://kept.example.com", true);
    store.db.exec("INSERT INTO source(key, kind, url, title, origin, first_seen, last_seen) VALUES "
                  "('a', 'article', 'https://example.com/a', 'A', 'https://example.com', 1, 1), "
                  "('b', 'article', 'https://example.com/b', 'B', 'https://example.com', 1, 1), "
                  "('c', 'article', 'https://kept.example.com/c', 'C', 'https://kept.example.com', 1, 1)");
    // The cases run in order. The first four are refused and leave both origins listed. The page
    // address is trimmed and reduced to its origin, so it mutes the two sources a and b and drops
    // that approval. Sending the same origin again finds 0 to mute.
    struct Case {
        const char* name;
        Json origin;
        Json forgotten; // null: refused
        std::vector<std::string> origins;
    } cases[] = {
        {"unusable origin", "http://example.com", nullptr, {"https://example.com", "https://kept.example.com"}},
        {"local address", "https://192.168.1.1", nullptr, {"https://example.com", "https://kept.example.com"}},
        {"not a string", 7, nullptr, {"https://example.com", "https://kept.example.com"}},
        {"too long",
         "https://" + std::string(300, 'a') + ".com",
         nullptr,
         {"https://example.com", "https://kept.example.com"}},
        {"a page of the site", " https://Example.com/a?b#c ", 2, {"https://kept.example.com"}},
        {"again", "https://example.com", 0, {"https://kept.example.com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json r = reply({{"version", 1}, {"type", "forget_site"}, {"origin", c.origin}, {"requestId", "f1"}});
        EXPECT_EQ(r["type"], "state");
        EXPECT_EQ(r["requestId"], "f1");
        if (c.forgotten.is_null()) {
            EXPECT_EQ(r["error"], "origin_not_allowed");
            EXPECT_FALSE(r.contains("forgotten"));
        } else {
            EXPECT_FALSE(r.contains("error"));
            EXPECT_EQ(r["forgotten"], c.forgotten);
        }
        std::vector<std::string> listed;
        for (const auto& o : r["origins"]) {
            listed.push_back(o["origin"]);
        }
        EXPECT_EQ(listed, c.origins);
    }
    EXPECT_EQ(store.db.query("SELECT id FROM source").size(), 3u); // the companion never deletes
    // a and b are muted; c, under the other origin, is untouched.
    EXPECT_EQ(store.db.query("SELECT id FROM source WHERE muted = 1").size(), 2u);
    // Forgetting works with memory off too: it only hides what was kept.
    store.setEnabled(false);
    // With memory off, forget_site still mutes c and reports 1.
    EXPECT_EQ(reply({{"version", 1}, {"type", "forget_site"}, {"origin", "https://kept.example.com"}})["forgotten"], 1);
}

// Each case spoils one field of a valid delta and expects the reason for that field; the acks are
// ingest acks, not error envelopes.
TEST_F(HostProtocolTest, IngestEnvelopeIsCheckedInOrder) {
    store.setEnabled(true);
    struct Case {
        const char* name;
        std::function<void(Json&)> spoil;
        const char* reason;
    } cases[] = {
        {"event id missing", [](Json& m) { m.erase("eventId"); }, "event_id"},
        {"event id not a uuid", [](Json& m) { m["eventId"] = "0f8fad5b-d9cb-469f-a165-70867728950"; }, "event_id"},
        {"epoch missing (and everything after)",
         [](Json& m) {
             // Removing kind as well still gives epoch, so the epoch is read before kind.
             m.erase("captureEpoch");
             m.erase("kind");
         },
         "epoch"},
        {"epoch as text", [](Json& m) { m["captureEpoch"] = "2"; }, "epoch"},
        {"epoch fractional", [](Json& m) { m["captureEpoch"] = 2.5; }, "epoch"},
        {"observedAt missing", [](Json& m) { m.erase("observedAt"); }, "observed_at"},
        {"observedAt not a date", [](Json& m) { m["observedAt"] = "yesterday"; }, "observed_at"},
        {"observedAt a number", [](Json& m) { m["observedAt"] = 1800000000; }, "observed_at"},
        {"observedAt 300 s ahead", [](Json& m) { m["observedAt"] = ISODate::format(start + 300); },
         "observed_at_range"},
        {"observedAt a day old", [](Json& m) { m["observedAt"] = ISODate::format(start - 86400); },
         "observed_at_range"},
        {"kind unknown", [](Json& m) { m["kind"] = "audio.session_delta"; }, "kind"},
        {"source not an object", [](Json& m) { m["source"] = "x"; }, "shape"},
        {"payload missing", [](Json& m) { m.erase("payload"); }, "shape"},
        {"too large", [](Json& m) { m["source"]["padding"] = std::string(131072, 'x'); }, "message_too_large"},
        {"session id bad", [](Json& m) { m["payload"]["sessionId"] = "s"; }, "session_id"},
        {"active wall negative", [](Json& m) { m["payload"]["activeWallMs"] = -1; }, "active_wall"},
        {"active wall above a day", [](Json& m) { m["payload"]["activeWallMs"] = 86'400'001; }, "active_wall"},
        {"active wall text", [](Json& m) { m["payload"]["activeWallMs"] = "5"; }, "active_wall"},
    };
    // Every ack carries captureEpoch 2, the store's epoch after setEnabled(true), and echoes
    // eventId unless the eventId itself is the fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json m = delta();
        c.spoil(m);
        Json r = reply(m);
        EXPECT_EQ(r["type"], "ack");
        EXPECT_EQ(r["status"], "invalid");
        EXPECT_EQ(r["reason"], c.reason);
        EXPECT_EQ(r["captureEpoch"], 2);
        EXPECT_EQ(r.contains("eventId"), std::string(c.reason) != "event_id");
    }
    // No refused delta leaves its id in ingested_event, which is the table the duplicate check
    // reads.
    EXPECT_TRUE(store.db.query("SELECT * FROM ingested_event").empty());
}

TEST_F(HostProtocolTest, IngestEnvelopeBoundariesPass) {
    store.decide(true, true);
    Json m = delta();
    m["source"]["id"] = "youtube:dQw4w9WgXcQ";
    m["payload"]["rangesMs"] = Json::array();
    // An upper-case event id is accepted and echoed in lower case.
    m["eventId"] = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    m["observedAt"] = ISODate::format(start + 299, false);
    m["payload"]["activeWallMs"] = 86'400'000;
    // The padding fills the message to one byte under the limit: the dump is measured before the
    // key is added, and the added text (the comma, the quoted key, the colon and the empty quotes)
    // takes 13 bytes, so subtracting 14 gives 131071 bytes in all.
    m["source"]["padding"] = std::string(131072 - m.dump().size() - 14, 'x');
    ASSERT_LE(m.dump().size(), 131072u);
    Json r = reply(m);
    EXPECT_EQ(r["status"], "accepted") << r.dump();
    EXPECT_EQ(r["eventId"], eventId);
}

// Memory off and a pause each give disabled even with a wrong epoch; only with consent given does
// the wrong epoch show as stale_epoch.
TEST_F(HostProtocolTest, ConsentComesBeforeTheEpochAndTheEpochBeforeDuplicates) {
    Json m = delta();
    m["captureEpoch"] = 99;
    EXPECT_EQ(reply(m)["status"], "disabled"); // memory off
    store.setEnabled(true);
    store.setPaused(true);
    m["captureEpoch"] = 99;
    EXPECT_EQ(reply(m)["status"], "disabled"); // paused, wrong epoch: consent first
    store.setPaused(false);
    EXPECT_EQ(reply(m)["status"], "stale_epoch");
    // An id row whose expires_at of 1e12 is far past the test clock makes the next delta with the
    // right epoch a duplicate, which carries no reason.
    store.db.run("INSERT INTO ingested_event(event_id, expires_at) VALUES (?, ?)", {SQLiteDB::Value(eventId), 1e12});
    m["captureEpoch"] = store.state().epoch;
    Json r = reply(m);
    EXPECT_EQ(r["status"], "duplicate");
    EXPECT_FALSE(r.contains("reason"));
    // With the id already recorded, a wrong epoch still gives stale_epoch, so the epoch is checked
    // before duplicates.
    m["captureEpoch"] = 99;
    EXPECT_EQ(reply(m)["status"], "stale_epoch");
}

// With memory on but the YouTube switch off, a transcript is refused as disabled even with the
// right epoch.
TEST_F(HostProtocolTest, TranscriptsNeedTheYouTubeSwitch) {
    store.setEnabled(true);
    Json m = delta();
    m["kind"] = "video.transcript";
    m["payload"] = Json::object();
    m["captureEpoch"] = store.state().epoch;
    EXPECT_EQ(reply(m)["status"], "disabled");
    store.setYouTube(true);
    // The epoch is read after setYouTube, so one less than it is stale whether or not the switch
    // moved the epoch.
    m["captureEpoch"] = store.state().epoch - 1;
    EXPECT_EQ(reply(m)["status"], "stale_epoch");
}

TEST_F(HostProtocolTest, FieldReaders) {
    // string trims the value, refuses blanks, non-strings and anything over the character limit.
    EXPECT_EQ(HostProtocol::string(Json("  x \n"), 1), "x");
    EXPECT_FALSE(HostProtocol::string(Json("   "), 10));
    EXPECT_FALSE(HostProtocol::string(Json(5), 10));
    EXPECT_FALSE(HostProtocol::string(Json("abc"), 2));
    // An e followed by a combining accent counts as one character, so these four code points fit a
    // limit of 2.
    EXPECT_EQ(HostProtocol::string(Json("e\u0301e\u0301"), 2), "e\u0301e\u0301");
    // uuid lower-cases a valid id; a misplaced hyphen, a non-hex letter or a non-string is
    // refused.
    EXPECT_EQ(HostProtocol::uuid(Json("7C9E6679-7425-40DE-944B-E07FC1F90AE7")), sessionId);
    EXPECT_FALSE(HostProtocol::uuid(Json("7c9e66797425-40de-944b-e07fc1f90ae7a")));
    EXPECT_FALSE(HostProtocol::uuid(Json("7c9e6679-7425-40de-944b-e07fc1f90ag7")));
    EXPECT_FALSE(HostProtocol::uuid(Json(7)));
}

TEST_F(HostProtocolTest, StoreFailuresBecomeRetryReplies) {
    // The delta is built first because building it reads the store's state, which fails once
    // consent is gone.
    Json m = delta();
    store.db.exec("DROP TABLE consent");
    EXPECT_EQ(reply({{"version", 1}, {"type", "hello"}}),
              (Json{{"type", "error"}, {"status", "retry"}, {"reason", "store_unavailable"}}));
    // Approval reports the store fault as its reason and also answers memory_off, because it
    // cannot read whether memory is on.
    Json approve = reply({{"version", 1}, {"type", "approve_origin"}, {"origin", "https://example.com"}});
    EXPECT_EQ(approve["reason"], "store_unavailable");
    EXPECT_EQ(approve["error"], "memory_off");
    // set_paused and forget_site give a bare retry envelope instead of a state.
    for (const Json& change : {Json{{"version", 1}, {"type", "set_paused"}, {"paused", true}},
                               Json{{"version", 1}, {"type", "forget_site"}, {"origin", "https://example.com"}}}) {
        EXPECT_EQ(reply(change), (Json{{"type", "error"}, {"status", "retry"}, {"reason", "store_unavailable"}}));
    }
    // The ingest ack keeps its own shape: retry with store_busy and epoch 0, still echoing the
    // eventId.
    Json r = reply(m);
    EXPECT_EQ(r, (Json{{"type", "ack"},
                       {"status", "retry"},
                       {"captureEpoch", 0},
                       {"eventId", eventId},
                       {"reason", "store_busy"}}));
}

} // namespace
} // namespace brell
