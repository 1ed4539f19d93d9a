#include "BrellMemory/recall/ChunkSearch.h"

#include <algorithm>

#include "BrellMemory/db/TopRank.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "util/Text.h"

namespace brell::ChunkSearch {
namespace {

using Value = SQLiteDB::Value;

// The index ranks its best `window` rows alone (bm25 is computed once per match and a
// short top list kept); only those are looked up in chunk and source. A row whose chunk
// is unavailable or whose source is muted comes back with a null s_id, so the caller
// can tell a window that ran out of matches from one that was filtered. `ranking` is
// bm25 or TopRank's function, which gives the same best rows with the same scores
// without sizing up the rows that cannot be among them.
std::string rankFirst(const std::string& ranking) {
    return "SELECT f.id AS f_id, f.score AS rank, s.id AS s_id, c.*, s.key AS s_key, s.kind AS s_kind, "
           "s.title AS s_title, s.url AS s_url, s.origin AS s_origin\n"
           "FROM (SELECT rowid AS id, " +
           ranking +
           " AS score FROM chunk_fts WHERE chunk_fts MATCH ?1 "
           "ORDER BY score, rowid LIMIT ?2) f\n"
           "LEFT JOIN chunk c ON c.id = f.id AND c.available = 1\n"
           "LEFT JOIN source s ON s.id = c.source_id AND s.muted = 0\n"
           "ORDER BY f.score, f.id";
}

const std::string& rankFirst(const SQLiteDB& db) {
    static const std::string bm25 = rankFirst("bm25(chunk_fts)");
    static const std::string top = rankFirst(std::string(TopRank::function) + "(chunk_fts, ?2, ?3)");
    return db.hasTopRank() ? top : bm25;
}

// Filters every match before ranking: slower, but needs no window.
const std::string& joinFirst() {
    static const std::string sql = [] {
        std::string head = ChunkRecord::selectHead;
        head.replace(0, std::string_view("SELECT c.*").size(), "SELECT c.*, bm25(chunk_fts) AS rank");
        return head + " JOIN chunk_fts ON chunk_fts.rowid = c.id\n"
                      "WHERE chunk_fts MATCH ? AND c.available = 1 AND s.muted = 0\n"
                      "ORDER BY rank, c.id LIMIT ?";
    }();
    return sql;
}

// The first window holds a few rows more than asked for, so that a muted source or an
// unavailable chunk among the best rows seldom costs a second ranking; the second is
// this many times wider.
int64_t firstWindow(int64_t count) {
    int64_t margin = std::max<int64_t>(8, count / 8);
    return count > INT64_MAX - margin ? INT64_MAX : count + margin;
}
constexpr int64_t widening = 8;

int64_t saturatingTimes(int64_t a, int64_t b) {
    return a > INT64_MAX / b ? INT64_MAX : a * b;
}

} // namespace

std::string matchExpression(const std::vector<std::string>& terms) {
    std::string out;
    for (const auto& term : terms) {
        if (!out.empty()) {
            out += " OR ";
        }
        out += '"';
        for (char c : term) {
            out += c;
            if (c == '"') {
                out += '"';
            }
        }
        out += '"';
    }
    return out;
}

std::string queryExpression(const SearchQuery& query) {
    if (query.plain()) {
        return matchExpression(query.terms.expanded);
    }
    std::vector<std::string> parts;
    std::string any;
    for (const auto& term : query.terms.expanded) {
        bool prefix = term.ends_with('*');
        any += (any.empty() ? "" : " OR ") +
               matchExpression(std::vector<std::string>{prefix ? term.substr(0, term.size() - 1) : term}) +
               (prefix ? "*" : "");
    }
    if (!any.empty()) {
        parts.push_back("(" + any + ")");
    }
    for (const auto& phrase : query.phrases) {
        parts.push_back(matchExpression(std::vector<std::string>{Text::join(phrase, " ")}));
    }
    std::string out = "(" + Text::join(parts, " AND ") + ")";
    if (!query.excluded.empty()) {
        out += " NOT (" + matchExpression(query.excluded) + ")";
    }
    return out;
}

bool plainPhrases(std::string_view match) {
    std::size_t i = 0;
    while (i < match.size()) {
        char c = match[i];
        if (c == '"') {
            for (++i; i < match.size(); ++i) {
                if (match[i] == '"') {
                    if (i + 1 < match.size() && match[i + 1] == '"') {
                        ++i;
                    } else {
                        break;
                    }
                }
            }
            if (i >= match.size()) {
                return false; // an unclosed phrase
            }
            ++i;
        } else if (c == ' ' || c == '(' || c == ')') {
            ++i;
        } else {
            std::size_t end = match.find_first_of(" ()\"", i);
            std::string_view word = match.substr(i, end == std::string_view::npos ? match.size() - i : end - i);
            if (word != "AND" && word != "OR" && word != "NOT") {
                return false;
            }
            i += word.size();
        }
    }
    return true;
}

std::vector<SQLiteDB::Row> ranked(SQLiteDB& db, const std::string& match, int64_t count) {
    if (count <= 0) {
        return {};
    }
    int64_t window = firstWindow(count);
    // Phrases found by their words alone have the same document counts in every query
    // until the index changes, so TopRank may keep them, and read those of single words
    // from the index's vocabulary.
    Value plain;
    if (db.hasTopRank() && plainPhrases(match)) {
        db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.chunk_vocab USING fts5vocab(main, chunk_fts, row)");
        plain = Value("chunk_vocab");
    }
    for (int round = 0; round < 2; ++round) {
        std::vector<SQLiteDB::Row> rows = db.hasTopRank()
                                              ? db.query(rankFirst(db), {Value(match), Value(window), plain})
                                              : db.query(rankFirst(db), {Value(match), Value(window)});
        auto total = static_cast<int64_t>(rows.size());
        std::erase_if(rows, [](const SQLiteDB::Row& row) { return row["s_id"].isNull(); });
        if (static_cast<int64_t>(rows.size()) >= count || total < window) {
            if (static_cast<int64_t>(rows.size()) > count) {
                rows.resize(static_cast<std::size_t>(count));
            }
            return rows;
        }
        window = saturatingTimes(window, widening);
    }
    return db.query(joinFirst(), {Value(match), Value(count)});
}

std::vector<SQLiteDB::Row> containing(SQLiteDB& db, const std::vector<std::string>& terms, int64_t count) {
    std::size_t n = std::min(terms.size(), maxPatterns);
    if (n == 0 || count <= 0) {
        return {};
    }
    std::string sql = std::string(ChunkRecord::selectHead) + " WHERE (";
    SQLiteDB::Params params;
    for (std::size_t i = 0; i < n; ++i) {
        sql += i == 0 ? "c.text LIKE ?" : " OR c.text LIKE ?";
        params.emplace_back("%" + terms[i] + "%");
    }
    sql += ") AND c.available = 1 AND s.muted = 0 LIMIT ?";
    params.emplace_back(count);
    return db.query(sql, params);
}

} // namespace brell::ChunkSearch
