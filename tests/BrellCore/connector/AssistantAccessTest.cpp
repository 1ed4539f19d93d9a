/*
 * Tests the assistant sharing settings: a master enabled switch, a list of shared lanes, and four
 * share switches, kept as JSON beside the board. decode is strict about enabled and lanes and
 * fills in defaults for the switches. load falls back to defaultValue on any failure, while
 * tryLoad reports the failure as nullopt. save writes one compact object owner-only and throws
 * FileError when it cannot. update reads, changes and saves under a file lock, and allows decides
 * for each card.
 */
#include "BrellCore/connector/AssistantAccess.h"

#include <gtest/gtest.h>
#include <thread>

#include "BrellCore/board/BoardSamples.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"
#include "util/Error.h"
#include "util/Json.h"

namespace brell {
namespace {

// Every lane; the default lists all of them.
const std::vector<Lane> allThree{Lane::links, Lane::notes, Lane::evidence};

TEST(AssistantAccessTest, TheDefaultSharesNothing) {
    // The arguments after the lanes are shareMemory, shareVisuals, shareBrells and shareScreen.
    // The default lists every lane and leaves shareBrells on, but it shares nothing because
    // enabled is false.
    AssistantAccess expected(false, allThree, false, false, true, false);
    EXPECT_EQ(AssistantAccess::defaultValue(), expected);

    test::TempFolder tmp;
    EXPECT_EQ(AssistantAccess::load(tmp.file("missing/assistant-access.json")), expected);
    // A missing file loads as the default, while tryLoad keeps the difference by returning
    // nullopt.
    EXPECT_EQ(AssistantAccess::tryLoad(tmp.file("missing/assistant-access.json")), std::nullopt);

    // A file that can't be read at all (a folder in its place) reads as the default too.
    FileSystem::makeFolders(tmp.file("folder/assistant-access.json"));
    EXPECT_EQ(AssistantAccess::load(tmp.file("folder/assistant-access.json")), expected);
}

// enabled and lanes must be present, non-null and of the right type. Each lane must be a known
// name spelled in exactly this case, and one bad lane rejects the whole file. A switch may be
// absent or null and then takes its default, but a switch of the wrong type rejects the file.
// Unknown keys are ignored.
TEST(AssistantAccessTest, DecodesRequiredKeysStrictlyAndDefaultsTheRest) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<AssistantAccess> expected;
    } cases[] = {
        {"only the required keys", R"({"enabled":true,"lanes":["evidence"]})",
         AssistantAccess(true, {Lane::evidence}, false, false, true, false)},
        {"every key, order not significant",
         R"({"shareScreen":true,"lanes":["notes","links"],"shareBrells":false,"enabled":false,
             "shareVisuals":true,"shareMemory":true})",
         AssistantAccess(false, {Lane::notes, Lane::links}, true, true, false, true)},
        {"no lanes", R"({"enabled":true,"lanes":[]})", AssistantAccess(true, {}, false, false, true, false)},
        {"null switches take their default", R"({"enabled":true,"lanes":[],"shareBrells":null,"shareMemory":null})",
         AssistantAccess(true, {}, false, false, true, false)},
        {"other keys are ignored", R"({"enabled":true,"lanes":["links"],"theme":"dark"})",
         AssistantAccess(true, {Lane::links}, false, false, true, false)},
        {"an unknown lane", R"({"enabled":true,"lanes":["evidence","photos"]})", std::nullopt},
        {"a lane in another case", R"({"enabled":true,"lanes":["Evidence"]})", std::nullopt},
        {"a lane that is not a string", R"({"enabled":true,"lanes":[2]})", std::nullopt},
        {"no enabled", R"({"lanes":["evidence"]})", std::nullopt},
        {"null enabled", R"({"enabled":null,"lanes":["evidence"]})", std::nullopt},
        {"no lanes key", R"({"enabled":true})", std::nullopt},
        {"lanes not an array", R"({"enabled":true,"lanes":"evidence"})", std::nullopt},
        {"enabled as a number", R"({"enabled":1,"lanes":[]})", std::nullopt},
        {"a switch as a string", R"({"enabled":true,"lanes":[],"shareMemory":"yes"})", std::nullopt},
        {"a switch as a number", R"({"enabled":true,"lanes":[],"shareScreen":0})", std::nullopt},
        {"an array", R"([true])", std::nullopt},
        {"not JSON", R"({"enabled":true,"lanes":[)", std::nullopt},
        {"empty", "", std::nullopt},
        {"ill-formed UTF-8", "{\"enabled\":true,\"lanes\":[],\"x\":\"\xC3\"}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssistantAccess::decode(c.text), c.expected);
    }
}

TEST(AssistantAccessTest, AnUnreadableFileMeansSharingIsOff) {
    test::TempFolder tmp;
    std::string path = tmp.file("assistant-access.json");
    // The unknown lane "secrets" makes decode fail. load then gives the full default, so
    // shareMemory is off even though the file asks for it; no part of a bad file is used.
    FileSystem::writeAtomically(path, R"({"enabled":true,"lanes":["evidence","secrets"],"shareMemory":true})");
    EXPECT_EQ(AssistantAccess::load(path), AssistantAccess::defaultValue());
    EXPECT_EQ(AssistantAccess::tryLoad(path), std::nullopt);
}

