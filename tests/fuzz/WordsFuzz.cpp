// The full-text index's words: any bytes as a passage's text.
//
// Checked: the text is indexed and taken out again with FTS5's own integrity check
// content both times; every word is non-empty; a text without a character of three bytes
// or more (so without Chinese, Japanese or Thai) gives unicode61's very tokens; and the
// text searched for as one phrase finds its passage.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "BrellMemory/db/SQLiteDB.h"
#include "FuzzSupport.h"

namespace brell {
namespace {

using fuzz::check;
using Value = SQLiteDB::Value;

SQLiteDB& database() {
    static SQLiteDB db = [] {
        SQLiteDB fresh(":memory:");
        fresh.exec("CREATE VIRTUAL TABLE words USING fts5(x, tokenize='porter brell_words');"
                   "CREATE VIRTUAL TABLE plain USING fts5(x, tokenize='porter unicode61');"
                   "CREATE VIRTUAL TABLE words_v USING fts5vocab(words, instance);"
                   "CREATE VIRTUAL TABLE plain_v USING fts5vocab(plain, instance);");
        return fresh;
    }();
    return db;
}

std::vector<std::string> tokens(SQLiteDB& db, const std::string& table) {
    std::vector<std::string> out;
    for (const auto& row : db.query("SELECT term FROM " + table + "_v ORDER BY offset")) {
        out.push_back(row.text("term"));
    }
    return out;
}

} // namespace
} // namespace brell

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace brell;
    std::string text(reinterpret_cast<const char*>(data), size);
    SQLiteDB& db = database();
    db.exec("DELETE FROM words; DELETE FROM plain;");
    db.run("INSERT INTO words(rowid, x) VALUES (1, ?)", {Value(text)});
    db.run("INSERT INTO plain(rowid, x) VALUES (1, ?)", {Value(text)});
    db.exec("INSERT INTO words(words, rank) VALUES ('integrity-check', 1)");
    auto words = tokens(db, "words");
    for (const auto& word : words) {
        check(!word.empty(), "every word holds a character", text);
    }
    bool short_ = true;
    for (unsigned char c : text) {
        short_ = short_ && c < 0xE0;
    }
    if (short_) {
        check(words == tokens(db, "plain"), "text of one- and two-byte characters gives unicode61's tokens", text);
    }
    if (!words.empty() && text.find('\0') == std::string::npos) {
        // Queries are read by the same tokenizer: the whole text as one phrase.
        std::string phrase = "\"";
        for (char c : text) {
            phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        phrase += '"';
        check(db.one("SELECT rowid FROM words WHERE words MATCH ?", {Value(phrase)}).has_value(),
              "the text as a phrase finds it", text);
    }
    db.exec("DELETE FROM words");
    db.exec("INSERT INTO words(words, rank) VALUES ('integrity-check', 1)");
    return 0;
}
