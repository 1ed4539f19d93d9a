// The brell application's import commands, run as a user would on a fresh memory.
#include <gtest/gtest.h>

#include <cstdio>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/MemorySource.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// The page address that every accepted form of this video's address should turn into; the outputs
// and the stored url below are compared against it.
constexpr const char* watchURL = "https://www.youtube.com/watch?v=abcdefghijk";

// Each test gets its own temporary folder, so the database under it does not exist yet and every
// run starts on a memory that has never been opened.
class ImportCommandsTest : public ::testing::Test {
protected:
    test::TempFolder tmp;
    // Built after tmp because members are initialized in declaration order; the "fresh" subfolder
    // does not exist yet, so the first command must create it.
    std::string db = tmp.file("fresh/Memory.sqlite");

    // Runs the brell binary with the memory database and board file pointed into the temporary
    // folder, so no command touches any data outside it.
    test::ProcessResult brell(std::vector<std::string> args) {
        return test::brell(std::move(args), {{"BRELL_MEMORY_DB", db}, {"BRELL_BOARD", tmp.file("board.json")}});
    }

    // Writes the text to a file in the temporary folder and returns its full path, ready to pass
    // as a command argument.
    std::string file(const std::string& name, const std::string& text) {
        FileSystem::writeAtomically(tmp.file(name), text);
        return tmp.file(name);
    }

    // Opens the store directly and returns the column named n from a one-row query, so every SQL
    // passed here must alias its count AS n.
    int64_t rows(const std::string& sql) {
        MemoryStore store(db);
        return store.db.one(sql)->integer("n");
    }
};

// The first import adds the unknown video as a source, a byte-identical second import changes
// nothing, and a different file for the same video replaces the transcript.
TEST_F(ImportCommandsTest, TranscriptForAVideoMemoryDoesNotKnowYet) {
    std::string vtt = test::fixturePath("transcripts/talk.vtt");
    // The short youtu.be form and a title with outer and doubled spaces are given; the expected
    // output shows the title trimmed and collapsed to "Tide talk" and the address rewritten to
    // watchURL.
    auto first =
        brell({"import", "transcript", vtt, "--video", "https://youtu.be/abcdefghijk", "--title", " Tide  talk "});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.out, std::string("Added the video ") + watchURL +
                             " to memory as \"Tide talk\".\n"
                             "Imported 3 cues as 2 transcript chunks for \"Tide talk\".\n");
    EXPECT_EQ(first.err, "");

    {
        MemoryStore store(db);
        // The source key is "youtube:" followed by the video id, whichever address form was
        // imported.
        auto source = store.source(std::string_view("youtube:abcdefghijk"));
        ASSERT_TRUE(source);
        EXPECT_EQ(source->kind, "video");
        EXPECT_EQ(source->url, watchURL);
        EXPECT_EQ(source->origin, "https://www.youtube.com");
        EXPECT_EQ(source->transcriptStatus, "imported");
        EXPECT_GT(source->firstSeen, 0);
        // A source that was just added has been seen once, so its first and last sighting times
        // match.
        EXPECT_EQ(source->firstSeen, source->lastSeen);
        auto chunks = store.chunks(source->id, std::string("transcript"));
        ASSERT_EQ(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].text, "Welcome to the tide talk. Tides rise and fall twice a day.");
        EXPECT_EQ(chunks[0].provenance, "imported");
        // The second chunk begins at the cue 62 seconds in, so its locator records that offset.
        EXPECT_EQ(chunks[1].locator, "t=62");
        // The stored hash of the whole fixture file is what lets a later import of the same bytes
        // be recognized.
        EXPECT_EQ(store.meta("transcript_hash:" + std::to_string(source->id)),
                  MemoryStore::sha(test::fixture("transcripts/talk.vtt")));
    }

    // Same bytes but a different address form and title: the hash matches, so the stored title
    // "Tide talk" is kept and "Ignored" is never applied.
    auto again = brell({"import", "transcript", vtt, "--video", watchURL, "--title", "Ignored"});
    ASSERT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(again.out, "This transcript is already in memory for \"Tide talk\"; nothing changed.\n");

    // Another file for the same video replaces the transcript; the title stays.
    auto other = brell({"import", "transcript", test::fixturePath("transcripts/talk.srt"), "--video", watchURL});
    ASSERT_EQ(other.exitStatus, 0) << other.err;
    EXPECT_EQ(other.out, "Imported 3 cues as 2 transcript chunks for \"Tide talk\".\n");
    // Three imports of two files for one video still leave a single source row.
    EXPECT_EQ(rows("SELECT count(*) AS n FROM source"), 1);
}

