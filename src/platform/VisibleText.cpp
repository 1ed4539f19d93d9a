#include "platform/VisibleText.h"

#include <string_view>

#include "util/Text.h"

namespace brell::VisibleText {
namespace {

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

class Walk {
public:
    explicit Walk(const Limits& limits) : limits_(limits) {}

    void object(AccessibleNode& node, std::size_t depth, bool inLine) {
        if (full() || depth > limits_.maxDepth) {
            return;
        }
        ++objects_;
        if (node.kind() != AccessibleNode::Kind::shown) {
            return;
        }
        const std::string own = node.text(limits_.maxBytes - out_.size());
        std::size_t embedded = 0;
        std::size_t start = 0;
        bool newLine = !inLine;
        for (std::size_t mark = own.find(objectMark); mark != std::string::npos; mark = own.find(objectMark, start)) {
            piece(std::string_view(own).substr(start, mark - start), newLine);
            newLine = false;
            if (auto child = node.child(embedded)) {
                object(*child, depth + 1, true);
            }
            ++embedded;
            start = mark + objectMark.size();
        }
        piece(std::string_view(own).substr(start), newLine);

        const std::size_t count = node.childCount();
        for (std::size_t i = embedded; i < count && !full(); ++i) {
            if (auto child = node.child(i)) {
                object(*child, depth + 1, false);
            }
        }
    }

    std::string take() {
        // A separator may have been the last thing that fitted.
        while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ')) {
            out_.pop_back();
        }
        return std::move(out_);
    }

private:
    bool full() const { return out_.size() >= limits_.maxBytes || objects_ >= limits_.maxObjects; }

    // Adds one piece of text: on a line of its own, or after the text before it on the
    // same line.
    void piece(std::string_view text, bool newLine) {
        std::string trimmed = Text::trim(text);
        if (trimmed.empty() || out_.size() >= limits_.maxBytes) {
            return;
        }
        if (newLine && trimmed == lastLine_) {
            return;
        }
        if (!out_.empty()) {
            out_ += newLine ? '\n' : ' ';
        }
        out_ += cutAt(trimmed, limits_.maxBytes - std::min(out_.size(), limits_.maxBytes));
        if (newLine) {
            lastLine_ = std::move(trimmed);
        }
    }

    const Limits& limits_;
    std::string out_;
    std::string lastLine_;
    std::size_t objects_ = 0;
};

} // namespace

std::string join(AccessibleNode& window, const Limits& limits) {
    Walk walk(limits);
    walk.object(window, 0, false);
    return walk.take();
}

} // namespace brell::VisibleText
