// The key file of an encrypted memory: sealing the data key under a passphrase, changing
// the passphrase, and refusing files that are not ours or were changed.
#include <gtest/gtest.h>

#include "BrellMemory/db/MemoryKey.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace brell {
namespace {

const PassphraseKey::Cost cheap{1, 8 * 1024};

TEST(MemoryKeyTest, TheDataKeyOpensOnlyWithItsPassphrase) {
    auto [sealed, dataKey] = MemoryKey::create("first passphrase", cheap);
    const std::string file = MemoryKey::format(sealed);
    EXPECT_TRUE(file.starts_with("BRELLKEY\x01"));
    EXPECT_EQ(file.find(std::string(dataKey.view())), std::string::npos);
    auto parsed = MemoryKey::parse(file);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(MemoryKey::open(*parsed, "first passphrase", "t").view(), dataKey.view());
    EXPECT_THROW(MemoryKey::open(*parsed, "first passphrasE", "t"), MemoryKey::WrongPassphrase);
    EXPECT_THROW(MemoryKey::open(*parsed, "", "t"), MemoryKey::WrongPassphrase);

    // A new passphrase seals the same data key under the same id with a new salt.
    MemoryKey::Sealed fresh = MemoryKey::reseal(*parsed, dataKey, "second passphrase");
    EXPECT_EQ(fresh.id, sealed.id);
    EXPECT_NE(fresh.salt, sealed.salt);
    EXPECT_EQ(MemoryKey::open(fresh, "second passphrase", "t").view(), dataKey.view());
    EXPECT_THROW(MemoryKey::open(fresh, "first passphrase", "t"), MemoryKey::WrongPassphrase);
}

TEST(MemoryKeyTest, FilesNotOursOrChangedAreRefused) {
    auto [sealed, dataKey] = MemoryKey::create("p", cheap);
    const std::string file = MemoryKey::format(sealed);
    auto changedAt = [&](std::size_t at) {
        std::string s = file;
        s[at] = static_cast<char>(s[at] ^ 0x10);
        return s;
    };
    // Not a key file of this version at all.
    for (const std::string& bytes : {std::string(), file.substr(0, file.size() - 1), file + "x", changedAt(0),
                                     changedAt(8) /* version */, std::string("SQLite format 3\0", 16)}) {
        EXPECT_FALSE(MemoryKey::parse(bytes));
    }
    // A key file whose id, salt or sealed key was changed parses, and opens with nothing.
    for (std::size_t at : {9u, 9u + 16u, static_cast<unsigned>(file.size() - 1)}) {
        auto parsed = MemoryKey::parse(changedAt(at));
        ASSERT_TRUE(parsed) << at;
        EXPECT_THROW(MemoryKey::open(*parsed, "p", "t"), MemoryKey::WrongPassphrase) << at;
    }
}

TEST(MemoryKeyTest, AnEncryptedDatabaseIsOneWithoutSQLitesHeader) {
    test::TempFolder tmp;
    const std::string path = tmp.file("Memory.sqlite");
    EXPECT_FALSE(MemoryKey::databaseIsEncrypted(path)); // missing
    FileSystem::writeAtomically(path, "");
    EXPECT_FALSE(MemoryKey::databaseIsEncrypted(path)); // new
    FileSystem::writeAtomically(path, std::string("SQLite format 3\0", 16) + std::string(100, '\0'));
    EXPECT_FALSE(MemoryKey::databaseIsEncrypted(path));
    FileSystem::writeAtomically(path, std::string("\x45\x93\x3f", 3) + std::string(4093, 'z'));
    EXPECT_TRUE(MemoryKey::databaseIsEncrypted(path));
    EXPECT_THROW(MemoryKey::readFor(path), MemoryKey::Damaged); // no key file beside it
    FileSystem::writeAtomically(MemoryKey::fileFor(path), "BRELLKEY\x01 too short");
    EXPECT_THROW(MemoryKey::readFor(path), MemoryKey::Damaged);
}

} // namespace
} // namespace brell
