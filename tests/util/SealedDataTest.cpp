// Sealing bytes under a key, and stretching a passphrase into one.
#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

#include "util/PassphraseKey.h"
#include "util/SealedData.h"

namespace brell {
namespace {

// Keys built from different fill characters differ in every one of their 32 bytes.
SecretBytes keyOf(char fill) {
    return SecretBytes(std::string(32, fill));
}

TEST(SealedDataTest, OpensOnlyWhatWasSealedUnderThatKeyAndContext) {
    const SecretBytes key = keyOf('k');
    // The s suffix keeps the NUL and the text after it, which a plain character-pointer literal
    // would cut off.
    const std::string plain = "the board's quotes \0 and more"s;
    const std::string sealed = SealedData::seal(key, plain, "board.json");
    ASSERT_EQ(sealed.size(), plain.size() + SealedData::overhead);
    EXPECT_EQ(sealed.find("quotes"), std::string::npos);
    auto opened = SealedData::open(key, sealed, "board.json");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->view(), plain);
    // Sealing the same bytes twice must give different output, so the nonce is never fixed.
    EXPECT_NE(SealedData::seal(key, plain, "board.json"), sealed); // a fresh nonce each time

    struct Case {
        const char* name;
        std::string sealed;
        std::string context;
        char keyFill;
    };
    // Toggling the lowest bit of one byte keeps the length, so only the authentication check can
    // catch it. The cases below treat the nonce as first, the body as next and the tag as ending
    // the string.
    auto flipped = [&](std::size_t at) {
        std::string s = sealed;
        s[at] = static_cast<char>(s[at] ^ 1);
        return s;
    };
    // The context is bound into the seal, so data sealed as board.json will not open as
    // access.log, and any shortening is refused just like a changed byte.
    const std::vector<Case> refused = {
        {"nonce changed", flipped(0), "board.json", 'k'},
        {"body changed", flipped(SealedData::nonceSize + 3), "board.json", 'k'},
        {"tag changed", flipped(sealed.size() - 1), "board.json", 'k'},
        {"cut short", sealed.substr(0, sealed.size() - 1), "board.json", 'k'},
        {"shorter than the overhead", sealed.substr(0, SealedData::overhead - 1), "board.json", 'k'},
        {"other context", sealed, "access.log", 'k'},
        {"other key", sealed, "board.json", 'x'},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(SealedData::open(keyOf(c.keyFill), c.sealed, c.context)) << c.name;
    }
    // A 16-byte key makes seal throw PassphraseKey's error type rather than return something.
    EXPECT_THROW(SealedData::seal(SecretBytes(std::string(16, 'k')), plain, ""), PassphraseKey::KeyError);
}

TEST(SealedDataTest, EmptyBytesSealAndOpen) {
    const SecretBytes key = keyOf('e');
    auto opened = SealedData::open(key, SealedData::seal(key, "", "c"), "c");
    ASSERT_TRUE(opened);
    // Sealing nothing still gives overhead bytes that open to an empty result, not a refusal.
    EXPECT_TRUE(opened->empty());
}

TEST(PassphraseKeyTest, SameInputsSameKeyAnyChangeAnother) {
    // Both cost numbers feed the stretch: changing only the first from 1 to 2 must give another
    // key.
    const PassphraseKey::Cost cheap{1, 8 * 1024};
    // Value-initialising zeroes the salt before the fill; other then differs from it only in its
    // first byte.
    PassphraseKey::Salt salt{};
    salt.fill(7);
    PassphraseKey::Salt other = salt;
    other[0] = 8;
    const SecretBytes key = PassphraseKey::stretch("passphrase", salt, cheap);
    EXPECT_EQ(key.size(), PassphraseKey::keySize);
    EXPECT_EQ(PassphraseKey::stretch("passphrase", salt, cheap).view(), key.view());
    EXPECT_NE(PassphraseKey::stretch("passphrasf", salt, cheap).view(), key.view());
    EXPECT_NE(PassphraseKey::stretch("passphrase", other, cheap).view(), key.view());
    EXPECT_NE(PassphraseKey::stretch("passphrase", salt, {2, 8 * 1024}).view(), key.view());
    // A cost read from a damaged file is refused, never attempted.
    EXPECT_THROW(PassphraseKey::stretch("p", salt, {0, 8 * 1024}), PassphraseKey::KeyError);
    // A cost with 0 as its first number, or 0xffffffff as its second, throws KeyError.
    EXPECT_THROW(PassphraseKey::stretch("p", salt, {1, 0xffffffffu}), PassphraseKey::KeyError);
}

} // namespace
} // namespace brell
