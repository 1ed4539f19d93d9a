#pragma once
// One object of an accessible tree (a window and everything in it) as VisibleText walks
// it. The accessibility reader implements it over the desktop's bus; tests implement it
// over a tree in memory. A node is owned by the walker that asked for it and used from
// that walker's thread only. Implementations report an object that has gone away as
// hidden, with no text and no children, rather than throwing.
#include <cstddef>
#include <memory>
#include <string>

namespace brell {

class AccessibleNode {
public:
    enum class Kind {
        hidden, // not showing on the screen: neither it nor its children are read
        secret, // a password field: neither it nor its children are ever read
        shown,
    };

    virtual ~AccessibleNode() = default;

    // Whether the object shows on the screen and may be read. Never reads its text.
    virtual Kind kind() = 0;
    // At most `maxCharacters` characters of the object's own text: what its text holds,
    // or the name of an object that has neither text nor children. An object with
    // children in its text stands for each of them with U+FFFC, in child order.
    virtual std::string text(std::size_t maxCharacters) = 0;
    virtual std::size_t childCount() = 0;
    // The child at `index`, or nothing when it went away meanwhile.
    virtual std::unique_ptr<AccessibleNode> child(std::size_t index) = 0;
};

} // namespace brell
