#pragma once
// One object of an accessible tree (a window and everything in it) as VisibleText walks
// it. The accessibility reader implements it over the desktop's bus; tests implement it
// over a tree in memory. A node is owned by the walker that asked for it and used from
// that walker's thread only. Implementations report an object that has gone away as
// hidden, with no text and no children, rather than throwing; so does a reader that
// has spent what one reading may ask of the bus.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace brell {

class AccessibleNode {
public:
    enum class Kind {
        hidden,   // not showing on the screen: neither it nor its children are read
        secret,   // a password field: neither it nor its children are ever read
        chrome,   // the window's own bars: a title bar, tool bar, menu, tab strip, status or scroll bar
        control,  // a button: the window's own outside a page, the page's text inside one
        document, // a page (a browser's document): when a window shows one, only pages are read
        shown,
    };

    // A rectangle on the screen, in pixels.
    struct Box {
        long x = 0;
        long y = 0;
        long width = 0;
        long height = 0;

        bool empty() const { return width <= 0 || height <= 0; }
        long bottom() const { return y + height; }
        long right() const { return x + width; }
        bool meets(const Box& other) const {
            return x < other.right() && other.x < right() && y < other.bottom() && other.y < bottom();
        }
        // The part of this box inside `other`; empty when they do not meet.
        Box within(const Box& other) const;
        bool operator==(const Box&) const = default;
    };

    // Some of an object's own text.
    struct Text {
        std::string text;
        // Where `text` begins in the object's whole text, in characters (code points).
        std::size_t start = 0;
        // The object's text holds its children: each child that is not plain text stands
        // in it as U+FFFC (embedded()), and the others are already part of it, so the
        // children are not read one by one.
        bool holdsChildren = false;
    };

    virtual ~AccessibleNode() = default;

    // Whether the object shows on the screen and may be read. Never reads its text.
    virtual Kind kind() = 0;
    // Whether the object flows in the line of text around it (a link, an image, a
    // field) rather than being a block of its own.
    virtual bool inlined() = 0;
    // Where the object is on the screen; nothing when it does not tell.
    virtual std::optional<Box> box() = 0;
    // At most `maxCharacters` characters of the object's own text: what its text holds,
    // or the name of an object that has neither text nor children. When `visible` (the
    // part of the screen where the object can be seen) leaves the start of a long text
    // out of sight, the text begins with what shows there.
    virtual Text text(std::size_t maxCharacters, const std::optional<Box>& visible) = 0;
    virtual std::size_t childCount() = 0;
    // The child at `index`, or nothing when it went away meanwhile.
    virtual std::unique_ptr<AccessibleNode> child(std::size_t index) = 0;
    // The child that the U+FFFC at character `offset` of the whole text stands for (the
    // `ordinal`-th such mark, counted from 0), or nothing when none does.
    virtual std::unique_ptr<AccessibleNode> embedded(std::size_t offset, std::size_t ordinal) = 0;
};

inline AccessibleNode::Box AccessibleNode::Box::within(const Box& other) const {
    if (!meets(other)) {
        return {};
    }
    long left = x > other.x ? x : other.x;
    long top = y > other.y ? y : other.y;
    long r = right() < other.right() ? right() : other.right();
    long b = bottom() < other.bottom() ? bottom() : other.bottom();
    return {left, top, r - left, b - top};
}

} // namespace brell
