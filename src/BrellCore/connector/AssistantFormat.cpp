/*
 * Renders cards, memory passages and screen glimpses as plain-text blocks for assistants. Each
 * block starts with a bracketed header line. Stored text goes through appendQuoted() as "> "
 * lines, and every other stored field goes through line(), so it cannot break onto a line of its
 * own. list() joins card blocks under a heading and a preamble with blank lines between them,
 * while stamp(), ago() and counted() supply the dates, ages and counts inside the blocks.
 */
#include "BrellCore/connector/AssistantFormat.h"

#include <cmath>

#include "addresses/TextFragment.h"
#include "addresses/URLSafety.h"
#include "util/ControlText.h"
#include "util/Text.h"

namespace brell::AssistantFormat {
namespace {

constexpr std::string_view separator = " \u00B7 "; // " · "

// The lines of `text`, split at every line break (CR LF counting as one), each after
// "> ". A text without line breaks, the empty one included, gives one line.
void appendQuoted(std::vector<std::string>& lines, std::string_view text) {
    // Example: "a\r\nb\n" gives "> a", then "> b", then a final "> " for the empty text after the
    // last break.
    std::string current = "> ";
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t breakLength = ControlText::lineBreakLength(text, i)) {
            lines.push_back(std::move(current));
            current = "> ";
            i += breakLength;
        } else {
            current += text[i++];
        }
    }
    lines.push_back(std::move(current));
}

// A field that is not a quote stays on its line: a line break in it would let stored
// text start a line of its own, such as a second block's header.
std::string line(std::string_view text) {
    return ControlText::oneLine(text);
}

std::string linkName(const Capture& capture) {
    // An empty title counts as missing and falls through to the target address's display host,
    // then to the fixed word.
    if (capture.targetTitle && !capture.targetTitle->empty()) {
        return line(*capture.targetTitle);
    }
    if (capture.targetURL) {
        if (auto host = URLSafety::displayHost(*capture.targetURL)) {
            return *host;
        }
    }
    return "Link";
}

} // namespace

std::string counted(std::size_t count, std::string_view noun) {
    // The plural passed is the noun with "s" appended, so only nouns that pluralise that way fit
    // here.
    return Text::counted(static_cast<int64_t>(count), noun, std::string(noun) + "s");
}

std::string stamp(Date date, std::string_view timeZone) {
    return DateFormat::format(date, stampPattern, DateFormat::britishLocale, timeZone);
}

std::optional<std::string> ago(Date date, Date now) {
    // Negative ages also read as "just now". For age 150, floor(150 / 60) = 2 gives "2 min ago";
    // 7200 gives "2 h ago"; 86400 or more gives nothing, so the caller shows no age.
    double age = now - date;
    if (age < 90) {
        return "just now";
    }
    if (age < 3600) {
        return std::to_string(static_cast<long long>(std::floor(age / 60))) + " min ago";
    }
    if (age < 86400) {
        return std::to_string(static_cast<long long>(std::floor(age / 3600))) + " h ago";
    }
    return std::nullopt;
}

std::string sourceLine(const SourceRef& source) {
    // There are three shapes. Without an address, the app is named. A file address shows its
    // display host (or the title when that gives nothing) in place of the address itself. Any
    // other address is printed in angle brackets after the title.
    if (!source.url) {
        return line(source.title) + " (" + line(source.appName) + ", no address)";
    }
    if (URLSafety::isFile(*source.url)) {
        return line(URLSafety::displayHost(*source.url).value_or(source.title)) + " (local file in " +
               line(source.appName) + ")";
    }
    return line(source.title) + " <" + line(*source.url) + ">";
}