TEST_F(ImportCommandsTest, RefusalsLeaveMemoryEmpty) {
    std::string good = test::fixturePath("transcripts/talk.vtt");
    // Each case is a command that parses but is refused with exit 1 and one exact message; the
    // initializers call file(), so the JSON inputs are on disk before the loop starts.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exit;
        std::string err;
    } cases[] = {
        {"an address that is not a video page",
         {"import", "transcript", good, "--video", "https://example.com/talk"},
         1,
         "brell: \"https://example.com/talk\" is not a YouTube video page; give the video's address with --video, "
         "for example https://www.youtube.com/watch?v=dQw4w9WgXcQ.\n"},
        {"a YouTube page that is not a video",
         {"import", "comments", good, "--video", "https://www.youtube.com/feed/subscriptions"},
         1,
         "brell: \"https://www.youtube.com/feed/subscriptions\" is not a YouTube video page; give the video's "
         "address with --video, for example https://www.youtube.com/watch?v=dQw4w9WgXcQ.\n"},
        {"a file BRELL can't read",
         {"import", "transcript", test::fixturePath("transcripts/backwards.vtt"), "--video", watchURL},
         1,
         "brell: Cues go backwards in time near line 6.\n"},
        {"a file without cues",
         {"import", "transcript", test::fixturePath("transcripts/header-only.vtt"), "--video", watchURL},
         1,
         "brell: The file has no timestamped cues.\n"},
        {"a missing file",
         {"import", "transcript", tmp.file("none.vtt"), "--video", watchURL},
         1,
         "brell: there is no file at " + tmp.file("none.vtt") + ".\n"},
        {"a comment file of another shape",
         {"import", "comments", file("object.json", R"({"comments": []})"), "--video", watchURL},
         1,
         "brell: " + tmp.file("object.json") +
             " is not a comment list: it must be a JSON array of objects, each with a string \"id\" and a string "
             "\"text\".\n"},
        {"a comment without an id",
         {"import", "comments", file("noid.json", R"([{"id": "a", "text": "x"}, {"text": "y"}])"), "--video", watchURL},
         1,
         "brell: comment 2 in " + tmp.file("noid.json") +
             " needs a string \"id\" that is not empty and a string \"text\".\n"},
        {"only empty comments",
         {"import", "comments", file("blank.json", R"([{"id": "a", "text": "  "}])"), "--video", watchURL},
         1,
         "brell: " + tmp.file("blank.json") + " holds no comments to import.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = brell(c.args);
        EXPECT_EQ(r.exitStatus, c.exit);
        EXPECT_EQ(r.err, c.err);
        // A refusal prints nothing on stdout, not even a partial "Added the video" line.
        EXPECT_EQ(r.out, "");
    }
    // Several cases name a valid video and fail only on the file, yet no source row exists: a
    // source is added only when the import succeeds.
    EXPECT_EQ(rows("SELECT count(*) AS n FROM source"), 0);

    // Leaving out --video is a usage error, exit 2 rather than 1, and the message names the
    // missing option.
    auto usage = brell({"import", "transcript", good});
    EXPECT_EQ(usage.exitStatus, 2);
    EXPECT_NE(usage.err.find("--video"), std::string::npos) << usage.err;
}

