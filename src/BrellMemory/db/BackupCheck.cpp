/*
 * Decides whether a backup's database file may become the memory, throwing MemoryBackup::Refusal
 * at the first problem found. checkDatabase() runs SQLite's integrity check and reads the schema
 * version from meta. checkSchema() then compares every schema object with those Schema::migrate
 * creates in a fresh in-memory database. checkValues() checks value ranges, picture names and
 * foreign keys, then id counters and positions. Every query goes through query(), which turns a
 * database error into a refusal. Each name read from the file passes through shownName() before it
 * enters a message.
 */
#include "BrellMemory/db/BackupCheck.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <tuple>

#include "BrellMemory/db/MemoryBackup.h"
#include "BrellMemory/db/MetaKeys.h"
#include "BrellMemory/db/SQLiteDB.h"
#include "BrellMemory/db/Schema.h"
#include "BrellMemory/store/MemoryState.h"
#include "util/ISODate.h"

namespace brell::BackupCheck {
namespace {

using Rows = std::vector<SQLiteDB::Row>;

// Every refusal is thrown, never returned, and ends with "; nothing was changed."
[[noreturn]] void refuse(const std::string& shown, const std::string& reason) {
    throw MemoryBackup::Refusal(shown + " " + reason + "; nothing was changed.");
}

// A DBError means the file could not be read as a database. It becomes a refusal whose error text
// is filtered by shownName().
Rows query(const std::string& file, const std::string& shown, const std::string& sql) {
    try {
        return SQLiteDB::queryFile(file, sql);
    } catch (const SQLiteDB::DBError& e) {
        refuse(shown, "is not a BRELL memory backup (" + shownName(e.message()) + ")");
    }
}

std::string optional(const SQLiteDB::Row& row, const char* column) {
    return row.optText(column).value_or("");
}

// Every schema object by name: its kind, its table and its SQL.
using Objects = std::map<std::string, std::tuple<std::string, std::string, std::string>>;

// Leaves out SQLite's own "sqlite_" objects. The ESCAPE makes "_" literal, since a bare "_" in
// LIKE matches any one character.
constexpr const char* objectsSQL = "SELECT type, name, tbl_name, sql FROM sqlite_master "
                                   "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";

// The map is keyed by name, so a later row with the same name replaces an earlier one.
Objects objects(const Rows& rows) {
    Objects out;
    for (const auto& row : rows) {
        out[optional(row, "name")] = {optional(row, "type"), optional(row, "tbl_name"), optional(row, "sql")};
    }
    return out;
}

// The schema this build creates.
const Objects& expectedObjects() {
    // Built once, on the first call, by migrating an empty in-memory database. The comparison
    // therefore follows whatever Schema::migrate creates, without a second written copy of the
    // schema.
    static const Objects expected = [] {
        SQLiteDB fresh(":memory:");
        Schema::migrate(fresh);
        return objects(fresh.query(objectsSQL));
    }();
    return expected;
}

void checkSchema(const std::string& file, const std::string& shown) {
    // SQLite's own tables: the counters of AUTOINCREMENT, the planner's statistics and
    // the indexes behind UNIQUE constraints (defined by their table's SQL).
    for (const auto& row :
         query(file, shown, "SELECT name FROM sqlite_master WHERE name LIKE 'sqlite\\_%' ESCAPE '\\'")) {
        // Only the AUTOINCREMENT counter table, the two statistics tables and the indexes SQLite
        // makes for UNIQUE are allowed; any other "sqlite_" name refuses.
        std::string name = optional(row, "name");
        if (name != "sqlite_sequence" && name != "sqlite_stat1" && name != "sqlite_stat4" &&
            !name.starts_with("sqlite_autoindex_")) {
            refuse(shown, "has a database with an unexpected \"" + shownName(name) + "\"");
        }
    }
    const Objects& expected = expectedObjects();
    Objects found = objects(query(file, shown, objectsSQL));
    // The kind, table and SQL text are compared exactly, so even a difference in whitespace within
    // an object's SQL refuses.
    for (const auto& [name, object] : found) {
        auto it = expected.find(name);
        if (it == expected.end()) {
            refuse(shown, "has a database with an extra " + shownName(std::get<0>(object)) + " \"" + shownName(name) +
                              "\" this brell does not create");
        }
        if (it->second != object) {
            refuse(shown, "has a database whose " + std::get<0>(it->second) + " \"" + name +
                              "\" is defined otherwise than this brell defines it");
        }
    }
    // Run after the loop over found objects, so extra and redefined objects are reported before
    // missing ones.
    for (const auto& [name, object] : expected) {
        if (!found.contains(name)) {
            refuse(shown, "has a database without the " + std::get<0>(object) + " \"" + name + "\"");
        }
    }
}

int64_t count(const std::string& file, const std::string& shown, const std::string& sql) {
    auto rows = query(file, shown, sql);
    // No rows counts as 0.
    return rows.empty() ? 0 : rows.front().integer("n");
}

// A date column: REAL and named "at", "…_at", "…_seen" or "…_until".
bool isDateColumn(const std::string& name, const std::string& type) {
    // Example: "created_at" of type REAL is a date column, while "created_at" of type INTEGER and
    // "at_home" are not.
    return type == "REAL" &&
           (name == "at" || name.ends_with("_at") || name.ends_with("_seen") || name.ends_with("_until"));
}

// The largest id or position a copy may hold: every number up to it is exact in the JSON
// the page, the connector and the companion read, and far from the 64-bit limit where
// SQLite stops numbering rows and sums overflow.
constexpr int64_t largestNumber = (int64_t{1} << 53) - 1;
// A day in milliseconds: the companion never reports a position or a viewing time beyond it.
constexpr int64_t dayMs = 86'400'000;

// Every id counter at or past its table's largest id, none near the limit: a counter
// behind would hand new pictures and sessions the ids (and picture files) of old ones.
void checkCounters(const std::string& file, const std::string& shown) {
    // Virtual tables are skipped. A table counts as AUTOINCREMENT when its SQL contains that word
    // anywhere.
    std::map<std::string, bool> autoincrement; // table -> whether its ids are counted
    for (const auto& [name, object] : expectedObjects()) {
        const auto& [type, table, sql] = object;
        if (type == "table" && !sql.starts_with("CREATE VIRTUAL")) {
            autoincrement[name] = sql.find("AUTOINCREMENT") != std::string::npos;
        }
    }
    std::map<std::string, int64_t> counters;
    for (const auto& row : query(file, shown, "SELECT name, seq, typeof(seq) AS kind FROM sqlite_sequence")) {
        std::string name = optional(row, "name");
        auto it = autoincrement.find(name);
        // A counter row refuses when its table is unknown, not AUTOINCREMENT, or holds a
        // non-integer value, and also when the same table appears twice.
        if (it == autoincrement.end() || !it->second || optional(row, "kind") != "integer" || counters.contains(name)) {
            refuse(shown,
                   "holds an id counter (sqlite_sequence) for \"" + shownName(name) + "\" this brell does not keep");
        }
        int64_t seq = row.integer("seq");
        // Example: 9007199254740991, which is 2^53 − 1, passes; one more refuses.
        if (seq < 0 || seq > largestNumber) {
            refuse(shown, "holds an id counter near the 64-bit limit for " + name);
        }
        counters[name] = seq;
    }
    for (const auto& [table, counted] : autoincrement) {
        bool hasID = false;
        // Only a table whose "id" column is INTEGER with pk 1 is checked below; any other table is
        // skipped.
        for (const auto& column : query(file, shown, "PRAGMA table_info(\"" + table + "\")")) {
            hasID = hasID || (optional(column, "name") == "id" && column.integer("pk") == 1 &&
                              optional(column, "type") == "INTEGER");
        }
        if (!hasID) {
            continue;
        }
        auto range = query(file, shown, "SELECT max(id) AS top, min(id) AS bottom FROM \"" + table + "\"");
        // An empty table has a NULL max and is skipped.
        if (range.empty() || range.front()["top"].isNull()) {
            continue;
        }
        int64_t top = range.front().integer("top");
        // Every id must lie between 1 and largestNumber.
        if (top > largestNumber || range.front().integer("bottom") < 1) {
            refuse(shown, "holds ids near the 64-bit limit (or below 1) in " + table);
        }
        // Example: largest id 42 with a counter of 40 refuses, and so does a non-empty
        // AUTOINCREMENT table with no counter row; a counter of 42 or more passes.
        if (counted && (!counters.contains(table) || counters[table] < top)) {
            refuse(shown, "holds an id counter (sqlite_sequence) behind the largest id of " + table +
                              ", so new rows would take the ids of old ones");
        }
    }
}

// Positions and viewing times within what the companion host itself accepts, so that
// adding them up (brell seen, the host's answers) can never overflow.
void checkPositions(const std::string& file, const std::string& shown) {
    // Both limits as decimal text, to be spliced into the SQL below.
    const std::string day = std::to_string(dayMs);
    const std::string largest = std::to_string(largestNumber);
    // True for a value outside low..high inclusive, and for any value that is not an integer.
    // typeof(NULL) is 'null', so a NULL counts as outside.
    auto outside = [&](const std::string& column, const std::string& low, const std::string& high) {
        return "(typeof(" + column + ") <> 'integer' OR " + column + " < " + low + " OR " + column + " > " + high + ")";
    };
    // Both viewing times must be integers from 0 to 86,400,000.
    if (count(file, shown,
              "SELECT count(*) AS n FROM session WHERE " + outside("active_wall_ms", "0", day) + " OR " +
                  outside("played_wall_ms", "0", day)) != 0) {
        refuse(shown, "holds a viewing time outside 0 to 24 hours");
    }
    // A range needs a start from 0 to a day, an end from 1 to a day, and its start before its end.
    // Example: start 500 with end 500 refuses.
    if (count(file, shown,
              "SELECT count(*) AS n FROM exposure WHERE kind IN ('range', 'played') AND (" +
                  outside("start_ms", "0", day) + " OR " + outside("end_ms", "1", day) + " OR start_ms >= end_ms)") !=
        0) {
        refuse(shown, "holds a played range outside what the companion reports (0 to 24 hours)");
    }
    if (count(file, shown,
              "SELECT count(*) AS n FROM exposure WHERE kind = 'anchor' AND (start_ms IS NOT NULL OR end_ms IS NOT "
              "NULL)") != 0) {
        refuse(shown, "holds an article anchor with a position");
    }
    // A chunk's position may be NULL. When set, it lies within 0..largestNumber. If either end is
    // NULL, the start_ms > end_ms test yields NULL and adds no row.
    if (count(file, shown,
              "SELECT count(*) AS n FROM chunk WHERE (start_ms IS NOT NULL AND " + outside("start_ms", "0", largest) +
                  ") OR (end_ms IS NOT NULL AND " + outside("end_ms", "0", largest) + ") OR start_ms > end_ms") != 0) {
        refuse(shown, "holds a passage whose position is outside any recording");
    }
}

void checkValues(const std::string& file, const std::string& shown) {
    // Exactly one consent row, and that row must have id 1.
    if (count(file, shown, "SELECT count(*) AS n FROM consent") != 1 ||
        count(file, shown, "SELECT count(*) AS n FROM consent WHERE id = 1") != 1) {
        refuse(shown, "does not hold exactly one set of memory switches");
    }
    // The retention must be an integer among 7, 30, 90 and keepForever; any other value or type
    // refuses.
    if (count(file, shown,
              "SELECT count(*) AS n FROM consent WHERE typeof(retention_days) <> 'integer' OR "
              "retention_days NOT IN (7, 30, 90, " +
                  std::to_string(MemoryState::keepForever) + ")") != 0) {
        refuse(shown, "holds a retention other than 7, 30 or 90 days or forever");
    }
    if (count(file, shown, "SELECT count(*) AS n FROM consent WHERE typeof(epoch) <> 'integer' OR epoch < 0") != 0) {
        refuse(shown, "holds a capture epoch below 0");
    }
    // Outside the dates ISODate writes with a four-digit year, 0000 to 9999 (written with
    // to_chars, which no locale changes).
    auto seconds = [](double value) {
        char text[32];
        // Fixed notation with three decimals, so the bounds read as plain SQL numbers.
        auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3).ptr;
        return std::string(text, end);
    };
    // The bounds are ISODate::clamp of minus and plus infinity, giving "NOT BETWEEN <low> AND
    // <high>".
    const std::string range =
        "NOT BETWEEN " + seconds(ISODate::clamp(-HUGE_VAL)) + " AND " + seconds(ISODate::clamp(HUGE_VAL));
    for (const auto& [name, object] : expectedObjects()) {
        const auto& [type, table, sql] = object;
        if (type != "table" || sql.starts_with("CREATE VIRTUAL")) {
            continue;
        }
        for (const auto& column : query(file, shown, "PRAGMA table_info(\"" + name + "\")")) {
            std::string c = optional(column, "name");
            if (!isDateColumn(c, optional(column, "type"))) {
                continue;
            }
            // A NULL date passes. A set date must be stored as real or integer, so a text date
            // refuses, and it must lie within the bounds.
            if (count(file, shown,
                      "SELECT count(*) AS n FROM \"" + name + "\" WHERE \"" + c + "\" IS NOT NULL AND (typeof(\"" + c +
                          "\") NOT IN ('real', 'integer') OR \"" + c + "\" " + range + ")") != 0) {
                refuse(shown, "holds a date outside the years 0000 to 9999 in " + name + "." + c);
            }
        }
    }
    for (const auto& row :
         query(file, shown, "SELECT typeof(session_id) AS kind, session_id, file FROM visual_frame")) {
        std::string picture = optional(row, "file");
        // Each frame needs a positive integer session_id and a file name that isPictureName()
        // accepts.
        if (optional(row, "kind") != "integer" || row.integer("session_id") <= 0 || !isPictureName(picture)) {
            refuse(shown, "names a picture \"" + shownName(picture) + "\" that is not one of its own");
        }
    }
    if (!query(file, shown, "PRAGMA foreign_key_check").empty()) {
        refuse(shown, "holds rows whose parent rows are missing");
    }
    // These run last, after the consent and date checks, in this order.
    checkCounters(file, shown);
    checkPositions(file, shown);
}

} // namespace

