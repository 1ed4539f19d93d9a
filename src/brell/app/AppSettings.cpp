/*
 * Reads, edits and writes the settings object kept as one JSON file. load falls back to an empty
 * object when the file is absent, unparsable or not an object. set edits only the in-memory copy.
 * save and update both end in write, which expects the file lock to be held: save takes the lock
 * around the write alone, while update takes it around a fresh load, the caller's change and the
 * write.
 */
#include "brell/app/AppSettings.h"

#include <stdexcept>

#include "platform/Environment.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "util/Text.h"

namespace brell {

AppSettings::AppSettings(std::string path, Json values) : path_(std::move(path)), values_(std::move(values)) {}

AppSettings AppSettings::load(const std::string& path) {
    Json values = Json::object();
    if (auto text = FileSystem::read(path)) {
        if (auto parsed = JsonText::parse(*text); parsed && parsed->is_object()) {
            values = std::move(*parsed);
        }
    }
    return AppSettings(path, std::move(values));
}

std::string AppSettings::defaultPath() {
    // Only an absolute value counts: a relative one such as "my.json" is ignored and the
    // application-support path is used instead.
    if (auto path = Environment::nonEmptyValue("BRELL_SETTINGS"); path && path->front() == '/') {
        return *path;
    }
    return Environment::join(Environment::join(Environment::applicationSupportFolder(), "BRELL"), "settings.json");
}

std::optional<Json> AppSettings::value(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<std::string> AppSettings::string(const std::string& key) const {
    auto found = value(key);
    return found ? JsonText::string(*found) : std::nullopt;
}

void AppSettings::set(const std::string& key, const Json& value) {
    // The test is a substring match on the lower-cased name, so "aiApiKey" becomes "aiapikey",
    // contains "key", and is refused, as is any name that merely contains one of these words.
    const std::string lower = Text::asciiLower(key);
    for (const char* word : {"key", "token", "secret", "password"}) {
        if (lower.find(word) != std::string::npos) {
            throw std::invalid_argument("settings.json never holds secrets; refused the setting " + key);
        }
    }
    if (value.is_null()) {
        values_.erase(key);
    } else {
        values_[key] = value;
    }
}

AppSettings AppSettings::update(const std::string& path, const std::function<void(AppSettings&)>& change) {
    FileLock lock(path);
    // Loading only after the lock is taken means change sees every write another process finished
    // first; if change throws, write is skipped and the file stays as it was.
    AppSettings settings = load(path);
    change(settings);
    settings.write();
    return settings;
}

void AppSettings::save() const {
    FileLock lock(path_);
    write();
}

void AppSettings::write() const {
    // Only writers holding the lock make temporary files here: any found was left by one
    // that was killed.
    FileSystem::removeTemporaries(path_);
    // Two-space indentation; invalid UTF-8 inside strings is replaced instead of making dump
    // throw, and a newline ends the file.
    FileSystem::writeAtomically(path_, values_.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

} // namespace brell
