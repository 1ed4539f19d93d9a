// What a researcher types, and the passage they expect first (or the word offered when
// nothing matches), over a small memory of lectures and articles in several scripts.
#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/recall/SearchHit.h"
#include "BrellMemory/recall/WordSuggestion.h"
#include "BrellMemory/store/ChunkRecord.h"
#include "BrellMemory/store/MemorySource.h"
#include "support/MemoryRows.h"
#include "support/TestSupport.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

class RecallTableTest : public ::testing::Test {
protected:
    MemoryStore store{":memory:"};
    test::MemoryRows rows{store};
    int64_t lecture = 0;
    int64_t tides = 0;

    void SetUp() override {
        lecture = store.ensureVideoSource("abcdefghijk", "Stats 220 Lecture 12");
        store.importTranscript(lecture, test::fixture("transcripts/rolling-auto.vtt"), "imported");
        tides = store.ensureVideoSource("tidetalk001", "Tide talk");
        store.importTranscript(tides, test::fixture("transcripts/talk.vtt"), "imported");
        rows.article("https://example.com/attention", "Attention explained", "Cost",
                     "Self-attention compares every token with every other one. That gives attention a quadratic cost "
                     "in the sequence length, which is why long documents are split.");
        rows.article(
            "https://example.com/shells", "Building shells", "Energy",
            "Building a shell costs more energy than carrying one. Hermit crabs have known this for a long time. "
            "An old shell's colour fades.");
        rows.article("https://example.fr/donnees", "Préparer les données", "Normalisation",
                     "La normalisation des données rend les colonnes comparables avant l'entraînement.");
        rows.article("https://example.gr/physics", "Κβαντική φυσική", "Κυματοσυνάρτηση",
                     "Η εξίσωση του Σρέντινγκερ περιγράφει την κυματοσυνάρτηση.");
        rows.article("https://example.com/heads", "Heads of attention", "Heads",
                     "Multi-head attention runs several attention heads side by side; a transformer stacks them.");
        rows.article("https://example.cn/dam", "长江水利", "三峡",
                     "长江三峡大坝是世界上最大的水电站，建成于二〇〇六年。");
        rows.article("https://example.jp/tower", "東京の名所", "塔", "東京タワーは赤と白に塗られている。");
        rows.article("https://example.th/lang", "ภาษา", "การเขียน", "ภาษาไทยเขียนติดกันโดยไม่เว้นวรรคระหว่างคำ");
        rows.article("https://example.cn/river", "长江航运", "航运", "三峡船闸让船只通过大坝。长江的航运很繁忙。");
        rows.article("https://example.jp/coffee", "喫茶店", "コーヒー", "朝はコーヒーを飲みながら新聞を読む。");
    }

    // "source title @ where" of the first hit, or the suggestions when nothing matches.
    std::string first(const std::string& query) {
        auto hits = store.searchChunks(query);
        if (hits.empty()) {
            std::string out = "?";
            for (const auto& s : store.didYouMean(query)) {
                for (const auto& word : s.suggestions) {
                    out += " " + word;
                }
            }
            return out;
        }
        const auto& hit = hits.front();
        std::string where = hit.chunk.kind;
        if (hit.chunk.kind == "transcript") {
            where = std::to_string(hit.cueMs.value_or(-1));
        }
        return hit.chunk.sourceTitle + " @ " + where;
    }
};

