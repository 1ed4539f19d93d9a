#include "platform/VisibleText.h"

#include <functional>
#include <string_view>
#include <vector>

#include "util/Text.h"

namespace brell::VisibleText {
namespace {

using Box = AccessibleNode::Box;
using Kind = AccessibleNode::Kind;

// Where an object's text stands for one of its children.
constexpr std::string_view objectMark = "\xEF\xBF\xBC";

// The longest start of `text` of at most `bytes` bytes that ends at a code point.
std::string_view cutAt(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) {
        --bytes;
    }
    return text.substr(0, bytes);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// Where an object lies against the part of the window in sight.
enum class Place {
    unknown, // not looked at, or it does not tell
    inSight,
    below, // wholly below what shows
};

// One U+FFFC of an object's text: its byte in the text read, its character in the whole.
struct Mark {
    std::size_t byte = 0;
    std::size_t offset = 0;
};

std::vector<Mark> marksOf(const AccessibleNode::Text& own) {
    std::vector<Mark> out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < own.text.size(); ++i) {
        if ((static_cast<unsigned char>(own.text[i]) & 0xC0) == 0x80) {
            continue;
        }
        if (own.text.compare(i, objectMark.size(), objectMark) == 0) {
            out.push_back({i, own.start + characters});
        }
        ++characters;
    }
    return out;
}

std::string withoutMarks(std::string_view text) {
    std::string out;
    for (std::size_t at = text.find(objectMark); at != std::string_view::npos; at = text.find(objectMark)) {
        out += text.substr(0, at);
        text.remove_prefix(at + objectMark.size());
    }
    out += text;
    return out;
}

// The text joined so far: the pages' and the rest of the window's apart, so that a
// window showing a page gives the page's text alone.
struct Output {
    std::string text;
    std::string lastLine;
    bool breakPending = false; // a block ended: the next text starts a line
};

class Walk {
public:
    explicit Walk(const Limits& limits) : limits_(limits) {}

    void window(AccessibleNode& node) { object(node, 0, false, std::nullopt, false); }

    std::string take() {
        Output& out = sawDocument_ ? page_ : other_;
        // A separator may have been the last thing that fitted.
        while (!out.text.empty() && (out.text.back() == '\n' || isSpace(out.text.back()))) {
            out.text.pop_back();
        }
        return std::move(out.text);
    }

private:
    bool stopped() const {
        // The rest of the window is read until a page turns up; once one did, it counts.
        const Output& out = sawDocument_ ? page_ : other_;
        return out.text.size() >= limits_.maxBytes || objects_ >= limits_.maxObjects ||
               (limits_.cancel != nullptr && limits_.cancel->cancelled());
    }

    Output& current(bool inDocument) { return inDocument ? page_ : other_; }

    Place object(AccessibleNode& node, std::size_t depth, bool inLine, const std::optional<Box>& clip,
                 bool inDocument) {
        if (stopped() || depth > limits_.maxDepth) {
            return Place::unknown;
        }
        ++objects_;
        const Kind kind = node.kind();
        switch (kind) {
        case Kind::hidden:
        case Kind::secret:
        case Kind::chrome:
            return Place::unknown;
        case Kind::control:
            if (!inDocument) {
                return Place::unknown;
            }
            break;
        case Kind::document:
            inDocument = true;
            sawDocument_ = true;
            break;
        case Kind::shown:
            break;
        }
        std::optional<Box> visible = clip;
        if (auto box = node.box(); box && !box->empty() && kind == Kind::document) {
            // A page is its own view: what shows of it is its box, in the coordinates
            // its content uses (which a browser may not keep in step with its own).
            visible = *box;
        } else if (box && !box->empty()) {
            if (clip && !box->meets(*clip)) {
                return clip->bottom() <= box->y ? Place::below : Place::unknown;
            }
            visible = clip ? box->within(*clip) : *box;
        }
        Output& out = current(inDocument);
        const bool block = !inLine || !node.inlined();
        AccessibleNode::Text own = node.text(room(out), visible);
        if (own.holdsChildren && inDocument) {
            embeddedObjects(node, own, marksOf(own), depth, block, visible, inDocument);
        } else {
            // Outside a page the children are read one by one: a browser's own window
            // marks them too, but does not always tell which child a mark stands for.
            add(out, own.holdsChildren ? withoutMarks(own.text) : own.text, block);
            children(node, depth, visible, inDocument);
        }
        if (block) {
            out.breakPending = true;
        }
        return Place::inSight;
    }

