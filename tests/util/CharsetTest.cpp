// Text files in the encodings users' tools save them in, as UTF-8 or not at all.
#include <gtest/gtest.h>

#include "util/Charset.h"
#include "util/Text.h"

namespace brell {
namespace {

std::string utf16le(const std::u16string& text, bool mark) {
    std::string out = mark ? "\xFF\xFE" : "";
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

TEST(CharsetTest, TextIsReadInTheEncodingItWasSavedIn) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string text;
    };
    // The Windows-1252 case uses byte 0x92 where the expected UTF-8 text has U+2019, the right
    // single quote.
    const std::vector<Case> cases = {
        {"UTF-8", "Caf\xC3\xA9 at the quay", "Caf\u00e9 at the quay"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFTides rise twice a day.", "Tides rise twice a day."},
        {"Windows-1252",
         "Le caf\xE9 du port ouvre \xE0 six heures, l\x92\xE9t\xE9 comme l\x92hiver, pr\xE8s de la jet\xE9"
         "e.",
         "Le caf\u00e9 du port ouvre \u00e0 six heures, l\u2019\u00e9t\u00e9 comme l\u2019hiver, pr\u00e8s de la "
         "jet\u00e9e."},
        {"UTF-16 with its mark", utf16le(u"Tr\u00e8s bien expliqu\u00e9, merci !", true),
         "Tr\u00e8s bien expliqu\u00e9, merci !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = Charset::toUTF8(c.bytes);
        // ASSERT_TRUE returns from the test, so a refused case stops every case after it.
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->text, c.text);
    }
}

TEST(CharsetTest, BytesOfNoEncodingAreRefusedNeverGuessed) {
    std::string noise;
    // 7919 is odd and so coprime to 256, which makes every 256 consecutive values of i give each
    // byte value once; the 4096 bytes hold each value 16 times, NUL included.
    for (int i = 0; i < 4096; ++i) {
        noise += static_cast<char>((i * 7919 + 13) % 256);
    }
    EXPECT_FALSE(Charset::toUTF8(noise));
    // Whatever becomes of UTF-16 without its mark, it is never text holding NULs or marks.
    auto unmarked = Charset::toUTF8(utf16le(u"The estuary floods at noon every spring.", false));
    // Unmarked UTF-16 may be refused. ASCII read as single bytes would have a NUL after every
    // letter, so the checks below catch text taken in the wrong encoding.
    if (unmarked) {
        EXPECT_EQ(unmarked->text.find('\0'), std::string::npos);
        EXPECT_TRUE(Text::isValidUTF8(unmarked->text));
        EXPECT_EQ(unmarked->text.find("\xEF\xBF\xBD"), std::string::npos);
    }
}

} // namespace
} // namespace brell
