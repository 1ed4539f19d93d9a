// The query language of searches: phrases, prefixes and words left out.
#include <gtest/gtest.h>

#include <algorithm>

#include "BrellMemory/recall/ChunkSearch.h"
#include "BrellMemory/recall/SearchQuery.h"
#include "BrellMemory/recall/SpellingVariants.h"

namespace brell {
namespace {

using Strings = std::vector<std::string>;

TEST(SearchQueryTest, ReadsPhrasesPrefixesAndExclusions) {
    struct Case {
        const char* query;
        Strings original;
        std::vector<Strings> phrases;
        Strings excluded;
        std::string expression;
    };
    const Case cases[] = {
        {"quadratic cost", {"quadratic", "cost"}, {}, {}, "\"quadratic\" OR \"cost\""},
        {"\"quadratic cost\"",
         {"quadratic", "cost"},
         {{"quadratic", "cost"}},
         {},
         "((\"quadratic\" OR \"cost\") AND \"quadratic cost\")"},
        {"\"the Jeffreys prior\" invariant",
         {"jeffreys", "prior", "invariant"},
         {{"the", "jeffreys", "prior"}},
         {},
         "((\"jeffreys\" OR \"prior\" OR \"invariant\") AND \"the jeffreys prior\")"},
        {"attent* heads", {"heads", "attent*"}, {}, {}, "((\"heads\" OR \"attent\"*))"},
        {"attention -transformer", {"attention"}, {}, {"transformer"}, "((\"attention\")) NOT (\"transformer\")"},
        {"\"to be\"", {}, {{"to", "be"}}, {}, "(\"to be\")"},
        {"\"open quote runs on", {"open", "quote", "runs"}, {{"open", "quote", "runs", "on"}}, {}, ""},
        {"multi-head attention", {"multi", "head", "attention"}, {}, {}, ""},
        {"a - b * c", {}, {}, {}, ""},
        {"x*", {}, {}, {}, ""},
        {"-cost cost", {}, {}, {"cost"}, ""},
        {"\"Schrödinger\" equation", {"schrödinger", "equation"}, {}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        SearchQuery q = SearchQuery::parse(c.query);
        EXPECT_EQ(q.terms.original, c.original);
        EXPECT_EQ(q.phrases, c.phrases);
        EXPECT_EQ(q.excluded, c.excluded);
        if (!std::string(c.expression).empty()) {
            EXPECT_EQ(ChunkSearch::queryExpression(q), c.expression);
        }
    }
}

// Without any operator the query is the plain terms of the text, as it always was.
TEST(SearchQueryTest, PlainQueriesAreUnchanged) {
    for (const char* query :
         {"How did I fix the login bug", "pricing tiers", "Wi-Fi 6E's", "x - y", "C++ * 2", "e-mail"}) {
        SCOPED_TRACE(query);
        SearchQuery q = SearchQuery::parse(query);
        EXPECT_TRUE(q.plain());
        EXPECT_EQ(q.terms.original, QueryTerms::terms(query).original);
        EXPECT_EQ(ChunkSearch::queryExpression(q), ChunkSearch::matchExpression(q.terms.expanded));
    }
}

TEST(SearchQueryTest, AdmitsPhrasesInOrderAndNoExcludedWord) {
    SearchQuery q = SearchQuery::parse("\"quadratic cost\" -memory");
    EXPECT_TRUE(q.admits("the quadratic cost of attention"));
    EXPECT_TRUE(q.admits("QUADRATIC COSTS grow"));             // words compared by stem
    EXPECT_FALSE(q.admits("the cost is quadratic"));           // out of order
    EXPECT_FALSE(q.admits("quadratic cost in Memory"));        // an excluded word
    EXPECT_FALSE(q.admits("quadratic, then a cost"));          // not one after the other
    EXPECT_TRUE(SearchQuery::parse("plain words").admits("")); // nothing to check
}

} // namespace
} // namespace brell

namespace brell {
namespace {

TEST(SpellingVariantsTest, BritishAndAmericanSpellingsAndCompounds) {
    SpellingVariants::Lists lists;
    lists.british = {"normalisation", "colour", "colourful", "centre", "catalogue", "travelled", "defence", "analyse",
                     "tour",          "tor",    "four",      "for",    "multi",     "head",      "anaemia"};
    lists.american = {"normalization", "color",     "colorful", "center",  "catalog", "catalogue",
                      "traveled",      "travelled", "defense",  "analyze", "tour",    "tor",
                      "four",          "for",       "multi",    "head",    "anemia"};
    struct Case {
        const char* word;
        std::vector<std::string> variants;
    };
    const Case cases[] = {
        {"normalisation", {"normalization"}},
        {"normalization", {"normalisation"}},
        {"colour", {"color"}},
        {"color", {"colour"}},
        {"colourful", {"colorful"}},
        {"centre", {"center"}},
        {"catalogue", {"catalog"}},
        {"travelled", {"traveled"}},
        {"defense", {"defence"}},
        {"analyze", {"analyse"}},
        {"anaemia", {"anemia"}},
        {"tour", {}},
        {"for", {}},
        {"prior", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(SpellingVariants::of(lists, c.word), c.variants);
    }
    EXPECT_EQ(SpellingVariants::parted(lists, "multihead"), "multi head");
    EXPECT_EQ(SpellingVariants::parted(lists, "colour"), ""); // a word of its own
    EXPECT_EQ(SpellingVariants::parted(lists, "zzzzzzz"), "");
}

// With the system's lists (the wbritish and wamerican packages), a search for one
// spelling also looks for the other, and a hyphenated word for its joined form.
TEST(SpellingVariantsTest, QueriesLookForEverySpelling) {
    if (SpellingVariants::installed().british.empty() || SpellingVariants::installed().american.empty()) {
        GTEST_SKIP() << "no British and American word lists on this system (install wbritish and wamerican)";
    }
    auto expanded = [](const char* query) { return SearchQuery::parse(query).terms.expanded; };
    auto holds = [](const std::vector<std::string>& terms, const char* term) {
        return std::find(terms.begin(), terms.end(), term) != terms.end();
    };
    EXPECT_TRUE(holds(expanded("normalisation"), "normalization"));
    EXPECT_TRUE(holds(expanded("color"), "colour"));
    EXPECT_TRUE(holds(expanded("multi-head attention"), "multihead"));
    EXPECT_TRUE(holds(expanded("multihead attention"), "multi head"));
    EXPECT_EQ(expanded("pricing tiers"), QueryTerms::terms("pricing tiers").expanded);
}

} // namespace
} // namespace brell