    // The children an object's text marks, each in its place and only there.
    void embeddedObjects(AccessibleNode& node, const AccessibleNode::Text& own, const std::vector<Mark>& marks,
                         std::size_t depth, bool block, const std::optional<Box>& visible, bool inDocument) {
        Output& out = current(inDocument);
        const std::string_view text = own.text;
        const bool many = marks.size() >= manyChildren && visible;
        std::size_t first = 0;
        if (many) {
            first = firstInSight(
                marks.size(), [&](std::size_t i) { return node.embedded(marks[i].offset, i); }, *visible);
        }
        // Text before the first child in sight is out of sight too.
        std::size_t from = first == 0 ? 0 : marks[first - 1].byte + objectMark.size();
        bool lineStart = block;
        for (std::size_t i = first; i < marks.size() && !stopped(); ++i) {
            add(out, text.substr(from, marks[i].byte - from), lineStart);
            lineStart = false;
            from = marks[i].byte + objectMark.size();
            if (auto child = node.embedded(marks[i].offset, i)) {
                if (object(*child, depth + 1, true, visible, inDocument) == Place::below && many) {
                    return;
                }
            }
        }
        if (!stopped()) {
            add(out, text.substr(from), lineStart);
        }
    }

    void children(AccessibleNode& node, std::size_t depth, const std::optional<Box>& visible, bool inDocument) {
        const std::size_t count = node.childCount();
        const bool many = count >= manyChildren && visible;
        std::size_t first = 0;
        if (many) {
            first = firstInSight(
                count, [&](std::size_t i) { return node.child(i); }, *visible);
        }
        for (std::size_t i = first; i < count && !stopped(); ++i) {
            if (auto child = node.child(i)) {
                if (object(*child, depth + 1, false, visible, inDocument) == Place::below && many) {
                    return;
                }
            }
        }
    }

    // The first of `count` objects laid out from top to bottom whose box reaches below
    // the top of `sight`, by halving; where the halving stops when an object does not
    // tell where it is.
    std::size_t firstInSight(std::size_t count, const std::function<std::unique_ptr<AccessibleNode>(std::size_t)>& at,
                             const Box& sight) {
        std::size_t low = 0;
        std::size_t high = count;
        while (low < high && !stopped()) {
            std::size_t middle = low + (high - low) / 2;
            ++objects_;
            auto probe = at(middle);
            auto box = probe ? probe->box() : std::nullopt;
            if (!box || box->empty()) {
                break;
            }
            if (box->bottom() <= sight.y) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    }

    std::size_t room(const Output& out) const {
        return out.text.size() >= limits_.maxBytes ? 0 : limits_.maxBytes - out.text.size();
    }

    // Adds one piece of text: starting a line, or after the text before it on its line.
    void add(Output& out, std::string_view text, bool lineStart) {
        if (out.text.size() >= limits_.maxBytes) {
            return;
        }
        if (lineStart || out.breakPending) {
            std::string trimmed = Text::trim(text);
            if (trimmed.empty()) {
                return;
            }
            out.breakPending = false;
            if (trimmed == out.lastLine) {
                return;
            }
            while (!out.text.empty() && isSpace(out.text.back())) {
                out.text.pop_back();
            }
            if (!out.text.empty()) {
                out.text += '\n';
            }
            // The space after the piece stays: a link may follow on its line.
            std::string_view piece = text.substr(text.find(trimmed.front()));
            out.text += cutAt(piece, room(out));
            out.lastLine = std::move(trimmed);
            return;
        }
        if (out.text.empty() || out.text.back() == '\n' || isSpace(out.text.back())) {
            while (!text.empty() && (isSpace(text.front()) || text.front() == '\n')) {
                text.remove_prefix(1);
            }
        }
        out.text += cutAt(text, room(out));
    }

    const Limits& limits_;
    Output page_;
    Output other_;
    bool sawDocument_ = false;
    std::size_t objects_ = 0;
};

} // namespace

std::string join(AccessibleNode& window, const Limits& limits) {
    Walk walk(limits);
    walk.window(window);
    return walk.take();
}

} // namespace brell::VisibleText
