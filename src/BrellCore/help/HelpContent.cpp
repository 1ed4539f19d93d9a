/*
 * Builds the fixed help catalogue from literal entries, splicing in the caller's shortcut labels,
 * and offers three ways to consume it: a filter by query, a grouping by section, and two exports
 * of the whole list. entries() is the single source of content. markdown() and json() each rebuild
 * the list from the shortcuts they are given, so every export carries the labels current at the
 * call. Entry order in the initializer list is the order users meet in search results and within
 * each section. Section order comes from HelpSections::allCases(), not from the list.
 */
#include "BrellCore/help/HelpContent.h"

#include <algorithm>
#include <iterator>

#include "BrellCore/shortcuts/AppCommand.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell::HelpContent {
namespace {

using D = HelpDestination;
using S = HelpSection;

// Takes its arguments in the order the catalogue reads best, with the long body last in each call,
// and reorders them for HelpEntry.
HelpEntry entry(std::string id, S section, std::string title, std::optional<D> action,
                std::vector<std::string> keywords, std::string body) {
    // Brace initialisation follows HelpEntry's member order: id, section, title, body, action,
    // keywords. Title and body are both strings, so swapping their order here or in the struct
    // would still compile but put answers where titles belong.
    return {std::move(id), section, std::move(title), std::move(body), action, std::move(keywords)};
}

} // namespace

