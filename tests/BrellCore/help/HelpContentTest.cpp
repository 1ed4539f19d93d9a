// The help entries, their search, and the two exports (golden files under
// tests/data/help/, read by one runner).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "BrellCore/help/HelpContent.h"
#include "platform/FileSystem.h"
#include "support/Golden.h"
#include "support/TestSupport.h"
#include "util/Json.h"

namespace brell {
namespace {

// Two shortcut labels that differ from the defaults, so the tests can tell whether the user's
// labels or the built-in ones reach the text.
const HelpShortcuts custom{"\u2325\u2318J", "\u21E7\u2318F6"};

// Keeps the entries' order, so search results can be compared as plain lists of ids.
std::vector<std::string> ids(const std::vector<HelpEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.id);
    }
    return out;
}

// The exports are compared with their golden files byte for byte.
void expectGolden(const std::string& name, const std::string& text) {
    // Each export is looked up under the "help/" prefix of the shared golden data.
    test::expectGolden("help/" + name, text);
}

// The custom-shortcut case is exported only as Markdown; the two default exports pin both formats.
TEST(HelpContentTest, ExportsMatchTheirGoldenFiles) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"help-default.md", HelpContent::markdown(HelpShortcuts::defaults())},
        {"help-default.json", HelpContent::json(HelpShortcuts::defaults())},
        {"help-custom-shortcuts.md", HelpContent::markdown(custom)},
    };
    for (const auto& c : cases) {
        expectGolden(c.name, c.text);
    }
}

// Checks the shape of the default list: every id unique, sections never going back to an earlier
// one, and no entry with an empty body or no keywords.
TEST(HelpContentTest, EntriesInSectionOrderWithUniqueIds) {
    const auto all = HelpContent::entries(HelpShortcuts::defaults());
    ASSERT_EQ(all.size(), 35u);
    std::set<std::string> unique;
    // A section's enum value may only stay the same or grow from one entry to the next, so each
    // section forms one unbroken run.
    int last = 0;
    std::map<HelpSection, int> perSection;
    for (const auto& e : all) {
        // insert reports false for an id already in the set, and the failure names that id.
        EXPECT_TRUE(unique.insert(e.id).second) << e.id;
        EXPECT_GE(static_cast<int>(e.section), last) << e.id;
        last = static_cast<int>(e.section);
        ++perSection[e.section];
        EXPECT_FALSE(e.body.empty()) << e.id;
        EXPECT_FALSE(e.keywords.empty()) << e.id;
    }
    // 7 + 7 + 6 + 8 + 7 = 35, the full size asserted above, so no entry belongs to any other
    // section.
    EXPECT_EQ(perSection[HelpSection::whenToUse], 7);
    EXPECT_EQ(perSection[HelpSection::howItWorks], 7);
    EXPECT_EQ(perSection[HelpSection::privacy], 6);
    EXPECT_EQ(perSection[HelpSection::troubleshooting], 8);
    EXPECT_EQ(perSection[HelpSection::tips], 7);
    // Pins both ends of the list, which the section order alone does not fix.
    EXPECT_EQ(all.front().id, "use-quotes");
    EXPECT_EQ(all.back().id, "tip-mute");
}

