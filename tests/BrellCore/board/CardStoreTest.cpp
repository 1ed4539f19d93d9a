/*
 * Drives a CardStore over a board file in a temporary folder, with a clock the fixture sets, and
 * checks that each change rewrites the whole file privately and that the in-memory list always
 * equals what the file reads back. A file that failed to read, or that the store never loaded, is
 * never replaced until it is set aside under a dated name. Each change is applied to the board as
 * the file holds it at that moment and waits on the board's lock, so a second store, a lock holder
 * or a separate writer process can change the file between calls without losing work. A writer
 * killed mid-write must never leave a board that fails to read. Lane filtering and ordering,
 * observers, moves and id-prefix lookup are covered as well.
 */
#include "BrellCore/board/CardStore.h"

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BrellCore/board/BoardFile.h"
#include "BrellCore/board/BoardJson.h"
#include "BrellCore/board/BoardSamples.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace brell {

// The clock lambda captures this and reads now, so a test moves the store's clock by assigning to
// now. The board sits two folders deep under the temporary folder, so the tests can check the
// folders the store creates.
class CardStoreTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    std::string path = folder.file("Library/BRELL/board.json");
    Date now = test::march1;
    CardStore store{path, [this] { return now; }};

    // "<absent>" stands in for a missing file, so comparing texts also catches a file appearing or
    // disappearing.
    std::string fileText() const { return FileSystem::read(path).value_or("<absent>"); }

    // Writes board text directly, bypassing the store, to seed the file or to corrupt it.
    void writeFile(const std::string& text) {
        FileSystem::makeFolders(FileSystem::parentFolder(path));
        FileSystem::writeAtomically(path, text);
    }

    // The card's id is test::sampleID(id), which lets tests look it up with sampleID(n).
    static Card quote(int id, Lane lane, Date capturedAt, const std::string& text = "words") {
        return test::cardOf(test::quoteCapture(text, capturedAt), lane, id);
    }
};

// Loading a missing file creates neither the file nor its folder.
TEST_F(CardStoreTest, AnAbsentFileIsAnEmptyBoardAndIsNotCreated) {
    store.load();
    EXPECT_TRUE(store.cards().empty());
    EXPECT_TRUE(CardStore::readCards(path).empty());
    EXPECT_FALSE(FileSystem::exists(path));
    EXPECT_FALSE(FileSystem::exists(FileSystem::parentFolder(path)));
}

TEST_F(CardStoreTest, EveryChangeRewritesTheWholeFilePrivately) {
    store.load();
    store.upsert(quote(1, Lane::evidence, now));
    // After the first write the file is 0600, and both the board's folder and Library, which the
    // store created, are 0700.
    EXPECT_EQ(FileSystem::permissions(path), 0600u);
    EXPECT_EQ(FileSystem::permissions(FileSystem::parentFolder(path)), 0700u);
    EXPECT_EQ(FileSystem::permissions(folder.file("Library")), 0700u);
    // The file text is exactly the version-1 serialisation of the list.
    EXPECT_EQ(fileText(), (BoardFile{1, store.cards()}.text()));

    store.upsert(quote(2, Lane::notes, now));
    EXPECT_EQ(CardStore::readCards(path), store.cards());
    store.clear();
    EXPECT_TRUE(store.cards().empty());
    // Clearing writes an empty board rather than removing the file. The text shows two-space
    // indentation, keys in sorted order ("cards" before "version") and a final newline.
    EXPECT_EQ(fileText(), "{\n  \"cards\": [],\n  \"version\": 1\n}\n");
}

TEST_F(CardStoreTest, TheListAlwaysEqualsWhatTheFileHolds) {
    store.load();
    // Sub-millisecond times and ill-formed text are kept the way the file keeps them.
    Card card = quote(1, Lane::evidence, now + 0.0004, "bad \xff");
    card.updatedAt = now + 0.0006;
    store.upsert(card);
    EXPECT_EQ(store.cards(), CardStore::readCards(path));
    // 0.4 ms past now reads back as now and 0.6 ms reads back as now + 0.001, so the file keeps
    // milliseconds, rounded to the nearest one, and the list holds the rounded values rather than
    // the ones passed in.
    EXPECT_EQ(store.cards().at(0).capture.capturedAt, now);
    EXPECT_EQ(store.cards().at(0).updatedAt, now + 0.001);
}

