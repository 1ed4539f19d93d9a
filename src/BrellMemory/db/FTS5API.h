#pragma once
// SQLite's full-text extension API on one connection, for the code that adds to it
// (the ranking function, the word tokenizer).
#include <sqlite3.h>

namespace brell::FTS5API {

// The connection's fts5_api, or nullptr when this SQLite has no FTS5 or one older than
// version 2 of its API.
fts5_api* of(sqlite3* db);

} // namespace brell::FTS5API
