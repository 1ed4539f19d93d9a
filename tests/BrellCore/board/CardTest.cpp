/*
 * Tests how a Card answers free-text searches and whether it is hidden from assistants, and how
 * CardQuery parses and applies a small query language. The fixture builds one card through
 * test::cardOf with a different word in each field, so each case in the first test shows which
 * fields Card::matches reads and which it ignores. Other tests build their own cards from the same
 * sample helpers. CardQuery::parse turns a string into pieces, each a text plus an exclusion flag,
 * and the parsed query's matches applies every piece to a card.
 */
#include "BrellCore/board/Card.h"

#include <gtest/gtest.h>

#include "BrellCore/board/BoardSamples.h"
#include "BrellCore/board/CardQuery.h"

namespace brell {

class CardTest : public ::testing::Test {
protected:
    // A card with every searchable field holding a different word.
    Card card = [] {
        // The fourth field holds a bundle-style identifier that searches must not reach; the
        // "bundleonly" case checks that.
        SourceRef source{"Sourcetitle words", "https://sourcehost.example/path", "Appname", "com.bundleonly.app",
                         false};
        // A url capture, so the card has both a target address and a target title to search, each
        // with its own word.
        Capture capture(test::sampleID(2), CaptureKind::url, "Captured passage", "https://targethost.example/",
                        "Targettitle", source, test::march1);
        // The note's explanation and caveat are searched, but its provider label is not, as the
        // "providerlabel" case shows.
        Note note{Note::Mode::ai, "Explanation text", "Caveat text", "Providerlabel", test::march1};
        return test::cardOf(capture, Lane::links, 1, note);
    }();
};

// Card::matches trims the query and looks for it as one case-insensitive substring. An empty or
// whitespace-only query therefore matches every card. Unlike CardQuery, the words are not split,
// so "passage captured" fails even though both words occur.
TEST_F(CardTest, MatchesASubstringOfAnySearchedFieldIgnoringCase) {
    struct Case {
        const char* query;
        bool matches;
    } cases[] = {
        {"", true},
        {"   \n\t", true},
        {"captured", true},
        {"PASSAGE", true},
        {"targethost", true},
        {"TARGETTITLE", true},
        {"sourcetitle WORDS", true},
        {"sourcehost.example/pa", true},
        {"appname", true},
        {"explanation", true},
        {"caveat", true},
        {"  caveat text  ", true}, // the query is trimmed
        {"bundleonly", false},     // never searched
        {"links", false},          // nor the lane
        {"2025", false},           // nor the dates
        {"providerlabel", false},  // nor the provider
        {"passage captured", false},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with its query, since one test runs every case.
        SCOPED_TRACE(c.query);
        EXPECT_EQ(card.matches(c.query), c.matches);
    }
}

// Ignoring case means full case folding: one letter may fold to two.
TEST_F(CardTest, MatchesWithFullCaseFolding) {
    // Matching folds case in full, so "ß" meets "SS" and a ligature meets its letters. Composed
    // and decomposed accents are treated as equal, but an accented letter never equals the plain
    // letter.
    struct Case {
        const char* name;
        const char* text;
        const char* query;
        bool matches;
    } cases[] = {
        {"capitals find a sharp s", "Die Straße entlang", "STRASSE", true},
        {"a sharp s finds capitals", "DIE STRASSE ENTLANG", "straße", true},
        {"final and medial sigma are one letter", "ΟΔΟΣ", "οδος", true},
        {"a ligature matches its letters", "An eﬃcient route", "EFFICIENT", true},
        {"composed and decomposed accents meet", "Café noir", "CAFÉ", true},
        {"accents still count", "Cafe noir", "café", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh evidence card is built per case, so only the quote text changes between cases.
        Card card = test::cardOf(test::quoteCapture(c.text), Lane::evidence);
        EXPECT_EQ(card.matches(c.query), c.matches);
    }
}

// A card whose source has no url must still be searchable. Absent fields are passed over, not read
// as empty text.
TEST_F(CardTest, AbsentFieldsAreSkipped) {
    Card bare = test::cardOf(test::quoteCapture("Élan vital"), Lane::evidence);
    // Clearing the optional url makes the field absent, not an empty string.
    bare.capture.source.url = std::nullopt;
    EXPECT_TRUE(bare.matches("élan"));
    EXPECT_TRUE(bare.matches("ÉLAN"));
    EXPECT_FALSE(bare.matches("explanation"));
}

// hiddenFromAssistants is an optional bool. Only an engaged true hides the card, so absent and
// false both leave it visible.
TEST_F(CardTest, HiddenOnlyWhenTheChoiceIsPresentAndTrue) {
    for (auto [hidden, expected] :
         {std::pair<std::optional<bool>, bool>{std::nullopt, false}, {false, false}, {true, true}}) {
        card.hiddenFromAssistants = hidden;
        EXPECT_EQ(card.isHiddenFromAssistants(), expected);
    }
}

// Equality and std::hash both keep an absent value apart from an explicit false. A card that
// records the choice is therefore a different value from one that never made it.
TEST_F(CardTest, AbsentAndFalseHiddenAreDifferentValues) {
    Card shown = card;
    shown.hiddenFromAssistants = false;
    EXPECT_NE(shown, card);
    EXPECT_NE(std::hash<Card>{}(shown), std::hash<Card>{}(card));
}

// The query language of board searches.
TEST(CardQueryTest, ReadsWordsPhrasesAndExclusions) {
    struct Case {
        const char* query;
        std::vector<CardQuery::Piece> pieces;
    };
    // Quotes make one phrase, with inner runs of spaces collapsed to one. A leading '-' excludes a
    // piece and a trailing '*' is dropped. A lone '-' stays a plain word. An unclosed quote runs
    // to the end of the query, and an empty query gives no pieces.
    const Case cases[] = {
        {"quadratic cost", {{"quadratic", false}, {"cost", false}}},
        {"\"quadratic   cost\" -memory", {{"quadratic cost", false}, {"memory", true}}},
        {"attent* multi-head", {{"attent", false}, {"multi-head", false}}},
        {"-\"hidden words\" tides", {{"hidden words", true}, {"tides", false}}},
        {"a - b", {{"a", false}, {"-", false}, {"b", false}}},
        {"\"open to the end", {{"open to the end", false}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(CardQuery::parse(c.query).pieces, c.pieces);
    }
}

// The source app name holds "firefox", so "quadratic -firefox" fails: exclusions are checked
// against the source fields as well as the quote. A quoted phrase must occur as written, so "cost
// quadratic" fails. A query made only of exclusions matches any card that lacks them.
TEST(CardQueryTest, AllWordsAndPhrasesMustOccurAndNoExcludedOne) {
    SourceRef source{"Attention is all you need", "https://example.com/paper", "Firefox", "org.mozilla.firefox", false};
    Capture capture(test::sampleID(3), CaptureKind::quote, "The quadratic cost of self-attention grows fast.",
                    std::nullopt, std::nullopt, source, test::march1);
    Card card = test::cardOf(capture, Lane::evidence, 1, std::nullopt);
    struct Case {
        const char* query;
        bool matches;
    } cases[] = {
        {"quadratic cost", true},      {"cost quadratic", true}, {"\"quadratic cost\"", true},
        {"\"cost quadratic\"", false}, {"attent*", true},        {"quadratic -firefox", false},
        {"quadratic -memory", true},   {"-memory", true},        {"\"QUADRATIC  COST\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(CardQuery::parse(c.query).matches(card), c.matches);
    }
    // Only pieces that are not excluded count as required. In "a -b \"c d\"", "a" and the phrase
    // "c d" count and "-b" does not, which gives 2.
    EXPECT_EQ(CardQuery::parse("a -b \"c d\"").required(), 2u);
}

} // namespace brell