std::string card(const Card& card, std::string_view timeZone) {
    const Capture& capture = card.capture;
    std::vector<std::string> lines;
    // The header holds the lowercased lane title, the id, the capture stamp and the app on one
    // line, separated by the middle dot.
    lines.push_back("[" + Text::lower(card.lane.title()) + "] id: " + card.id.text() + std::string(separator) +
                    "captured " + stamp(capture.capturedAt, timeZone) + " from " + line(capture.source.appName));
    if (capture.kind == CaptureKind::url) {
        lines.push_back("Link: " + linkName(capture) + " <" + line(capture.targetURL.value_or("")) + ">");
        // When the saved link is the page itself, a "Found on" line would repeat it, so it is left
        // out.
        if (!capture.isPageItself()) {
            lines.push_back("Found on: " + sourceLine(capture.source));
        }
    } else {
        // The same trimmed text feeds the quote and the text fragment, so the jump link points at
        // exactly the words shown.
        std::string trimmed = capture.trimmedText();
        appendQuoted(lines, trimmed);
        lines.push_back("Source: " + sourceLine(capture.source));
        if (capture.source.url) {
            if (auto link = TextFragment::url(*capture.source.url, trimmed)) {
                lines.push_back("Jump to quote: <" + line(*link) + ">");
            }
        }
    }
    if (card.note) {
        const Note& note = *card.note;
        if (note.mode == Note::Mode::manual) {
            lines.push_back("User's note: " + line(note.explanation));
        } else {
            // A model's explanation is labelled with its provider, or "model", so it cannot pass
            // for the user's own note.
            lines.push_back("AI explanation (" + line(note.provider.value_or("model")) +
                            "): " + line(note.explanation));
        }
        if (note.caveat) {
            lines.push_back("Caveat: " + line(*note.caveat));
        }
    }
    return Text::join(lines, "\n");
}

std::string passage(const ContextPassage& passage) {
    std::vector<std::string> labels{line(passage.kind)};
    if (passage.location) {
        labels.push_back(line(*passage.location));
    }
    if (passage.status) {
        labels.push_back(line(*passage.status));
    }
    std::vector<std::string> lines{"[" + Text::join(labels, separator) + "] " + line(passage.title)};
    appendQuoted(lines, passage.text);
    lines.push_back("Open: <" + line(passage.link) + ">");
    return Text::join(lines, "\n");
}

std::string glimpse(const ScreenGlimpse& glimpse, const std::vector<std::string>& words, std::size_t limit, Date now,
                    std::string_view timeZone) {
    std::string time = stamp(glimpse.at, timeZone);
    // When lastAt is at least 60 past `at`, lastAt is appended as HH:mm after an en dash, making
    // the stamp a range.
    if (glimpse.lastAt - glimpse.at >= 60) {
        time += "\u2013" + DateFormat::format(glimpse.lastAt, "HH:mm", DateFormat::britishLocale, timeZone);
    }
    // The age is measured from the last sighting and is left out when ago() gives nothing.
    if (auto age = ago(glimpse.lastAt, now)) {
        time += " (last seen " + *age + ")";
    }
    std::vector<std::string> lines{"[On screen" + std::string(separator) + line(glimpse.app) + std::string(separator) +
                                   time + "] " + (glimpse.title.empty() ? "(no window title)" : line(glimpse.title))};
    if (glimpse.group) {
        lines.push_back("Group: " + line(*glimpse.group));
    }
    if (glimpse.url) {
        lines.push_back("Address: <" + line(*glimpse.url) + ">");
    }
    if (glimpse.summary) {
        lines.push_back("AI summary: " + line(*glimpse.summary));
    }
    // Only an excerpt of the window text is quoted, chosen by ScreenGlimpse::excerpt from the
    // search words and `limit`.
    appendQuoted(lines, ScreenGlimpse::excerpt(glimpse.text, words, limit));
    return Text::join(lines, "\n");
}

std::string list(const std::vector<Card>& cards, std::string_view heading, std::string_view timeZone) {
    // An empty list skips the preamble, so the reply is only the heading and a no-results line.
    if (cards.empty()) {
        return std::string(heading) + "\n\nNo matching items.";
    }
    std::vector<std::string> blocks{std::string(heading), std::string(preamble)};
    for (const Card& each : cards) {
        blocks.push_back(card(each, timeZone));
    }
    return Text::join(blocks, "\n\n");
}

} // namespace brell::AssistantFormat
