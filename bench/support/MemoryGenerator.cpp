/*
 * Builds, and caches on disk, a synthetic memory database of a given shape for benchmarks, so that
 * the same shape and seed produce the same generated rows. The constructor assembles a vocabulary
 * of function words followed by pseudo-words ordered roughly by length; ZipfSampler turns that
 * order into word frequencies, and Speaker mixes in per-source topic words to write titles,
 * sections, transcripts and comments. build first lets a MemoryStore create the schema, then plans
 * every source's chunk counts and writes all rows through BulkWriter inside one transaction.
 * ensure reuses a file already at the cached path, or builds one under a private name and moves it
 * there.
 */
#include "support/MemoryGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/db/WordTokenizer.h"
#include "BrellMemory/recall/QueryTerms.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/ExposureLabel.h"
#include "BrellMemory/store/MemorySource.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"

namespace brell::bench {
namespace {

using Value = SQLiteDB::Value;

// SplitMix64: small, fast and the same on every platform (unlike the standard
// distributions, whose output the library may choose).
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uses the top 53 bits, so the result lies in [0, 1) with full double precision.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Both ends are inclusive: between(6, 24) takes the remainder modulo 19 and can yield 6
    // through 24.
    int64_t between(int64_t low, int64_t high) { // inclusive
        return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
    }
    bool chance(double p) { return unit() < p; }

private:
    uint64_t state_;
};

const std::vector<std::string> functionWords = {"the",  "and", "to", "of",  "a",  "in",
                                                "that", "it",  "is", "you", "so", "we"};

constexpr std::size_t pseudoWordCount = 60000;

// Words are rejected unless they are at least three letters, tokenize to exactly themselves as a
// single term, have no synonyms, and are not already taken, so each generated word is one query
// term on its own.
std::vector<std::string> pseudoWords(uint64_t seed) {
    static const std::vector<std::string> onsets = {
        "b",  "c",  "d",  "f",  "g",  "h",  "j",  "k",  "l",  "m",  "n",  "p",  "r",  "s",  "t",  "v", "w", "z",
        "br", "cl", "dr", "fl", "gr", "pl", "pr", "sh", "st", "th", "tr", "ch", "sk", "sl", "sp", "",  "",  ""};
    static const std::vector<std::string> vowels = {"a", "e", "i", "o", "u", "ai", "ea", "ee", "oo", "ou", "io"};
    static const std::vector<std::string> codas = {"",  "",  "",   "",   "n",  "r",  "s",  "t",
                                                   "l", "m", "nd", "st", "ck", "rn", "sh", "x"};
    Random random(seed ^ 0x5EED);
    std::unordered_set<std::string> taken(functionWords.begin(), functionWords.end());
    struct Candidate {
        std::string word;
        double order;
    };
    std::vector<Candidate> candidates;
    while (candidates.size() < pseudoWordCount) {
        double r = random.unit();
        // Syllable counts: 10% one, 45% two, 35% three, 10% four.
        int syllables = r < 0.10 ? 1 : r < 0.55 ? 2 : r < 0.90 ? 3 : 4;
        std::string word;
        for (int s = 0; s < syllables; ++s) {
            word += onsets[random.next() % onsets.size()];
            word += vowels[random.next() % vowels.size()];
            // The last syllable always draws a coda (possibly empty); earlier ones draw one 30% of
            // the time.
            if (s == syllables - 1 || random.chance(0.3)) {
                word += codas[random.next() % codas.size()];
            }
        }
        auto terms = QueryTerms::terms(word).original;
        bool usable = word.size() >= 3 && terms.size() == 1 && terms[0] == word && QueryTerms::synonyms(word).empty();
        if (usable && taken.insert(word).second) {
            // Shorter words tend to be the frequent ones.
            candidates.push_back({word, static_cast<double>(word.size()) + 4 * random.unit()});
        }
    }
    // The sort key is length plus up to 4, so a 3-letter word (key in [3, 7)) always precedes an
    // 8-letter word (key in [8, 12)), while 5- and 6-letter words interleave; stable sorting keeps
    // generation order on ties, which keeps the result deterministic.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
    std::vector<std::string> words;
    for (auto& c : candidates) {
        words.push_back(std::move(c.word));
    }
    return words;
}

// Zipf–Mandelbrot: the word of rank r is drawn with weight 1 / (r + 2.7).
class ZipfSampler {
public:
    explicit ZipfSampler(std::size_t size) : cumulative_(size) {
        double sum = 0;
        for (std::size_t r = 0; r < size; ++r) {
            // Rank 0 weighs 1/2.7 and rank 1 weighs 1/3.7, so the first word is drawn about 1.37
            // times as often as the second.
            sum += 1.0 / (static_cast<double>(r) + 2.7);
            cumulative_[r] = sum;
        }
    }
    std::size_t draw(Random& random) const {
        double x = random.unit() * cumulative_.back();
        // upper_bound finds the first rank whose running total exceeds x; the min guards the case
        // where x rounds up to the full total and no rank is found.
        auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), x);
        return std::min(static_cast<std::size_t>(it - cumulative_.begin()), cumulative_.size() - 1);
    }

