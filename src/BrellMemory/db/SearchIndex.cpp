#include "BrellMemory/db/SearchIndex.h"

#include <algorithm>
#include <array>

#include "BrellMemory/db/MetaKeys.h"
#include "BrellMemory/db/MetaTable.h"
#include "BrellMemory/db/SQLiteDB.h"

namespace brell::SearchIndex {
namespace {

using Value = SQLiteDB::Value;

const char* const chunkFullText = R"sql(
CREATE VIRTUAL TABLE chunk_fts USING fts5(text, heading, content='chunk', content_rowid='id', tokenize='porter brell_words');
CREATE TRIGGER chunk_ai AFTER INSERT ON chunk BEGIN
  INSERT INTO chunk_fts(rowid, text, heading) VALUES (new.id, new.text, new.heading);
END;
CREATE TRIGGER chunk_ad AFTER DELETE ON chunk BEGIN
  INSERT INTO chunk_fts(chunk_fts, rowid, text, heading) VALUES ('delete', old.id, old.text, old.heading);
END;
CREATE TRIGGER chunk_au AFTER UPDATE OF text, heading ON chunk BEGIN
  INSERT INTO chunk_fts(chunk_fts, rowid, text, heading) VALUES ('delete', old.id, old.text, old.heading);
  INSERT INTO chunk_fts(rowid, text, heading) VALUES (new.id, new.text, new.heading);
END;
)sql";

const char* const screenFullText = R"sql(
CREATE VIRTUAL TABLE screen_fts USING fts5(text, window_title, content='screen_capture', content_rowid='id', tokenize='porter brell_words');
CREATE TRIGGER screen_ai AFTER INSERT ON screen_capture BEGIN
  INSERT INTO screen_fts(rowid, text, window_title) VALUES (new.id, new.text, new.window_title);
END;
CREATE TRIGGER screen_ad AFTER DELETE ON screen_capture BEGIN
  INSERT INTO screen_fts(screen_fts, rowid, text, window_title) VALUES ('delete', old.id, old.text, old.window_title);
END;
CREATE TRIGGER screen_au AFTER UPDATE OF text, window_title ON screen_capture BEGIN
  INSERT INTO screen_fts(screen_fts, rowid, text, window_title) VALUES ('delete', old.id, old.text, old.window_title);
  INSERT INTO screen_fts(rowid, text, window_title) VALUES (new.id, new.text, new.window_title);
END;
)sql";

// One full-text index and the table whose columns it indexes.
struct Index {
    const char* name;
    const char* table;
    const char* columns;
};

constexpr std::array<Index, 2> indexes = {
    {{"chunk_fts", "chunk", "text, heading"}, {"screen_fts", "screen_capture", "text, window_title"}}};

// Rows filled per statement, so that progress can be shown between them.
constexpr int64_t batchRows = 5000;

bool exists(SQLiteDB& db, const std::string& name) {
    return db.one("SELECT 1 AS x FROM sqlite_master WHERE name = ?", {Value(name)}).has_value();
}

// How bad a health is, for taking the worse of two.
int severity(Health health) {
    switch (health) {
    case Health::sound:
        return 0;
    case Health::unavailable:
        return 1;
    case Health::incomplete:
        return 2;
    case Health::missing:
        return 3;
    case Health::damaged:
        return 4;
    }
    return 4;
}

Health checkOne(SQLiteDB& db, const Index& index, bool thorough) {
    const std::string name = index.name;
    if (!exists(db, index.table)) {
        return Health::sound; // a table of a later version: nothing to index yet
    }
    if (!exists(db, name)) {
        auto fts = MetaTable::value(db, MetaKeys::fullTextSearch);
        // The screen index was never made without FTS5; the chunk index says so in meta.
        bool withoutFTS5 = name == "screen_fts" || fts == "0";
        return withoutFTS5 ? Health::unavailable : Health::missing;
    }
    try {
        // One statement: both counts from one snapshot, whatever other processes commit.
        auto counts = db.one("SELECT (SELECT count(*) FROM \"" + std::string(index.table) +
                             "\") AS rows, (SELECT count(*) FROM \"" + name + "_docsize\") AS indexed");
        if (!counts || counts->integer("rows") != counts->integer("indexed")) {
            return Health::incomplete;
        }
        if (thorough) {
            db.run("INSERT INTO \"" + name + "\"(\"" + name + "\", rank) VALUES ('integrity-check', 1)");
        }
    } catch (const SQLiteDB::DBError& e) {
        if (e.code() == 5 || e.code() == 6) { // busy or locked: not the index's fault
            throw;
        }
        return Health::damaged;
    }
    return Health::sound;
}

// Empties the index and fills it again from its table, in batches; inside the caller's
// transaction. `done` counts rows over every index filled in this call.
void fill(SQLiteDB& db, const Index& index, const Progress& progress, std::size_t& done, std::size_t total) {
    const std::string name = index.name;
    const std::string table = index.table;
    db.run("INSERT INTO \"" + name + "\"(\"" + name + "\") VALUES ('delete-all')");
    const std::string insert = "INSERT INTO \"" + name + "\"(rowid, " + index.columns + ") SELECT id, " +
                               index.columns + " FROM \"" + table + "\" WHERE id > ? AND id <= ?";
    int64_t after = INT64_MIN;
    for (;;) {
        auto end = db.one("SELECT id FROM \"" + table + "\" WHERE id > ? ORDER BY id LIMIT 1 OFFSET ?",
                          {Value(after), Value(batchRows - 1)});
        int64_t last = end ? end->integer("id") : INT64_MAX;
        done += static_cast<std::size_t>(db.run(insert, {Value(after), Value(last)}));
        if (progress && total > 0) {
            progress(std::min(done, total), total);
        }
        if (!end) {
            return;
        }
        after = last;
    }
}