// The seeded file holds two cards with id 1. upsert replaces only the first of them, while
// deleteCard removes both and returns the first one it removed.
TEST_F(CardStoreTest, UpsertOverwritesTheFirstCardWithTheIdAndDeleteRemovesAll) {
    Card first = quote(1, Lane::evidence, now, "first");
    Card other = quote(2, Lane::evidence, now, "other");
    Card twin = quote(1, Lane::notes, now, "twin");
    writeFile(BoardFile{1, {first, other, twin}}.text());
    store.load();

    Card changed = first;
    changed.capture.text = "changed";
    store.upsert(changed);
    EXPECT_EQ(store.cards(), (std::vector<Card>{changed, other, twin}));

    Card added = quote(3, Lane::notes, now);
    store.upsert(added);
    // An id that is not on the board is appended at the end.
    EXPECT_EQ(store.cards().back(), added);

    EXPECT_EQ(store.deleteCard(test::sampleID(1)), changed);
    EXPECT_EQ(store.cards(), (std::vector<Card>{other, added}));
    EXPECT_EQ(CardStore::readCards(path), store.cards());
}

TEST_F(CardStoreTest, DeletingAnUnknownIdWritesNothing) {
    store.load();
    // An unknown id gives an empty result and writes nothing, not even a new file.
    EXPECT_FALSE(store.deleteCard(test::sampleID(9)));
    EXPECT_FALSE(FileSystem::exists(path));
}