TEST_F(RecallTableTest, WhatPeopleTypeFindsWhatTheyRemember) {
    struct Case {
        const char* query;
        const char* expected;
    };
    const Case cases[] = {
        // The title given at import finds the video.
        {"Stats 220", "Stats 220 Lecture 12 @ metadata"},
        // Said once, at its first time, accents or not.
        {"Schrodinger", "Stats 220 Lecture 12 @ 1031120"},
        {"schrödinger wave", "Stats 220 Lecture 12 @ 1031120"},
        {"Jeffreys prior invariant", "Stats 220 Lecture 12 @ 1020880"},
        // A phrase holds its words in order; apart, another passage may rank first.
        {"\"quadratic cost\"", "Attention explained @ article"},
        {"\"building a shell\"", "Building shells @ article"},
        // Prefixes and words left out.
        {"reparam*", "Stats 220 Lecture 12 @ 1024400"},
        {"attention -transformer", "Attention explained @ article"},
        {"attention heads -quadratic", "Heads of attention @ article"},
        // Accents the user leaves out, in French and Greek.
        {"donnees normalisation", "Préparer les données @ article"},
        {"entrainement", "Préparer les données @ article"},
        {"Εξίσωση", "Κβαντική φυσική @ article"},
        // British or American spelling, joined or hyphenated compounds.
        {"color", "Building shells @ article"},
        {"multihead", "Heads of attention @ article"},
        {"normalization donnees", "Préparer les données @ article"},
        // A word inside a sentence of a script without spaces.
        {"三峡", "长江水利 @ article"},
        {"水电站", "长江水利 @ article"},
        {"タワー", "東京の名所 @ article"},
        {"ภาษาไทย", "ภาษา @ article"},
        {"เว้นวรรค", "ภาษา @ article"},
        {"船闸", "长江航运 @ article"},
        {"新聞", "喫茶店 @ article"},
        {"コーヒー", "喫茶店 @ article"},
        // A sentence typed without spaces is read word by word: 水电站 carries it.
        {"水电站的大坝", "长江水利 @ article"},
        {"コーヒーを飲む", "喫茶店 @ article"},
        // A word of the tide talk, at its cue.
        {"fresh water", "Tide talk @ 62000"},
        // Nothing matches: the nearest words the memory holds.
        {"attentoin", "? attention"},
        {"jefferys", "? jeffreys"},
        {"zzyzx", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(first(c.query), c.expected);
    }
}

} // namespace
} // namespace brell

namespace brell {
namespace {

// Moments, briefs and assistants' passages rest on a word that says what a passage is
// about: an everyday word, or one most of the memory holds, never carries a match alone.
TEST(EverydayWordsTest, EverydayWordsDoNotCarryAMatch) {
    MemoryStore store{":memory:"};
    store.db.exec("INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES "
                  "(1, 'article:https://example.com/a', 'article', 'https://example.com/a', 'Notes', "
                  "'https://example.com', 1, 1)");
    auto add = [&](int64_t id, const std::string& text) {
        store.db.run("INSERT INTO chunk(id, source_id, kind, text, locator, retrieved_at, content_hash) VALUES "
                     "(?, 1, 'article', ?, ?, 1, ?)",
                     {Value(id), Value(text), Value("p" + std::to_string(id)), Value(MemoryStore::sha(text))});
    };
    add(1, "Building a shell costs more energy than carrying one, since it has to be grown.");
    add(2, "The attention cost grows with the square of the sequence length.");
    add(3, "Part of the lecture has a long digression on tides.");
    auto ids = [&](const std::string& query) {
        std::vector<int64_t> out;
        for (const auto& hit : store.recallHits(query, 30, {"article"})) {
            out.push_back(hit.chunk.id);
        }
        return out;
    };
    EXPECT_EQ(ids("part since tides"), (std::vector<int64_t>{3})); // "part" and "since" carry nothing
    EXPECT_EQ(ids("has since"), (std::vector<int64_t>{1}));        // every word everyday: all of them needed
    EXPECT_EQ(ids("\"since it has\""), (std::vector<int64_t>{1})); // a phrase is never everyday
    // Plain search still lists them, ranked after.
    EXPECT_EQ(store.searchChunks("part since tides").size(), 2u);

    // In a memory of fifty passages and more, a word most of them hold is everyday too.
    for (int64_t id = 10; id < 70; ++id) {
        add(id, "Lecture notes on energy, page " + std::to_string(id) + ".");
    }
    EXPECT_EQ(store.distinctiveTerms({"energy", "attention", "part"}), (std::vector<std::string>{"attention"}));
    EXPECT_EQ(ids("energy attention"), (std::vector<int64_t>{2}));
}

} // namespace
} // namespace brell
