/*
 * Parses JSON through nlohmann's SAX interface into an ExactJson, keeping each float's source text
 * aside. Builder is the SAX handler: it keeps a stack of open containers and puts each value at
 * the document root, at the end of the current array, or in the slot the last key made. In place
 * of each float the value holds a string made of the document's random marker and an index into
 * `numbers`. dump() then searches the pretty-printed text for those strings and puts the saved
 * text back.
 */
#include "BrellCore/integration/ExactJson.h"

#include <random>

namespace brell {
namespace {

// Builds the value as nlohmann's own DOM parser does, except for numbers that do not
// survive a round trip through a double (nlohmann hands those over with their text).
class Builder {
public:
    explicit Builder(ExactJson& doc) : doc_(doc) {}

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(Json::number_integer_t v) { return add(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return add(v); }
    // A float such as 1.50 becomes the string marker + "0" when it is the first float seen, and
    // `numbers` gets "1.50".
    bool number_float(Json::number_float_t, const std::string& text) {
        doc_.numbers.push_back(text);
        return add(doc_.marker + std::to_string(doc_.numbers.size() - 1));
    }
    bool string(std::string& v) { return add(v); }
    bool binary(Json::binary_t& v) { return add(Json::binary(v)); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(std::string& k) {
        // operator[] makes the member (null) now and remembers its slot; the next value or
        // container placed is assigned there.
        key_ = &(*stack_.back())[k];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    // Returns where the value now lives, so that open() can push a new container onto the stack.
    Json* place(Json v) {
        if (stack_.empty()) {
            doc_.value = std::move(v);
            return &doc_.value;
        }
        if (stack_.back()->is_array()) {
            stack_.back()->push_back(std::move(v));
            return &stack_.back()->back();
        }
        *key_ = std::move(v);
        return key_;
    }
    bool add(Json v) {
        place(std::move(v));
        return true;
    }
    bool open(Json empty) {
        // Refusing here makes sax_parse return false, so parse() gives nothing for input nested
        // deeper than maxDepth.
        if (static_cast<int>(stack_.size()) >= JsonText::maxDepth) {
            return false;
        }
        stack_.push_back(place(std::move(empty)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    ExactJson& doc_;
    std::vector<Json*> stack_;
    Json* key_ = nullptr;
};

// The 16 random hex digits make it unlikely that a real string in the document starts with the
// marker.
std::string randomMarker() {
    std::random_device random;
    std::string marker = "\x01number-";
    for (int i = 0; i < 16; ++i) {
        marker += "0123456789abcdef"[random() % 16];
    }
    return marker + "-";
}

} // namespace

std::optional<ExactJson> ExactJson::parse(std::string_view text) {
    ExactJson doc;
    doc.marker = randomMarker();
    Builder builder(doc);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    if (!ok) {
        return std::nullopt;
    }
    return doc;
}

std::string ExactJson::dump() const {
    std::string text = value.dump(2);
    if (numbers.empty()) {
        return text + "\n";
    }
    // A placeholder is written as a quoted string with its control byte escaped.
    const std::string quoted = "\"\\u0001" + marker.substr(1);
    std::string out;
    std::size_t at = 0;
    while (true) {
        std::size_t found = text.find(quoted, at);
        if (found == std::string::npos) {
            break;
        }
        // The index digits run up to the closing quote. The whole quoted placeholder is replaced
        // by the saved text, and the search resumes after that quote.
        std::size_t digits = found + quoted.size();
        std::size_t end = text.find('"', digits);
        std::size_t index = std::stoul(text.substr(digits, end - digits));
        out.append(text, at, found - at);
        out += numbers.at(index);
        at = end + 1;
    }
    out.append(text, at);
    return out + "\n";
}

} // namespace brell
