/*
 * Keeps an in-memory copy of board.json and sends every edit through change(), which locks the
 * file, rereads it, lets the edit work on the fresh list and persists the result. publish() is the
 * one place cards_ is replaced and observers are told. fileIsOurs_ is state shared by load,
 * change, persist and quarantineUnreadableFile: it is cleared whenever the file could not be read
 * and set by a successful load, write or move aside. While it is clear and the file exists, change
 * refuses to run.
 */
#include "BrellCore/board/CardStore.h"

#include <algorithm>
#include <utility>

#include "BrellCore/board/BoardFile.h"
#include "platform/Environment.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/SystemClock.h"
#include "util/ISODate.h"
#include "util/SealedFile.h"
#include "util/Text.h"

namespace brell {

CardStore::CardStore(std::string fileURL, Clock now) : fileURL_(std::move(fileURL)), now_(std::move(now)) {}

Clock CardStore::systemNowClock() {
    return [] { return systemNow(); };
}

std::string CardStore::defaultURL() {
    if (auto board = Environment::nonEmptyValue("BRELL_BOARD")) {
        return Environment::expandTilde(*board);
    }
    return Environment::join(Environment::applicationSupportFolder(), "BRELL/board.json");
}

std::vector<Card> CardStore::readCards(const std::string& fileURL) {
    auto bytes = SealedFile::read(fileURL);
    if (!bytes) {
        return {};
    }
    return BoardFile::parse(*bytes).cards;
}

void CardStore::load() {
    // Cleared before reading so that a read that throws leaves changes refused until a later load
    // or quarantine succeeds.
    fileIsOurs_ = false;
    std::vector<Card> loaded = readCards(fileURL_);
    fileIsOurs_ = true;
    publish(std::move(loaded));
}

std::string CardStore::quarantineUnreadableFile() {
    FileLock lock(fileURL_);
    std::string stamp = ISODate::format(now_(), false);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    std::string base = Environment::join(FileSystem::parentFolder(fileURL_), "board.unreadable-" + stamp);
    // An earlier board set aside in the same second keeps its name.
    std::string target = base + ".json";
    for (int n = 2; FileSystem::exists(target); ++n) {
        target = base + "-" + std::to_string(n) + ".json";
    }
    FileSystem::move(fileURL_, target);
    // The file is gone, so nothing unread is left to protect; the empty list is published without
    // writing a file.
    fileIsOurs_ = true;
    publish({});
    return target;
}

std::vector<Card> CardStore::cards(Lane lane, std::string_view query) const {
    std::vector<Card> found;
    for (const Card& card : cards_) {
        if (card.lane == lane && card.matches(query)) {
            found.push_back(card);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Card& a, const Card& b) { return a.capture.capturedAt > b.capture.capturedAt; });
    return found;
}

std::optional<Card> CardStore::card(const UUID& id) const {
    auto it = std::find_if(cards_.begin(), cards_.end(), [&id](const Card& card) { return card.id == id; });
    if (it == cards_.end()) {
        return std::nullopt;
    }
    return *it;
}

std::vector<UUID> CardStore::idsWithPrefix(const std::vector<Card>& cards, std::string_view prefix) {
    std::vector<UUID> found;
    // Short prefixes are rejected before any scan: with 8 required, "0a1b2c3" finds nothing, while
    // "0A1B2C3D" finds every id starting "0a1b2c3d" in either case.
    if (prefix.size() < shortestIDPrefix) {
        return found;
    }
    const std::string wanted = Text::asciiLower(prefix);
    for (const Card& card : cards) {
        if (Text::asciiLower(card.id.text()).starts_with(wanted) &&
            std::find(found.begin(), found.end(), card.id) == found.end()) {
            found.push_back(card.id);
        }
    }
    return found;
}

void CardStore::change(const Edit& edit) {
    // An absent file cannot be lost, so only an existing file this store has not read blocks the
    // change.
    if (!fileIsOurs_ && FileSystem::exists(fileURL_)) {
        throw NotReadError("failed to change the board: " + fileURL_ +
                           " has not been read successfully, so it is kept as it is");
    }
    FileLock lock(fileURL_);
    // No other writer is inside: whatever temporary file lies beside the board was left
    // by one that was killed.
    FileSystem::removeTemporaries(fileURL_);
    std::vector<Card> list;
    try {
        list = readCards(fileURL_);
    } catch (const Error&) {
        // Another process left a board that cannot be read: it is not replaced.
        fileIsOurs_ = false;
        throw;
    }
    // Published before the edit runs, so the list shows the file's current state even when the
    // edit returns false or throws.
    publish(list);
    if (edit(list)) {
        persist(list);
    }
}

std::optional<Card> CardStore::update(const UUID& id, const std::function<void(Card&)>& edit) {
    bool found = false;
    change([&](std::vector<Card>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&id](const Card& c) { return c.id == id; });
        if (it == list.end()) {
            return false;
        }
        edit(*it);
        found = true;
        return true;
    });
    // Read back from cards_, which persist filled from the reparsed text, so the caller gets the
    // card as the file holds it.
    return found ? card(id) : std::nullopt;
}

