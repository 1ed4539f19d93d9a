/*
 * Asks SQLite for the connection's FTS5 extension API by running a query that fills a bound
 * pointer, returning it only for API version 2 or later.
 */
#include "BrellMemory/db/FTS5API.h"

namespace brell::FTS5API {

fts5_api* of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    // The fts5() function writes the API pointer only when this type tag matches; otherwise api
    // stays nullptr and the function returns nullptr.
    sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    return api != nullptr && api->iVersion >= 2 ? api : nullptr;
}

} // namespace brell::FTS5API
