#pragma once
// MetaTable: the one code that reads and writes the `meta` table (MetaKeys names its
// keys). Every change is one statement in the caller's transaction, if any.
//
// Functions over a connection the caller owns; they run on the caller's thread and
// throw SQLiteDB::DBError.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brell {

class SQLiteDB;

struct MetaTable {
    // Keys named whole and keys named by their prefix.
    struct Selection {
        std::vector<std::string_view> keys;
        std::vector<std::string_view> prefixes;
    };

    // The value of `key`: nothing without a row, "" when the value is not text.
    static std::optional<std::string> value(SQLiteDB& db, std::string_view key);
    // Sets `key` to `value`, adding the row when there is none.
    static void set(SQLiteDB& db, std::string_view key, std::string_view value);
    // Removes `key`; no row is fine.
    static void erase(SQLiteDB& db, std::string_view key);
    // Removes every key that starts with `prefix` (compared byte for byte, no pattern).
    static void eraseWithPrefix(SQLiteDB& db, std::string_view prefix);
    // Replaces the rows of main's meta with those of the attached database `schema`,
    // except the rows `kept` selects, which stay as main has them (on both sides). Two
    // statements: run it inside the caller's transaction.
    static void replaceExcept(SQLiteDB& db, std::string_view schema, const Selection& kept);
};

} // namespace brell
