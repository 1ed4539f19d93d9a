#include "brell/output/TextOutput.h"

#include <sstream>

#include <gtest/gtest.h>

#include "brell/output/PrintableBuffer.h"

namespace brell {
namespace {

TEST(TextOutputTest, PrintableRemovesEscapeSequencesAndControls) {
    struct Case {
        const char* name;
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"plain text passes", "Straße — 東京 ✓", "Straße — 東京 ✓"},
        {"clear screen", "a\x1b[2Jb", "ab"},
        {"colour with parameters", "\x1b[1;31mred\x1b[0m", "red"},
        {"window title ended by BEL", "x\x1b]0;owned\x07y", "xy"},
        {"hyperlink ended by ST", "\x1b]8;;https://evil.example\x1b\\link\x1b]8;;\x1b\\", "link"},
        {"device control string", "a\x1bPq#0;2;0;0;0\x1b\\b", "ab"},
        {"two-character escape",
         "a\x1b"
         "cb",
         "ab"},
        {"escape at the end", "abc\x1b", "abc"},
        // A control string without a terminator loses its opener, never the text after it.
        {"unterminated title keeps the text after it", "ok\x1b]0;never ends", "ok0;never ends"},
        {"8-bit CSI",
         "a\xc2\x9b"
         "2Jb",
         "ab"},
        {"8-bit OSC ended by 8-bit ST",
         "a\xc2\x9d"
         "0;t\xc2\x9c"
         "b",
         "ab"},
        {"other C1 control",
         "a\xc2\x85"
         "b",
         "a b"},
        {"controls become spaces",
         "a\rb\tc\x7f"
         "d\x01",
         "a b c d "},
        {"line feeds become spaces", "one\ntwo", "one two"},
        {"every other line break becomes a space",
         "a\u2028"
         "b\u2029"
         "c\vd\fe\xc2\x85"
         "f",
         "a b c d e f"},
        {"ill-formed UTF-8 replaced",
         "a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"broken CSI keeps what follows", "a\x1b[12\nb", "a b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextOutput::printable(c.in), c.want);
    }
    EXPECT_EQ(TextOutput::printable("one\ntwo\r\n", true), "one\ntwo \n");
}

// Openers of control strings as stored text holds them: a mis-decoded closing quote
// ("\u201D" read as Windows-1252 gives "â€" and U+009D) is the common one.
struct Opener {
    const char* name;
    std::string bytes;
};
const Opener openers[] = {
    {"DCS", "\xc2\x90"}, {"SOS", "\xc2\x98"}, {"OSC", "\xc2\x9d"}, {"PM", "\xc2\x9e"}, {"APC", "\xc2\x9f"},
    {"ESC ]", "\x1b]"},  {"ESC P", "\x1bP"},  {"ESC X", "\x1bX"},  {"ESC ^", "\x1b^"}, {"ESC _", "\x1b_"},
};

TEST(TextOutputTest, AControlStringNeverTakesMoreThanItself) {
    for (const Opener& o : openers) {
        SCOPED_TRACE(o.name);
        // No terminator anywhere: only the opener goes.
        EXPECT_EQ(TextOutput::printable("He said \u201Cyes\u00E2\u20AC" + o.bytes + " and left.\nNext line.", true),
                  "He said \u201Cyes\u00E2\u20AC and left.\nNext line.");
        // A terminator on a later line does not pull the line break and the text between in.
        EXPECT_EQ(TextOutput::printable("a" + o.bytes + "0;x\nb\x07" + "c", true), "a0;x\nb c");
        // Ended on its own line, it goes whole, and nothing more.
        EXPECT_EQ(TextOutput::printable("a" + o.bytes + "0;hidden\x07" + "b\nc", true), "ab\nc");
    }
}

TEST(TextOutputTest, EscapeBeforeAMultibyteCharacterLeavesTheCharacterWhole) {
    const std::string cases[] = {"\u00E9", "\u6771", "\U0001F600", "\u0394"};
    for (const std::string& character : cases) {
        SCOPED_TRACE(character);
        EXPECT_EQ(TextOutput::printable("a\x1b" + character + "b"), "a" + character + "b");
    }
    // ESC before a C1 opener: both are read on their own; the text stays well-formed.
    EXPECT_EQ(TextOutput::printable("a\x1b\xc2\x9b"
                                    "31mb"),
              "ab");
}

TEST(TextOutputTest, OneLineFoldsEveryKindOfLineBreak) {
    EXPECT_EQ(TextOutput::oneLine(" a\r\nb\vc\fd\xc2\x85"
                                  "e\u2028f\u2029g\n "),
              "a b c d e f g");
}

TEST(TextOutputTest, PrintJsonEscapesEveryControlCharacter) {
    // Each string holds an opener or a control; the JSON text holds none of them raw, so
    // the terminal filter leaves it as it is and it parses back to the same strings.
    OrderedJson value = OrderedJson::object();
    int n = 0;
    for (const Opener& o : openers) {
        value["k" + std::to_string(n++)] = "x" + o.bytes + "\", \"forged\": 1, \"y";
    }
    value["csi"] = "\xc2\x9b"
                   "31m\"";
    value["c0"] = std::string("\x01\x07\x1b\x7f\n", 5);
    value["separators"] = "a\u2028"
                          "b\u2029"
                          "c\u0085";
    value["after"] = "still here";
    for (int indent : {2, -1}) {
        SCOPED_TRACE(indent);
        std::ostringstream out;
        TextOutput::printJson(out, value, indent);
        const std::string text = out.str();
        for (unsigned char c : text) {
            EXPECT_TRUE(c >= 0x20 || c == '\n') << "raw control " << int(c);
            EXPECT_NE(c, 0x7f);
        }
        EXPECT_EQ(text.find("\xc2\x9d"), std::string::npos);
        EXPECT_EQ(TextOutput::printable(text, true), text);
        EXPECT_EQ(OrderedJson::parse(text), value);
    }
}

TEST(TextOutputTest, PrintJsonReplacesIllFormedUTF8) {
    std::ostringstream out;
    TextOutput::printJson(out, Json{{"path", std::string("/tmp/a\xff")}});
    EXPECT_EQ(out.str(), "{\n  \"path\": \"/tmp/a\xef\xbf\xbd\"\n}\n");
    std::ostringstream ordered;
    TextOutput::printJson(ordered, OrderedJson{{"z", 1}, {"a", std::string("\xc3")}});
    EXPECT_EQ(ordered.str(), "{\n  \"z\": 1,\n  \"a\": \"\xef\xbf\xbd\"\n}\n");
}

TEST(TextOutputTest, PrintableBufferFiltersEverythingWrittenThroughIt) {
    std::ostringstream target;
    {
        PrintableBuffer buffer(target.rdbuf());
        std::ostream out(&buffer);
        // A sequence split across writes of one line is still recognised.
        out << "Title: \x1b]0;"
            << "owned\x07"
            << " end\n";
        out << "cue \x1b["
            << "2J"
            << "\n";
        out << "no line feed at the end";
    }
    EXPECT_EQ(target.str(), "Title:  end\ncue \nno line feed at the end");
}

} // namespace
} // namespace brell
