#include "brell/answer/CitedAnswer.h"

#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/recall/MomentFinder.h"

namespace brell {
namespace {

// A memory holding one article about pricing and one about gardening, and the board's
// saved quotes: three about pricing, one about bread.
class CitedAnswerTest : public ::testing::Test {
protected:
    MemoryStore store{":memory:"};
    std::vector<CitedAnswer::SavedQuote> saved = {
        {"A1", "Pricing notes", std::nullopt, "Annual pricing saves two months of fees.", "evidence", 1},
        {"A2", "Bread", std::nullopt, "Sourdough needs a warm kitchen.", "evidence", 2},
        {"A3", "Pricing memo", std::nullopt, "Pricing tiers confuse new buyers.", "notes", 3},
        {"A4", "Pricing call", std::nullopt, "The pricing call moved to Friday.", "evidence", 4},
        {"A5", "More pricing", std::nullopt, "Pricing by seat punishes growth.", "evidence", 5},
    };

    void SetUp() override {
        store.db.exec(
            "INSERT INTO source(id, key, kind, url, title, origin, first_seen, last_seen) VALUES "
            "(1, 'article:https://example.com/p', 'article', 'https://example.com/p', 'Pricing essay', "
            "'https://example.com', 1, 9),"
            "(2, 'article:https://example.com/g', 'article', 'https://example.com/g', 'Garden', "
            "'https://example.com', 1, 9);"
            "INSERT INTO chunk(id, source_id, kind, text, heading, locator, retrieved_at, content_hash) VALUES "
            "(10, 1, 'article', 'Three pricing tiers side by side make the middle plan look cheap.', 'Tiers', 'p1', "
            "1, 'h1'),"
            "(11, 2, 'article', 'Tomatoes want sun and a deep pot.', 'Pots', 'p1', 1, 'h2');");
    }
};

TEST_F(CitedAnswerTest, SavedQuotesThatMatchGoFirstThenMemoryWithinTheBudget) {
    auto all = CitedAnswer::candidates(store, "pricing", saved, CitedAnswer::defaultBudget);
    ASSERT_GT(all.size(), CitedAnswer::savedQuoteLimit);
    for (std::size_t i = 0; i < CitedAnswer::savedQuoteLimit; ++i) {
        EXPECT_EQ(all[i].kind, "saved") << i;
        EXPECT_NE(all[i].text.find("ricing"), std::string::npos) << all[i].text;
    }
    // Then the memory: the passage that matches first (the recent sources follow it).
    EXPECT_EQ(all[CitedAnswer::savedQuoteLimit].id, 10);
    for (std::size_t i = CitedAnswer::savedQuoteLimit; i < all.size(); ++i) {
        EXPECT_NE(all[i].kind, "saved") << "bread is never asked about";
    }
    // However small the budget, the first three are sent, the saved quotes first.
    auto few = CitedAnswer::candidates(store, "pricing", saved, 60);
    ASSERT_EQ(few.size(), 3u);
    for (const auto& chunk : few) {
        EXPECT_EQ(chunk.kind, "saved");
    }
}

// The mock's reply passes the same checks a model's does, and is the same every time.
TEST_F(CitedAnswerTest, TheMockReplyIsGroundedAndDeterministic) {
    auto all = CitedAnswer::candidates(store, "pricing tiers", saved, CitedAnswer::defaultBudget);
    Json sent;
    auto mock = [&](const std::string&, const Json& input, const Json&, const std::string&) {
        sent = input;
        return CitedAnswer::mockReply("pricing tiers", all);
    };
    auto result = CitedAnswer::ask(store, "pricing tiers", all, mock);
    EXPECT_EQ(result.answer.dropped, 0);
    EXPECT_FALSE(result.answer.sentences.empty());
    EXPECT_FALSE(result.moments.empty());
    for (const auto& chunk : all) {
        EXPECT_NE(sent.dump().find(MomentFinder::promptID(chunk)), std::string::npos) << chunk.text;
    }
    EXPECT_EQ(CitedAnswer::mockReply("pricing tiers", all), CitedAnswer::mockReply("pricing tiers", all));
}

// What a model returns is checked sentence by sentence: a passage it was never sent, a
// number the passage does not hold and markup are left out and counted.
TEST_F(CitedAnswerTest, AReplyIsKeptOnlyWhereThePassagesSupportIt) {
    auto all = CitedAnswer::candidates(store, "pricing", saved, CitedAnswer::defaultBudget);
    const std::string essay = MomentFinder::promptID(all[CitedAnswer::savedQuoteLimit]);
    const Json reply = {
        {"moments", Json::array({{{"passageId", "p999"}, {"seconds", nullptr}, {"why", "Invented."}}})},
        {"answer", Json::array({
                       {{"text", "Three pricing tiers side by side make the middle plan look cheap."},
                        {"passageId", essay},
                        {"seconds", nullptr}},
                       {{"text", "Pricing tiers cost 400 dollars."}, {"passageId", essay}, {"seconds", nullptr}},
                       {{"text", "Tomatoes want sun."}, {"passageId", "p999"}, {"seconds", nullptr}},
                   })},
    };
    auto model = [&](const std::string&, const Json&, const Json&, const std::string&) { return reply; };
    auto result = CitedAnswer::ask(store, "pricing", all, model);
    ASSERT_EQ(result.answer.sentences.size(), 1u);
    EXPECT_EQ(result.answer.dropped, 2);
    EXPECT_TRUE(result.moments.empty());
    const Json json = CitedAnswer::toJson({result, "Test model", false});
    for (const char* key : {"label", "mock", "answer", "moments", "dropped"}) {
        EXPECT_TRUE(json.contains(key)) << key;
    }
    EXPECT_EQ(json["dropped"], 2);
}

} // namespace
} // namespace brell
