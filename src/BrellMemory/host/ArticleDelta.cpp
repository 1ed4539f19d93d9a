/*
 * Checks an article capture message and turns it into an ArticleDelta, or the first IngestRefusal
 * it meets. The page address must reduce to a canonical article URL whose origin the user approved
 * and has not muted, and the message id must repeat that URL. Anchors are always read, with their
 * count bounded by the config. The page's text blocks are read only when that origin may have its
 * text indexed. Any malformed anchor or block refuses the whole message rather than being dropped.
 */
#include "BrellMemory/host/ArticleDelta.h"

#include <algorithm>

#include "BrellMemory/db/MemoryStore.h"
#include "BrellMemory/host/MessageFields.h"
#include "BrellMemory/store/MemoryState.h"
#include "addresses/PageIdentity.h"
#include "addresses/URLSafety.h"
#include "util/Text.h"

namespace brell {

std::variant<ArticleDelta, IngestRefusal> ArticleDelta::parse(const Json& source, const Json& payload,
                                                              const std::vector<AllowedOrigin>& approved,
                                                              const MemoryConfig& limits) {
    using Refusal = IngestRefusal;
    auto url = MessageFields::string(JsonText::member(source, "url"), 2000);
    auto canonical = url ? PageIdentity::canonicalArticleURL(*url) : std::nullopt;
    if (!canonical) {
        return Refusal::invalid("article_url");
    }
    // No break in the loop, so when several approved entries share this origin, the last one
    // decides muted and indexText. A null origin matches nothing and ends as disabled.
    auto origin = MemoryStore::canonicalOrigin(*canonical);
    const AllowedOrigin* allowed = nullptr;
    for (const auto& o : approved) {
        if (origin && o.origin == *origin) {
            allowed = &o;
        }
    }
    if (allowed == nullptr || allowed->muted) {
        return Refusal::disabled();
    }
    auto id = MessageFields::string(JsonText::member(source, "id"), 2100);
    // The id must be exactly "article:" followed by the canonical URL, not the URL as sent, so two
    // spellings of one page map to one key.
    if (!id || *id != "article:" + *canonical) {
        return Refusal::invalid("article_id");
    }

    ArticleDelta delta;
    delta.key = *id;
    delta.canonical = *canonical;
    delta.origin = *origin;
    delta.indexText = allowed->indexText;
    // Without a usable title, the URL's display host is used, and "Article" only when that too is
    // unavailable.
    delta.title = MessageFields::cleanTitle(JsonText::member(source, "title"))
                      .value_or(URLSafety::displayHost(*canonical).value_or("Article"));

    // Anchors in another shape than a list count as none.
    const Json& anchorList = JsonText::member(payload, "anchors");
    if (anchorList.is_array()) {
        // The count is checked before any anchor is read, so an oversized list is refused
        // outright.
        if (static_cast<int64_t>(anchorList.size()) > limits.maxAnchors) {
            return Refusal::invalid("anchors");
        }
        for (const auto& anchor : anchorList) {
            auto locator = JsonText::string(JsonText::member(anchor, "locator"));
            auto label = MessageFields::string(JsonText::member(anchor, "label"), 160);
            if (!locator || !MessageFields::locatorPattern().matches(*locator) || !label) {
                return Refusal::invalid("anchor");
            }
            delta.anchors.push_back({*locator, *label});
        }
    }

    // The page's text is read only where it may be kept; elsewhere it is not looked at.
    const Json& extraction = JsonText::member(payload, "extraction");
    // A message without an extraction object, or from an origin without indexText, still yields a
    // delta, carrying its anchors and no blocks.
    if (!extraction.is_object() || !delta.indexText) {
        return delta;
    }
    const Json& list = JsonText::member(extraction, "blocks");
    if (!list.is_array() || list.size() > 400 ||
        !std::all_of(list.begin(), list.end(), [](const Json& b) { return b.is_object(); })) {
        return Refusal::invalid("blocks");
    }
    std::vector<Block> blocks;
    int64_t total = 0;
    for (const auto& block : list) {
        auto locator = JsonText::string(JsonText::member(block, "locator"));
        auto text =
            MessageFields::string(JsonText::member(block, "text"), static_cast<std::size_t>(limits.maxArticleChars));
        if (!locator || !MessageFields::locatorPattern().matches(*locator) || !text) {
            return Refusal::invalid("block");
        }
        // The limit covers the sum over all blocks, in characters. With maxArticleChars 1000 and
        // blocks of 600 and 500 characters, the total reaches 1100 at the second block and the
        // message is refused.
        total += static_cast<int64_t>(Text::characterCount(*text));
        if (total > limits.maxArticleChars) {
            return Refusal::invalid("too_much_text");
        }
        // The heading is optional: an absent or rejected heading is stored as empty, not refused.
        blocks.push_back({*locator, *text, MessageFields::string(JsonText::member(block, "heading"), 200)});
    }
    delta.blocks = std::move(blocks);
    return delta;
}

} // namespace brell
