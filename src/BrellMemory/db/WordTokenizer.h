#pragma once
// WordTokenizer: the full-text tokenizer that finds words in every script.
//
// SQLite's unicode61 tokenizer splits text at spaces and punctuation, which Chinese,
// Japanese, Thai, Lao, Khmer and Myanmar do not write between words: it would index
// "三峡大坝很大" as one token (so 三峡 is never found) and cut Thai at its vowel signs.
// This tokenizer hands every run of those scripts to ICU's word breaker (its
// dictionaries) and indexes each word it finds; all other text goes through unicode61
// unchanged, so a text without those scripts gives exactly unicode61's tokens. Queries
// are read by the same tokenizer, so a word typed alone is the word the index holds.
//
// An index names it beneath porter, which stems what it gives as it stems unicode61's
// tokens:  tokenize='porter brell_words'.  Arguments after the name go to unicode61.
//
// The tokenizer is registered per connection; every connection that writes or reads
// such an index must install it (SQLiteDB does, for every connection it opens).
struct sqlite3;

namespace brell::WordTokenizer {

inline constexpr const char* name = "brell_words";

// Registers the tokenizer on `db`. False when the SQLite library has no full-text search
// or no unicode61 tokenizer; the connection is unchanged then.
bool install(sqlite3* db);

} // namespace brell::WordTokenizer