// The cases run in order against one store, and the clock moves 10 on each, so the last case
// relies on the third having already moved the card to notes.
TEST_F(CardStoreTest, MoveFollowsTheLaneRules) {
    Card quoteCard = quote(1, Lane::evidence, now);
    writeFile(BoardFile{1, {quoteCard}}.text());
    store.load();
    std::string before = fileText();

    struct Case {
        const char* name;
        UUID id;
        Lane lane;
        bool changes;
    } cases[] = {
        {"a quote may not go to links", test::sampleID(1), Lane::links, false},
        {"an unknown id", test::sampleID(9), Lane::notes, false},
        {"a quote may go to notes", test::sampleID(1), Lane::notes, true},
        {"a move to the same lane still dates the card", test::sampleID(1), Lane::notes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        now += 10;
        std::string fileBefore = fileText();
        EXPECT_NO_THROW(store.move(c.id, c.lane));
        if (!c.changes) {
            // A refused move or an unknown id throws nothing and leaves the file byte for byte
            // unchanged.
            EXPECT_EQ(fileText(), fileBefore);
            continue;
        }
        ASSERT_TRUE(store.card(c.id));
        EXPECT_EQ(store.card(c.id)->lane, c.lane);
        // updatedAt takes the advanced clock even when the lane does not change, so the last case
        // still rewrites the file.
        EXPECT_EQ(store.card(c.id)->updatedAt, now);
        EXPECT_EQ(CardStore::readCards(path), store.cards());
    }
    EXPECT_NE(fileText(), before);
}

TEST_F(CardStoreTest, LaneListsAreFilteredAndNewestCaptureFirst) {
    Card old = quote(1, Lane::evidence, now - 100, "old evidence");
    Card tieA = quote(2, Lane::evidence, now, "tie a");
    Card noted = quote(3, Lane::notes, now + 50, "a note");
    Card tieB = quote(4, Lane::evidence, now, "tie b");
    Card newest = quote(5, Lane::evidence, now + 10, "newest evidence");
    writeFile(BoardFile{1, {old, tieA, noted, tieB, newest}}.text());
    store.load();
    // Cards are filtered by lane and sorted newest capture first. tieA and tieB share a capture
    // time and keep their file order.
    EXPECT_EQ(store.cards(Lane::evidence, ""), (std::vector<Card>{newest, tieA, tieB, old}));
    // " EVIDENCE " matches "old evidence" and "newest evidence" but neither tie, so the query is
    // matched ignoring case and the spaces around it.
    EXPECT_EQ(store.cards(Lane::evidence, " EVIDENCE "), (std::vector<Card>{newest, old}));
    EXPECT_EQ(store.cards(Lane::notes, ""), (std::vector<Card>{noted}));
    EXPECT_TRUE(store.cards(Lane::links, "").empty());
}

// Observers receive the whole list, and only when it differs from the last one.
TEST_F(CardStoreTest, ObserversHearOfChangesOnly) {
    writeFile(BoardFile{1, {quote(1, Lane::evidence, now)}}.text());
    std::vector<std::size_t> heard;
    auto id = store.addObserver([&heard](const std::vector<Card>& cards) { heard.push_back(cards.size()); });

    store.load();
    store.load();                                // the same list again
    store.upsert(quote(1, Lane::evidence, now)); // equal card, equal list
    store.upsert(quote(2, Lane::notes, now));
    store.move(test::sampleID(1), Lane::links); // refused
    // The first load takes the list from 0 cards to 1 and the second upsert takes it to 2. The
    // repeated load, the equal upsert and the refused move cause no call.
    EXPECT_EQ(heard, (std::vector<std::size_t>{1, 2}));

    store.removeObserver(id);
    store.clear();
    // After removeObserver, clear() no longer reaches the callback.
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(CardStoreTest, AFailedWriteKeepsTheListAndTheFile) {
    store.load();
    store.upsert(quote(1, Lane::evidence, now));
    std::vector<Card> before = store.cards();
    std::string fileBefore = fileText();

    // The folder the board lives in turns into a file: creating it fails.
    CardStore elsewhere(folder.file("plain-file/board.json"));
    elsewhere.load();
    // The board's folder is replaced by a plain file after load, so making the folder fails when
    // the change is written.
    FileSystem::writeAtomically(folder.file("plain-file"), "not a folder");
    EXPECT_THROW(elsewhere.upsert(quote(1, Lane::evidence, now)), FileError);
    EXPECT_TRUE(elsewhere.cards().empty());

    // A write that runs out of room (the file size limit stands in for a full disk)
    // leaves the old board and the old list. Done in a child so the limit ends with it.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over RLIMIT_FSIZE raises SIGXFSZ, which would kill the child. With the signal
        // ignored, the write fails with an error instead, which the store must turn into a
        // FileError.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{static_cast<rlim_t>(fileBefore.size()), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Exit status 0 means a FileError with the list unchanged, 1 means the write went through,
        // and 2 means the list changed. _exit skips the atexit handlers and static destructors the
        // child shares with the test program.
        int status = 0;
        try {
            store.upsert(quote(2, Lane::evidence, now, std::string(4096, 'x')));
            status = 1;
        } catch (const FileError&) {
            status = store.cards() == before ? 0 : 2;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 2: the list changed";
    // The parent reads the file after the child is gone: the failed write left the old text.
    EXPECT_EQ(fileText(), fileBefore);
}

// A board is checked to read back before it replaces the file, so a card dated beyond
// what the file can hold leaves the old board and the old list.
TEST_F(CardStoreTest, ASaveThatWouldNotReadBackLeavesTheBoardAsItWas) {
    store.load();
    store.upsert(quote(1, Lane::evidence, now));
    std::vector<Card> before = store.cards();
    std::string fileBefore = fileText();

    const Date year10000 = 253402300800.0; // 10000-01-01T00:00:00Z
    // 253402300799.9996 is 0.4 ms before year10000, so it rounds up to year10000 at millisecond
    // precision and fails the same way.
    for (Date date : {year10000, 253402300799.9996, -62167219200.5}) {
        SCOPED_TRACE(date);
        try {
            store.upsert(quote(2, Lane::evidence, date));
            ADD_FAILURE() << "saved";
        } catch (const BoardJson::DecodeError& e) {
            // The refusal comes from the read-back check as a DecodeError, not from the write.
            EXPECT_TRUE(std::string(e.what()).starts_with("Unreadable date: ")) << e.what();
        }
        EXPECT_EQ(store.cards(), before);
        EXPECT_EQ(fileText(), fileBefore);
        EXPECT_EQ(CardStore::readCards(path), before);
    }
}

TEST_F(CardStoreTest, AnUnreadableFileIsNeverOverwrittenAndCanBeSetAside) {
    std::string good = BoardFile{1, {quote(1, Lane::evidence, now), quote(2, Lane::notes, now)}}.text();
    std::string badDate = good;
    // 24 is the length of the ISO timestamp. The space-separated form without a fraction or "Z"
    // takes its place and gives a date the decoder refuses.
    badDate.replace(badDate.find("2025-03-01T09:05:07.000Z"), 24, "2025-03-01 09:05:07");
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"truncated in the middle", good.substr(0, good.size() / 2)},
        {"not JSON", std::string("\x00\x01garbage", 9)},
        {"an unknown lane", R"({"version":1,"cards":[{"lane":"archive"}]})"},
        {"a bad date", badDate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from a good file that the store has loaded, so a failed load can be
        // seen keeping the previous list.
        writeFile(good);
        store.load();
        std::vector<Card> loaded = store.cards();
        writeFile(c.text);

        EXPECT_THROW(store.load(), BoardJson::DecodeError);
        EXPECT_EQ(store.cards(), loaded);
        EXPECT_THROW(CardStore::readCards(path), BoardJson::DecodeError);
        // No change may replace the board that could not be read.
        EXPECT_THROW(store.upsert(quote(3, Lane::evidence, now)), CardStore::NotReadError);
        EXPECT_THROW(store.clear(), CardStore::NotReadError);
        EXPECT_EQ(fileText(), c.text);

        // Setting the file aside moves it whole to a new path, returns that path and empties the
        // list, after which changes may write a fresh board.
        std::string aside = store.quarantineUnreadableFile();
        EXPECT_EQ(FileSystem::read(aside), c.text) << "the old board is kept whole";
        EXPECT_FALSE(FileSystem::exists(path));
        EXPECT_TRUE(store.cards().empty());

        store.upsert(quote(4, Lane::evidence, now));
        EXPECT_EQ(CardStore::readCards(path), store.cards());
        // The set-aside file is removed so the next round starts with only the board in the
        // folder.
        FileSystem::remove(aside);
    }
}

TEST_F(CardStoreTest, SetAsideFilesAreDatedAndNeverReplaceEachOther) {
    now = test::march1; // 09:05:07 UTC on 1 March 2025
    std::string folderPath = FileSystem::parentFolder(path);
    writeFile("first unreadable board");
    // The set-aside name is "board.unreadable-", then the clock's time with colons written as
    // hyphens and a "Z", then ".json".
    EXPECT_EQ(store.quarantineUnreadableFile(), folderPath + "/board.unreadable-2025-03-01T09-05-07Z.json");
    writeFile("second unreadable board");
    // At the same time a second set-aside file takes "-2" before ".json" instead of replacing the
    // first.
    EXPECT_EQ(store.quarantineUnreadableFile(), folderPath + "/board.unreadable-2025-03-01T09-05-07Z-2.json");
    EXPECT_EQ(FileSystem::read(folderPath + "/board.unreadable-2025-03-01T09-05-07Z.json"), "first unreadable board");
    EXPECT_EQ(FileSystem::read(folderPath + "/board.unreadable-2025-03-01T09-05-07Z-2.json"),
              "second unreadable board");
}

TEST_F(CardStoreTest, SettingAsideAMissingFileFailsAndChangesNothing) {
    writeFile(BoardFile{1, {quote(1, Lane::evidence, now)}}.text());
    store.load();
    FileSystem::remove(path);
    // A missing board cannot be set aside: FileError is thrown and the loaded list stays.
    EXPECT_THROW(store.quarantineUnreadableFile(), FileError);
    EXPECT_EQ(store.cards().size(), 1u);
}

TEST_F(CardStoreTest, AStoreThatHasNotReadAnExistingFileDoesNotReplaceIt) {
    std::string board = BoardFile{1, {quote(1, Lane::evidence, now)}}.text();
    writeFile(board);
    // A store that never loaded may not replace an existing file. After load(), the same upsert is
    // applied to the board that was read.
    EXPECT_THROW(store.upsert(quote(2, Lane::evidence, now)), CardStore::NotReadError);
    EXPECT_EQ(fileText(), board);
    store.load();
    store.upsert(quote(2, Lane::evidence, now));
    EXPECT_EQ(CardStore::readCards(path).size(), 2u);
}

// Another process (a second store here) changes the board between this store's load
// and its changes: each change applies to the board as the file holds it then, so
// nothing the other wrote is lost, and a card it removed is not brought back.
TEST_F(CardStoreTest, AChangeAppliesToTheBoardAsTheFileHoldsItNow) {
    store.load();
    CardStore other(path, [this] { return now; });
    other.load();
    other.upsert(quote(1, Lane::evidence, now));
    other.upsert(quote(2, Lane::evidence, now));

    // update edits card 1 as the file holds it now and returns the edited card. The other store's
    // card 2, which this store never loaded, stays.
    auto noted = store.update(test::sampleID(1), [](Card& card) {
        card.note = Note{Note::Mode::manual, "mine", std::nullopt, std::nullopt, test::march1};
    });
    ASSERT_TRUE(noted);
    EXPECT_EQ(noted->note->explanation, "mine");
    EXPECT_EQ(CardStore::readCards(path).size(), 2u) << "the other store's second card stays";

    other.move(test::sampleID(2), Lane::notes);
    store.upsert(quote(3, Lane::evidence, now));
    other.deleteCard(test::sampleID(1));
    store.move(test::sampleID(3), Lane::notes);
    // The two stores take turns. Each change reads the file first, so the other's move of card 2
    // and its deletion of card 1 both stay, next to this store's card 3.
    std::vector<Card> read = CardStore::readCards(path);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].id, test::sampleID(2));
    EXPECT_EQ(read[0].lane, Lane::notes) << "the other store's move stays";
    EXPECT_EQ(read[1].id, test::sampleID(3));
    EXPECT_EQ(read[1].lane, Lane::notes);
    // After its own change, the store's list equals the file, including what the other store did.
    EXPECT_EQ(store.cards(), read);

    // A card the other store removed is neither changed nor brought back.
    std::string before = fileText();
    // An id the file no longer holds gives nullopt from update and deleteCard, and neither writes.
    EXPECT_EQ(store.update(test::sampleID(1), [](Card& card) { card.hiddenFromAssistants = true; }), std::nullopt);
    EXPECT_EQ(store.deleteCard(test::sampleID(1)), std::nullopt);
    EXPECT_EQ(fileText(), before);

    // An edit that throws leaves the file as it was.
    EXPECT_THROW(store.change([](std::vector<Card>& list) -> bool {
        list.clear();
        throw std::runtime_error("changed my mind");
    }),
                 std::runtime_error);
    EXPECT_EQ(fileText(), before);
}

