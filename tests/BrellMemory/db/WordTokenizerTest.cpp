// The words the full-text index holds for a text: ICU's words in scripts written
// without spaces, and exactly unicode61's tokens everywhere else.
#include "BrellMemory/db/WordTokenizer.h"

#include <gtest/gtest.h>

#include "BrellMemory/db/SQLiteDB.h"

namespace brell {
namespace {

using Value = SQLiteDB::Value;

// Two indexes over one text: the memory's tokenizer and the one it replaced.
class WordTokenizerTest : public ::testing::Test {
protected:
    SQLiteDB db{":memory:"};

    void SetUp() override {
        db.exec("CREATE VIRTUAL TABLE words USING fts5(x, tokenize='porter brell_words');"
                "CREATE VIRTUAL TABLE plain USING fts5(x, tokenize='porter unicode61');"
                "CREATE VIRTUAL TABLE words_v USING fts5vocab(words, instance);"
                "CREATE VIRTUAL TABLE plain_v USING fts5vocab(plain, instance);");
    }

    // The tokens of `text` in order, separated by "|".
    std::string tokens(const std::string& table, const std::string& text) {
        db.exec("DELETE FROM " + table);
        db.run("INSERT INTO " + table + "(x) VALUES (?)", {Value(text)});
        std::string out;
        for (const auto& row : db.query("SELECT term FROM " + table + "_v ORDER BY offset")) {
            out += (out.empty() ? "" : "|") + row.text("term");
        }
        return out;
    }
};

TEST_F(WordTokenizerTest, ScriptsWithoutSpacesAreBrokenIntoWords) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    const Case cases[] = {
        {"三峡大坝很大", "三峡|大坝|很大"},
        {"长江三峡大坝是世界上最大的水电站。", "长江|三峡|大坝|是|世界上|最大|的|水电|站"},
        {"コーヒーを飲む", "コーヒー|を|飲む"},
        {"東京タワーは赤と白に", "東京タワー|は|赤|と|白|に"},
        {"ภาษาไทยเขียนติดกัน", "ภาษา|ไทย|เขียน|ติด|กัน"},
        // Other text around them is read as before: lower-cased, stemmed, accents off.
        {"Running AI模型 in Zürich", "run|ai|模型|in|zurich"},
        {"2024年の計画", "2024|年|の|計画"},
        {"«三峡»—dams", "三峡|dam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tokens("words", c.text), c.tokens);
    }
}

// Everything that holds none of those scripts gives unicode61's very tokens, so Latin
// text is indexed, matched and ranked as it always was.
TEST_F(WordTokenizerTest, OtherTextGivesUnicode61sTokens) {
    const char* texts[] = {
        "The Jeffreys prior is invariant under reparametrisation.",
        "“Curly quotes” — dashes… and ellipses", // three-byte punctuation
        "Schrödinger's café, naïve coöperation",
        "e\xCC\x81t\xC3\xA9 decomposed",          // a combining accent
        "Η εξίσωση του Σρέντινγκερ; Привет, мир", // Greek and Cyrillic
        "हिंदी में लिखा गया पाठ",                    // marks of an Indic script
        "한국어는 띄어쓰기를 합니다",             // Korean writes spaces
        "emoji 🙂 between ✓ words",           // symbols of four and three bytes
        "bad \xFF\xFE bytes \xE4\xB8 torn",       // ill-formed UTF-8, a torn Han character
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(tokens("words", text), tokens("plain", text));
    }
}

// Offsets point at the word's own bytes: a highlight marks exactly the word.
TEST_F(WordTokenizerTest, MatchesAndHighlightsAWordInsideASentence) {
    db.run("INSERT INTO words(rowid, x) VALUES (1, ?), (2, ?), (3, ?)",
           {Value("长江三峡大坝是世界上最大的水电站。"), Value("Large dams: 三峡 and others"),
            Value("ภาษาไทยเขียนติดกันโดยไม่เว้นวรรค")});
    struct Case {
        const char* match;
        std::vector<std::string> highlights;
    };
    const Case cases[] = {
        {"三峡", {"长江[三峡]大坝是世界上最大的水电站。", "Large dams: [三峡] and others"}},
        {"水电站", {"长江三峡大坝是世界上最大的[水电站]。"}},
        {"\"三峡大坝\"", {"长江[三峡大坝]是世界上最大的水电站。"}}, // a phrase of two words
        {"ไทย*", {"ภาษา[ไทย]เขียนติดกันโดยไม่เว้นวรรค"}},
        {"เขียน", {"ภาษาไทย[เขียน]ติดกันโดยไม่เว้นวรรค"}},
        {"dam", {"Large [dams]: 三峡 and others"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.match);
        std::vector<std::string> found;
        for (const auto& row : db.query("SELECT highlight(words, 0, '[', ']') AS h FROM words WHERE words MATCH ? "
                                        "ORDER BY rowid",
                                        {Value(c.match)})) {
            found.push_back(row.text("h"));
        }
        EXPECT_EQ(found, c.highlights);
    }
    EXPECT_NO_THROW(db.run("INSERT INTO words(words, rank) VALUES ('integrity-check', 1)"));
}

} // namespace
} // namespace brell
