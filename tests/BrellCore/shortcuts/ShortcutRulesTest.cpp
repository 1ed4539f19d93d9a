// ShortcutRules::check: every rule, in order, with its exact sentence.
#include <gtest/gtest.h>

#include "BrellCore/shortcuts/KeyCode.h"
#include "BrellCore/shortcuts/ModifierSamples.h"
#include "BrellCore/shortcuts/ShortcutRules.h"

namespace brell {
namespace {

using Action = GlobalShortcutAction;
using Verdict = ShortcutVerdict;

using test::cmd;
using test::ctl;
using test::opt;
using test::sft;

// Wraps a raw mask such as ctl | opt | cmd as a KeyShortcut, which keeps only the four modifier
// bits.
KeyShortcut key(uint32_t code, uint32_t modifiers) {
    return {code, KeyModifiers(modifiers)};
}

// Both actions default to control, option and command with a different letter, so rule 5 can be
// checked both ways and an action's own shortcut shown to pass.
const std::map<Action, KeyShortcut> defaults = {
    {Action::fileSelection, key(KeyCode::s, ctl | opt | cmd)},
    {Action::visualMode, key(KeyCode::v, ctl | opt | cmd)},
};

TEST(ShortcutRulesTest, TablesHaveEveryRow) {
    // The row counts guard the next test, which walks the tables and would pass silently if rows
    // were lost.
    EXPECT_EQ(ShortcutRules::reserved().size(), 42u);
    EXPECT_EQ(ShortcutRules::commonConflicts().size(), 26u);
}

// Each reserved row is refused with its own sentence, each common conflict warned about
// with its sentence and the take-over clause, whichever action it is for.
TEST(ShortcutRulesTest, EveryTableRowDecidesWithItsSentence) {
    // Each row is checked for every action with no other shortcuts, nothing taken and all app
    // commands, so the verdict comes from the table alone; a warning is the row's sentence with a
    // space and the take-over clause appended.
    for (auto action : GlobalShortcutActions::allCases()) {
        for (const auto& [shortcut, message] : ShortcutRules::reserved()) {
            // display names the failing row in the test output.
            SCOPED_TRACE(shortcut.display());
            EXPECT_EQ(ShortcutRules::check(shortcut, action, {}, {}, AppCommands::allCases()),
                      Verdict::rejected(message));
        }
        for (const auto& [shortcut, message] : ShortcutRules::commonConflicts()) {
            SCOPED_TRACE(shortcut.display());
            EXPECT_EQ(ShortcutRules::check(shortcut, action, {}, {}, AppCommands::allCases()),
                      Verdict::warning(message + " BRELL would take it over."));
        }
    }
}

// Cases follow the order check applies its rules: an unusable key, then no command, option or
// control, then the reserved table, then keys taken by the system, then the other action's
// shortcut, then command alone, option typing and control moving the cursor; only after these come
// the warnings: common conflicts, window-manager chords, the app's own menu commands and crowded
// modifier pairs. Rejections thus outrank warnings, and the first rule that matches supplies the
// sentence.
TEST(ShortcutRulesTest, JudgesEveryKindOfShortcut) {
    // Rule 1's sentence: code 10 has no label, and 54, 55 and 63 are modifier-only keys, whatever
    // modifiers come with them.
    const std::string cantUse = "BRELL can't use that key. Try a letter, number or F-key.";
    // Rule 2's sentence, for no modifier or shift alone; F5 alone gets it too, ahead of the
    // reserved table.
    const std::string addModifier =
        "Add \u2318, \u2303 or \u2325. Without one, the key would stop typing in every app.";
    // Rule 6's sentence for command with one key that has no row of its own, such as J, 7 or
    // period; Q, W, H and M get their own sentence.
    const std::string oneKey = "Every app uses \u2318 with one key (\u2318C, \u2318S\u2026). Add \u2303 or \u2325.";
    // Passed as the system's shortcuts for every case; matching is on exact modifiers, so option,
    // command and shift command F6 stay allowed.
    const std::vector<KeyShortcut> taken = {key(KeyCode::j, ctl | sft | cmd), key(KeyCode::f6, ctl)};

    struct Case {
        const char* name;
        // Control option X passes while control option with left or return warns, so the
        // window-manager rule depends on the key; likewise option command comma passes where
        // option command X and shift command 9 are warned about.
        KeyShortcut candidate;
        // The action matters to rule 5 and to the in-app warning, whose last clause differs per
        // action, as the two redo cases show.
        Action action;
        // The other actions' shortcuts; an entry for the candidate's own action is ignored, as the
        // default save and visual cases show.
        std::map<Action, KeyShortcut> others;
        // Command space gets the reserved sentence, control F6 the taken one and command K rule
        // 6's rather than an in-app warning; option E, option shift E and option slash, and
        // control A and Y, are rejected by rule 6's typing and cursor sentences.
        Verdict expected;
    } cases[] = {
        // Clean.
        {"default save", key(KeyCode::s, ctl | opt | cmd), Action::fileSelection, defaults, Verdict::ok()},
        {"default visual for itself", key(KeyCode::v, ctl | opt | cmd), Action::visualMode, defaults, Verdict::ok()},
        {"control G", key(KeyCode::g, ctl), Action::fileSelection, {}, Verdict::ok()},
        {"option F6", key(KeyCode::f6, opt), Action::fileSelection, {}, Verdict::ok()},
        {"command F6", key(KeyCode::f6, cmd), Action::fileSelection, {}, Verdict::ok()},
        {"shift command F6", key(KeyCode::f6, sft | cmd), Action::fileSelection, {}, Verdict::ok()},
        {"control option command space", key(KeyCode::space, ctl | opt | cmd), Action::visualMode, {}, Verdict::ok()},
        {"control option X (no window-manager key)",
         key(KeyCode::x, ctl | opt),
         Action::fileSelection,
         {},
         Verdict::ok()},
        // Rule 1: a key no shortcut may use.
        {"code 10", key(10, ctl | opt | cmd), Action::fileSelection, {}, Verdict::rejected(cantUse)},
        {"right command", key(54, ctl | opt | cmd), Action::fileSelection, {}, Verdict::rejected(cantUse)},
        {"function key", key(63, 0), Action::fileSelection, {}, Verdict::rejected(cantUse)},
        {"command alone", key(55, cmd), Action::fileSelection, {}, Verdict::rejected(cantUse)},
        // Rule 2: no command, option or control.
        {"S alone", key(KeyCode::s, 0), Action::fileSelection, {}, Verdict::rejected(addModifier)},
        {"shift S", key(KeyCode::s, sft), Action::fileSelection, {}, Verdict::rejected(addModifier)},
        {"F5 alone (before the reserved table)",
         key(KeyCode::f5, 0),
         Action::fileSelection,
         {},
         Verdict::rejected(addModifier)},
        // Rule 3 before rule 6: control up is reserved, and ⌘Space is checked before the one-key rule.
        {"command space",
         key(KeyCode::space, cmd),
         Action::fileSelection,
         {},
         Verdict::rejected("macOS uses \u2318Space for Spotlight.")},
        {"shift command 3",
         key(KeyCode::n3, sft | cmd),
         Action::fileSelection,
         {},
         Verdict::rejected("macOS uses \u2318\u21E73 for screenshots.")},
        {"command grave",
         key(KeyCode::grave, cmd),
         Action::fileSelection,
         {},
         Verdict::rejected("macOS uses \u2318` to switch windows.")},
        {"sticky note",
         key(KeyCode::y, sft | cmd),
         Action::fileSelection,
         {},
         Verdict::rejected("macOS uses \u21E7\u2318Y for \u201cMake New Sticky Note\u201d in every app.")},
        // Rule 4: taken by the system.
        {"taken",
         key(KeyCode::j, ctl | sft | cmd),
         Action::fileSelection,
         {},
         Verdict::rejected("macOS already uses \u2303\u21E7\u2318J (System Settings \u2192 Keyboard \u2192 Keyboard "
                           "Shortcuts).")},
        // Rule 4 comes before rule 6's cursor rule, which would not apply to F6 anyway.
        {"taken control F6",
         key(KeyCode::f6, ctl),
         Action::visualMode,
         {},
         Verdict::rejected("macOS already uses \u2303F6 (System Settings \u2192 Keyboard \u2192 Keyboard Shortcuts).")},
        // Rule 5: the other action's shortcut; the action's own is fine.
        {"visual's shortcut for save", key(KeyCode::v, ctl | opt | cmd), Action::fileSelection, defaults,
         Verdict::rejected("\u2303\u2325\u2318V is already the Visual Mode shortcut.")},
        {"save's shortcut for visual", key(KeyCode::s, ctl | opt | cmd), Action::visualMode, defaults,
         Verdict::rejected("\u2303\u2325\u2318S is already the Save Selection shortcut.")},
        // Rule 6: command alone.
        {"command Q",
         key(KeyCode::q, cmd),
         Action::fileSelection,
         {},
         Verdict::rejected("Every app uses \u2318Q (Quit, Close, Hide, Minimize).")},
        {"command W",
         key(KeyCode::w, cmd),
         Action::fileSelection,
         {},
         Verdict::rejected("Every app uses \u2318W (Quit, Close, Hide, Minimize).")},
        {"command H",
         key(KeyCode::h, cmd),
         Action::visualMode,
         {},
         Verdict::rejected("Every app uses \u2318H (Quit, Close, Hide, Minimize).")},
        {"command M",
         key(KeyCode::m, cmd),
         Action::fileSelection,
         {},
         Verdict::rejected("Every app uses \u2318M (Quit, Close, Hide, Minimize).")},
        {"command J", key(KeyCode::j, cmd), Action::fileSelection, {}, Verdict::rejected(oneKey)},
        {"command 7", key(KeyCode::n7, cmd), Action::fileSelection, {}, Verdict::rejected(oneKey)},
        {"command period", key(KeyCode::period, cmd), Action::fileSelection, {}, Verdict::rejected(oneKey)},
        {"command K before the in-app rule",
         key(KeyCode::k, cmd),
         Action::fileSelection,
         {},
         Verdict::rejected(oneKey)},
        // Rule 6: option types characters.
        {"option E",
         key(KeyCode::e, opt),
         Action::fileSelection,
         {},
         Verdict::rejected("\u2325E types a character (\u00E9, \u00DF, \u00A9\u2026). Add \u2318 or \u2303.")},
        {"option shift E",
         key(KeyCode::e, opt | sft),
         Action::fileSelection,
         {},
         Verdict::rejected("\u2325\u21E7E types a character (\u00E9, \u00DF, \u00A9\u2026). Add \u2318 or \u2303.")},
        {"option slash",
         key(KeyCode::slash, opt),
         Action::fileSelection,
         {},
         Verdict::rejected("\u2325/ types a character (\u00E9, \u00DF, \u00A9\u2026). Add \u2318 or \u2303.")},
        // Rule 6: control moves the cursor.
        {"control A",
         key(KeyCode::a, ctl),
         Action::fileSelection,
         {},
         Verdict::rejected("\u2303A moves the cursor in text fields. Add \u2325 or \u2318.")},
        {"control Y",
         key(KeyCode::y, ctl),
         Action::visualMode,
         {},
         Verdict::rejected("\u2303Y moves the cursor in text fields. Add \u2325 or \u2318.")},
        // Rule 7 before rule 9: ⌥⌘I is also the inspector's.
        {"option command I",
         key(KeyCode::i, opt | cmd),
         Action::fileSelection,
         {},
         Verdict::warning("\u2325\u2318I opens developer tools in Chrome and Safari, and inspectors in many apps. "
                          "BRELL would take it over.")},
        {"control option command left",
         key(KeyCode::left, ctl | opt | cmd),
         Action::fileSelection,
         {},
         Verdict::warning("\u2303\u2325\u2318\u2190 moves windows between displays in Rectangle. BRELL would take it "
                          "over.")},
        // Rule 8: window managers.
        {"control option left",
         key(KeyCode::left, ctl | opt),
         Action::fileSelection,
         {},
         Verdict::warning("Window managers (Rectangle, Magnet) use \u2303\u2325\u2190 to snap windows. BRELL would "
                          "take it over.")},
        {"control option return",
         key(KeyCode::returnKey, ctl | opt),
         Action::visualMode,
         {},
         Verdict::warning("Window managers (Rectangle, Magnet) use \u2303\u2325\u21A9 to snap windows. BRELL would "
                          "take it over.")},
        // Rule 9: BRELL's own menu commands; the sentence depends on the action.
        {"redo for save",
         key(KeyCode::z, sft | cmd),
         Action::fileSelection,
         {},
         Verdict::warning("BRELL uses \u21E7\u2318Z for Redo in its window; there it would open BRELL instead.")},
        {"redo for visual",
         key(KeyCode::z, sft | cmd),
         Action::visualMode,
         {},
         Verdict::warning("BRELL uses \u21E7\u2318Z for Redo in its window; there it would start Visual mode "
                          "instead.")},
        {"delete item",
         key(KeyCode::deleteKey, cmd),
         Action::fileSelection,
         {},
         Verdict::warning("BRELL uses \u2318\u232B for Delete Item\u2026 in its window; there it would open BRELL "
                          "instead.")},
        // Rule 10: crowded modifier pairs.
        {"option command X",
         key(KeyCode::x, opt | cmd),
         Action::fileSelection,
         {},
         Verdict::warning("Browsers and Finder use many \u2325\u2318 shortcuts. If \u2325\u2318X stops working "
                          "somewhere, pick a \u2303\u2325\u2318 one.")},
        {"shift command X",
         key(KeyCode::x, sft | cmd),
         Action::fileSelection,
         {},
         Verdict::warning("Many apps use \u21E7\u2318 shortcuts. If \u21E7\u2318X stops working somewhere, pick a "
                          "\u2303\u2325\u2318 one.")},
        {"shift command 9",
         key(KeyCode::n9, sft | cmd),
         Action::visualMode,
         {},
         Verdict::warning("Many apps use \u21E7\u2318 shortcuts. If \u21E7\u2318"
                          "9 stops working somewhere, pick "
                          "a \u2303\u2325\u2318 one.")},
        {"option command comma (punctuation is no typing key here)",
         key(KeyCode::comma, opt | cmd),
         Action::fileSelection,
         {},
         Verdict::ok()},
    };
    // Every case is checked with the same taken list and all app commands.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutRules::check(c.candidate, c.action, c.others, taken, AppCommands::allCases()), c.expected);
    }
}

// The in-app rule matches only the commands passed to check, so removing them changes the verdict.
TEST(ShortcutRulesTest, InAppRuleOnlyConsidersTheCommandsPassedIn) {
    // Shift command Z is Redo among the app commands in the main table.
    const KeyShortcut redo = key(KeyCode::z, sft | cmd);
    // With no app commands, shift command Z falls through to the crowded-pair warning.
    EXPECT_EQ(ShortcutRules::check(redo, Action::fileSelection, {}, {}, {}),
              Verdict::warning("Many apps use \u21E7\u2318 shortcuts. If \u21E7\u2318Z stops working somewhere, pick "
                               "a \u2303\u2325\u2318 one."));
    // Command delete passes here because only undo is passed; with all commands it warns as Delete
    // Item.
    EXPECT_EQ(ShortcutRules::check(key(KeyCode::deleteKey, cmd), Action::fileSelection, {}, {}, {AppCommand::undo}),
              Verdict::ok());
}

// ok carries no sentence, a warning is never a rejection, and verdicts compare equal only when
// both kind and sentence match.
TEST(ShortcutVerdictTest, CarriesItsSentence) {
    EXPECT_EQ(Verdict::ok().message(), std::nullopt);
    EXPECT_FALSE(Verdict::ok().isRejected());
    EXPECT_FALSE(Verdict::warning("w").isRejected());
    EXPECT_TRUE(Verdict::rejected("r").isRejected());
    EXPECT_EQ(Verdict::rejected("r").message(), "r");
    EXPECT_NE(Verdict::rejected("r"), Verdict::warning("r"));
    EXPECT_NE(Verdict::rejected("r"), Verdict::rejected("s"));
}

} // namespace
} // namespace brell