TEST(AssistantAccessTest, SavesOneCompactObjectOwnerOnlyAndReadsItBack) {
    test::TempFolder tmp;
    std::string path = tmp.file("Support/BRELL/assistant-access.json");
    AssistantAccess access(true, {Lane::evidence, Lane::notes}, true, false, false, true);
    // save creates both missing folders with mode 0700 and the file with mode 0600.
    access.save(path);

    // Keys come out in a fixed order whatever their order on input, and lanes keep the order they
    // were given in.
    EXPECT_EQ(FileSystem::read(path),
              R"({"enabled":true,"lanes":["evidence","notes"],"shareMemory":true,"shareVisuals":false,)"
              R"("shareBrells":false,"shareScreen":true})");
    EXPECT_EQ(FileSystem::permissions(path), 0600u);
    EXPECT_EQ(FileSystem::permissions(tmp.file("Support/BRELL")), 0700u);
    EXPECT_EQ(FileSystem::permissions(tmp.file("Support")), 0700u);
    EXPECT_EQ(AssistantAccess::load(path), access);

    // Saving again replaces the file whole.
    AssistantAccess::defaultValue().save(path);
    // The second save replaces the file, so the earlier sharing choices do not survive.
    EXPECT_EQ(AssistantAccess::tryLoad(path), AssistantAccess::defaultValue());
}

TEST(AssistantAccessTest, SavingWhereNoFolderCanBeMadeThrows) {
    test::TempFolder tmp;
    FileSystem::writeAtomically(tmp.file("plain-file"), "x");
    // The parent path is a plain file, so save throws FileError and leaves that file untouched.
    EXPECT_THROW(AssistantAccess::defaultValue().save(tmp.file("plain-file/assistant-access.json")), FileError);
    EXPECT_EQ(FileSystem::read(tmp.file("plain-file")), "x");
}

// Threads changing one switch each, many times over, under the file's lock (the same
// lock keeps processes apart): every switch ends as its own writer last left it.
TEST(AssistantAccessTest, UpdatesOfDifferentSwitchesAtOnceAllStay) {
    test::TempFolder tmp;
    const std::string path = tmp.file("BRELL/assistant-access.json");
    // Pointers to bool members let each thread change only its own switch through the same code.
    std::vector<bool AssistantAccess::*> fields = {&AssistantAccess::enabled, &AssistantAccess::shareMemory,
                                                   &AssistantAccess::shareVisuals, &AssistantAccess::shareScreen};
    constexpr int rounds = 40; // even: each switch ends off
    std::vector<std::thread> writers;
    std::vector<bool> sawSaved(fields.size(), true);
    for (std::size_t f = 0; f < fields.size(); ++f) {
        // Each round sets the switch on in odd rounds and off in even ones, so after 40 rounds
        // every switch is off. From round 2 on, the callback must be handed a saved file, since
        // this thread's own earlier update wrote one.
        writers.emplace_back([&, f] {
            for (int r = 1; r <= rounds; ++r) {
                AssistantAccess::update(path, [&](AssistantAccess& access, bool saved) {
                    access.*fields[f] = r % 2 == 1;
                    if (r > 1 && !saved) {
                        sawSaved[f] = false;
                    }
                });
            }
        });
    }
    // A fifth thread keeps rewriting lanes. If update lost any write, a switch or the lanes would
    // end up wrong.
    writers.emplace_back([&] {
        for (int r = 0; r < rounds; ++r) {
            AssistantAccess::update(path, [](AssistantAccess& access, bool) { access.lanes = {Lane::notes}; });
        }
    });
    for (auto& writer : writers) {
        writer.join();
    }
    // shareBrells is never touched and keeps its default true, and the lanes end as {notes}.
    EXPECT_EQ(AssistantAccess::tryLoad(path), AssistantAccess(false, {Lane::notes}, false, false, true, false));
    EXPECT_EQ(sawSaved, std::vector<bool>(fields.size(), true)) << "every change after the first read a saved file";
    EXPECT_EQ(FileSystem::permissions(path), 0600u);
}

TEST(AssistantAccessTest, TheFileSitsBesideTheBoard) {
    // fileURL keeps the board file's folder and swaps in the settings file's name; a bare file
    // name gives "./".
    EXPECT_EQ(AssistantAccess::fileURL("/Users/me/Library/BRELL/board.json"),
              "/Users/me/Library/BRELL/assistant-access.json");
    EXPECT_EQ(AssistantAccess::fileURL("/tmp/custom-board.json"), "/tmp/assistant-access.json");
    EXPECT_EQ(AssistantAccess::fileURL("board.json"), "./assistant-access.json");
}

// A card is allowed only when sharing is enabled, its lane is listed and hiddenFromAssistants is
// not true.
TEST(AssistantAccessTest, AllowsOnlyVisibleCardsInSharedLanesWhileEnabled) {
    const Card notes = test::cardOf(test::quoteCapture("A note"), Lane::notes);
    const Card links = test::cardOf(test::linkCapture("https://example.org/"), Lane::links);
    auto hidden = [](Card card, std::optional<bool> value) {
        card.hiddenFromAssistants = value;
        return card;
    };
    const std::vector<Lane> evidenceAndNotes{Lane::evidence, Lane::notes};
    struct Case {
        const char* name;
        bool enabled;
        std::vector<Lane> lanes;
        Card card;
        bool allowed;
    } cases[] = {
        {"shared lane, hidden absent", true, evidenceAndNotes, notes, true},
        {"shared lane, hidden false", true, evidenceAndNotes, hidden(notes, false), true},
        {"shared lane, hidden true", true, evidenceAndNotes, hidden(notes, true), false},
        {"sharing disabled", false, evidenceAndNotes, notes, false},
        {"lane not shared", true, evidenceAndNotes, links, false},
        {"no lanes at all", true, {}, notes, false},
        {"every lane", true, allThree, links, true},
        {"every lane but disabled", false, allThree, links, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The share switches are held at their default values in every case, so only enabled, the
        // lanes and the card change.
        AssistantAccess access(c.enabled, c.lanes, false, false, true, false);
        EXPECT_EQ(access.allows(c.card), c.allowed);
    }
}

} // namespace
} // namespace brell