// The returned entries own their text, because every spliced body is built by std::string
// concatenation. The references to the shortcut labels are only needed while the list is built.
std::vector<HelpEntry> entries(const HelpShortcuts& shortcuts) {
    // The file-selection label is spliced into six answers: use-quotes, how-save, privacy-pause,
    // fix-shortcut, tip-clipboard, and the save step of Visual mode's neighbours. With a label
    // "X", how-save reads "Select text in any app and press X. A small map opens: ...".
    const std::string& save = shortcuts.fileSelection;
    // The Visual-mode label appears in use-visual and how-visual.
    const std::string& visual = shortcuts.visualMode;
    // Unlike the two labels above, these come from the app's command table rather than from the
    // argument. Only tip-keys uses them.
    const std::string askFocus = AppCommands::shortcut(AppCommand::ask).display();
    const std::string shortcutList = AppCommands::shortcut(AppCommand::keyboardShortcuts).display();

    // Entries without a destination (tip-clipboard, tip-seen) pass std::nullopt and so get no
    // "action" field in the JSON export. Keywords are stored in each entry but neither export
    // writes them.
    return {
        // When to use BRELL
        entry("use-quotes", S::whenToUse, "You're writing something that needs exact quotes and their sources.",
              D::evidence, {"cite", "citation", "essay", "report", "article"},
              "Select the passage in any app, press " + save +
                  ", then \u2192 to save it to Evidence. Each quote keeps its source, and Copy Markdown gives you "
                  "the quote with its link."),
        entry("use-video-moment", S::whenToUse, "You remember a video said something last week, but not where.", D::ask,
              {"youtube", "timestamp", "find", "watched"},
              "Ask in your own words, like \u201cwhere did they explain the pricing?\u201d If Memory was on while "
              "you watched, BRELL finds the moment, shows the exact words with their time, and opens the video at "
              "that second."),
        entry("use-pick-up", S::whenToUse, "You're picking a project back up after days away.", D::brells,
              {"project", "resume", "context", "task"},
              "Open the project's brell. Its current task, the newest saved items and one suggested next step "
              "show where you stopped, without rereading everything."),
        entry("use-assistant", S::whenToUse,
              "You want an AI assistant to use your evidence instead of explaining it again.", D::aiConnections,
              {"claude", "chatgpt", "codex", "gemini", "mcp", "brief"},
              "Connect your assistant in AI connections. It can then read what you chose to share: saved quotes "
              "with their sources, passages from Memory and your brells. It reads and never changes anything, and "
              "every read is logged."),
        entry("use-compare", S::whenToUse, "You're comparing what different sources say about one question.", D::ask,
              {"answer", "sources", "cited", "compare"},
              "Put the question to Ask. The answer is a few sentences, each citing the passage it comes from, so "
              "you see which source says what and can open each one."),
        entry("use-catch-up", S::whenToUse, "After a busy day, you want to know which messages still need you.",
              D::catchUp, {"mail", "email", "chat", "slack", "messages", "reply"},
              "Catch Me Up goes through the mail and chat windows screen memory kept and lists the messages that "
              "still look unanswered. It needs screen memory and an AI provider."),
        entry("use-visual", S::whenToUse,
              "You need to remember something that isn't text, like a design or a 3D model.", D::activity,
              {"picture", "screenshot", "image", "visual mode", "blender", "figma"},
              "Press " + visual +
                  " to start Visual mode. BRELL keeps pictures of the window in front for a short while, so you can "
                  "find the design, the model or the diagram later in Activity."),

        // How it works
        entry("how-save", S::howItWorks, "Saving a selection", D::saved,
              {"file", "capture", "quick capture", "shortcut", "links", "notes", "evidence"},
              "Select text in any app and press " + save +
                  ". A small map opens: \u2192 saves to Evidence, \u2190 to Links, \u2191 to Notes. Each item keeps "
                  "the page address or the file it came from, and you can add a note before it goes."),
        entry("how-brells", S::howItWorks, "Brells", D::brells,
              {"project", "keywords", "unbrelled", "suggestion", "task"},
              "A brell is a project: a name, a few keywords and the task you're on. Saved items and memory that "
              "match its keywords gather in it; what matches none stays unbrelled until you file it. BRELL may "
              "suggest one next step for the current task, drawn from your own evidence."),
        entry("how-memory", S::howItWorks, "Memory and Activity", D::activity,
              {"timeline", "history", "chrome", "youtube", "screen memory", "remember"},
              "With your consent, the Chrome extension tells BRELL which parts of YouTube videos you played and "
              "which articles on approved sites you read, and screen memory keeps the text of the window in front. "
              "Activity shows it all as a timeline. Memory never leaves this Mac."),
        entry("how-ask", S::howItWorks, "Ask and cited answers", D::ask,
              {"search", "answer", "ai", "citation", "moment"},
              "Ask searches everything BRELL remembers. For a question it finds the passages that answer it and, "
              "with an AI provider, writes a short answer in which every sentence cites its passage. Without AI you "
              "still get the passages."),
        entry("how-catch-up", S::howItWorks, "Catch Me Up", D::catchUp, {"mail", "chat", "messages", "summary"},
              "Catch Me Up sums up what screen memory kept, grouped by topic, and lists the mail and chat messages "
              "that seem to need a reply. It uses your AI provider."),
        entry("how-visual", S::howItWorks, "Visual mode", D::keyboardShortcuts,
              {"picture", "screenshot", "frames", "countdown"},
              "Press " + visual +
                  " to start Visual mode and again to stop it. After a short countdown BRELL keeps pictures of the "
                  "window in front for a limited time. Star the frames worth keeping; the others are removed after "
                  "a while."),
        entry("how-assistants", S::howItWorks, "AI connections", D::aiConnections,
              {"mcp", "assistant", "claude", "chatgpt", "codex", "gemini", "grok", "share"},
              "Assistants on this Mac reach BRELL through a local connector. You choose what they may read in "
              "Sources & Privacy \u2192 AI connections; they can read but never change anything, and each read is "
              "logged."),

        // Privacy
        entry("privacy-where", S::privacy, "What is stored, and where?", D::privacyData,
              {"files", "folder", "path", "storage", "database", "local", "keychain"},
              "Everything is in the BRELL folder in your Application Support folder: the board in board.json, the "
              "memory in Memory.sqlite, Visual-mode pictures in the Visual folder, and the sharing settings and "
              "read log beside the board. API keys are never written to these files."),
        entry("privacy-leaves", S::privacy, "What leaves this Mac, and when?", D::aiConnections,
              {"network", "cloud", "send", "upload", "internet", "telemetry", "tracking"},
              "Nothing, unless you ask for it. Text goes to your AI provider only when you use an AI feature, such "
              "as an explanation, a cited answer or Catch Me Up, and only what that feature needs; with Apple "
              "Intelligence it stays on this Mac. BRELL has no telemetry and no tracking."),
        entry("privacy-pause", S::privacy, "How do I pause Memory?", D::sourcesPrivacy,
              {"stop", "off", "recording", "resume"},
              "Click Pause in Sources & Privacy. The Chrome extension and screen memory keep nothing new until you "
              "resume, and what is already kept stays. " +
                  save + " still works while Memory is paused."),
        entry("privacy-delete", S::privacy, "How do I delete what BRELL has kept?", D::privacyData,
              {"remove", "erase", "clear", "retention", "forget"},
              "Privacy & Data deletes one source or everything Memory kept, and sets how many days Memory keeps "
              "things before it forgets them by itself. Saved items stay on the board until you delete them there."),
        entry("privacy-backup", S::privacy, "How do I back up and restore everything?", D::privacyData,
              {"backup", "restore", "copy", "move", "new computer", "safety"},
              "brell memory backup FOLDER writes one folder holding the memory, its pictures, the board, the "
              "sharing settings and the settings, with a manifest of every file's digest. brell memory restore "
              "FOLDER checks all of it before anything changes, saves the memory it replaces in the Backups folder "
              "(the last 3 such copies stay; brell memory backups --prune removes them), and keeps your present "
              "switches, approved sites, AI choice and sharing settings."),
        entry("privacy-skips", S::privacy, "What does screen memory skip?", D::sourcesPrivacy,
              {"password", "private", "incognito", "excluded", "screen text"},
              "Screen memory never keeps password managers, the lock screen or BRELL itself, nor any app you "
              "exclude in Sources & Privacy. Mail and chat windows are kept for Catch Me Up but never shown to "
              "assistants."),

        // Troubleshooting
        entry("fix-shortcut", S::troubleshooting, "The shortcut does nothing.", D::settings,
              {"hotkey", "keyboard", "not working", "taken", "conflict"},
              "BRELL must be running: its icon is in the menu bar. If another app already uses " + save +
                  ", BRELL can't register it; Settings \u2192 General shows that it's taken, and you can record "
                  "another one there."),
        entry("fix-accessibility", S::troubleshooting, "The map opens, but without my selected text.",
              D::accessibilitySettings, {"accessibility", "permission", "selection", "empty", "clipboard"},
              "BRELL reads the selection through the Accessibility permission. Open Accessibility settings and "
              "switch BRELL on; after an update, switch it off and on again. Some apps never share their "
              "selection: copy it first, then press \u2318V in the map."),
        entry("fix-chrome", S::troubleshooting, "Chrome shows \u201cnot connected\u201d.", D::setupGuide,
              {"extension", "companion", "disconnected", "link", "native host"},
              "Open the Setup Guide and follow the Chrome step: it links Chrome to BRELL and checks the extension. "
              "Then reload the extension in Chrome, or restart Chrome."),
        entry("fix-ai", S::troubleshooting, "No AI is available.", D::settings,
              {"provider", "claude code", "openai", "apple intelligence", "api key"},
              "Choose a provider in Settings \u2192 AI: Claude Code if it is installed, Apple Intelligence where "
              "this Mac has it, or the Claude or OpenAI API with a key. Saving, search and moments work without "
              "AI."),
        entry("fix-purple-dot", S::troubleshooting, "There's a purple dot in the menu bar.", D::sourcesPrivacy,
              {"indicator", "screen recording", "privacy", "menu bar", "icon"},
              "macOS shows it while an app may record the screen: screen memory or Visual mode is on. Switch them "
              "off in Sources & Privacy and the dot goes away."),
        entry("fix-ask-empty", S::troubleshooting, "Ask finds nothing.", D::sourcesPrivacy,
              {"search", "no results", "empty", "nothing found"},
              "Ask only finds what BRELL kept. Check that Memory is on and not paused, that the site is approved "
              "or the video was played with the Chrome extension connected, then try fewer or other words."),
        entry("fix-moved", S::troubleshooting, "I moved the app, and Chrome or my assistant stopped working.",
              D::setupGuide, {"applications", "moved", "reinstall", "path", "broken", "reconnect", "downloads"},
              "Chrome and your assistants start BRELL from where it was when you set them up. Keep BRELL in "
              "Applications and open the Setup Guide: it points Chrome and the assistants at the new place."),
        entry("fix-screen-permission", S::troubleshooting, "Screen memory or Visual mode keeps nothing.",
              D::screenRecordingSettings, {"screen recording", "permission", "visual mode", "nothing captured"},
              "Both need the Screen Recording permission. Open Screen Recording settings, switch BRELL on, then "
              "quit and reopen BRELL so macOS applies it."),

        // Tips
        entry("tip-clipboard", S::tips, "Nothing selected? Press \u2318V in the map.", std::nullopt,
              {"paste", "clipboard"},
              "When an app keeps its selection to itself, copy the text, open the map with " + save +
                  " and press \u2318V: what you copied becomes the quote."),
        entry("tip-undo", S::tips, "Saved to the wrong lane? Click Undo.", D::saved, {"mistake", "move", "lane"},
              "Right after saving, Undo takes the item back. Save it again to the right lane, or move it there on "
              "the board."),
        entry("tip-hide", S::tips, "Keep an item away from AI.", D::saved, {"private", "hide", "assistant", "exclude"},
              "Mark an item private and no assistant or AI provider reads it, whatever the sharing settings say. "
              "It stays on your board as before."),
        entry("tip-brief", S::tips, "Copy Brief turns a question into Markdown.", D::ask,
              {"markdown", "export", "share", "brief"},
              "After Ask answers, Copy Brief puts the answer, its passages and their links on the clipboard as "
              "Markdown, ready for a document or an assistant."),
        entry("tip-seen", S::tips, "Chrome tells you when you've seen a page before.", std::nullopt,
              {"chrome", "extension", "hint", "pill", "watched before"},
              "When you open a page or a video you met before, the extension shows a small pill saying when you "
              "read or watched it and what you saved from it."),
        entry("tip-keys", S::tips, "Move around with the keyboard.", D::keyboardShortcuts,
              {"shortcuts", "arrows", "navigation", "keys"},
              askFocus +
                  " puts the cursor in Ask from anywhere in the window, \u23181 to \u23185 switch sections, "
                  "and the arrow keys move through the sidebar and lists. Help \u2192 Keyboard Shortcuts (" +
                  shortcutList + ") lists them all."),
        entry("tip-mute", S::tips, "Mute a source instead of deleting it.", D::activity, {"mute", "exclude", "ignore"},
              "A muted source keeps what BRELL already has but adds nothing new and stays out of suggestions. "
              "Unmute it whenever you like."),
    };
}

