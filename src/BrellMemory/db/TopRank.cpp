#include "BrellMemory/db/TopRank.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "BrellMemory/db/FTS5API.h"

// The scores must be the very doubles bm25 computes: no fused multiply-add here.
#pragma STDC FP_CONTRACT OFF

namespace brell::TopRank {
namespace {

constexpr double k1 = 1.2;
constexpr double b = 0.75;

// The phrases' document counts of earlier queries on one connection, by index and phrase,
// while the database stays as it was when they were counted: counting reads the whole
// doclist of every phrase, which for a common word costs as much as the query's own
// pass over its matches. The database counts as unchanged while the pager's data
// version (changed by a commit or rollback of this connection or a commit of any other)
// and this connection's count of changed rows are those the counts were taken at, and no
// transaction of this connection is open (its changes could still be rolled back).
struct Counts {
    unsigned dataVersion = 0;
    sqlite3_int64 changes = -1;
    std::unordered_map<std::string, sqlite3_int64> hits; // by phraseKey
};

// Enough for the words of every query of a long session; past it the counts start over.
constexpr std::size_t countsKept = 4096;

// Whether `counts` may be read and filled on `db` now; clears them when the database
// changed since they were taken.
bool usable(sqlite3* db, Counts& counts) {
    if (sqlite3_get_autocommit(db) == 0) {
        return false;
    }
    unsigned version = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) {
        return false;
    }
    sqlite3_int64 changes = sqlite3_total_changes64(db);
    if (version != counts.dataVersion || changes != counts.changes || counts.hits.size() >= countsKept) {
        counts.hits.clear();
        counts.dataVersion = version;
        counts.changes = changes;
    }
    return true;
}

// The key of phrase `i`: the index's name, then each of its tokens as the index holds it,
// after its length.
bool phraseKey(const Fts5ExtensionApi* api, Fts5Context* fts, const std::string& index, int i, std::string& key) {
    key = index;
    int size = api->xPhraseSize(fts, i);
    for (int t = 0; t < size; ++t) {
        const char* token = nullptr;
        int bytes = 0;
        if (api->xQueryToken(fts, i, t, &token, &bytes) != SQLITE_OK) {
            return false;
        }
        key += '\0' + std::to_string(bytes) + ':';
        key.append(token, static_cast<std::size_t>(bytes));
    }
    return true;
}

// The number of rows holding `token`, read from the fts5vocab table of row counts named
// `vocabulary` in the temp schema: it skips each row's positions, where counting the
// phrase's matches reads them. False when there is no such table.
bool vocabularyCount(sqlite3* db, const std::string& vocabulary, const char* token, int bytes, sqlite3_int64& hits) {
    std::string quoted;
    for (char c : vocabulary) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    std::string sql = "SELECT doc FROM temp.\"" + quoted + "\" WHERE term = ?1";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_bind_text(statement, 1, token, bytes, SQLITE_STATIC);
    int rc = sqlite3_step(statement);
    hits = rc == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    bool read = rc == SQLITE_ROW || rc == SQLITE_DONE;
    sqlite3_finalize(statement);
    return read;
}

// What one query keeps between its rows: the statistics bm25 computes once (the same
// way), the K best scores so far as a min-heap, and each row's phrase frequencies.
struct Query {
    std::vector<double> idf;
    double avgdl = 0;
    std::size_t k = 0;
    std::vector<double> best;
    std::vector<double> freq;
    std::vector<int> ends; // per column: the position after the row's last match
    // The last row given a value, and that value: a statement that names the function
    // twice calls it twice per row, and a row must count once among the best.
    sqlite3_int64 lastRow = 0;
    bool anyRow = false;
    double lastValue = 0;
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* count) {
    ++*static_cast<sqlite3_int64*>(count);
    return SQLITE_OK;
}

// bm25's own statistics: the average row length over all columns and each phrase's
// inverse document frequency, floored at 1e-6 as bm25 floors it. With `index` named (the
// caller's word that every phrase of the query is plain: no prefix, no column filter, no
// NEAR, so its rows depend on its tokens alone), phrase counts are kept in `counts`, and
// a phrase of one token is counted from the vocabulary table of that name when there is one.
int start(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, Counts* counts, const std::string* index,
          Query& query) {
    sqlite3_int64 rows = 0;
    sqlite3_int64 tokens = 0;
    int rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) {
        rc = api->xColumnTotalSize(fts, -1, &tokens);
    }
    if (rc != SQLITE_OK) {
        return rc;
    }
    query.avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
    int phrases = api->xPhraseCount(fts);
    query.freq.assign(static_cast<std::size_t>(phrases), 0.0);
    bool cached = index != nullptr && counts != nullptr && api->iVersion >= 3 && usable(db, *counts);
    std::string key;
    for (int i = 0; i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        bool keyed = cached && phraseKey(api, fts, *index, i, key);
        if (auto known = keyed ? counts->hits.find(key) : decltype(counts->hits)::iterator();
            keyed && known != counts->hits.end()) {
            hits = known->second;
        } else {
            const char* token = nullptr;
            int bytes = 0;
            bool counted = keyed && api->xPhraseSize(fts, i) == 1 &&
                           api->xQueryToken(fts, i, 0, &token, &bytes) == SQLITE_OK &&
                           vocabularyCount(db, *index, token, bytes, hits);
            if (!counted) {
                rc = api->xQueryPhrase(fts, i, &hits, countRow);
                if (rc != SQLITE_OK) {
                    return rc;
                }
            }
            if (keyed) {
                counts->hits.emplace(key, hits);
            }
        }
        double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
        query.idf.push_back(idf <= 0.0 ? 1e-6 : idf);
    }
    return SQLITE_OK;
}

