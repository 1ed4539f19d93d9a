// Rewriting a file behind symbolic links: the links stay, the file they name changes and
// keeps its permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/LinkedFile.h"
#include "support/TestSupport.h"
#include "util/Error.h"

namespace brell {
namespace {

std::optional<std::string> linkText(const std::string& path) {
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, static_cast<std::size_t>(n)));
}

TEST(LinkedFileTest, WritesTheFileTheLinksName) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link, what it says
        std::string target;                                     // the file that gets the bytes
        bool targetExists;
    };
    const Case cases[] = {
        {"no link", {}, "config/app.json", true},
        {"an absolute link", {{"config/app.json", "@/dotfiles/app.json"}}, "dotfiles/app.json", true},
        {"a relative link", {{"config/app.json", "../dotfiles/app.json"}}, "dotfiles/app.json", true},
        {"a link to a link",
         {{"config/app.json", "../dotfiles/current.json"}, {"dotfiles/current.json", "versions/app.json"}},
         "dotfiles/versions/app.json",
         true},
        {"a link to a file not there yet", {{"config/app.json", "../dotfiles/app.json"}}, "dotfiles/app.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder temp;
        std::string file = temp.file("config/app.json");
        FileSystem::makeFolders(temp.file("config"));
        FileSystem::makeFolders(temp.file("dotfiles/versions"));
        if (c.targetExists) {
            FileSystem::writeAtomically(temp.file(c.target), "old");
            FileSystem::setPermissions(temp.file(c.target), 0644);
        }
        for (const auto& [link, says] : c.links) {
            std::string text = says.starts_with("@") ? temp.path() + says.substr(1) : says;
            ASSERT_EQ(::symlink(text.c_str(), temp.file(link).c_str()), 0);
        }
        EXPECT_EQ(*FileSystem::realPath(FileSystem::parentFolder(LinkedFile::target(file))),
                  *FileSystem::realPath(FileSystem::parentFolder(temp.file(c.target))));
        LinkedFile::writeAtomically(file, "new");
        EXPECT_EQ(FileSystem::read(temp.file(c.target)), "new");
        EXPECT_EQ(FileSystem::permissions(temp.file(c.target)), c.targetExists ? 0644u : 0600u);
        for (const auto& [link, says] : c.links) {
            std::string text = says.starts_with("@") ? temp.path() + says.substr(1) : says;
            EXPECT_EQ(linkText(temp.file(link)), text) << link << " is still the same link";
        }
    }
}

TEST(LinkedFileTest, ALoopOfLinksIsAnError) {
    test::TempFolder temp;
    ASSERT_EQ(::symlink("b", temp.file("a").c_str()), 0);
    ASSERT_EQ(::symlink("a", temp.file("b").c_str()), 0);
    EXPECT_THROW(LinkedFile::writeAtomically(temp.file("a"), "x"), FileError);
    EXPECT_EQ(linkText(temp.file("a")), "b");
}

} // namespace
} // namespace brell
