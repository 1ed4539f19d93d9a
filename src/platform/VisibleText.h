#pragma once
// The visible text of a window, joined from its accessible tree: the text of every
// object that is showing, in the tree's reading order (an object before its children,
// children in order), one object a line; an object whose text holds its children
// (U+FFFC where each one stands) gets their text in its place, on its line. Password
// fields are never read, nor is anything inside them or inside an object that is not
// showing. A line equal to the one before it (a button and its own label) is kept
// once.
//
// Bounded while it is read, not after: no object is asked for more characters than
// the output still has room for, and the walk stops at `maxBytes` of output, at
// `maxObjects` objects looked at, and `maxDepth` levels below the window, so a huge or
// endlessly deep tree costs at most that much. The output is cut at a whole code point.
//
// Pure over the tree it is given; thread-safe; throws what the tree throws and
// std::bad_alloc.
#include <cstddef>
#include <string>

#include "platform/AccessibleNode.h"

namespace brell::VisibleText {

struct Limits {
    std::size_t maxBytes = 128000;
    std::size_t maxObjects = 5000;
    std::size_t maxDepth = 64;
};

std::string join(AccessibleNode& window, const Limits& limits);

} // namespace brell::VisibleText