std::size_t rowsOf(SQLiteDB& db, const Index& index) {
    if (!exists(db, index.table)) {
        return 0;
    }
    return static_cast<std::size_t>(
        db.one("SELECT count(*) AS n FROM \"" + std::string(index.table) + "\"")->integer("n"));
}

// Creates the chunk index when missing and refills every index; in the caller's transaction.
void refill(SQLiteDB& db, const Progress& progress) {
    bool created = false;
    if (!exists(db, "chunk_fts")) {
        create(db, progress);
        created = true;
    }
    std::size_t total = 0;
    for (const auto& index : indexes) {
        if (exists(db, index.name)) {
            total += rowsOf(db, index);
        }
    }
    std::size_t done = 0;
    for (const auto& index : indexes) {
        if (exists(db, index.name) && !(created && std::string(index.name) == "chunk_fts")) {
            fill(db, index, progress, done, total);
        }
    }
    if (!created) {
        MetaTable::set(db, MetaKeys::fullTextSearch, "1");
    }
}

// Drops an index with the three triggers on its table that keep it (an object of
// another table that happens to bear such a name is left alone).
void drop(SQLiteDB& db, const Index& index) {
    const std::string prefix = std::string(index.table) == "chunk" ? "chunk" : "screen";
    for (const auto& row : db.query("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? AND "
                                    "name IN (? || '_ai', ? || '_ad', ? || '_au')",
                                    {Value(index.table), Value(prefix), Value(prefix), Value(prefix)})) {
        db.exec("DROP TRIGGER \"" + row.text("name") + "\"");
    }
    db.exec("DROP TABLE IF EXISTS \"" + std::string(index.name) + "\"");
}

} // namespace

std::string name(Health health) {
    switch (health) {
    case Health::sound:
        return "sound";
    case Health::missing:
        return "missing";
    case Health::incomplete:
        return "incomplete";
    case Health::damaged:
        return "damaged";
    case Health::unavailable:
        return "unavailable";
    }
    return "damaged";
}

void create(SQLiteDB& db, const Progress& progress) {
    if (exists(db, "chunk_fts")) {
        return;
    }
    // Without FTS5 chunks are searched by patterns. A savepoint keeps a failure here from
    // undoing the rest of the caller's transaction.
    db.exec("SAVEPOINT chunk_fulltext");
    try {
        // The triggers of an index that was dropped alone would stand in the way.
        for (const auto& row : db.query("SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'chunk' "
                                        "AND name IN ('chunk_ai', 'chunk_ad', 'chunk_au')")) {
            db.exec("DROP TRIGGER \"" + row.text("name") + "\"");
        }
        db.exec(chunkFullText);
        std::size_t done = 0;
        fill(db, indexes[0], progress, done, rowsOf(db, indexes[0]));
        db.exec("RELEASE chunk_fulltext");
        MetaTable::set(db, MetaKeys::fullTextSearch, "1");
    } catch (const SQLiteDB::DBError&) {
        db.exec("ROLLBACK TO chunk_fulltext");
        db.exec("RELEASE chunk_fulltext");
        MetaTable::set(db, MetaKeys::fullTextSearch, "0");
    }
}

void retokenize(SQLiteDB& db) {
    drop(db, indexes[0]);
    if (!exists(db, "screen_fts")) {
        return; // made only where FTS5 is: searched without an index before and after
    }
    drop(db, indexes[1]);
    db.exec("SAVEPOINT screen_fulltext");
    try {
        db.exec(screenFullText);
        std::size_t done = 0;
        fill(db, indexes[1], nullptr, done, 0);
        db.exec("RELEASE screen_fulltext");
    } catch (const SQLiteDB::DBError&) {
        db.exec("ROLLBACK TO screen_fulltext");
        db.exec("RELEASE screen_fulltext");
    }
}

Health check(SQLiteDB& db, bool thorough) {
    Health worst = Health::sound;
    for (const auto& index : indexes) {
        Health health = checkOne(db, index, thorough);
        if (severity(health) > severity(worst)) {
            worst = health;
        }
    }
    return worst;
}

void rebuild(SQLiteDB& db, const Progress& progress) {
    db.transaction([&] { refill(db, progress); });
}

bool repair(SQLiteDB& db, const Progress& progress) {
    auto needed = [&] {
        Health health = check(db, false);
        return health == Health::missing || health == Health::incomplete;
    };
    if (!needed()) {
        return false;
    }
    // Checked again under the write lock: another process may have repaired it meanwhile.
    return db.transaction([&] {
        if (!needed()) {
            return false;
        }
        refill(db, progress);
        return true;
    });
}

} // namespace brell::SearchIndex