// Tests each entry with HelpEntry::matches and keeps the ones that pass. What an empty or blank
// query matches is decided there.
std::vector<HelpEntry> search(std::string_view query, const std::vector<HelpEntry>& all) {
    // Holds copies of the matching entries, so the result does not depend on `all` staying alive.
    std::vector<HelpEntry> found;
    for (const auto& e : all) {
        if (e.matches(query)) {
            // Appending in loop order keeps the catalogue's reading order, which bySection then
            // keeps within each section.
            found.push_back(e);
        }
    }
    // An empty `all`, or a query that matches nothing, yields an empty vector.
    return found;
}

// Groups by walking the sections, not the entries. The output order is therefore allCases() order
// whatever order the input has.
std::vector<std::pair<HelpSection, std::vector<HelpEntry>>> bySection(const std::vector<HelpEntry>& entries) {
    std::vector<std::pair<HelpSection, std::vector<HelpEntry>>> out;
    // Scans the whole input once per section, which is cheap for a catalogue of a few dozen
    // entries. An entry whose section is not among allCases() appears in no group.
    for (auto section : HelpSections::allCases()) {
        std::vector<HelpEntry> in;
        // copy_if keeps input order within the section. If search returned fix-ask-empty before
        // fix-ai, they stay in that order here.
        std::copy_if(entries.begin(), entries.end(), std::back_inserter(in),
                     [section](const HelpEntry& e) { return e.section == section; });
        // Sections with no entries are dropped. Search results that touch only Privacy and Tips
        // give two pairs, Privacy first.
        if (!in.empty()) {
            out.emplace_back(section, std::move(in));
        }
    }
    return out;
}