// Builds every entry with the custom labels and checks where each label lands in the text.
TEST(HelpContentTest, ShortcutLabelsAreSplicedIn) {
    // Keyed by id so that each entry can be fetched with at(), which throws if the id is absent.
    std::map<std::string, HelpEntry> byID;
    for (auto& e : HelpContent::entries(custom)) {
        byID.emplace(e.id, e);
    }
    const std::string save = custom.fileSelection;
    const std::string visual = custom.visualMode;
    // rfind with position 0 can match only at the start, so a result of 0 means the body begins
    // with the given sentence.
    EXPECT_EQ(byID.at("use-quotes")
                  .body.rfind("Select the passage in any app, press " + save +
                                  ", then \u2192 to save it to Evidence. Each quote keeps its source, "
                                  "and Copy Markdown gives you the quote with its link.",
                              0),
              0u);
    EXPECT_EQ(byID.at("use-visual").body.rfind("Press " + visual, 0), 0u);
    EXPECT_EQ(byID.at("how-save").body.rfind("Select text in any app and press " + save, 0), 0u);
    EXPECT_EQ(byID.at("how-visual").body.rfind("Press " + visual, 0), 0u);
    // The label in the pause entry sits at the end of its body, so only the tail is compared.
    const std::string pause = byID.at("privacy-pause").body;
    const std::string tail = save + " still works while Memory is paused.";
    EXPECT_EQ(pause.substr(pause.size() - tail.size()), tail);
    // Here the label is in the middle of the sentence, so the whole body is compared.
    EXPECT_EQ(byID.at("fix-shortcut").body,
              "BRELL must be running: its icon is in the menu bar. If another app already uses " + save +
                  ", BRELL can't register it; Settings \u2192 General shows that it's taken, and you can record "
                  "another one there.");
    // This tip names only fixed window shortcuts, so its text must be identical whatever labels
    // the user has chosen.
    EXPECT_EQ(byID.at("tip-keys").body,
              "\u2318K puts the cursor in Ask from anywhere in the window, \u23181 to \u23185 switch sections, and the "
              "arrow keys move through the sidebar and lists. Help \u2192 Keyboard Shortcuts (\u2318/) lists them "
              "all.");
    // The default labels appear nowhere once the user has others.
    for (const auto& [id, e] : byID) {
        // These are the two default labels that LabelsOfTheUsersShortcuts asserts.
        EXPECT_EQ(e.body.find("\u2303\u2325\u2318S"), std::string::npos) << id;
        EXPECT_EQ(e.body.find("\u2303\u2325\u2318V"), std::string::npos) << id;
    }
}

// Every word of a query must be found somewhere in an entry, and the results come back in list
// order.
TEST(HelpContentTest, Search) {
    const auto all = HelpContent::entries(HelpShortcuts::defaults());
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    } cases[] = {
        // Words found in different fields still match: "grok" is a keyword, "connector" in the body.
        {"grok connector", {"how-assistants"}},
        {"GROK", {"how-assistants"}},
        {"purple dot", {"fix-purple-dot"}},
        // Accents and case ignored: the keyword is "resume".
        {"R\u00C9SUM\u00C9", {"use-pick-up", "privacy-pause"}},
        // The section title is part of the haystack.
        {"troubleshooting shortcut", {"fix-shortcut"}},
        {"  purple   dot  ", {"fix-purple-dot"}},
        {"zebra", {}},
        {"purple zebra", {}},
    };
    for (const auto& c : cases) {
        // Tags any failure with the query being checked.
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids(HelpContent::search(c.query, all)), c.ids);
    }
    // A query that is empty or only spaces filters nothing, so all 35 entries come back.
    for (const char* everything : {"", " ", "    "}) {
        SCOPED_TRACE(everything);
        EXPECT_EQ(HelpContent::search(everything, all).size(), 35u);
    }
}

// Accents and case are folded on both sides. An accented query matches a plain field, a plain
// query matches an accented one, and "tips" matches through the section's title.
TEST(HelpEntryTest, MatchesIgnoresAccentsBothWays) {
    HelpEntry e{"x", HelpSection::tips, "Caf\u00E9 notes", "Na\u00EFve body", std::nullopt, {"R\u00E9sum\u00E9"}};
    for (const char* query : {"cafe", "CAF\u00C9", "naive", "resume", "r\u00E9sum\u00E9 cafe", "tips"}) {
        SCOPED_TRACE(query);
        EXPECT_TRUE(e.matches(query));
    }
    // One word that matches nothing makes the whole query fail, even though "cafe" matches.
    EXPECT_FALSE(e.matches("cafe zebra"));
}

TEST(HelpContentTest, SearchKeepsListOrderWhereverTheWordMatches) {
    const auto all = HelpContent::entries(HelpShortcuts::defaults());
    // "shortcut" is a title word of fix-shortcut, a keyword of how-save and tip-keys and in
    // the answers of others: the matches come in the order of the list, not by rank.
    auto found = ids(HelpContent::search("shortcut", all));
    // Rebuilds the results by walking the full list. Equality with the search output shows that
    // search kept list order.
    std::vector<std::string> inListOrder;
    for (const HelpEntry& e : all) {
        if (std::find(found.begin(), found.end(), e.id) != found.end()) {
            inListOrder.push_back(e.id);
        }
    }
    // With at least three matches there is an order to check at all.
    ASSERT_GE(found.size(), 3u);
    EXPECT_EQ(found, inListOrder);
    EXPECT_NE(found[0], "fix-shortcut") << "the title match is not moved first";
}