TEST_F(ImportCommandsTest, Comments) {
    // Three comments, the last one empty; the extra "author" field on the first is accepted
    // alongside id and text.
    std::string list = file("comments.json", R"([
        {"id": "UgxQ1", "text": "The part at 12:30 is the key.", "author": "Ann"},
        {"id": "UgxQ2", "text": "Slides are linked below."},
        {"id": "UgxQ3", "text": ""}
    ])");
    auto first = brell({"import", "comments", list, "--video", watchURL});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    // Without --title the new source is named "YouTube video"; the empty comment is counted as
    // skipped, not imported.
    EXPECT_EQ(first.out, std::string("Added the video ") + watchURL +
                             " to memory as \"YouTube video\".\n"
                             "Imported 2 comments for \"YouTube video\"; 1 empty comment skipped.\n");

    std::string edited = file("edited.json", R"([
        {"id": "UgxQ1", "text": "The part at 12:30 is the key."},
        {"id": "UgxQ2", "text": "Slides are linked in the description."}
    ])");
    auto second = brell({"import", "comments", edited, "--video", watchURL});
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    // UgxQ1 is unchanged, so it counts as already in memory; UgxQ2 has new text and is imported as
    // one more comment.
    EXPECT_EQ(second.out, "Imported 1 comment for \"YouTube video\"; 1 already in memory.\n");

    MemoryStore store(db);
    auto source = store.source(std::string_view("youtube:abcdefghijk"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->commentsStatus, "fetched");
    // Importing only comments leaves the transcript status at "none".
    EXPECT_EQ(source->transcriptStatus, "none");
    auto comments = store.chunks(source->id, std::string("comment"));
    // Two chunks from the first import plus one from the second make three, so the edited comment
    // is stored beside its earlier text rather than replacing it.
    ASSERT_EQ(comments.size(), 3u);
    // A comment chunk's locator is "c:" followed by the comment id.
    EXPECT_EQ(comments[0].locator, "c:UgxQ1");
    EXPECT_EQ(comments[0].provenance, "imported");
}

TEST_F(ImportCommandsTest, HelpStatesTheCommentFileShape) {
    // Help for the comments subcommand exits 0 and spells out the expected JSON shape with an
    // example object.
    auto help = brell({"import", "comments", "--help"});
    ASSERT_EQ(help.exitStatus, 0) << help.err;
    EXPECT_NE(help.out.find("JSON array with one object per comment, each with a string \"id\""), std::string::npos)
        << help.out;
    EXPECT_NE(help.out.find(R"({"id": "UgxQ1", "text": "The part at 12:30 is the key."})"), std::string::npos);
}

// A long import on a terminal says what it is doing from the start: first the reading of
// the file, then the percentage stored. `script` gives the command a terminal of its own.
TEST_F(ImportCommandsTest, ALongImportOnATerminalShowsItIsWorking) {
    std::string vtt = "WEBVTT\n\n";
    for (int i = 0; i < 7000; ++i) {
        // The longest formatted cue is 58 characters, well within the 96-byte buffer.
        char cue[96];
        std::snprintf(cue, sizeof cue, "%02d:%02d:%02d.000 --> %02d:%02d:%02d.500\nline %d of the long talk\n\n",
                      i / 3600, i / 60 % 60, i % 60, i / 3600, i / 60 % 60, i % 60, i);
        vtt += cue;
    }
    std::string path = file("long.vtt", vtt);
    // The path is single-quoted for the shell that script runs the command through.
    std::string command = std::string(BRELL_BIN_DIR) + "/brell import transcript '" + path + "' --video " + watchURL;
    test::ProcessOptions options;
    // For script, -q drops its own start and end messages, -e makes it exit with the command's
    // status, -c names the command, and /dev/null discards the typescript; output written to the
    // pseudo-terminal reaches shown.out.
    options.args = {"-qec", command, "/dev/null"};
    options.setEnv = {{"BRELL_MEMORY_DB", db}, {"BRELL_BOARD", tmp.file("board.json")}};
    auto shown = test::run("/usr/bin/script", options);
    ASSERT_EQ(shown.exitStatus, 0) << shown.out << shown.err;
    EXPECT_NE(shown.out.find("Reading the transcript…"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Storing transcript chunks: "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Imported 7000 cues as "), std::string::npos) << shown.out;

    // In a pipe the same import prints its result alone.
    auto piped = brell({"import", "transcript", file("other.vtt", vtt + "02:00:00.000 --> 02:00:01.000\nlast\n"),
                        "--video", watchURL});
    ASSERT_EQ(piped.exitStatus, 0) << piped.err;
    EXPECT_EQ(piped.out.find("Reading"), std::string::npos) << piped.out;
    EXPECT_EQ(piped.err, "");
    // No carriage return means no progress line was redrawn in place.
    EXPECT_EQ(piped.out.find('\r'), std::string::npos) << piped.out;
}

