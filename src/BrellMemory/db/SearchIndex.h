#pragma once
// SearchIndex: the full-text indexes over the memory's text (chunk_fts over chunks,
// screen_fts over screen windows), their health and their repair.
//
// An index is created and filled in the caller's transaction, so a file never commits a
// schema whose index is missing or half filled. A file an earlier build left with a
// missing or incomplete index (killed between its upgrade and its index) is found when
// the memory opens, by comparing the index's row count with its table's, and refilled in
// one write transaction; readers in other processes keep the old snapshot meanwhile.
// check(thorough) also runs FTS5's own integrity check against the table's content.
//
// Free functions over a connection the caller owns. Throw SQLiteDB::DBError.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace brell {

class SQLiteDB;

namespace SearchIndex {

// How an index stands.
enum class Health {
    sound,       // every row of its table is indexed (and, when checked thoroughly, FTS5 agrees)
    missing,     // the index table does not exist
    incomplete,  // it indexes a different number of rows than its table holds
    damaged,     // FTS5's integrity check fails
    unavailable, // this SQLite has no FTS5: text is searched by patterns
};

// The words a person reads for a health: "sound", "missing", … .
std::string name(Health health);

// Rows indexed so far of all rows: called between batches while an index is filled.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

// Creates the chunk index and its triggers when missing and fills it, inside the
// caller's transaction, recording in meta 'fts5' whether full-text search is available.
void create(SQLiteDB& db, const Progress& progress = nullptr);

// Replaces indexes an earlier version tokenized with unicode61 alone (one token per run
// of Chinese, Japanese or Thai) by indexes that break every script into words
// (WordTokenizer): drops the chunk index, for create() to make and fill again, and
// makes the screen index again, filled. Inside the caller's transaction, so a kill
// leaves the old indexes whole or the new ones filled.
void retokenize(SQLiteDB& db);

// The state of the chunk and screen indexes, the worse of the two. `thorough` adds FTS5's
// integrity check, which reads the whole index (for doctor and backup, not every opening).
Health check(SQLiteDB& db, bool thorough);

// Empties and refills every full-text index from its table in one write transaction
// (creating the chunk index when it is missing).
void rebuild(SQLiteDB& db, const Progress& progress = nullptr);

// Rebuilds when check(db, false) finds an index missing or incomplete; a sound file costs
// two counts and takes no write lock. Returns whether it rebuilt.
bool repair(SQLiteDB& db, const Progress& progress = nullptr);

} // namespace SearchIndex
} // namespace brell