// bm25's sum, term by term in phrase order, for a row of `length` tokens. Smaller
// lengths give larger (or equal) sums, also in floating point: every step is monotone.
double score(const Query& query, double length) {
    double sum = 0.0;
    for (std::size_t i = 0; i < query.idf.size(); ++i) {
        sum +=
            query.idf[i] * ((query.freq[i] * (k1 + 1.0)) / (query.freq[i] + k1 * (1 - b + b * length / query.avgdl)));
    }
    return sum;
}

// Reads the row's phrase frequencies (each match counts 1, as bm25 counts it without
// column weights) and returns a lower bound of its length in tokens: in each column, the
// position after the last match.
int readMatches(const Fts5ExtensionApi* api, Fts5Context* fts, Query& query, double& atLeast) {
    std::vector<int>& ends = query.ends;
    ends.assign(static_cast<std::size_t>(std::max(api->xColumnCount(fts), 0)), 0);
    for (std::size_t i = 0; i < query.freq.size(); ++i) {
        Fts5PhraseIter it;
        int column = -1;
        int offset = -1;
        query.freq[i] = 0.0;
        int rc = api->xPhraseFirst(fts, static_cast<int>(i), &it, &column, &offset);
        if (rc != SQLITE_OK) {
            return rc;
        }
        for (; column >= 0; api->xPhraseNext(fts, &it, &column, &offset)) {
            query.freq[i] += 1.0;
            if (static_cast<std::size_t>(column) < ends.size()) {
                ends[static_cast<std::size_t>(column)] = std::max(ends[static_cast<std::size_t>(column)], offset + 1);
            }
        }
    }
    double total = 0;
    for (int end : ends) {
        total += end;
    }
    atLeast = total;
    return SQLITE_OK;
}

void keep(Query& query, double value) {
    auto worseFirst = std::greater<double>();
    if (query.best.size() < query.k) {
        query.best.push_back(value);
        std::push_heap(query.best.begin(), query.best.end(), worseFirst);
    } else if (value > query.best.front()) {
        std::pop_heap(query.best.begin(), query.best.end(), worseFirst);
        query.best.back() = value;
        std::push_heap(query.best.begin(), query.best.end(), worseFirst);
    }
}

void answer(sqlite3_context* context, Query& query, sqlite3_int64 row, double value) {
    query.anyRow = true;
    query.lastRow = row;
    query.lastValue = value;
    sqlite3_result_double(context, value);
}

void freeQuery(void* query) {
    delete static_cast<Query*>(query);
}

void freeCounts(void* counts) {
    delete static_cast<Counts*>(counts);
}

void topBm25(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int argc, sqlite3_value** argv) {
    auto* query = static_cast<Query*>(api->xGetAuxdata(fts, 0));
    if (query == nullptr) {
        auto fresh = new Query;
        std::string index;
        bool plain = argc > 1 && sqlite3_value_type(argv[1]) == SQLITE_TEXT;
        if (plain) {
            index.assign(reinterpret_cast<const char*>(sqlite3_value_text(argv[1])),
                         static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
        }
        int rc = start(api, fts, sqlite3_context_db_handle(context), static_cast<Counts*>(api->xUserData(fts)),
                       plain ? &index : nullptr, *fresh);
        if (rc == SQLITE_OK) {
            sqlite3_int64 k = argc > 0 ? sqlite3_value_int64(argv[0]) : 0;
            fresh->k = k > 0 ? static_cast<std::size_t>(k) : 0;
            rc = api->xSetAuxdata(fts, fresh, freeQuery); // frees `fresh` itself when it fails
        } else {
            delete fresh;
        }
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
        query = fresh;
    }
    sqlite3_int64 row = api->xRowid(fts);
    if (query->anyRow && row == query->lastRow) {
        sqlite3_result_double(context, query->lastValue);
        return;
    }
    double atLeast = 0;
    int rc = readMatches(api, fts, *query, atLeast);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    if (query->k > 0 && query->best.size() == query->k && score(*query, atLeast) < query->best.front()) {
        answer(context, *query, row, HUGE_VAL);
        return;
    }
    int tokens = 0;
    rc = api->xColumnSize(fts, -1, &tokens);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    double value = score(*query, static_cast<double>(tokens));
    if (query->k > 0) {
        keep(*query, value);
    }
    answer(context, *query, row, -1.0 * value);
}

} // namespace

bool install(sqlite3* db) {
    fts5_api* api = FTS5API::of(db);
    if (api == nullptr) {
        return false;
    }
    // The connection frees `counts` when it closes; a function it failed to create owns
    // nothing.
    auto* counts = new Counts;
    if (api->xCreateFunction(api, function, counts, topBm25, freeCounts) != SQLITE_OK) {
        delete counts;
        return false;
    }
    return true;
}

} // namespace brell::TopRank
