/*
 * Each function sends one parameterised statement through SQLiteDB to the meta table.
 * replaceExcept is the exception: it sends two statements that share one condition and one
 * parameter list, both built by selected.
 */
#include "BrellMemory/db/MetaTable.h"

#include "BrellMemory/db/SQLiteDB.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// "(key IN (?, …) OR substr(key, 1, length(?)) = ? …)" with its parameters.
std::string selected(const MetaTable::Selection& selection, SQLiteDB::Params& params) {
    // Starting from 0 makes an empty selection false, so NOT of it picks every row and
    // replaceExcept then replaces the whole table.
    std::string condition = "(0";
    if (!selection.keys.empty()) {
        condition += " OR key IN (";
        for (std::size_t i = 0; i < selection.keys.size(); ++i) {
            condition += i == 0 ? "?" : ", ?";
            params.emplace_back(selection.keys[i]);
        }
        condition += ")";
    }
    for (auto prefix : selection.prefixes) {
        // substr rather than LIKE compares byte for byte, so '_' or '%' in a prefix match only
        // themselves; e.g. prefix "kept:" matches "kept:12" since substr("kept:12", 1, 5) is
        // "kept:".
        condition += " OR substr(key, 1, length(?)) = ?";
        params.emplace_back(prefix);
        params.emplace_back(prefix);
    }
    return condition + ")";
}

} // namespace

std::optional<std::string> MetaTable::value(SQLiteDB& db, std::string_view key) {
    auto row = db.one("SELECT value FROM meta WHERE key = ?", {Value(key)});
    if (!row) {
        return std::nullopt;
    }
    return row->text("value");
}

void MetaTable::set(SQLiteDB& db, std::string_view key, std::string_view value) {
    db.run("INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)", {Value(key), Value(value)});
}

void MetaTable::erase(SQLiteDB& db, std::string_view key) {
    db.run("DELETE FROM meta WHERE key = ?", {Value(key)});
}

void MetaTable::eraseWithPrefix(SQLiteDB& db, std::string_view prefix) {
    // ?1 binds the one value to both places.
    db.run("DELETE FROM meta WHERE substr(key, 1, length(?1)) = ?1", {Value(prefix)});
}

void MetaTable::replaceExcept(SQLiteDB& db, std::string_view schema, const Selection& kept) {
    SQLiteDB::Params params;
    std::string condition = selected(kept, params);
    // The same condition spares main's kept rows from the delete and keeps the attached copies of
    // those keys out of the insert.
    db.run("DELETE FROM main.meta WHERE NOT " + condition, params);
    db.run("INSERT OR REPLACE INTO main.meta(key, value) SELECT key, value FROM \"" + std::string(schema) +
               "\".meta WHERE NOT " + condition,
           params);
}

} // namespace brell