private:
    std::vector<double> cumulative_;
};

// The words one source is about, drawn from the middle of the vocabulary.
constexpr std::size_t topicCount = 12;
constexpr double topicShare = 0.06;

// Holds references, so the vocabulary, sampler and generator must outlive it; all sources share
// the one Random, which keeps the whole build a single deterministic stream.
struct Speaker {
    const std::vector<std::string>& vocabulary;
    const ZipfSampler& zipf;
    Random& random;
    std::vector<std::size_t> topics;

    const std::string& word() {
        // With probability 0.06 a word comes uniformly from the source's topics instead of the
        // Zipf draw.
        if (!topics.empty() && random.chance(topicShare)) {
            return vocabulary[topics[random.next() % topics.size()]];
        }
        return vocabulary[zipf.draw(random)];
    }

    std::string words(int64_t n, bool titleCase = false) {
        std::string out;
        for (int64_t i = 0; i < n; ++i) {
            std::string w = word();
            if (titleCase && !w.empty()) {
                // Capitalizing by arithmetic works because every vocabulary word is lowercase
                // ASCII.
                w[0] = static_cast<char>(w[0] - 'a' + 'A');
            }
            out += (i == 0 ? "" : " ") + w;
        }
        return out;
    }

    std::string sentences(int64_t wordCount) {
        std::string out;
        while (wordCount > 0) {
            // Sentences are 8 to 20 words, except the last, which takes whatever remains; n is at
            // least 1 here, so s is never empty.
            int64_t n = std::min<int64_t>(wordCount, random.between(8, 20));
            std::string s = words(n);
            s[0] = static_cast<char>(s[0] - 'a' + 'A');
            out += (out.empty() ? "" : " ") + s + (random.chance(0.1) ? "?" : ".");
            wordCount -= n;
        }
        return out;
    }
};

std::string videoID(int64_t index) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // The ID depends only on index, so the same source index always gets the same 11 characters
    // from the 64-symbol alphabet.
    uint64_t x = static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ull + 12345;
    std::string id;
    for (int i = 0; i < 11; ++i) {
        id += alphabet[x % 64];
        x = x / 64 + static_cast<uint64_t>(index) * 31 + static_cast<uint64_t>(i);
    }
    return id;
}

// The generator's own connection: each statement prepared once and reused for every
// row, which takes the build of a million chunks from hours to minutes. The store made
// the schema; this only fills it.
class BulkWriter {
public:
    explicit BulkWriter(const std::string& path) {
        // Opened without the create flag: the file must already exist, which is why build lets
        // MemoryStore make it first.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            fail();
        }
        WordTokenizer::install(db_); // the index's triggers read words with it
        exec("PRAGMA foreign_keys = ON");
        exec("PRAGMA synchronous = OFF");
        // A negative cache size is in KiB: 262144 KiB is 256 MiB.
        exec("PRAGMA cache_size = -262144"); // 256 MB: the B-trees being filled stay in memory
    }
    ~BulkWriter() {
        for (auto& [sql, statement] : statements_) {
            sqlite3_finalize(statement);
        }
        sqlite3_close_v2(db_);
    }
    BulkWriter(const BulkWriter&) = delete;
    BulkWriter& operator=(const BulkWriter&) = delete;

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail();
        }
    }

    void run(const char* sql, const std::vector<Value>& params) {
        // The cache is keyed by the pointer, not the text, so reuse relies on each call site
        // passing the same string literal every time.
        sqlite3_stmt*& statement = statements_[sql];
        if (statement == nullptr && sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
            fail();
        }
        for (std::size_t i = 0; i < params.size(); ++i) {
            const Value& p = params[i];
            int at = static_cast<int>(i + 1);
            // Every parameter is rebound on each call, so values left bound from the previous row
            // never leak into the next; a Value that is none of the three types binds NULL.
            int rc = p.isInteger() ? sqlite3_bind_int64(statement, at, *p.integer())
                     : p.isReal()  ? sqlite3_bind_double(statement, at, *p.real())
                     : p.isText()  ? bindText(statement, at, *p.text())
                                   : sqlite3_bind_null(statement, at);
            if (rc != SQLITE_OK) {
                fail();
            }
        }
        int rc = sqlite3_step(statement);
        // Resetting right after the step readies the prepared statement for the next row even when
        // the step failed; these inserts return no rows, so anything other than SQLITE_DONE is an
        // error.
        sqlite3_reset(statement);
        if (rc != SQLITE_DONE) {
            fail();
        }
    }

    int64_t lastInsertID() const { return sqlite3_last_insert_rowid(db_); }

