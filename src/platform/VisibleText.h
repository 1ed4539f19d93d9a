#pragma once
// The visible text of a window, joined from its accessible tree: the text of every
// object that is showing and on screen, in the tree's reading order (an object before
// its children, children in order). Each block (a paragraph, a list item, a label)
// starts a line; an object whose text holds its children gets the text of each child
// it marks (U+FFFC) in its place, exactly once: a link or an image on the same line, a
// block on a line of its own. Password fields are never read, nor is anything inside
// them or inside an object that is not showing, lies wholly outside the part of the
// window that can be seen (the window's box, narrowed by each box around the object),
// or is the window's own chrome (its title bar, tool bars, menus and tab strip; its
// buttons, outside a page). When the window shows a page (a browser's document), only
// pages are read, so the text starts with the page's. A line equal to the one before
// it (a button and its own label) is kept once.
//
// Bounded by what shows, not by what the window holds: of a long run of children (a
// list of 20,000 items) only those from the first one that reaches into sight are
// asked for, found by halving, and the walk along them stops at the first that lies
// below sight. Bounded while it is read, not after: no object is asked for more
// characters than the output still has room for, and the walk stops at `maxBytes` of
// output, at `maxObjects` objects looked at, `maxDepth` levels below the window, and as
// soon as `cancel` is cancelled, so a huge or endlessly deep tree costs at most that
// much. The output is cut at a whole code point.
//
// Pure over the tree it is given; thread-safe; throws what the tree throws and
// std::bad_alloc.
#include <cstddef>
#include <string>

#include "platform/AccessibleNode.h"
#include "platform/CancelToken.h"

namespace brell::VisibleText {

struct Limits {
    std::size_t maxBytes = 128000;
    std::size_t maxObjects = 5000;
    std::size_t maxDepth = 64;
    const CancelToken* cancel = nullptr; // borrowed; stops the walk when cancelled
};

// From how many children on the walk looks for the first one in sight by halving.
inline constexpr std::size_t manyChildren = 32;

std::string join(AccessibleNode& window, const Limits& limits);

} // namespace brell::VisibleText