bool isSessionName(const std::string& name) {
    // Example: "123" passes, while "0123" and "" fail. At most 18 digits, so the value always fits
    // a signed 64-bit integer.
    return !name.empty() && name.size() <= 18 && name.find_first_not_of("0123456789") == std::string::npos &&
           name.front() != '0';
}

bool isPictureName(const std::string& name) {
    // Example: "17.jpg" passes, and so does "0017.jpg", since leading zeros are allowed. ".jpg" is
    // too short, and "a1.jpg" has a letter. At most 20 digits.
    return name.size() > 4 && name.size() <= 24 && name.ends_with(".jpg") &&
           name.substr(0, name.size() - 4).find_first_not_of("0123456789") == std::string::npos;
}

std::string shownName(const std::string& text) {
    std::string out;
    for (char c : text.substr(0, 60)) {
        // Each byte outside the set becomes one "?". Example: "a/b" becomes "a?b".
        bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.' || c == ' ';
        out += plain ? c : '?';
    }
    return out;
}

void checkDatabase(const std::string& file, const std::string& shown) {
    auto integrity = query(file, shown, "PRAGMA integrity_check");
    std::string first = integrity.empty() ? "" : optional(integrity.front(), "integrity_check");
    // A sound database gives exactly one row reading "ok". Otherwise the first row is shown in the
    // refusal, which suggests another backup.
    if (integrity.size() != 1 || first != "ok") {
        throw MemoryBackup::Refusal(shown + " is damaged (" + shownName(first) +
                                    "); nothing was changed. Restore another backup.");
    }
    std::string version;
    // A missing meta table or key leaves version "", which refuses below.
    try {
        auto rows = SQLiteDB::queryFile(file, "SELECT value FROM meta WHERE key = '" +
                                                  std::string(MetaKeys::schemaVersion) + "'");
        version = rows.empty() ? "" : optional(rows.front(), "value");
    } catch (const SQLiteDB::DBError&) {
    }
    int64_t number = 0;
    auto [end, error] = std::from_chars(version.data(), version.data() + version.size(), number);
    // The version must be all digits and at least 1. Example: "3x" refuses because parsing stops
    // before "x", and "-1" refuses because it is below 1.
    if (version.empty() || error != std::errc() || end != version.data() + version.size() || number < 1) {
        refuse(shown, "is not a BRELL memory backup");
    }
    if (number != Schema::currentVersion) {
        // A newer version adds a hint to update brell; an older one only names both versions.
        refuse(shown, "holds a memory of schema version " + version + ", but this brell restores version " +
                          std::to_string(Schema::currentVersion) + " only" +
                          (number > Schema::currentVersion ? " (update brell to restore it)" : ""));
    }
    // The schema is checked before the values, because the value queries name tables and columns
    // that only the expected schema is checked to have.
    checkSchema(file, shown);
    checkValues(file, shown);
}

} // namespace brell::BackupCheck
