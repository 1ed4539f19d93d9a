#pragma once
// TopRank: a full-text ranking function for a query that only wants its best rows.
//
//   SELECT rowid, top_bm25(t, K) AS score FROM t WHERE t MATCH ? ORDER BY score, rowid LIMIT K
//
// returns exactly the rows and scores, in the same order, that bm25(t) would: for every
// row it can rank, top_bm25 computes bm25 with the same formula, statistics and order of
// operations, so the value is the same double. It keeps the K best scores seen so far,
// and a row that cannot reach them is given +infinity (so it sorts after every real
// score, which bm25 makes negative) without reading the row's size: its score is bounded
// from above by the same formula with the row's length replaced by a lower bound read
// from its matches (the last matched position in each column). bm25 reads that size for
// every matching row, which for a common word is most of its cost.
//
// The statement's LIMIT must be K: rows given +infinity are never among the K best.
// Without a K, or with K <= 0, every row is ranked as bm25 ranks it.
//
//   top_bm25(t, K, 'name')
//
// also keeps, per connection, the number of rows each phrase matches (the statistic of
// bm25's inverse document frequency, for which bm25 reads the phrase's whole doclist
// again) under `name` and the phrase's tokens, and reuses them in later queries while the
// database is unchanged: no commit or rollback on any connection, no row changed by this
// one, and none of its transactions open. The caller names the index only when every
// phrase of the match expression finds its rows by its tokens alone (no prefix, column
// filter or NEAR), and gives each index its own name. A NULL name keeps nothing. When
// the temp schema holds an fts5vocab table of row counts by that name, over this index
// of the main database, a phrase of one token is counted there (the same number, without
// reading the positions of each of its rows).
//
// The function is registered per connection; nothing is stored in the database.
struct sqlite3;

namespace brell::TopRank {

inline constexpr const char* function = "top_bm25";

// Registers the function on `db`. False when the SQLite library has no full-text search
// (a system library built without it); the connection is unchanged then.
bool install(sqlite3* db);

} // namespace brell::TopRank