void CardStore::upsert(const Card& card) {
    change([&card](std::vector<Card>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&card](const Card& c) { return c.id == card.id; });
        if (it != list.end()) {
            *it = card;
        } else {
            list.push_back(card);
        }
        // Always written, even when the stored card was already identical; publish then skips the
        // observers.
        return true;
    });
}

std::optional<Card> CardStore::deleteCard(const UUID& id) {
    std::optional<Card> first;
    change([&](std::vector<Card>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&id](const Card& c) { return c.id == id; });
        if (it == list.end()) {
            return false;
        }
        first = *it;
        // Every card with the id is removed, duplicates included, while only the first is
        // returned.
        std::erase_if(list, [&id](const Card& c) { return c.id == id; });
        return true;
    });
    return first;
}

void CardStore::move(const UUID& id, Lane lane) {
    change([&](std::vector<Card>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&id](const Card& c) { return c.id == id; });
        if (it == list.end() || !it->capture.accepts(lane)) {
            return false;
        }
        it->lane = lane;
        it->updatedAt = now_();
        return true;
    });
}

void CardStore::clear() {
    change([](std::vector<Card>& list) {
        list.clear();
        return true;
    });
}

CardStore::ObserverID CardStore::addObserver(Observer observer) {
    // Ids start at 1 and only grow, so a removed id is never reused and the map calls observers in
    // the order they were added.
    ObserverID id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void CardStore::removeObserver(ObserverID id) {
    observers_.erase(id);
}

void CardStore::persist(const std::vector<Card>& list) {
    FileSystem::makeFolders(FileSystem::parentFolder(fileURL_), 0700);
    std::string text = BoardFile{1, list}.text();
    // Read the new text back before it replaces the file: a board that could not be
    // read again must never take the place of one that can.
    std::vector<Card> written = BoardFile::parse(text).cards;
    // Reached only when the reparse succeeded; otherwise its DecodeError leaves the old file in
    // place.
    FileSystem::writeAtomically(fileURL_, SealedFile::forWriting(fileURL_, text));
    try {
        FileSystem::setPermissions(fileURL_, 0600);
    } catch (const FileError&) {
        // The temporary file was created 0600 already; nothing more to do.
    }
    fileIsOurs_ = true;
    // What the file holds: dates to the millisecond, text as written.
    publish(std::move(written));
}

void CardStore::publish(std::vector<Card> list) {
    // An unchanged list notifies no one, which keeps the reread in change() quiet.
    if (list == cards_) {
        return;
    }
    cards_ = std::move(list);
    // A copy, so that an observer may add or remove observers.
    auto observers = observers_;
    for (const auto& [id, observer] : observers) {
        observer(cards_);
    }
}

} // namespace brell