// A subtitle or comment file saved in another encoding than UTF-8 is converted from the
// encoding ICU detects, so no character is stored as a replacement mark; bytes that are
// no text in any encoding are refused with a sentence, and nothing is stored.
TEST_F(ImportCommandsTest, FilesInOtherEncodingsAreConvertedOrRefused) {
    // Windows-1252: "é" is 0xE9, "’" is 0x92.
    std::string latin = "WEBVTT\n\n00:00:01.000 --> 00:00:04.000\nLe caf\xE9 du port ouvre \xE0 six heures, "
                        "l\x92\xE9t\xE9 comme l\x92hiver, pr\xE8s de la jet\xE9"
                        "e.\n";
    auto r = brell({"import", "transcript", file("latin.vtt", latin), "--video", watchURL, "--title", "Port"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    {
        MemoryStore store(db);
        auto source = store.source(std::string_view("youtube:abcdefghijk"));
        ASSERT_TRUE(source);
        auto chunks = store.chunks(source->id, std::string("transcript"));
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].text, "Le caf\u00e9 du port ouvre \u00e0 six heures, l\u2019\u00e9t\u00e9 comme "
                                  "l\u2019hiver, pr\u00e8s de la jet\u00e9e.");
    }

    // UTF-16 with its byte order mark.
    std::string json = R"([{"id": "c1", "text": "Très bien expliqué, merci !"}])";
    // FF FE is the UTF-16 little-endian byte order mark.
    std::string utf16 = "\xFF\xFE";
    for (std::size_t i = 0; i < json.size();) {
        // Every character here is below U+0800: decode UTF-8, write UTF-16LE.
        unsigned char c = static_cast<unsigned char>(json[i]);
        // A two-byte UTF-8 sequence 110xxxxx 10yyyyyy yields (xxxxx << 6) | yyyyyy; "è" is C3 A8,
        // which gives (0x03 << 6) | 0x28 = 0xE8.
        unsigned code = c < 0x80 ? c : ((c & 0x1F) << 6) | (static_cast<unsigned char>(json[i + 1]) & 0x3F);
        i += c < 0x80 ? 1 : 2;
        // Low byte first, then the high byte: 0xE8 is written as E8 00, which matches the
        // little-endian mark.
        utf16 += static_cast<char>(code & 0xFF);
        utf16 += static_cast<char>(code >> 8);
    }
    r = brell({"import", "comments", file("comments16.json", utf16), "--video", watchURL});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // Matching the exact accented text shows that the UTF-16 file was decoded, not stored as raw
    // bytes.
    EXPECT_EQ(rows("SELECT count(*) AS n FROM chunk WHERE kind = 'comment' AND text = 'Très bien expliqué, merci !'"),
              1);

    // Bytes of no encoding: refused, nothing stored.
    std::string noise;
    for (int i = 0; i < 4096; ++i) {
        // Builds 4096 bytes from a fixed formula and uses them as the text of an otherwise valid
        // SRT cue, so only the encoding can cause the refusal.
        noise += static_cast<char>((i * 7919 + 13) % 256);
    }
    std::string path = file("noise.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + noise + "\n");
    // A second video id, so the refusal can be checked by the absence of that source while the
    // earlier source remains.
    r = brell({"import", "transcript", path, "--video", "https://www.youtube.com/watch?v=zyxwvutsrqp"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "brell: " + path +
                         " is not text in an encoding brell can recognize; save it as UTF-8 and import it again.\n");
    EXPECT_EQ(rows("SELECT count(*) AS n FROM source WHERE key = 'youtube:zyxwvutsrqp'"), 0);
    // char(65533) is U+FFFD, the replacement character; no chunk from any import in this test may
    // contain it.
    EXPECT_EQ(rows("SELECT count(*) AS n FROM chunk WHERE text LIKE '%' || char(65533) || '%'"), 0);
}

// Automatic captions as a video site writes them, each line rolling up under the next:
// stored once per spoken line, found by the title given at import, and a moment opens at
// the line that says the word, accents or not.
TEST_F(ImportCommandsTest, RollingAutoCaptionsAreStoredOnceAndRecalledAtTheirLine) {
    auto r = brell({"import", "transcript", test::fixturePath("transcripts/rolling-auto.vtt"), "--video", watchURL,
                    "--title", "Stats 220 Lecture 12"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Imported 11 cues as "), std::string::npos) << r.out;
    {
        MemoryStore store(db);
        auto source = store.source(std::string_view("youtube:abcdefghijk"));
        ASSERT_TRUE(source);
        std::string all;
        for (const auto& chunk : store.chunks(source->id, std::string("transcript"))) {
            // The chunks are joined with single spaces to compare the whole text at once; each
            // spoken line must appear exactly once despite the rolled-up repeats.
            all += (all.empty() ? "" : " ") + chunk.text;
        }
        EXPECT_EQ(all, "okay so last time we looked at conjugate priors and today I want to talk about the Jeffreys "
                       "prior the Jeffreys prior is invariant under reparameterization which is the whole point and "
                       "it comes up in physics too think of Schr\u00f6dinger and the wave function where the "
                       "normalization has to hold for every parameterization so let's write down the Fisher "
                       "information first");
    }

    // search --json prints a JSON array; the top hit for the title is the metadata record, not a
    // transcript chunk.
    Json title = Json::parse(brell({"search", "Stats 220", "--json"}).out);
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(title[0]["kind"], "metadata");
    EXPECT_EQ(title[0]["sourceTitle"], "Stats 220 Lecture 12");

    // Plain ASCII, lower case with ö and upper case with Ö must all find the same moment.
    for (const char* word : {"Schrodinger", "schr\u00f6dinger", "SCHR\u00d6DINGER"}) {
        SCOPED_TRACE(word);
        auto moments = brell({"moments", word, "--json"});
        ASSERT_EQ(moments.exitStatus, 0) << moments.err;
        Json found = Json::parse(moments.out);
        ASSERT_FALSE(found.empty());
        // 1031120 ms is 1031 s, shown as 17:11 (17 × 60 + 11) and passed to the video page as
        // t=1031s.
        EXPECT_EQ(found[0]["cueMs"], 1031120);
        EXPECT_EQ(found[0]["place"], "Transcript 17:11");
        EXPECT_NE(found[0]["openURL"].get<std::string>().find("&t=1031s"), std::string::npos);
        // The excerpt starts at the cue that holds the word, with the accent as stored.
        EXPECT_EQ(found[0]["excerpt"].get<std::string>().rfind("think of Schr\u00f6dinger", 0), 0u);
    }
}

} // namespace
} // namespace brell
