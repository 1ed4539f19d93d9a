#include "brell/app/AppSettings.h"

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace brell {
namespace {

TEST(AppSettingsTest, KeepsUnknownKeysAndWritesOwnerOnly) {
    test::TempFolder tmp;
    std::string path = tmp.file("BRELL/settings.json");
    FileSystem::makeFolders(tmp.file("BRELL"));
    FileSystem::writeAtomically(path, R"({"futureKey": [1, 2], "aiProvider": "off"})");

    AppSettings settings = AppSettings::load(path);
    EXPECT_EQ(settings.string("aiProvider"), "off");
    settings.set("aiProvider", "anthropic");
    settings.set("aiModel", nullptr); // removing what is not there is fine
    settings.save();

    AppSettings again = AppSettings::load(path);
    EXPECT_EQ(again.string("aiProvider"), "anthropic");
    EXPECT_EQ(again.value("futureKey"), Json::array({1, 2}));
    EXPECT_EQ(FileSystem::permissions(path), 0600u);
}

// An update starts from the file as it is when the lock is taken, never from a copy
// loaded earlier: a key another process wrote meanwhile stays, and while that process
// holds the lock the update waits for it.
TEST(AppSettingsTest, AnUpdateChangesTheFileAsItIsNow) {
    test::TempFolder tmp;
    std::string path = tmp.file("BRELL/settings.json");
    AppSettings early = AppSettings::load(path);
    FileSystem::makeFolders(tmp.file("BRELL"));
    FileSystem::writeAtomically(path, R"({"aiProvider": "openai", "shortcut": "ctrl+b"})");
    AppSettings saved = AppSettings::update(early.path(), [](AppSettings& now) {
        EXPECT_EQ(now.string("shortcut"), "ctrl+b");
        now.set("aiProvider", "anthropic");
    });
    EXPECT_EQ(saved.string("aiProvider"), "anthropic");
    AppSettings again = AppSettings::load(path);
    EXPECT_EQ(again.string("aiProvider"), "anthropic");
    EXPECT_EQ(again.string("shortcut"), "ctrl+b");

    // What the callback throws leaves the file as it was.
    const std::string before = *FileSystem::read(path);
    EXPECT_THROW(AppSettings::update(path, [](AppSettings& now) { now.set("apiKey", "x"); }), std::invalid_argument);
    EXPECT_EQ(FileSystem::read(path), before);
}

TEST(AppSettingsTest, MalformedOrMissingFilesLoadEmpty) {
    test::TempFolder tmp;
    for (const char* text : {"", "not json", "[1]", "\"text\""}) {
        SCOPED_TRACE(text);
        FileSystem::writeAtomically(tmp.file("settings.json"), text);
        EXPECT_FALSE(AppSettings::load(tmp.file("settings.json")).value("aiProvider"));
    }
    EXPECT_FALSE(AppSettings::load(tmp.file("missing.json")).value("aiProvider"));
}

TEST(AppSettingsTest, RefusesNamesThatHoldSecrets) {
    test::TempFolder tmp;
    AppSettings settings = AppSettings::load(tmp.file("settings.json"));
    for (const char* name : {"apiKey", "ANTHROPIC_API_KEY", "authToken", "clientSecret", "password"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(settings.set(name, "sk-123"), std::invalid_argument);
    }
    EXPECT_FALSE(settings.value("apiKey"));
}

} // namespace
} // namespace brell