// While another writer holds the board's lock, a change waits for it; then it is made
// to what that writer left.
TEST_F(CardStoreTest, AChangeWaitsWhileAnotherWriterHoldsTheLock) {
    store.load();
    // The optional lets the test release the lock mid-test with reset().
    std::optional<FileLock> held(std::in_place, path);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        store.upsert(quote(1, Lane::evidence, now));
        done = true;
    });
    // Waits up to 50 × 2 ms = 100 ms. The upsert must still be blocked on the lock, with nothing
    // written.
    for (int i = 0; i < 50 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(done);
    EXPECT_FALSE(FileSystem::exists(path));
    // While the lock is held, the test writes a board as another writer would. Once the lock is
    // released, the upsert reads that board and appends card 1 after card 2.
    writeFile(BoardFile{1, {quote(2, Lane::notes, now)}}.text()); // what the holder wrote
    held.reset();
    writer.join();
    std::vector<Card> read = CardStore::readCards(path);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].id, test::sampleID(2));
    EXPECT_EQ(read[1].id, test::sampleID(1));
}

namespace {

// The names in a folder.
std::set<std::string> folderEntries(const std::string& path) {
    std::set<std::string> names;
    // The result includes "." and "..". A folder that cannot be opened gives an empty set.
    if (DIR* dir = ::opendir(path.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            names.insert(entry->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

// What a write to `path` changes: its identity, size and time.
std::tuple<ino_t, off_t, long long> fileStamp(const std::string& path) {
    struct stat st {};
    // A missing file gives {0, -1, 0}, a size no real file has, so a file appearing or
    // disappearing counts as a change.
    if (::stat(path.c_str(), &st) != 0) {
        return {0, -1, 0};
    }
    // The modification time is folded into nanoseconds so that two writes within the same second
    // still differ.
    return {st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// The writer of the crash test runs as its own process: this test program started
// again with BRELL_TEST_BOARD_WRITER naming the board. It loads the board, says so on
// the descriptor in BRELL_TEST_BOARD_WRITER_READY and rewrites the board until it is
// killed, before any test runs. (A fresh process rather than a fork, so that it draws
// its own temporary-file names.)
const bool boardWriterProcess = [] {
    const char* board = std::getenv("BRELL_TEST_BOARD_WRITER");
    const char* ready = std::getenv("BRELL_TEST_BOARD_WRITER_READY");
    // Without both variables, this is the ordinary test program.
    if (board == nullptr || ready == nullptr) {
        return false;
    }
    try {
        CardStore writer(board);
        writer.load();
        char byte = 'r';
        (void)::write(std::atoi(ready), &byte, 1);
        for (std::size_t i = 0;; ++i) {
            // Cycles through the loaded cards, and text lengths from 300 to 499 change the file
            // size from one write to the next. The loop has no exit of its own: an exception is
            // reported and ends the process with 3, which the test then sees as a writer that
            // stopped by itself.
            Card card = writer.cards()[i % writer.cards().size()];
            card.capture.text = std::string(300 + i % 200, 'z');
            writer.upsert(card);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "board writer: %s\n", e.what());
    }
    ::_exit(3);
}();

} // namespace

TEST_F(CardStoreTest, KillingTheWriterMidWriteNeverLeavesAnUnreadableBoard) {
    // A large board, rewritten over and over by another process that is killed: in even
    // rounds at a random moment, in odd rounds as soon as a write shows in the folder (a
    // new file, or the board changing), so that kills land inside writes.
    ASSERT_FALSE(boardWriterProcess);
    std::vector<Card> cards;
    // 1000 cards of 400 letters each, with capture times a second apart and random ids, so that no
    // id matches sampleID(1).
    for (int i = 0; i < 1000; ++i) {
        cards.push_back(test::cardOf(test::quoteCapture(std::string(400, static_cast<char>('a' + i % 26)), now + i),
                                     Lane::evidence));
        cards.back().id = UUID::random();
    }
    writeFile(BoardFile{1, cards}.text());
    std::string folderPath = FileSystem::parentFolder(path);
    // A fixed seed gives the same kill delays on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        std::string readyFd = std::to_string(ready[1]);
        // The child runs this same test binary with the two variables set, so its static
        // initializer becomes the writer.
        std::string program = test::binary("core_tests");
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::setenv("BRELL_TEST_BOARD_WRITER", path.c_str(), 1);
            ::setenv("BRELL_TEST_BOARD_WRITER_READY", readyFd.c_str(), 1);
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(4);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the writer could not load the board";
        ::close(ready[0]);
        if (round % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 600)(random)));
        } else {
            auto entries = folderEntries(folderPath);
            auto stamp = fileStamp(path);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Busy-waits until a folder entry appears or goes, or the board's inode, size or time
            // changes, or 30 seconds pass.
            while (folderEntries(folderPath) == entries && fileStamp(path) == stamp &&
                   std::chrono::steady_clock::now() < deadline) {
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
        std::vector<Card> read;
        // The writer only replaces existing ids, so every kill must leave a board that reads and
        // still holds all 1000 cards.
        ASSERT_NO_THROW(read = CardStore::readCards(path));
        EXPECT_EQ(read.size(), cards.size());
    }
    // The next write removes the temporary files the killed writers left, and only them.
    auto isTemporary = [](const std::string& name) {
        return name.starts_with(".board.json.") && name.ends_with(".tmp");
    };
    std::size_t left = 0;
    for (const std::string& name : folderEntries(folderPath)) {
        left += isTemporary(name) ? 1 : 0;
    }
    // The count is only recorded in the test report, not checked, because a kill may land outside
    // any write.
    RecordProperty("temporaryFilesLeftByKills", static_cast<int>(left));
    CardStore next(path);
    next.load();
    next.upsert(quote(1, Lane::evidence, now));
    for (const std::string& name : folderEntries(folderPath)) {
        EXPECT_FALSE(isTemporary(name)) << name;
    }
    // The next store's single write clears every leftover temporary file, and the board gains
    // exactly card 1.
    EXPECT_EQ(CardStore::readCards(path).size(), cards.size() + 1);
}

} // namespace brell

namespace brell {
namespace {

using test::cardOf;
using test::quoteCapture;
using test::sampleID;

TEST(CardStoreIDPrefixTest, AnyStartOfEightOrMoreInEitherCaseNamesTheIdsThatBeginWithIt) {
    const Capture quote = quoteCapture("q");
    // sampleID(n) is A0000000-0000-0000-0000-0000000000NN: every id shares its first 8.
    const std::vector<Card> cards = {cardOf(quote, Lane::evidence, 1), cardOf(quote, Lane::notes, 2),
                                     cardOf(quote, Lane::evidence, 1)};
    const std::string one = sampleID(1).text();
    std::string lowerTwo = sampleID(2).text();
    // Id 2 in lower case, to show that the prefix is matched in either case.
    for (char& c : lowerTwo) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    struct Case {
        const char* name;
        std::string prefix;
        std::vector<UUID> ids;
    } cases[] = {
        {"8 characters shared by two ids, each once", "a0000000", {sampleID(1), sampleID(2)}},
        {"a whole id", one, {sampleID(1)}},
        {"a whole id in lower case", lowerTwo, {sampleID(2)}},
        {"a longer start still shared", one.substr(0, 30), {sampleID(1), sampleID(2)}},
        {"7 characters", one.substr(0, 7), {}},
        {"no id starts so", "B0000000", {}},
        {"longer than any id", one + "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CardStore::idsWithPrefix(cards, c.prefix), c.ids);
    }
}

} // namespace
} // namespace brell
