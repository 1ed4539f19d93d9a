// Joining a window's visible text over a tree in memory: order, what is never read,
// embedded objects, and the bounds that hold while the tree is read.
#include <gtest/gtest.h>

#include <vector>

#include "platform/VisibleText.h"
#include "util/Text.h"

namespace brell {
namespace {

using Kind = AccessibleNode::Kind;

struct Object {
    std::string text;
    Kind kind = Kind::shown;
    std::vector<Object> children;
};

Object shown(std::string text, std::vector<Object> children = {}) {
    return {std::move(text), Kind::shown, std::move(children)};
}
Object hidden(std::string text, std::vector<Object> children = {}) {
    return {std::move(text), Kind::hidden, std::move(children)};
}
Object secret(std::string text, std::vector<Object> children = {}) {
    return {std::move(text), Kind::secret, std::move(children)};
}

// What the walker asked of the tree.
struct Log {
    std::vector<std::string> read;  // the objects whose text was asked for
    std::vector<std::size_t> asked; // how many characters each time
    std::size_t looked = 0;         // objects whose kind was asked for
};

class FakeNode : public AccessibleNode {
public:
    FakeNode(const Object& object, Log& log) : object_(object), log_(log) {}
    Kind kind() override {
        ++log_.looked;
        return object_.kind;
    }
    std::string text(std::size_t maxCharacters) override {
        log_.read.push_back(object_.text);
        log_.asked.push_back(maxCharacters);
        return Text::prefixCharacters(object_.text, maxCharacters);
    }
    std::size_t childCount() override { return object_.children.size(); }
    std::unique_ptr<AccessibleNode> child(std::size_t index) override {
        if (index >= object_.children.size()) {
            return nullptr;
        }
        return std::make_unique<FakeNode>(object_.children[index], log_);
    }

private:
    const Object& object_;
    Log& log_;
};

std::string join(const Object& window, Log& log, VisibleText::Limits limits = {}) {
    FakeNode root(window, log);
    return VisibleText::join(root, limits);
}

std::string join(const Object& window, VisibleText::Limits limits = {}) {
    Log log;
    return join(window, log, limits);
}

const std::string embedded = "\xEF\xBF\xBC";

TEST(VisibleTextTest, JoinsShowingObjectsInReadingOrder) {
    struct Case {
        const char* name;
        Object window;
        std::string expected;
    };
    const Case cases[] = {
        {"an object before its children, children in order",
         shown("Tides", {shown("High water", {shown("06:42")}), shown("Low water")}),
         "Tides\nHigh water\n06:42\nLow water"},
        {"objects without text add no line", shown("", {shown(""), shown("  Brest  "), shown("\n")}), "Brest"},
        {"a hidden object hides its children",
         shown("", {hidden("Other tab", {shown("inside other tab")}), shown("Front tab")}), "Front tab"},
        {"a line equal to the one before it is kept once",
         shown("", {shown("Save", {shown("Save")}), shown("Cancel"), shown("Save")}), "Save\nCancel\nSave"},
        {"children stand in their parent's text where it marks them",
         shown("Read " + embedded + " before " + embedded + ".",
               {shown("the tables"), shown("sailing"), shown("Footer")}),
         "Read the tables before sailing .\nFooter"},
        {"an embedded child's own children keep their lines",
         shown("See " + embedded, {shown("link", {shown("tooltip")})}), "See link\ntooltip"},
        {"a mark without a child is dropped", shown("Alone " + embedded + " here"), "Alone here"},
        {"nothing shows", hidden("Window", {shown("text")}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join(c.window), c.expected);
    }
}

TEST(VisibleTextTest, PasswordFieldsAreNeverRead) {
    const Object window = shown("", {shown("User name"), secret("hunter2", {shown("hunter2 again")}),
                                     shown("Remember me"), shown("Field " + embedded, {secret("inline-secret")})});
    Log log;
    EXPECT_EQ(join(window, log), "User name\nRemember me\nField");
    for (const auto& text : log.read) {
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        EXPECT_EQ(text.find("inline-secret"), std::string::npos) << text;
    }
    EXPECT_EQ(log.read.size(), 4u); // the window, two lines and the field; never a secret
}

TEST(VisibleTextTest, StaysWithinItsBoundsWhileReading) {
    // Twelve objects of ten characters, one of them in a deep chain.
    std::vector<Object> lines;
    for (int i = 0; i < 10; ++i) {
        lines.push_back(shown("line " + std::to_string(i) + " ...."));
    }
    Object deep = shown("deep 0 ...");
    for (int level = 1; level < 6; ++level) {
        deep = shown("", {deep});
    }
    lines.push_back(deep);
    const Object window = shown("", lines);

    struct Case {
        const char* name;
        VisibleText::Limits limits;
        std::string expected;
    };
    const Case cases[] = {
        {"bytes: cut inside an object", {25, 100, 64}, "line 0 ....\nline 1 ....\nl"},
        {"bytes: exactly full", {23, 100, 64}, "line 0 ....\nline 1 ...."},
        {"objects: the window and two lines", {1000, 3, 64}, "line 0 ....\nline 1 ...."},
        {"depth: the chain is too deep",
         {1000, 100, 5},
         "line 0 ....\nline 1 ....\nline 2 ....\nline 3 ....\nline 4 ....\nline 5 ....\nline 6 ....\nline 7 "
         "....\nline 8 ....\nline 9 ...."},
        {"depth: the chain just fits",
         {1000, 100, 6},
         "line 0 ....\nline 1 ....\nline 2 ....\nline 3 ....\nline 4 ....\nline 5 ....\nline 6 ....\nline 7 "
         "....\nline 8 ....\nline 9 ....\ndeep 0 ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        std::string out = join(window, log, c.limits);
        EXPECT_EQ(out, c.expected);
        EXPECT_LE(out.size(), c.limits.maxBytes);
        EXPECT_LE(log.looked, c.limits.maxObjects);
    }

    // No object is asked for more characters than the output has room for.
    Log log;
    join(window, log, {25, 100, 64});
    ASSERT_GE(log.asked.size(), 3u);
    EXPECT_EQ(log.asked[0], 25u); // the window, nothing written yet
    EXPECT_EQ(log.asked[1], 25u);
    EXPECT_EQ(log.asked[2], 14u); // after "line 0 ...."
    EXPECT_EQ(log.asked[3], 2u);  // after "line 1 ....", one line break left to go
    EXPECT_EQ(log.asked.size(), 4u);
}

TEST(VisibleTextTest, CutsAtAWholeCodePoint) {
    // "é" is two bytes: a limit that falls between them keeps neither.
    const Object window = shown("abc\u00e9\u00e9\u00e9");
    for (std::size_t limit = 3; limit <= 9; ++limit) {
        SCOPED_TRACE(limit);
        std::string out = join(window, {limit, 100, 64});
        EXPECT_TRUE(Text::isValidUTF8(out));
        EXPECT_LE(out.size(), limit);
        EXPECT_GE(out.size() + 1, limit);
    }
}

TEST(VisibleTextTest, AMegabyteObjectCostsOnlyTheRoomLeft) {
    const Object window = shown("", {shown(std::string(1 << 20, 'x')), shown("after")});
    Log log;
    std::string out = join(window, log, {1000, 100, 64});
    EXPECT_EQ(out, std::string(1000, 'x'));
    EXPECT_EQ(log.asked.back(), 1000u);
    EXPECT_EQ(log.read.size(), 2u); // "after" is never asked for
}

} // namespace
} // namespace brell