private:
    static int bindText(sqlite3_stmt* statement, int at, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, since the Value it comes from is gone after
        // the call.
        return sqlite3_bind_text64(statement, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    [[noreturn]] void fail() const { throw SQLiteDB::DBError(sqlite3_errcode(db_), sqlite3_errmsg(db_)); }

    sqlite3* db_ = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

std::string cacheFolder() {
    // A non-empty BRELL_BENCH_CACHE picks the folder; otherwise a fixed folder under /tmp is used.
    if (auto folder = Environment::nonEmptyValue("BRELL_BENCH_CACHE")) {
        return *folder;
    }
    return "/tmp/brell-bench";
}

} // namespace

MemoryGenerator::MemoryGenerator(MemoryShape shape) : shape_(shape) {
    // Function words take the first functionWords_ indices, so they are the most frequent ranks in
    // every Zipf draw.
    vocabulary_ = functionWords;
    functionWords_ = functionWords.size();
    for (auto& word : pseudoWords(shape_.seed)) {
        vocabulary_.push_back(std::move(word));
    }
}

std::vector<std::string> MemoryGenerator::contentWords() const {
    return {vocabulary_.begin() + static_cast<std::ptrdiff_t>(functionWords_), vocabulary_.end()};
}

std::string MemoryGenerator::cachedPath() const {
    char name[160];
    // With 1000 sources, 1000000 chunks and seed 7 the name is
    // memory-v<version>-1000x1000000-7.sqlite.
    std::snprintf(name, sizeof name, "memory-v%d-%lldx%lld-%llu.sqlite", version,
                  static_cast<long long>(shape_.sources), static_cast<long long>(shape_.chunks),
                  static_cast<unsigned long long>(shape_.seed));
    return cacheFolder() + "/" + name;
}

std::string MemoryGenerator::ensure() const {
    std::string path = cachedPath();
    // Any existing file at the path is accepted as finished; its contents are not checked.
    if (FileSystem::exists(path)) {
        return path;
    }
    FileSystem::makeFolders(cacheFolder());
    // Built under a private name and moved into place whole, so an interrupted build
    // is never taken for a finished one.
    std::string partial = path + ".partial-" + std::to_string(::getpid());
    build(partial);
    // build has already checkpointed the WAL into the main file, so these side files hold nothing
    // still needed.
    FileSystem::remove(partial + "-wal");
    FileSystem::remove(partial + "-shm");
    FileSystem::move(partial, path);
    return path;
}

void MemoryGenerator::build(const std::string& path) const {
    std::fprintf(stderr, "Building the benchmark memory %s (once; later runs reuse it)...\n", path.c_str());
    Random random(shape_.seed);
    ZipfSampler zipf(vocabulary_.size());
    {
        // The store is closed at the end of this block, before the bulk connection opens the same
        // file.
        MemoryStore schema(path); // the schema exactly as a store makes it
    }
    BulkWriter writer(path);

    struct Plan {
        bool article = false;
        bool muted = false;
        int64_t comments = 0;
        int64_t sections = 0;
        int64_t transcripts = 0;
    };
    std::vector<Plan> plans(static_cast<std::size_t>(shape_.sources));
    int64_t fixed = 0;
    std::vector<double> weights;
    for (auto& plan : plans) {
        // Every random draw happens in a fixed order, so the same seed gives the same plan and the
        // same rows.
        plan.article = random.chance(shape_.articleShare);
        plan.muted = random.chance(shape_.mutedShare);
        if (plan.article) {
            plan.sections = random.between(6, 24);
        } else {
            plan.comments = random.between(0, 4);
        }
        // Counts the title chunk plus comments or sections; these chunks exist regardless of the
        // chunk target.
        fixed += 1 + plan.comments + plan.sections;
        weights.push_back(plan.article ? 0 : 0.3 + 1.4 * random.unit());
    }
    // Transcript chunks fill the rest, shared among the videos by weight.
    int64_t remaining = std::max<int64_t>(0, shape_.chunks - fixed);
    double total = 0;
    for (double w : weights) {
        total += w;
    }
    int64_t given = 0;
    std::size_t lastVideo = 0;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!plans[i].article) {
            // Example: 10 remaining chunks and two videos weighing 1 and 2 get floor(3.33) = 3 and
            // floor(6.67) = 6, and the leftover 1 goes to the last video, making 7; when fixed
            // exceeds the target, remaining is 0 and no transcripts are written.
            plans[i].transcripts = static_cast<int64_t>(std::floor(remaining * weights[i] / total));
            given += plans[i].transcripts;
            lastVideo = i;
        }
    }
    plans[lastVideo].transcripts += remaining - given;

    const double firstSeen = 1.70e9;
    int64_t written = 0;
    auto chunk = [&](int64_t sourceID, const char* kind, const std::string& text,
                     const std::optional<std::string>& heading, const std::string& locator,
                     std::optional<int64_t> start, std::optional<int64_t> end, const std::optional<std::string>& cues,
                     const char* provenance) {
        writer.run("INSERT INTO chunk(source_id, kind, text, heading, locator, start_ms, end_ms, cues, retrieved_at, "
                   "content_hash, provenance) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {Value(sourceID), Value(kind), Value(text), Value(heading), Value(locator), Value(start), Value(end),
                    Value(cues), Value(firstSeen), Value(MemoryStore::sha(text)), Value(provenance)});
        if (++written % 20000 == 0) {
            std::fprintf(stderr, "  %lld of %lld chunks\n", static_cast<long long>(written),
                         static_cast<long long>(shape_.chunks));
        }
    };

    // One transaction around every insert; IMMEDIATE takes the write lock at once.
    writer.exec("BEGIN IMMEDIATE");
    {
        for (std::size_t i = 0; i < plans.size(); ++i) {
            const Plan& plan = plans[i];
            auto index = static_cast<int64_t>(i);
            Speaker speaker{vocabulary_, zipf, random, {}};
            for (std::size_t t = 0; t < topicCount; ++t) {
                // Topic words come from ranks 100 to 8000 past the function words, skipping the
                // most common pseudo-words.
                speaker.topics.push_back(functionWords_ + static_cast<std::size_t>(random.between(100, 8000)));
            }
            // Sources are first seen 600 s apart in source order.
            double seen = firstSeen + static_cast<double>(index) * 600;
            std::string title = speaker.words(random.between(3, 8), true);
            std::string key;
            std::string url;
            std::string origin;
            if (plan.article) {
                // Only 400 host names exist, so articles share origins.
                std::string host = "site" + std::to_string(index % 400) + ".example.com";
                origin = "https://" + host;
                url = origin + "/posts/" + std::to_string(index);
                key = "article:" + url;
            } else {
                std::string id = videoID(index);
                origin = "https://www.youtube.com";
                url = "https://www.youtube.com/watch?v=" + id;
                key = "youtube:" + id;
            }
            writer.run("INSERT INTO source(key, kind, url, title, origin, first_seen, last_seen, muted, "
                       "transcript_status, comments_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       {Value(key), Value(plan.article ? "article" : "video"), Value(url), Value(title), Value(origin),
                        Value(seen), Value(seen + 3600), Value(plan.muted), Value(plan.article ? "none" : "imported"),
                        Value(plan.comments > 0 ? "fetched" : "none")});
            int64_t sourceID = writer.lastInsertID();
            chunk(sourceID, "metadata", title, std::nullopt, "title", std::nullopt, std::nullopt, std::nullopt,
                  "captured");

            if (plan.article) {
                std::vector<std::string> locators;
                for (int64_t s = 0; s < plan.sections; ++s) {
                    std::string locator = "p" + std::to_string(s);
                    locators.push_back(locator);
                    chunk(sourceID, "article", speaker.sentences(random.between(60, 250)),
                          speaker.words(random.between(2, 5), true), locator, std::nullopt, std::nullopt, std::nullopt,
                          "captured");
                }
                if (random.chance(0.5)) {
                    std::string session = "a" + std::to_string(sourceID);
                    writer.run("INSERT INTO session(id, source_id, active_wall_ms, played_wall_ms, started_at, "
                               "last_seen) VALUES (?, ?, ?, 0, ?, ?)",
                               {Value(session), Value(sourceID), Value(random.between(30000, 900000)), Value(seen),
                                Value(seen + 900)});
                    for (const auto& locator : locators) {
                        if (random.chance(0.4)) {
                            writer.run(
                                "INSERT INTO exposure(session_id, kind, locator, label) VALUES (?, 'anchor', ?, ?)",
                                {Value(session), Value(locator), Value("Section " + locator)});
                        }
                    }
                }
                // Articles get no transcripts, comments or played ranges.
                continue;
            }

            int64_t clock = 0;
            for (int64_t t = 0; t < plan.transcripts; ++t) {
                int64_t words = random.between(90, 170);
                std::string text;
                std::string cues = "[";
                int64_t start = clock;
                int64_t offset = 0;
                while (words > 0) {
                    int64_t n = std::min<int64_t>(words, random.between(6, 14));
                    std::string cue = speaker.words(n);
                    if (!text.empty()) {
                        text += ' ';
                        ++offset;
                    }
                    // Each cue is [character offset in text, clock in ms]: a first cue "ab cd"
                    // starts at [0, clock], and the next starts at offset 6, after its five
                    // characters and one space.
                    cues += (cues.size() > 1 ? ",[" : "[") + std::to_string(offset) + "," + std::to_string(clock) + "]";
                    text += cue;
                    offset += static_cast<int64_t>(cue.size());
                    // Each word adds 330 to 450 ms, and clock carries across chunks, so each
                    // transcript chunk starts where the previous one ended.
                    clock += n * random.between(330, 450);
                    words -= n;
                }
                cues += "]";
                chunk(sourceID, "transcript", text, std::nullopt, "t=" + std::to_string(start / 1000), start, clock,
                      cues, "imported");
            }
            for (int64_t c = 0; c < plan.comments; ++c) {
                chunk(sourceID, "comment", speaker.words(random.between(8, 40)), std::nullopt,
                      "c:" + std::to_string(sourceID) + "x" + std::to_string(c), std::nullopt, std::nullopt,
                      std::nullopt, "api");
            }
            // clock > 0 guarantees between(0, clock - 1) has a valid range.
            if (clock > 0 && random.chance(0.6)) {
                std::string session = "v" + std::to_string(sourceID);
                writer.run("INSERT INTO session(id, source_id, active_wall_ms, played_wall_ms, started_at, "
                           "last_seen) VALUES (?, ?, ?, ?, ?, ?)",
                           {Value(session), Value(sourceID), Value(clock / 2), Value(clock * 2 / 3), Value(seen),
                            Value(seen + static_cast<double>(clock) / 1000)});
                for (int r = 0; r < 3; ++r) {
                    int64_t a = random.between(0, clock - 1);
                    // Played ranges last 20 s to 600 s, clipped to the end of the last transcript;
                    // about 70% also get a range exposure covering their first half.
                    int64_t b = std::min(clock, a + random.between(20000, 600000));
                    writer.run("INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES (?, 'played', ?, ?)",
                               {Value(session), Value(a), Value(b)});
                    if (random.chance(0.7)) {
                        writer.run("INSERT INTO exposure(session_id, kind, start_ms, end_ms) VALUES (?, 'range', ?, ?)",
                                   {Value(session), Value(a), Value(a + (b - a) / 2)});
                    }
                }
            }
        }
    }
    writer.exec("COMMIT");
    // The truncating checkpoint copies the WAL into the main file and empties it, so moving the
    // main file alone carries every row.
    writer.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    std::fprintf(stderr, "  done: %lld chunks\n", static_cast<long long>(written));
}

} // namespace brell::bench