// Renders the grouped full catalogue as one Markdown document. Titles, blurbs and bodies are
// inserted exactly as written.
std::string markdown(const HelpShortcuts& shortcuts) {
    std::string out = "# BRELL: Tips & FAQ\n";
    // Builds a fresh catalogue from `shortcuts` on every call, so the export matches the labels
    // passed in.
    for (const auto& [section, inSection] : bySection(entries(shortcuts))) {
        // Each section starts with a blank line, an H2 title, another blank line, and the blurb
        // wrapped in underscores so it renders in italics.
        out += "\n## " + HelpSections::title(section) + "\n\n_" + HelpSections::blurb(section) + "_\n";
        for (const auto& e : inSection) {
            // Each entry becomes "\n### <title>\n\n<body>\n". The leading newline keeps a blank
            // line between the previous paragraph and the heading. Sections and actions are not
            // repeated per entry.
            out += "\n### " + e.title + "\n\n" + e.body + "\n";
        }
    }
    return out;
}

// Exports the flat list in entries() order, not grouped by section.
std::string json(const HelpShortcuts& shortcuts) {
    Json all = Json::array();
    for (const auto& e : entries(shortcuts)) {
        // "section" carries the section's display title, while "action" below carries the
        // destination's raw value. The two fields are encoded differently.
        Json item = {{"id", e.id}, {"section", HelpSections::title(e.section)}, {"title", e.title}, {"body", e.body}};
        // Only entries with a destination get the key, so consumers must treat "action" as
        // optional.
        if (e.action) {
            item["action"] = HelpDestinations::rawValue(*e.action);
        }
        all.push_back(std::move(item));
    }
    try {
        // Indents nested values by two spaces.
        return all.dump(2);
    } catch (const Json::exception&) {
        return "[]";
    }
}

} // namespace brell::HelpContent
