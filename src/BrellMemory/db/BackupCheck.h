#pragma once
// BackupCheck: whether a database file found in a backup may become the memory. The
// file must be sound, of this build's schema version and exactly its schema (tables,
// columns, indexes, triggers, views: nothing extra, nothing missing, nothing defined
// otherwise), and every value a command trusts must be in its range: one consent row, a
// retention of 7, 30 or 90 days or forever, a capture epoch of 0 or more, dates within the years
// 0000 to 9999, picture names the store gives, no row whose parent is missing.
//
// Reads the file read-only; never changes it. Stateless.
#include <string>

namespace brell::BackupCheck {

// Throws MemoryBackup::Refusal, one sentence naming the backup as `shown`, when the
// database at `file` may not become the memory.
void checkDatabase(const std::string& file, const std::string& shown);

// A visual session's folder name as the store gives it: digits only.
bool isSessionName(const std::string& name);
// A picture's file name as the store gives it: digits and ".jpg".
bool isPictureName(const std::string& name);

// Only letters, digits, "_", "-", "." and " " of `text`, at most 60 of them, the rest
// as "?": a name read from a file the user did not write, fit for a sentence.
std::string shownName(const std::string& text);

} // namespace brell::BackupCheck
