// Joining a window's visible text over a tree in memory: order, what is never read,
// embedded objects, and the bounds that hold while the tree is read.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/VisibleText.h"
#include "util/Text.h"

namespace brell {
namespace {

const std::string embedded = "\xEF\xBF\xBC";

using Kind = AccessibleNode::Kind;
using Box = AccessibleNode::Box;

struct Object {
    std::string text;
    Kind kind = Kind::shown;
    std::vector<Object> children;
    std::optional<Box> box = std::nullopt;
    bool inlined = false;
    // The child each U+FFFC of the text stands for, by the mark's character offset;
    // without any, the marks stand for the children in order.
    std::map<std::size_t, std::size_t> links = {};
    // The text holds the children (of which the marks stand for those not plain text).
    bool holds = false;
    // Lines of text this many pixels tall from the top of the box: the text read
    // begins with the line at the top of what shows.
    long lineHeight = 0;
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
Object of(Kind kind, std::string text, std::vector<Object> children = {}) {
    return {std::move(text), kind, std::move(children)};
}
Object at(Object object, Box box) {
    object.box = box;
    return object;
}
Object inlined(Object object) {
    object.inlined = true;
    return object;
}
Object holding(Object object) {
    object.holds = true;
    return object;
}

// What the walker asked of the tree.
struct Log {
    std::vector<std::string> read;  // the objects whose text was asked for
    std::vector<std::size_t> asked; // how many characters each time
    std::size_t looked = 0;         // objects whose kind was asked for
    std::size_t fetched = 0;        // children and embedded objects asked for
};

class FakeNode : public AccessibleNode {
public:
    FakeNode(const Object& object, Log& log) : object_(object), log_(log) {}
    Kind kind() override {
        ++log_.looked;
        return object_.kind;
    }
    bool inlined() override { return object_.inlined; }
    std::optional<Box> box() override { return object_.box; }
    AccessibleNode::Text text(std::size_t maxCharacters, const std::optional<Box>& visible) override {
        log_.read.push_back(object_.text);
        log_.asked.push_back(maxCharacters);
        std::size_t start = 0;
        std::string_view whole = object_.text;
        if (object_.lineHeight > 0 && visible && object_.box && visible->y > object_.box->y) {
            long skip = (visible->y - object_.box->y) / object_.lineHeight;
            std::size_t byte = 0;
            for (long line = 0; line < skip && byte != std::string_view::npos; ++line) {
                byte = whole.find('\n', byte);
                byte = byte == std::string_view::npos ? byte : byte + 1;
            }
            if (byte != std::string_view::npos) {
                start = brell::Text::characterCount(whole.substr(0, byte)); // ASCII in these tests
                whole.remove_prefix(byte);
            }
        }
        std::string text = brell::Text::prefixCharacters(whole, maxCharacters);
        bool holds = object_.holds || text.find(brell::embedded) != std::string::npos;
        return {std::move(text), start, holds};
    }
    std::size_t childCount() override { return object_.children.size(); }
    std::unique_ptr<AccessibleNode> child(std::size_t index) override {
        ++log_.fetched;
        if (index >= object_.children.size()) {
            return nullptr;
        }
        return std::make_unique<FakeNode>(object_.children[index], log_);
    }
    std::unique_ptr<AccessibleNode> embedded(std::size_t offset, std::size_t ordinal) override {
        if (object_.links.empty()) {
            return child(ordinal);
        }
        auto link = object_.links.find(offset);
        return link == object_.links.end() ? nullptr : child(link->second);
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
        {"children stand in their parent's text where it marks them, and only there",
         of(Kind::document, "Read " + embedded + " before " + embedded + ".",
            {inlined(shown("the tables")), inlined(shown("sailing")), shown("Footer")}),
         "Read the tables before sailing."},
        {"an embedded block starts a line, and so does the text after it",
         of(Kind::document, "Intro " + embedded + " outro", {shown("Block")}), "Intro\nBlock\noutro"},
        {"an embedded child's own children keep their lines",
         of(Kind::document, "See " + embedded, {inlined(shown("link", {shown("tooltip")}))}), "See link\ntooltip"},
        {"a mark without a child is dropped", of(Kind::document, "Alone " + embedded + " here"), "Alone here"},
        {"outside a page, marks are dropped and the children read one by one",
         shown("Panel " + embedded + embedded, {shown("First"), shown("Second")}), "Panel\nFirst\nSecond"},
        {"nothing shows", hidden("Window", {shown("text")}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join(c.window), c.expected);
    }
}

TEST(VisibleTextTest, PasswordFieldsAreNeverRead) {
    const Object window =
        shown("", {shown("User name"), secret("hunter2", {shown("hunter2 again")}), shown("Remember me"),
                   shown("Field " + embedded, {inlined(secret("inline-secret"))})});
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

// A browser's window: its own bars and buttons around a page whose paragraph holds a
// link. Only the page is read, each paragraph on its line, the link in its place by its
// real offset (the paragraph's plain-text children are already in its text), once.
TEST(VisibleTextTest, APageIsReadAloneWithItsLinksInPlaceOnce) {
    Object paragraph = shown("Read bold then " + embedded + " end.",
                             {shown("Read "), shown("bold"), shown(" then "),
                              inlined(holding(shown("the link", {shown("the link")}))), shown(" end.")});
    paragraph.links = {{15, 3}};
    const Object page = of(Kind::document, embedded + embedded + embedded,
                           {shown("Harbour news"), paragraph, shown("Second paragraph here.")});
    const Object window = shown("", {of(Kind::control, "Minimize"), of(Kind::control, "Close"),
                                     of(Kind::chrome, "", {of(Kind::control, "Back"), shown("Address and search bar")}),
                                     of(Kind::chrome, "", {shown("Tab one"), shown("Tab two")}), shown("", {page}),
                                     shown("You are using an unsupported command-line flag")});
    EXPECT_EQ(join(window), "Harbour news\nRead bold then the link end.\nSecond paragraph here.");

    // Without a page, the window's own buttons and bars are left out too, its text kept.
    const Object editor = shown("", {of(Kind::chrome, "", {of(Kind::control, "Save")}), of(Kind::control, "Open"),
                                     shown("notes.txt"), shown("Tides at Brest")});
    EXPECT_EQ(join(editor), "notes.txt\nTides at Brest");
    // Inside a page a button is the page's text.
    EXPECT_EQ(join(of(Kind::document, "", {shown("Question"), of(Kind::control, "Show the answer")})),
              "Question\nShow the answer");
}

// A list of 20,000 items scrolled to its middle, as children or as marks of its text:
// only the thirty in sight are read, found by halving, at a cost that does not grow
// with the list.
TEST(VisibleTextTest, ALongListCostsWhatShows) {
    constexpr int items = 20000;
    constexpr long height = 20;
    const Box window{0, 0, 800, 600};
    const long top = -5000 * height; // item 5000 at the top of the window
    std::vector<Object> list;
    std::string marks;
    for (int i = 0; i < items; ++i) {
        list.push_back(at(shown("Item " + std::to_string(i)), {0, top + i * height, 800, height}));
        marks += embedded;
    }
    for (bool asMarks : {false, true}) {
        SCOPED_TRACE(asMarks ? "marks of the list's text" : "children");
        Object container = at(shown(asMarks ? marks : "", list), {0, top, 800, items * height});
        const Object root = at(shown("", {shown("Heading above the list"), container}), window);
        Log log;
        VisibleText::Limits limits;
        limits.maxBytes = 1 << 20;
        std::string out = join(root, log, limits);
        std::string expected;
        for (int i = 5000; i < 5030; ++i) {
            expected += "\nItem " + std::to_string(i);
        }
        EXPECT_EQ(out, "Heading above the list" + expected);
        EXPECT_LT(log.fetched, 80u);
        EXPECT_LT(log.looked, 80u);
    }
}

// A text view of 10,000 lines scrolled to its end: what is read starts at the line at
// the top of the view, so its last line is kept.
TEST(VisibleTextTest, AScrolledTextIsReadFromWhatShows) {
    std::string lines;
    for (int i = 0; i < 10000; ++i) {
        lines += "Line " + std::to_string(i) + " of the harbour log.\n";
    }
    Object view = at(shown(lines), {0, -(10000 * 20 - 400), 640, 10000 * 20});
    view.lineHeight = 20;
    const Object window = at(shown("", {view}), {0, 0, 640, 400});
    VisibleText::Limits limits;
    limits.maxBytes = 4000;
    std::string out = join(window, limits);
    EXPECT_TRUE(out.starts_with("Line 9980 of the harbour log.\n")) << out.substr(0, 80);
    EXPECT_TRUE(out.ends_with("Line 9999 of the harbour log.")) << out.substr(out.size() - 80);
}

TEST(VisibleTextTest, ACancelledWalkStopsAtOnce) {
    std::vector<Object> lines(100, shown("a line of text"));
    const Object window = shown("", lines);
    CancelToken stop;
    stop.cancel();
    VisibleText::Limits limits;
    limits.cancel = &stop;
    Log log;
    EXPECT_EQ(join(window, log, limits), "");
    EXPECT_EQ(log.looked, 0u);
}

} // namespace
} // namespace brell