// Parses the JSON export back. Only the two tips listed below lack an action; every other entry
// carries an action that is a valid destination.
TEST(HelpContentTest, JsonCarriesActionOnlyWhenThereIsOne) {
    Json all = Json::parse(HelpContent::json(HelpShortcuts::defaults()));
    ASSERT_TRUE(all.is_array());
    ASSERT_EQ(all.size(), 35u);
    int withoutAction = 0;
    for (const auto& item : all) {
        const std::string id = item["id"];
        SCOPED_TRACE(id);
        if (id == "tip-clipboard" || id == "tip-seen") {
            EXPECT_FALSE(item.contains("action"));
            ++withoutAction;
            // Four keys and no "action" key: an entry without an action does not get a null
            // placeholder.
            EXPECT_EQ(item.size(), 4u);
        } else {
            EXPECT_TRUE(item["action"].is_string());
            // fromRaw returns an empty optional for unknown text, so this checks that every
            // exported action round-trips.
            EXPECT_TRUE(HelpDestinations::fromRaw(item["action"].get<std::string>()));
        }
    }
    EXPECT_EQ(withoutAction, 2);
    // The section is written as its display title, and the action as its raw value.
    EXPECT_EQ(all[0]["section"], "When to use BRELL");
    EXPECT_EQ(all[0]["action"], "evidence");
}

TEST(HelpContentTest, JsonThatCannotBeSerialisedIsAnEmptyArray) {
    // The bytes 0xFF and 0xFE are never valid in UTF-8. A label that cannot be serialised makes
    // the whole export an empty array rather than a partial one.
    EXPECT_EQ(HelpContent::json({"\xff\xfe", "\u2303\u2325\u2318V"}), "[]");
}

// For each destination, checks its raw value, its button title, and that the raw value parses back
// to the same destination.
TEST(HelpDestinationTest, RawValuesAndButtons) {
    struct Case {
        HelpDestination d;
        const char* raw;
        const char* button;
    } cases[] = {
        {HelpDestination::brells, "brells", "Open Brells"},
        {HelpDestination::ask, "ask", "Ask Brell"},
        {HelpDestination::activity, "activity", "Open Activity"},
        {HelpDestination::saved, "saved", "Open Saved"},
        {HelpDestination::evidence, "evidence", "Open Evidence"},
        {HelpDestination::sourcesPrivacy, "sourcesPrivacy", "Open Sources & Privacy"},
        {HelpDestination::aiConnections, "aiConnections", "Open AI Connections"},
        {HelpDestination::privacyData, "privacyData", "Open Privacy & Data"},
        {HelpDestination::catchUp, "catchUp", "Catch Me Up"},
        {HelpDestination::settings, "settings", "Open Settings"},
        {HelpDestination::keyboardShortcuts, "keyboardShortcuts", "Keyboard Shortcuts"},
        {HelpDestination::setupGuide, "setupGuide", "Open Setup Guide"},
        {HelpDestination::accessibilitySettings, "accessibilitySettings", "Open Accessibility Settings"},
        {HelpDestination::screenRecordingSettings, "screenRecordingSettings", "Open Screen Recording Settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(HelpDestinations::rawValue(c.d), c.raw);
        EXPECT_EQ(HelpDestinations::buttonTitle(c.d), c.button);
        EXPECT_EQ(HelpDestinations::fromRaw(c.raw), c.d);
    }
    // Parsing is case-sensitive: "Brells" is not "brells".
    EXPECT_EQ(HelpDestinations::fromRaw("Brells"), std::nullopt);
}

TEST(HelpShortcutsTest, LabelsOfTheUsersShortcuts) {
    EXPECT_EQ(HelpShortcuts::defaults(), (HelpShortcuts{"\u2303\u2325\u2318S", "\u2303\u2325\u2318V"}));
    // resolveAll reads each setting through this lookup; any key not handled below has no stored
    // value.
    auto current = ShortcutSetting::resolveAll([](const std::string& key) -> std::optional<std::string> {
        if (key == "shortcut.fileSelection") {
            // With "none" stored, the expected result shows that help still uses the default label
            // for saving.
            return "none";
        }
        if (key == "shortcut.visualMode") {
            return "9:768"; // shift+command V
        }
        return std::nullopt;
    });
    // Only the visual-mode label follows the stored value; the other keeps its default.
    EXPECT_EQ(HelpShortcuts::of(current), (HelpShortcuts{"\u2303\u2325\u2318S", "\u21E7\u2318V"}));
}

} // namespace
} // namespace brell
